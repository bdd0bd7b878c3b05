// The <DebugInfo> section: written only for a receive or transmit listing, its parts under
// their Show flags, the listings by reduction level and phase with path periods, MinTimeLag of
// an extra transmit port, the conflicts (branch records of the ring check left out) and the
// consumption of what it reports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Morvik/memory.h"
#include "planner/output/output_writer.h"
#include "tests/planner/support/output_job.h"

namespace {

using output_test::lines_between;
using output_test::OutputJob;
using output_test::text_of;

unsigned bit(int b) { return 1u << b; }

// The star: message 1 from S1 through S2 (ports 1 and 3) to S3 and S4, message 2 (sync) sent
// by S2 through port 3 and its extra port 2.
void route_star(OutputJob& job) {
  SolMsg* m1 = job.route(1);
  job.hop(m1, "S1", 1, 0);
  job.hop(m1, "S2", 1, 3000);
  job.hop(m1, "S2", 3, 3000);
  job.hop(job.route(2), "S2", 3, 500);
}

std::string debug_info(OutputJob& job, unsigned mask) {
  job.problem().m_debug_mask = mask;
  Solution::s_in_xml_writer = true;
  PlanningOutputWriter w;
  w.write_switches();
  w.write_results();
  size_t before = text_of(w).size();
  w.write_debug_info();
  return text_of(w).substr(before);
}

struct ShowCase {
  const char* name;
  unsigned mask;
  std::vector<const char*> present;
  std::vector<const char*> absent;
};

class ShowFlags : public ::testing::TestWithParam<ShowCase> {};

TEST_P(ShowFlags, ChooseTheParts) {
  OutputJob job("output_star.xml");
  route_star(job);
  std::string text = debug_info(job, GetParam().mask);
  for (const char* s : GetParam().present) EXPECT_NE(std::string::npos, text.find(s)) << s << text;
  for (const char* s : GetParam().absent) EXPECT_EQ(std::string::npos, text.find(s)) << s << text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShowFlags,
    ::testing::Values(
        ShowCase{"none", 0, {}, {"DebugInfo"}},
        ShowCase{"duration_alone", bit(0), {}, {"DebugInfo"}},
        ShowCase{"tx_port_alone",
                 bit(2),
                 {"<DebugInfo>", "<TxPort>", "<MinTimeLag Value=\"650\" />", "<RedBeginEndByPhase>",
                  "<RedActivityByPhase>", "<TxPeriod Phase=\"1\""},
                 {"<RxPort>", "Bottlenecks", "LocalPeriod", "NonDisjunctive"}},
        ShowCase{"rx_port_alone", bit(1), {"<RxPort>", "<RxPeriod Phase=\"1\""}, {"<TxPort>"}},
        // Summary periods each need their own bit besides the summary's.
        ShowCase{"switch_summary_with_local_period",
                 bit(1) | bit(4) | bit(7),
                 {"    <LocalPeriod Start="},
                 {"<RxPeriod Start=", "<TxPeriod Start=", "<TxRxPeriod Start="}},
        ShowCase{"port_summary_all_periods",
                 bit(2) | bit(3) | bit(8) | bit(9) | bit(10),
                 {"<RxPeriod Start=", "<TxPeriod Start=", "<TxRxPeriod Start="},
                 {"<LocalPeriod Start="}},
        ShowCase{"phase_summary", bit(2) | bit(5), {"<TxRxPeriod Start="}, {"PathTxRxPeriod"}}),
    [](const ::testing::TestParamInfo<ShowCase>& info) { return std::string(info.param.name); });

TEST(DebugInfo, AnExtraTransmitPortShowsAMinTimeLagOfZero) {
  OutputJob job("output_star.xml");
  route_star(job);
  std::string text = debug_info(job, bit(2));
  EXPECT_EQ(
      "      <Port Nr=\"2\">\n"
      "\t<MinTimeLag Value=\"0\" />\n",
      lines_between(lines_between(text, "<Switch Name=\"S2\">", "</Switch>"), "<Port Nr=\"2\">",
                    "<MinTimeLag"));
}

TEST(DebugInfo, ASingleLevelListing) {
  OutputJob job("output_star.xml");
  route_star(job);
  std::string text = debug_info(job, bit(2));
  EXPECT_EQ(
      "\t<TxPort>\n"
      "\t  <Reduction Nr=\"1\">\n"
      "\t    <Phase Nr=\"1\" Leaf=\"true\" >\n"
      "\t      <Msg MsgId=\"1\" PathId=\"1\" Time=\"0\" />\n"
      "\t    </Phase>\n"
      "\t  </Reduction>\n"
      "\t</TxPort>\n",
      lines_between(lines_between(text, "<Switch Name=\"S1\">", "</Switch>"), "<TxPort>",
                    "</TxPort>"));
}

// Message 1 on level 0 and message 2 on level 2 in phase 3 both leave S1,1: the groups of the
// phases 0 (level 0), its child 1 (level 1, no frames of its own) and 4 (phase 3 of level 2).
TEST(DebugInfo, ListingByLevelWithPathPeriods) {
  OutputJob job("output_line.xml");
  job.hop(job.route(1), "S1", 1, 0);
  job.hop(job.route(2, 0, 3), "S1", 1, 9000);
  int len1 = job.message(1)->m_duration;
  int len2 = job.message(2)->m_duration;
  std::string text = debug_info(job, bit(2) | bit(6));
  std::string t1 = std::to_string(1000);
  std::string t2 = std::to_string(10000);
  EXPECT_EQ(
      "\t<TxPort>\n"
      "\t  <Reduction Nr=\"1\">\n"
      "\t    <Phase Nr=\"1\" Leaf=\"false\" >\n"
      "\t      <Msg MsgId=\"1\" PathId=\"1\" Time=\"" + t1 + "\" />\n"
      "\t    </Phase>\n"
      "\t  </Reduction>\n"
      "\t  <Reduction Nr=\"2\">\n"
      "\t  </Reduction>\n"
      "\t  <Reduction Nr=\"4\">\n"
      "\t    <Phase Nr=\"3\" Leaf=\"true\" >\n"
      "\t      <PathLocalPeriod Start=\"1000\" End=\"" + std::to_string(1000 + len1) + "\" />\n"
      "\t      <PathTxRxPeriod Start=\"1000\" End=\"" + std::to_string(10000 + len2) + "\" />\n"
      "\t      <Msg MsgId=\"2\" PathId=\"2\" Time=\"" + t2 + "\" />\n"
      "\t    </Phase>\n"
      "\t  </Reduction>\n"
      "\t</TxPort>\n",
      lines_between(text, "<TxPort>", "</TxPort>"));
}

TEST(DebugInfo, AListedDirectionsEntriesAreConsumed) {
  OutputJob job("output_star.xml");
  route_star(job);
  job.problem().m_debug_mask = bit(1) | bit(2);
  Solution::s_in_xml_writer = true;
  PlanningOutputWriter w;
  w.write_debug_info();
  for (Switch* s : job.problem().m_switches)
    for (Port* p : s->m_ports) EXPECT_TRUE(w.tx_times(p).empty() && w.rx_times(p).empty());
  EXPECT_TRUE(w.m_phase_groups.empty());
}

// Messages 1 and 2 conflict at the receive port 0 of S2, both recorded for S4; the ring check
// also named S3 a branch switch, a record with neither a conflict switch nor a port.
TEST(DebugInfo, ConflictsAtAReceivePortAndABranchSwitch) {
  OutputJob job("output_star.xml");
  route_star(job);
  Solution& sol = job.solution();
  Port* rx = job.port("S2", 0);
  sol.m_bottlenecks.append(morvik::mem_new<Bottleneck>(Bottleneck::SITE, job.sw("S4"),
                                                       job.message(2), Bottleneck::AT_RX_PORT, 1, rx));
  sol.m_bottlenecks.append(morvik::mem_new<Bottleneck>(
      Bottleneck::SITE, job.sw("S3"), job.message(1), Bottleneck::BRANCH_SWITCH, 1, job.sw("S3")));
  sol.m_bottlenecks.append(morvik::mem_new<Bottleneck>(Bottleneck::SITE, job.sw("S4"),
                                                       job.message(1), Bottleneck::AT_RX_PORT, 1, rx));
  std::string text = debug_info(job, bit(1) | bit(4));
  EXPECT_EQ(
      "  <Bottlenecks>\n"
      "    <Switch Name=\"S2\" Msgs=\"0\" >\n"
      "      <RxPort Nr=\"0\" Msgs=\"2\" />\n"
      "    </Switch>\n"
      "  </Bottlenecks>\n",
      lines_between(text, "<Bottlenecks>", "</Bottlenecks>"));
  EXPECT_EQ(
      "      <NonDisjunctiveMessages>\n"
      "\t<Msg MsgId=\"1\" >\n"
      "\t  <Switch Name=\"S2\" Used=\"0\" >\n"
      "\t    <RxPort Nr=\"0\" Used=\"1\" />\n"
      "\t  </Switch>\n"
      "\t</Msg>\n"
      "\t<Msg MsgId=\"2\" >\n"
      "\t  <Switch Name=\"S2\" Used=\"0\" >\n"
      "\t    <RxPort Nr=\"0\" Used=\"1\" />\n"
      "\t  </Switch>\n"
      "\t</Msg>\n"
      "      </NonDisjunctiveMessages>\n",
      lines_between(text, "<NonDisjunctiveMessages>", "</NonDisjunctiveMessages>"));
  // Only the branch record is left with the Solution.
  ASSERT_EQ(1, sol.m_bottlenecks.count());
  EXPECT_EQ(Bottleneck::BRANCH_SWITCH, sol.m_bottlenecks.first()->m_kind);
}

TEST(DebugInfo, OnlyBranchRecordsWriteNoBottlenecks) {
  OutputJob job("output_star.xml");
  route_star(job);
  job.solution().m_bottlenecks.append(morvik::mem_new<Bottleneck>(
      Bottleneck::SITE, job.sw("S3"), job.message(1), Bottleneck::BRANCH_SWITCH, 1, job.sw("S3")));
  std::string text = debug_info(job, bit(1) | bit(4));
  EXPECT_EQ(std::string::npos, text.find("Bottlenecks"));
  EXPECT_EQ(std::string::npos, text.find("NonDisjunctiveMessages"));
}

// Conflicts not shown (no switch summary) are freed with the writer.
TEST(DebugInfo, ConflictsNotShownAreFreed) {
  OutputJob job("output_star.xml");
  route_star(job);
  job.solution().m_bottlenecks.append(morvik::mem_new<Bottleneck>(
      Bottleneck::SITE, job.sw("S4"), job.message(1), Bottleneck::AT_SWITCH, 2, job.sw("S2")));
  std::string text = debug_info(job, bit(1));
  EXPECT_NE(std::string::npos, text.find("<Switch Name=\"S2\" Msgs=\"1\" />"));
  EXPECT_TRUE(job.solution().m_bottlenecks.empty());
}

}  // namespace
