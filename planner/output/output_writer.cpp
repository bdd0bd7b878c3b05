// The output writer's machinery: the per-port transmit and receive entries in the output's time
// base (one common shift, then every forwarded non-DFP frame's arrival moved to the time the
// switch sends it on), the port group table with its guard cell, the occupation interval of an
// entry, the receiver and sender lookups, and the period element shared by every section.
// Invariant: every time written comes from these entries, never from the scheduler's accessors,
// which refuse to run while the writer lives.
#include "planner/output/output_writer.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <new>
#include <vector>

#include "Morvik/assertion.h"
#include "Morvik/elist.h"
#include "Morvik/memory.h"
#include "Morvik/string.h"
#include "planner/model/gui.h"
#include "planner/model/problem.h"
#include "planner/model/solution.h"
#include "planner/output/attribute_text.h"
#include "planner/output/output.h"

namespace {

const int32_t NO_START = 0x7fffffff;
// Nothing else writes into the output stream while the document is written, so it goes out in
// large pieces.
const size_t OUTPUT_BUFFER = 1 << 16;

int32_t add32(int32_t a, int32_t b) {
  return fit_int32(static_cast<int64_t>(a) + b, "output time out of the 32-bit range");
}
int32_t sub32(int32_t a, int32_t b) {
  return fit_int32(static_cast<int64_t>(a) - b, "output time out of the 32-bit range");
}

FILE* output_stream() {
  MORVIK_ASSERT(Problem::s_instance, "the output writer needs a problem");
  return Problem::s_instance->m_output;
}

bool first_subframe_inbound(const Message* m) {
  return m->has_subframes() && m->m_subframes.first()->m_direction == DfpSubframe::INBOUND;
}

}  // namespace

// ---- entries and phase groups ----

uint8_t PortTimeEntry::flags_of(const MsgPort* mp) {
  uint8_t flags = mp->m_sub == 1 ? SUB_ONE : 0;
  const Message* m = mp->mess() ? mp->mess()->m_orig : nullptr;
  if (m && m->has_subframes()) flags |= HAS_SUBFRAMES;
  if (m && ::first_subframe_inbound(m)) flags |= FIRST_INBOUND;
  return flags;
}

PortTimeEntry::PortTimeEntry(MsgPort* mp, int32_t time, int32_t tx, int32_t delay)
    : m_time(time),
      m_delay(delay),
      m_tx(static_cast<int8_t>(tx != 0)),
      m_flags(flags_of(mp)),
      m_level(static_cast<int16_t>(mp->mess() && mp->mess()->m_orig ? mp->mess()->m_orig->m_level
                                                                     : -1)),
      m_length(mp->mess_length()),
      m_sm(mp->mess()),
      m_subframe(mp->m_subframe) {
  mp->set_ext(this);
}

static_assert(sizeof(void*) != 8 || sizeof(PortTimeEntry) == 40, "a 64-bit entry has no padding");

SolMsg* PortTimeEntry::mess() const { return m_sm; }

Message* PortTimeEntry::message() const {
  MORVIK_ASSERT(m_sm && m_sm->m_orig, "port time entry of a dummy message");
  return m_sm->m_orig;
}

int32_t PortTimeEntry::msg_id() const {
  const Message* m = message();
  return (m_flags & SUB_ONE) ? m->m_redundant_msg_id : m->m_msg_id;
}

bool PortTimeEntry::has_subframes() const {
  if (m_level < 0) return message()->has_subframes();
  return (m_flags & HAS_SUBFRAMES) != 0;
}

bool PortTimeEntry::first_subframe_inbound() const {
  if (m_level < 0) return ::first_subframe_inbound(message());
  return (m_flags & FIRST_INBOUND) != 0;
}

int32_t PortTimeEntry::frame_length() const { return m_length; }

namespace {

// A block stays a small block of the memory manager, so the leak report still names it.
const size_t ENTRY_BLOCK_BYTES = 3960;

size_t entry_offset() {
  size_t a = alignof(PortTimeEntry);
  return (sizeof(void*) + sizeof(int32_t) + a - 1) / a * a;
}

int32_t entries_per_block() {
  return static_cast<int32_t>((ENTRY_BLOCK_BYTES - entry_offset()) / sizeof(PortTimeEntry));
}

}  // namespace

