// The reachability check of preplanning jobs on generated topologies: lines, rings, parallel
// links, cycles beside the path, parts that no link reaches, joined rings (capped at two paths)
// and a meshed grid whose simple paths could never be enumerated; and on hand-built small
// networks against the walk-by-walk enumeration whose counts it must give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Morvik/memory.h"
#include "planner/model/error.h"
#include "planner/model/preplanner.h"
#include "planner/model/problem.h"
#include "tests/planner/support/preplan_job.h"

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

// ---- the counts against the enumeration ----

namespace {

// The enumeration of partial paths that the check stands for, kept literally: one walk per linked
// port of the sender; a walk crosses the link of its port, ends at the target or at a switch it
// has passed, and forks at every other switch once for each further linked port; the count is
// the number of walks that hold the target (from the start when the sender is the target). For
// small graphs only.
int enumerated_count(Switch* from, Switch* target) {
  struct Walk {
    Port* port;
    Switch* at;
    std::set<Switch*> passed;
  };
  std::deque<Walk> walks;  // appending moves no entry
  for (Port* p : from->m_ports)
    if (p->m_link) walks.push_back({p, from, {from}});
  auto step = [&](Walk& w) {
    if (!w.port->m_link) return false;
    w.port = w.port->m_link->other_port(w.port);
    w.at = w.port->m_switch;
    return w.passed.insert(w.at).second && w.at != target;
  };
  auto branch = [&](size_t i) {
    Port* in = walks[i].port;
    bool any = false;
    for (Port* p : walks[i].at->m_ports) {
      if (p == in || !p->m_link) continue;
      if (!any) {
        walks[i].port = p;
        any = true;
      } else {
        Walk copy = walks[i];
        copy.port = p;
        walks.push_back(copy);
      }
    }
    return any;
  };
  for (size_t i = 0; i < walks.size(); ++i) {
    if (walks.size() > 200000) {
      ADD_FAILURE() << "graph too large for the enumeration";
      return -1;
    }
    while (step(walks[i]))
      if (!branch(i)) break;
  }
  int n = 0;
  for (const Walk& w : walks) n += w.passed.count(target) ? 1 : 0;
  return n;
}

// A network built without the reader, so that any topology and any message can be put to the
// check, a receiver on the sender's own switch included. Switches S0 .. Sn-1 of one four-port
// type.
class HandBuiltNet {
 public:
  explicit HandBuiltNet(int switches) {
    m_errors.start_root();
    m_problem = new Problem(nullptr, nullptr, nullptr, nullptr, nullptr);
    m_preplanner = new Preplanner();
    m_type = morvik::mem_new<SwitchType>(MORVIK_SITE, morvik::string("T"), 0, 0, 0, 4, -1, false,
                                         false, 0, false, 0, 0);
    m_problem->m_switch_types.append(m_type);
    for (int i = 0; i < switches; ++i) {
      std::string name = "S" + std::to_string(i);
      m_switches.push_back(
          morvik::mem_new<Switch>(MORVIK_SITE, i, morvik::string(name.c_str()), m_type, 0, 0, 0));
      m_problem->m_switches.append(m_switches.back());
    }
  }
  ~HandBuiltNet() {
    delete m_preplanner;
    delete m_problem;
  }
  HandBuiltNet(const HandBuiltNet&) = delete;
  HandBuiltNet& operator=(const HandBuiltNet&) = delete;

  void link(int a, int pa, int b, int pb) {
    m_problem->m_links.append(
        morvik::mem_new<Link>(MORVIK_SITE, m_switches[a], m_switches[b], pa, pb, 10));
  }
  // A message from one switch to the given receivers, the first asking for redundancy.
  Message* message(int from, const std::vector<int>& to, int redundancy) {
    Message* m = morvik::mem_new<Message>(MORVIK_SITE, m_problem->m_messages.count(), 0,
                                          m_problem->m_messages.count() + 1, -1, 0, 0, 1, 0, 0, 0);
    m_problem->m_messages.append(m);
    m->m_sources.append(morvik::mem_new<Sender>(MORVIK_SITE, m_switches[from], -1, 0));
    for (size_t k = 0; k < to.size(); ++k)
      m->m_targets.append(
          morvik::mem_new<Receiver>(MORVIK_SITE, m_switches[to[k]], k == 0 ? redundancy : 7));
    return m;
  }
  Switch* sw(int i) { return m_switches[i]; }
  int size() const { return (int)m_switches.size(); }
  Problem& problem() { return *m_problem; }
  Preplanner& preplanner() { return *m_preplanner; }
  std::vector<std::string> notices() const {
    char* text = nullptr;
    int length = 0;
    m_errors.m_writer.get_output(&text, &length);
    std::string s(text ? text : "", text ? (size_t)length : 0);
    free(text);
    return reader_test::notice_lines(s);
  }

