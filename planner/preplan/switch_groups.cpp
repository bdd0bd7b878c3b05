// Branches and switch groups of the preplanner: the chains of IO devices along the routed DFP
// messages (branches), the candidate groups tried along each branch from the longest run down,
// their evaluation against the messages, and the numbering of the valid groups. Invariant: a
// switch or message belongs to at most one valid group, and a controller's remaining frame count
// only decreases; the list sort's placement of equal keys decides the group ids.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "Morvik/assertion.h"
#include "Morvik/list_sort.h"
#include "Morvik/memory.h"
#include "planner/model/preplanner.h"
#include "planner/model/problem.h"
#include "planner/model/solution.h"

namespace {

const Problem& problem() {
  MORVIK_ASSERT(Problem::s_instance, "no problem exists");
  return *Problem::s_instance;
}

// The largest frame the hardware sends, in bytes.
const int64_t MAX_FRAME_BYTES = 1440;

struct by_switch_count {
  bool less_than(const PreplanBranch* a, const PreplanBranch* b) const {
    return a->m_switches.count() < b->m_switches.count();
  }
};

struct by_member_count {
  bool less_than(const SwitchGroup* a, const SwitchGroup* b) const {
    return a->m_count < b->m_count;
  }
};

// The hop switches of a message from its IO device towards its controller. The hop list runs
// from the receiver back to the sender; walking it from its last hop gives the sender's end
// first, and for an outbound message (whose IO device is the receiver) the list is walked the
// other way, as if reversed for the duration of branch building.
class walk {
 public:
  walk(const PreplanMessage* m, bool reversed)
      : m_list(m->m_hops), m_reversed(reversed), m_inbound(m->is_inbound()) {
    m_hop = reversed ? m_list.first() : m_list.last();
  }
  // The next hop switch, or null at the end.
  PreplanSwitch* next() {
    if (!m_hop) return nullptr;
    PreplanHop* h = m_hop;
    if (m_reversed)
      m_hop = h == m_list.last() ? nullptr : m_list.succ(h);
    else
      m_hop = h == m_list.first() ? nullptr : m_list.pred(h);
    return m_inbound ? h->m_from : h->m_to;
  }

 private:
  const morvik::ilist<PreplanHop, morvik::dlnk2>& m_list;
  bool m_reversed;
  bool m_inbound;
  PreplanHop* m_hop;
};

}  // namespace

// ---- branches ----

void Preplanner::build_branches() {
  for (PreplanMessage* m : m_messages)
    if (!m->m_branch_built && m->is_redundant() && m->split_flag() &&
        m->m_solmsg->m_msg_id == m->m_redundant_msg_id)
      build_branch(m, m->m_shadow);
  for (PreplanMessage* m : m_messages)
    if (!m->m_branch_built) build_branch(m, m->m_shadow);
  // Longest branches first; equal lengths stand in the reverse of the list sort's placement.
  morvik::list_sort(m_branches, by_switch_count());
  m_branches.reverse();
  int32_t order = 0;
  for (PreplanMessage* m : m_messages) {
    m->m_order = order++;
    m->io_end()->m_io_messages.append(m);
  }
  for (PreplanBranch* b : m_branches) build_group_candidates(b);
}

void Preplanner::build_branch(PreplanMessage* m, PreplanMessage* shadow) {
  m->m_branch_built = true;
  if (shadow) shadow->m_branch_built = true;
  bool reversed = !m->is_inbound();
  PreplanSwitch* d = find_divergence(m, shadow);
  if (d) d->m_visited = true;

  // The working list is the branch itself; it joins the Preplanner's list only when it holds a
  // chain, so that a dropped one is never seen there.
  PreplanBranch* branch = morvik::mem_new<PreplanBranch>(PreplanBranch::SITE);
  walk w(m, reversed);
  while (PreplanSwitch* s = w.next()) {
    if (s->m_visited) break;
    // The first branch built keeps a switch that several chains pass.
    if (s->in_chain()) continue;
    branch->m_switches.append(s);
  }
  if (d) d->m_visited = false;

  if (branch->m_switches.count() < 2) {
    morvik::mem_delete(branch);
    return;
  }
  if (!(m->is_redundant() && m->split_flag())) branch->m_switches.reverse();
  m_branches.append(branch);
}

