// Initial schedule: re-keying only the candidates whose key can change against recomputing every
// waiting candidate's key after each acceptance. Each document is planned both ways through the
// buffer entry; every acceptance (message, phase, send time) and every re-keying (message,
// phase, new key) in the order they happen, the output document and the error document must
// agree. The documents: a comb whose lines all hang off one controller (every frame shares its
// port), a plant with fixed send times and DFP frames, a ring with SendSyncLast and redundant
// frames, and the scheduler's and the router's own generated networks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "irt_planner.h"
#include "planner/schedule/scheduler_internal.h"
#include "tests/planner/support/buffer_job.h"
#include "tests/planner/support/route_job.h"

namespace {

struct Planned {
  int result = 0;
  std::string output;
  std::string errors;
  std::vector<std::string> steps;
};

Planned plan(const std::string& input, bool rekey_all) {
  Planned p;
  set_initial_schedule_rekeys_all(rekey_all);
  set_initial_schedule_trace(&p.steps);
  buffer_test::BufferJob job = buffer_test::run_buffer_job(input);
  p.result = job.result;
  p.output = job.output;
  p.errors = job.errors;
  set_initial_schedule_trace(nullptr);
  set_initial_schedule_rekeys_all(false);
  return p;
}

size_t count_prefix(const std::vector<std::string>& steps, const std::string& prefix) {
  size_t n = 0;
  for (const std::string& s : steps) n += s.compare(0, prefix.size(), prefix) == 0;
  return n;
}

class RekeyBothWays : public ::testing::TestWithParam<const char*> {};

TEST_P(RekeyBothWays, MakeTheSameChoices) {
  std::string input = route_test::fixture_text(GetParam());
  ASSERT_FALSE(input.empty());
  Planned every = plan(input, true);
  Planned changed = plan(input, false);
  // The comparison means something only where frames were accepted and keys raised.
  EXPECT_GT(count_prefix(every.steps, "accept "), 0u);
  EXPECT_GT(count_prefix(every.steps, "rekey "), 0u);
  ASSERT_EQ(every.steps.size(), changed.steps.size());
  for (size_t k = 0; k < every.steps.size(); ++k)
    ASSERT_EQ(every.steps[k], changed.steps[k]) << "step " << k;
  EXPECT_EQ(every.result, changed.result);
  EXPECT_EQ(every.output, changed.output);
  EXPECT_EQ(every.errors, changed.errors);
  EXPECT_FALSE(changed.output.empty());
}

const char* const DOCUMENTS[] = {
    "sched_rekey_one_controller_comb.xml",
    "sched_rekey_plant_fixed_dfp.xml",
    "sched_rekey_ring_sync_last.xml",
    "props_comb_30.xml",
    "props_ring_20.xml",
    "props_mesh_20.xml",
    "bound_comb_cells.xml",
    "bound_plant_dfp.xml",
    "bound_ring_redundant.xml",
    "bound_mesh_redundant.xml",
    "bound_mixed_dfp.xml",
    "sched_line_levels.xml",
    "sched_ring_sync.xml",
    "sched_merge_third_tree.xml",
    "sched_senders_parallel_links.xml",
    "sched_sync_multicast.xml",
    "sched_sync_two_trees.xml",
};

std::string document_name(const ::testing::TestParamInfo<const char*>& info) {
  std::string n = info.param;
  n = n.substr(0, n.find('.'));
  for (char& ch : n)
    if (ch == '-') ch = '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(Documents, RekeyBothWays, ::testing::ValuesIn(DOCUMENTS), document_name);

}  // namespace
