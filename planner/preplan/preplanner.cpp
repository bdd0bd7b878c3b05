// The preplanner's model and its run: the records' small operations and fingerprint feeders, the
// single instance with its id counters, and the run's initialisation (common startup mode, short
// preamble, StartTime, bridge delays, hops, DFP messages and their shadows) and propagation
// delays. Branches and groups live in switch_groups.cpp, frames in dfp_frames.cpp, the
// reachability check in reachability.cpp. Invariant: the run happens once per job after routing.
#include "planner/model/preplanner.h"

#include <cstdint>
#include <cstring>

#include "Morvik/assertion.h"
#include "Morvik/list_sort.h"
#include "Morvik/md5.h"
#include "Morvik/memory.h"
#include "Morvik/string.h"
#include "planner/model/error.h"
#include "planner/model/gui.h"
#include "planner/model/problem.h"
#include "planner/model/solution.h"

Preplanner* Preplanner::s_instance = nullptr;

namespace {

int32_t s_next_group_id = 1;
int32_t s_next_frame_id = 1;

const Problem& problem() {
  MORVIK_ASSERT(Problem::s_instance, "no problem exists");
  return *Problem::s_instance;
}

// Ascending hop count; the order of equal counts is the list sort's and decides the groups.
struct by_hop_count {
  bool less_than(const PreplanMessage* a, const PreplanMessage* b) const {
    return a->hop_count() < b->hop_count();
  }
};

}  // namespace

// ---- records ----

PreplanSwitchType::PreplanSwitchType(SwitchType* type, int32_t dwd_restart_factor,
                                     bool supports_dfp_in_ring, int32_t max_dfp_frames,
                                     int32_t startup_mode, int32_t max_bridge_delay,
                                     int32_t max_bridge_delay_ffw, int32_t min_fso)
    : m_type(type),
      m_dwd_restart_factor(dwd_restart_factor),
      m_supports_dfp_in_ring(supports_dfp_in_ring),
      m_max_dfp_frames(max_dfp_frames),
      m_startup_mode(startup_mode),
      m_max_bridge_delay(max_bridge_delay),
      m_max_bridge_delay_ffw(max_bridge_delay_ffw),
      m_min_fso(min_fso) {}

void PreplanSwitchType::digest(morvik::md5& context) const {
  digest_word(context, m_supports_dfp_in_ring ? 1 : 0);
  digest_word(context, m_type->m_sf_crc16 ? 1 : 0);
  digest_word(context, m_dwd_restart_factor);
  digest_word(context, m_max_dfp_frames);
  digest_word(context, m_max_bridge_delay);
  digest_word(context, m_max_bridge_delay_ffw);
  digest_word(context, m_startup_mode);
  digest_word(context, m_min_fso);
}

PreplanSwitch::PreplanSwitch(Switch* s, PreplanSwitchType* type, bool is_iod, bool is_ioc,
                             bool align)
    : m_switch(s),
      m_group(nullptr),
      m_pos(0),
      m_remaining(is_ioc ? type->m_max_dfp_frames : 0),
      m_is_iod(is_iod),
      m_is_ioc(is_ioc),
      m_align(align),
      m_visited(false),
      m_controller(nullptr),
      m_type(type),
      m_candidate(nullptr) {}

PreplanMessage::PreplanMessage(SolMsg* solmsg, PreplanSwitch* source, PreplanSwitch* dest)
    : m_solmsg(solmsg),
      m_group(nullptr),
      m_align(0),
      m_sf_id(0),
      m_msg_id(solmsg->m_orig->m_msg_id),
      m_redundant_msg_id(solmsg->m_orig->m_redundant_msg_id),
      m_frame_length(0),
      m_propagation(0),
      m_source(source),
      m_dest(dest),
      m_shadow(nullptr),
      m_branch_built(false),
      m_order(0) {}

PreplanMessage::~PreplanMessage() noexcept(false) { m_hops.clear(); }

bool PreplanMessage::is_inbound() const { return m_source->is_device() && m_dest->m_is_ioc; }

bool PreplanMessage::is_redundant() const {
  const Message* msg = m_solmsg->m_orig;
  return !msg->m_targets.empty() && msg->m_targets.first()->m_redundancy >= 2 &&
         msg->has_redundant_partner();
}