PreplanSwitch* Preplanner::find_divergence(const PreplanMessage* m,
                                           const PreplanMessage* shadow) const {
  bool reversed = !m->is_inbound();
  if (!shadow) {
    walk w(m, reversed);
    while (PreplanSwitch* y = w.next())
      if (!y->is_device()) return y;
    return nullptr;
  }
  walk xs(shadow, reversed);
  if (m->is_redundant() && m->split_flag()) {
    // Only the very first pair compared is exempt from the equality test.
    int64_t c = 0;
    while (PreplanSwitch* x = xs.next()) {
      walk ys(m, reversed);
      while (PreplanSwitch* y = ys.next()) {
        if (!y->is_device()) return y;
        bool counted = c != 0;
        ++c;
        if (counted && y == x) return y;
      }
    }
    return nullptr;
  }
  int64_t k = 0;
  while (PreplanSwitch* x = xs.next()) {
    ++k;
    walk ys(m, reversed);
    int64_t j = 0;
    while (PreplanSwitch* y = ys.next()) {
      ++j;
      if (!y->is_device()) return y;
      if (j == k && y != x) return y;
      if (j == k + 1) break;
    }
  }
  return nullptr;
}

void Preplanner::release_branches() {
  while (PreplanBranch* b = m_branches.pop_front()) {
    b->m_switches.clear();
    morvik::mem_delete(b);
  }
}

// ---- candidates ----

void Preplanner::build_group_candidates(PreplanBranch* branch) {
  morvik::ilist<PreplanSwitch, morvik::dlnk2>& list = branch->m_switches;
  auto free_device = [](const PreplanSwitch* x) { return x->is_device() && !x->group(); };
  auto next_of = [&list](PreplanSwitch* x) { return x == list.last() ? nullptr : list.succ(x); };
  PreplanSwitch* s = list.empty() ? nullptr : list.first();
  while (s && !free_device(s)) s = next_of(s);
  while (s) {
    PreplanSwitch* e = s;
    for (PreplanSwitch* x = next_of(s); x && free_device(x) && x->m_controller == s->m_controller;
         x = next_of(x))
      e = x;
    if (e != s) {
      int32_t n = 1;
      for (PreplanSwitch* x = s; x != e; x = list.succ(x)) ++n;
      while (!e->group()) {
        if (n <= m_max_packgroup_switches)
          m_groups.append(morvik::mem_new<SwitchGroup>(SwitchGroup::SITE, s, e, n, branch,
                                                       m_messages));
        e = list.pred(e);
        --n;
        if (e == s) break;
      }
    }
    s = next_of(s);
    while (s && !free_device(s)) s = next_of(s);
  }
}

