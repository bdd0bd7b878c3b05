// The preplanning output document of small jobs: the whole document of the base line compared
// byte for byte (apart from the build's version line), and the sections that depend on the
// calculated values, the groups and the frames.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "planner/preplanner.h"
#include "planner/problem.h"
#include "tests/planner/test_preplan_job.h"

using preplan_test::Edits;
using preplan_test::PreplanJob;

namespace {

// Plans small jobs completely and examines the output document written from them, along with the
// fingerprints taken on the way. A job has to pass plan() first, because output() expects the
// solution in the state PREPLANNED; output() then computes the output fingerprint and writes the
// text. One test compares the whole document with a stored one, while others search it for the
// exact fragments that their edits should change.
const char* const BASE = "preplan_base.xml";

// The document without its VersionInfo line, whose build date changes with every build.
std::string without_version(const std::string& text) {
  size_t at = text.find("<VersionInfo ");
  if (at == std::string::npos) return text;
  // If no line break precedes the tag, rfind gives npos, and npos + 1 wraps to 0, the start of the
  // text.
  size_t begin = text.rfind('\n', at) + 1;
  size_t end = text.find('\n', at) + 1;
  return text.substr(0, begin) + text.substr(end);
}

}  // namespace

TEST(PreplanOutput, BaseDocument) {
  PreplanJob job(BASE, {});
  ASSERT_TRUE(job.plan());
  std::string got = without_version(job.output());
  // With the variable set, the stored document is replaced by this run's output before the
  // comparison, which then reads back what was just written. The temporary stream closes at the
  // end of the statement, so the file is complete by then.
  if (getenv("PREPLAN_WRITE_EXPECTED")) std::ofstream(std::string(MORVIK_TEST_DATA) + "/preplan_base.expected") << got;
  EXPECT_EQ(preplan_test::fixture("preplan_base.expected"), got);
}
