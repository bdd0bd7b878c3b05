// Test support of the scheduler: a planning job in memory whose routed solution is built by hand
// exactly as the routing driver leaves it (one SolMsg per tree, one MsgPort per hop with the
// routed offset, the port gap in its length and the previous hop linked, used SolPorts numbered
// from 0, state 3), and a feasibility checker of the scheduled result: no overlap per transmit
// port and cycle, phases stacked with the reduction gap, hop delays and buffer limits, phases
// within the user's limits, fixed and earliest send times, branches leaving a switch together.
#ifndef MORVIK_TESTS_SCHED_JOB_H
#define MORVIK_TESTS_SCHED_JOB_H

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "../../morvik/support/check_hook.h"
#include "Morvik/memory.h"
#include "planner/model/problem.h"
#include "planner/model/solution.h"
#include "planner/schedule/schedule.h"

namespace sched_test {

// One hop of a routed tree: the frame leaves switch from towards switch to; prev is the index
// (in the tree's hop list) of the hop that brought it to from, -1 for a hop leaving the sender.
struct Hop {
  const char* from;
  const char* to;
  int prev;
};

// A path as a tree without branches: A, B, C gives A->B, B->C.
inline std::vector<Hop> path(const std::vector<const char*>& switches) {
  std::vector<Hop> hops;
  for (size_t i = 0; i + 1 < switches.size(); ++i)
    hops.push_back({switches[i], switches[i + 1], static_cast<int>(i) - 1});
  return hops;
}

// The previous hop of each routed MsgPort (its port and offset), taken before scheduling, since
// the scheduler clears the hop links and merging deletes records.
struct HopRecord {
  SolPort* port = nullptr;
  int delta = 0;
  bool has = false;
};
typedef std::map<const MsgPort*, HopRecord> HopMap;

inline HopMap record_hops(Solution& sol) {
  HopMap hops;
  for (MsgPort* x : sol.m_msgports)
    hops[x] = x->m_prev ? HopRecord{x->m_prev->port(), x->m_prev->m_delta, true} : HopRecord{};
  return hops;
}

inline std::string name(const SolMsg* sm) {
  return "msg " + std::to_string(sm->m_orig ? sm->m_orig->m_msg_id : -1) + "/" +
         std::to_string(sm->m_msg_id);
}

// Two phases meet in some cycle when the deeper one lies below the other.
inline bool share_cycle(const MsgPhase* a, const MsgPhase* b) {
  if (a->m_level > b->m_level) std::swap(a, b);
  while (b->m_level > a->m_level) b = b->m_parent;
  return a == b;
}

// Every rule a plan on a real machine needs, one text per violation, over a scheduled solution
// whose routed hops were recorded before scheduling.
inline std::vector<std::string> infeasibilities(const Problem& problem, Solution& sol,
                                                const HopMap& hops) {
  std::vector<std::string> bad;
  if (sol.m_state != Solution::SCHEDULED) bad.push_back("state is not scheduled");
  std::set<const SolMsg*> records;
  for (SolMsg* sm : sol.m_solmsgs) records.insert(sm);
  std::map<const Message*, const MsgPhase*> phase_of_message;
  for (SolMsg* sm : sol.m_solmsgs) {
    const Message* m = sm->m_orig;
    if (!m) {
      bad.push_back("a dummy record in the solution");
      continue;
    }
    const MsgPhase* ph = sm->m_phase;
    if (!ph) {
      bad.push_back(name(sm) + " has no phase");
      continue;
    }
    if (ph->m_level != m->m_level) bad.push_back(name(sm) + " in a phase of another level");
    int limit = (m->m_flags & Message::IGNORE_MAX_PHASES) ? problem.m_reductions(m->m_level)
                                                          : problem.m_max_phases(m->m_level);
    if (ph->m_nr > limit) bad.push_back(name(sm) + " in a phase above the limit");
    if (m->m_phase != 0 && ph->m_nr != m->m_phase) bad.push_back(name(sm) + " not in its phase");
    auto it = phase_of_message.find(m);
    if (it != phase_of_message.end() && it->second != ph)
      bad.push_back(name(sm) + " apart from its partner's phase");
    phase_of_message[m] = ph;
    if (sm->m_fix_mode == 1 && sm->m_time != sm->m_fixed)
      bad.push_back(name(sm) + " moved its fixed time");
    if (sm->m_fix_mode == 2 && sm->m_time < sm->m_fixed)
      bad.push_back(name(sm) + " before its earliest time");
    if (sm->m_time < 0) bad.push_back(name(sm) + " sent before the cycle");
  }
  for (const Message* m : problem.m_messages)
    if (!m->m_targets.empty() && !phase_of_message.count(m)) bad.push_back("a message lost");

  std::map<const SolPort*, std::vector<const MsgPort*>> at_port;
  for (MsgPort* x : sol.m_msgports) {
    if (x->m_prev) bad.push_back("a previous hop left");
    if (!x->mess() || !records.count(x->mess())) {
      bad.push_back("a port record without its message");
      continue;
    }
    at_port[x->port()].push_back(x);
    if (x->m_delta == 0 && x->m_time != x->mess()->m_time)
      bad.push_back(name(x->mess()) + " leaves the sender apart from its send time");
  }
  for (MsgPort* x : sol.m_msgports) {
    if (!x->mess() || !records.count(x->mess())) continue;
    // A DFP frame may leave the ports of one switch at different times; any other frame not.
    for (MsgPort* y : sol.m_msgports)
      if (!x->mess()->m_orig->has_subframes() && y != x && y->mess() == x->mess() &&
          y->port() != x->port() && y->port()->orig()->m_switch == x->port()->orig()->m_switch &&
          y->m_time != x->m_time)
        bad.push_back(name(x->mess()) + " branches leave a switch apart");
    auto hop = hops.find(x);
    if (hop == hops.end() || !hop->second.has) continue;
    int diff = x->m_delta - hop->second.delta;
    int buffer = x->port()->orig()->m_switch->m_type->m_max_buffer_time;
    bool found = false;
    for (const MsgPort* p : at_port[hop->second.port])
      if (p->mess()->m_orig == x->mess()->m_orig && p->mess()->m_phase == x->mess()->m_phase &&
          static_cast<int64_t>(p->m_time) + p->m_timeshift + diff <= x->m_time + x->m_timeshift &&
          static_cast<int64_t>(x->m_time) + x->m_timeshift <=
              static_cast<int64_t>(p->m_time) + p->m_timeshift + diff + buffer)
        found = true;
    if (!found) bad.push_back(name(x->mess()) + " hop too early or beyond the buffer time");
  }
  for (auto& entry : at_port) {
    const Port* q = entry.first->orig();
    const SwitchType* t = q->m_switch->m_type;
    const std::vector<const MsgPort*>& xs = entry.second;
    for (size_t i = 0; i < xs.size(); ++i)
      for (size_t j = 0; j < xs.size(); ++j) {
        if (i == j) continue;
        const MsgPort* a = xs[i];
        const MsgPort* b = xs[j];
        const MsgPhase* pa = a->mess()->m_phase;
        const MsgPhase* pb = b->mess()->m_phase;
        if (!pa || !pb || !share_cycle(pa, pb)) continue;
        if (a->mess()->m_msg_id == b->mess()->m_msg_id && a->m_time == b->m_time) continue;
        if (pa->m_level < pb->m_level) {
          int64_t need =
              static_cast<int64_t>(a->m_time) + a->m_length +
              static_cast<int64_t>(pb->m_level - pa->m_level) * t->m_additional_reduction_gap;
          if (b->m_time < need) bad.push_back(name(b->mess()) + " overlaps its ancestor phase");
          continue;
        }
        if (pa->m_level > pb->m_level || a->m_time > b->m_time) continue;
        if (a->m_time == b->m_time && i > j) continue;
        int allowance = t->m_additional_lsdu_gap;
        const Switch* sa = a->mess()->m_orig->first_source_switch();
        const Switch* sb = b->mess()->m_orig->first_source_switch();
        if (sa == q->m_switch && sb == q->m_switch) allowance = 0;
        if (b->m_time < static_cast<int64_t>(a->m_time) + a->m_length - allowance)
          bad.push_back(name(a->mess()) + " and " + name(b->mess()) + " overlap");
      }
  }
  return bad;
}

struct TypeValues {
  int max_buffer_time = 0;
  int lsdu_gap = 0;
  int reduction_gap = 0;
  int rx_delay = 0;
  int tx_delay = 0;
};

class SchedJob {
 public:
  explicit SchedJob(const std::vector<int>& reductions, const std::vector<int>& max_phases = {})
      : m_problem(
            morvik::mem_new<Problem>(MORVIK_SITE, nullptr, nullptr, nullptr, nullptr, nullptr)),
        m_solution(nullptr),
        m_next_id(1) {
    fill(m_problem->m_reductions, reductions);
    fill(m_problem->m_max_phases, max_phases.empty() ? reductions : max_phases);
    m_problem->m_byte_length_factor = 1;
  }
  ~SchedJob() {
    if (m_solution) morvik::mem_delete(m_solution);
    morvik::mem_delete(m_problem);
  }
  SchedJob(const SchedJob&) = delete;
  SchedJob& operator=(const SchedJob&) = delete;