PortTimeEntry* EntryPool::entries(Block* b) {
  return reinterpret_cast<PortTimeEntry*>(reinterpret_cast<char*>(b) + entry_offset());
}

void* EntryPool::block_slot() {
  static_assert(alignof(PortTimeEntry) <= 8, "entries need at most the manager's alignment");
  if (!m_last || m_last->used == entries_per_block()) {
    Block* b = static_cast<Block*>(morvik::morvik_mem.allocate(ENTRY_BLOCK_BYTES, 8, SITE));
    b->next = nullptr;
    b->used = 0;
    (m_last ? m_last->next : m_first) = b;
    m_last = b;
  }
  return entries(m_last) + m_last->used++;
}

void EntryPool::lay_out(const std::vector<int32_t>& count, const std::vector<int32_t>& order) {
  MORVIK_ASSERT(!m_array && m_begin.empty(), "entry layout made twice");
  size_t keys = count.size();
  m_begin.assign(keys, 0);
  m_next.assign(keys, 0);
  m_end.assign(keys, 0);
  size_t at = 0;
  for (int32_t k : order) {
    size_t i = static_cast<size_t>(k);
    MORVIK_ASSERT(i < keys && m_end[i] == 0 && m_begin[i] == 0, "entry layout key twice");
    m_begin[i] = m_next[i] = at;
    MORVIK_ASSERT(count[i] >= 0 && static_cast<size_t>(count[i]) <= SIZE_MAX / sizeof(PortTimeEntry) - at,
                  "too many port time entries");
    at += static_cast<size_t>(count[i]);
    m_end[i] = at;
  }
  m_order = order;
  if (at == 0) return;
  // Entries start on a cache line, so that the walks over the storage load whole lines.
  const size_t LINE = 64;
  MORVIK_ASSERT(at <= (SIZE_MAX - LINE) / sizeof(PortTimeEntry), "too many port time entries");
  m_storage_bytes = at * sizeof(PortTimeEntry) + LINE;
  // A block an earlier step left (its pages mapped already) when it is large enough.
  size_t got = 0;
  m_storage = Solution::s_instance ? Solution::s_instance->take_block(m_storage_bytes, got) : nullptr;
  if (m_storage)
    m_storage_bytes = got;
  else
    m_storage = morvik::morvik_mem.allocate(m_storage_bytes, 8, SITE);
  uintptr_t first = reinterpret_cast<uintptr_t>(m_storage);
  first = (first + LINE - 1) / LINE * LINE;
  m_array = reinterpret_cast<PortTimeEntry*>(first);
}

PortTimeEntry* EntryPool::make(int32_t key, MsgPort* mp, int32_t time, int32_t tx,
                               int32_t delay) {
  size_t k = static_cast<size_t>(key);
  void* at;
  if (key >= 0 && k < m_next.size() && m_next[k] < m_end[k]) {
    at = m_array + m_next[k]++;
  } else {
    m_block_keys.push_back(key);
    at = block_slot();
  }
  return new (at) PortTimeEntry(mp, time, tx, delay);
}

void EntryPool::release() {
  if (m_storage) morvik::morvik_mem.free(m_storage, m_storage_bytes);
  m_storage = nullptr;
  m_storage_bytes = 0;
  m_array = nullptr;
  m_begin.clear();
  m_next.clear();
  m_end.clear();
  m_order.clear();
  m_block_keys.clear();
  while (Block* b = m_first) {
    m_first = b->next;
    morvik::morvik_mem.free(b, ENTRY_BLOCK_BYTES);
  }
  m_last = nullptr;
}

PhaseGroup::PhaseGroup(PhaseGroup* parent, MsgPhase* phase)
    : m_parent(parent),
      m_phase(phase),
      m_leaf(1),
      m_txrx_start(NO_START),
      m_txrx_end(-1),
      m_local_start(NO_START),
      m_local_end(-1) {}

// The entries belong to the writer's pool.
PhaseGroup::~PhaseGroup() noexcept(false) { m_entries.clear(); }

// ---- construction and destruction ----

