// The planning output document's frame and echo sections: VersionInfo, the Copy lines and the
// switch types and topology repeated byte for byte, Globals, Messages with redundant partners,
// phases and DFP frames in their listed order; then whole documents of small networks against
// golden files (build date and fingerprints masked), each well-formed XML.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "Morvik/file.h"
#include "Morvik/memory.h"
#include "planner/model/canonical.h"
#include "planner/output/digests.h"
#include "planner/output/output.h"
#include "planner/output/output_writer.h"
#include "tests/planner/support/output_job.h"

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

// A line read from inside the echo's range carries get_line's terminator in the input text;
// rewinding for the echo must give the character back.
TEST(SwitchTypesEcho, NeverCarriesALineTerminator) {
  OutputJob job("output_star.xml");
  std::string input = read_file(data_path("output_star.xml"));
  morvik::file* in = job.problem().m_input;
  ASSERT_TRUE(in->rewind());
  while (const char* line = in->get_line())
    if (strstr(line, "<Link From=\"S2,1\"")) break;
  std::string text = section(job, [](PlanningOutputWriter& w) { w.write_switch_types(); });
  EXPECT_EQ(std::string::npos, text.find('\0'));
  size_t begin = input.find('\n', input.find("<SwitchTypes>")) + 1;
  size_t end = input.find('\n', input.find("</Topology>")) + 1;
  EXPECT_EQ("\n  <SwitchTypes>\n" + input.substr(begin, end - begin) + "\n", text);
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
  bool inbound = false;
};

class DfpFrames : public ::testing::TestWithParam<DfpCase> {};

TEST_P(DfpFrames, ListedInTheirOrder) {
  OutputJob job("output_dfp_chain.xml");
  job.problem().m_write_extended_output = GetParam().extended;
  Message* m = job.message(5);
  if (GetParam().inbound)
    for (DfpSubframe* d : m->m_subframes) d->m_direction = DfpSubframe::INBOUND;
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
        DfpCase{"without_extended_output", false, false, "</Messages>\n"},
        // An inbound frame keeps routing's order, the far end first.
        DfpCase{"inbound_far_end_first", true, false,
                "    <DfpFrame SFId=\"2\" Length=\"16\" SFLength=\"12\" Padding=\"2\" />\n"
                "    <DfpFrame SFId=\"1\" Length=\"14\" SFLength=\"10\" Padding=\"1\" "
                "PreplanFrameId=\"3\" />\n"
                "  </Message>\n"
                "</Messages>\n",
                true}),
    [](const ::testing::TestParamInfo<DfpCase>& info) { return std::string(info.param.name); });

// ---- whole documents ----

// The build date and the three fingerprints vary with the build and with the fingerprint
// feeders; each is checked for its form and then masked.
std::string masked(const std::string& text) {
  std::string out = std::regex_replace(text, std::regex("Compiled=\"[^\"]*\""), "Compiled=\"*\"");
  for (const char* name : {"InputFingerprint", "OptionsFingerprint", "OutputFingerprint"}) {
    std::regex digits(std::string("<") + name + ">[0-9a-f]{32}</" + name + ">");
    EXPECT_TRUE(std::regex_search(out, digits)) << name;
    out = std::regex_replace(out, digits, std::string("<") + name + ">*</" + name + ">");
  }
  return out;
}

bool have_xmllint() { return system("command -v xmllint >/dev/null 2>&1") == 0; }

// Whether xmllint finds the document well-formed.
void expect_well_formed(const std::string& text, const std::string& name) {
  char path[] = "/tmp/morvik_output_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(static_cast<ssize_t>(text.size()), write(fd, text.data(), text.size()));
  close(fd);
  int rc = system((std::string("xmllint --noout ") + path).c_str());
  unlink(path);
  EXPECT_EQ(0, rc) << name << " is not well-formed";
}