  Problem& problem() { return *m_problem; }
  Solution& solution() {
    if (!m_solution) m_solution = morvik::mem_new<Solution>(MORVIK_SITE);
    return *m_solution;
  }

  SwitchType* type(const char* name, const TypeValues& values) {
    SwitchType* t = morvik::mem_new<SwitchType>(
        MORVIK_SITE, morvik::string(name), values.max_buffer_time, values.lsdu_gap, values.reduction_gap,
        0, -1, false, false, 0, false, 0, 0);
    for (int i = 0; i < 4; ++i) {
      t->m_rx_delay(i) = values.rx_delay;
      t->m_tx_delay(i) = values.tx_delay;
    }
    m_problem->m_switch_types.append(t);
    return t;
  }
  SwitchType* default_type() {
    if (m_problem->m_switch_types.empty()) type("T", TypeValues());
    return m_problem->m_switch_types.first();
  }

  Switch* sw(const char* name, SwitchType* t = nullptr, int bridge_delay = 0) {
    Switch* s =
        morvik::mem_new<Switch>(MORVIK_SITE, m_problem->m_switches.count(), morvik::string(name),
                                t ? t : default_type(), 0, 0, bridge_delay);
    m_problem->m_switches.append(s);
    m_switches[name] = s;
    return s;
  }
  Link* link(const char* a, const char* b, int delay) {
    Switch* sa = m_switches.at(a);
    Switch* sb = m_switches.at(b);
    Link* l =
        morvik::mem_new<Link>(MORVIK_SITE, sa, sb, sa->m_ports.count(), sb->m_ports.count(), delay);
    m_problem->m_links.append(l);
    return l;
  }
  // A line of switches A, B, C ... linked in order with one delay.
  void line(const std::vector<const char*>& names, int delay, SwitchType* t = nullptr,
            int bridge_delay = 0) {
    for (const char* n : names)
      if (!m_switches.count(n)) sw(n, t, bridge_delay);
    for (size_t i = 0; i + 1 < names.size(); ++i) link(names[i], names[i + 1], delay);
  }