PlanningOutputWriter::PlanningOutputWriter(std::vector<MsgPort*>* hops)
    : morvik::xml_writer(output_stream(), OUTPUT_BUFFER),
      m_min_start(NO_START),
      m_max_end(0),
      m_max_phases(0),
      m_prob(Problem::s_instance),
      m_sol(nullptr),
      m_port_count(Port::s_counter) {
  const morvik::array<int>& r = m_prob->m_reductions;
  for (int32_t i = r.low(); i <= r.high(); ++i) m_max_phases = std::max(m_max_phases, r(i));
  MORVIK_ASSERT(m_port_count >= 0, "negative port count");
  int64_t cells = 4 * static_cast<int64_t>(m_port_count) * m_max_phases;
  MORVIK_ASSERT(cells < INT32_MAX, "port group table too large");
  m_port_group_times.init(0, static_cast<int32_t>(cells));
  m_sol = Solution::instance();
  m_group_of_phase.init(m_sol->m_phases.low(), m_sol->m_phases.high());
  m_md5.init();
  build_end_tables();
  build_phase_lists();
  m_link_delays.assign(2 * static_cast<size_t>(m_port_count), 0);
  m_link_delay_known.assign(2 * static_cast<size_t>(m_port_count), 0);
  if (hops) m_hops.swap(*hops);
  // A failed check leaves no destructor to run: the entries made so far are freed here.
  try {
    compute_port_times();
  } catch (...) {
    release_entries();
    clear_hop_words();
    m_entries.release();
    throw;
  }
}

// Every entry of a hop points the same word of its MsgPort at itself, so the words are cleared
// once per hop, before the entries' storage goes.
void PlanningOutputWriter::clear_hop_words() {
  const size_t AHEAD = 8;
  for (size_t i = 0; i < m_hops_made; ++i) {
    if (i + AHEAD < m_hops_made) __builtin_prefetch(m_hops[i + AHEAD], 1);
    m_hops[i]->set_ext(nullptr);
  }
  m_hops_made = 0;
}

// Unlinks the per-port lists; the entries themselves go with the pool.
void PlanningOutputWriter::release_entries() {
  for (int32_t i = m_tx_times.low(); i <= m_tx_times.high(); ++i) m_tx_times(i).clear();
  for (int32_t i = m_rx_times.low(); i <= m_rx_times.high(); ++i) m_rx_times(i).clear();
}

// The pool's storage goes next, and nothing reads an entry's link after that: each head is
// made empty in place instead of unlinking its entries one by one, which would write every
// entry's line once more on the way out.
void PlanningOutputWriter::drop_entry_lists() {
  for (int32_t i = m_tx_times.low(); i <= m_tx_times.high(); ++i)
    new (&m_tx_times(i)) morvik::islist<PortTimeEntry>();
  for (int32_t i = m_rx_times.low(); i <= m_rx_times.high(); ++i)
    new (&m_rx_times(i)) morvik::islist<PortTimeEntry>();
}

PlanningOutputWriter::~PlanningOutputWriter() noexcept(false) {
  MORVIK_DTOR_ASSERT(m_port_group_times.empty() ||
                         m_port_group_times(m_port_group_times.high()) == GUARD,
                     "guard destroyed");
  drop_entry_lists();
  for (int32_t i = m_switch_bottlenecks.low(); i <= m_switch_bottlenecks.high(); ++i)
    m_switch_bottlenecks(i).destroy();
  m_switch_bottlenecks.destroy();
  m_group_of_phase.destroy();
  // Groups are freed as the debug listing goes; a listing cut short leaves them here.
  m_phase_groups.destroy();
  clear_hop_words();
  m_entries.release();
  m_tx_times.destroy();
  m_rx_times.destroy();
  m_port_group_times.destroy();
}

template <class V>
void SwitchTable<V>::seal() {
  std::stable_sort(m_rows.begin(), m_rows.end(),
                   [](const std::pair<Key, V>& a, const std::pair<Key, V>& b) {
                     return a.first < b.first;
                   });
  m_rows.erase(std::unique(m_rows.begin(), m_rows.end(),
                           [](const std::pair<Key, V>& a, const std::pair<Key, V>& b) {
                             return a.first == b.first;
                           }),
               m_rows.end());
  m_known = false;
}

