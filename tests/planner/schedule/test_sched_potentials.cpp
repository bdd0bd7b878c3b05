// Potentials kept up to date by the improvement's moves: after every move, kept or rolled back,
// each potential must equal what longest paths give when computed afresh, and the comparison
// itself must leave the plan as it is. The documents: a comb whose lines all hang off one
// controller (every move reorders one long chain at its port), plants and rings with fixed and
// earliest send times, DFP, redundant and merged frames.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "planner/schedule/scheduler_internal.h"
#include "tests/planner/support/buffer_job.h"
#include "tests/planner/support/route_job.h"

namespace {

class MovesKeepPotentials : public ::testing::TestWithParam<const char*> {};

TEST_P(MovesKeepPotentials, EqualToLongestPathsAfresh) {
  std::string input = route_test::fixture_text(GetParam());
  ASSERT_FALSE(input.empty());
  buffer_test::BufferJob plain = buffer_test::run_buffer_job(input);

  std::vector<std::string> mismatches;
  int64_t checks = 0;
  set_improvement_potential_check(&mismatches, &checks);
  buffer_test::BufferJob checked = buffer_test::run_buffer_job(input);
  set_improvement_potential_check(nullptr, nullptr);

  EXPECT_GT(checks, 0);
  for (size_t k = 0; k < mismatches.size() && k < 20; ++k) ADD_FAILURE() << mismatches[k];
  EXPECT_TRUE(mismatches.empty()) << mismatches.size() << " potentials differ";
  EXPECT_EQ(plain.result, checked.result);
  EXPECT_EQ(plain.output, checked.output);
  EXPECT_EQ(plain.errors, checked.errors);
}

const char* const DOCUMENTS[] = {
    "sched_rekey_one_controller_comb.xml",
    "sched_rekey_plant_fixed_dfp.xml",
    "sched_rekey_ring_sync_last.xml",
    "props_comb_30.xml",
    "props_mesh_20.xml",
    "bound_comb_cells.xml",
    "bound_ring_redundant.xml",
    "bound_mixed_dfp.xml",
    "sched_merge_third_tree.xml",
};

std::string document_name(const ::testing::TestParamInfo<const char*>& info) {
  std::string n = info.param;
  return n.substr(0, n.find('.'));
}

INSTANTIATE_TEST_SUITE_P(Documents, MovesKeepPotentials, ::testing::ValuesIn(DOCUMENTS),
                         document_name);

}  // namespace
