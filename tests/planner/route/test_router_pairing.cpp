// Redundant paths split into two sub-messages when the unions of paths that share an edge cannot
// all be kept (the two paths of one receiver would land in one class), and trees of one
// sub-message that would reach a switch by two ways. The case that used to
// fail its check here also lost the paths in flight; under the address sanitizer it now shows
// that nothing is left behind. Every case checks the routes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "planner/route/router.h"
#include "planner/model/solution.h"
#include "tests/planner/support/route_job.h"

namespace {

using route_test::RouteJob;
typedef std::vector<std::string> lines;

// The switches a sub-message's trees reach, each once per tree that reaches it.
std::vector<std::string> reached(RouteJob& job, int32_t msg_id) {
  std::vector<std::string> out;
  for (MsgPort* x : job.solution().m_msgports) {
    if (x->mess()->m_msg_id != msg_id) continue;
    const Port* here = x->port()->orig();
    out.push_back(here->m_link->other_port(here)->m_switch->m_name.c_str());
  }
  return out;
}

bool contains(const std::vector<std::string>& v, const std::string& s) {
  for (const std::string& e : v)
    if (e == s) return true;
  return false;
}

// Every unit to N0, N5 and N3 crosses N1 and N1 - N0; the paths by N4 - N1 and by N4 - N2 form
// two classes, and the links from N0 into the triangle tie a path of each class to one of the
// other. Those ties are left out: each receiver keeps one path in each sub-message.
TEST(RouterPairing, UnionsThatJoinAPairAreLeftOut) {
  RouteJob job("route_split_conflict.xml");
  ASSERT_EQ("", job.route_failure());
  EXPECT_EQ(Solution::ROUTED, job.solution().m_state);
  EXPECT_EQ((lines{"1/1: N0[1] - N5[0], N1[1] - N0[0], N4[1] - N1[3], N0[2] - N3[0]",
                   "101/2: N3[1] - N5[1], N0[2] - N3[0], N1[1] - N0[0], N2[0] - N1[0], "
                   "N4[0] - N2[1]"}),
            job.routes());
  for (const char* receiver : {"N0", "N5", "N3"})
    for (int32_t id : {1, 101}) EXPECT_TRUE(contains(reached(job, id), receiver)) << receiver << id;
  // Within one sub-message every switch is reached once.
  for (int32_t id : {1, 101}) {
    std::vector<std::string> r = reached(job, id);
    for (size_t i = 0; i < r.size(); ++i)
      for (size_t j = i + 1; j < r.size(); ++j) EXPECT_NE(r[i], r[j]) << id;
  }
}

// N3's path (over N4, N7, N1 and N6) runs against the flow path by N8 on N3 - N6; in
// sub-message 0 with it, the two trees would reach N3 and N6 by two ways. It travels with the
// flow path whose links it follows and merges into its tree.
TEST(RouterPairing, PlainPathRunningAgainstAFlowPathChangesSides) {
  RouteJob job("route_plain_against_flow.xml");
  ASSERT_EQ("", job.route_failure());
  EXPECT_EQ((lines{"1/1: N2[1] - N5[0], N6[1] - N2[0], N3[1] - N6[0], N8[0] - N3[0], N0[1] - N8[1]",
                   "1/2: N0[0] - N4[1]",
                   "101/3: N2[1] - N5[0], N6[1] - N2[0], N1[0] - N6[2], N7[0] - N1[1], "
                   "N4[0] - N7[1], N0[0] - N4[1], N6[0] - N3[1]"}),
            job.routes());
  for (int32_t id : {1, 101}) {
    std::vector<std::string> r = reached(job, id);
    for (size_t i = 0; i < r.size(); ++i)
      for (size_t j = i + 1; j < r.size(); ++j) EXPECT_NE(r[i], r[j]) << id;
  }
}

}  // namespace