template <class V>
const V* SwitchTable<V>::find(const Message* m, const Switch* s) const {
  if (!m_known || m_switch != s) {
    auto lo = std::lower_bound(
        m_rows.begin(), m_rows.end(), s,
        [](const std::pair<Key, V>& row, const Switch* x) { return row.first.first < x; });
    auto hi = std::upper_bound(
        lo, m_rows.end(), s,
        [](const Switch* x, const std::pair<Key, V>& row) { return x < row.first.first; });
    m_lo = static_cast<size_t>(lo - m_rows.begin());
    m_hi = static_cast<size_t>(hi - m_rows.begin());
    m_switch = s;
    m_known = true;
  }
  auto at = std::lower_bound(
      m_rows.begin() + static_cast<std::ptrdiff_t>(m_lo),
      m_rows.begin() + static_cast<std::ptrdiff_t>(m_hi), m,
      [](const std::pair<Key, V>& row, const Message* x) { return row.first.second < x; });
  if (at == m_rows.begin() + static_cast<std::ptrdiff_t>(m_hi) || at->first.second != m)
    return nullptr;
  return &at->second;
}

void PlanningOutputWriter::build_end_tables() {
  // Receivers are added before the stations of inbound subframes: the first row of a pair
  // wins, as a walk of the receivers and then the subframes finds it.
  for (const Message* m : m_prob->m_messages) {
    for (Receiver* r : m->m_targets) m_receivers.add(r->m_switch, m, r);
    if (first_subframe_inbound(m))
      for (const DfpSubframe* sf : m->m_subframes)
        if (sf->m_station) m_receivers.add(sf->m_station->m_switch, m, sf->m_station);
    for (const Sender* snd : m->m_sources) m_senders.add(snd->m_switch, m, true);
    for (const DfpSubframe* sf : m->m_subframes)
      if (sf->m_station) m_stations.add(sf->m_station->m_switch, m, true);
  }
  m_receivers.seal();
  m_senders.seal();
  m_stations.seal();
}

// Laid out by each MsgPhase's own index, so that an entry finds its phase's numbers by the
// index it keeps.
void PlanningOutputWriter::build_phase_lists() {
  const morvik::array<MsgPhase*>& phases = m_sol->m_phases;
  std::vector<const MsgPhase*> by_index;
  for (int32_t i = phases.low(); i <= phases.high(); ++i) {
    const MsgPhase* ph = phases(i);
    if (!ph || ph->m_index < 0) continue;
    size_t at = static_cast<size_t>(ph->m_index);
    if (at >= by_index.size()) by_index.resize(at + 1, nullptr);
    if (!by_index[at]) by_index[at] = ph;
  }
  m_phase_first.assign(by_index.size() + 1, 0);
  for (size_t i = 0; i < by_index.size(); ++i) {
    m_phase_first[i] = m_phase_numbers.size();
    if (by_index[i])
      for (int32_t phi : by_index[i]->m_last_phases) m_phase_numbers.push_back(phi);
  }
  m_phase_first[by_index.size()] = m_phase_numbers.size();
}

PhaseNumbers PlanningOutputWriter::last_phases(int32_t i) const {
  MORVIK_ASSERT(i >= 0 && static_cast<size_t>(i) + 1 < m_phase_first.size(), "illegal phase index");
  const int32_t* base = m_phase_numbers.data();
  return PhaseNumbers{base + m_phase_first[static_cast<size_t>(i)],
                      base + m_phase_first[static_cast<size_t>(i) + 1]};
}

void PlanningOutputWriter::spread_spans(PhaseIndexSpans& spans, morvik::array<int32_t>& first,
                                        morvik::array<int32_t>& last) const {
  spans.drain([&](int32_t ph, int32_t b, int32_t f) {
    for (int32_t phi : last_phases(ph)) {
      first(phi) = std::min(first(phi), b);
      last(phi) = std::max(last(phi), f);
    }
  });
}

bool PlanningOutputWriter::station_at(const Message* m, const Switch* s) const {
  return m_stations.find(m, s) != nullptr;
}

Station* PlanningOutputWriter::receiver_at(const Message* m, const Switch* s) const {
  Station* const* r = m_receivers.find(m, s);
  return r ? *r : nullptr;
}

bool PlanningOutputWriter::is_sender_at(const Message* m, const Switch* s) const {
  return m_senders.find(m, s) != nullptr;
}