bool PreplanMessage::split_flag() const {
  if (!is_redundant()) return false;
  return is_inbound() ? m_solmsg->m_split_first : m_solmsg->m_split_last;
}

int32_t PreplanMessage::length() const { return m_solmsg->m_orig->m_length; }

int64_t PreplanMessage::wide_subframe_size() const {
  return (int64_t)length() + problem().m_sf_frame_appendix + m_align;
}

int32_t PreplanMessage::subframe_size() const {
  return fit_int32(wide_subframe_size(), "subframe size out of range");
}

bool PreplanMessage::same_ids(const PreplanMessage* other) const {
  int32_t id = other->m_solmsg->m_msg_id;
  return id == m_msg_id || id == m_redundant_msg_id;
}

void PreplanMessage::digest(morvik::md5& context) const {
  digest_word(context, m_msg_id);
  digest_word(context, m_redundant_msg_id);
  digest_word(context, m_sf_id);
  digest_word(context, subframe_size());
  digest_word(context, m_align);
  digest_word(context, m_frame_length);
}

void SwitchGroup::digest(morvik::md5& context) const {
  digest_word(context, m_id);
  for (PreplanSwitch* s : m_member_list) {
    digest_text(context, s->m_switch->m_name);
    digest_word(context, s->m_pos);
  }
}

void DfpFrame::digest(morvik::md5& context) const {
  digest_word(context, m_id);
  digest_word(context, m_inbound ? 1 : 0);
  digest_word(context, m_sf_crc16 ? 1 : 0);
  digest_word(context, m_group->m_id);
  digest_word(context, m_group->m_dwd_factor);
  digest_word(context, m_group->m_dwd_restart_factor);
  for (PreplanMessage* m : m_subframes) m->digest(context);
}

// A zero-length subframe still takes bytes on the wire: two when aligned, one otherwise; an
// aligned subframe of odd length gets one padding byte.
int32_t align_bytes(int32_t length, bool align) {
  if (length == 0) return align ? 2 : 1;
  if (align) return (length & 1) ? 1 : 0;
  return 0;
}

const char* startup_mode_text(int32_t mode) {
  switch (mode) {
    case STARTUP_NONE:
      return "None";
    case STARTUP_LEGACY:
      return "Legacy";
    case STARTUP_ADVANCED:
    case STARTUP_BOTH:
      return "Advanced";
    default:
      return "Invalid";
  }
}

// ---- the single instance ----

Preplanner::Preplanner()
    : m_max_packgroup_switches(0),
      m_max_size_red(0),
      m_messages_pos{0, 0},
      m_globals_pos{0, 0},
      m_start_time(0),
      m_max_redundancy(0),
      m_startup_mode(STARTUP_UNSET),
      m_fast_forwarding(true),
      m_short_preamble(true) {
  MORVIK_ASSERT_TEXT(s_instance == nullptr, "s_instance == 0", "already instantiated");
  s_instance = this;
}

Preplanner::~Preplanner() noexcept(false) {
  // Clears the pointer even when a record's check fails on the way.
  struct instance_guard {
    ~instance_guard() { Preplanner::s_instance = nullptr; }
  } guard;
  // Frames link messages and groups link switches: the linking records go first. Branches are
  // left only when a failure unwound the run between building and releasing them.
  m_frames.destroy();
  release_branches();
  m_groups.destroy();
  m_messages.destroy();
  m_hops.destroy();
  if (Problem::s_instance)
    for (PreplanSwitch* s : m_switches)
      if (s->m_switch->m_preplan_switch == s) s->m_switch->m_preplan_switch = nullptr;
  m_switches.destroy();
  m_switch_types.destroy();
}

Preplanner& Preplanner::instance() {
  MORVIK_ASSERT_TEXT(s_instance, "s_instance", "not yet instanciated");
  return *s_instance;
}

void Preplanner::reset_numbering() {
  s_next_group_id = 1;
  s_next_frame_id = 1;
}

int32_t Preplanner::next_group_id() { return s_next_group_id++; }
int32_t Preplanner::next_frame_id() { return s_next_frame_id++; }

