// The canonical order of the message ports from a compact copy of the keys: on routed and
// scheduled documents (redundant partners, trees of one frame, several senders, DFP frames, a
// plant), with the records laid out in several orders first, the keyed sort leaves every record
// where list_sort under msgport_less on the records does, equal keys included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <exception>
#include <string>
#include <vector>

#include "Morvik/list_sort.h"
#include "planner/model/canonical.h"
#include "planner/model/solution.h"
#include "planner/schedule/schedule.h"
#include "tests/planner/support/layouts.h"
#include "tests/planner/support/route_job.h"

namespace {

struct RecordLess {
  bool less_than(const MsgPort* a, const MsgPort* b) const { return msgport_less(a, b); }
};

using planner_test::Layout;

// Compares both sorts on every layout of the list as it stands.
void expect_same_order(morvik::islist<MsgPort>& list) {
  planner_test::expect_same_order<MsgPort>(
      list,
      {Layout::AS_IS, Layout::REVERSED, Layout::ODD_FIRST, Layout::TURNED,
       Layout::SEVENS_REVERSED},
      [](morvik::islist<MsgPort>& l) { morvik::list_sort(l, RecordLess()); },
      [](morvik::islist<MsgPort>& l) { sort_msgports(l); });
}

class MsgPortOrder : public ::testing::TestWithParam<const char*> {};

// Routed only: the hops stand in the order routing made them.
TEST_P(MsgPortOrder, KeyedSortKeepsTheRecordOrderAfterRouting) {
  route_test::RouteJob job(GetParam());
  job.route();
  ASSERT_EQ(job.solution().m_state, Solution::ROUTED);
  expect_same_order(job.solution().m_msgports);
}

// Scheduled: merging took hops away and the clean-up left them in its own order.
TEST_P(MsgPortOrder, KeyedSortKeepsTheRecordOrderAfterScheduling) {
  route_test::RouteJob job(GetParam());
  job.route();
  ASSERT_EQ(job.solution().m_state, Solution::ROUTED);
  ASSERT_EQ(job.schedule_failure(), "");
  expect_same_order(job.solution().m_msgports);
}

const char* const DOCUMENTS[] = {
    "sched_line_levels.xml",       "sched_ring_sync.xml",          "route_line_redundant.xml",
    "route_ring_redundant.xml",    "route_two_senders.xml",        "route_dfp_outbound.xml",
    "route_dfp_ring_inbound.xml",  "sched_senders_forwarded.xml",  "sched_senders_parallel_links.xml",
    "sched_merge_third_tree.xml",  "sched_two_trees_one_switch.xml", "sched_sync_two_trees.xml",
    "bound_plant_dfp.xml",         "bound_mesh_redundant.xml",
};

std::string document_name(const ::testing::TestParamInfo<const char*>& info) {
  std::string n = info.param;
  return n.substr(0, n.find('.'));
}

INSTANTIATE_TEST_SUITE_P(Documents, MsgPortOrder, ::testing::ValuesIn(DOCUMENTS), document_name);

// Lists too short to sort are left alone.
TEST(MsgPortOrderShort, EmptyListStaysEmpty) {
  morvik::islist<MsgPort> list;
  sort_msgports(list);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list.count(), 0);
}

}  // namespace
