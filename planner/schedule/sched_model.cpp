// The scheduler's working records, their construction from the routed solution (init), the split
// into components (find_components), the two dummies and the Scheduler's teardown.
// Invariant: the components' breadth-first search decides the order of the level lists, which
// is the order in which the initial schedule offers the messages.
#include "planner/schedule/scheduler_internal.h"

#include <cstdint>
#include <new>
#include <vector>

#include "Morvik/assertion.h"
#include "Morvik/memory.h"
#include "Morvik/timer.h"
#include "planner/model/error.h"
#include "planner/model/gui.h"
#include "planner/model/problem.h"

Problem* g_sched_prob = nullptr;
Solution* g_sched_sol = nullptr;

namespace {

uint32_t s_visit_stamp = 0;

// The live Scheduler's block of entries, [first, end) as addresses (0, 0 without one).
uintptr_t s_entry_block_first = 0;
uintptr_t s_entry_block_end = 0;

}  // namespace

namespace morvik {

template <>
void mem_delete<MyMsgPrt>(MyMsgPrt* e) {
  if (!e) return;
  const uintptr_t a = reinterpret_cast<uintptr_t>(e);
  if (a >= s_entry_block_first && a < s_entry_block_end) {
    e->~MyMsgPrt();
    return;
  }
  mem_destroy_and_free(e);
}

}  // namespace morvik

uint32_t visit_stamp() { return s_visit_stamp; }
void set_visit_stamp(uint32_t value) { s_visit_stamp = value; }

int32_t sched_time(int64_t value) { return fit_int32(value, "time out of 32-bit range"); }

int32_t frame_id(const MyMsgPrt* e) {
  const Message* m = e->m_orig->m_mess->m_orig;
  return e->m_orig->m_sub != 0 ? m->m_redundant_msg_id : m->m_msg_id;
}

bool one_frame(const MyMsg* a, const MyMsg* b) {
  return a->solmsg()->m_msg_id == b->solmsg()->m_msg_id && a->m_sender == b->m_sender;
}

bool same_frame(const MyMsgPrt* q, const MyMsgPrt* e) {
  return q->m_orig && e->m_orig && q->m_delta == e->m_delta &&
         q->m_orig->m_time == e->m_orig->m_time && frame_id(q) == frame_id(e) &&
         q->m_mess->m_sender == e->m_mess->m_sender;
}

void report_unmet_fixed_time(const MyMsg* fixed, const MyMsg* other, const MyPort* port) {
  const SolMsg* f = fixed->solmsg();
  log_printf("fixed send time %d of message %d cannot be scheduled at %s port %d\n", f->m_fixed,
             f->m_msg_id, port->m_switch->m_name.c_str(), port->orig()->m_nr);
  ErrorList& errors = ErrorList::instance();
  // Frame ids: a redundant frame is named by its RedundantMsgId, as its records are.
  errors.add_param("Msg", f->m_msg_id);
  if (other && other->real()) errors.add_param("Msg2", other->solmsg()->m_msg_id);
  errors.add_param("Switch", port->m_switch->m_name.c_str());
  errors.add_param("Port", port->orig()->m_nr);
  errors.add(77);
  MORVIK_FATAL("a terminating notice returned");
}

void report_two_sync_messages(const Message* first, const Message* second, const MsgPhase* ph) {
  const int32_t reduction = g_sched_prob->m_reductions(ph->m_level);
  log_printf("sync messages %d and %d in phase %d of reduction %d\n", first->m_msg_id,
             second->m_msg_id, ph->m_nr, reduction);
  ErrorList& errors = ErrorList::instance();
  errors.add_param("Msg", first->m_msg_id);
  errors.add_param("Msg2", second->m_msg_id);
  errors.add_param("Reduction", reduction);
  errors.add_param("Phase", ph->m_nr);
  errors.add(80);
  MORVIK_FATAL("a terminating notice returned");
}

uint32_t Scheduler::fresh_stamp(MsgList& list, MyMsg* extra, uint32_t step) {
  if (s_visit_stamp > UINT32_MAX - step) {
    // A stale mark equal to a reused value would count a message twice; only the messages of
    // the list at hand can be visited, so clearing theirs makes every old mark harmless.
    for (MyMsg* m : list) m->m_stamp = 0;
    if (extra) extra->m_stamp = 0;
    s_visit_stamp = 0;
  }
  s_visit_stamp += step;
  return s_visit_stamp;
}