 private:
  ErrorList m_errors;
  Problem* m_problem = nullptr;
  Preplanner* m_preplanner = nullptr;
  SwitchType* m_type = nullptr;
  std::vector<Switch*> m_switches;
};

struct HandLink {
  int a, pa, b, pb;
};

// Puts a message from every switch to every switch (the sender itself included, a second
// receiver on some) to the check and compares every count, notice and redundancy with the
// enumeration's, capped at two.
void expect_enumerated_counts(int switches, const std::vector<HandLink>& links,
                              const std::string& label) {
  HandBuiltNet net(switches);
  for (const HandLink& l : links) net.link(l.a, l.pa, l.b, l.pb);
  struct Expected {
    Message* message;
    int count;
  };
  std::vector<Expected> expected;
  for (int a = 0; a < switches; ++a)
    for (int b = 0; b < switches; ++b) {
      std::vector<int> to{b};
      if ((a + b) % 2 == 1) to.push_back((b + 1) % switches);
      Message* m = net.message(a, to, 1 + (a + 2 * b) % 3);
      int n = enumerated_count(net.sw(a), net.sw(b));
      expected.push_back({m, std::min(n, 2)});
    }
  net.preplanner().check_reachability();

  std::vector<std::string> notices;
  int largest = 0;
  for (const Expected& e : expected) {
    Receiver* first = e.message->m_targets.first();
    if (e.count == 0)
      notices.push_back("39 Switch=\"" + std::string(first->m_switch->m_name.c_str()) +
                        "\" Msg=\"" + std::to_string(e.message->m_msg_id) + "\"");
    largest = std::max(largest, e.count);
    EXPECT_EQ(e.count, first->m_redundancy)
        << label << ": " << e.message->m_sources.first()->m_switch->m_name.c_str() << " to "
        << first->m_switch->m_name.c_str();
    // Further receivers keep what they asked for.
    for (Receiver* r : e.message->m_targets) {
      if (r == first) continue;
      EXPECT_EQ(7, r->m_redundancy) << label;
    }
  }
  EXPECT_EQ(notices, net.notices()) << label;
  EXPECT_EQ(largest, net.preplanner().m_max_redundancy) << label;
}

struct TopologyRow {
  const char* name;
  int switches;
  std::vector<HandLink> links;
};

}  // namespace

TEST(ReachabilityEnumeration, SmallTopologies) {
  const TopologyRow rows[] = {
      {"no_switches", 0, {}},
      {"lone_switch", 1, {}},
      {"two_apart", 2, {}},
      {"one_link", 2, {{0, 0, 1, 0}}},
      {"line", 4, {{0, 0, 1, 0}, {1, 1, 2, 0}, {2, 1, 3, 0}}},
      {"ring", 4, {{0, 0, 1, 0}, {1, 1, 2, 0}, {2, 1, 3, 0}, {3, 1, 0, 1}}},
      {"parallel_pair", 2, {{0, 0, 1, 0}, {0, 1, 1, 1}}},
      {"parallel_in_a_line", 3, {{0, 0, 1, 0}, {1, 1, 2, 0}, {1, 2, 2, 1}}},
      {"self_loop_at_an_end", 2, {{0, 0, 1, 0}, {1, 1, 1, 2}}},
      {"self_loop_on_the_way", 3, {{0, 0, 1, 0}, {1, 1, 1, 2}, {1, 3, 2, 0}}},
      {"star", 4, {{0, 0, 1, 0}, {0, 1, 2, 0}, {0, 2, 3, 0}}},
      {"cycle_beside_the_way", 5, {{0, 0, 1, 0}, {1, 1, 2, 0}, {1, 2, 3, 0}, {3, 1, 4, 0}, {4, 1, 1, 3}}},
      {"two_parts", 5, {{0, 0, 1, 0}, {1, 1, 2, 0}, {2, 1, 0, 1}, {3, 0, 4, 0}}},
      {"joined_rings", 5, {{0, 0, 2, 0}, {2, 1, 1, 0}, {0, 1, 3, 0}, {3, 1, 1, 1}, {0, 2, 4, 0}, {4, 1, 1, 2}}},
      {"complete_four", 4, {{0, 0, 1, 0}, {0, 1, 2, 0}, {0, 2, 3, 0}, {1, 1, 2, 1}, {1, 2, 3, 1}, {2, 2, 3, 2}}},
      {"ring_with_a_tail", 5, {{0, 0, 1, 0}, {1, 1, 2, 0}, {2, 1, 0, 1}, {2, 2, 3, 0}, {3, 1, 4, 0}}},
  };
  for (const TopologyRow& row : rows) expect_enumerated_counts(row.switches, row.links, row.name);
}

TEST(ReachabilityEnumeration, GeneratedMultigraphs) {
  // Up to six switches with random links between free ports: parallel links, self-loops, parts
  // without links and every mix of them.
  std::mt19937 random(20261227);
  for (int round = 0; round < 300; ++round) {
    int n = 1 + (int)(random() % 6);
    std::vector<std::vector<int>> free_ports(n, std::vector<int>{0, 1, 2, 3});
    std::vector<HandLink> links;
    int tries = (int)(random() % (2 * n + 2));
    for (int t = 0; t < tries; ++t) {
      int a = (int)(random() % n);
      int b = (int)(random() % n);
      if (free_ports[a].empty() || free_ports[b].empty()) continue;
      if (a == b && free_ports[a].size() < 2) continue;
      int pa = free_ports[a][random() % free_ports[a].size()];
      free_ports[a].erase(std::find(free_ports[a].begin(), free_ports[a].end(), pa));
      int pb = free_ports[b][random() % free_ports[b].size()];
      free_ports[b].erase(std::find(free_ports[b].begin(), free_ports[b].end(), pb));
      links.push_back({a, pa, b, pb});
    }
    expect_enumerated_counts(n, links, "round " + std::to_string(round));
  }
}
