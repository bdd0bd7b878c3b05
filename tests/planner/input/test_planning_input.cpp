// The planning input document: a table of fixture documents (data/input_*.xml), each run through
// the read_input tool as a whole process and compared with its .expected file (result, notices
// with their details, Line and Token, log lines); then the values the sections store in the
// problem, read in process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Morvik/list_sort.h"
#include "planner/input/xml_reader.h"
#include "planner/model/problem.h"
#include "planner/model/solution.h"
#include "tests/planner/support/reader_job.h"

namespace {

using reader_test::ReaderJob;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// ---- the fixture table ----

struct expectation {
  int result = 0;
  std::vector<std::string> notices;
  std::vector<std::string> log;
};

// Lines of an .expected file: "# ..." comments, "result N", "notice N details...", "log text".
expectation read_expectation(const std::string& path) {
  expectation e;
  std::istringstream in(read_file(path));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line.compare(0, 7, "result ") == 0)
      e.result = std::atoi(line.c_str() + 7);
    else if (line.compare(0, 7, "notice ") == 0)
      e.notices.push_back(line.substr(7));
    else if (line.compare(0, 4, "log ") == 0)
      e.log.push_back(line.substr(4));
    else
      ADD_FAILURE() << path << ": unreadable line " << line;
  }
  return e;
}

