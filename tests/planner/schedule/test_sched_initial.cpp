// Initial schedule: the queue order of phase candidates, rule by rule (sync frame last with
// SendSyncLast, the longer path first among equal durations whatever the key, then the key,
// IgnoreMaxPhases, the path length and the phase number), and that equal candidates are equal.
#include <gtest/gtest.h>

#include <cstdint>

#include "Morvik/memory.h"
#include "planner/model/problem.h"
#include "planner/model/solution.h"
#include "planner/schedule/scheduler_internal.h"
#include "tests/planner/support/sched_job.h"

namespace {

struct Side {
  int duration;
  int mess_length;
  int key;
  int phase_nr;
  bool sync;
  bool ignore_max_phases;
};

struct Case {
  const char* rule;
  bool send_sync_last;
  Side a;
  Side b;
  bool a_first;
  bool b_first;
};

const Case CASES[] = {
    {"sync frame last", true, {100, 500, 0, 1, true, false}, {100, 400, 9, 1, false, false}, false,
     true},
    {"sync ignored without SendSyncLast", false, {100, 500, 0, 1, true, false},
     {100, 400, 9, 1, false, false}, true, false},
    {"equal durations: longer path despite a later key", false, {100, 500, 9, 2, false, false},
     {100, 400, 0, 1, false, false}, true, false},
    {"different durations: earlier key", false, {200, 500, 9, 1, false, false},
     {100, 400, 0, 1, false, false}, false, true},
    {"IgnoreMaxPhases after", false, {200, 400, 0, 1, true, true}, {100, 400, 0, 2, false, false},
     false, true},
    {"longer path among equal keys", false, {200, 400, 5, 2, false, false},
     {100, 500, 5, 2, false, false}, false, true},
    {"smaller phase number", false, {200, 400, 5, 1, false, false}, {100, 400, 5, 2, false, false},
     true, false},
    {"equal in every rule", false, {200, 400, 5, 2, false, false}, {100, 400, 5, 2, false, false},
     false, false},
};

TEST(CandidateOrder, RulesInTheirOrder) {
  for (const Case& c : CASES) {
    sched_test::SchedJob job({1, 2});
    job.problem().m_send_sync_last = c.send_sync_last;
    Solution& sol = job.solution();
    g_sched_prob = &job.problem();
    g_sched_sol = &sol;
    MyMsg* msgs[2];
    PhaseCandidate* cands[2];
    const Side* sides[2] = {&c.a, &c.b};
    for (int i = 0; i < 2; ++i) {
      const Side& s = *sides[i];
      Message* m = job.message(i + 1, s.duration, 1, 0,
                               s.ignore_max_phases ? Message::IGNORE_MAX_PHASES : 0,
                               s.sync ? 1 : 0);
      SolMsg* sm = morvik::mem_new<SolMsg>(MORVIK_SITE, m, m->m_msg_id, i + 1, -1, 0);
      sol.m_solmsgs.append(sm);
      msgs[i] = morvik::mem_new<MyMsg>(MORVIK_SITE, sm);
      msgs[i]->m_mess_length = s.mess_length;
      MsgPhase* ph = nullptr;
      for (MsgPhase* p : sol.m_level_phases(1))
        if (p->m_nr == s.phase_nr) ph = p;
      cands[i] = morvik::mem_new<PhaseCandidate>(MORVIK_SITE, msgs[i], ph, s.key);
    }
    EXPECT_EQ(candidate_less(cands[0], cands[1]), c.a_first) << c.rule;
    EXPECT_EQ(candidate_less(cands[1], cands[0]), c.b_first) << c.rule;
    for (int i = 0; i < 2; ++i) {
      morvik::mem_delete(cands[i]);
      morvik::mem_delete(msgs[i]);
    }
  }
}

}  // namespace
