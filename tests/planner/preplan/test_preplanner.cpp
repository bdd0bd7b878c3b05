// The preplanner's run on small networks: the calculated values (startup mode, fast forwarding,
// preamble, StartTime, bridge delays, propagation), the switch groups with their members and the
// DFP frames with their subframes, and the cases that build no groups.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "planner/model/preplanner.h"
#include "planner/model/problem.h"
#include "planner/model/solution.h"
#include "tests/planner/support/preplan_job.h"

using preplan_test::Edits;
using preplan_test::PreplanJob;

namespace {

const char* const BASE = "preplan_base.xml";

struct Subframe {
  int msg_id;
  int sf_id;
  int frame_length;
  int align;
};

std::vector<Subframe> subframes(const DfpFrame* f) {
  std::vector<Subframe> v;
  for (PreplanMessage* m : f->m_subframes)
    v.push_back({m->m_msg_id, m->m_sf_id, m->m_frame_length, m->m_align});
  return v;
}

void expect_subframes(const std::vector<Subframe>& expected, const DfpFrame* f) {
  std::vector<Subframe> got = subframes(f);
  ASSERT_EQ(expected.size(), got.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(expected[i].msg_id, got[i].msg_id) << i;
    EXPECT_EQ(expected[i].sf_id, got[i].sf_id) << i;
    EXPECT_EQ(expected[i].frame_length, got[i].frame_length) << i;
    EXPECT_EQ(expected[i].align, got[i].align) << i;
  }
}

std::vector<std::string> members(const SwitchGroup* g) {
  std::vector<std::string> v;
  for (PreplanSwitch* s : g->m_member_list)
    v.push_back(std::string(s->m_switch->m_name.c_str()) + "@" + std::to_string(s->m_pos));
  return v;
}

int valid_groups(const Preplanner& pp) {
  int n = 0;
  for (SwitchGroup* g : pp.m_groups) n += g->m_valid ? 1 : 0;
  return n;
}

}  // namespace

TEST(PreplannerRun, BaseLineCalculatedValues) {
  PreplanJob job(BASE, {});
  ASSERT_TRUE(job.plan());
  EXPECT_TRUE(job.notices().empty()) << job.document();
  Preplanner& pp = job.preplanner();
  EXPECT_EQ(Solution::PREPLANNED, job.solution().m_state);
  EXPECT_EQ(STARTUP_ADVANCED, pp.m_startup_mode);
  EXPECT_TRUE(pp.m_fast_forwarding);
  EXPECT_FALSE(pp.m_short_preamble);
  EXPECT_EQ(2000, pp.m_start_time);
  EXPECT_EQ(1, pp.m_max_redundancy);
  // Fast forwarding: MaxBridgeDelayFFW, plus 100 for the relative controller.
  EXPECT_EQ(700, job.find_switch("C")->m_bridge_delay);
  EXPECT_EQ(500, job.find_switch("D1")->m_bridge_delay);
  EXPECT_EQ(500, job.find_switch("D2")->m_bridge_delay);
  // Link delays of every hop, bridge delays of every transmitter but the sender.
  EXPECT_EQ(100, job.find_message(1)->m_propagation);
  EXPECT_EQ(700, job.find_message(2)->m_propagation);
  EXPECT_EQ(100, job.find_message(3)->m_propagation);
  EXPECT_EQ(700, job.find_message(4)->m_propagation);
}

TEST(PreplannerRun, BaseLineGroupAndFrames) {
  PreplanJob job(BASE, {});
  ASSERT_TRUE(job.plan());
  Preplanner& pp = job.preplanner();
  ASSERT_EQ(1, valid_groups(pp));
  SwitchGroup* g = pp.m_groups.first();
  ASSERT_TRUE(g->m_valid);
  EXPECT_EQ(1, g->m_id);
  EXPECT_EQ((std::vector<std::string>{"D1@1", "D2@2"}), members(g));
  EXPECT_TRUE(g->m_align);
  EXPECT_EQ(3, g->m_dwd_factor);
  // The controller's type has SFCRC16: no restart factor.
  EXPECT_EQ(0, g->m_dwd_restart_factor);
  EXPECT_EQ(3, job.find_switch("C")->m_preplan_switch->m_remaining);

  ASSERT_EQ(2, pp.m_frames.count());
  DfpFrame* in = pp.m_frames.first();
  DfpFrame* out = pp.m_frames.last();
  EXPECT_EQ(1, in->m_id);
  EXPECT_TRUE(in->m_inbound);
  EXPECT_TRUE(in->m_sf_crc16);
  EXPECT_EQ(30, in->m_length);
  EXPECT_EQ(2, in->m_msg_count);
  // Lengths 10 and 11 with an appendix of 2, the odd one aligned by one byte.
  expect_subframes({{1, 1, 30, 0}, {2, 2, 18, 1}}, in);
  EXPECT_EQ(2, out->m_id);
  EXPECT_FALSE(out->m_inbound);
  EXPECT_TRUE(out->m_sf_crc16);
  EXPECT_EQ(34, out->m_length);
  expect_subframes({{4, 2, 20, 1}, {3, 1, 34, 0}}, out);
}

