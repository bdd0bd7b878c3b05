// Routing of ordinary messages on small networks whose routes follow by hand from the rules: one
// tree on a line, shared and separate trees (ShareEdges), ties among equally short routes, two
// disjoint paths in a ring and shared ones on a line (Bottlenecks, warnings 35 to 37), two
// senders, unreachable receivers (notice 39), nothing routed (state 2), the rip-up pass, the
// Steiner search, and the load-weighted edge cost. Every case checks the Solution's records.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Morvik/md5.h"
#include "Morvik/memory.h"
#include "planner/model/solution.h"
#include "planner/route/router.h"
#include "tests/planner/support/route_job.h"

namespace {

using route_test::RouteJob;
typedef std::vector<std::string> lines;

// Every hop of these networks costs 500 + 100 (receive) + 50 (transmit) + 2000 (bridge) = 2650;
// a frame of 40 bytes lasts (22 + 4 + 40) * 80 = 5280 and its gap is 960 + 8 * 80 = 1600.
const int HOP = 2650;
const int OCCUPATION = 5280 + 1600;

const std::string GLOBALS_END = "<FrameMinDataLength>40</FrameMinDataLength>";

std::string with_global(const std::string& element) { return GLOBALS_END + element; }

// ---- one tree ----

TEST(RouterTree, LineGivesOneTreeAndOnePath) {
  RouteJob job("route_line.xml");
  job.capture_log();
  job.route();
  EXPECT_EQ(Solution::ROUTED, job.solution().m_state);
  // The path to C lies wholly in the tree of the path to D and is dropped.
  EXPECT_EQ((lines{"1/1: C[1] - D[0], B[1] - C[0], A[1] - B[0]",
                   "2/2: B[0] - A[1], C[0] - B[1], D[0] - C[1]"}),
            job.routes());
  SolMsg* tree = job.solmsg(0);
  const int deltas[] = {2 * HOP, HOP, 0};
  for (int i = 0; i < 3; ++i) {
    MsgPort* x = job.msgport(tree, i);
    EXPECT_EQ(deltas[i], x->m_delta);
    EXPECT_EQ(OCCUPATION, x->m_length);
    EXPECT_EQ(0, x->m_sub);
    // Pass 0 searched 0 and 1 for message 1, 2 and 3 for message 2; the rip-up pass rerouted
    // message 1 with searches 4 and 5.
    EXPECT_EQ(5, x->m_stamp);
    EXPECT_EQ(i < 2 ? job.msgport(tree, i + 1) : nullptr, x->m_prev);
  }
  EXPECT_EQ(3, job.msgport(job.solmsg(1), 0)->m_stamp);
  EXPECT_EQ(1, tree->m_msg_id);
  EXPECT_EQ(-1, tree->m_fixed);
  EXPECT_EQ(nullptr, tree->m_phase);
  EXPECT_EQ((lines{"0 A[1]=6880", "1 B[0]=6880", "2 B[1]=6880", "3 C[0]=6880", "4 C[1]=6880",
                   "5 D[0]=6880"}),
            job.ports());
  EXPECT_EQ(6880.0, job.solution().m_max_traffic);
  EXPECT_TRUE(job.notices().empty());
  lines log;
  for (const std::string& l : job.log_lines())
    if (l.compare(0, 8, "cpu time") != 0) log.push_back(l);
  EXPECT_EQ((lines{"***************** router pass 0 *****************",
                   "maximum effective traffic: 5280.0",
                   "***************** router pass 1 *****************",
                   "maximum effective traffic: 5280.0", "messages 2 targets 3 redundant 3 trees 2",
                   "StatusMessage: min/max traffic: 6880.0/6880.0",
                   "min/max traffic: 6880.0/6880.0"}),
            log);
  EXPECT_EQ(3u, job.log_lines("cpu time for ").size());
}

struct ShareCase {
  const char* name;
  const char* globals;  // ShareEdges setting, "" for ByMessage (the message asks to share)
  lines routes;
  std::string shared_port;  // traffic of A[1]
};

class RouterShare : public ::testing::TestWithParam<ShareCase> {};

TEST_P(RouterShare, TreesOfTwoPathsWithACommonLink) {
  const ShareCase& c = GetParam();
  RouteJob job("route_branch.xml", GLOBALS_END, with_global(c.globals));
  job.route();
  EXPECT_EQ(c.routes, job.routes());
  EXPECT_EQ(c.shared_port, job.ports()[0]);
  if (c.routes.size() == 1) {
    // The merged path continues at the hop of the tree that enters the common switch.
    SolMsg* tree = job.solmsg(0);
    EXPECT_EQ(job.msgport(tree, 1), job.msgport(tree, 2)->m_prev);
  }
}

// The two paths have the same length; the list sort puts the path to D first.
INSTANTIATE_TEST_SUITE_P(
    Cases, RouterShare,
    ::testing::Values(
        ShareCase{"ByMessage", "", {"1/1: B[2] - D[0], A[1] - B[0], B[1] - C[0]"}, "0 A[1]=6880"},
        ShareCase{"Always",
                  "<ShareEdges>Always</ShareEdges>",
                  {"1/1: B[2] - D[0], A[1] - B[0], B[1] - C[0]"},
                  "0 A[1]=6880"},
        ShareCase{"Never",
                  "<ShareEdges>Never</ShareEdges>",
                  {"1/1: B[2] - D[0], A[1] - B[0]", "1/2: B[1] - C[0], A[1] - B[0]"},
                  "0 A[1]=15360"}),
    [](const ::testing::TestParamInfo<ShareCase>& info) { return info.param.name; });

// A gap out of range at B's port (the reader refuses such a gap; here it is set after reading)
// ends the records' pass inside the tree of message 1, whose hop from C is made first, with
// notice 15: the record made so far stays with the Solution and the hops not yet made into
// records stay with the tree, so each goes once, and the job after it runs as before.
TEST(RouterTree, GapOutOfRangeInsideATreeEndsTheJob) {
  std::string text = route_test::fixture_text("route_line.xml");
  std::string own_type = text.substr(text.find("    <SwitchType Name=\"T\">"),
                                     text.find("  </SwitchTypes>") -
                                         text.find("    <SwitchType Name=\"T\">"));
  own_type.replace(own_type.find("Name=\"T\">"), 10, "Name=\"G\">");
  text.insert(text.find("  </SwitchTypes>"), own_type);
  text.replace(text.find("Name=\"B\" Type=\"T\""), 17, "Name=\"B\" Type=\"G\"");
  {
    RouteJob job(route_test::document_text{text});
    for (Switch* s : job.problem().m_switches)
      if (std::string(s->m_name.c_str()) == "B") s->m_type->m_additional_lsdu_gap = 2147483000;
    bool ended = false;
    try {
      job.route();
    } catch (const char* e) {
      ended = std::string(e) == "terminate";
    }
    EXPECT_TRUE(ended);
    ASSERT_FALSE(job.notices().empty());
    EXPECT_EQ(0u, job.notices().back().find("15")) << job.notices().back();
    ASSERT_EQ(1, job.solution().m_msgports.count());
    std::string first = job.solution().m_msgports.first()->port_name().c_str();
    EXPECT_EQ("C[1] - D[0]", first);
  }
  RouteJob job("route_line.xml");
  job.route();
  EXPECT_EQ((lines{"1/1: C[1] - D[0], B[1] - C[0], A[1] - B[0]",
                   "2/2: B[0] - A[1], C[0] - B[1], D[0] - C[1]"}),
            job.routes());
}

// From A both neighbours lie at one hop: A's newest edge (to D) is relaxed first, but the item of
// B, put in last with the same priority, leaves the bucket first, and C keeps the first
// predecessor that reached it.
TEST(RouterTree, EqualRoutesAreDecidedByQueueAndEdgeOrder) {
  RouteJob job("route_ring_tie.xml");
  job.route();
  EXPECT_EQ((lines{"1/1: B[1] - C[0], A[1] - B[0]"}), job.routes());
}

struct LagCase {
  const char* name;
  bool adapt;
  bool relative;
  int chain;
  std::vector<int32_t> lengths;  // of message 1's MsgPorts
};

class RouterTimeLag : public ::testing::TestWithParam<LagCase> {};

// Every link end gets a lag adjustment of 100 and no minimum lag. Without the adaptation the
// lengths stay; with it every hop but the first grows by 100; with a chain of two relative
// forwarders (L = 200) every hop grows by 200. "First" is the first hop of the list: the one
// that enters the receiver.
TEST_P(RouterTimeLag, AdaptsThePortOccupation) {
  const LagCase& c = GetParam();
  RouteJob job("route_line.xml");
  Problem& p = job.problem();
  p.m_adapt_time_lag = c.adapt;
  p.m_min_relative_forwarder_chain = c.chain;
  for (Link* link : p.m_links)
    for (int end = 0; end < 2; ++end) {
      link->m_lag_adjust[end] = 100;
      link->m_min_lag[end] = 0;
    }
  if (c.relative)
    for (SwitchType* t : p.m_switch_types) t->m_forwarding_mode = 1;
  job.route();
  std::vector<int32_t> lengths;
  for (int i = 0; MsgPort* x = job.msgport(job.solmsg(0), i); ++i) lengths.push_back(x->m_length);
  EXPECT_EQ(c.lengths, lengths);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RouterTimeLag,
    ::testing::Values(LagCase{"Off", false, false, 60, {6880, 6880, 6880}},
                      LagCase{"LagAdjust", true, false, 60, {6880, 6980, 6980}},
                      LagCase{"RelativeChainBelowTheSetting", true, true, 60, {6880, 6980, 6980}},
                      LagCase{"RelativeChain", true, true, 2, {7080, 7080, 7080}}),
    [](const ::testing::TestParamInfo<LagCase>& info) { return info.param.name; });

// ---- unreachable receivers ----

TEST(RouterUnreachable, ProxyRootExpandsNothing) {
  RouteJob job("route_line.xml");
  for (SwitchType* t : job.problem().m_switch_types) t->m_proxy = true;
  job.route();
  EXPECT_EQ(Solution::ROUTING_FAILED, job.solution().m_state);
  EXPECT_EQ((lines{"39 Switch=\"D\" Msg=\"1\"", "39 Switch=\"C\" Msg=\"1\"",
                   "39 Switch=\"A\" Msg=\"2\""}),
            job.notices());
}

TEST(RouterUnreachable, ReportedInDescendingSwitchOrderAndTheOthersRouted) {
  RouteJob job("route_unreachable.xml");
  job.route();
  EXPECT_EQ(Solution::ROUTED, job.solution().m_state);
  EXPECT_EQ((lines{"39 Switch=\"Y\" Msg=\"1\"", "39 Switch=\"X\" Msg=\"1\""}), job.notices());
  EXPECT_EQ((lines{"1/1: A[1] - B[0]"}), job.routes());
  EXPECT_EQ((lines{"0 A[1]=6880"}), job.ports());
}

struct NothingCase {
  const char* name;
  const char* remove;
  const char* traffic;
};

class RouterNothing : public ::testing::TestWithParam<NothingCase> {};

TEST_P(RouterNothing, FailsInStateTwoWithoutRecords) {
  const NothingCase& c = GetParam();
  RouteJob job("route_nothing.xml", c.remove, "");
  job.capture_log();
  job.route();
  EXPECT_EQ(Solution::ROUTING_FAILED, job.solution().m_state);
  EXPECT_EQ((lines{"39 Switch=\"X\" Msg=\"1\""}), job.notices());
  EXPECT_TRUE(job.solution().m_solmsgs.empty());
  EXPECT_TRUE(job.solution().m_msgports.empty());
  for (SolPort* sp : job.solution().m_solports) EXPECT_EQ(0.0, sp->m_traffic);
  EXPECT_EQ((lines{std::string("maximum effective traffic: ") + c.traffic}),
            job.log_lines("maximum"));
  EXPECT_TRUE(job.log_lines("cpu time for routing").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RouterNothing,
    ::testing::Values(NothingCase{"IdleLink", "", "0.0"},
                      NothingCase{"NoLinks", "<Link From=\"A,1\" To=\"B,0\" LinkDelay=\"500\"/>",
                                  "-1.0"}),
    [](const ::testing::TestParamInfo<NothingCase>& info) { return info.param.name; });

// ---- redundant receivers and several senders ----

TEST(RouterRedundant, RingGivesTwoDisjointPaths) {
  RouteJob job("route_ring_redundant.xml");
  job.route();
  EXPECT_EQ((lines{"1/1: D3[0] - D2[1], C[0] - D3[1]", "4/2: D1[1] - D2[0], C[1] - D1[0]"}),
            job.routes());
  EXPECT_TRUE(job.bottlenecks().empty());
  EXPECT_TRUE(job.notices().empty());
  EXPECT_EQ(0, job.receiver(0)->m_conflict);
  for (int i = 0; i < 2; ++i) {
    SolMsg* sm = job.solmsg(i);
    EXPECT_EQ(i, job.msgport(sm, 0)->m_sub);
    EXPECT_FALSE(sm->m_in_ring);
    EXPECT_TRUE(sm->m_split_first);
    EXPECT_TRUE(sm->m_split_last);
  }
}

TEST(RouterRedundant, LineSharesEverythingAndWarns) {
  RouteJob job("route_line_redundant.xml");
  job.route();
  EXPECT_EQ((lines{"1/1: C[1] - D[0], B[1] - C[0], A[1] - B[0]",
                   "2/2: C[1] - D[0], B[1] - C[0], A[1] - B[0]"}),
            job.routes());
  // In the order in which the flow search first touched the switches: A, B, C.
  EXPECT_EQ((lines{"3 2 A[1]", "2 2 B[0]", "0 2 B", "3 2 B[1]", "2 2 C[0]", "0 2 C", "3 2 C[1]",
                   "2 2 D[0]"}),
            job.bottlenecks());
  for (Bottleneck* b : job.solution().m_bottlenecks) EXPECT_EQ("D", std::string(b->m_target->m_name.c_str()));
  EXPECT_EQ(2, job.receiver(0)->m_conflict);
  EXPECT_EQ((lines{"36 Msg=\"1\" Switch=\"A\" TxPort=\"1\"", "36 Msg=\"1\" Switch=\"B\" RxPort=\"0\"",
                   "35 Msg=\"1\" Switch=\"B\"", "36 Msg=\"1\" Switch=\"B\" TxPort=\"1\"",
                   "36 Msg=\"1\" Switch=\"C\" RxPort=\"0\"", "35 Msg=\"1\" Switch=\"C\"",
                   "36 Msg=\"1\" Switch=\"C\" TxPort=\"1\"", "36 Msg=\"1\" Switch=\"D\" RxPort=\"0\""}),
            job.notices());
  // Two MsgPorts at each used port: two quotients and one gap.
  EXPECT_EQ((lines{"0 A[1]=15360", "1 B[1]=15360", "2 C[1]=15360"}), job.ports());
}

// A line of 600 switches: the second unit of the flow reuses 599 links and 598 switches at
// 2097151 each, a distance beyond 2^31.
TEST(RouterRedundant, LongLineSharesEverythingWithoutOverflow) {
  const int n = 600;
  std::string text = route_test::fixture_text("route_line_redundant.xml");
  size_t from = text.find("    <Switches>");
  size_t to = text.find("  </Topology>");
  std::string topology = "    <Switches>\n";
  char name[16];
  for (int i = 0; i < n; ++i) {
    snprintf(name, sizeof name, "S%03d", i);
    topology += std::string("      <Switch Name=\"") + name + "\" Type=\"T\" BridgeDelay=\"2000\"/>\n";
  }
  topology += "    </Switches>\n    <Links>\n";
  for (int i = 0; i + 1 < n; ++i) {
    char link[96];
    snprintf(link, sizeof link, "      <Link From=\"S%03d,1\" To=\"S%03d,0\" LinkDelay=\"500\"/>\n", i,
             i + 1);
    topology += link;
  }
  topology += "    </Links>\n";
  text.replace(from, to - from, topology);
  text.replace(text.find("Switch=\"A\""), 10, "Switch=\"S000\"");
  text.replace(text.find("Switch=\"D\""), 10, "Switch=\"S599\"");
  RouteJob job(route_test::document_text{text});
  EXPECT_EQ("", job.route_failure());
  ASSERT_EQ(2u, job.routes().size());
  EXPECT_EQ(2 * (n - 1), job.solution().m_msgports.count());
  EXPECT_EQ((n - 2) + 2 * (n - 1), job.solution().m_bottlenecks.count());
  EXPECT_EQ(2, job.receiver(0)->m_conflict);
}

// The paths to R2 make their links free for the tree search of R1, which then prefers
// C - X - R2 - R1 (2650) to its own link (3150). R1's path joins sub-message 0, whose flow path
// runs by Y: without ShareEdges they stay two trees of one MsgId.
TEST(RouterRedundant, PlainReceiverPrefersTheRedundantPaths) {
  RouteJob job("route_redundant_and_plain.xml");
  job.route();
  EXPECT_EQ((lines{"1/1: R2[2] - R1[1], X[1] - R2[0], C[1] - X[0]", "1/2: Y[0] - R2[1], C[0] - Y[1]",
                   "2/3: X[1] - R2[0], C[1] - X[0]"}),
            job.routes());
  EXPECT_EQ(0, job.receiver(0)->m_conflict);
}

TEST(RouterRedundant, ConflictsAreLoggedInPassZeroOnly) {
  RouteJob job("route_line_redundant.xml");
  job.capture_log();
  job.route();
  // The rip-up pass reroutes the message (it crosses the most loaded port) without logging.
  EXPECT_EQ((lines{"switch conflict msg: 1 target: D switch: B flow: 2",
                   "switch conflict msg: 1 target: D switch: C flow: 2"}),
            job.log_lines("switch conflict"));
  EXPECT_EQ((lines{"  port conflict: msg 1 switch A txport 1 flow 2",
                   "  port conflict: msg 1 switch B rxport 0 flow 2",
                   "  port conflict: msg 1 switch B txport 1 flow 2",
                   "  port conflict: msg 1 switch C rxport 0 flow 2",
                   "  port conflict: msg 1 switch C txport 1 flow 2",
                   "  port conflict: msg 1 switch D rxport 0 flow 2"}),
            job.log_lines("  port conflict"));
}

TEST(RouterRedundant, ConflictsStaySilentWhenNotReported) {
  RouteJob job("route_line_redundant.xml", GLOBALS_END,
               with_global("<ReportResourceConflicts>false</ReportResourceConflicts>"));
  job.route();
  EXPECT_EQ(8u, job.bottlenecks().size());
  EXPECT_TRUE(job.notices().empty());
}

TEST(RouterRedundant, QuobelSyncAtTransmitPorts) {
  RouteJob job("route_line_redundant.xml", "MsgId=\"1\"", "MsgId=\"1\" Sync=\"1\"");
  for (SwitchType* t : job.problem().m_switch_types) t->m_quobel_sync = true;
  job.route();
  lines quobel;
  for (const std::string& n : job.notices())
    if (n.compare(0, 2, "37") == 0) quobel.push_back(n);
  EXPECT_EQ((lines{"37 Msg=\"1\" Switch=\"A\" TxPort=\"1\"", "37 Msg=\"1\" Switch=\"B\" TxPort=\"1\"",
                   "37 Msg=\"1\" Switch=\"C\" TxPort=\"1\""}),
            quobel);
  EXPECT_EQ(11u, job.notices().size());
}

// The flow splits at A and at D: two branch switches, recorded as kind 1 after the conflicts.
// They have no port and draw no warning; the others are reported as usual.
TEST(RouterRedundant, SingleRingCheckRecordsBranchSwitches) {
  RouteJob job("route_single_rings.xml");
  EXPECT_EQ("", job.route_failure());
  EXPECT_EQ(Solution::ROUTED, job.solution().m_state);
  lines b = job.bottlenecks();
  ASSERT_GE(b.size(), 2u);
  EXPECT_EQ((lines{"1 1 A", "1 2 D"}), lines(b.end() - 2, b.end()));
  EXPECT_EQ(1, job.receiver(0)->m_conflict);
  for (const std::string& n : job.notices()) EXPECT_TRUE(n.compare(0, 2, "35") == 0 || n.compare(0, 2, "36") == 0) << n;
  EXPECT_EQ(b.size() - 2, job.notices().size());
}

TEST(RouterRedundant, OneBranchSwitchMakesNoRecord) {
  RouteJob job("route_single_rings.xml", "<Link From=\"D,2\" To=\"E2,0\" LinkDelay=\"500\"/>", "");
  job.route();
  for (Bottleneck* b : job.solution().m_bottlenecks) EXPECT_NE(Bottleneck::BRANCH_SWITCH, b->m_kind);
}

TEST(RouterSenders, OnePathAndOneTreePerSender) {
  RouteJob job("route_two_senders.xml");
  job.route();
  // Senders in the canonical order (A, B); each path keeps its own tree, in sub-message 0.
  EXPECT_EQ((lines{"1/1: A[1] - R[0]", "1/2: B[1] - R[1]"}), job.routes());
  EXPECT_EQ(0, job.msgport(job.solmsg(1), 0)->m_sub);
  EXPECT_TRUE(job.bottlenecks().empty());
  EXPECT_EQ(0, job.receiver(0)->m_conflict);
}

// Three paths for a redundant message: the first two form the pair that seeds sub-messages 0 and
// 1, the third stands alone and joins sub-message 0.
TEST(RouterSenders, OddPathOfARedundantMessage) {
  RouteJob job("route_three_senders_redundant.xml");
  EXPECT_EQ("", job.route_failure());
  EXPECT_EQ((lines{"1/1: C[1] - R[2]", "1/2: A[1] - R[0]", "5/3: B[1] - R[1]"}), job.routes());
  // Each tree names the sender its path left.
  EXPECT_EQ((lines{"C", "A", "B"}), ([&] {
              lines s;
              for (SolMsg* sm : job.solution().m_solmsgs)
                s.push_back(job.msgport(sm, 0)->port()->orig()->m_switch->m_name.c_str());
              return s;
            }()));
}

// X cannot send: message 1 gets A's path alone and the notice names X, the sender that cannot
// reach R. No unit is left in the graph, where it would make message 2 share A - B.
TEST(RouterSenders, UnreachableSenderLeavesNoFlowBehind) {
  RouteJob job("route_senders_unreachable.xml");
  job.route();
  EXPECT_EQ((lines{"39 Switch=\"X\" Msg=\"1\""}), job.notices());
  EXPECT_EQ((lines{"1/1: A[1] - R[0]", "2/2: A[1] - R[0]", "3/3: B[1] - R[1], A[2] - B[0]"}),
            job.routes());
  EXPECT_TRUE(job.bottlenecks().empty());
  EXPECT_EQ(0, job.receiver(1)->m_conflict);
}

struct BehindCase {
  const char* name;
  const char* fixture;
  lines routes;
  lines notices;
  lines bottlenecks;
};

class RouterSendersBehind : public ::testing::TestWithParam<BehindCase> {};

// Each sender sends one unit: a sender whose only way to the receiver leads through another
// sender's switch takes that way, and every sender gets its own path (and tree). The switches
// and links the senders' paths must share are conflicts only for a redundant message.
TEST_P(RouterSendersBehind, EverySenderGetsItsPath) {
  const BehindCase& c = GetParam();
  RouteJob job(c.fixture);
  EXPECT_EQ("", job.route_failure());
  EXPECT_EQ(c.routes, job.routes());
  EXPECT_EQ(c.notices, job.notices());
  EXPECT_EQ(c.bottlenecks, job.bottlenecks());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RouterSendersBehind,
    ::testing::Values(
        BehindCase{"OneBehindTheOther",
                   "route_sender_behind_sender.xml",
                   {"1/1: A[1] - R[0], S1[0] - A[0]", "1/2: B[1] - R[1], S2[0] - B[0]",
                    "2/3: U2[1] - V[0], U1[1] - U2[0]", "2/4: U2[1] - V[0]"},
                   {},
                   {}},
        // Message 1 has the far sender first in the canonical order, message 2 last; message 3
        // has three in a row. X and Y reach nothing: R is named once for each of them.
        BehindCase{"InALine",
                   "route_senders_in_a_line.xml",
                   {"1/1: C[1] - R[0], B[1] - C[0], A[1] - B[0]", "1/2: C[1] - R[0], B[1] - C[0]",
                    "2/3: B[0] - A[1]", "2/4: B[0] - A[1], C[0] - B[1]",
                    "3/5: C[1] - R[0], B[1] - C[0], A[1] - B[0]", "3/6: C[1] - R[0], B[1] - C[0]",
                    "3/7: C[1] - R[0]"},
                   {"39 Switch=\"R\" Msg=\"4\"", "39 Switch=\"R\" Msg=\"4\""},
                   {}},
        // A redundant message: A's path crosses B and E, D's joins it at E, and the shared
        // elements are its conflicts. B's path is the other sub-message.
        BehindCase{"Redundant",
                   "route_senders_behind_redundant.xml",
                   {"1/1: E[1] - F[0], B[2] - E[2], A[1] - B[0]", "1/2: E[1] - F[0], D[1] - E[0]",
                    "11/3: C[2] - F[2], B[1] - C[0]"},
                   {"35 Msg=\"1\" Switch=\"B\"", "35 Msg=\"1\" Switch=\"E\"",
                    "36 Msg=\"1\" Switch=\"E\" TxPort=\"1\"",
                    "36 Msg=\"1\" Switch=\"F\" RxPort=\"0\""},
                   {"0 2 B", "0 2 E", "3 2 E[1]", "2 2 F[0]"}}),
    [](const ::testing::TestParamInfo<BehindCase>& info) { return info.param.name; });

// ---- rip-up ----

struct RipCase {
  const char* name;
  const char* from;
  const char* to;
  char mode;
  lines routes;
};

class RouterRipUp : public ::testing::TestWithParam<RipCase> {};

// Pass 0 sees no load: both messages take A - B - C (5300 against 5700). The pass reroutes the
// messages at the most loaded port A[1]: message 1, its own load removed, pays
// 2650 / (1 - 5280 * 0.5 / 10560) + 0.5 = 3533 per hop that way and goes by D; message 2 then
// finds D loaded and A - B free again.
TEST_P(RouterRipUp, MovesAMessageToTheOtherSide) {
  const RipCase& c = GetParam();
  RouteJob job("route_ripup_ring.xml", c.from, c.to);
  if (c.mode) job.problem().m_rip_mode = c.mode;
  job.route();
  EXPECT_EQ(c.routes, job.routes());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RouterRipUp,
    ::testing::Values(RipCase{"ModeD", "", "", 0,
                              {"1/1: D[0] - C[1], A[0] - D[1]", "2/2: B[1] - C[0], A[1] - B[0]"}},
                      RipCase{"ModeA", "", "", 'a',
                              {"1/1: D[0] - C[1], A[0] - D[1]", "2/2: B[1] - C[0], A[1] - B[0]"}},
                      RipCase{"ShortestPaths", GLOBALS_END.c_str(),
                              "<FrameMinDataLength>40</FrameMinDataLength>"
                              "<ShortestPaths>true</ShortestPaths>",
                              0,
                              {"1/1: B[1] - C[0], A[1] - B[0]", "2/2: B[1] - C[0], A[1] - B[0]"}}),
    [](const ::testing::TestParamInfo<RipCase>& info) { return info.param.name; });

TEST(RouterRipUp, IllegalModeIsFatal) {
  RouteJob job("route_ripup_ring.xml");
  job.problem().m_rip_mode = 'x';
  EXPECT_EQ("illegal rip_mode", job.route_failure());
}

// ---- Steiner ----

// The first search ends with X unreached; its tree list must not hold on to its nodes.
TEST(RouterSteiner, SecondSearchAfterAnUnreachedTarget) {
  RouteJob job("route_steiner_unreachable.xml");
  job.problem().m_steiner = true;
  EXPECT_EQ("", job.route_failure());
  EXPECT_EQ((lines{"39 Switch=\"X\" Msg=\"1\""}), job.notices());
  EXPECT_EQ((lines{"1/1: B[1] - C[0], A[1] - B[0]", "2/2: B[1] - C[0], A[1] - B[0]"}),
            job.routes());
}

TEST(RouterSteiner, LineJoinsAllTargetsInOneStage) {
  RouteJob job("route_line.xml");
  job.problem().m_steiner = true;
  job.route();
  EXPECT_EQ((lines{"1/1: C[1] - D[0], B[1] - C[0], A[1] - B[0]",
                   "2/2: B[0] - A[1], C[0] - B[1], D[0] - C[1]"}),
            job.routes());
}

// ---- a generated plant, pinned ----

// A backbone ring of 20 switches, each feeding a line of 9 devices; messages with many
// receivers, with several redundant receivers, with three senders, and plain ones.
std::string generated_plant() {
  auto name = [](int i) { return "S" + std::to_string(i); };
  std::string text = route_test::fixture_text("route_line.xml");
  size_t from = text.find("    <Switches>");
  size_t to = text.find("  </Messages>");
  std::string s = "    <Switches>\n";
  const int ring = 20;
  const int total = ring * 10;
  for (int i = 0; i < total; ++i)
    s += "      <Switch Name=\"" + name(i) + "\" Type=\"T\" BridgeDelay=\"2000\"/>\n";
  s += "    </Switches>\n    <Links>\n";
  for (int r = 0; r < ring; ++r) {
    int a = r * 10;
    int b = ((r + 1) % ring) * 10;
    s += "      <Link From=\"" + name(a) + ",1\" To=\"" + name(b) + ",0\" LinkDelay=\"" +
         std::to_string(400 + 50 * (r % 3)) + "\"/>\n";
    s += "      <Link From=\"" + name(a) + ",2\" To=\"" + name(a + 1) + ",0\" LinkDelay=\"500\"/>\n";
    for (int d = 1; d < 9; ++d)
      s += "      <Link From=\"" + name(a + d) + ",1\" To=\"" + name(a + d + 1) +
           ",0\" LinkDelay=\"500\"/>\n";
  }
  s += "    </Links>\n  </Topology>\n  <Messages>\n";
  auto receiver = [&](int sw, int redundancy) {
    return "      <Receiver Switch=\"" + name(sw) + "\" Redundancy=\"" + std::to_string(redundancy) +
           "\"/>\n";
  };
  for (int m = 0; m < 200; ++m) {
    int kind = m % 5;
    int sender = (m * 37) % total;
    s += "    <Message MsgId=\"" + std::to_string(m + 1) + "\"";
    if (kind == 1) s += " RedundantMsgId=\"" + std::to_string(1000 + m) + "\"";
    s += " MsgDetail=\"0\" Length=\"" + std::to_string(20 + m % 30) + "\">\n";
    s += "      <Reduction>" + std::to_string(1 << (m % 3)) + "</Reduction>\n";
    if (m % 2) s += "      <ShareEdges>true</ShareEdges>\n";
    s += "      <Sender Switch=\"" + name(sender) + "\"/>\n";
    if (kind == 0) {  // many receivers
      for (int k = 1; k <= 15; ++k) s += receiver((sender + k * 13) % total, 1);
    } else if (kind == 1) {  // redundant receivers and a plain one
      for (int k = 1; k <= 3; ++k) s += receiver((sender + k * 29) % total, 2);
      s += receiver((sender + 101) % total, 1);
    } else if (kind == 2) {  // three senders, one receiver
      s += "      <Sender Switch=\"" + name((sender + 53) % total) + "\"/>\n";
      s += "      <Sender Switch=\"" + name((sender + 97) % total) + "\"/>\n";
      s += receiver((sender + 150) % total, 1);
    } else {
      s += receiver((sender + 71 + m % 50) % total, 1);
    }
    s += "    </Message>\n";
  }
  text.replace(from, to - from, s);
  return text;
}

// The digest of every record routing leaves, as text: a change of any route, offset, length,
// sub-message, conflict or Bottleneck changes it.
std::string solution_digest(const RouteJob& job, const Solution& solution) {
  morvik::md5 context;
  auto feed = [&](const std::string& line) { context.update(line.data(), line.size()); };
  for (const std::string& r : job.routes()) feed(r + "\n");
  for (MsgPort* x : solution.m_msgports)
    feed(std::to_string(x->m_delta) + " " + std::to_string(x->m_length) + " " +
         std::to_string(x->m_sub) + " " + std::to_string(x->m_stamp) + " " +
         std::to_string(x->m_prev ? x->m_prev->m_delta : -1) + "\n");
  for (const std::string& b : job.bottlenecks()) feed(b + "\n");
  for (SolReceiver* r : solution.m_solreceivers) feed(std::to_string(r->m_conflict));
  for (SolPort* sp : solution.m_solports)
    feed(std::to_string(sp->m_index) + " " + std::to_string(sp->m_traffic) + "\n");
  for (SolMsg* sm : solution.m_solmsgs)
    feed(std::to_string(sm->m_in_ring) + std::to_string(sm->m_split_first) +
         std::to_string(sm->m_split_last) + std::to_string(sm->m_fixed));
  return context.hex_digest();
}

// The tree building and the pairing of redundant paths are quadratic by design; a faster form
// must leave exactly these records. The paths of the messages with three senders share ring
// switches and links, which are no Bottlenecks: those messages are not redundant.
TEST(RouterPinned, GeneratedPlant) {
  RouteJob job(route_test::document_text{generated_plant()});
  job.route();
  EXPECT_EQ(Solution::ROUTED, job.solution().m_state);
  EXPECT_TRUE(job.notices().size() > 0);  // warnings 35 and 36 only
  for (const std::string& n : job.notices())
    EXPECT_TRUE(n.compare(0, 2, "35") == 0 || n.compare(0, 2, "36") == 0) << n;
  EXPECT_EQ(640, job.solution().m_solmsgs.count());
  EXPECT_EQ(11470, job.solution().m_msgports.count());
  EXPECT_EQ(3120, job.solution().m_bottlenecks.count());
  EXPECT_EQ("ea1d38c85aadc75a9a8adfe93803022e", solution_digest(job, job.solution()));
}

// ---- edge cost ----

TEST(RouterCost, WeightedByTheLoadOfTheOwnPort) {
  RouteJob job("route_line.xml");
  Link* link = job.problem().m_links.first();
  Switch* a = link->m_source->m_switch;
  Switch* b = link->m_target->m_switch;
  RouterNode* v = morvik::mem_new<RouterNode>(RouterNode::SITE, a);
  RouterNode* w = morvik::mem_new<RouterNode>(RouterNode::SITE, b);
  PortLoad* tail = morvik::mem_new<PortLoad>(PortLoad::SITE, link->m_source);
  PortLoad* head = morvik::mem_new<PortLoad>(PortLoad::SITE, link->m_target);
  RouterEdge* e = morvik::mem_new<RouterEdge>(RouterEdge::SITE, link, tail, head);
  e->tail = v;
  e->head = w;
  struct Case {
    double max;
    double own;
    int32_t cost;
  } cases[] = {
      {0.0, 0.0, HOP},           // pass 0
      {0.5, 0.0, HOP},           // T below 1.0
      {10560, 5280, 3533},       // 2650 / 0.75 + 0.5
      {10560, 0, 2650},          // idle port: factor 1, rounded
      {10560, 10560, HOP},       // at the maximum
      {10560, 20000, HOP},       // above it
      {10560, -1.0, 2650},       // a DFP hop's negative share
  };
  for (const Case& c : cases) {
    set_router_max_traffic(c.max);
    tail->m_traffic = c.own;
    EXPECT_EQ(c.cost, e->cost(v)) << c.max << " " << c.own;
    // Seen from the head the tail's load does not count.
    EXPECT_EQ(HOP, e->cost(w));
  }
  e->m_flags = EDGE_USED;
  EXPECT_EQ(0, e->cost(v));
  set_router_max_traffic(0.0);
  e->tail = nullptr;
  e->head = nullptr;
  morvik::mem_delete(e);
  morvik::mem_delete(v);
  morvik::mem_delete(w);
}

}  // namespace

// A receiver with three paths (a preplanning job's path count can ask for them) leaves one path
// without a partner; the next receiver's two paths still form a pair, so B is reached by both
// sub-messages: over Z by MsgId 1, over Q by RedundantMsgId 4.
TEST(RouterRedundant, ThreePathsToOneReceiverKeepTheNextPairTogether) {
  RouteJob job("route_redundancy_three.xml");
  Message* m = job.problem().m_messages.first();
  ASSERT_EQ("A", std::string(m->m_targets.first()->m_switch->m_name.c_str()));
  m->m_targets.first()->m_redundancy = 3;
  job.route();
  EXPECT_EQ((lines{"1/1: U[1] - A[1], S[2] - U[0]", "1/2: Z[2] - B[0], S[3] - Z[0]",
                   "1/3: Z[1] - A[0], S[3] - Z[0]", "4/4: Q[1] - B[1], S[1] - Q[0]",
                   "4/5: V[1] - A[2], S[0] - V[0]"}),
            job.routes());
  for (const char* receiver : {"A", "B"})
    for (int32_t id : {1, 4}) {
      bool reached = false;
      for (MsgPort* x : job.solution().m_msgports) {
        const Port* here = x->port()->orig();
        if (x->mess()->m_msg_id == id &&
            std::string(here->m_link->other_port(here)->m_switch->m_name.c_str()) == receiver)
          reached = true;
      }
      EXPECT_TRUE(reached) << receiver << " by " << id;
    }
}

// The solution's MsgPorts are made while the routed trees' hops are freed: only blocks of the
// same word count are reused, so a hop that outgrew a record's block would leave every freed hop
// on a list nothing takes from, and the records in fresh chunks.
TEST(RouterMemory, HopBlocksAreMsgPortBlocks) {
  EXPECT_EQ(morvik::words_for_bytes(morvik::block_bytes<PathHop>::value),
            morvik::words_for_bytes(morvik::block_bytes<MsgPort>::value));
}
