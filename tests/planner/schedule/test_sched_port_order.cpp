// The initial schedule's order of each message's entries, sorted through port numbers given once
// per level: on routed documents (trees, redundant pairs, DFP frames, a plant) and with every
// message's entries laid out in several orders first, each message's entries end where
// list_sort with ByPort (switch names, then port numbers) puts them, also when the ports still
// carry the numbers of an earlier call over other messages.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "Morvik/list_sort.h"
#include "planner/model/solution.h"
#include "planner/schedule/scheduler_internal.h"
#include "tests/planner/support/layouts.h"
#include "tests/planner/support/route_job.h"

namespace {

using planner_test::Layout;

std::vector<MyMsgPrt*> entries_of(MyMsg* m) {
  return planner_test::contents<MyMsgPrt>(m->m_msgports);
}

void lay_out(MyMsg* m, const std::vector<MyMsgPrt*>& v, Layout layout) {
  planner_test::refill(m->m_msgports, planner_test::laid_out(v, layout));
}

// Sorts the messages' entries from the given layout both ways and compares them message by
// message.
void expect_byport_order(MsgList& messages, const std::vector<std::vector<MyMsgPrt*>>& start,
                         Layout layout, const std::string& what) {
  std::vector<std::vector<MyMsgPrt*>> expected;
  size_t i = 0;
  for (MyMsg* m : messages) {
    lay_out(m, start[i++], layout);
    morvik::list_sort(m->m_msgports, ByPort());
    expected.push_back(entries_of(m));
  }
  i = 0;
  for (MyMsg* m : messages) lay_out(m, start[i++], layout);
  sort_entries_by_port(messages);
  i = 0;
  for (MyMsg* m : messages) {
    EXPECT_EQ(entries_of(m), expected[i])
        << what << " message " << i << " layout " << static_cast<int>(layout);
    ++i;
  }
}

class PortOrder : public ::testing::TestWithParam<const char*> {};

TEST_P(PortOrder, NumberedSortKeepsTheByPortOrder) {
  route_test::RouteJob job(GetParam());
  job.route();
  ASSERT_EQ(job.solution().m_state, Solution::ROUTED);
  g_sched_prob = &job.problem();
  g_sched_sol = &job.solution();
  {
    Scheduler scheduler;
    scheduler.init();
    MsgList even, odd;
    std::vector<std::vector<MyMsgPrt*>> start_even, start_odd;
    size_t k = 0;
    for (MyMsg* m : scheduler.m_my_msgs) {
      if (m->m_msgports.empty()) continue;
      if (k++ % 2) {
        odd.append(m);
        start_odd.push_back(entries_of(m));
      } else {
        even.append(m);
        start_even.push_back(entries_of(m));
      }
    }
    ASSERT_GT(k, 1u);
    for (Layout layout : {Layout::AS_IS, Layout::REVERSED, Layout::ODD_FIRST}) {
      // The first sort numbers the ports of every other message; the second sees those numbers
      // on the ports it shares with them.
      expect_byport_order(even, start_even, layout, "first call");
      expect_byport_order(odd, start_odd, layout, "second call");
    }
    even.clear();
    odd.clear();
  }
}

const char* const DOCUMENTS[] = {
    "sched_line_levels.xml",         "route_line_redundant.xml",
    "route_ring_redundant.xml",      "route_two_senders.xml",
    "sched_merge_third_tree.xml",    "route_dfp_ring_inbound.xml",
    "sched_senders_parallel_links.xml", "sched_two_trees_one_switch.xml",
    "bound_plant_dfp.xml",           "bound_mesh_redundant.xml",
};

std::string document_name(const ::testing::TestParamInfo<const char*>& info) {
  std::string n = info.param;
  return n.substr(0, n.find('.'));
}

INSTANTIATE_TEST_SUITE_P(Documents, PortOrder, ::testing::ValuesIn(DOCUMENTS), document_name);

}  // namespace