TEST(PreplannerRun, OutboundFrameWithoutCrcCarriesTheWholeLength) {
  PreplanJob job(BASE, {{"<SwitchType Name=\"Dev\">\n      <SFCRC16>true", "<SwitchType Name=\"Dev\">\n      <SFCRC16>false"}});
  ASSERT_TRUE(job.plan());
  ASSERT_EQ(2, job.preplanner().m_frames.count());
  DfpFrame* out = job.preplanner().m_frames.last();
  EXPECT_FALSE(out->m_sf_crc16);
  EXPECT_TRUE(job.preplanner().m_frames.first()->m_sf_crc16);
  expect_subframes({{4, 2, 34, 1}, {3, 1, 34, 0}}, out);
}

TEST(PreplannerRun, ShortPreambleOnEveryPort) {
  std::string text = preplan_test::fixture(BASE);
  for (size_t at; (at = text.find("TxDelay=\"50\"/>")) != std::string::npos;)
    text.replace(at, 14, "TxDelay=\"50\" ShortPreamble100MBitSupported=\"true\"/>");
  PreplanJob job(text);
  ASSERT_TRUE(job.plan());
  Preplanner& pp = job.preplanner();
  EXPECT_TRUE(pp.m_short_preamble);
  // -6 byte times of ByteLengthFactor 80 off the StartTime and every bridge delay.
  EXPECT_EQ(2000 - 480, pp.m_start_time);
  EXPECT_EQ(700 - 480, job.find_switch("C")->m_bridge_delay);
  EXPECT_EQ(500 - 480, job.find_switch("D1")->m_bridge_delay);
  EXPECT_TRUE(job.find_switch("D1")->m_all_tx_short_preamble);
}

TEST(PreplannerRun, OneLongPreamblePortCostsItsSwitchTheCorrection) {
  // Only the link D1 - D2 runs with the short preamble; C and D1 transmit over the long one.
  Edits edits = {{"<Port Nr=\"1\" RxDelay=\"100\" TxDelay=\"50\"/>\n      </Ports>\n    </SwitchType>\n  </SwitchTypes>",
                  "<Port Nr=\"1\" RxDelay=\"100\" TxDelay=\"50\" ShortPreamble100MBitSupported=\"true\"/>\n      </Ports>\n    </SwitchType>\n  </SwitchTypes>"},
                 {"<Port Nr=\"0\" RxDelay=\"100\" TxDelay=\"50\"/>\n        <Port Nr=\"1\" RxDelay=\"100\" TxDelay=\"50\" Short",
                  "<Port Nr=\"0\" RxDelay=\"100\" TxDelay=\"50\" ShortPreamble100MBitSupported=\"true\"/>\n        <Port Nr=\"1\" RxDelay=\"100\" TxDelay=\"50\" Short"}};
  PreplanJob job(BASE, edits);
  ASSERT_TRUE(job.plan());
  EXPECT_FALSE(job.preplanner().m_short_preamble);
  EXPECT_FALSE(job.find_switch("C")->m_all_tx_short_preamble);
  EXPECT_FALSE(job.find_switch("D1")->m_all_tx_short_preamble);
  // D2 transmits only over the short link.
  EXPECT_TRUE(job.find_switch("D2")->m_all_tx_short_preamble);
  EXPECT_EQ(20, job.find_switch("D2")->m_bridge_delay);
  EXPECT_EQ(500, job.find_switch("D1")->m_bridge_delay);
  EXPECT_EQ(2000, job.preplanner().m_start_time);
}

TEST(PreplannerRun, EveryTypeLegacyBuildsNoGroups) {
  std::string text = preplan_test::fixture(BASE);
  for (size_t at; (at = text.find("<StartupMode>Advanced")) != std::string::npos;)
    text.replace(at, 21, "<StartupMode>Legacy");
  PreplanJob job(text);
  ASSERT_TRUE(job.plan());
  EXPECT_EQ(std::vector<std::string>{"75 Calculated=\"Legacy\""}, job.notices());
  EXPECT_EQ(-7, job.flags_result());
  Preplanner& pp = job.preplanner();
  EXPECT_EQ(Solution::PREPLANNED, job.solution().m_state);
  EXPECT_EQ(STARTUP_LEGACY, pp.m_startup_mode);
  EXPECT_TRUE(pp.m_groups.empty());
  EXPECT_TRUE(pp.m_frames.empty());
  // The calculated values stand all the same; Legacy turns fast forwarding off.
  EXPECT_FALSE(pp.m_fast_forwarding);
  EXPECT_EQ(1000, job.find_switch("C")->m_bridge_delay);
  EXPECT_EQ(2000, pp.m_start_time);
}