// ---- port times ----

void PlanningOutputWriter::compute_port_times() {
  for (SolMsg* sm : m_sol->m_solmsgs) sm->set_tmp(-1);
  m_group_of_phase.fill(nullptr);
  m_tx_times.init(0, m_port_count - 1);
  m_rx_times.init(0, m_port_count - 1);
  // Start cells first, then end cells, then the guard.
  int32_t half = 2 * m_port_count * m_max_phases;
  for (int32_t i = 0; i < half; ++i) m_port_group_times(i) = NO_START;
  for (int32_t i = half; i < 2 * half; ++i) m_port_group_times(i) = -1;
  m_port_group_times(2 * half) = GUARD;
  m_switch_bottlenecks.init(0, m_prob->m_switches.count() - 1);

  bool dump = (m_prob->m_trace & 32) != 0;
  bool red_shift = m_prob->m_red_shift;
  // With the dump, each direction's entries and their keys in the order they are made.
  std::vector<std::pair<int32_t, PortTimeEntry*>> transmit;
  std::vector<std::pair<int32_t, PortTimeEntry*>> receive;
  m_dump_hops.clear();

  // The walks below go through the hops' copy and fetch records ahead.
  std::vector<MsgPort*>& hops = m_hops;
  if (hops.empty()) hops = solution_hops();
  lay_out_entries(hops);
  auto key = [](const Port* x, int dir) { return 2 * x->m_index + dir; };
  // Without the dump, the entries go to their ports' lists after the walk, key by key in the
  // storage's order, each list in the order its entries were made: linked here, each entry
  // would write the entry made before it at its port, long out of the cache by then.
  auto make = [&](std::vector<std::pair<int32_t, PortTimeEntry*>>& made, int32_t k,
                  MsgPort* mp, int32_t time, int32_t tx, int32_t delay) {
    PortTimeEntry* e = m_entries.make(k, mp, time, tx, delay);
    if (dump) {
      made.push_back({k, e});
      m_dump_hops[e] = mp;
    }
    return e;
  };
  int32_t c = 0;
  const size_t AHEAD = 8;
  for (size_t i = 0; i < hops.size(); ++i) {
    if (i + AHEAD < hops.size()) __builtin_prefetch(hops[i + AHEAD]);
    if (i + AHEAD / 2 < hops.size()) {
      const MsgPort* next = hops[i + AHEAD / 2];
      __builtin_prefetch(next->mess());
      __builtin_prefetch(next->port());
    }
    // The two entries of a hop go to slots of ports far apart, each on a line out of the cache
    // by then: the slots of a hop further on are fetched for writing ahead (a hint only: an
    // entry of the same key made in between moves that key's slot on by one).
    if (2 * (i + AHEAD) + 1 < m_hop_keys.size()) {
      for (size_t j = 0; j < 2; ++j) {
        const char* slot =
            static_cast<const char*>(m_entries.next_slot(m_hop_keys[2 * (i + AHEAD) + j]));
        if (!slot) continue;
        __builtin_prefetch(slot, 1);
        __builtin_prefetch(slot + sizeof(PortTimeEntry) - 1, 1);
      }
    }
    MsgPort* mp = hops[i];
    Port* p = mp->port()->orig();
    MORVIK_ASSERT(p->m_link, "message port without a link");
    Link* link = p->m_link;
    Port* q = link->other_port(p);
    int32_t t = mp->m_time;
    int32_t d = link_delay(link, q, mp->to_subframe_switch());
    int32_t arrival = add32(t, d);
    PortTimeEntry* tx = make(transmit, key(p, 0), mp, t, 1, d);
    m_hops_made = i + 1;
    PortTimeEntry* rx = make(receive, key(q, 1), mp, arrival, 0, d);
    if (red_shift)
      c = std::min(c, std::min(entry_begin_time(tx, p, true), entry_begin_time(rx, q, false)));
    const Message* m = mp->mess()->m_orig;
    MORVIK_ASSERT(m, "message port of a dummy message");
    if (m->m_sync != 0) {
      if (is_sender_at(m, p->m_switch))
        for (Port* x : p->m_switch->m_sync_ports)
          make(transmit, key(x, 0), mp, t, 1, d);
      // The receiving switch's extra ports see the frame as it arrives, in their transmit lists.
      for (Port* x : q->m_switch->m_sync_ports)
        make(transmit, key(x, 0), mp, arrival, 0, d);
    }
  }

  std::vector<int32_t>().swap(m_hop_keys);

  int32_t shift = m_prob->m_start_time;
  if (red_shift && -static_cast<int64_t>(c) > shift) shift = sub32(0, c);
  m_shift = shift;

  auto link = [this, shift](int32_t k, PortTimeEntry* e) {
    e->m_time = add32(e->m_time, shift);
    int32_t port = k >> 1;
    ((k & 1) == 0 ? m_tx_times(port) : m_rx_times(port)).append(e);
  };
  // A switch's keys stand together in the layout, so once they are linked its arrivals are
  // fixed while its entries are still in the cache. Should a switch's fix refuse, it and the
  // switches after it are fixed after the linking, so that a refusal comes where it came when
  // every entry was linked first.
  size_t fixed = 0;
  if (!dump && !m_entries.has_block_entries() &&
      m_switch_keys_end.size() == static_cast<size_t>(m_prob->m_switches.count())) {
    size_t at = 0;
    bool fixing = true;
    size_t i = 0;
    for (Switch* s : m_prob->m_switches) {
      size_t end = m_switch_keys_end[i++];
      m_entries.for_each_laid_out(at, end, link);
      at = end;
      if (fixing && try_fix_receive_times(s))
        ++fixed;
      else
        fixing = false;
    }
    m_entries.for_each_laid_out(at, m_entries.key_count(), link);
  } else if (!dump) {
    m_entries.for_each_keyed(link);
  } else {
    for (const auto& made : transmit) {
      link(made.first, made.second);
      dump_entry("tx", made.second);
    }
    for (const auto& made : receive) {
      link(made.first, made.second);
      dump_entry("rx", made.second);
    }
    log_printf("-------- after fixing rx-port times: --------\n");
  }

  size_t n = 0;
  for (Switch* s : m_prob->m_switches)
    if (n++ >= fixed) fix_receive_times(s, dump);
  // From here on every walk over a switch's ports also meets its extra transmit ports.
  for (Switch* s : m_prob->m_switches) s->m_ports.concat(s->m_sync_ports);
}

