// The <Results> section: used phases per level, the periods per reduction level (start from the
// hop's own scheduled time, end from the entry's time) and per phase, the overall period with
// the largest port activity, warning 41, and the refusal of a message without a phase.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "planner/output/output_writer.h"
#include "tests/planner/support/output_job.h"

namespace {

using output_test::failure_of;
using output_test::lines_between;
using output_test::OutputJob;
using output_test::text_of;

std::string results(OutputJob&) {
  Solution::s_in_xml_writer = true;
  PlanningOutputWriter w;
  w.write_switches();
  w.write_results();
  return text_of(w);
}

TEST(Results, UsedPhasesPerLevel) {
  OutputJob job("output_line.xml");  // Reductions 1, 2, 4
  job.hop(job.route(1), "S1", 1, 0);
  job.hop(job.route(2, 0, 3), "S3", 0, 0);
  job.hop(job.route(2, 0, 3), "S3", 0, 9000);
  job.hop(job.route(2, 0, 1), "S3", 0, 20000);
  std::string text = results(job);
  EXPECT_NE(std::string::npos, text.find("  <UsedPhases>1,0,2</UsedPhases>\n"
                                         "  <MinPhaseNumber>1,0,1</MinPhaseNumber>\n"
                                         "  <MaxPhaseNumber>1,0,3</MaxPhaseNumber>\n"))
      << text;
  // The list stays sorted by phase index: level 0, then level 2 phase 1 (index 3), phase 3.
  std::vector<int> nrs;
  for (SolMsg* sm : job.solution().m_solmsgs) nrs.push_back(sm->m_phase->m_nr);
  EXPECT_EQ((std::vector<int>{1, 1, 3, 3}), nrs);
}

// StartTime 1000: the level's start is the first hop's own time 0, its end the arrival entry at
// S3 (shifted) plus the frame's length.
TEST(Results, PeriodByReductionStartsAtTheScheduledTimeAndEndsAtTheEntryTime) {
  OutputJob job("output_line.xml");
  SolMsg* m1 = job.route(1);
  job.hop(m1, "S1", 1, 0);
  job.hop(m1, "S2", 1, 3000);
  int len = job.message(1)->m_duration;
  std::string text = results(job);
  EXPECT_EQ("  <TxRxPeriodsByReduction>\n    <TxRxPeriod Reduction=\"1\" Start=\"0\" End=\"" +
                std::to_string(3000 + 2650 + 1000 + len) + "\" />\n  </TxRxPeriodsByReduction>\n",
            lines_between(text, "<TxRxPeriodsByReduction>", "</TxRxPeriodsByReduction>"));
  // Per phase of the finest level: every phase lies below the level-0 phase. Without RedShift
  // the port groups start at 0, so each period starts at 0 and its activity is its end.
  // (Level 0 lies over all four phases of the finest level.)
  int end = 3000 + 2650 + 1000 + len;
  std::string by_phase = lines_between(text, "<TxRxPeriodsByPhase>", "</TxRxPeriodsByPhase>");
  for (int phi = 1; phi <= 4; ++phi)
    EXPECT_NE(std::string::npos,
              by_phase.find("<TxRxPeriod Phase=\"" + std::to_string(phi) + "\" Start=\"0\" End=\"" +
                            std::to_string(end) + "\" MaxPortActivity=\"" +
                            std::to_string(end) + "\" />"))
        << by_phase;
  EXPECT_NE(std::string::npos, text.find("  <TxRxPeriod Start=\"0\" End=\"" + std::to_string(end) +
                                         "\" MaxPortActivity=\"" +
                                         std::to_string(end) + "\" />\n</Results>\n\n"))
      << text;
}

TEST(Results, APhaseNoMessageUsesHasNoPeriod) {
  OutputJob job("output_line.xml");
  job.hop(job.route(2, 0, 3), "S3", 0, 0);
  std::string text = results(job);
  std::string by_phase = lines_between(text, "<TxRxPeriodsByPhase>", "</TxRxPeriodsByPhase>");
  EXPECT_NE(std::string::npos, by_phase.find("Phase=\"3\""));
  for (const char* phi : {"Phase=\"1\"", "Phase=\"2\"", "Phase=\"4\""})
    EXPECT_EQ(std::string::npos, by_phase.find(phi)) << phi;
}

TEST(Results, AJobWithoutMessagePorts) {
  OutputJob job("output_line.xml");
  std::string text = results(job);
  EXPECT_NE(std::string::npos,
            text.find("  <TxRxPeriodsByReduction>\n  </TxRxPeriodsByReduction>\n"
                      "  <TxRxPeriodsByPhase>\n  </TxRxPeriodsByPhase>\n"
                      "  <TxRxPeriod Start=\"2147483647\" End=\"0\" MaxPortActivity=\"0\" />\n"))
      << text;
  EXPECT_NE(std::string::npos, text.find("<UsedPhases>0,0,0</UsedPhases>"));
  EXPECT_TRUE(job.reader().notices().empty());
}

struct LimitCase {
  const char* name;
  int32_t hop_time;
  std::vector<std::string> notices;
};

class MaxTxRxTime : public ::testing::TestWithParam<LimitCase> {};

// MaxTxRxTime 100000 in the star; a frame leaving S1 at t ends at t + 2650 + 5280 at S2.
TEST_P(MaxTxRxTime, WarnsWhenTheOverallEndPassesTheLimit) {
  OutputJob job("output_star.xml");
  job.hop(job.route(1), "S1", 1, GetParam().hop_time);
  std::string text = results(job);
  EXPECT_NE(std::string::npos, text.find("</Results>"));
  EXPECT_EQ(GetParam().notices, job.reader().notices());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MaxTxRxTime,
    ::testing::Values(LimitCase{"at_the_limit", 100000 - 2650 - 5280, {}},
                      LimitCase{"one_past_the_limit", 100001 - 2650 - 5280,
                                {"41 Limit=\"100000\" Val=\"100001\""}}),
    [](const ::testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

TEST(Results, TheLimitNotGivenNeverWarns) {
  OutputJob job("output_line.xml");
  EXPECT_EQ(0x7fffffff, job.problem().m_max_tx_rx_time);
  job.hop(job.route(1), "S1", 1, 2100000000);
  results(job);
  EXPECT_TRUE(job.reader().notices().empty());
}

TEST(Results, AMessageWithoutAPhaseIsAFailedCheck) {
  OutputJob job("output_line.xml");
  job.route(1, 0, 0);
  Solution::s_in_xml_writer = true;
  EXPECT_EQ("a message without a phase reached the planning results", failure_of([] {
              PlanningOutputWriter w;
              w.write_results();
            }));
}

}  // namespace