TEST(PreplannerRun, AdvancedMixedWithLegacyHasNoCommonMode) {
  PreplanJob job(BASE, {{"<StartupMode>Advanced", "<StartupMode>Legacy"}});
  EXPECT_FALSE(job.plan());
  EXPECT_TRUE(job.terminated());
  EXPECT_EQ(std::vector<int>{74}, job.notice_numbers());
  EXPECT_EQ(-2, job.flags_result());
  EXPECT_EQ(Solution::PREPLANNING, job.solution().m_state);
  EXPECT_EQ(STARTUP_NONE, job.preplanner().m_startup_mode);
}

TEST(PreplannerRun, BothModesWithAdvancedAreAdvanced) {
  PreplanJob job(BASE, {{"<StartupMode>Advanced", "<StartupMode>Legacy_Advanced"}});
  ASSERT_TRUE(job.plan());
  EXPECT_EQ(STARTUP_ADVANCED, job.preplanner().m_startup_mode);
  EXPECT_EQ(1, valid_groups(job.preplanner()));
}

TEST(PreplannerRun, NoFastForwardingUsesMaxBridgeDelay) {
  PreplanJob job(BASE, {{"<MaxBridgeDelayFFW>500</MaxBridgeDelayFFW>", ""}});
  ASSERT_TRUE(job.plan());
  EXPECT_FALSE(job.preplanner().m_fast_forwarding);
  EXPECT_EQ(1000, job.find_switch("C")->m_bridge_delay);
  EXPECT_EQ(800, job.find_switch("D1")->m_bridge_delay);
}

// Calculated bridge delays the model cannot hold end the job with notice 15 naming the switch;
// at the edges they stand. D1 is the first device; its link ends' transfer delays are 250 ns.
struct BridgeDelayCase {
  const char* name;
  Edits edits;
  bool short_preamble;  // on every port, so that every switch takes the correction
  std::string notice;   // empty: the run ends in state 7 with the bridge delay of D1 below
  int d1_bridge_delay;
};

class PreplannerBridgeDelays : public ::testing::TestWithParam<BridgeDelayCase> {};

std::string on_every_port_the_short_preamble(std::string text) {
  for (size_t at; (at = text.find("TxDelay=\"50\"/>")) != std::string::npos;)
    text.replace(at, 14, "TxDelay=\"50\" ShortPreamble100MBitSupported=\"true\"/>");
  return text;
}

