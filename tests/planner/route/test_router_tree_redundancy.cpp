// The redundancy of a receiver as its trees give it: a receiver whose two paths stay apart in the
// trees keeps conflict 0, even where a tree of another receiver of one sub-message passes it too;
// one whose path of a sub-message joins a tree that shares the other sub-message's way to it is
// judged again, with bottlenecks for what the two ways share. Every case checks the routes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "planner/model/solution.h"
#include "planner/route/router.h"
#include "tests/planner/support/route_job.h"

namespace {

using route_test::RouteJob;
typedef std::vector<std::string> lines;

// The switches from receiver back to the sender along one SolMsg, "" when it does not reach it.
std::string way_to(RouteJob& job, const SolMsg* sm, const std::string& receiver) {
  const MsgPort* into = nullptr;
  for (const MsgPort* x : job.solution().m_msgports) {
    if (x->mess() != sm) continue;
    const Port* tx = x->port()->orig();
    if (receiver == tx->m_link->other_port(tx)->m_switch->m_name.c_str()) into = x;
  }
  if (!into) return "";
  std::string way = receiver;
  for (const MsgPort* x = into; x; x = x->m_prev)
    way += std::string(" ") + x->port()->orig()->m_switch->m_name.c_str();
  return way;
}

// Per sub-message, the ways of its SolMsgs to receiver, in SolMsg order.
std::vector<lines> ways_to(RouteJob& job, int32_t msg_id, int32_t red_id,
                           const std::string& receiver) {
  std::vector<lines> ways(2);
  for (const SolMsg* sm : job.solution().m_solmsgs) {
    int sub = sm->m_msg_id == msg_id ? 0 : sm->m_msg_id == red_id ? 1 : -1;
    if (sub < 0) continue;
    std::string way = way_to(job, sm, receiver);
    if (!way.empty()) ways[sub].push_back(way);
  }
  return ways;
}

int32_t conflict_of(RouteJob& job, const std::string& receiver) {
  for (SolReceiver* r : job.solution().m_solreceivers)
    if (receiver == r->orig()->m_switch->m_name.c_str()) return r->m_conflict;
  return -1;
}

struct Case {
  const char* fixture;
  const char* receiver;
  lines routes;
  std::vector<lines> ways;  // sub-message 0, then 1
  int32_t conflict;
  lines bottlenecks;
};

class TreeRedundancy : public ::testing::TestWithParam<Case> {};

TEST_P(TreeRedundancy, JudgedByTheTrees) {
  const Case& c = GetParam();
  RouteJob job(c.fixture);
  ASSERT_EQ("", job.route_failure());
  EXPECT_EQ(c.routes, job.routes());
  std::vector<lines> ways = ways_to(job, job.solution().m_solmsgs.first()->m_orig->m_msg_id,
                                    job.solution().m_solmsgs.first()->m_orig->m_redundant_msg_id,
                                    c.receiver);
  EXPECT_EQ(c.ways, ways);
  EXPECT_EQ(c.conflict, conflict_of(job, c.receiver));
  EXPECT_EQ(c.bottlenecks, job.bottlenecks());
}

const Case kCases[] = {
    // Sub-message 0 reaches B2 straight from B0 (the tree to S2) and over B1 (its pair's path);
    // sub-message 1 straight from B0. Over B1 and straight are apart: B2 keeps conflict 0.
    {"route_redundant_beside_plain_tree.xml", "B2",
     {"3/1: S1[1] - S3[0], B1[2] - S1[0], B0[1] - B1[0]", "3/2: B2[2] - S2[0], B0[0] - B2[1]",
      "3/3: B1[1] - B2[0], B0[1] - B1[0]", "1000003/4: B2[0] - B1[1], B0[0] - B2[1]"},
     {{"B2 B0", "B2 B1 B0"}, {"B2 B0"}},
     0,
     {}},
    // M4's flow paths are M0 M1 M3 M4 and M0 M6 M5 M4, apart; the second crosses M5 - M4 against
    // the tree M0 M1 M3 M4 M5 of its sub-message and joins it. Both sub-messages then reach M4
    // over M3: the switch M3 and the link M3 - M4 are shared.
    {"route_redundant_path_joins_tree.xml", "M4",
     {"1/1: M4[1] - M5[0], M3[1] - M4[0], M1[2] - M3[2], M0[1] - M1[0]",
      "1000001/2: M3[1] - M4[0], M2[1] - M3[0], M0[2] - M2[2]",
      "1000001/3: M2[0] - M1[1], M0[2] - M2[2]",
      "1000001/4: M6[0] - M5[1], M0[0] - M6[1]"},
     {{"M4 M3 M1 M0"}, {"M4 M3 M2 M0"}},
     1,
     {"0 2 M3", "3 2 M3[1]", "2 2 M4[0]"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, TreeRedundancy, ::testing::ValuesIn(kCases));

}  // namespace