// The driver's order: fingerprints of input and options, the solution's canonical order and its
// fingerprint, then the document; with shared, the fingerprint and the writer walk one copy of
// the hops as the driver makes it, else each makes its own.
std::string whole_document(OutputJob& job, bool shared = false) {
  Digests digests;
  digests.compute_input_digest();
  digests.options_digest(false, 1, 'd');
  canonize_output(job.solution());
  char* text = nullptr;
  int len = 0;
  if (shared) {
    std::vector<MsgPort*> hops = solution_hops();
    digests.solution_output_digest(hops);
    write_planning_output(&text, &len, std::move(hops));
  } else {
    digests.solution_output_digest();
    write_planning_output(&text, &len);
  }
  std::string doc(text, static_cast<size_t>(len));
  free(text);
  return doc;
}

struct GoldenCase {
  const char* name;
  const char* fixture;
  void (*schedule)(OutputJob& job);
};

// Message 1 (level 0) leaves S1 at 0 and S2 as soon as it arrives; message 2 (level 2,
// phase 3) runs back from S3 at 6000.
void schedule_line(OutputJob& job) {
  SolMsg* m1 = job.route(1, 0, 1, 0);
  job.hop(m1, "S1", 1, 0);
  job.hop(m1, "S2", 1, 2650);
  SolMsg* m2 = job.route(2, 0, 3, 6000);
  job.hop(m2, "S3", 0, 6000);
  job.hop(m2, "S2", 0, 8650);
}

// The ring: message 1 reaches D2 both ways (MsgIds 1 and 4) with a receiver whose paths share
// nothing; message 2 (level 1, phase 2) and message 3 (level 2, phase 4) go to C. Every
// debug part is asked for.
void schedule_ring(OutputJob& job) {
  job.problem().m_debug_mask = 0x7ff;
  job.receiver(1, "D2", 0);
  const int d = 400 + 120 + 60 + 1500;
  SolMsg* a = job.route(1, 0, 1, 0);
  job.hop(a, "C", 1, 0);
  job.hop(a, "D1", 1, d);
  SolMsg* b = job.route(1, 1, 1, 0);
  job.hop(b, "C", 0, 0);
  job.hop(b, "D3", 0, d);
  SolMsg* c = job.route(2, 0, 2, 7000);
  job.hop(c, "D1", 0, 7000);
  SolMsg* e = job.route(3, 0, 4, 7000);
  job.hop(e, "D3", 1, 7000);
}

// The outbound chain: the frame leaves S1 with both subframes and S2 with the one for S3.
void schedule_dfp(OutputJob& job) {
  Message* m = job.message(5);
  SolMsg* sm = job.route(5, 0, 1, 0);
  MsgPort* first = job.hop(sm, "S1", 1, 0);
  MsgPort* second = job.hop(sm, "S2", 1, 3000);
  DfpSubframe* sf1 = m->m_subframes.first();
  DfpSubframe* sf2 = m->m_subframes.last();
  for (DfpSubframe* dfp : {sf2, sf1}) {
    Subframe* ssf = morvik::mem_new<Subframe>(Subframe::SITE, dfp, nullptr);
    ssf->m_length = dfp->m_length;
    ssf->m_duration = dfp->m_length * 80;
    sm->m_subframes.append(ssf);
    (dfp == sf1 ? first : second)->attach(ssf);
  }
}

class Golden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(Golden, WholeDocument) {
  OutputJob job(GetParam().fixture);
  GetParam().schedule(job);
  std::string doc = whole_document(job);
  std::string golden = data_path(std::string("output_") + GetParam().name + ".expected.xml");
  std::string got = masked(doc);
  if (getenv("MORVIK_WRITE_GOLDEN")) std::ofstream(golden, std::ios::binary) << got;
  EXPECT_EQ(read_file(golden), got);
  // The document ends with its root; an empty line follows each closing section.
  EXPECT_EQ("</IRT_PlanningOutput>\n", doc.substr(doc.size() - 22));
}