MyMsgPrt::MyMsgPrt(MyMsg* mess, MyPort* port, MsgPort* mp)
    : m_orig(mp),
      m_mess(mess),
      m_port(port),
      m_dup_of(nullptr),
      m_delta(mp->m_delta),
      m_end(sched_time(static_cast<int64_t>(mp->m_delta) + mp->m_length)),
      m_pot(0),
      m_travel(-1),
      m_seq(0),
      m_work(-1) {
  MORVIK_ASSERT_TEXT(m_mess->solmsg() == mp->mess(), "m_mess->solmsg() == mp->mess()",
                     "inconsistent msg");
  MORVIK_ASSERT_TEXT(m_port->orig() == mp->port()->orig(), "m_port->orig() == mp->port()->orig()",
                     "inconsistent port");
  mp->set_ext(this);
}

MyMsgPrt::MyMsgPrt(MyMsg* mess, MyPort* port, int32_t offset)
    : m_orig(nullptr),
      m_mess(mess),
      m_port(port),
      m_dup_of(nullptr),
      m_delta(offset),
      m_end(offset),
      m_pot(0),
      m_travel(-1),
      m_seq(0),
      m_work(-1) {}

MyMsgPrt::~MyMsgPrt() noexcept(false) {
  if (m_orig && m_orig->ext<MyMsgPrt>() == this) m_orig->set_ext(nullptr);
}

int32_t MyMsgPrt::dummy_time0() const {
  return sched_time(static_cast<int64_t>(m_mess->solmsg()->time()) + m_delta);
}

MyPort::MyPort(SolPort* sp)
    : m_orig(sp->orig()), m_sol_port(sp), m_best_pred(nullptr), m_saved_pred(nullptr), m_load(0),
      m_rank_mark(0), m_rank(0), m_mates(-1), m_waiting(-1), m_order(0), m_slot(0) {
  m_switch = m_orig->m_switch;
  const SwitchType* t = m_switch->m_type;
  m_reduction_gap = t->m_additional_reduction_gap;
  m_lsdu_gap = t->m_additional_lsdu_gap;
  m_buffer_time = t->m_max_buffer_time;
  sp->set_ext(this);
}

MyPort::~MyPort() noexcept(false) {
  m_msgports.clear();
  if (m_sol_port && m_sol_port->ext<MyPort>() == this) m_sol_port->set_ext(nullptr);
}

MyMsg::MyMsg(SolMsg* sm)
    : m_solmsg(sm), m_slots(-1), m_pos(0), m_mess_length(0), m_stamp(0), m_number(0) {
  m_pot(0) = 0;
  m_pot(1) = 0;
  const Message* msg = sm->m_orig;
  m_duration = msg ? msg->m_duration : 0;
  m_source = msg ? msg->first_source_switch() : nullptr;
  m_sender = nullptr;
  m_sync = msg && msg->m_sync == 1;
  m_ignores_max_phases = msg && (msg->m_flags & Message::IGNORE_MAX_PHASES) != 0;
  m_frame_mate = false;
  m_rekey_mark = 0;
  m_rekey_to = 0;
  m_rekey_rank = 0;
  m_rekey_seq = 0;
  sm->set_ext(this);
}

MyMsg::~MyMsg() noexcept(false) {
  m_affected.clear();
  while (MyMsgPrt* e = m_msgports.pop_front()) morvik::mem_delete(e);
  if (m_solmsg) {
    MORVIK_ASSERT_TEXT(m_solmsg->ext<MyMsg>() == this, "m_solmsg->ext() == this", "wrong ext");
    m_solmsg->set_ext(nullptr);
  }
}

Component::Component(int32_t id, int32_t levels, int32_t phases) : m_id(id) {
  if (levels > 0) m_level_msgs.init(0, levels - 1);
  if (phases > 0) m_phase_msgs.init(0, phases - 1);
}

Component::~Component() noexcept(false) {
  for (MsgPhase* ph : g_sched_sol->m_all_phases) {
    MsgList& l = m_phase_msgs(ph->m_index);
    while (MyMsg* m = l.pop_front()) morvik::mem_delete(m);
  }
  for (int32_t l = m_level_msgs.low(); l <= m_level_msgs.high(); ++l) {
    MsgList& list = m_level_msgs(l);
    while (MyMsg* m = list.pop_front()) morvik::mem_delete(m);
  }
  MORVIK_ASSERT_TEXT(m_ports.empty(), "m_ports.empty()", "still ports in component");
}

Scheduler::Scheduler() {
  m_dummy(0) = nullptr;
  m_dummy(1) = nullptr;
}