void Preplanner::add_switch_type(PreplanSwitchType* t) {
  m_switch_types.append(t);
  int32_t before = m_startup_mode;
  int32_t mode = t->m_startup_mode;
  switch (m_startup_mode) {
    case STARTUP_UNSET:
    case STARTUP_BOTH:
      m_startup_mode = mode;
      break;
    case STARTUP_LEGACY:
      if (mode == STARTUP_ADVANCED) m_startup_mode = STARTUP_NONE;
      break;
    case STARTUP_ADVANCED:
      if (mode == STARTUP_NONE || mode == STARTUP_LEGACY) m_startup_mode = STARTUP_NONE;
      break;
    default:
      break;
  }
  if (mode != before && m_startup_mode < STARTUP_ADVANCED) {
    m_fast_forwarding = false;
    m_short_preamble = false;
  }
  if (t->m_max_bridge_delay_ffw == 0) m_fast_forwarding = false;
}

PreplanSwitchType* Preplanner::find_switch_type(const SwitchType* type) const {
  for (PreplanSwitchType* t : m_switch_types)
    if (t->m_type == type) return t;
  return nullptr;
}

PreplanMessage* Preplanner::find_shadow(const PreplanMessage* m) const {
  if (!m->is_redundant()) return nullptr;
  for (PreplanMessage* o : m_messages) {
    if (o == m) continue;
    int32_t id = o->m_solmsg->m_msg_id;
    if (id == m->m_msg_id || id == m->m_redundant_msg_id) return o;
  }
  return nullptr;
}

int32_t Preplanner::preamble_correction(const PreplanSwitch* s) const {
  if (!s->m_switch->m_all_tx_short_preamble) return 0;
  return fit_int32(INT64_C(-6) * problem().m_byte_length_factor, "preamble correction out of range");
}

// ---- the run ----

namespace {

bool has_short_preamble_port(const SwitchType& t) {
  for (int i = 0; i < t.m_short_preamble.size(); ++i)
    if (t.m_short_preamble(i)) return true;
  return false;
}

// The bridge delay calculated for s, refused with notice 15 (Switch, Val), which ends the job,
// where the model cannot hold it: below 1 (a frame would leave the switch before it arrived), or
// so large that the delay of a link into the switch, its transfer delay with the bridge delay,
// leaves 32 bits (Val is then that sum).
int32_t checked_bridge_delay(const PreplanSwitch* s, int64_t delay) {
  const Switch* sw = s->m_switch;
  bool refused = delay < 1 || delay > INT32_MAX;
  int64_t value = delay;
  for (const Port* p : sw->m_ports) {
    if (refused || !p->m_link) continue;
    value = (int64_t)p->m_link->transfer_delay(p) + delay;
    refused = value > INT32_MAX;
  }
  if (!refused) return (int32_t)delay;
  char text[32];
  morvik::buffer_printf(text, sizeof text, "%lld", (long long)value);
  ErrorList& errors = ErrorList::instance();
  errors.add_param("Switch", sw->m_name.c_str());
  errors.add_param("Val", text);
  errors.add(15);
  return 0;
}

}  // namespace

void Preplanner::run() {
  Solution& solution = *Solution::instance();
  Preplanner::instance();
  ErrorList& errors = ErrorList::instance();
  gui_begin();
  solution.m_state = Solution::PREPLANNING;
  init();
  if (m_startup_mode != STARTUP_ADVANCED && m_startup_mode != STARTUP_BOTH) {
    errors.add_param("Calculated", startup_mode_text(m_startup_mode));
    errors.add(75);
  } else {
    compute_propagation();
    build_branches();
    release_branches();
    select_groups();
    create_dfp_frames();
  }
  solution.m_state = Solution::PREPLANNED;
  gui_end();
}