// Fingerprints included: the golden documents mask them.
TEST_P(Golden, OneHopCopySharedByFingerprintAndWriterGivesTheSameDocument) {
  std::string own;
  {
    OutputJob job(GetParam().fixture);
    GetParam().schedule(job);
    own = whole_document(job);
  }
  OutputJob job(GetParam().fixture);
  GetParam().schedule(job);
  EXPECT_EQ(own, whole_document(job, true));
}

TEST_P(Golden, IsWellFormedXml) {
  if (!have_xmllint()) GTEST_SKIP() << "xmllint is not installed";
  OutputJob job(GetParam().fixture);
  GetParam().schedule(job);
  expect_well_formed(whole_document(job), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Golden,
    ::testing::Values(GoldenCase{"line", "output_line.xml", schedule_line},
                      GoldenCase{"ring", "output_ring.xml", schedule_ring},
                      GoldenCase{"dfp_chain", "output_dfp_chain.xml", schedule_dfp}),
    [](const ::testing::TestParamInfo<GoldenCase>& info) { return std::string(info.param.name); });

TEST(WholeDocument, WithoutFingerprintsIsAFailedCheck) {
  OutputJob job("output_line.xml");
  schedule_line(job);
  EXPECT_EQ("not yet calculated", failure_of([] { write_planning_output(nullptr, nullptr); }));
}

TEST(WholeDocument, SetsTheWriterFlagAndRefusesSendTimes) {
  OutputJob job("output_line.xml");
  schedule_line(job);
  whole_document(job);
  EXPECT_TRUE(Solution::s_in_xml_writer);
  EXPECT_EQ("access from xml_writer",
            failure_of([&] { job.solution().m_solmsgs.first()->time(); }));
}

// The same network read in two orders: after the canonical orders the documents agree from
// <Messages> to their end, fingerprints included. Routing makes its records in the canonical
// order; made in another order (reverse) only the output fingerprint may differ, since records
// of equal keys keep the order the list sort leaves them in.
std::string permuted_tail(const char* fixture, bool reverse) {
  OutputJob job(fixture);
  struct Tree {
    int msg;
    int path;
    int phase;
    std::vector<std::pair<const char*, int>> hops;
  };
  std::vector<Tree> trees = {
      {20, 1, 1, {{"S1", 1}, {"S10", 1}, {"S2", 1}}},
      {3, 2, 1, {{"A", 1}}},
      {3, 3, 1, {{"S10", 0}}},
      {11, 4, 2, {{"S2", 2}}},
  };
  if (reverse) std::reverse(trees.begin(), trees.end());
  struct Hop {
    SolMsg* sm;
    const char* name;
    int nr;
    int32_t time;
  };
  std::vector<Hop> hops;
  for (const Tree& t : trees) {
    SolMsg* sm = job.route(t.msg, 0, t.phase, 100 * t.path);
    sm->m_id = t.path;
    for (size_t i = 0; i < t.hops.size(); ++i)
      hops.push_back({sm, t.hops[i].first, t.hops[i].second,
                      sm->m_time + 2650 * static_cast<int32_t>(i)});
  }
  if (reverse) std::reverse(hops.begin(), hops.end());
  for (const Hop& h : hops) job.hop(h.sm, h.name, h.nr, h.time);
  std::string doc = whole_document(job);
  return doc.substr(doc.find("  <Messages>"));
}

TEST(WholeDocument, PermutedInputsGiveTheSameDocument) {
  std::string a = permuted_tail("canonical_order_a.xml", false);
  std::string b = permuted_tail("canonical_order_b.xml", false);
  EXPECT_NE(std::string::npos, a.find("<Fingerprints>"));
  EXPECT_EQ(a, b);
  std::string c = permuted_tail("canonical_order_b.xml", true);
  EXPECT_EQ(a.substr(0, a.find("<OutputFingerprint>")), c.substr(0, c.find("<OutputFingerprint>")));
}

}  // namespace
