// The solution's records, its construction with the phase tree, its destruction and the
// solution's fingerprint feeders. Every number fed into a fingerprint goes in as one 32-bit
// little-endian word, so that the 32-bit and the 64-bit build give the same digests.
// Invariant: the phase tree is built once, from the Problem's Reductions, and never changes;
// phase_nr and phase_index are inverse on every level.
#include "planner/model/solution.h"

#include <cstdint>

#include "Morvik/assertion.h"
#include "Morvik/md5.h"
#include "Morvik/memory.h"
#include "planner/model/problem.h"

Solution* Solution::s_instance = nullptr;
bool Solution::s_in_xml_writer = false;

namespace {

// The Problem whose Reductions the phase tree was built from; set when the Solution is built.
const Problem* s_prob = nullptr;

// The largest number of phases whose global index still fits the 16-bit m_index.
const int64_t MAX_PHASES = INT16_MAX + 1;

}  // namespace

MsgPhase::MsgPhase(int16_t index, int16_t nr, uint16_t level, unsigned width, MsgPhase* parent)
    : m_index(index),
      m_nr(nr),
      m_level(level),
      m_word(0),
      m_last_phases(width),
      m_parent(parent) {}

Subframe::Subframe(DfpSubframe* dfp, RouterNode* node)
    : m_dfp(dfp),
      m_node(node),
      m_duration(0),
      m_length(0),
      m_timeshift(0),
      m_word(0),
      m_padding(0),
      m_from(nullptr),
      m_msgport(nullptr) {}

SolMsg::SolMsg(Message* orig, int32_t msg_id, int32_t id, int32_t fixed, uint16_t fix_mode)
    : m_orig(orig),
      m_msg_id(msg_id),
      m_id(id),
      m_fixed(fixed),
      m_time(0),
      m_phase(nullptr),
      m_dummy(0),
      m_fix_mode(fix_mode),
      m_word(0),
      m_in_ring(false),
      m_split_first(false),
      m_split_last(false) {}

SolMsg::SolMsg(int16_t dummy)
    : m_orig(nullptr),
      m_msg_id(-1),
      m_id(-1),
      m_fixed(0),
      m_time(0),
      m_phase(nullptr),
      m_dummy(dummy),
      m_fix_mode(0),
      m_word(0),
      m_in_ring(false),
      m_split_first(false),
      m_split_last(false) {}

SolMsg::~SolMsg() noexcept(false) { m_subframes.destroy(); }

int32_t SolMsg::time() const {
  MORVIK_ASSERT_TEXT(!Solution::s_in_xml_writer, "! s_in_xml_writer", "access from xml_writer");
  return m_time;
}

int32_t SolMsg::level() const {
  MORVIK_ASSERT_TEXT(m_orig, "m_orig", "access to level for dummy");
  return m_orig->m_level;
}

morvik::string SolMsg::name() const {
  if (!m_orig) return morvik::string::format("dummy_%d", m_dummy);
  return morvik::string::format("msg: %d sub_msg_id: %d id: %d", m_orig->m_msg_id, m_msg_id, m_id);
}

void SolMsg::digest(morvik::md5& context) const {
  DigestSink sink(context);
  digest(sink);
}

void SolMsg::digest(DigestSink& sink) const {
  if (!m_orig) return;
  sink.word(m_orig->m_msg_id);
  sink.word(m_orig->m_redundant_msg_id);
  sink.word(m_id);
  sink.word(time());
  sink.word(m_phase ? m_phase->m_index : -1);
  for (const Subframe* ssf : m_subframes) sink.word(ssf->m_dfp->m_sf_id);
}

MsgPort::MsgPort(SolMsg* mess, SolPort* port, int32_t delta, int32_t stamp, int32_t sub,
                 int32_t length)
    : m_mess(mess),
      m_port(port),
      m_prev(nullptr),
      m_delta(delta),
      m_time(0),
      m_stamp(stamp),
      m_sub(sub),
      m_length(length),
      m_timeshift(0),
      m_subframe(nullptr) {}

int32_t MsgPort::mess_length() const {
  if (m_subframe) return m_subframe->m_duration;
  if (m_mess && m_mess->m_orig) return m_mess->m_orig->m_duration;
  return 0;
}

void MsgPort::attach(Subframe* ssf) {
  MORVIK_ASSERT_TEXT(!ssf->msgport(), "!ssf->msgport()", "Subframe already attached");
  m_subframe = ssf;
  ssf->m_msgport = this;
}