void Preplanner::init() {
  Solution& solution = *Solution::instance();
  ErrorList& errors = ErrorList::instance();
  if (m_startup_mode == STARTUP_UNSET || m_startup_mode == STARTUP_NONE) errors.add(74);

  for (MsgPort* mp : solution.m_msgports) {
    Port* port = mp->m_port->orig();
    if (!port->m_short_preamble) {
      port->m_switch->m_all_tx_short_preamble = false;
      m_short_preamble = false;
    }
  }
  // A switch that transmits nothing keeps the correction only where its type has a port that
  // runs the short preamble: a type without one never sends a shortened frame, and the
  // correction would take its bridge delay below the type's own figures (below 1 for a small
  // MaxBridgeDelay).
  for (PreplanSwitch* s : m_switches)
    if (!has_short_preamble_port(*s->m_type->m_type)) s->m_switch->m_all_tx_short_preamble = false;

  for (PreplanSwitch* s : m_switches) {
    int64_t fso = (int64_t)s->m_type->m_min_fso + preamble_correction(s);
    if (fso > m_start_time) m_start_time = fit_int32(fso, "StartTime out of range");
  }

  for (PreplanSwitch* s : m_switches) {
    const PreplanSwitchType* t = s->m_type;
    int64_t delay = m_fast_forwarding ? t->m_max_bridge_delay_ffw : t->m_max_bridge_delay;
    if (!t->m_type->m_absolute) delay += 100;
    delay += preamble_correction(s);
    s->m_switch->set_bridge_delay(checked_bridge_delay(s, delay));
  }

  for (MsgPort* mp : solution.m_msgports) {
    Port* port = mp->m_port->orig();
    if (!port->m_link) continue;
    Port* far = port->m_link->other_port(port);
    PreplanSwitch* from = port->m_switch->m_preplan_switch;
    PreplanSwitch* to = far->m_switch->m_preplan_switch;
    if (from && to) m_hops.append(morvik::mem_new<PreplanHop>(PreplanHop::SITE, mp, from, to));
  }

  collect_messages();

  for (PreplanMessage* m : m_messages) {
    PreplanMessage* shadow = find_shadow(m);
    if (shadow) {
      MORVIK_ASSERT_TEXT(m->m_shadow == nullptr, "m_shadow==0", "Message already has a shadow!");
      m->m_shadow = shadow;
    }
  }

  morvik::list_sort(m_messages, by_hop_count());
  m_messages.reverse();
}

// The messages that may travel in a DFP frame, in the Solution's order, each with the hops of its
// SolMsg in the hop list's order. The SolMsgs' scratch words point at their records meanwhile.
void Preplanner::collect_messages() {
  Solution& solution = *Solution::instance();
  for (SolMsg* sm : solution.m_solmsgs) {
    const Message* msg = sm->m_orig;
    if (!msg || msg->m_sources.count() != 1 || msg->m_targets.count() != 1) continue;
    PreplanSwitch* source = msg->m_sources.first()->m_switch->m_preplan_switch;
    PreplanSwitch* dest = msg->m_targets.first()->m_switch->m_preplan_switch;
    if (!source || !dest || msg->m_length >= 256) continue;
    bool inbound = source->is_device() && dest->m_is_ioc;
    bool outbound = source->m_is_ioc && dest->is_device();
    if (!inbound && !outbound) continue;
    bool split = inbound ? sm->m_split_first : sm->m_split_last;
    if (msg->has_redundant_partner() && split) {
      const PreplanSwitch* controller = inbound ? dest : source;
      if (!controller->m_type->m_supports_dfp_in_ring) continue;
    }
    PreplanMessage* m = morvik::mem_new<PreplanMessage>(PreplanMessage::SITE, sm, source, dest);
    m_messages.append(m);
    sm->set_ext(m);
  }
  for (PreplanHop* h : m_hops) {
    PreplanMessage* m = h->m_msgport->m_mess->ext<PreplanMessage>();
    if (m) m->m_hops.append(h);
  }
  for (SolMsg* sm : solution.m_solmsgs) sm->set_ext(nullptr);
}

void Preplanner::compute_propagation() {
  for (PreplanMessage* m : m_messages) {
    int64_t sum = 0;
    // The hop list runs from the receiver back to the sender: its last hop leaves the sender,
    // whose bridge delay is not part of the way.
    for (PreplanHop* h : m->m_hops) {
      Port* port = h->m_msgport->m_port->orig();
      sum += port->m_link->m_delay;
      if (h != m->m_hops.last()) sum += port->m_switch->m_bridge_delay;
    }
    MORVIK_ASSERT_TEXT(m->m_propagation == 0, "m_propagation==0", "Propagation delay already set");
    // A delay beyond 32 bits leaves no room in any frame; the saturated value refuses the same.
    m->m_propagation = sum > INT32_MAX ? INT32_MAX : sum < INT32_MIN ? INT32_MIN : (int32_t)sum;
  }
}
