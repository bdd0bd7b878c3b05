// The preplanning input reader: the preplanner's switch-type and switch records, the IO roles and
// controllers, the saved section positions, and the notices of the preplanning sections.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "planner/model/preplanner.h"
#include "planner/model/problem.h"
#include "tests/planner/support/preplan_job.h"

using preplan_test::Edits;
using preplan_test::PreplanJob;

namespace {

const char* const BASE = "preplan_base.xml";

PreplanSwitchType* record_of(PreplanJob& job, const char* type_name) {
  for (PreplanSwitchType* t : job.preplanner().m_switch_types)
    if (strcmp(t->m_type->m_name.c_str(), type_name) == 0) return t;
  return nullptr;
}

}  // namespace

TEST(PreplanInput, BaseRecords) {
  PreplanJob job(BASE, {});
  ASSERT_EQ(0, job.read()) << job.document();
  Preplanner& pp = job.preplanner();
  EXPECT_EQ(100000, pp.m_max_size_red);
  EXPECT_EQ(4, pp.m_max_packgroup_switches);
  EXPECT_EQ(2, job.problem().m_sf_frame_appendix);

  ASSERT_EQ(2, pp.m_switch_types.count());
  PreplanSwitchType* ctrl = record_of(job, "Ctrl");
  PreplanSwitchType* dev = record_of(job, "Dev");
  ASSERT_TRUE(ctrl && dev);
  // SFCRC16 drops the restart factor.
  EXPECT_EQ(0, ctrl->m_dwd_restart_factor);
  EXPECT_EQ(4, ctrl->m_max_dfp_frames);
  EXPECT_EQ(INT32_MAX, dev->m_max_dfp_frames);
  EXPECT_EQ(STARTUP_ADVANCED, dev->m_startup_mode);
  EXPECT_EQ(800, dev->m_max_bridge_delay);
  EXPECT_EQ(500, dev->m_max_bridge_delay_ffw);
  EXPECT_EQ(2000, dev->m_min_fso);
  EXPECT_TRUE(dev->m_type->m_absolute);

  ASSERT_EQ(3, pp.m_switches.count());
  PreplanSwitch* c = job.find_switch("C")->m_preplan_switch;
  PreplanSwitch* d1 = job.find_switch("D1")->m_preplan_switch;
  PreplanSwitch* d2 = job.find_switch("D2")->m_preplan_switch;
  ASSERT_TRUE(c && d1 && d2);
  EXPECT_EQ(c, pp.m_switches.first());
  EXPECT_TRUE(c->m_is_ioc);
  EXPECT_FALSE(c->m_is_iod);
  EXPECT_EQ(4, c->m_remaining);
  EXPECT_EQ(nullptr, c->m_controller);
  EXPECT_TRUE(d1->m_is_iod);
  EXPECT_EQ(c, d1->m_controller);
  EXPECT_EQ(0, d1->m_remaining);
  EXPECT_FALSE(d1->m_align);
  EXPECT_TRUE(d2->m_align);
  EXPECT_EQ(ctrl, c->m_type);
  EXPECT_EQ(0, job.find_switch("D1")->m_bridge_delay);
}

TEST(PreplanInput, SectionPositionsCoverTheSectionsBody) {
  std::string text = preplan_test::fixture(BASE);
  PreplanJob job(text);
  ASSERT_EQ(0, job.read());
  const Preplanner& pp = job.preplanner();
  std::string globals = text.substr(pp.m_globals_pos[0], pp.m_globals_pos[1] - pp.m_globals_pos[0]);
  EXPECT_EQ(0u, globals.find("    <MinInterLsduGap>0"));
  EXPECT_EQ(globals.size() - 13, globals.rfind("  </Globals>\n"));
  std::string messages =
      text.substr(pp.m_messages_pos[0], pp.m_messages_pos[1] - pp.m_messages_pos[0]);
  EXPECT_EQ(0u, messages.find("    <Message MsgId=\"1\""));
  EXPECT_EQ(messages.size() - 14, messages.rfind("  </Messages>\n"));
  EXPECT_LT(0, job.problem().m_echo_begin);
  EXPECT_LT(job.problem().m_echo_begin, job.problem().m_echo_end);
}