// Counts the entries that each port's lists will hold, as the creation below makes them, and
// lays them out switch by switch, port by port. Counting checks nothing: what is wrong with a
// hop is refused where the entries are made, and the count stops there.
void PlanningOutputWriter::lay_out_entries(const std::vector<MsgPort*>& hops) {
  std::vector<int32_t> count(2 * static_cast<size_t>(m_port_count), 0);
  auto add = [&](const Port* x, int dir) {
    if (x && x->m_index >= 0 && x->m_index < m_port_count)
      ++count[2 * static_cast<size_t>(x->m_index) + static_cast<size_t>(dir)];
  };
  m_hop_keys.clear();
  m_hop_keys.reserve(2 * hops.size());
  auto key_of = [&](const Port* x, int dir) {
    return x && x->m_index >= 0 && x->m_index < m_port_count ? 2 * x->m_index + dir : -1;
  };
  for (MsgPort* mp : hops) {
    Port* p = mp->port()->orig();
    if (!p->m_link) break;
    Port* q = p->m_link->other_port(p);
    add(p, 0);
    add(q, 1);
    m_hop_keys.push_back(key_of(p, 0));
    m_hop_keys.push_back(key_of(q, 1));
    const Message* m = mp->mess() ? mp->mess()->m_orig : nullptr;
    if (!m) break;
    if (m->m_sync == 0) continue;
    if (is_sender_at(m, p->m_switch))
      for (Port* x : p->m_switch->m_sync_ports) add(x, 0);
    for (Port* x : q->m_switch->m_sync_ports) add(x, 0);
  }
  std::vector<int32_t> order;
  std::vector<char> placed(static_cast<size_t>(m_port_count), 0);
  auto place = [&](int32_t i) {
    if (i < 0 || i >= m_port_count || placed[static_cast<size_t>(i)]) return;
    placed[static_cast<size_t>(i)] = 1;
    order.push_back(2 * i);
    order.push_back(2 * i + 1);
  };
  m_switch_keys_end.clear();
  for (Switch* s : m_prob->m_switches) {
    for (Port* p : s->m_ports) place(p->m_index);
    for (Port* p : s->m_sync_ports) place(p->m_index);
    m_switch_keys_end.push_back(order.size());
  }
  for (int32_t i = 0; i < m_port_count; ++i) place(i);
  m_entries.lay_out(count, order);
}