morvik::string MsgPort::port_name() const {
  const Port* here = m_port->orig();
  const Port* there = here->m_link->other_port(here);
  return morvik::string::format("%s[%d] - %s[%d]", here->m_switch->m_name.c_str(), here->m_nr,
                                there->m_switch->m_name.c_str(), there->m_nr);
}

// True only for an inbound DFP message whose hop ends at the sending device of one of its
// subframes: that hop's link delay is taken with the DFP feed instead of the bridge delay.
bool MsgPort::to_subframe_switch() const {
  const Message* m = m_mess->m_orig;
  if (!m || !m->has_subframes()) return false;
  if (m->m_subframes.first()->m_direction != DfpSubframe::INBOUND) return false;
  const Port* here = m_port->orig();
  const Switch* far = here->m_link->other_port(here)->m_switch;
  for (const DfpSubframe* sf : m->m_subframes)
    if (sf->m_station && sf->m_station->m_switch == far) return true;
  return false;
}

void MsgPort::digest(morvik::md5& context) const {
  DigestSink sink(context);
  digest(sink);
}

// The port is fed as Port::digest feeds it: its switch's name, then its number.
void MsgPort::digest(DigestSink& sink) const {
  const Message* m = m_mess->m_orig;
  // The scheduler's dummies never get a MsgPort in the solution's list.
  MORVIK_ASSERT(m, "message port of a dummy");
  sink.word(m->m_msg_id);
  sink.word(m->m_redundant_msg_id);
  sink.word(m_mess->m_id);
  const Port* p = m_port->orig();
  sink.text(p->m_switch->m_name);
  sink.word(p->m_nr);
  sink.word(m_time);
}

SolPort::SolPort(Port* port, int32_t index) : m_index(index), m_orig(port), m_traffic(0) {
  port->m_sol_port = this;
}

SolPort::~SolPort() noexcept(false) {
  if (m_orig && m_orig->m_sol_port == this) m_orig->m_sol_port = nullptr;
}

SolReceiver::SolReceiver(Receiver* receiver) : m_orig(receiver), m_conflict(0) {
  receiver->m_sol_receiver = this;
}

SolReceiver::~SolReceiver() noexcept(false) {
  if (m_orig && m_orig->m_sol_receiver == this) m_orig->m_sol_receiver = nullptr;
}

// The element's type follows from the kind; a mismatch would make port() hand out a Switch.
Bottleneck::Bottleneck(Switch* target, Message* msg, uint16_t kind, uint16_t count, Switch* where)
    : m_target(target), m_msg(msg), m_kind(kind), m_count(count), m_where(where) {
  MORVIK_ASSERT(!is_port(), "a port conflict needs a port");
}

Bottleneck::Bottleneck(Switch* target, Message* msg, uint16_t kind, uint16_t count, Port* where)
    : m_target(target), m_msg(msg), m_kind(kind), m_count(count), m_where(where) {
  MORVIK_ASSERT(is_port(), "a switch conflict needs a switch");
}

Switch* Bottleneck::get_switch() const {
  if (m_kind == AT_SWITCH) return static_cast<Switch*>(m_where);
  if (is_port()) return static_cast<Port*>(m_where)->m_switch;
  MORVIK_FATAL("illegal access");
}

Port* Bottleneck::port() const {
  MORVIK_ASSERT_TEXT(is_port(), "is_port()", "illegal access");
  return static_cast<Port*>(m_where);
}

Solution::Solution() : m_state(BUILT), m_max_traffic(0) {
  MORVIK_ASSERT_TEXT(s_instance == 0, "s_instance == 0", "a solution already exists");
  MORVIK_ASSERT(Problem::s_instance, "a solution needs a problem");
  s_instance = this;
  s_in_xml_writer = false;
  s_prob = Problem::s_instance;
  const morvik::array<int>& r = s_prob->m_reductions;
  int32_t levels = r.empty() ? 0 : r.high() - r.low() + 1;
  m_level_phases.init(0, levels - 1);
  m_first_phase.init(0, levels - 1);
  // A failed check while the tree grows must not leave a dead instance or its phases behind.
  try {
    build_phases();
  } catch (...) {
    destroy_phases();
    s_instance = nullptr;
    throw;
  }
}

Solution::~Solution() noexcept(false) {
  // A record still linked elsewhere fails its link check and leaves the body early; the next
  // job must still be able to build its Solution.
  struct instance_guard {
    ~instance_guard() { Solution::s_instance = nullptr; }
  } guard;
  park_block(nullptr, 0);
  m_solmsgs.destroy();
  m_msgports.destroy();
  m_kept_subframes.destroy();
  m_solports.destroy();
  m_solreceivers.destroy();
  m_bottlenecks.destroy();
  destroy_phases();
  s_instance = nullptr;
  m_level_phases.destroy();
  m_first_phase.destroy();
  m_phases.destroy();
}