TEST(PreplanInput, ControllerMayFollowItsDevices) {
  PreplanJob job(BASE, {{"      <Switch Name=\"C\" Type=\"Ctrl\" DfpController=\"true\"/>\n", ""},
                        {"    </Switches>",
                         "      <Switch Name=\"C\" Type=\"Ctrl\" DfpController=\"true\"/>\n    </Switches>"}});
  ASSERT_EQ(0, job.read()) << job.document();
  EXPECT_EQ(job.find_switch("C")->m_preplan_switch,
            job.find_switch("D1")->m_preplan_switch->m_controller);
  EXPECT_EQ(job.find_switch("D1")->m_preplan_switch, job.preplanner().m_switches.first());
}

TEST(PreplanInput, TypeDetails) {
  PreplanJob job(BASE, {{"<MaxDfpFrames>4</MaxDfpFrames>", "<MaxDfpFeed>5</MaxDfpFeed>"},
                        {"<SFCRC16>true</SFCRC16>\n      <DWD_RestartFactor>3",
                         "<SFCRC16>false</SFCRC16>\n      <DWD_RestartFactor>3"},
                        {"<Port Nr=\"1\" RxDelay=\"100\" TxDelay=\"50\"/>",
                         "<Port Nr=\"1\" RxDelay=\"100\" TxDelay=\"50\" "
                         "ShortPreamble100MBitSupported=\"true\"/>"}});
  ASSERT_EQ(0, job.read()) << job.document();
  PreplanSwitchType* ctrl = record_of(job, "Ctrl");
  EXPECT_EQ(3, ctrl->m_dwd_restart_factor);
  EXPECT_EQ(0, ctrl->m_type->m_max_dfp_feed);
  EXPECT_FALSE(ctrl->m_type->m_short_preamble(0));
  EXPECT_TRUE(ctrl->m_type->m_short_preamble(1));
  // A controller of a type without MaxDfpFrames may serve any number of frames.
  EXPECT_EQ(INT32_MAX, job.find_switch("C")->m_preplan_switch->m_remaining);
}

TEST(PreplanInput, StartupModeCodes) {
  struct Case {
    const char* text;
    int32_t code;
  } cases[] = {{"Legacy", 1},          {"Advanced", 2},       {"Legacy Advanced", 3},
               {"Advanced+Legacy", 3}, {"LegacyAdvanced", 0}, {"None", 0},
               {"legacy", 0},          {"Advanced Legacy!", 0}, {"", 0}};
  for (const Case& c : cases) EXPECT_EQ(c.code, parse_startup_mode(c.text)) << c.text;
}

TEST(PreplanInput, StartupModeOfTwoWordsIsRead) {
  // The controller's type names both modes as the document writes them; the device's type stays
  // Advanced, so the common mode is Advanced and the job goes on.
  struct Case {
    const char* text;
    int32_t code;
  } cases[] = {{"Legacy Advanced", STARTUP_BOTH},
               {"Advanced Legacy", STARTUP_BOTH},
               {"\"Legacy Advanced\"", STARTUP_BOTH},
               {" Legacy_Advanced ", STARTUP_BOTH},
               {"Legacy  Advanced", STARTUP_BOTH},
               {"Legacy\n        Advanced", STARTUP_BOTH},
               {"Advanced", STARTUP_ADVANCED}};
  for (const Case& c : cases) {
    PreplanJob job(BASE, {{"<StartupMode>Advanced</StartupMode>",
                           std::string("<StartupMode>") + c.text + "</StartupMode>"}});
    ASSERT_EQ(0, job.read()) << c.text << job.document();
    EXPECT_EQ(c.code, record_of(job, "Ctrl")->m_startup_mode) << c.text;
    EXPECT_EQ(STARTUP_ADVANCED, job.preplanner().m_startup_mode) << c.text;
  }
}