  Message* message(int msg_id, int duration, int level, int phase, int flags = 0, int sync = 0,
                   int redundant_id = -1) {
    Message* m = morvik::mem_new<Message>(MORVIK_SITE, m_problem->m_messages.count(), flags, msg_id,
                                          redundant_id, 0, level, phase, 0, 0, sync);
    m->m_duration = duration;
    m_problem->m_messages.append(m);
    return m;
  }
  void sender(Message* m, const char* s, int time = -1, int kind = Sender::NO_TIME) {
    m->m_sources.append(morvik::mem_new<Sender>(MORVIK_SITE, m_switches.at(s), time, kind));
  }
  void receiver(Message* m, const char* s) {
    m->m_targets.append(morvik::mem_new<Receiver>(MORVIK_SITE, m_switches.at(s), 1));
  }

  Port* port_towards(const char* from, const char* to) {
    Switch* a = m_switches.at(from);
    Switch* b = m_switches.at(to);
    for (Port* p : a->m_ports)
      if (p->m_link && p->m_link->other_port(p)->m_switch == b) return p;
    ADD_FAILURE() << "no link " << from << " - " << to;
    return nullptr;
  }
  int port_gap(const Port* q) const {
    int gap = q->m_switch->m_type->m_additional_lsdu_gap + m_problem->m_min_inter_lsdu_gap;
    if (!m_problem->m_use_old_fso)
      gap += m_problem->m_frame_preamble * m_problem->m_byte_length_factor;
    return gap;
  }

