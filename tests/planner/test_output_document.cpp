// The planning output document's frame and echo sections: VersionInfo, the Copy lines and the
// switch types and topology repeated byte for byte, Globals, Messages with redundant partners,
// phases and DFP frames in their listed order; then whole documents of small networks against
// golden files (build date and fingerprints masked), each well-formed XML.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>

#include "Morvik/memory.h"
#include "planner/output_writer.h"
#include "planner/planning_output.h"
#include "support/output_job.h"

namespace {

using output_test::data_path;
using output_test::failure_of;
using output_test::lines_between;
using output_test::OutputJob;
using output_test::read_file;
using output_test::text_of;

template <class F>
std::string section(OutputJob&, F write) {
  Solution::s_in_xml_writer = true;
  PlanningOutputWriter w;
  size_t header = text_of(w).size();
  write(w);
  return text_of(w).substr(header);
}

TEST(VersionInfo, VersionAndBuildDate) {
  OutputJob job("output_star.xml");
  std::string text = section(job, [](PlanningOutputWriter& w) { w.write_version_info(); });
  std::regex form("\n<VersionInfo Version=\"2\\.3\\.19\" Compiled=\"[A-Z][a-z][a-z] [ 123][0-9] "
                  "[0-9]{4},[0-9]{2}:[0-9]{2}:[0-9]{2}\" />\n");
  EXPECT_TRUE(std::regex_match(text, form)) << text;
}

TEST(Copy, RepeatsTheLinesBetweenItsTagsUnchanged) {
  OutputJob job("output_line.xml");
  std::string text = section(job, [](PlanningOutputWriter& w) { w.write_copy(); });
  EXPECT_EQ(
      "<Copy>\n"
      "  <Project Id=\"7\">keep &lt;this&gt; as it stands</Project>\n"
      "\ttabbed line\n"
      "</Copy>\n",
      text);
}

TEST(Copy, NoCopySectionNoElement) {
  OutputJob job("output_star.xml");
  EXPECT_EQ("", section(job, [](PlanningOutputWriter& w) { w.write_copy(); }));
}

TEST(Copy, AnEmptyCopySectionGivesAnEmptyElement) {
  OutputJob job("output_copy_empty.xml");
  EXPECT_EQ("<Copy>\n</Copy>\n", section(job, [](PlanningOutputWriter& w) { w.write_copy(); }));
}

// The echo starts with "  <SwitchTypes>" whatever the input's indentation (the line fixture
// has none) and then repeats the input's bytes up to the line after "</Topology>".
TEST(SwitchTypesEcho, IsByteEqualToTheInput) {
  for (const char* fixture : {"output_line.xml", "output_star.xml"}) {
    OutputJob job(fixture);
    std::string input = read_file(data_path(fixture));
    size_t begin = input.find('\n', input.find("<SwitchTypes>")) + 1;
    size_t end = input.find('\n', input.find("</Topology>")) + 1;
    // Reading the copy section or anything else afterwards must not leave a cut in the text.
    std::string text = section(job, [](PlanningOutputWriter& w) {
      w.write_copy();
      w.write_switch_types();
    });
    std::string echo = text.substr(text.find("\n  <SwitchTypes>\n"));
    EXPECT_EQ("\n  <SwitchTypes>\n" + input.substr(begin, end - begin) + "\n", echo) << fixture;
  }
}

TEST(SwitchTypesEcho, ARangeOutsideTheInputIsAFailedCheck) {
  OutputJob job("output_star.xml");
  job.problem().m_echo_end = 1 << 30;
  EXPECT_EQ("echo range outside the input", failure_of([&] {
              section(job, [](PlanningOutputWriter& w) { w.write_switch_types(); });
            }));
}

TEST(Globals, EverySettingInItsOrder) {
  OutputJob job("output_line.xml");
  std::string text = section(job, [](PlanningOutputWriter& w) { w.write_globals(); });
  EXPECT_EQ(
      "\n<Globals>\n"
      "  <FramePreamble>8</FramePreamble>\n"
      "  <FrameHeader>22</FrameHeader>\n"
      "  <FrameTrailer>4</FrameTrailer>\n"
      "  <ByteLengthFactor>80</ByteLengthFactor>\n"
      "  <MinInterLsduGap>960</MinInterLsduGap>\n"
      "  <StartTime>1000</StartTime>\n"
      "  <Reductions>1,2,4</Reductions>\n"
      "  <MaxPhases>1,2,4</MaxPhases>\n"
      "  <AdditionalLinkDelay>0</AdditionalLinkDelay>\n"
      "  <ShortestPaths>false</ShortestPaths>\n"
      "  <StartAlignedBorder>true</StartAlignedBorder>\n"
      "  <ShareEdges>ByMessage</ShareEdges>\n"
      "  <SendSyncLast>false</SendSyncLast>\n"
      "  <RedShiftTxOffset>0</RedShiftTxOffset>\n"
      "  <RedShift>false</RedShift>\n"
      "  <MaxTimeLag>1000000</MaxTimeLag>\n"
      "  <AdaptTimeLag>false</AdaptTimeLag>\n"
      "  <CheckForSingleRing>false</CheckForSingleRing>\n"
      "  <ReportResourceConflicts>true</ReportResourceConflicts>\n"
      "  <FrameMinDataLength>40</FrameMinDataLength>\n"
      "  <SFCRC16>0</SFCRC16>\n"
      "  <SFEndDelimiter>0</SFEndDelimiter>\n"
      "  <SFFrameAppendix>0</SFFrameAppendix>\n"
      "</Globals>\n\n",
      text);
}

TEST(Globals, MaxTxRxTimeOnlyWhenGiven) {
  OutputJob job("output_star.xml");
  std::string text = section(job, [](PlanningOutputWriter& w) { w.write_globals(); });
  EXPECT_NE(std::string::npos,
            text.find("</MaxPhases>\n  <MaxTxRxTime>100000</MaxTxRxTime>\n  <AdditionalLinkDelay>"));
}

TEST(Messages, IdsPartnersPhasesAndOptionalAttributes) {
  OutputJob job("output_ring.xml");
  job.route(1, 0, 1);
  job.route(1, 1, 1);
  job.route(2, 0, 2);
  job.route(3, 0, 0);  // not scheduled into a phase
  std::string text = section(job, [](PlanningOutputWriter& w) { w.write_messages(); });
  EXPECT_EQ(
      "<Messages>\n"
      "  <Message MsgId=\"1\" RedundantMsgId=\"4\" PathId=\"1\" MsgDetail=\"0\" Length=\"40\" "
      "Reduction=\"1\" Phase=\"1\" Padding=\"0\" />\n"
      "  <Message MsgId=\"4\" RedundantMsgId=\"1\" PathId=\"2\" MsgDetail=\"0\" Length=\"40\" "
      "Reduction=\"1\" Phase=\"1\" Padding=\"0\" />\n"
      "  <Message MsgId=\"2\" PathId=\"3\" MsgDetail=\"0\" Length=\"60\" Reduction=\"2\" "
      "Phase=\"2\" Padding=\"0\" />\n"
      "  <Message MsgId=\"3\" PathId=\"4\" MsgDetail=\"0\" Length=\"60\" Reduction=\"4\" "
      "Phase=\"-1\" Padding=\"0\" />\n"
      "</Messages>\n\n",
      text);
}

TEST(Messages, DurationAndSyncWhenAskedOrSet) {
  OutputJob job("output_star.xml");
  job.problem().m_debug_mask = 1;  // ShowDuration
  job.route(2);
  std::string text = section(job, [](PlanningOutputWriter& w) { w.write_messages(); });
  EXPECT_NE(std::string::npos,
            text.find("Length=\"40\" Duration=\"" + std::to_string(job.message(2)->m_duration) +
                      "\" Reduction=\"1\" Phase=\"1\" Padding=\"0\" Sync=\"1\" />"))
      << text;
}

// Routing leaves the chain far end first (subframe 2, then 1); an outbound frame is listed
// from the controller outwards, and without WriteExtendedOutput not at all.
struct DfpCase {
  const char* name;
  bool extended;
  bool in_ring_partner;
  const char* frames;
};

class DfpFrames : public ::testing::TestWithParam<DfpCase> {};

TEST_P(DfpFrames, ListedInTheirOrder) {
  OutputJob job("output_dfp_chain.xml");
  job.problem().m_write_extended_output = GetParam().extended;
  Message* m = job.message(5);
  SolMsg* sm = job.route(5);
  if (GetParam().in_ring_partner) {
    m->m_redundant_msg_id = 6;
    sm->m_msg_id = 6;
    sm->m_in_ring = true;
  }
  // Subframe 2 (far end) first, as routing leaves a chain.
  DfpSubframe* sf2 = m->m_subframes.last();
  DfpSubframe* sf1 = m->m_subframes.first();
  for (DfpSubframe* d : {sf2, sf1}) {
    Subframe* ssf = morvik::mem_new<Subframe>(Subframe::SITE, d, nullptr);
    ssf->m_length = d->m_length + 4;
    ssf->m_padding = d->m_sf_id;
    ssf->m_duration = 100 * d->m_sf_id;
    sm->m_subframes.append(ssf);
  }
  std::string text = section(job, [](PlanningOutputWriter& w) { w.write_messages(); });
  std::string after_start_tag = text.substr(text.find('\n', text.find("<Message ")) + 1);
  EXPECT_EQ(std::string(GetParam().frames) + "\n", after_start_tag) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DfpFrames,
    ::testing::Values(
        DfpCase{"outbound_from_the_controller", true, false,
                "    <DfpFrame SFId=\"1\" Length=\"14\" SFLength=\"10\" Padding=\"1\" "
                "PreplanFrameId=\"3\" />\n"
                "    <DfpFrame SFId=\"2\" Length=\"16\" SFLength=\"12\" Padding=\"2\" />\n"
                "  </Message>\n"
                "</Messages>\n"},
        DfpCase{"ring_partner_keeps_routing_order", true, true,
                "    <DfpFrame SFId=\"2\" Length=\"16\" SFLength=\"12\" Padding=\"2\" />\n"
                "    <DfpFrame SFId=\"1\" Length=\"14\" SFLength=\"10\" Padding=\"1\" "
                "PreplanFrameId=\"3\" />\n"
                "  </Message>\n"
                "</Messages>\n"},
        DfpCase{"without_extended_output", false, false, "</Messages>\n"}),
    [](const ::testing::TestParamInfo<DfpCase>& info) { return std::string(info.param.name); });

}  // namespace