SwitchGroup::SwitchGroup(PreplanSwitch* s, PreplanSwitch* e, int32_t n, PreplanBranch* branch,
                         morvik::islist<PreplanMessage>& messages)
    : m_in_size(0),
      m_out_size(0),
      m_count(0),
      m_in_count(0),
      m_out_count(0),
      m_phase_key(0),
      m_level_key(0),
      m_id(0),
      m_dwd_factor(0),
      m_dwd_restart_factor(0),
      m_sync_key(0),
      m_valid(false),
      m_align(false),
      m_redundant(0),
      m_ioc(nullptr) {
  m_members.init(0, n - 1);
  m_in_msgs.init(0, n - 1);
  m_out_msgs.init(0, n - 1);
  m_members.fill(nullptr);
  m_in_msgs.fill(nullptr);
  m_out_msgs.fill(nullptr);
  for (PreplanSwitch* x = s;; x = branch->m_switches.succ(x)) {
    add_switch(x);
    if (x == e) break;
  }
  // The members' messages in the list's order: the order in which they are taken decides the
  // candidate, and a message whose IO end is no member is never taken.
  std::vector<PreplanMessage*> taken;
  for (int32_t i = 0; i < m_count; ++i)
    for (PreplanMessage* m : m_members(i)->m_io_messages) taken.push_back(m);
  std::sort(taken.begin(), taken.end(),
            [](const PreplanMessage* a, const PreplanMessage* b) { return a->m_order < b->m_order; });
  for (PreplanMessage* m : taken) {
    MORVIK_ASSERT(m->m_order < messages.count() && contains(m->io_end()), "a foreign message");
    if (!rejects(m)) accept(m);
  }
  // The membership marks serve the evaluation only.
  for (int32_t i = 0; i < m_count; ++i) m_members(i)->m_candidate = nullptr;
  if (commit()) {
    for (int32_t i = 0; i < m_in_count; ++i) assign(m_in_msgs(i));
    for (int32_t i = 0; i < m_out_count; ++i) assign(m_out_msgs(i));
    m_valid = true;
    for (int32_t i = 0; i < m_count; ++i) m_members(i)->m_group = this;
  }
}

SwitchGroup::~SwitchGroup() noexcept(false) {
  for (int32_t i = m_members.low(); i <= m_members.high(); ++i)
    if (m_members(i) && m_members(i)->m_candidate == this) m_members(i)->m_candidate = nullptr;
  m_member_list.clear();
}

void SwitchGroup::add_switch(PreplanSwitch* s) {
  MORVIK_ASSERT(m_count <= m_members.high(), "more members than the candidate was built for");
  if (m_count == 0) {
    m_ioc = s->m_controller;
    const PreplanSwitchType* t = m_ioc->m_type;
    m_dwd_restart_factor = t->m_type->m_sf_crc16 ? 0 : t->m_dwd_restart_factor;
    m_align = m_ioc->m_align;
  }
  m_align = m_align || s->m_align;
  m_members(m_count++) = s;
  s->m_candidate = this;
}

void SwitchGroup::accept(PreplanMessage* m) {
  int32_t a = align_bytes(m->length(), m_align);
  bool inbound = m->is_inbound();
  int32_t& count = inbound ? m_in_count : m_out_count;
  // A direction holds one message per member; a further one makes the candidate unbuildable.
  if (count > m_members.high() || !fits(m, a)) {
    m_in_size = -1;
    m_out_size = -1;
    return;
  }
  int32_t& size = inbound ? m_in_size : m_out_size;
  size = fit_int32((int64_t)size + m->subframe_size() + a, "group size out of range");
  (inbound ? m_in_msgs : m_out_msgs)(count++) = m;
  if (m_redundant == 0) m_redundant = m->m_solmsg->m_orig->has_redundant_partner() ? 1 : 2;
}

bool SwitchGroup::rejects(const PreplanMessage* m) {
  const morvik::array<PreplanMessage*>& accepted = m->is_inbound() ? m_in_msgs : m_out_msgs;
  int32_t k = m->is_inbound() ? m_in_count : m_out_count;
  for (int32_t i = 0; i < k; ++i)
    if (accepted(i)->same_ids(m)) return true;
  bool partner = m->m_solmsg->m_orig->has_redundant_partner();
  if ((m_redundant == 1 && !partner) || (m_redundant == 2 && partner)) return true;
  if (m->m_solmsg->m_msg_id == m->m_redundant_msg_id) return true;
  if (m_in_size == -1 || m_out_size == -1) return true;
  const Message* msg = m->m_solmsg->m_orig;
  if (m_phase_key != 0 && m_phase_key != msg->m_phase) return true;
  if (m_level_key != 0 && m_level_key != msg->m_level) return true;
  if (m_sync_key != 0 && m_sync_key != msg->m_sync) return true;
  if (m_dwd_factor != 0 && m_dwd_factor != msg->m_watchdog_factor) return true;
  m_phase_key = msg->m_phase;
  m_level_key = msg->m_level;
  m_sync_key = msg->m_sync;
  m_dwd_factor = msg->m_watchdog_factor;
  return msg->m_watchdog_factor > 31;
}

