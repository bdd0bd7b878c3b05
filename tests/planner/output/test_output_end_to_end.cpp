// Whole planning jobs from an input document: read, canonical order, routing, scheduling,
// fingerprints and the planning output, compared with golden documents (build date and
// fingerprints masked) and checked for well-formed XML.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>

#include <unistd.h>

#include "planner/model/canonical.h"
#include "planner/output/digests.h"
#include "planner/output/output.h"
#include "planner/route/router.h"
#include "planner/schedule/schedule.h"
#include "tests/planner/support/output_job.h"

namespace {

using output_test::data_path;
using output_test::OutputJob;
using output_test::read_file;

std::string masked(const std::string& text) {
  std::string out = std::regex_replace(text, std::regex("Compiled=\"[^\"]*\""), "Compiled=\"*\"");
  return std::regex_replace(out, std::regex(">[0-9a-f]{32}<"), ">*<");
}

std::string plan(OutputJob& job) {
  job.solution().m_state = Solution::BUILT;
  route_messages();
  EXPECT_EQ(Solution::ROUTED, job.solution().m_state);
  run_scheduler();
  EXPECT_EQ(Solution::SCHEDULED, job.solution().m_state);
  Digests digests;
  digests.compute_input_digest();
  digests.options_digest(false, 1, 'd');
  canonize_output(job.solution());
  digests.solution_output_digest();
  char* text = nullptr;
  int len = 0;
  write_planning_output(&text, &len);
  std::string doc(text, static_cast<size_t>(len));
  free(text);
  return doc;
}

class EndToEnd : public ::testing::TestWithParam<const char*> {};

TEST_P(EndToEnd, PlansTheDocument) {
  std::string name = GetParam();
  OutputJob job("output_e2e_" + name + ".xml");
  std::string doc = plan(job);
  std::string golden = data_path("output_e2e_" + name + ".expected.xml");
  std::string got = masked(doc);
  if (getenv("MORVIK_WRITE_GOLDEN")) std::ofstream(golden, std::ios::binary) << got;
  EXPECT_EQ(read_file(golden), got);
  if (system("command -v xmllint >/dev/null 2>&1") != 0) GTEST_SKIP() << "xmllint is not installed";
  char path[] = "/tmp/morvik_e2e_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(static_cast<ssize_t>(doc.size()), write(fd, doc.data(), doc.size()));
  close(fd);
  int rc = system((std::string("xmllint --noout ") + path).c_str());
  unlink(path);
  EXPECT_EQ(0, rc);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, EndToEnd, ::testing::Values("line", "ring"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

}  // namespace