// A run that ended by a failed check leaves records on no list or on lists of its passes, which
// are gone; they are gathered here so that the teardown frees each exactly once.
void Scheduler::unlink_all() {
  for (Component* c : m_components) m_my_ports.concat(c->m_ports);
  for (SolPort* sp : g_sched_sol->m_solports) {
    MyPort* p = sp->ext<MyPort>();
    if (p && !static_cast<morvik::slnk*>(p)->next) m_my_ports.append(p);
  }
  for (MyPort* p : m_my_ports) p->m_msgports.clear();
  for (int i = 0; i < 2; ++i) {
    MyMsg* d = m_dummy(i);
    if (!d || !static_cast<morvik::slnk*>(d->solmsg())->next) continue;
    SolMsg* before = nullptr;
    for (SolMsg* sm : g_sched_sol->m_solmsgs) {
      if (sm == d->solmsg()) break;
      before = sm;
    }
    g_sched_sol->m_solmsgs.remove_after(before);
  }
  // The dummies stand at the ends of the phase list being worked on.
  for (Component* c : m_components)
    for (int32_t i = c->m_phase_msgs.low(); i <= c->m_phase_msgs.high(); ++i) {
      MsgList& l = c->m_phase_msgs(i);
      for (int k = 0; k < 2; ++k)
        if (m_dummy(k) && (l.first() == m_dummy(k) || l.last() == m_dummy(k))) l.remove(m_dummy(k));
    }
  m_sync_msgs.clear();
  for (SolMsg* sm : g_sched_sol->m_solmsgs) {
    MyMsg* m = sm->ext<MyMsg>();
    if (m && !static_cast<morvik::dlnk*>(m)->next && !static_cast<morvik::slnk*>(m)->next)
      m_my_msgs.append(m);
  }
  while (MyMsgPrt* d = m_duplicates.pop_front()) morvik::mem_delete(d);
  for (int32_t i = m_slot_pool.low(); i <= m_slot_pool.high(); ++i) {
    morvik::mem_delete(m_slot_pool(i));
    m_slot_pool(i) = nullptr;
  }
}

Scheduler::~Scheduler() noexcept(false) {
  unlink_all();
  if (m_dummy(0)) {
    MORVIK_ASSERT_TEXT(m_dummy(0)->pot(0) == 0, "m_dummy(0)->pot(0) == 0", "should always be zero");
  }
  for (int i = 0; i < 2; ++i) {
    MyMsg* d = m_dummy(i);
    if (!d) continue;
    SolMsg* sm = d->solmsg();
    morvik::mem_delete(d);
    morvik::mem_delete(sm);
    m_dummy(i) = nullptr;
  }
  m_earliest.clear();
  for (MyMsgPrt* e : m_spare_dummy_entries) morvik::mem_delete(e);
  m_spare_dummy_entries.clear();
  while (MyPort* p = m_my_ports.pop_front()) morvik::mem_delete(p);
  while (MyMsg* m = m_my_msgs.pop_front()) morvik::mem_delete(m);
  while (Component* c = m_components.pop_front()) morvik::mem_delete(c);
  while (UndoRecord* u = m_undo.pop_front()) morvik::mem_delete(u);
  m_slot_pool.destroy();
  m_last_at.destroy();
  // Every entry of the block has ended with its message or as a duplicate. The block's pages
  // are mapped now: the Solution keeps it for the writer's entries.
  if (m_entry_block) {
    s_entry_block_first = s_entry_block_end = 0;
    const size_t bytes = sizeof(MyMsgPrt) * static_cast<size_t>(m_entry_capacity);
    if (Solution::s_instance)
      Solution::s_instance->park_block(m_entry_block, bytes);
    else
      morvik::morvik_mem.free(m_entry_block, bytes);
    m_entry_block = nullptr;
  }
}