bool SwitchGroup::fits(const PreplanMessage* m, int32_t a) const {
  const Problem& p = problem();
  bool inbound = m->is_inbound();
  int64_t size = inbound ? m_in_size : m_out_size;
  int64_t k = inbound ? m_in_count : m_out_count;
  int64_t appendixes = (int64_t)p.m_sf_frame_appendix * (k + 1);
  int64_t payload = size + m->wide_subframe_size() + a - appendixes;
  // Without a byte length factor (refused by the reader) no time budget can be formed.
  if (p.m_byte_length_factor < 1) return false;
  int64_t budget =
      ((int64_t)Preplanner::instance().m_max_size_red - p.m_start_time - m->m_propagation) /
      p.m_byte_length_factor;
  if (payload > (budget < MAX_FRAME_BYTES ? budget : MAX_FRAME_BYTES)) return false;
  return appendixes + p.m_sf_end_delimiter + p.m_sf_crc16 + payload < MAX_FRAME_BYTES + 1;
}

// Every member carries exactly one message in each direction: equal totals alone would let a
// member with two messages stand in for one with none, whose subframe ids then match no member.
bool SwitchGroup::one_message_per_member() const {
  // Every IO end is a member and each direction holds as many messages as there are members, so
  // no member may be the IO end of two of them.
  for (const morvik::array<PreplanMessage*>* msgs : {&m_in_msgs, &m_out_msgs}) {
    std::vector<const PreplanSwitch*> ends;
    for (int32_t j = 0; j < m_count; ++j) ends.push_back((*msgs)(j)->io_end());
    std::sort(ends.begin(), ends.end());
    if (std::adjacent_find(ends.begin(), ends.end()) != ends.end()) return false;
  }
  return true;
}

bool SwitchGroup::commit() {
  if (m_in_size == -1 || m_out_size == -1) return false;
  if (m_in_count != m_count || m_out_count != m_count) return false;
  if (!one_message_per_member()) return false;
  MORVIK_ASSERT_TEXT(m_ioc->m_is_ioc, "m_is_ioc", "Remaining called for non-IOC switch\n");
  const PreplanMessage* first = m_in_count > 0 ? m_in_msgs(0) : nullptr;
  int32_t needed = first && first->is_redundant() && first->split_flag() ? 2 : 1;
  if (m_ioc->m_remaining < needed) return false;
  for (int32_t i = 0; i < m_in_count; ++i)
    if (m_in_msgs(i)->m_group) return false;
  for (int32_t i = 0; i < m_out_count; ++i)
    if (m_out_msgs(i)->m_group) return false;
  m_ioc->m_remaining -= needed;
  return true;
}

void SwitchGroup::assign(PreplanMessage* m) {
  MORVIK_ASSERT_TEXT(m->m_group == nullptr, "m_group==0", "Message already assigned to a group!");
  m->m_group = this;
  m->m_align = align_bytes(m->length(), m_align);
}

void Preplanner::select_groups() {
  // Most members first; the order of equal counts is the list sort's and decides the ids.
  morvik::list_sort(m_groups, by_member_count());
  m_groups.reverse();
  for (SwitchGroup* g : m_groups) {
    if (!g->m_valid) continue;
    g->m_id = next_group_id();
    for (int32_t i = 0; i < g->m_count; ++i) {
      PreplanSwitch* s = g->m_members(i);
      MORVIK_ASSERT_TEXT(s->group() == g, "((*s)->group()==this)",
                         "Switch is assigned to different group!");
      g->m_member_list.append(s);
      g->m_members(i) = nullptr;
    }
    g->m_count = 0;
    int32_t pos = 0;
    for (PreplanSwitch* s : g->m_member_list) s->m_pos = ++pos;
  }
}
