// The clean-up order of message ports from a compact copy of the keys: on scheduled documents
// (redundant partners sharing a message id, trees of one frame, several senders of one id, DFP
// frames) and with the records laid out in several orders first, the keyed sort leaves every
// record where list_sort with CleanUpOrder on the records does, equal keys included.
#include <gtest/gtest.h>

#include <cstddef>
#include <exception>
#include <string>
#include <vector>

#include "Morvik/list_sort.h"
#include "planner/model/solution.h"
#include "planner/schedule/schedule.h"
#include "planner/schedule/scheduler_internal.h"
#include "tests/planner/support/layouts.h"
#include "tests/planner/support/route_job.h"

namespace {

using planner_test::Layout;
using planner_test::laid_out;
using planner_test::refill;

std::vector<MsgPort*> contents(morvik::islist<MsgPort>& list) {
  return planner_test::contents<MsgPort>(list);
}

struct Document {
  const char* name;
  bool shift_up;
};

class CleanUpSort : public ::testing::TestWithParam<Document> {};

TEST_P(CleanUpSort, KeyedSortKeepsTheRecordOrder) {
  const Document& d = GetParam();
  route_test::RouteJob job(d.name, d.shift_up ? "</Globals>" : "",
                           "<StartAlignedBorder>false</StartAlignedBorder></Globals>");
  job.route();
  ASSERT_EQ(job.solution().m_state, Solution::ROUTED);
  ASSERT_EQ(job.schedule_failure(), "");
  planner_test::expect_same_order<MsgPort>(
      job.solution().m_msgports,
      {Layout::AS_IS, Layout::REVERSED, Layout::ODD_FIRST, Layout::TURNED},
      [](morvik::islist<MsgPort>& l) { morvik::list_sort(l, CleanUpOrder()); },
      [](morvik::islist<MsgPort>& l) { sort_for_clean_up(l); });
}

const Document DOCUMENTS[] = {
    {"sched_line_levels.xml", false},          {"sched_ring_sync.xml", true},
    {"route_line_redundant.xml", false},       {"route_ring_redundant.xml", true},
    {"route_two_senders.xml", false},          {"route_dfp_outbound.xml", true},
    {"route_dfp_ring_inbound.xml", false},     {"sched_senders_forwarded.xml", true},
    {"sched_senders_parallel_links.xml", false}, {"sched_merge_third_tree.xml", true},
    {"sched_two_trees_one_switch.xml", false}, {"sched_sync_two_trees.xml", true},
    {"bound_plant_dfp.xml", false},            {"bound_mesh_redundant.xml", true},
};

// The sort checks the caller's count of records with a message before it touches the list: a
// count that disagrees, or a record without a message among counted ones, ends the job with an
// assertion and leaves the order as it was.
TEST(CleanUpSortCounts, DisagreeingCountsFailBeforeSorting) {
  route_test::RouteJob job("sched_line_levels.xml", "", "");
  job.route();
  ASSERT_EQ(job.solution().m_state, Solution::ROUTED);
  run_scheduler();
  morvik::islist<MsgPort>& list = job.solution().m_msgports;
  std::vector<MsgPort*> scheduled = contents(list);
  ASSERT_GE(scheduled.size(), 2u);
  std::vector<MsgPort*> start = laid_out(scheduled, Layout::REVERSED);
  struct Case {
    const char* what;
    int32_t count_off;  // added to the number of records with a message
    bool drop_message;  // the second record loses its message
    const char* failure;
  };
  const Case cases[] = {
      {"one record too many counted", 1, false, "wrong counts"},
      {"one record too few counted", -1, false, "wrong counts"},
      {"a record without a message", -1, true, "message port without a message"},
  };
  for (const Case& c : cases) {
    refill(list, start);
    SolMsg* kept = start[1]->m_mess;
    if (c.drop_message) start[1]->m_mess = nullptr;
    std::string failure;
    try {
      sort_for_clean_up(list, static_cast<int32_t>(start.size()) + c.count_off);
    } catch (const std::exception& e) {
      failure = e.what();
    }
    start[1]->m_mess = kept;
    EXPECT_NE(failure.find(c.failure), std::string::npos) << c.what << ": " << failure;
    EXPECT_EQ(contents(list), start) << c.what;
  }
  refill(list, start);
  morvik::list_sort(list, CleanUpOrder());
  std::vector<MsgPort*> expected = contents(list);
  refill(list, start);
  sort_for_clean_up(list, static_cast<int32_t>(start.size()));
  EXPECT_EQ(contents(list), expected);
  refill(list, scheduled);
}

std::string document_name(const ::testing::TestParamInfo<Document>& info) {
  std::string n = info.param.name;
  n = n.substr(0, n.find('.'));
  return n + (info.param.shift_up ? "_shifted" : "_aligned");
}

INSTANTIATE_TEST_SUITE_P(Documents, CleanUpSort, ::testing::ValuesIn(DOCUMENTS), document_name);

}  // namespace
