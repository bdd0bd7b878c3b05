// The <Switches> section: receive listings with Local, TxPorts and ValidFrom, the messages a
// switch sends listed once, the counts and periods, and the port groups of <RedBeginEndGroup>
// with their table cells and fingerprint data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "Morvik/md5.h"
#include "planner/output/output_writer.h"
#include "tests/planner/support/output_job.h"

namespace {

using output_test::lines_between;
using output_test::OutputJob;
using output_test::text_of;

std::string switches(OutputJob&) {
  Solution::s_in_xml_writer = true;
  PlanningOutputWriter w;
  w.write_switches();
  return text_of(w);
}

// Message 1 from S1 through the hub S2 (ports 1 and 3) to S3 and S4; message 2 (sync) sent by
// S2 through port 3 and its extra port 2.
TEST(Switches, ForwardedAndSentMessagesAtTheHub) {
  OutputJob job("output_star.xml");
  SolMsg* m1 = job.route(1);
  job.hop(m1, "S1", 1, 0);
  job.hop(m1, "S2", 1, 3000);
  job.hop(m1, "S2", 3, 3000);
  SolMsg* m2 = job.route(2);
  job.hop(m2, "S2", 3, 500);
  std::string text = switches(job);
  int len = job.message(1)->m_duration;
  std::string expected =
      "  <Switch Name=\"S2\">\n"
      "    <RxPort Nr=\"0\">\n"
      "      <LineRxDelay Delay=\"650\" />\n"
      "      <Msg MsgId=\"1\" PathId=\"1\" Time=\"3000\" Local=\"false\" TxPorts=\"1,3\" />\n"
      "    </RxPort>\n"
      "    <TxLocal>\n"
      "      <Msg MsgId=\"2\" PathId=\"2\" Time=\"500\" TxPorts=\"2,3\" />\n"
      "    </TxLocal>\n";
  EXPECT_EQ(expected, lines_between(text, "<Switch Name=\"S2\">", "</TxLocal>"));
  EXPECT_NE(std::string::npos, text.find("<MsgCount Rx=\"1\" RxLocal=\"0\" TxLocal=\"2\" />"));
  // Local: message 2 sent from 500; all: up to message 1's end at 3000 + its length.
  std::string periods = "    <LocalPeriod Start=\"500\" End=\"" + std::to_string(500 + len) +
                        "\" />\n    <TxRxPeriod Start=\"500\" End=\"" +
                        std::to_string(3000 + len) + "\" />\n  </Switch>\n";
  EXPECT_NE(std::string::npos, text.find(periods)) << text;
  // S4 receives both; the sync frame also reaches its extra ports, which list no receive.
  EXPECT_NE(std::string::npos,
            text.find("<Msg MsgId=\"1\" PathId=\"1\" Time=\"" + std::to_string(3000 + 2650) +
                      "\" Local=\"true\" ValidFrom=\"" + std::to_string(3000 + 2650 + len) +
                      "\" />"));
  // Every mask is 0 again after the section.
  for (SolMsg* sm : job.solution().m_solmsgs) EXPECT_EQ(0u, sm->port_mask());
}

// A Proxy's link ends 5 and 33 set the bits 5 and 1 (the shift taken modulo 32, as in the
// 32-bit reference): the text shows port 1 only and the count is 1, in every build.
TEST(Switches, TransmitMasksOfHighProxyPortNumbers) {
  OutputJob job("output_proxy.xml");
  SolMsg* m1 = job.route(1);
  job.hop(m1, "D", 5, 0);
  job.hop(m1, "D", 33, 0);
  std::string text = switches(job);
  EXPECT_EQ(
      "    <TxLocal>\n"
      "      <Msg MsgId=\"1\" PathId=\"1\" Time=\"0\" TxPorts=\"1\" />\n"
      "    </TxLocal>\n",
      lines_between(text, "<TxLocal>", "</TxLocal>"));
  EXPECT_NE(std::string::npos, text.find("<MsgCount Rx=\"0\" RxLocal=\"0\" TxLocal=\"1\" />"));
}

// An outbound DFP frame whose hop carries no Subframe: the station that consumes it lists it
// with SFId 1 and without TxPorts; ValidFrom takes off the subframe's tail (the message's
// padding 0, FrameTrailer 4, SFEndDelimiter 1, times 80) since the sender's type checks CRC16.
TEST(Switches, ADfpFrameWithoutASubframeAtItsHopReadsAsSubframeOne) {
  OutputJob job("output_dfp_chain.xml");
  SolMsg* sm = job.route(5);
  job.hop(sm, "S1", 1, 0);
  job.hop(sm, "S2", 1, 3000);
  std::string text = switches(job);
  int len = job.message(5)->m_duration;
  EXPECT_NE(std::string::npos,
            text.find("<Msg MsgId=\"5\" SFId=\"1\" PathId=\"1\" Time=\"2650\" Local=\"true\" "
                      "ValidFrom=\"" + std::to_string(2650 + len - 80 * 5) + "\" />"))
      << text;
}

TEST(Switches, ASwitchNoMessagePassesHasOnlyAnEmptyGroupAndZeroCounts) {
  OutputJob job("output_line.xml");
  SolMsg* m1 = job.route(1);
  job.hop(m1, "S1", 1, 0);
  std::string text = switches(job);
  EXPECT_EQ(
      "  <Switch Name=\"S3\">\n"
      "    <RedBeginEndGroup>\n"
      "    </RedBeginEndGroup>\n"
      "    <MsgCount Rx=\"0\" RxLocal=\"0\" TxLocal=\"0\" />\n"
      "  </Switch>\n",
      lines_between(text, "<Switch Name=\"S3\">", "</Switch>"));
}

TEST(Switches, DurationOnlyWithShowDuration) {
  OutputJob job("output_line.xml");
  SolMsg* m1 = job.route(1);
  job.hop(m1, "S1", 1, 0);
  std::string plain = switches(job);
  EXPECT_EQ(std::string::npos, plain.find("Duration="));
  job.problem().m_debug_mask = 1u << PlanningOutputWriter::SHOW_DURATION;
  std::string with = switches(job);
  int len = job.message(1)->m_duration;
  EXPECT_NE(std::string::npos, with.find("<LocalPeriod Start=\"1000\" End=\"" +
                                         std::to_string(1000 + len) + "\" Duration=\"" +
                                         std::to_string(len) + "\" />"))
      << with;
}

TEST(Switches, RedundancyLevelOfARedundantReceiver) {
  OutputJob job("output_star.xml");
  job.message(1)->m_targets.first()->m_redundancy = 2;  // S3
  job.receiver(1, "S3", 1);
  SolMsg* m1 = job.route(1);
  job.hop(m1, "S2", 1, 3000);
  std::string text = switches(job);
  EXPECT_NE(std::string::npos, text.find("Local=\"true\" RedundancyLevel=\"partial\" ValidFrom="))
      << text;
}

// Four trees of message 2 (level 2) in phases 1 to 4 reach S2,1 at 10, 20, 30 and 40: a
// receive entry ends at its own time, and with two groups allowed the cheapest split is
// {3,4} ending at 40 and {1,2} ending at 20, both starting at 0 without RedShift.
struct GroupCase {
  const char* name;
  int limit;
  const char* groups;
};

class RedBeginEndGroup : public ::testing::TestWithParam<GroupCase> {};

TEST_P(RedBeginEndGroup, GroupsTheReceivePhasesOfAPort) {
  OutputJob job("output_line.xml");
  for (SwitchType* t : job.problem().m_switch_types) t->m_max_rx_tx_end_groups = GetParam().limit;
  const int arrival_offset = 2650 + 1000;  // hop delay and StartTime
  for (int nr = 1; nr <= 4; ++nr) {
    SolMsg* sm = job.route(2, 0, nr);
    job.hop(sm, "S3", 0, 10 * nr - arrival_offset);
  }
  Solution::s_in_xml_writer = true;
  PlanningOutputWriter w;
  w.write_switches();
  std::string text = text_of(w);
  EXPECT_EQ(std::string("      <Port Nr=\"1\">\n") + GetParam().groups + "      </Port>\n",
            lines_between(text, "<Port Nr=\"1\">", "</Port>"));
  Port* p = job.port("S2", 1);
  if (GetParam().limit == 2) {
    EXPECT_EQ(20, w.port_group_time(p, 1, 0, 1));
    EXPECT_EQ(20, w.port_group_time(p, 2, 0, 1));
    EXPECT_EQ(40, w.port_group_time(p, 3, 0, 1));
    EXPECT_EQ(0, w.port_group_time(p, 4, 0, 0));
  }
  EXPECT_EQ(-1, w.port_group_time(p, 1, 1, 1));  // no transmit group
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RedBeginEndGroup,
    ::testing::Values(
        GroupCase{"two_groups", 2,
                  "\t<RxPeriodGroup Nr=\"0\" Start=\"0\" End=\"40\" Phase=\"3,4\" />\n"
                  "\t<RxPeriodGroup Nr=\"1\" Start=\"0\" End=\"20\" Phase=\"1,2\" />\n"},
        // A limit of 0 leaves no room for a group; it counts as one.
        GroupCase{"limit_zero_counts_as_one", 0,
                  "\t<RxPeriodGroup Nr=\"0\" Start=\"0\" End=\"40\" Phase=\"1,2,3,4\" />\n"},
        GroupCase{"room_for_each_phase", 4,
                  "\t<RxPeriodGroup Nr=\"0\" Start=\"0\" End=\"40\" Phase=\"4\" />\n"
                  "\t<RxPeriodGroup Nr=\"1\" Start=\"0\" End=\"30\" Phase=\"3\" />\n"
                  "\t<RxPeriodGroup Nr=\"2\" Start=\"0\" End=\"20\" Phase=\"2\" />\n"
                  "\t<RxPeriodGroup Nr=\"3\" Start=\"0\" End=\"10\" Phase=\"1\" />\n"},
        // A limit far above the number of phases groups as one group per phase, without
        // tables of the limit's size.
        GroupCase{"limit_far_above_the_phases", 2147483647,
                  "\t<RxPeriodGroup Nr=\"0\" Start=\"0\" End=\"40\" Phase=\"4\" />\n"
                  "\t<RxPeriodGroup Nr=\"1\" Start=\"0\" End=\"30\" Phase=\"3\" />\n"
                  "\t<RxPeriodGroup Nr=\"2\" Start=\"0\" End=\"20\" Phase=\"2\" />\n"
                  "\t<RxPeriodGroup Nr=\"3\" Start=\"0\" End=\"10\" Phase=\"1\" />\n"}),
    [](const ::testing::TestParamInfo<GroupCase>& info) { return std::string(info.param.name); });

// The fingerprint context holds, per switch, its name and per group the number, start and end
// as little-endian words and the phase text.
TEST(RedBeginEndGroupDigest, FeedsNamesAndGroupData) {
  OutputJob job("output_line.xml");
  for (int nr = 1; nr <= 2; ++nr) {
    SolMsg* sm = job.route(2, 0, nr);
    job.hop(sm, "S3", 0, 10 * nr - 3650);
  }
  std::string got;
  {
    Solution::s_in_xml_writer = true;
    PlanningOutputWriter w;
    w.write_switches();
    got = w.m_md5.hex_digest();
  }
  morvik::md5 expected;
  auto word = [&](uint32_t v) {
    unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                          static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    expected.update(b, 4);
  };
  expected.update("S1", 2);
  expected.update("S2", 2);
  // S2,1 receives phases 1 and 2 (ends 10, 20): two groups.
  word(0);
  word(0);
  word(20);
  expected.update("2", 1);
  word(1);
  word(0);
  word(10);
  expected.update("1", 1);
  expected.update("S3", 2);
  // S3,0 sends both: one transmit group per phase, ending a hop delay or a frame length after
  // each send, whichever is later.
  int len = job.message(2)->m_duration;
  auto tx_end = [&](int nr) { return std::max(10 * nr, 10 * nr - 2650 + len); };
  word(0);
  word(0);
  word(tx_end(2));
  expected.update("2", 1);
  word(1);
  word(0);
  word(tx_end(1));
  expected.update("1", 1);
  EXPECT_EQ(std::string(expected.hex_digest()), got);
}

}  // namespace