void Solution::park_block(void* block, size_t bytes) {
  if (m_parked) morvik::morvik_mem.free(m_parked, m_parked_bytes);
  m_parked = block;
  m_parked_bytes = block ? bytes : 0;
}

void* Solution::take_block(size_t bytes, size_t& got) {
  got = 0;
  if (!m_parked || m_parked_bytes < bytes) return nullptr;
  void* block = m_parked;
  got = m_parked_bytes;
  m_parked = nullptr;
  m_parked_bytes = 0;
  return block;
}

Solution* Solution::instance() {
  MORVIK_ASSERT_TEXT(s_instance, "s_instance", "not yet instanciated");
  return s_instance;
}

int32_t Solution::reduction(int32_t l) const {
  const morvik::array<int>& r = s_prob->m_reductions;
  return r(r.low() + l);
}

int32_t Solution::phase_nr(int32_t i, int32_t l) const {
  if (l == 0) return 1;
  int32_t below = reduction(l - 1);
  int32_t q = reduction(l) / below;
  return phase_nr(i / q, l - 1) + (i % q) * below;
}

int32_t Solution::phase_index(int32_t nr, int32_t l) const {
  if (l == 0) return 0;
  int32_t below = reduction(l - 1);
  int32_t q = reduction(l) / below;
  return (nr - 1) / below + q * phase_index((nr - 1) % below + 1, l - 1);
}

MsgPhase* Solution::phase_of(const SolMsg* m) const {
  int32_t l = m->level();
  int32_t nr = m->m_orig->m_phase;
  if (nr == 0) return nullptr;
  // Outside 1 .. r[l] the index would land on a phase of another level.
  MORVIK_ASSERT(nr >= 1 && nr <= reduction(l), "phase number out of range");
  return m_phases(m_first_phase(l) + phase_index(nr, l));
}

// The reader refuses Reductions that do not start with 1, that are not multiples of their
// predecessors, or that add up to more phases than a 16-bit index holds; the checks below keep
// the arithmetic of the tree sound should such a problem still arrive here.
void Solution::build_phases() {
  int32_t levels = m_first_phase.high() + 1;
  int64_t total = 0;
  for (int32_t k = 0; k < levels; ++k) {
    int32_t r = reduction(k);
    MORVIK_ASSERT(r >= 1 && r <= INT16_MAX, "reduction out of range");
    MORVIK_ASSERT(k > 0 || r == 1, "first reduction must be 1");
    MORVIK_ASSERT(k == 0 || r % reduction(k - 1) == 0, "reduction not a multiple of its predecessor");
    m_first_phase(k) = static_cast<int32_t>(total);
    total += r;
    MORVIK_ASSERT(total <= MAX_PHASES, "too many phases for a 16-bit phase index");
  }
  m_phases.init(0, static_cast<int32_t>(total) - 1);
  m_phases.fill(nullptr);
  if (levels == 0) return;
  unsigned width = static_cast<unsigned>(reduction(levels - 1));
  for (int32_t k = 0; k < levels; ++k) {
    int32_t r = reduction(k);
    int32_t q = k == 0 ? 1 : r / reduction(k - 1);
    for (int32_t i = 0; i < r; ++i) {
      int32_t index = m_first_phase(k) + i;
      int32_t nr = phase_nr(i, k);
      MsgPhase* parent = k == 0 ? nullptr : m_phases(m_first_phase(k - 1) + i / q);
      MsgPhase* ph = morvik::mem_new<MsgPhase>(MsgPhase::SITE, static_cast<int16_t>(index),
                                               static_cast<int16_t>(nr),
                                               static_cast<uint16_t>(k), width, parent);
      m_phases(index) = ph;
      m_level_phases(k).append(ph);
      m_all_phases.append(ph);
    }
  }
  for (MsgPhase* ph : m_level_phases(levels - 1))
    for (MsgPhase* p = ph; p; p = p->m_parent) p->m_last_phases.insert(ph->m_nr);
}

void Solution::destroy_phases() {
  for (int32_t k = m_level_phases.low(); k <= m_level_phases.high(); ++k) m_level_phases(k).clear();
  m_all_phases.clear();
  for (int32_t i = m_phases.low(); i <= m_phases.high(); ++i) {
    morvik::mem_delete(m_phases(i));
    m_phases(i) = nullptr;
  }
}