std::vector<std::string> fixture_cases() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(MORVIK_TEST_DATA)) {
    std::string name = entry.path().filename().string();
    const std::string suffix = ".expected";
    if (name.compare(0, 6, "input_") == 0 && name.size() > suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      names.push_back(name.substr(0, name.size() - suffix.size()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The tool is built next to this test program.
std::string tool_path() {
  std::string self = testing::internal::GetArgvs()[0];
  size_t slash = self.find_last_of("/\\");
  return (slash == std::string::npos ? std::string(".") : self.substr(0, slash)) + "/read_input";
}

struct tool_run {
  int result;
  std::string out;
  std::string err;
};

tool_run run_tool(const std::string& input, const std::string& tag) {
  std::string base = testing::TempDir() + "read_input_" + tag;
#ifdef _WIN32
  // The command interpreter takes the outer quotes off and gives the whole exit code back.
  std::string cmd = "\"\"" + tool_path() + "\" \"" + input + "\" >\"" + base + ".out\" 2>\"" +
                    base + ".err\"\"";
  tool_run r;
  r.result = std::system(cmd.c_str());
#else
  std::string cmd = "'" + tool_path() + "' '" + input + "' >'" + base + ".out' 2>'" + base +
                    ".err'; echo $? >'" + base + ".rc'";
  tool_run r;
  r.result = 1000;
  if (std::system(cmd.c_str()) != 0) return r;
  // The exit status is the result's low byte.
  int status = std::atoi(read_file(base + ".rc").c_str());
  r.result = status > 127 ? status - 256 : status;
#endif
  r.out = read_file(base + ".out");
  r.err = read_file(base + ".err");
  std::remove((base + ".out").c_str());
  std::remove((base + ".err").c_str());
  std::remove((base + ".rc").c_str());
  return r;
}

class InputDocument : public testing::TestWithParam<std::string> {};

TEST_P(InputDocument, GivesItsNoticesAndResult) {
  const std::string dir = MORVIK_TEST_DATA;
  expectation e = read_expectation(dir + "/" + GetParam() + ".expected");
  tool_run r = run_tool(dir + "/" + GetParam() + ".xml", GetParam());
  EXPECT_EQ(e.result, r.result);
  EXPECT_EQ(e.notices, reader_test::notice_lines(r.out));
  // Whatever happened, the error document is complete.
  EXPECT_NE(std::string::npos, r.out.find("</IRT_PlanningErrors>")) << r.out;
  EXPECT_EQ(std::string::npos, r.err.find("failed assertion")) << r.err;
  EXPECT_EQ(std::string::npos, r.err.find("memory leak")) << r.err;
  for (const std::string& l : e.log) EXPECT_NE(std::string::npos, r.err.find(l)) << l;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, InputDocument, testing::ValuesIn(fixture_cases()),
                         [](const testing::TestParamInfo<std::string>& info) {
                           return info.param.substr(6);
                         });

// ---- values stored in the problem ----

const char* const HEAD =
    "<IRT_PlanningInput Name=\"net\" Description=\"a b\">\n"
    "<Globals>\n"
    "<MinInterLsduGap>960</MinInterLsduGap> <Reductions>1,2,4</Reductions>\n"
    "<MaxPhases>1,2,2</MaxPhases> <ByteLengthFactor>8</ByteLengthFactor>\n"
    "<FramePreamble>8</FramePreamble> <FrameHeader>22</FrameHeader>\n"
    "<FrameTrailer>4</FrameTrailer> <FrameMinDataLength>40</FrameMinDataLength>\n";

const char* const NETWORK =
    "<SwitchTypes>\n"
    "<SwitchType Name=\"T\"> <PeerToPeerJitter>0</PeerToPeerJitter> <SFCRC16>false</SFCRC16>\n"
    "<ForwardingMode>Absolute</ForwardingMode>\n"
    "<Ports> <Port Nr=\"0\" RxDelay=\"100\" TxDelay=\"50\"/> <Port Nr=\"1\" RxDelay=\"100\" "
    "TxDelay=\"50\"/> </Ports>\n"
    "</SwitchType>\n"
    "</SwitchTypes>\n"
    "<Topology>\n"
    "<Switches>\n"
    "<Switch Name=\"S1\" Type=\"T\" BridgeDelay=\"2000\"/> <Switch Name=\"S2\" Type=\"T\" "
    "BridgeDelay=\"2000\"/> <Switch Name=\"S3\" Type=\"T\" BridgeDelay=\"2000\"/>\n"
    "</Switches>\n"
    "<Links>\n"
    "<Link From=\"S1,1\" To=\"S2,0\" LinkDelay=\"500\"/> <Link From=\"S2,1\" To=\"S3,0\" "
    "LinkDelay=\"500\"/>\n"
    "</Links>\n"
    "</Topology>\n";

std::string document(const std::string& globals, const std::string& messages) {
  return std::string(HEAD) + globals + "</Globals>\n" + NETWORK + "<Messages>\n" + messages +
         "</Messages>\n</IRT_PlanningInput>\n";
}

std::vector<int> values(const morvik::array<int>& a) {
  std::vector<int> v;
  for (int32_t i = a.low(); i <= a.high(); ++i) v.push_back(a(i));
  return v;
}

Message* message(Problem& p, int msg_id) {
  for (Message* m : p.m_messages)
    if (m->m_msg_id == msg_id) return m;
  return nullptr;
}

// A document of a <Globals> alone, with the given lists.
std::string globals_document(const std::string& reductions, const std::string& max_phases) {
  return "<IRT_PlanningInput Name=\"n\" Description=\"d\">\n<Globals>"
         "<MinInterLsduGap>0</MinInterLsduGap><Reductions>" +
         reductions + "</Reductions><MaxPhases>" + max_phases +
         "</MaxPhases><ByteLengthFactor>8</ByteLengthFactor><FramePreamble>0</"
         "FramePreamble><FrameHeader>0</FrameHeader><FrameTrailer>0</"
         "FrameTrailer><FrameMinDataLength>0</FrameMinDataLength></Globals>\n"
         "</IRT_PlanningInput>\n";
}

TEST(PlanningGlobals, OptionalSettingsTakeTheirDefaults) {
  ReaderJob job(document("", ""));
  ASSERT_EQ(0, job.read());
  Problem& p = job.problem();
  EXPECT_STREQ("net", p.m_name.c_str());
  EXPECT_STREQ("a b", p.m_description.c_str());
  EXPECT_EQ(2147483647, p.m_max_tx_rx_time);
  EXPECT_EQ(1000000, p.m_max_time_lag);
  EXPECT_EQ(60, p.m_min_relative_forwarder_chain);
  EXPECT_TRUE(p.m_start_aligned_border && p.m_inbound_grows && p.m_outbound_shrinks &&
              p.m_with_timeshift && p.m_write_extended_output && p.m_report_resource_conflicts);
  EXPECT_FALSE(p.m_shortest_paths || p.m_send_sync_last || p.m_red_shift || p.m_adapt_time_lag ||
               p.m_use_old_fso || p.m_check_for_single_rings);
  EXPECT_EQ(Problem::SHARE_BY_MESSAGE, p.m_share_edges);
  EXPECT_EQ((std::vector<int>{1, 2, 4}), values(p.m_reductions));
  EXPECT_EQ((std::vector<int>{1, 2, 2}), values(p.m_max_phases));
}

TEST(PlanningGlobals, ReductionListsGetTheirLeadingOneTogether) {
  struct {
    const char* reductions;
    const char* max_phases;
    std::vector<int> red;
    std::vector<int> mp;
  } cases[] = {
      {"2,4", "2,4", {1, 2, 4}, {1, 2, 4}},
      {"1,2,4,8", "1,2,4,8", {1, 2, 4, 8}, {1, 2, 4, 8}},
      // Blanks between tokens are lost: the text is 124.
      {"1 2 4", "1 2 4", {1, 124}, {1, 124}},
  };
  for (const auto& c : cases) {
    ReaderJob job(globals_document(c.reductions, c.max_phases));
    job.read();
    EXPECT_EQ(c.red, values(job.problem().m_reductions)) << c.reductions;
    EXPECT_EQ(c.mp, values(job.problem().m_max_phases)) << c.max_phases;
  }
}

TEST(PlanningGlobals, PhaseCountEndsWhereThePhaseTreeEnds) {
  // 1 and n levels of 217 (1 + 151 * 217 = 32768): the tree's 16-bit index holds 151 levels of
  // them, not 152. A small width keeps the tree small.
  for (int n : {151, 152}) {
    std::string list = "1";
    for (int k = 0; k < n; ++k) list += ",217";
    ReaderJob job(globals_document(list, list));
    int result = job.read();
    if (n == 151) {
      ASSERT_EQ(0, result);
      Solution s;
      EXPECT_EQ(32768, s.phase_count());
    } else {
      EXPECT_TRUE(job.terminated());
      EXPECT_EQ((std::vector<std::string>{"29 Val=\"217\" Line=\"2\" Token=\"Globals\""}),
                job.notices());
    }
  }
}

TEST(PlanningGlobals, SettingsAndOverridesReachMessages) {
  ReaderJob job(document(
      "<StartTime>200</StartTime> <ShareEdges>Always</ShareEdges> <Reduction>2</Reduction>",
      "<Message MsgId=\"1\" MsgDetail=\"3\" Length=\"20\"> <Reduction>4</Reduction> "
      "<Phase>2</Phase>"
      " <Sender Switch=\"S1\" Time=\"1000\"/> <Receiver Switch=\"S3\"/> </Message>\n"));
  ASSERT_EQ(0, job.read());
  Message* m = message(job.problem(), 1);
  ASSERT_TRUE(m);
  // The Reduction override of 2 puts the message on level 1 whatever its own Reduction says.
  EXPECT_EQ(1, m->m_level);
  EXPECT_EQ(2, m->m_phase);
  EXPECT_EQ(3, m->m_msg_detail);
  EXPECT_TRUE(m->broadcast());
  EXPECT_EQ(800, m->m_sources.first()->m_time);
  EXPECT_EQ(Sender::FIXED_TIME, m->m_sources.first()->m_kind);
  // Padded from 20 to FrameMinDataLength 40: (22 + 4 + 40) * 8.
  EXPECT_EQ(20, m->m_padding);
  EXPECT_EQ(40, m->m_length);
  EXPECT_EQ(528, m->m_duration);
}

TEST(PlanningDebugInfo, BitsOfTheShowElements) {
  struct {
    const char* body;
    unsigned mask;
  } cases[] = {{"<ShowAll>true</ShowAll>", 0x7FF},
               {"<ShowTxPort>true</ShowTxPort>", 4},
               {"<ShowDuration>true</ShowDuration><ShowTxRxPeriod>true</ShowTxRxPeriod>", 0x401},
               {"", 0}};
  for (const auto& c : cases) {
    ReaderJob job(std::string("<IRT_PlanningInput Name=\"n\" Description=\"d\">\n<DebugInfo>") +
                  c.body + "</DebugInfo>\n</IRT_PlanningInput>\n");
    EXPECT_EQ(0, job.read());
    EXPECT_EQ(c.mask, job.problem().m_debug_mask) << c.body;
  }
}

TEST(PlanningCopy, RangeOfTheLinesBetweenTheTags) {
  struct {
    const char* text;
    int first;
    int last;
  } cases[] = {
      // <Copy> on line 3, </Copy> on line 7: lines 4 to 6 are repeated.
      {"<IRT_PlanningInput Name=\"n\" Description=\"d\">\n\n<Copy> rest is dropped\na\n<b>\n c \n"
       "  </Copy> ignored\n</IRT_PlanningInput>\n",
       3, 5},
      // Empty: nothing is repeated.
      {"<IRT_PlanningInput Name=\"n\" Description=\"d\">\n<Copy>\n</Copy>\n</IRT_PlanningInput>\n",
       2, 1},
  };
  for (const auto& c : cases) {
    ReaderJob job(c.text);
    EXPECT_EQ(0, job.read());
    EXPECT_EQ(c.first, job.problem().m_copy_first);
    EXPECT_EQ(c.last, job.problem().m_copy_last);
  }
}

TEST(PlanningCopy, LaterNoticesCarryTrueLineNumbers) {
  ReaderJob job(
      "<IRT_PlanningInput Name=\"n\" Description=\"d\">\n<Copy>\nx\ny\n</Copy>\n<Bogus>\n"
      "</IRT_PlanningInput>\n");
  job.read();
  EXPECT_EQ((std::vector<std::string>{"6 Tag=\"Bogus\" Line=\"6\" Token=\"Bogus\""}),
            job.notices());
}

TEST(PlanningSwitchTypes, StoredDelaysStartTimeAndMode) {
  ReaderJob job(document("<StartTime>300</StartTime>", ""));
  ASSERT_EQ(0, job.read());
  Problem& p = job.problem();
  SwitchType* t = p.m_switch_types.first();
  ASSERT_TRUE(t);
  EXPECT_EQ(100, t->m_rx_delay(1));
  EXPECT_EQ(50, t->m_tx_delay(0));
  // Ports that the type does not list.
  EXPECT_EQ(-1, t->m_rx_delay(2));
  EXPECT_EQ(-1, t->m_tx_delay(3));
  EXPECT_EQ(-1, t->m_start_time_tx);
  EXPECT_TRUE(t->m_absolute);
}

TEST(PlanningSwitchTypes, ForwardingModeCodes) {
  struct {
    const char* text;
    int code;
  } cases[] = {{"Absolute", 0},           {"Relative", 1}, {"Absolute Relative", 1},
               {"Relative,Absolute", 1},  {"Both", -1},    {"relative", -1},
               {"Absolute Absolute", -1}, {"", -1}};
  for (const auto& c : cases) EXPECT_EQ(c.code, XmlReader::parse_forwarding_mode(c.text)) << c.text;
}

TEST(PlanningSwitchTypes, StartTimeTxIsRelativeToStartTime) {
  ReaderJob job(std::string(HEAD) +
                "<StartTime>300</StartTime></Globals>\n<SwitchTypes>\n"
                "<SwitchType Name=\"P\"> <StartTimeTx>100</StartTimeTx> <Proxy>true</Proxy>"
                " <PeerToPeerJitter>0</PeerToPeerJitter> <SFCRC16>true</SFCRC16>"
                " <ForwardingMode>Relative</ForwardingMode> <Ports> </Ports> </SwitchType>\n"
                "</SwitchTypes>\n</IRT_PlanningInput>\n");
  EXPECT_EQ(-2, job.read());
  SwitchType* t = job.problem().m_switch_types.first();
  ASSERT_TRUE(t);
  EXPECT_EQ(-200, t->m_start_time_tx);
  EXPECT_TRUE(t->m_proxy);
  EXPECT_EQ(0, t->m_rx_delay(0));
  EXPECT_EQ((std::vector<std::string>{"51 Line=\"9\" Token=\"Ports\""}), job.notices());
}

TEST(PlanningTopology, LinkEndsSortedByNameWithTheirCorners) {
  ReaderJob job(
      std::string(HEAD) + "<AdditionalLinkDelay>7</AdditionalLinkDelay></Globals>\n" +
      "<SwitchTypes>\n<SwitchType Name=\"P\"> <Proxy>true</Proxy>"
      " <PeerToPeerJitter>0</PeerToPeerJitter> <SFCRC16>true</SFCRC16>"
      " <ForwardingMode>Relative</ForwardingMode> <Ports> </Ports> </SwitchType>\n"
      "</SwitchTypes>\n<Topology>\n<Switches>\n<Switch Name=\"S2\" Type=\"P\" "
      "BridgeDelay=\"0\" X=\"3\" Y=\"4\"/> <Switch Name=\"S1\" Type=\"P\" BridgeDelay=\"0\"/>\n"
      "</Switches>\n<Links>\n<Link From=\"S2,1\" To=\"S1,7\" LinkDelay=\"500\"> <Corner X=\"1\""
      " Y=\"2\"/> <Corner X=\"5\"/> </Link>\n</Links>\n</Topology>\n</IRT_PlanningInput>\n");
  ASSERT_EQ(0, job.read());
  Problem& p = job.problem();
  ASSERT_EQ(1, p.m_links.count());
  Link* l = p.m_links.first();
  // A Proxy's link ends may use any port number from 0 up.
  EXPECT_STREQ("S1", l->m_source->m_switch->m_name.c_str());
  EXPECT_EQ(7, l->m_source->m_nr);
  EXPECT_STREQ("S2", l->m_target->m_switch->m_name.c_str());
  EXPECT_EQ(1, l->m_target->m_nr);
  EXPECT_EQ(507, l->m_delay);
  ASSERT_EQ(2, l->m_corners.count());
  EXPECT_EQ(1, l->m_corners.first()->m_x);
  EXPECT_EQ(2, l->m_corners.first()->m_y);
  EXPECT_EQ(5, l->m_corners.last()->m_x);
  EXPECT_EQ(0, l->m_corners.last()->m_y);
  // Switch indexes follow the input order.
  for (Switch* s : p.m_switches) EXPECT_EQ(s->m_name.c_str()[1] == '2' ? 0 : 1, s->m_index);
}

TEST(PlanningTopology, EchoOffsetsAreLineStarts) {
  std::string text = document("", "");
  ReaderJob job(text);
  ASSERT_EQ(0, job.read());
  size_t begin = text.find("<SwitchTypes>\n") + strlen("<SwitchTypes>\n");
  size_t end = text.find("</Topology>\n") + strlen("</Topology>\n");
  EXPECT_EQ((int)begin, job.problem().m_echo_begin);
  EXPECT_EQ((int)end, job.problem().m_echo_end);
}

const char* const DFP_GLOBALS =
    "<SFCRC16>2</SFCRC16> <SFEndDelimiter>1</SFEndDelimiter> <SFFrameAppendix>2</SFFrameAppendix>";

TEST(PlanningMessages, DfpFrameIsCompletedAndSorted) {
  ReaderJob job(
      document(DFP_GLOBALS,
               "<Message MsgId=\"7\" MsgDetail=\"0\" Length=\"12\" SFId=\"2\" RedundantMsgId=\"8\">"
               " <Direction>outbound</Direction> <Sender Switch=\"S1\"/> <Receiver Switch=\"S3\"/> "
               "</Message>\n"
               "<Message MsgId=\"7\" MsgDetail=\"0\" Length=\"10\" SFId=\"1\" RedundantMsgId=\"8\">"
               " <Direction>outbound</Direction> <Sender Switch=\"S1\"/> <Receiver Switch=\"S2\"/> "
               "</Message>\n"));
  ASSERT_EQ(0, job.read());
  Problem& p = job.problem();
  ASSERT_EQ(1, p.m_messages.count());
  Message* m = p.m_messages.first();
  // 10 + 12, two appendices of 2, the end delimiter 1 and the checksum 2; no padding, since an
  // outbound frame may shrink.
  EXPECT_EQ(29, m->m_length);
  EXPECT_EQ(0, m->m_padding);
  EXPECT_EQ((22 + 4 + 29) * 8, m->m_duration);
  EXPECT_EQ(1, m->m_sources.count());
  EXPECT_EQ(2, m->m_targets.count());
  ASSERT_EQ(2, m->m_subframes.count());
  EXPECT_EQ(1, m->m_subframes.first()->m_sf_id);
  EXPECT_EQ(2, m->m_subframes.last()->m_sf_id);
  // Each outbound subframe's station is the receiver of its own element.
  EXPECT_STREQ("S2", m->m_subframes.first()->m_station->m_switch->m_name.c_str());
  EXPECT_STREQ("S3", m->m_subframes.last()->m_station->m_switch->m_name.c_str());
  EXPECT_EQ(2, m->m_red_subframes.count());
}

TEST(PlanningMessages, InboundFrameIsPaddedWhenItMayNotGrow) {
  ReaderJob job(document(std::string(DFP_GLOBALS) + "<InboundGrows>false</InboundGrows>",
                         "<Message MsgId=\"7\" MsgDetail=\"0\" Length=\"10\" SFId=\"1\"> "
                         "<Direction>inbound</Direction>"
                         " <Sender Switch=\"S1\"/> <Receiver Switch=\"S3\"/> </Message>\n"));
  ASSERT_EQ(0, job.read());
  Message* m = job.problem().m_messages.first();
  // 10 + 2 + 1 + 2 = 15, padded to 40.
  EXPECT_EQ(25, m->m_padding);
  EXPECT_EQ(40, m->m_length);
  EXPECT_EQ(0, m->m_red_subframes.count());
  EXPECT_STREQ("S1", m->m_subframes.first()->m_station->m_switch->m_name.c_str());
}

TEST(PlanningMessages, DuplicateEndsAreRemovedAfterSorting) {
  ReaderJob job(document(
      "",
      "<Message MsgId=\"1\" MsgDetail=\"0\" Length=\"40\"> <Sender Switch=\"S3\"/> <Sender "
      "Switch=\"S1\"/> <Sender Switch=\"S3\"/> <Sender Switch=\"S2\"/> <Receiver Switch=\"S2\"/>"
      " <Receiver Switch=\"S1\"/> </Message>\n"));
  EXPECT_EQ(-2, job.read());
  Message* m = job.problem().m_messages.first();
  ASSERT_EQ(3, m->m_sources.count());
  // Sorted S1, S2, S3, and left with its last element first.
  std::string order;
  for (Sender* s : m->m_sources) order += s->m_switch->m_name.c_str();
  EXPECT_EQ("S3S1S2", order);
}

TEST(PlanningMessages, StationsSurviveTheRemovalOfDuplicates) {
  // Both elements of each frame name the same station switch: the duplicate is removed with a
  // warning, and the subframe whose station it was takes the entry that stays.
  ReaderJob job(document(
      DFP_GLOBALS,
      "<Message MsgId=\"7\" MsgDetail=\"0\" Length=\"10\" SFId=\"1\"> "
      "<Direction>inbound</Direction> <Sender Switch=\"S1\"/> <Receiver Switch=\"S3\"/> "
      "</Message>\n"
      "<Message MsgId=\"7\" MsgDetail=\"0\" Length=\"10\" SFId=\"2\"> "
      "<Direction>inbound</Direction> <Sender Switch=\"S1\"/> <Receiver Switch=\"S3\"/> "
      "</Message>\n"
      "<Message MsgId=\"8\" MsgDetail=\"0\" Length=\"10\" SFId=\"1\"> "
      "<Direction>outbound</Direction> <Sender Switch=\"S1\"/> <Receiver Switch=\"S3\"/> "
      "</Message>\n"
      "<Message MsgId=\"8\" MsgDetail=\"0\" Length=\"10\" SFId=\"2\"> "
      "<Direction>outbound</Direction> <Sender Switch=\"S1\"/> <Receiver Switch=\"S3\"/> "
      "</Message>\n"));
  EXPECT_EQ(-7, job.read());
  for (int id : {7, 8}) {
    Message* m = message(job.problem(), id);
    ASSERT_TRUE(m);
    ASSERT_EQ(1, m->m_sources.count());
    ASSERT_EQ(1, m->m_targets.count());
    Station* stays = id == 7 ? static_cast<Station*>(m->m_sources.first())
                             : static_cast<Station*>(m->m_targets.first());
    for (DfpSubframe* f : m->m_subframes) EXPECT_EQ(stays, f->m_station) << id;
  }
}

TEST(PlanningMessages, PriorityComesFromThePreviousReceiver) {
  ReaderJob job(document(
      "",
      "<Message MsgId=\"1\" MsgDetail=\"0\" Length=\"40\"> <Sender Switch=\"S1\"/> <Receiver "
      "Switch=\"S3\" Priority=\"6\"/> </Message>\n"
      "<Message MsgId=\"2\" MsgDetail=\"0\" Length=\"40\"> <Sender Switch=\"S1\"/> <Receiver "
      "Switch=\"S3\"/> </Message>\n"));
  ASSERT_EQ(0, job.read());
  EXPECT_EQ(0, message(job.problem(), 1)->m_priority);
  EXPECT_EQ(6, message(job.problem(), 2)->m_priority);
  EXPECT_EQ(0, message(job.problem(), 1)->m_index);
  EXPECT_EQ(1, message(job.problem(), 2)->m_index);
}

// A redundant message's second half is a frame of its RedundantMsgId: every frame id is taken
// once, by a MsgId or a RedundantMsgId, whichever of the two comes first.
TEST(PlanningMessages, FrameIdsAreTakenOnce) {
  auto msg = [](const char* ids) {
    return std::string("<Message ") + ids +
           " MsgDetail=\"0\" Length=\"40\"> <Sender Switch=\"S1\"/> <Receiver Switch=\"S3\" "
           "Redundancy=\"2\"/> </Message>\n";
  };
  struct {
    const char* what;
    std::string messages;
    std::vector<std::string> notices;
  } cases[] = {
      {"distinct ids", msg("MsgId=\"1\" RedundantMsgId=\"101\"") + msg("MsgId=\"2\" RedundantMsgId=\"102\""),
       {}},
      {"its own MsgId", msg("MsgId=\"1\" RedundantMsgId=\"1\""), {"13 Msg=\"1\""}},
      {"an earlier MsgId", msg("MsgId=\"1\" RedundantMsgId=\"101\"") + msg("MsgId=\"2\" RedundantMsgId=\"1\""),
       {"13 Msg=\"1\""}},
      {"a later MsgId", msg("MsgId=\"1\" RedundantMsgId=\"2\"") + msg("MsgId=\"2\" RedundantMsgId=\"102\""),
       {"13 Msg=\"2\""}},
      {"another RedundantMsgId", msg("MsgId=\"1\" RedundantMsgId=\"101\"") + msg("MsgId=\"2\" RedundantMsgId=\"101\""),
       {"13 Msg=\"101\""}},
  };
  for (const auto& c : cases) {
    ReaderJob job(document("", c.messages));
    int result = job.read();
    std::vector<std::string> numbers;
    for (const std::string& n : job.notices()) numbers.push_back(n.substr(0, n.find(" Line")));
    EXPECT_EQ(c.notices, numbers) << c.what;
    EXPECT_EQ(c.notices.empty() ? 0 : -2, result) << c.what;
  }
}

// A DFP element whose MsgId is a plain message's read before it is refused wherever that plain
// message's sender stands: on the frame's chain, off it, at the element's own station, or with
// a redundant partner.
TEST(PlanningMessages, DfpElementsDoNotJoinAPlainMessage) {
  const std::string plain =
      "<Message MsgId=\"5\" MsgDetail=\"0\" Length=\"40\">\n      <Sender Switch=\"K1\"/>\n"
      "      <Receiver Switch=\"PLC\"/>";
  struct {
    const char* what;
    std::string to;
  } cases[] = {
      {"sender on the chain", plain},
      {"sender off the chain",
       "<Message MsgId=\"5\" MsgDetail=\"0\" Length=\"40\">\n      <Sender Switch=\"K3\"/>\n"
       "      <Receiver Switch=\"PLC\"/>"},
      {"sender at the station",
       "<Message MsgId=\"5\" MsgDetail=\"0\" Length=\"40\">\n      <Sender Switch=\"K2\"/>\n"
       "      <Receiver Switch=\"PLC\"/>"},
      {"redundant plain message",
       "<Message MsgId=\"5\" RedundantMsgId=\"6\" MsgDetail=\"0\" Length=\"40\">\n"
       "      <Sender Switch=\"K1\"/>\n      <Receiver Switch=\"PLC\" Redundancy=\"2\"/>"},
  };
  const std::string fixture =
      read_file(std::string(MORVIK_TEST_DATA) + "/input_dfp_joins_plain_message.xml");
  for (const auto& c : cases) {
    std::string text = fixture;
    size_t at = text.find(plain);
    ASSERT_NE(std::string::npos, at);
    text.replace(at, plain.size(), c.to);
    ReaderJob job(text);
    EXPECT_EQ(-2, job.read()) << c.what;
    std::vector<std::string> notices = job.notices();
    ASSERT_FALSE(notices.empty()) << c.what;
    EXPECT_EQ(0u, notices[0].find("13 Msg=\"5\"")) << c.what << " " << notices[0];
  }
}

TEST(PlanningMessages, TimeLagsOfEveryLinkEnd) {
  ReaderJob job(
      document("<MaxTimeLag>1000</MaxTimeLag> <AdaptTimeLag>true</AdaptTimeLag>",
               "<Message MsgId=\"1\" MsgDetail=\"0\" Length=\"40\"> <Sender Switch=\"S1\"/>"
               " <Receiver Switch=\"S3\"/> </Message>\n"));
  ASSERT_EQ(0, job.read());
  // Reference duration (22 + 4 + 40) * 8 = 528 plus the preamble 8 * 8; min lag adds
  // MinInterLsduGap 960. Max lag: 500 + 100 + 50 + bridge delay 2000 = 2650.
  for (Link* l : job.problem().m_links) {
    for (int end = 0; end < 2; ++end) {
      EXPECT_EQ(528 + 64 + 960, l->m_min_lag[end]);
      EXPECT_EQ(2650 - (528 + 64 + 960), l->m_lag_adjust[end]);
    }
  }
}

TEST(PlanningMessages, SecondSectionCompletesEachMessageOnce) {
  std::string text = document(
      DFP_GLOBALS,
      "<Message MsgId=\"1\" MsgDetail=\"0\" Length=\"20\"> <Sender Switch=\"S1\"/> "
      "<Receiver Switch=\"S3\"/> </Message>\n"
      "<Message MsgId=\"9\" MsgDetail=\"0\" Length=\"50\" SFId=\"1\" RedundantMsgId=\"10\">"
      " <Direction>outbound</Direction> <Sender Switch=\"S1\"/> <Receiver Switch=\"S3\"/> "
      "</Message>\n"
      "<Message MsgId=\"7\" MsgDetail=\"0\" Length=\"12\" SFId=\"2\" RedundantMsgId=\"8\">"
      " <Direction>outbound</Direction> <Sender Switch=\"S1\"/> <Receiver Switch=\"S3\"/> "
      "</Message>\n");
  // The second section adds a message and the first subframe of frame 7.
  text.insert(text.find("</IRT_PlanningInput>"),
              "<Messages>\n"
              "<Message MsgId=\"2\" MsgDetail=\"0\" Length=\"20\"> <Sender Switch=\"S1\"/> "
              "<Receiver Switch=\"S2\"/> </Message>\n"
              "<Message MsgId=\"7\" MsgDetail=\"0\" Length=\"10\" SFId=\"1\" "
              "RedundantMsgId=\"8\"> <Direction>outbound</Direction> <Sender Switch=\"S1\"/>"
              " <Receiver Switch=\"S2\"/> </Message>\n"
              "</Messages>\n");
  ReaderJob job(text);
  ASSERT_EQ(0, job.read());
  Problem& p = job.problem();
  struct {
    int msg_id;
    int length;
    int padding;
    int red_subframes;
  } cases[] = {
      // Padded to FrameMinDataLength 40.
      {1, 40, 20, 0},
      {2, 40, 20, 0},
      // 50 and one appendix 2, the end delimiter 1 and the checksum 2, once.
      {9, 55, 0, 1},
      // 10 + 12 and two appendices, though its first subframe came after its first completion.
      {7, 29, 0, 2},
  };
  for (const auto& c : cases) {
    Message* m = message(p, c.msg_id);
    ASSERT_TRUE(m) << c.msg_id;
    EXPECT_EQ(c.length, m->m_length) << c.msg_id;
    EXPECT_EQ((22 + 4 + c.length) * 8, m->m_duration) << c.msg_id;
    EXPECT_EQ(c.padding, m->m_padding) << c.msg_id;
    EXPECT_EQ(c.red_subframes, m->m_red_subframes.count()) << c.msg_id;
  }
  Message* frame = message(p, 7);
  ASSERT_EQ(2, frame->m_subframes.count());
  EXPECT_EQ(1, frame->m_subframes.first()->m_sf_id);
  EXPECT_EQ(1, frame->m_red_subframes.first()->m_sf_id);
}

TEST(PlanningMessages, LaterGlobalsPlaceTheMessagesAgain) {
  // Read on level 2 of 1,2,4; the second <Globals> leaves 1,4, where Reduction 4 is level 1.
  std::string text = document(
      "", "<Message MsgId=\"1\" MsgDetail=\"0\" Length=\"40\"> <Reduction>4</Reduction> "
          "<Phase>2</Phase> <Sender Switch=\"S1\"/> <Receiver Switch=\"S3\"/> </Message>\n");
  std::string later = HEAD;
  later.replace(later.find("1,2,4"), 5, "1,4");
  later.replace(later.find("1,2,2"), 5, "1,4");
  text.insert(text.find("</IRT_PlanningInput>"), later.substr(later.find("<Globals>")) +
                                                     "</Globals>\n");
  ReaderJob job(text);
  ASSERT_EQ(0, job.read());
  Message* m = job.problem().m_messages.first();
  EXPECT_EQ(1, m->m_level);
  EXPECT_EQ(2, m->m_phase);
}

TEST(PlanningMessages, PreplanningSkipsTheCompletion) {
  ReaderJob job(document(DFP_GLOBALS,
                         "<Message MsgId=\"7\" MsgDetail=\"0\" Length=\"10\" SFId=\"1\">"
                         " <Direction>outbound</Direction> <Sender Switch=\"S1\"/> <Receiver "
                         "Switch=\"S3\"/> </Message>\n"));
  ASSERT_EQ(0, job.read(true));
  Message* m = job.problem().m_messages.first();
  EXPECT_EQ(10, m->m_length);
  EXPECT_EQ(0, job.problem().m_links.first()->m_min_lag[0]);
}

TEST(PlanningGlobals, TextValuesJoinTheirTokensWhereverTheyStand) {
  const struct {
    const char* text;
    std::vector<int> values;
  } cases[] = {
      {"1, 2 ,4", {1, 2, 4}},
      {"1,\n2,\n  4", {1, 2, 4}},
      {"1,2<!-- a comment --> ,4", {1, 2, 4}},
      {"1 , 2\t,\r4 ", {1, 2, 4}},
      {"\"1, 2\",4", {1, 2, 4}},
  };
  for (const auto& c : cases) {
    ReaderJob job(globals_document("1,2,4", c.text));
    EXPECT_EQ(0, job.read()) << c.text;
    EXPECT_EQ(c.values, values(job.problem().m_max_phases)) << c.text;
  }
  // A list that the input ends inside: the last item read is the token of notice 3.
  ReaderJob cut("<IRT_PlanningInput Name=\"n\" Description=\"d\">\n<Globals>"
                "<MaxPhases>1, 2,\n 4, 8");
  cut.read();
  EXPECT_EQ((std::vector<std::string>{"3 Line=\"3\" Token=\"8\""}), cut.notices());
}

// ---- DFP frames, element by element ----

// After every element of a frame its receivers (or senders) are sorted by name and freed of
// neighbours on one switch, the first of the two going. The model below does exactly that with
// the list sort, after every element, and the reader must leave the same lists, with the same
// subframe stations, and report the same duplicates in the same order.
struct model_station : morvik::slnk {
  int sw;     // the switch's number; its name is R and three digits
  int value;  // Redundancy or Time
};
struct model_by_name {
  bool less_than(const model_station* a, const model_station* b) const { return a->sw < b->sw; }
};

struct frame_case {
  bool outbound;
  int switches;
  std::vector<int> order;  // the switch of each element's station
};

std::string frame_document(const frame_case& c) {
  std::string s =
      "<IRT_PlanningInput Name=\"f\" Description=\"d\">\n<Globals>\n"
      "<MinInterLsduGap>960</MinInterLsduGap><Reductions>1</Reductions><MaxPhases>1</MaxPhases>\n"
      "<ByteLengthFactor>8</ByteLengthFactor><FramePreamble>8</FramePreamble>"
      "<FrameHeader>22</FrameHeader><FrameTrailer>4</FrameTrailer>"
      "<FrameMinDataLength>40</FrameMinDataLength><SFCRC16>2</SFCRC16>"
      "<SFEndDelimiter>1</SFEndDelimiter><SFFrameAppendix>2</SFFrameAppendix>\n</Globals>\n"
      "<SwitchTypes><SwitchType Name=\"T\"><PeerToPeerJitter>0</PeerToPeerJitter>"
      "<SFCRC16>true</SFCRC16><ForwardingMode>Absolute</ForwardingMode><Ports>"
      "<Port Nr=\"0\" RxDelay=\"1\" TxDelay=\"1\"/></Ports></SwitchType></SwitchTypes>\n"
      "<Topology><Switches>\n";
  char line[200];
  // Names of one width, so that their text order is their numbers' order.
  int width = c.switches < 1000 ? 3 : 4;
  for (int i = 0; i <= c.switches; ++i) {
    snprintf(line, sizeof line, "<Switch Name=\"R%0*d\" Type=\"T\" BridgeDelay=\"0\"/>\n", width, i);
    s += line;
  }
  s += "</Switches></Topology>\n<Messages>\n";
  for (size_t k = 0; k < c.order.size(); ++k) {
    int r = c.order[k];
    int v = (int)(k % 3);
    if (c.outbound)
      snprintf(line, sizeof line,
               "<Sender Switch=\"R%0*d\"/><Receiver Switch=\"R%0*d\" Redundancy=\"%d\"/>", width,
               0, width, r, v + 1);
    else
      snprintf(line, sizeof line,
               "<Sender Switch=\"R%0*d\" Time=\"%d\"/><Receiver Switch=\"R%0*d\"/>", width, r,
               v == 0 ? -1 : 100 + v, width, 0);
    s += "<Message MsgId=\"7\" MsgDetail=\"0\" Length=\"4\" SFId=\"" + std::to_string(k + 1) +
         "\"><Direction>" + (c.outbound ? "outbound" : "inbound") + "</Direction>" + line +
         "</Message>\n";
  }
  return s + "</Messages>\n</IRT_PlanningInput>\n";
}

TEST(PlanningMessages, FrameStationsStandAsTheWholeSortLeavesThem) {
  std::vector<frame_case> cases;
  // A frame with its stations in a scrambled order, then repeats of old stations at every place
  // that the sort treats apart: the small end, the edges of its first run, the middle, the large
  // end; and short lists, where the sort works by insertion.
  std::vector<int> big;
  for (int k = 0; k < 100; ++k) big.push_back(1 + (k * 37) % 100);
  for (int r : {1, 2, 20, 21, 22, 26, 27, 30, 50, 73, 74, 75, 80, 99, 100, 100, 1, 50})
    big.push_back(r);
  cases.push_back({true, 100, big});
  cases.push_back({false, 100, big});
  // Far beyond the lengths at which the short stand-in of the sort was compared with it: a
  // frame of 2,500 stations, then repeats at every place the sort treats apart.
  std::vector<int> huge;
  const int HUGE = 2500;
  for (int k = 0; k < HUGE; ++k) huge.push_back(1 + (k * 37) % HUGE);
  for (int r : {1, 2, 19, 20, 21, 25, 26, 27, 28, 39, 40, 41, 1250, HUGE - 40, HUGE - 27,
                HUGE - 26, HUGE - 25, HUGE - 1, HUGE, HUGE, 1, 20, 1250})
    huge.push_back(r);
  cases.push_back({true, HUGE, huge});
  cases.push_back({false, HUGE, huge});
  cases.push_back({true, 9, {3, 1, 5, 9, 9, 3, 1, 7, 2, 2, 8}});
  cases.push_back({false, 9, {3, 1, 5, 9, 9, 3, 1, 7, 2, 2, 8}});
  unsigned seed = 7;
  for (int n : {4, 30, 70, 200}) {
    std::vector<int> order;
    for (int k = 0; k < 3 * n; ++k) {
      seed = seed * 1103515245u + 12345u;
      order.push_back(1 + (int)((seed >> 8) % (unsigned)n));
    }
    cases.push_back({n % 4 == 0, n, order});
  }
  for (const frame_case& c : cases) {
    ReaderJob job(frame_document(c));
    job.read();
    Message* m = message(job.problem(), 7);
    ASSERT_TRUE(m);

    // The model, element by element.
    std::vector<model_station> pool(c.order.size());
    morvik::islist<model_station> list;
    std::vector<model_station*> station(c.order.size());
    std::vector<std::string> duplicates;
    for (size_t k = 0; k < c.order.size(); ++k) {
      pool[k].sw = c.order[k];
      pool[k].value = c.outbound ? (int)(k % 3) + 1 : (k % 3 == 0 ? -1 : 100 + (int)(k % 3));
      list.append(&pool[k]);
      station[k] = &pool[k];
      morvik::list_sort(list, model_by_name());
      int32_t n = list.count();
      for (int32_t i = 0; i + 1 < n; ++i) {
        model_station* a = list.pop_front();
        if (a->sw == list.first()->sw) {
          char name[16];
          snprintf(name, sizeof name, "R%0*d", c.switches < 1000 ? 3 : 4, a->sw);
          duplicates.push_back(std::string(c.outbound ? "45" : "44") + " Msg=\"7\" Switch=\"" +
                               name + "\"");
          for (model_station*& st : station)
            if (st == a) st = list.first();
        } else {
          list.append(a);
        }
      }
    }

    std::vector<std::string> expected;
    for (model_station* x : list) expected.push_back(std::to_string(x->sw) + "/" + std::to_string(x->value));
    list.clear();
    std::vector<std::string> got;
    auto name_number = [](const Station* st) { return std::stoi(st->m_switch->m_name.c_str() + 1); };
    if (c.outbound)
      for (Receiver* r : m->m_targets)
        got.push_back(std::to_string(name_number(r)) + "/" + std::to_string(r->m_redundancy));
    else
      for (Sender* x : m->m_sources)
        got.push_back(std::to_string(name_number(x)) + "/" + std::to_string(x->m_time));
    EXPECT_EQ(expected, got) << c.order.size() << " elements";

    // Every subframe names the station that stayed on its switch, with the value it kept.
    std::vector<std::string> stations_expected, stations_got;
    for (model_station* st : station)
      stations_expected.push_back(std::to_string(st->sw) + "/" + std::to_string(st->value));
    for (DfpSubframe* f : m->m_subframes) {
      const Station* st = f->m_station;
      ASSERT_TRUE(st);
      int v = c.outbound ? static_cast<const Receiver*>(st)->m_redundancy
                         : static_cast<const Sender*>(st)->m_time;
      stations_got.push_back(std::to_string(name_number(st)) + "/" + std::to_string(v));
    }
    EXPECT_EQ(stations_expected, stations_got);

    std::vector<std::string> reported;
    for (const std::string& n : job.notices())
      if (n.compare(0, 3, "44 ") == 0 || n.compare(0, 3, "45 ") == 0)
        reported.push_back(n.substr(0, n.find(" Line=")));
    EXPECT_EQ(duplicates, reported);
  }
}

TEST(PlanningMessages, LaterSectionsLeaveEveryLinkAtTheLatestReference) {
  // Three sections whose last messages differ in length: every link end's minimum lag follows
  // the last one, whichever section first derived it; links of later sections included.
  std::string text = std::string(HEAD) + "</Globals>\n" + NETWORK;
  const int lengths[] = {40, 100, 60};
  for (int k = 0; k < 3; ++k) {
    text += "<Messages><Message MsgId=\"" + std::to_string(k + 1) +
            "\" MsgDetail=\"0\" Length=\"" + std::to_string(lengths[k]) +
            "\"><Sender Switch=\"S1\"/><Receiver Switch=\"S3\"/></Message></Messages>\n";
    if (k == 0)
      text += "<Topology><Links><Link From=\"S1,0\" To=\"S3,1\" LinkDelay=\"7\"/></Links>"
              "</Topology>\n";
  }
  text += "</IRT_PlanningInput>\n";
  ReaderJob job(text);
  ASSERT_EQ(0, job.read());
  // (22 + 4 + 60) * 8 + 8 * 8 + 960 (MinInterLsduGap) + 0 (AdditionalLsduGap)
  const int lag = (22 + 4 + 60) * 8 + 8 * 8 + 960;
  ASSERT_EQ(3, job.problem().m_links.count());
  for (Link* link : job.problem().m_links) {
    EXPECT_EQ(lag, link->m_min_lag[0]);
    EXPECT_EQ(lag, link->m_min_lag[1]);
  }
}

}  // namespace

namespace {

TEST(PlanningMessages, LinksDerivedEarlierFollowTheLastCompletedSection) {
  // The lags of links that an earlier section derived are brought up to the latest completed
  // section when the reading ends, also when a notice ends it inside a later section; a
  // <Globals> between sections that changes a lag setting derives every link again at once,
  // without a second notice 46 for a link that an earlier section reported.
  const std::string globals = std::string(HEAD).substr(std::string(HEAD).find("<Globals>"));
  auto section = [](int id, int length, const char* sender) {
    return "<Messages><Message MsgId=\"" + std::to_string(id) + "\" MsgDetail=\"0\" Length=\"" +
           std::to_string(length) + "\"><Sender Switch=\"" + sender +
           "\"/><Receiver Switch=\"S3\"/></Message></Messages>\n";
  };
  // Reference (22 + 4 + length) * 8 + 8 * 8, plus 960; the max lag of every end is 2650.
  auto min_lag = [](int length) { return (22 + 4 + length) * 8 + 64 + 960; };
  const struct {
    const char* name;
    std::string body;
    int min_lag;
    int adjust;
    std::vector<std::string> notices;
  } cases[] = {
      {"a later section ends the job",
       section(1, 40, "S1") + section(2, 100, "S1") + section(3, 60, "S9"), min_lag(100), 0,
       {"11 Switch=\"S9\" Line=\"24\" Token=\"\""}},
      {"the first later section ends the job",
       section(1, 100, "S1") + section(2, 60, "S9"), min_lag(100), 0,
       {"11 Switch=\"S9\" Line=\"23\" Token=\"\""}},
      {"adapting from a later Globals",
       section(1, 40, "S1") + globals + "<MaxTimeLag>1000</MaxTimeLag>"
           "<AdaptTimeLag>true</AdaptTimeLag></Globals>\n" + section(2, 100, "S1"),
       min_lag(100), 2650 - min_lag(100), {}},
      {"adapting, then a later Globals and a section that ends the job",
       section(1, 40, "S1") + globals +
           "<MaxTimeLag>1000</MaxTimeLag><AdaptTimeLag>true</AdaptTimeLag></Globals>\n" +
           section(2, 100, "S1") + globals + "</Globals>\n" + section(3, 60, "S9"),
       min_lag(100), 2650 - min_lag(100), {"11 Switch=\"S9\" Line=\"36\" Token=\"\""}},
      {"a lower MaxTimeLag after the first section",
       section(1, 40, "S1") + globals + "<MaxTimeLag>1000</MaxTimeLag></Globals>\n" +
           section(2, 60, "S1"),
       min_lag(60), 0, {}},
  };
  for (const auto& c : cases) {
    ReaderJob job(std::string(HEAD) + "</Globals>\n" + NETWORK + c.body +
                  "</IRT_PlanningInput>\n");
    job.read();
    EXPECT_EQ(c.notices, job.notices()) << c.name;
    ASSERT_EQ(2, job.problem().m_links.count()) << c.name;
    for (Link* l : job.problem().m_links)
      for (int end = 0; end < 2; ++end) {
        EXPECT_EQ(c.min_lag, l->m_min_lag[end]) << c.name;
        EXPECT_EQ(c.adjust, l->m_lag_adjust[end]) << c.name;
      }
  }
}

// ---- value ranges ----

// Delays, gaps and lengths at the edges of what the planner can work with: inside, the document
// is read without notice; outside, notice 15 ends the job and names the value. Each case changes
// the first occurrence of a text in a network of three switches in a line (delay into S2 port 0:
// 500 + 100 + 50 + bridge delay 2000; gap behind a frame: 960 + preamble 8 * 8).
TEST(PlanningValueRanges, DelaysGapsAndLengthsAtTheirEdges) {
  const std::string ordinary =
      "<Message MsgId=\"1\" MsgDetail=\"0\" Length=\"40\"> <Sender Switch=\"S1\"/>"
      " <Receiver Switch=\"S3\"/> </Message>\n";
  const std::string dfp =
      "<Message MsgId=\"1\" MsgDetail=\"0\" Length=\"10\" SFId=\"1\">"
      " <Direction>outbound</Direction> <Sender Switch=\"S1\"/> <Receiver Switch=\"S3\"/>"
      " </Message>\n";
  const std::string dfp_globals =
      "<SFCRC16>2</SFCRC16> <SFEndDelimiter>1</SFEndDelimiter> <SFFrameAppendix>2</SFFrameAppendix>";
  struct {
    const char* what;
    bool dfp;
    const char* from;
    const char* to;
    const char* val;  // null: read without notice
  } cases[] = {
      {"bridge delay 0", false, "BridgeDelay=\"2000\"", "BridgeDelay=\"0\"", nullptr},
      {"negative bridge delay", false, "BridgeDelay=\"2000\"", "BridgeDelay=\"-1\"", "-1"},
      {"largest link end delay", false, "LinkDelay=\"500\"", "LinkDelay=\"1046425\"", nullptr},
      {"one beyond it", false, "LinkDelay=\"500\"", "LinkDelay=\"1046426\"", "1048576"},
      {"link delay near 7e8", false, "LinkDelay=\"500\"", "LinkDelay=\"700000000\"",
       "700002150"},
      {"link end delay 0", false, "LinkDelay=\"500\"", "LinkDelay=\"-2150\"", nullptr},
      {"negative link end delay", false, "LinkDelay=\"500\"", "LinkDelay=\"-2151\"", "-1"},
      {"large negative receive delay", false, "RxDelay=\"100\"", "RxDelay=\"-700000000\"",
       "-699997450"},
      {"gap 0 behind a frame", false, "<MinInterLsduGap>960<", "<MinInterLsduGap>-64<", nullptr},
      {"negative gap behind a frame", false, "<MinInterLsduGap>960<", "<MinInterLsduGap>-65<",
       "-1"},
      // The DFP delay (transfer delay, MaxDfpFeed, PeerToPeerJitter) counts only for DFP frames.
      {"large jitter, no DFP frame", false, "<PeerToPeerJitter>0<",
       "<PeerToPeerJitter>2000000<", nullptr},
      {"large jitter with a DFP frame", true, "<PeerToPeerJitter>0<",
       "<PeerToPeerJitter>2000000<", "2000650"},
      // A DFP frame that may grow is padded along its route: the padded duration must fit.
      {"DFP padding beyond 32 bits", true, "<FrameMinDataLength>40<",
       "<FrameMinDataLength>300000000<", "2400000208"},
      // A receiver asks for one path at least, itself or through the override.
      {"redundancy 1", false, "<Receiver Switch=\"S3\"/>",
       "<Receiver Switch=\"S3\" Redundancy=\"1\"/>", nullptr},
      {"redundancy 0", false, "<Receiver Switch=\"S3\"/>",
       "<Receiver Switch=\"S3\" Redundancy=\"0\"/>", "0"},
      {"negative redundancy", false, "<Receiver Switch=\"S3\"/>",
       "<Receiver Switch=\"S3\" Redundancy=\"-1\"/>", "-1"},
      {"negative redundancy override", false, "<AdaptTimeLag>true</AdaptTimeLag>",
       "<AdaptTimeLag>true</AdaptTimeLag> <Redundancy>-2</Redundancy>", "-2"},
  };
  for (const auto& c : cases) {
    std::string text = document("<AdaptTimeLag>true</AdaptTimeLag> " +
                                    (c.dfp ? dfp_globals : std::string()),
                                c.dfp ? dfp : ordinary);
    size_t at = text.find(c.from);
    ASSERT_NE(std::string::npos, at) << c.what;
    text.replace(at, strlen(c.from), c.to);
    ReaderJob job(text);
    int result = job.read();
    std::string errors = job.document();
    if (!c.val) {
      EXPECT_EQ(0, result) << c.what << "\n" << errors;
      continue;
    }
    EXPECT_TRUE(job.terminated()) << c.what;
    EXPECT_EQ(-1, result) << c.what;
    EXPECT_NE(std::string::npos, errors.find("Nr=\"15\"")) << c.what << "\n" << errors;
    EXPECT_NE(std::string::npos, errors.find("Val=\"" + std::string(c.val) + "\""))
        << c.what << "\n" << errors;
  }
}

// Preplanning counts each receiver's paths itself, so the input's Redundancy is not refused.
TEST(PlanningValueRanges, PreplanningTakesAnyRedundancy) {
  ReaderJob job(document("",
                         "<Message MsgId=\"1\" MsgDetail=\"0\" Length=\"40\"> <Sender "
                         "Switch=\"S1\"/> <Receiver Switch=\"S3\" Redundancy=\"0\"/> </Message>\n"));
  job.read(true);
  EXPECT_FALSE(job.terminated());
  EXPECT_EQ(std::string::npos, job.document().find("Nr=\"15\"")) << job.document();
}

// A whole document with a negative bridge delay ends in notice 15 before anything is routed.
TEST(PlanningValueRanges, NegativeBridgeDelayIsRefused) {
  ReaderJob job(read_file(std::string(MORVIK_TEST_DATA) + "/range_bridge_delay_negative.xml"));
  EXPECT_EQ(-1, job.read());
  EXPECT_TRUE(job.terminated());
  std::string errors = job.document();
  EXPECT_NE(std::string::npos, errors.find("Nr=\"15\" Txt=\"unexpected value\" Val=\"-3000\""))
      << errors;
}

}  // namespace