  // One routed tree of m as the routing driver records it (sub-message sub).
  SolMsg* route(Message* m, const std::vector<Hop>& hops, int sub = 0) {
    Solution& sol = solution();
    const Sender* s = m->m_sources.first();
    SolMsg* sm = morvik::mem_new<SolMsg>(
        MORVIK_SITE, m, sub == 0 ? m->m_msg_id : m->m_redundant_msg_id, m_next_id++,
        s ? s->m_time : -1, static_cast<uint16_t>(s ? s->m_kind : 0));
    sol.m_solmsgs.append(sm);
    std::vector<MsgPort*> made;
    for (const Hop& h : hops) {
      Port* q = port_towards(h.from, h.to);
      int delta = 0;
      MsgPort* prev = nullptr;
      if (h.prev >= 0) {
        prev = made.at(static_cast<size_t>(h.prev));
        const Port* pq = prev->port()->orig();
        delta = prev->m_delta + pq->m_link->delay(pq->m_link->other_port(pq), false);
      }
      MsgPort* mp = morvik::mem_new<MsgPort>(MORVIK_SITE, sm, sol_port(q), delta, 0, sub,
                                             m->m_duration + port_gap(q));
      mp->m_prev = prev;
      sol.m_msgports.append(mp);
      made.push_back(mp);
    }
    return sm;
  }

  void finish_routing() {
    Solution& sol = solution();
    for (MsgPort* x : sol.m_msgports) {
      SolPort* sp = x->port();
      if (sp->m_traffic > 0) sp->m_traffic += port_gap(sp->orig());
      sp->m_traffic += x->m_length / m_problem->m_max_phases(x->mess()->level());
    }
    sol.m_state = Solution::ROUTED;
  }

  // Routes, schedules with the throwing hook installed and returns the failed check's message,
  // "" when the run succeeded.
  std::string schedule() {
    if (solution().m_state != Solution::ROUTED) finish_routing();
    m_hops = record_hops(solution());
    morvik_test::scoped_throwing_hook hook;
    try {
      run_scheduler();
    } catch (const morvik_test::failed_check& c) {
      return c.message.empty() ? std::string("failed") : c.message;
    }
    return "";
  }

  // The scheduled time of m's record sub at the port from -> to (-1 when there is none).
  int time_at(const Message* m, const char* from, const char* to, int sub = 0) {
    const Port* q = port_towards(from, to);
    for (MsgPort* x : solution().m_msgports)
      if (x->mess()->m_orig == m && x->m_sub == sub && x->port()->orig() == q) return x->m_time;
    return -1;
  }
  const SolMsg* solmsg_of(const Message* m, int sub = 0) {
    for (SolMsg* sm : solution().m_solmsgs)
      if (sm->m_orig == m && sm->m_msg_id == (sub == 0 ? m->m_msg_id : m->m_redundant_msg_id))
        return sm;
    return nullptr;
  }
  int send_time(const Message* m, int sub = 0) {
    const SolMsg* sm = solmsg_of(m, sub);
    return sm ? sm->m_time : -1;
  }
  int phase_nr(const Message* m, int sub = 0) {
    const SolMsg* sm = solmsg_of(m, sub);
    return sm && sm->m_phase ? sm->m_phase->m_nr : -1;
  }

  // Every rule a plan on a real machine needs, one text per violation.
  std::vector<std::string> infeasibilities() {
    return sched_test::infeasibilities(*m_problem, solution(), m_hops);
  }

 private:
  static void fill(morvik::array<int>& a, const std::vector<int>& v) {
    a.init(0, static_cast<int32_t>(v.size()) - 1);
    for (size_t i = 0; i < v.size(); ++i) a(static_cast<int32_t>(i)) = v[i];
  }
  SolPort* sol_port(Port* q) {
    if (!q->m_sol_port) {
      Solution& sol = solution();
      sol.m_solports.append(morvik::mem_new<SolPort>(MORVIK_SITE, q, sol.m_solports.count()));
    }
    return q->m_sol_port;
  }

  Problem* m_problem;
  Solution* m_solution;
  int32_t m_next_id;
  std::map<std::string, Switch*> m_switches;
  HopMap m_hops;
};

}  // namespace sched_test

#endif
