// The preplanning output document of small jobs: the whole document of the base line compared
// byte for byte (apart from the build's version line), and the sections that depend on the
// calculated values, the groups and the frames.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "planner/model/preplanner.h"
#include "planner/model/problem.h"
#include "planner/output/digests.h"
#include "planner/output/output.h"
#include "tests/planner/support/preplan_job.h"

using preplan_test::Edits;
using preplan_test::PreplanJob;

namespace {

const char* const BASE = "preplan_base.xml";

// The document without its VersionInfo line, whose build date changes with every build.
std::string without_version(const std::string& text) {
  size_t at = text.find("<VersionInfo ");
  if (at == std::string::npos) return text;
  size_t begin = text.rfind('\n', at) + 1;
  size_t end = text.find('\n', at) + 1;
  return text.substr(0, begin) + text.substr(end);
}

}  // namespace

TEST(PreplanOutput, BaseDocument) {
  PreplanJob job(BASE, {});
  ASSERT_TRUE(job.plan());
  std::string got = without_version(job.output());
  if (getenv("PREPLAN_WRITE_EXPECTED")) std::ofstream(std::string(MORVIK_TEST_DATA) + "/preplan_base.expected") << got;
  EXPECT_EQ(preplan_test::fixture("preplan_base.expected"), got);
}

TEST(PreplanOutput, LegacyJobHasEmptyGroupsAndFrames) {
  std::string text = preplan_test::fixture(BASE);
  for (size_t at; (at = text.find("<StartupMode>Advanced")) != std::string::npos;)
    text.replace(at, 21, "<StartupMode>Legacy");
  PreplanJob job(text);
  ASSERT_TRUE(job.plan());
  std::string out = job.output();
  EXPECT_NE(std::string::npos,
            out.find("<CalculatedValues StartupMode=\"Legacy\" FastForwarding=\"false\" "
                     "FramePreamble=\"8\" StartTime=\"2000\" RedundancyExists=\"false\" />"))
      << out;
  EXPECT_NE(std::string::npos, out.find("\n  <SwitchGroups />\n")) << out;
  EXPECT_NE(std::string::npos, out.find("\n  <DfpFrames />\n")) << out;
}

TEST(PreplanOutput, RingReportsRedundancy) {
  PreplanJob job(BASE, {{"    </Links>", "      <Link From=\"C,0\" To=\"D2,1\" LinkDelay=\"100\"/>\n    </Links>"}});
  ASSERT_TRUE(job.plan());
  EXPECT_EQ(2, job.preplanner().m_max_redundancy);
  std::string out = job.output();
  EXPECT_NE(std::string::npos, out.find("RedundancyExists=\"true\"")) << out;
  EXPECT_NE(std::string::npos,
            out.find("<Msg MsgId=\"1\" PathId=\"1\" Local=\"true\" RedundancyLevel=\"full\" />"))
      << out;
}

TEST(PreplanOutput, RedundantIdsAndPaddingOfSubframes) {
  PreplanJob job(BASE, {{"MsgId=\"1\" MsgDetail", "MsgId=\"1\" RedundantMsgId=\"101\" MsgDetail"},
                        {"MsgId=\"2\" MsgDetail", "MsgId=\"2\" RedundantMsgId=\"102\" MsgDetail"},
                        {"MsgId=\"3\" MsgDetail", "MsgId=\"3\" RedundantMsgId=\"103\" MsgDetail"},
                        {"MsgId=\"4\" MsgDetail", "MsgId=\"4\" RedundantMsgId=\"104\" MsgDetail"},
                        {"<FrameMinDataLength>40", "<FrameMinDataLength>30"}});
  ASSERT_TRUE(job.plan());
  std::string out = job.output();
  // Frame length 30 reaches the minimum: no padding; 18 is padded to it.
  EXPECT_NE(std::string::npos,
            out.find("<Message MsgId=\"1\" RedundantMsgId=\"101\" SFId=\"1\" Length=\"30\" "
                     "SFLength=\"10\" AlignBytes=\"0\" />"))
      << out;
  EXPECT_NE(std::string::npos,
            out.find("<Message MsgId=\"2\" RedundantMsgId=\"102\" SFId=\"2\" Padding=\"12\" "
                     "Length=\"30\" SFLength=\"12\" AlignBytes=\"1\" />"))
      << out;
}

TEST(PreplanOutput, TextOnlyWithBothOutParameters) {
  PreplanJob job(BASE, {});
  ASSERT_TRUE(job.plan());
  job.digests().preplanner_output_digest();
  char* text = nullptr;
  write_preplanning_output(&text, nullptr);
  EXPECT_EQ(nullptr, text);
}

TEST(PreplanOutput, InputFingerprintCoversThePreplannerSettings) {
  std::string first;
  for (const char* max_size_red : {"100000", "100001"}) {
    PreplanJob job(BASE, {{"<MaxSizeRED>100000", std::string("<MaxSizeRED>") + max_size_red}});
    ASSERT_TRUE(job.plan());
    std::string after_reading = job.digests().input_digest();
    job.output();
    std::string written = job.digests().input_digest();
    EXPECT_NE(after_reading, written);
    if (first.empty())
      first = after_reading;
    else
      EXPECT_EQ(first, after_reading);  // MaxSizeRED is no setting of the problem
  }
}

TEST(PreplanOutput, ModeNames) {
  Preplanner pp;
  struct Case {
    int32_t mode;
    const char* name;
  } cases[] = {{STARTUP_UNSET, "Invalid"}, {STARTUP_NONE, "None"}, {STARTUP_LEGACY, "Legacy"},
               {STARTUP_ADVANCED, "Advanced"}, {STARTUP_BOTH, "Advanced"}, {7, "Invalid"}};
  for (const Case& c : cases) {
    pp.m_startup_mode = c.mode;
    EXPECT_STREQ(c.name, startup_mode_name(pp).c_str());
  }
  EXPECT_STREQ("true", bool_name(pp).c_str());
  pp.m_fast_forwarding = false;
  EXPECT_STREQ("false", bool_name(pp).c_str());
}