// Faults of the preplanning sections: the edit, the notices in order, and whether the job ended.
struct FaultCase {
  const char* name;
  Edits edits;
  std::vector<std::string> notices;  // number, then the details before Line
  bool terminated;
};

class PreplanInputFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(PreplanInputFaults, Notices) {
  PreplanJob job(BASE, GetParam().edits);
  job.read();
  std::vector<std::string> got;
  for (const std::string& line : job.notices()) got.push_back(line.substr(0, line.find(" Line=")));
  EXPECT_EQ(GetParam().notices, got) << job.document();
  EXPECT_EQ(GetParam().terminated, job.terminated());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PreplanInputFaults,
    ::testing::Values(
        FaultCase{"device_and_controller",
                  {{"Name=\"D1\" Type=\"Dev\" DfpDevice=\"true\"",
                    "Name=\"D1\" Type=\"Dev\" DfpDevice=\"true\" DfpController=\"true\""}},
                  {"63"},
                  true},
        FaultCase{"device_without_controller",
                  {{"DfpDevice=\"true\" AssignedController=\"C\"/>", "DfpDevice=\"true\"/>"}},
                  {"64"},
                  true},
        FaultCase{"controller_without_frames",
                  {{"<MaxDfpFrames>4</MaxDfpFrames>", "<MaxDfpFrames>0</MaxDfpFrames>"}},
                  {"71"},
                  true},
        FaultCase{"startup_mode_none",
                  {{"<StartupMode>Advanced</StartupMode>", "<StartupMode>None</StartupMode>"}},
                  {"73"},
                  true},
        FaultCase{"startup_mode_missing",
                  {{"<StartupMode>Advanced</StartupMode>", ""}},
                  {"2 Var=\"StartupMode\"", "73"},
                  true},
        FaultCase{"startup_mode_of_three_words",
                  {{"<StartupMode>Advanced</StartupMode>",
                    "<StartupMode>Legacy and Advanced</StartupMode>"}},
                  {"73"},
                  true},
        // Only the startup mode joins words: any other one-word setting still ends at the first.
        FaultCase{"forwarding_mode_of_two_words",
                  {{"<ForwardingMode>Relative", "<ForwardingMode>Relative Absolute"}},
                  {"4 Tag1=\"ForwardingMode\" Tag2=\"Absolute\""},
                  true},
        FaultCase{"forwarding_mode_unknown",
                  {{"<ForwardingMode>Relative", "<ForwardingMode>Sideways"}},
                  {"76"},
                  true},
        FaultCase{"start_time_in_globals",
                  {{"<MaxPackgroupSwitches>4</MaxPackgroupSwitches>",
                    "<MaxPackgroupSwitches>4</MaxPackgroupSwitches>\n    <StartTime>5</StartTime>"}},
                  {"8 Var=\"StartTime\""},
                  true},
        FaultCase{"frame_preamble_in_globals",
                  {{"<FrameHeader>22", "<FramePreamble>8</FramePreamble>\n    <FrameHeader>22"}},
                  {"8 Var=\"FramePreamble\""},
                  true},
        FaultCase{"controller_unknown",
                  {{"DfpDevice=\"true\" AssignedController=\"C\"/>",
                    "DfpDevice=\"true\" AssignedController=\"Nobody\"/>"}},
                  {"11 Switch=\"Nobody\""},
                  true},
        FaultCase{"controller_not_a_controller",
                  {{"DfpDevice=\"true\" AssignedController=\"C\"/>",
                    "DfpDevice=\"true\" AssignedController=\"D2\"/>"}},
                  {"65 IOD=\"D1\" IOC=\"D2\""},
                  false},
        FaultCase{"max_size_red_missing", {{"<MaxSizeRED>100000</MaxSizeRED>", ""}},
                  {"2 Var=\"MaxSizeRED\""}, false},
        // Every required setting of <Globals> left out: the preplanning reader's own set (with
        // MaxSizeRED and the frame settings, without FramePreamble), last declared first; then
        // the ByteLengthFactor of 0 is refused.
        FaultCase{"globals_required_all_missing",
                  {{"<MinInterLsduGap>0</MinInterLsduGap>", ""},
                   {"<Reductions>1</Reductions>", ""},
                   {"<MaxPhases>1</MaxPhases>", ""},
                   {"<ByteLengthFactor>80</ByteLengthFactor>", ""},
                   {"<MaxSizeRED>100000</MaxSizeRED>", ""},
                   {"<FrameHeader>22</FrameHeader>", ""},
                   {"<FrameTrailer>4</FrameTrailer>", ""},
                   {"<FrameMinDataLength>40</FrameMinDataLength>", ""},
                   {"<SFFrameAppendix>2</SFFrameAppendix>", ""},
                   {"<SFCRC16>2</SFCRC16>", ""},
                   {"<SFEndDelimiter>2</SFEndDelimiter>", ""},
                   {"<MaxPackgroupSwitches>4</MaxPackgroupSwitches>", ""}},
                  {"2 Var=\"MaxPackgroupSwitches\"", "2 Var=\"SFEndDelimiter\"",
                   "2 Var=\"SFCRC16\"", "2 Var=\"SFFrameAppendix\"",
                   "2 Var=\"FrameMinDataLength\"", "2 Var=\"FrameTrailer\"",
                   "2 Var=\"FrameHeader\"", "2 Var=\"MaxSizeRED\"",
                   "2 Var=\"ByteLengthFactor\"", "2 Var=\"MaxPhases\"", "2 Var=\"Reductions\"",
                   "2 Var=\"MinInterLsduGap\"", "15 Val=\"0\""},
                  true},
        // Byte counts of a DFP frame below 0.
        FaultCase{"sf_frame_appendix_negative",
                  {{"<SFFrameAppendix>2", "<SFFrameAppendix>-1"}},
                  {"15 Val=\"-1\""},
                  true},
        FaultCase{"sf_crc16_negative",
                  {{"<SFCRC16>2</SFCRC16>", "<SFCRC16>-2147483648</SFCRC16>"}},
                  {"15 Val=\"-2147483648\""},
                  true},
        FaultCase{"sf_end_delimiter_negative",
                  {{"<SFEndDelimiter>2", "<SFEndDelimiter>-1"}},
                  {"15 Val=\"-1\""},
                  true},
        // A link end's transfer delay (LinkDelay + the receive and transmit delays of 100 and
        // 50) outside 0 .. 1048575: the first link's end at D1 is checked first.
        FaultCase{"link_end_negative",
                  {{"LinkDelay=\"100\"", "LinkDelay=\"-151\""}},
                  {"15 Val=\"-1\""},
                  true},
        FaultCase{"link_end_beyond_the_limit",
                  {{"LinkDelay=\"100\"", "LinkDelay=\"1048426\""}},
                  {"15 Val=\"1048576\""},
                  true},
        FaultCase{"rx_delay_beyond_32_bits",
                  {{"<MinFSO>2000</MinFSO>\n      <Ports>\n        <Port Nr=\"0\" RxDelay=\"100\"",
                    "<MinFSO>2000</MinFSO>\n      <Ports>\n        <Port Nr=\"0\" RxDelay=\"2147483647\""}},
                  {"15 Val=\"2147483797\""},
                  true},
        FaultCase{"tx_delay_negative",
                  {{"<Port Nr=\"1\" RxDelay=\"100\" TxDelay=\"50\"/>",
                    "<Port Nr=\"1\" RxDelay=\"100\" TxDelay=\"-2147483648\"/>"}},
                  {"15 Val=\"-2147483448\""},
                  true},
        // The gap behind a frame: negative, or beyond 32 bits with the longest frame's 3120 ns
        // (13 bytes and the header and trailer of 26, at 80 ns a byte).
        FaultCase{"gap_negative",
                  {{"<MinInterLsduGap>0", "<MinInterLsduGap>-2147483648"}},
                  {"15 Val=\"-2147483648\""},
                  true},
        FaultCase{"type_gap_negative",
                  {{"<ForwardingMode>Absolute", "<AdditionalLsduGap>-1</AdditionalLsduGap>\n      <ForwardingMode>Absolute"}},
                  {"15 Val=\"-1\""},
                  true},
        FaultCase{"gap_with_the_longest_frame_beyond_32_bits",
                  {{"<MinInterLsduGap>0", "<MinInterLsduGap>2147480528"}},
                  {"15 Val=\"2147483648\""},
                  true},
        // A frame of FrameHeader + FrameTrailer + Length (22 + 4 - 100) bytes below 0.
        FaultCase{"frame_shorter_than_no_bytes",
                  {{"Length=\"10\"", "Length=\"-100\""}},
                  {"15 Msg=\"1\" Val=\"-74\""},
                  true},
        // A DFP frame padded to FrameMinDataLength: (22 + 4 + 30000000) bytes of 80 ns.
        FaultCase{"padded_dfp_frame_beyond_32_bits",
                  {{"<FrameMinDataLength>40", "<FrameMinDataLength>30000000"},
                   {"MsgId=\"1\" MsgDetail=\"0\" Length=\"10\" WatchdogFactor=\"3\">",
                    "MsgId=\"1\" MsgDetail=\"0\" Length=\"10\" SFId=\"1\">\n      "
                    "<Direction>inbound</Direction>"}},
                  {"15 Val=\"2400002080\""},
                  true},
        // Checked on a document read without error only: the job ends with the earlier error.
        FaultCase{"link_end_after_an_error",
                  {{"LinkDelay=\"100\"", "LinkDelay=\"-151\""},
                   {"<MaxSizeRED>100000</MaxSizeRED>", ""}},
                  {"2 Var=\"MaxSizeRED\""},
                  false}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// The edges of the ranges that the faults above leave: each reads without a notice.
TEST(PreplanInput, ValuesAtTheLimitsAreRead) {
  const Edits cases[] = {
      {{"<SFFrameAppendix>2", "<SFFrameAppendix>0"},
       {"<SFCRC16>2</SFCRC16>", "<SFCRC16>0</SFCRC16>"},
       {"<SFEndDelimiter>2", "<SFEndDelimiter>0"}},
      {{"LinkDelay=\"100\"", "LinkDelay=\"-150\""}},
      {{"LinkDelay=\"100\"", "LinkDelay=\"1048425\""}},
      // A negative gap of the job made up by the sending type's own.
      {{"<MinInterLsduGap>0", "<MinInterLsduGap>-5"},
       {"<ForwardingMode>Relative", "<AdditionalLsduGap>5</AdditionalLsduGap>\n      <ForwardingMode>Relative"},
       {"<ForwardingMode>Absolute", "<AdditionalLsduGap>5</AdditionalLsduGap>\n      <ForwardingMode>Absolute"}},
      {{"<MinInterLsduGap>0", "<MinInterLsduGap>2147480527"}},
      {{"Length=\"10\"", "Length=\"-26\""}},
      // Frames without subframes are not padded in a preplanning job.
      {{"<FrameMinDataLength>40", "<FrameMinDataLength>30000000"}},
  };
  for (const Edits& edits : cases) {
    PreplanJob job(BASE, edits);
    EXPECT_EQ(0, job.read()) << edits.front().second << job.document();
  }
}

TEST(PreplanInput, ReaderNeedsThePreplanner) {
  morvik_test::scoped_throwing_hook hook;
  reader_test::ReaderJob job(preplan_test::fixture(BASE));
  morvik_test::failed_check c = morvik_test::failure_of([] { read_preplanning_input(); });
  EXPECT_EQ("not yet instanciated", c.message);
}