void PlanningOutputWriter::dump_entry(const char* kind, const PortTimeEntry* e) {
  const SolMsg* sm = e->mess();
  const Message* m = e->message();
  const morvik::array<int>& r = m_prob->m_reductions;
  auto hop = m_dump_hops.find(e);
  MORVIK_ASSERT(hop != m_dump_hops.end(), "port time entry without its hop");
  morvik::string name = hop->second->port_name();
  log_printf("%s Msg %d reduction %d phase %d port %s time %d\n", kind, e->msg_id(),
             r(r.low() + m->m_level), sm->m_phase ? sm->m_phase->m_nr : -1, name.c_str(),
             e->m_time);
}

// A non-DFP frame leaves every port of a switch at one time; its arrival at that switch is
// written with that time, so that a forwarded frame reads as passing the switch at once.
void PlanningOutputWriter::fix_receive_times(Switch* s, bool dump) {
  std::vector<SolMsg*>& remembered = m_remembered;
  for (Port* p : s->m_ports)
    for (PortTimeEntry* e : m_tx_times(p->m_index)) {
      if (e->has_subframes()) continue;
      SolMsg* sm = e->mess();
      int32_t t = e->m_tx ? e->m_time : sub32(e->m_time, e->m_delay);
      if (sm->tmp() == -1) {
        sm->set_tmp(t);
        remembered.push_back(sm);
      } else {
        MORVIK_ASSERT_TEXT(t == sm->tmp(), "mp->time() == sm->tmp()", "output times differ");
      }
    }
  for (Port* p : s->m_ports) {
    if (!p->m_link) continue;
    for (PortTimeEntry* e : m_rx_times(p->m_index)) {
      SolMsg* sm = e->mess();
      if (sm->tmp() == -1) continue;
      e->m_time = sm->tmp();
      if (dump) dump_entry("rx", e);
    }
  }
  for (SolMsg* sm : remembered) sm->set_tmp(-1);
  remembered.clear();
}

bool PlanningOutputWriter::try_fix_receive_times(Switch* s) {
  std::vector<SolMsg*>& remembered = m_remembered;
  struct Reset {
    std::vector<SolMsg*>& list;
    ~Reset() {
      for (SolMsg* sm : list) sm->set_tmp(-1);
      list.clear();
    }
  } reset{remembered};
  for (Port* p : s->m_ports)
    for (PortTimeEntry* e : m_tx_times(p->m_index)) {
      if (e->has_subframes()) continue;
      SolMsg* sm = e->mess();
      int64_t t = e->m_tx ? e->m_time : static_cast<int64_t>(e->m_time) - e->m_delay;
      if (t < INT32_MIN || t > INT32_MAX) return false;
      if (sm->tmp() == -1) {
        sm->set_tmp(static_cast<int32_t>(t));
        remembered.push_back(sm);
      } else if (t != sm->tmp()) {
        return false;
      }
    }
  for (Port* p : s->m_ports) {
    if (!p->m_link) continue;
    for (PortTimeEntry* e : m_rx_times(p->m_index)) {
      SolMsg* sm = e->mess();
      if (sm->tmp() != -1) e->m_time = sm->tmp();
    }
  }
  return true;
}

int32_t& PlanningOutputWriter::port_group_time(const Port* p, int phase, int rxtx, int which) {
  MORVIK_ASSERT_TEXT(p->m_index < m_port_count && p->m_index >= 0,
                     "p->port_index() < n && p->port_index() >= 0", "illegal port index");
  MORVIK_ASSERT_TEXT(phase <= m_max_phases && phase > 0, "phase <= m_max_phases && phase > 0",
                     "illegal phase number");
  MORVIK_ASSERT_TEXT(rxtx == 0 || rxtx == 1, "rxtx == 0 || rxtx == 1", "illegal direction");
  int64_t index = (rxtx + (static_cast<int64_t>(m_port_count) * which + p->m_index) * 2) *
                      m_max_phases +
                  phase - 1;
  MORVIK_ASSERT(index >= 0 && index < m_port_group_times.high(), "port group cell out of range");
  return m_port_group_times(static_cast<int32_t>(index));
}