void Scheduler::init() {
  int32_t ports = 0;
  for (SolPort* sp : g_sched_sol->m_solports) {
    MyPort* p = morvik::mem_new<MyPort>(MyPort::SITE, sp);
    p->m_slot = ports++;
    m_my_ports.append(p);
    m_search.m_ports.push_back(p);
  }
  int32_t messages = 0;
  for (SolMsg* sm : g_sched_sol->m_solmsgs) {
    MyMsg* m = morvik::mem_new<MyMsg>(MyMsg::SITE, sm);
    m->m_number = messages++;
    m_my_msgs.append(m);
    m_search.m_msgs.push_back(m);
  }
  MORVIK_ASSERT(!m_entry_block, "entries made twice");
  const int32_t capacity = g_sched_sol->m_msgports.count();
  if (capacity > 0) {
    if (static_cast<size_t>(capacity) > SIZE_MAX / sizeof(MyMsgPrt))
      MORVIK_FATAL("too many message ports");
    m_entry_block = static_cast<MyMsgPrt*>(morvik::morvik_mem.allocate(
        sizeof(MyMsgPrt) * static_cast<size_t>(capacity), 8, MyMsgPrt::SITE));
    m_entry_capacity = capacity;
    s_entry_block_first = reinterpret_cast<uintptr_t>(m_entry_block);
    s_entry_block_end = reinterpret_cast<uintptr_t>(m_entry_block + capacity);
  }
  // Each entry's port slot and message number, in the order the entries are made.
  std::vector<int32_t> entry_port;
  std::vector<int32_t> entry_msg;
  entry_port.reserve(static_cast<size_t>(capacity));
  entry_msg.reserve(static_cast<size_t>(capacity));
  m_search.m_port_begin.assign(static_cast<size_t>(ports) + 1, 0);
  m_search.m_msg_begin.assign(static_cast<size_t>(messages) + 1, 0);
  MyMsgPrt* next_entry = m_entry_block;
  for (MsgPort* mp : g_sched_sol->m_msgports) {
    MyMsg* m = mp->mess()->ext<MyMsg>();
    MyPort* p = mp->port()->ext<MyPort>();
    MORVIK_ASSERT(m && p, "message port outside the routed records");
    MyMsgPrt* e = new (next_entry++) MyMsgPrt(m, p, mp);
    // The message's length is the largest end of its entries (the first one's end to begin
    // with, so a negative end counts); its sender is the switch of its first entry without a
    // previous hop. Both are taken as the entry is made, not in a second walk over them all.
    if (m->m_msgports.empty() || e->m_end > m->m_mess_length) m->m_mess_length = e->m_end;
    if (!m->m_sender && !mp->m_prev) m->m_sender = p->m_switch;
    m->m_msgports.append(e);
    p->m_msgports.append(e);
    entry_port.push_back(p->m_slot);
    entry_msg.push_back(m->m_number);
    ++m_search.m_port_begin[static_cast<size_t>(p->m_slot) + 1];
    ++m_search.m_msg_begin[static_cast<size_t>(m->m_number) + 1];
  }
  m_search.group(entry_port, entry_msg);
  int32_t phases = g_sched_sol->phase_count();
  if (ports > 0 && phases > 0) {
    m_last_at.init(0, ports - 1, 0, phases - 1);
    m_last_at.fill(nullptr);
  }
}

void ComponentGraph::group(const std::vector<int32_t>& entry_port,
                           const std::vector<int32_t>& entry_msg) {
  for (size_t i = 1; i < m_port_begin.size(); ++i) m_port_begin[i] += m_port_begin[i - 1];
  for (size_t i = 1; i < m_msg_begin.size(); ++i) m_msg_begin[i] += m_msg_begin[i - 1];
  std::vector<int32_t> port_fill(m_port_begin.begin(), m_port_begin.end() - 1);
  std::vector<int32_t> msg_fill(m_msg_begin.begin(), m_msg_begin.end() - 1);
  m_port_msgs.resize(entry_port.size());
  m_msg_ports.resize(entry_port.size());
  for (size_t k = 0; k < entry_port.size(); ++k) {
    const size_t port = static_cast<size_t>(entry_port[k]);
    const size_t msg = static_cast<size_t>(entry_msg[k]);
    m_port_msgs[static_cast<size_t>(port_fill[port]++)] = m_msgs[msg];
    m_msg_ports[static_cast<size_t>(msg_fill[msg]++)] = static_cast<int32_t>(port);
  }
}

void ComponentGraph::clear() { *this = ComponentGraph(); }

SolMsg* Scheduler::make_dummy(int16_t i) { return morvik::mem_new<SolMsg>(SolMsg::SITE, i); }

void Scheduler::make_dummies() {
  for (int16_t i = 0; i < 2; ++i) m_dummy(i) = morvik::mem_new<MyMsg>(MyMsg::SITE, make_dummy(i));
}

MyMsgPrt* Scheduler::make_dummy_entry(MyMsg* dummy, MyPort* port, int32_t offset) {
  if (m_spare_dummy_entries.empty())
    return morvik::mem_new<MyMsgPrt>(MyMsgPrt::SITE, dummy, port, offset);
  MyMsgPrt* e = m_spare_dummy_entries.back();
  m_spare_dummy_entries.pop_back();
  e->~MyMsgPrt();
  return new (e) MyMsgPrt(dummy, port, offset);
}

void Scheduler::release_dummy_entries(MyMsg* dummy) {
  while (MyMsgPrt* e = dummy->m_msgports.pop_front()) m_spare_dummy_entries.push_back(e);
}

