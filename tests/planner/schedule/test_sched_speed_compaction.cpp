// Compaction: the work list that relaxes only the entries whose bounds can rise against the plain
// forward and backward sweeps over every entry. Each document is planned both ways through the
// buffer entry; the output document, the error document and the result must agree. Besides the
// documents of the re-keying comparison (one controller for all lines, fixed send times, DFP,
// SendSyncLast, redundant and multi-sender frames, several levels), those where a next hop held
// beyond the buffer time pulls a fixed message's first hop: the work list gives up there, and the
// sweeps, run again, must find the same hop, move the fixed message before the same frame or
// name the same messages and port in notice 77.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "irt_planner.h"
#include "planner/schedule/scheduler_internal.h"
#include "tests/planner/support/buffer_job.h"
#include "tests/planner/support/route_job.h"

namespace {

struct Planned {
  int result = 0;
  std::string output;
  std::string errors;
};

Planned plan(const std::string& input, bool sweeps_only) {
  Planned p;
  set_compaction_sweeps_only(sweeps_only);
  buffer_test::BufferJob job = buffer_test::run_buffer_job(input);
  p.result = job.result;
  p.output = job.output;
  p.errors = job.errors;
  set_compaction_sweeps_only(false);
  return p;
}

struct Document {
  const char* name;
  // The job ends with notice 77 from compaction rather than with a plan.
  bool refused;
};

void PrintTo(const Document& d, std::ostream* os) { *os << d.name; }

class CompactionBothWays : public ::testing::TestWithParam<Document> {};

TEST_P(CompactionBothWays, ReachTheSameTimes) {
  std::string input = route_test::fixture_text(GetParam().name);
  ASSERT_FALSE(input.empty());
  Planned sweeps = plan(input, true);
  Planned work = plan(input, false);
  EXPECT_EQ(sweeps.result, work.result);
  EXPECT_EQ(sweeps.output, work.output);
  EXPECT_EQ(sweeps.errors, work.errors);
  if (GetParam().refused) {
    EXPECT_NE(work.errors.find("Nr=\"77\""), std::string::npos) << work.errors;
  } else {
    EXPECT_NE(work.output.find("<Switches>"), std::string::npos) << work.errors;
  }
}

const Document DOCUMENTS[] = {
    {"sched_rekey_one_controller_comb.xml", false},
    {"sched_rekey_plant_fixed_dfp.xml", false},
    {"sched_rekey_ring_sync_last.xml", false},
    {"props_comb_30.xml", false},
    {"props_ring_20.xml", false},
    {"props_mesh_20.xml", false},
    {"props_multicast.xml", false},
    {"bound_plant_dfp.xml", false},
    {"bound_ring_redundant.xml", false},
    {"bound_ring_multi_sender.xml", false},
    {"bound_mixed_dfp.xml", false},
    {"sched_line_levels.xml", false},
    {"sched_dfp_ring_fixed.xml", false},
    {"sched_fixed_order.xml", false},
    {"sched_merge_third_tree.xml", false},
    {"sched_senders_parallel_links.xml", false},
    {"sched_sync_multicast.xml", false},
    {"sched_two_trees_one_switch.xml", false},
    {"sched_compaction_fixed_hop_pulled_conflict.xml", true},
    {"sched_compaction_fixed_hop_pulled_by_dfp.xml", false},
    {"sched_fixed_held_behind_fixed.xml", false},
    {"sched_fixed_held_by_dfp.xml", false},
    {"sched_fixed_held_downstream.xml", false},
};

std::string document_name(const ::testing::TestParamInfo<Document>& info) {
  std::string n = info.param.name;
  return n.substr(0, n.find('.'));
}

INSTANTIATE_TEST_SUITE_P(Documents, CompactionBothWays, ::testing::ValuesIn(DOCUMENTS),
                         document_name);

}  // namespace