int32_t PlanningOutputWriter::hop_time(const PortTimeEntry* e) const {
  int32_t t = sub32(e->m_time, m_shift);
  return e->m_tx ? t : sub32(t, e->m_delay);
}

int32_t PlanningOutputWriter::link_delay(const Link* link, const Port* p, bool dfp) const {
  size_t i = 2 * static_cast<size_t>(p->m_index) + (dfp ? 1 : 0);
  // Only the delay over p's own link is kept.
  if (link != p->m_link || p->m_index < 0 || i >= m_link_delays.size())
    return link->delay(p, dfp);
  if (!m_link_delay_known[i]) {
    m_link_delays[i] = link->delay(p, dfp);
    m_link_delay_known[i] = 1;
  }
  return m_link_delays[i];
}

const int32_t* PlanningOutputWriter::port_group_row(const Port* p, int rxtx, int which) {
  MORVIK_ASSERT(m_max_phases > 0, "no phase in the port group table");
  return &port_group_time(p, 1, rxtx, which);
}

int32_t PlanningOutputWriter::entry_begin_time(const PortTimeEntry* e, const Port* p,
                                               bool tx) const {
  if (!m_prob->m_red_shift) return 0;
  const Problem& pr = *m_prob;
  const SwitchType* type = p->m_switch->m_type;
  if (!p->m_link) {
    int32_t d = type->m_proxy ? 0 : type->m_tx_delay(p->m_nr);
    return sub32(e->m_time, std::max(pr.m_start_time, d));
  }
  const Link* link = p->m_link;
  if (tx) {
    const Port* q = link->other_port(p);
    int32_t lead = sub32(link->transfer_delay(q), pr.m_red_shift_tx_offset);
    return sub32(e->m_time, std::max(pr.m_start_time, lead));
  }
  const Message* m = e->message();
  bool f = m->dfp_direction() == DfpSubframe::INBOUND && station_at(m, p->m_switch);
  return sub32(e->m_time, add32(pr.m_start_time, link_delay(link, p, f)));
}

// A receive entry ends at its own time: the port is taken from the start of the frame's
// arrival window up to the frame's start, so a receive group ends at its last frame's start.
int32_t PlanningOutputWriter::entry_end_time(const PortTimeEntry* e, const Port* p,
                                             bool tx) const {
  const SwitchType* type = p->m_switch->m_type;
  if (!p->m_link) return type->m_proxy ? e->m_time : add32(e->m_time, type->m_tx_delay(p->m_nr));
  if (!tx) return e->m_time;
  bool inbound = e->first_subframe_inbound();
  const Link* link = p->m_link;
  const Port* q = link->other_port(p);
  bool f = inbound && station_at(e->message(), p->m_switch);
  return std::max(add32(e->m_time, link_delay(link, q, f)), add32(e->m_time, e->frame_length()));
}

// ---- shared pieces of the sections ----

const char* PlanningOutputWriter::port_mask_text(uint32_t mask, int* count) {
  static char text[8];
  char* at = text;
  int n = 0;
  for (int bit = 0; bit < 4; ++bit) {
    if (!(mask & (1u << bit))) continue;
    if (n) *at++ = ',';
    *at++ = static_cast<char>('0' + bit);
    ++n;
  }
  *at = '\0';
  if (count) *count = n;
  return text;
}

bool PlanningOutputWriter::show(int bit) const { return (m_prob->m_debug_mask & (1u << bit)) != 0; }

int32_t PlanningOutputWriter::write_period(const char* name, int32_t start, int32_t end, int bit,
                                           int32_t activity) {
  if (end == -1) return 0;
  if (bit != 0 && !show(bit)) return 0;
  int32_t duration;
  {
    AttributeText attrs(*this, name);
    attrs.add("Start", start);
    attrs.add("End", end);
    duration = sub32(end, start);
    if (show(SHOW_DURATION)) attrs.add("Duration", duration);
    if (activity != -1) attrs.add("MaxPortActivity", activity);
  }
  return duration;
}