TEST_P(PreplannerBridgeDelays, RefusedOrSet) {
  std::string text = preplan_test::edited(preplan_test::fixture(BASE), GetParam().edits);
  if (GetParam().short_preamble) text = on_every_port_the_short_preamble(text);
  PreplanJob job(text);
  bool planned = job.plan();
  if (GetParam().notice.empty()) {
    ASSERT_TRUE(planned) << job.document();
    EXPECT_EQ(Solution::PREPLANNED, job.solution().m_state);
    EXPECT_EQ(GetParam().d1_bridge_delay, job.find_switch("D1")->m_bridge_delay);
    EXPECT_TRUE(job.notices().empty()) << job.document();
  } else {
    EXPECT_FALSE(planned);
    EXPECT_TRUE(job.terminated());
    EXPECT_EQ(std::vector<std::string>{GetParam().notice}, job.notices()) << job.document();
    EXPECT_EQ(Solution::PREPLANNING, job.solution().m_state);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PreplannerBridgeDelays,
    ::testing::Values(
        // The short preamble takes 6 byte times of 90 ns off every bridge delay: D1's 500 - 540.
        BridgeDelayCase{"below_one_by_the_preamble",
                        {{"<ByteLengthFactor>80", "<ByteLengthFactor>90"}}, true,
                        "15 Switch=\"D1\" Val=\"-40\"", 0},
        BridgeDelayCase{"one_with_the_preamble",
                        {{"<MaxBridgeDelayFFW>500", "<MaxBridgeDelayFFW>481"}}, true, "", 1},
        BridgeDelayCase{"negative_of_an_absolute_type",
                        {{"<MaxBridgeDelayFFW>500", "<MaxBridgeDelayFFW>-1"}}, false,
                        "15 Switch=\"D1\" Val=\"-1\"", 0},
        // Without fast forwarding (Dev gives no MaxBridgeDelayFFW) MaxBridgeDelay counts.
        BridgeDelayCase{"zero_without_fast_forwarding",
                        {{"<MaxBridgeDelay>800</MaxBridgeDelay>\n      <MaxBridgeDelayFFW>500</MaxBridgeDelayFFW>",
                          "<MaxBridgeDelay>0</MaxBridgeDelay>"}}, false,
                        "15 Switch=\"D1\" Val=\"0\"", 0},
        // A relatively forwarding type adds 100: C's -99 becomes 1 and stands.
        BridgeDelayCase{"negative_made_up_by_relative_forwarding",
                        {{"<MaxBridgeDelayFFW>600", "<MaxBridgeDelayFFW>-99"}}, false, "", 500},
        BridgeDelayCase{"beyond_32_bits",
                        {{"<MaxBridgeDelayFFW>600", "<MaxBridgeDelayFFW>2147483600"}}, false,
                        "15 Switch=\"C\" Val=\"2147483700\"", 0},
        // The delay of a link into the switch, its transfer delay with the bridge delay.
        BridgeDelayCase{"link_end_beyond_32_bits",
                        {{"<MaxBridgeDelayFFW>500", "<MaxBridgeDelayFFW>2147483398"}}, false,
                        "15 Switch=\"D1\" Val=\"2147483648\"", 0},
        BridgeDelayCase{"link_end_at_32_bits",
                        {{"<MaxBridgeDelayFFW>500", "<MaxBridgeDelayFFW>2147483397"}}, false, "",
                        2147483397}),
    [](const ::testing::TestParamInfo<BridgeDelayCase>& info) {
      return std::string(info.param.name);
    });

// The limits of a group: each row changes the base and says whether the group still stands.
struct LimitCase {
  const char* name;
  Edits edits;
  int groups;
};

class PreplannerLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(PreplannerLimits, GroupStandsOrNot) {
  PreplanJob job(BASE, GetParam().edits);
  ASSERT_TRUE(job.plan()) << job.document();
  EXPECT_EQ(GetParam().groups, valid_groups(job.preplanner()));
  EXPECT_EQ(2 * GetParam().groups, job.preplanner().m_frames.count());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PreplannerLimits,
    ::testing::Values(
        LimitCase{"watchdog_31", {{"Length=\"10\" WatchdogFactor=\"3\"", "Length=\"10\" WatchdogFactor=\"31\""},
                                  {"Length=\"11\" WatchdogFactor=\"3\"", "Length=\"11\" WatchdogFactor=\"31\""},
                                  {"Length=\"12\" WatchdogFactor=\"3\"", "Length=\"12\" WatchdogFactor=\"31\""},
                                  {"Length=\"13\" WatchdogFactor=\"3\"", "Length=\"13\" WatchdogFactor=\"31\""}}, 1},
        LimitCase{"watchdog_32", {{"Length=\"10\" WatchdogFactor=\"3\"", "Length=\"10\" WatchdogFactor=\"32\""},
                                  {"Length=\"11\" WatchdogFactor=\"3\"", "Length=\"11\" WatchdogFactor=\"32\""},
                                  {"Length=\"12\" WatchdogFactor=\"3\"", "Length=\"12\" WatchdogFactor=\"32\""},
                                  {"Length=\"13\" WatchdogFactor=\"3\"", "Length=\"13\" WatchdogFactor=\"32\""}}, 0},
        LimitCase{"watchdog_differs", {{"Length=\"11\" WatchdogFactor=\"3\"", "Length=\"11\" WatchdogFactor=\"4\""}}, 0},
        LimitCase{"length_255", {{"Length=\"11\"", "Length=\"255\""}}, 1},
        LimitCase{"length_256", {{"Length=\"11\"", "Length=\"256\""}}, 0},
        LimitCase{"group_size_1", {{"<MaxPackgroupSwitches>4", "<MaxPackgroupSwitches>1"}}, 0},
        LimitCase{"group_size_2", {{"<MaxPackgroupSwitches>4", "<MaxPackgroupSwitches>2"}}, 1},
        // The second outbound subframe (C to D1, propagation 100) brings the payload to 26
        // bytes: (MaxSizeRED - 100) / 80 must reach 26.
        LimitCase{"budget_fits", {{"<MaxSizeRED>100000", "<MaxSizeRED>2180"}}, 1},
        LimitCase{"budget_short", {{"<MaxSizeRED>100000", "<MaxSizeRED>2179"}}, 0},
        LimitCase{"budget_overflow", {{"<MaxSizeRED>100000", "<MaxSizeRED>-2147483648"}}, 0},
        LimitCase{"one_frame_left", {{"<MaxDfpFrames>4", "<MaxDfpFrames>1"}}, 1},
        // A subframe whose size leaves 32 bits fits no frame.
        LimitCase{"appendix_beyond_32_bits", {{"<SFFrameAppendix>2", "<SFFrameAppendix>2147483647"}}, 0},
        LimitCase{"device_without_inbound",
                  {{"<Sender Switch=\"D2\"/>\n      <Receiver Switch=\"C\"/>",
                    "<Sender Switch=\"D2\"/>\n      <Receiver Switch=\"D1\"/>"}}, 0}),
    [](const ::testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

TEST(PreplannerRun, MemberWithTwoMessagesDoesNotStandInForOneWithNone) {
  // D1 receives both outbound messages and D2 none: the totals match the two members, the
  // members do not.
  PreplanJob job(BASE, {{"<Receiver Switch=\"D2\"/>\n    </Message>\n  </Messages>",
                         "<Receiver Switch=\"D1\"/>\n    </Message>\n  </Messages>"}});
  ASSERT_TRUE(job.plan());
  EXPECT_EQ(0, valid_groups(job.preplanner()));
  EXPECT_TRUE(job.preplanner().m_frames.empty());
}

TEST(PreplannerRun, ExtraMessageOfOneDirectionLeavesTheCandidateInvalid) {
  // A third inbound message (from D2): one more than the candidate's two places.
  PreplanJob job(BASE, {{"  </Messages>",
                         "    <Message MsgId=\"5\" MsgDetail=\"0\" Length=\"14\" WatchdogFactor=\"3\">\n"
                         "      <Sender Switch=\"D2\"/>\n      <Receiver Switch=\"C\"/>\n"
                         "    </Message>\n  </Messages>"}});
  ASSERT_TRUE(job.plan());
  EXPECT_EQ(0, valid_groups(job.preplanner()));
}

TEST(PreplannerRun, DeviceWithoutControllerJoinsNoGroup) {
  PreplanJob job(BASE, {{"<Switch Name=\"C\" Type=\"Ctrl\" DfpController=\"true\"/>",
                         "<Switch Name=\"C\" Type=\"Ctrl\" DfpController=\"true\"/>\n"
                         "      <Switch Name=\"X\" Type=\"Ctrl\"/>"},
                        {"DfpDevice=\"true\" AssignedController=\"C\" AlignDFP",
                         "DfpDevice=\"true\" AssignedController=\"X\" AlignDFP"}});
  ASSERT_TRUE(job.plan());
  EXPECT_EQ(std::vector<std::string>{"65 IOD=\"D2\" IOC=\"X\" Line=\"55\" Token=\"Switches\""},
            job.notices());
  EXPECT_EQ(0, valid_groups(job.preplanner()));
  // D2's messages are no DFP messages; D1's remain.
  EXPECT_EQ(nullptr, job.find_message(2));
  EXPECT_NE(nullptr, job.find_message(1));
}

TEST(PreplannerRun, NumberingRestartsWithEveryJob) {
  for (int round = 0; round < 2; ++round) {
    PreplanJob job(BASE, {});
    ASSERT_TRUE(job.plan());
    EXPECT_EQ(1, job.preplanner().m_groups.first()->m_id);
    EXPECT_EQ(1, job.preplanner().m_frames.first()->m_id);
  }
}

TEST(PreplannerModel, StartupModeFold) {
  struct Case {
    std::vector<int32_t> modes;
    int32_t common;
  } cases[] = {
      {{}, STARTUP_UNSET},
      {{STARTUP_LEGACY, STARTUP_ADVANCED}, STARTUP_NONE},
      {{STARTUP_ADVANCED, STARTUP_LEGACY}, STARTUP_NONE},
      {{STARTUP_BOTH, STARTUP_ADVANCED}, STARTUP_ADVANCED},
      {{STARTUP_BOTH}, STARTUP_BOTH},
      {{STARTUP_LEGACY, STARTUP_BOTH}, STARTUP_LEGACY},
      {{STARTUP_NONE, STARTUP_ADVANCED}, STARTUP_NONE},
  };
  for (const Case& c : cases) {
    Preplanner pp;
    for (int32_t mode : c.modes)
      pp.add_switch_type(morvik::mem_new<PreplanSwitchType>(PreplanSwitchType::SITE, nullptr, 0,
                                                            false, 1, mode, 0, 10, 0));
    EXPECT_EQ(c.common, pp.m_startup_mode);
  }
}

TEST(PreplannerModel, ModeChangeBelowAdvancedClearsFastForwardingAndPreamble) {
  Preplanner pp;
  pp.add_switch_type(morvik::mem_new<PreplanSwitchType>(PreplanSwitchType::SITE, nullptr, 0, false,
                                                        1, STARTUP_ADVANCED, 0, 10, 0));
  EXPECT_TRUE(pp.m_fast_forwarding);
  EXPECT_TRUE(pp.m_short_preamble);
  pp.add_switch_type(morvik::mem_new<PreplanSwitchType>(PreplanSwitchType::SITE, nullptr, 0, false,
                                                        1, STARTUP_BOTH, 0, 10, 0));
  EXPECT_TRUE(pp.m_fast_forwarding);
  pp.add_switch_type(morvik::mem_new<PreplanSwitchType>(PreplanSwitchType::SITE, nullptr, 0, false,
                                                        1, STARTUP_ADVANCED, 0, 0, 0));
  EXPECT_FALSE(pp.m_fast_forwarding);
  EXPECT_TRUE(pp.m_short_preamble);
}

TEST(PreplannerModel, AlignBytesAndModeTexts) {
  EXPECT_EQ(2, align_bytes(0, true));
  EXPECT_EQ(1, align_bytes(0, false));
  EXPECT_EQ(1, align_bytes(11, true));
  EXPECT_EQ(0, align_bytes(10, true));
  EXPECT_EQ(0, align_bytes(11, false));
  EXPECT_STREQ("None", startup_mode_text(STARTUP_NONE));
  EXPECT_STREQ("Legacy", startup_mode_text(STARTUP_LEGACY));
  EXPECT_STREQ("Advanced", startup_mode_text(STARTUP_ADVANCED));
  EXPECT_STREQ("Advanced", startup_mode_text(STARTUP_BOTH));
  EXPECT_STREQ("Invalid", startup_mode_text(STARTUP_UNSET));
}

TEST(PreplannerRun, PropagationBeyond32BitsLeavesNoRoom) {
  // Links of 1000000 ns (transfer delays 1000150) and D1's bridge delay as large as they leave:
  // D2's messages travel both links and D1's bridge, more than 2^31, and fit no frame, whatever
  // the budget; D1's would still fit.
  PreplanJob job(BASE, {{"<MaxSizeRED>100000", "<MaxSizeRED>2147483647"},
                        {"<MaxBridgeDelayFFW>500", "<MaxBridgeDelayFFW>2146483497"},
                        {"To=\"D1,0\" LinkDelay=\"100\"", "To=\"D1,0\" LinkDelay=\"1000000\""},
                        {"To=\"D2,0\" LinkDelay=\"100\"", "To=\"D2,0\" LinkDelay=\"1000000\""}});
  ASSERT_TRUE(job.plan()) << job.document();
  EXPECT_EQ(INT32_MAX, job.find_message(2)->m_propagation);
  EXPECT_EQ(1000000, job.find_message(1)->m_propagation);
  EXPECT_EQ(0, valid_groups(job.preplanner()));
}

TEST(PreplannerRun, TeardownAfterAFullRunChecksEveryLink) {
  morvik_test::scoped_throwing_hook hook;
  // Frames link messages, member lists link switches: destroying in any other order fails the
  // link checks of the records.
  EXPECT_NO_THROW({
    PreplanJob job(BASE, {});
    ASSERT_TRUE(job.plan());
    ASSERT_EQ(2, job.preplanner().m_frames.count());
  });
}

TEST(PreplannerRun, BranchesLeftByAnUnwoundRunAreReleased) {
  morvik_test::scoped_throwing_hook hook;
  EXPECT_NO_THROW({
    PreplanJob job(BASE, {});
    // Read and routed, but the run stops after building the branches, as a failed check between
    // building and releasing them would leave it.
    ASSERT_TRUE(job.plan(false));
    preplan_test::route_by_hand(job.problem(), job.solution());
    job.preplanner().init();
    job.preplanner().compute_propagation();
    job.preplanner().build_branches();
    ASSERT_EQ(1, job.preplanner().m_branches.count());
  });
}

TEST(PreplannerRun, UnalignedGroupFrameLengths) {
  PreplanJob job(BASE, {{" AlignDFP_Subframes=\"true\"", ""}});
  ASSERT_TRUE(job.plan());
  ASSERT_EQ(2, job.preplanner().m_frames.count());
  DfpFrame* in = job.preplanner().m_frames.first();
  EXPECT_EQ(29, in->m_length);
  expect_subframes({{1, 1, 29, 0}, {2, 2, 17, 0}}, in);
}

namespace {

// A second chain E1 - E2 on the controller's port 0, with the same kind of messages.
Edits two_chains(const char* max_dfp_frames) {
  std::string messages;
  const char* ends[4][2] = {{"E1", "C"}, {"E2", "C"}, {"C", "E1"}, {"C", "E2"}};
  for (int k = 0; k < 4; ++k)
    messages += "    <Message MsgId=\"" + std::to_string(5 + k) + "\" MsgDetail=\"0\" Length=\"" +
                std::to_string(20 + k) + "\" WatchdogFactor=\"3\">\n      <Sender Switch=\"" +
                ends[k][0] + "\"/>\n      <Receiver Switch=\"" + ends[k][1] +
                "\"/>\n    </Message>\n";
  return {{"<MaxDfpFrames>4", std::string("<MaxDfpFrames>") + max_dfp_frames},
          {"    </Switches>",
           "      <Switch Name=\"E1\" Type=\"Dev\" DfpDevice=\"true\" AssignedController=\"C\"/>\n"
           "      <Switch Name=\"E2\" Type=\"Dev\" DfpDevice=\"true\" AssignedController=\"C\"/>\n"
           "    </Switches>"},
          {"    </Links>",
           "      <Link From=\"C,0\" To=\"E1,0\" LinkDelay=\"100\"/>\n"
           "      <Link From=\"E1,1\" To=\"E2,0\" LinkDelay=\"100\"/>\n    </Links>"},
          {"  </Messages>", messages + "  </Messages>"}};
}

}  // namespace

TEST(PreplannerRun, TwoGroupsNumberTheirFramesInTurn) {
  PreplanJob job(BASE, two_chains("4"));
  ASSERT_TRUE(job.plan()) << job.document();
  Preplanner& pp = job.preplanner();
  ASSERT_EQ(2, valid_groups(pp));
  ASSERT_EQ(4, pp.m_frames.count());
  int id = 0;
  for (DfpFrame* f : pp.m_frames) {
    ++id;
    EXPECT_EQ(id, f->m_id);
    EXPECT_EQ((id + 1) / 2, f->m_group->m_id);
    EXPECT_EQ(id % 2 == 1, f->m_inbound);
  }
  EXPECT_EQ(2, job.find_switch("C")->m_preplan_switch->m_remaining);
}

TEST(PreplannerRun, ControllerServesNoMoreFramesThanItHas) {
  PreplanJob job(BASE, two_chains("1"));
  ASSERT_TRUE(job.plan());
  EXPECT_EQ(1, valid_groups(job.preplanner()));
  EXPECT_EQ(2, job.preplanner().m_frames.count());
  EXPECT_EQ(0, job.find_switch("C")->m_preplan_switch->m_remaining);
}

TEST(PreplannerRun, ThreeDevicesInGroupsOfTwo) {
  // D3 behind D2: the run D1 .. D3 is too long, D1, D2 forms the group, D3 stays alone.
  PreplanJob job(BASE, {{"<MaxPackgroupSwitches>4", "<MaxPackgroupSwitches>2"},
                        {"    </Switches>",
                         "      <Switch Name=\"D3\" Type=\"Dev\" DfpDevice=\"true\" AssignedController=\"C\"/>\n"
                         "    </Switches>"},
                        {"    </Links>",
                         "      <Link From=\"D2,1\" To=\"D3,0\" LinkDelay=\"100\"/>\n    </Links>"},
                        {"  </Messages>",
                         "    <Message MsgId=\"5\" MsgDetail=\"0\" Length=\"14\" WatchdogFactor=\"3\">\n"
                         "      <Sender Switch=\"D3\"/>\n      <Receiver Switch=\"C\"/>\n    </Message>\n"
                         "    <Message MsgId=\"6\" MsgDetail=\"0\" Length=\"15\" WatchdogFactor=\"3\">\n"
                         "      <Sender Switch=\"C\"/>\n      <Receiver Switch=\"D3\"/>\n    </Message>\n"
                         "  </Messages>"}});
  ASSERT_TRUE(job.plan()) << job.document();
  Preplanner& pp = job.preplanner();
  ASSERT_EQ(1, valid_groups(pp));
  SwitchGroup* g = pp.m_groups.first();
  EXPECT_EQ((std::vector<std::string>{"D1@1", "D2@2"}), members(g));
  EXPECT_EQ(nullptr, job.find_switch("D3")->m_preplan_switch->group());
}

namespace {

// The line closed to a ring C - D1 - D2 - C, every message redundant: each travels both ways.
Edits redundant_ring(bool dfp_in_ring) {
  Edits e = {{"    </Links>", "      <Link From=\"C,0\" To=\"D2,1\" LinkDelay=\"100\"/>\n    </Links>"}};
  for (int k = 1; k <= 4; ++k)
    e.push_back({"MsgId=\"" + std::to_string(k) + "\" MsgDetail",
                 "MsgId=\"" + std::to_string(k) + "\" RedundantMsgId=\"" + std::to_string(100 + k) +
                     "\" MsgDetail"});
  if (dfp_in_ring)
    e.push_back({"<SupportsDfpInRing>false</SupportsDfpInRing>\n      <MaxDfpFrames>",
                 "<SupportsDfpInRing>true</SupportsDfpInRing>\n      <MaxDfpFrames>"});
  return e;
}

}  // namespace

TEST(PreplannerRun, RedundantRingGroupTakesTwoFrames) {
  PreplanJob job(BASE, redundant_ring(true));
  ASSERT_TRUE(job.plan()) << job.document();
  Preplanner& pp = job.preplanner();
  EXPECT_EQ(2, pp.m_max_redundancy);
  ASSERT_EQ(8, pp.m_messages.count());
  for (PreplanMessage* m : pp.m_messages) {
    EXPECT_TRUE(m->split_flag());
    ASSERT_NE(nullptr, m->m_shadow);
    EXPECT_EQ(m, m->m_shadow->m_shadow);
  }
  ASSERT_EQ(1, valid_groups(pp));
  SwitchGroup* g = pp.m_groups.first();
  // The first branch comes from the redundant copy of C -> D2 (the longest paths lead, the list
  // sort places the copies in reverse), whose walk from its device runs D2, D1; a split copy's
  // branch keeps that order, device end first.
  EXPECT_EQ((std::vector<std::string>{"D2@1", "D1@2"}), members(g));
  // The group holds the original messages only, and a split inbound message costs two frames.
  EXPECT_EQ(1, g->m_redundant);
  EXPECT_EQ(2, job.find_switch("C")->m_preplan_switch->m_remaining);
  ASSERT_EQ(2, pp.m_frames.count());
  expect_subframes({{2, 1, 30, 1}, {1, 2, 16, 0}}, pp.m_frames.first());
}

TEST(PreplannerRun, RedundantRingWithoutDfpInRingHasNoDfpMessages) {
  PreplanJob job(BASE, redundant_ring(false));
  ASSERT_TRUE(job.plan()) << job.document();
  EXPECT_TRUE(job.preplanner().m_messages.empty());
  EXPECT_EQ(0, valid_groups(job.preplanner()));
}

// The same jobs routed by the router itself: its paths and their order of hops are what the
// preplanner reads.
TEST(PreplannerRouted, BaseLineAndRedundantRing) {
  struct Case {
    const char* name;
    Edits edits;
    std::vector<std::string> members;
    int remaining;
  } cases[] = {{"line", {}, {"D1@1", "D2@2"}, 3},
               {"ring", redundant_ring(true), {"D2@1", "D1@2"}, 2}};
  for (const Case& c : cases) {
    PreplanJob job(BASE, c.edits);
    ASSERT_TRUE(job.plan(PreplanJob::ROUTER)) << c.name << job.document();
    EXPECT_EQ(Solution::PREPLANNED, job.solution().m_state) << c.name;
    ASSERT_EQ(1, valid_groups(job.preplanner())) << c.name;
    EXPECT_EQ(c.members, members(job.preplanner().m_groups.first())) << c.name;
    EXPECT_EQ(c.remaining, job.find_switch("C")->m_preplan_switch->m_remaining) << c.name;
    EXPECT_EQ(700, job.find_message(2)->m_propagation) << c.name;
  }
}

TEST(PreplannerRun, FrameOf1440BytesLimitsTheGroup) {
  // Six devices D1 .. D6 in a line, each sending 250 bytes: six subframes carry 1500 bytes of
  // payload, five 1250.
  std::string switches, links, messages;
  for (int k = 3; k <= 6; ++k) {
    std::string d = "D" + std::to_string(k);
    switches += "      <Switch Name=\"" + d + "\" Type=\"Dev\" DfpDevice=\"true\" AssignedController=\"C\"/>\n";
    links += "      <Link From=\"D" + std::to_string(k - 1) + ",1\" To=\"" + d + ",0\" LinkDelay=\"100\"/>\n";
    messages += "    <Message MsgId=\"" + std::to_string(10 + k) +
                "\" MsgDetail=\"0\" Length=\"250\" WatchdogFactor=\"3\">\n      <Sender Switch=\"" + d +
                "\"/>\n      <Receiver Switch=\"C\"/>\n    </Message>\n"
                "    <Message MsgId=\"" + std::to_string(20 + k) +
                "\" MsgDetail=\"0\" Length=\"20\" WatchdogFactor=\"3\">\n      <Sender Switch=\"C\"/>\n"
                "      <Receiver Switch=\"" + d + "\"/>\n    </Message>\n";
  }
  PreplanJob job(BASE, {{"<MaxSizeRED>100000", "<MaxSizeRED>1000000"},
                        {"<MaxPackgroupSwitches>4", "<MaxPackgroupSwitches>8"},
                        {" AlignDFP_Subframes=\"true\"", ""},
                        {"Length=\"10\"", "Length=\"250\""},
                        {"Length=\"11\"", "Length=\"250\""},
                        {"    </Switches>", switches + "    </Switches>"},
                        {"    </Links>", links + "    </Links>"},
                        {"  </Messages>", messages + "  </Messages>"}});
  ASSERT_TRUE(job.plan()) << job.document();
  Preplanner& pp = job.preplanner();
  ASSERT_EQ(1, valid_groups(pp));
  SwitchGroup* g = nullptr;
  for (SwitchGroup* x : pp.m_groups)
    if (x->m_valid) g = x;
  EXPECT_EQ((std::vector<std::string>{"D1@1", "D2@2", "D3@3", "D4@4", "D5@5"}), members(g));
  // Five subframes of 252 bytes, the end delimiter and the CRC.
  EXPECT_EQ(5 * 252 + 4, pp.m_frames.first()->m_length);
  EXPECT_EQ(nullptr, job.find_switch("D6")->m_preplan_switch->group());
}
