// The reachability check of preplanning jobs on generated topologies: lines, rings, parallel
// links, cycles beside the path, parts that no link reaches, joined rings (capped at two paths)
// and a meshed grid whose simple paths could never be enumerated.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "planner/preplanner.h"
#include "planner/problem.h"
#include "tests/planner/test_preplan_job.h"

using preplan_test::PreplanJob;

namespace {

struct LinkRow {
  std::string from;  // "S1,0"
  std::string to;
};

struct MessageRow {
  int msg_id;
  std::string sender;
  std::string receiver;
  int redundancy;
};

// A preplanning document with switches of one four-port type, no IO roles, and the given links
// and messages (a redundancy above 1 comes with a RedundantMsgId).
std::string document(const std::vector<std::string>& switches, const std::vector<LinkRow>& links,
                     const std::vector<MessageRow>& messages) {
  std::string d =
      "<IRT_PreplanningInput Name=\"r\" Description=\"reachability\">\n"
      "<Globals>\n<MinInterLsduGap>0</MinInterLsduGap>\n<Reductions>1</Reductions>\n"
      "<MaxPhases>1</MaxPhases>\n<ByteLengthFactor>80</ByteLengthFactor>\n"
      "<MaxSizeRED>100000</MaxSizeRED>\n<FrameHeader>22</FrameHeader>\n"
      "<FrameTrailer>4</FrameTrailer>\n<FrameMinDataLength>40</FrameMinDataLength>\n"
      "<SFFrameAppendix>2</SFFrameAppendix>\n<SFCRC16>2</SFCRC16>\n"
      "<SFEndDelimiter>2</SFEndDelimiter>\n<MaxPackgroupSwitches>4</MaxPackgroupSwitches>\n"
      "</Globals>\n<SwitchTypes>\n<SwitchType Name=\"T\">\n"
      "<SupportsDfpInRing>false</SupportsDfpInRing>\n<StartupMode>Advanced</StartupMode>\n"
      "<MaxBridgeDelay>800</MaxBridgeDelay>\n<MaxBridgeDelayFFW>500</MaxBridgeDelayFFW>\n"
      "<ForwardingMode>Absolute</ForwardingMode>\n<MinFSO>1000</MinFSO>\n<Ports>\n";
  for (int p = 0; p < 4; ++p)
    d += "<Port Nr=\"" + std::to_string(p) + "\" RxDelay=\"100\" TxDelay=\"50\"/>\n";
  d += "</Ports>\n</SwitchType>\n</SwitchTypes>\n<Topology>\n<Switches>\n";
  for (const std::string& s : switches) d += "<Switch Name=\"" + s + "\" Type=\"T\"/>\n";
  d += "</Switches>\n<Links>\n";
  for (const LinkRow& l : links)
    d += "<Link From=\"" + l.from + "\" To=\"" + l.to + "\" LinkDelay=\"10\"/>\n";
  d += "</Links>\n</Topology>\n<Messages>\n";
  for (const MessageRow& m : messages) {
    d += "<Message MsgId=\"" + std::to_string(m.msg_id) + "\" MsgDetail=\"0\" Length=\"10\"";
    if (m.redundancy > 1) d += " RedundantMsgId=\"" + std::to_string(m.msg_id + 1000) + "\"";
    d += ">\n<Sender Switch=\"" + m.sender + "\"/>\n<Receiver Switch=\"" + m.receiver +
         "\" Redundancy=\"" + std::to_string(m.redundancy) + "\"/>\n</Message>\n";
  }
  d += "</Messages>\n</IRT_PreplanningInput>\n";
  return d;
}

// Reads the document and runs the check alone (routing is not needed for it).
struct Checked {
  explicit Checked(const std::string& text) : job(text) {
    EXPECT_TRUE(job.plan(false)) << job.document();
  }
  int redundancy(int msg_id) {
    Message* m = job.find_problem_message(msg_id);
    EXPECT_NE(nullptr, m);
    return m ? m->m_targets.first()->m_redundancy : -1;
  }
  PreplanJob job;
};

}  // namespace

struct Case {
  const char* name;
  std::vector<std::string> switches;
  std::vector<LinkRow> links;
  int redundancy;  // asked for
  int paths;       // the count the check must give
};



class ReachabilityCount : public ::testing::TestWithParam<Case> {};