void Scheduler::end_dummy_time() {
  MyMsg* d = m_dummy(1);
  int64_t t = 0;
  for (MyMsgPrt* e : d->m_msgports) {
    MyMsgPrt* p = port_pred(e);
    if (!p) continue;
    int64_t v = static_cast<int64_t>(p->time0()) + p->length() - e->m_delta;
    if (v > t) t = v;
  }
  d->solmsg()->m_time = sched_time(t);
}

int32_t Scheduler::max_span(const MsgList& list) const {
  int64_t span = 0;
  for (MyMsg* m : list) {
    if (!m->real()) continue;
    for (MyMsgPrt* e : m->m_msgports) {
      int64_t v = static_cast<int64_t>(e->time0()) + e->mess_length();
      if (v > span) span = v;
    }
  }
  return sched_time(span);
}

void Scheduler::adopt_entry_times(MyMsg* m) {
  // The hops are ordered on the times their timeshifts align (a grown inbound frame may start
  // at a later hop before its first hop has sent), so the first hop is the least of those.
  int64_t least_aligned = INT64_MAX;
  MyMsgPrt* min_prt = nullptr;
  for (MyMsgPrt* e : m->m_msgports) {
    int64_t aligned = static_cast<int64_t>(e->m_pot) + e->timeshift();
    if (aligned < least_aligned) {
      least_aligned = aligned;
      min_prt = e;
    }
  }
  if (!min_prt) return;
  const int32_t least = min_prt->m_pot;
  MORVIK_ASSERT_TEXT(min_prt->pred() == nullptr, "min_prt->pred() == 0",
                     "minimum with predecessor");
  MORVIK_ASSERT_TEXT(min_prt->m_delta == 0, "min_prt->delta() == 0", "minimum with delta > 0");
  m->pot(0) = least;
  m->solmsg()->m_time = least;
  for (MyMsgPrt* e : m->m_msgports) e->m_orig->m_time = e->m_pot;
}

namespace {

bool on_search_list(const MyMsg* m) {
  return static_cast<const morvik::dlnk*>(m)->next || static_cast<const morvik::slnk2*>(m)->next;
}

}  // namespace

void Scheduler::find_components() {
  MORVIK_ASSERT_TEXT(!m_components.count(), "! m_components.size()", "already run");
  morvik::timer watch;
  int32_t old_ports = m_my_ports.count();
  m_my_ports.clear();
  int32_t levels = g_sched_prob->m_reductions.high() - g_sched_prob->m_reductions.low() + 1;
  int32_t phases = g_sched_sol->phase_count();
  int32_t next_id = 1;
  const ComponentGraph& g = m_search;
  MORVIK_ASSERT(m_my_msgs.empty() || g.m_msg_begin.size() == g.m_msgs.size() + 1,
                "messages that init did not make");
  // A port is queued once: seen by its slot, so that a message's entries lead to the port's
  // record only the first time.
  std::vector<uint8_t> queued(g.m_ports.size(), 0);
  while (MyMsg* start = m_my_msgs.pop_front()) {
    if (on_search_list(start)) continue;
    Component* c = morvik::mem_new<Component>(Component::SITE, next_id++, levels, phases);
    m_components.append(c);
    morvik::islist<MyMsg, morvik::slnk2> msg_queue;
    morvik::islist<MyPort> port_queue;
    msg_queue.append(start);
    while (!msg_queue.empty()) {
      while (MyMsg* m = msg_queue.pop_front()) {
        const size_t number = static_cast<size_t>(m->m_number);
        for (int32_t i = g.m_msg_begin[number]; i < g.m_msg_begin[number + 1]; ++i) {
          const size_t slot = static_cast<size_t>(g.m_msg_ports[static_cast<size_t>(i)]);
          if (!queued[slot]) {
            queued[slot] = 1;
            port_queue.append(g.m_ports[slot]);
          }
        }
        c->m_level_msgs(m->solmsg()->level()).append(m);
      }
      while (MyPort* p = port_queue.pop_front()) {
        const size_t slot = static_cast<size_t>(p->m_slot);
        for (int32_t i = g.m_port_begin[slot]; i < g.m_port_begin[slot + 1]; ++i) {
          MyMsg* m = g.m_port_msgs[static_cast<size_t>(i)];
          if (!on_search_list(m)) msg_queue.append(m);
        }
        c->m_ports.append(p);
        --old_ports;
      }
    }
  }
  MORVIK_ASSERT_TEXT(old_ports == 0, "old_ports == 0", "ports lost ?");
  m_search.clear();
  log_printf("components: %d\n", m_components.count());
  if (g_sched_prob->m_log) watch.lap("cpu time for components: ", g_sched_prob->m_log);
}