TEST_P(ReachabilityCount, FirstReceiverGetsThePathCount) {
  const Case& c = GetParam();
  Checked r(document(c.switches, c.links, {{1, "A", "B", c.redundancy}}));
  EXPECT_TRUE(r.job.notices().empty()) << r.job.document();
  EXPECT_EQ(c.paths, r.redundancy(1));
  EXPECT_EQ(c.paths, r.job.preplanner().m_max_redundancy);
}

INSTANTIATE_TEST_SUITE_P(
    Topologies, ReachabilityCount,
    ::testing::Values(
        Case{"line", {"A", "X", "B"}, {{"A,0", "X,0"}, {"X,1", "B,0"}}, 1, 1},
        Case{"line_asked_two", {"A", "X", "B"}, {{"A,0", "X,0"}, {"X,1", "B,0"}}, 2, 1},
        Case{"ring",
             {"A", "X", "B", "Y"},
             {{"A,0", "X,0"}, {"X,1", "B,0"}, {"B,1", "Y,0"}, {"Y,1", "A,1"}},
             1,
             2},
        Case{"parallel_links", {"A", "B"}, {{"A,0", "B,0"}, {"A,1", "B,1"}}, 1, 2},
        // A cycle beside the way through X offers no second simple path.
        Case{"cycle_beside_path",
             {"A", "X", "B", "P", "Q"},
             {{"A,0", "X,0"}, {"X,1", "B,0"}, {"X,2", "P,0"}, {"P,1", "Q,0"}, {"Q,1", "X,3"}},
             1,
             1},
        // Two rings sharing the switches A and B give three paths: capped at two.
        Case{"joined_rings",
             {"A", "B", "P", "Q", "R"},
             {{"A,0", "P,0"}, {"P,1", "B,0"}, {"A,1", "Q,0"}, {"Q,1", "B,1"}, {"A,2", "R,0"},
              {"R,1", "B,2"}},
             2,
             2}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(Reachability, UnreachableReceiverIsNotice39) {
  Checked r(document({"A", "X", "B", "Z"}, {{"A,0", "X,0"}, {"X,1", "B,0"}},
                     {{1, "A", "B", 1}, {7, "A", "Z", 1}}));
  EXPECT_EQ(std::vector<std::string>{"39 Switch=\"Z\" Msg=\"7\""}, r.job.notices());
  EXPECT_EQ(0, r.redundancy(7));
  EXPECT_EQ(1, r.redundancy(1));
  EXPECT_EQ(1, r.job.preplanner().m_max_redundancy);
  // An error that lets the job go on: the result follows the flags.
  EXPECT_EQ(-6, r.job.flags_result());
}

TEST(Reachability, LargestCountOverAllMessages) {
  Checked r(document({"A", "X", "B", "Y", "C"},
                     {{"A,0", "X,0"}, {"X,1", "B,0"}, {"B,1", "Y,0"}, {"Y,1", "A,1"}, {"B,2", "C,0"}},
                     {{1, "B", "C", 1}, {2, "C", "A", 1}}));
  EXPECT_EQ(1, r.redundancy(1));
  EXPECT_EQ(2, r.redundancy(2));
  EXPECT_EQ(2, r.job.preplanner().m_max_redundancy);
}

TEST(Reachability, MeshedGridFinishes) {
  // A 16 x 16 grid holds far more simple paths between opposite corners than any memory; the
  // check must still answer at once, for every message.
  const int N = 16;
  auto name = [](int r, int c) { return "G" + std::to_string(r) + "_" + std::to_string(c); };
  std::vector<std::string> switches;
  std::vector<LinkRow> links;
  for (int r = 0; r < N; ++r)
    for (int c = 0; c < N; ++c) {
      switches.push_back(name(r, c));
      if (c + 1 < N) links.push_back({name(r, c) + ",0", name(r, c + 1) + ",1"});
      if (r + 1 < N) links.push_back({name(r, c) + ",2", name(r + 1, c) + ",3"});
    }
  std::vector<MessageRow> messages;
  for (int k = 0; k < N; ++k) messages.push_back({k + 1, name(0, k), name(N - 1, N - 1 - k), 1});
  Checked r(document(switches, links, messages));
  for (int k = 0; k < N; ++k) EXPECT_EQ(2, r.redundancy(k + 1));
  EXPECT_EQ(2, r.job.preplanner().m_max_redundancy);
}
