// Tests of the problem model: the Problem single instance and its teardown, link construction
// with port numbering and short-preamble flags, transfer delays and link delays, the checks of the
// topology records, the message operations and end accessors, and the statistics and print lines.
// Failed checks are caught by a hook that throws, so each test sees the expression and message.
#include <gtest/gtest.h>

#include "tests/morvik/support/scratch_file.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Morvik/assertion.h"
#include "Morvik/memory.h"
#include "Morvik/xml_writer.h"
#include "planner/model/problem.h"

using morvik::mem_delete;
using morvik::mem_new;

namespace {

struct check_failed {
  std::string expression;
  std::string message;
};

void throwing_hook(const char*, unsigned, const char* expression, const char* message, uintptr_t) {
  throw check_failed{expression, message};
}

std::string read_all(FILE* f) {
  std::string s;
  fflush(f);
  rewind(f);
  int c;
  while ((c = fgetc(f)) != EOF) s += static_cast<char>(c);
  return s;
}

// A file job's Problem with its log in a temporary file; the hook turns failed checks into
// exceptions for the duration of a test.
class ProblemTest : public testing::Test {
 protected:
  void SetUp() override {
    morvik::set_assertion_handler(throwing_hook, 0);
    m_log = morvik_test::scratch_file();
    ASSERT_NE(m_log, nullptr);
    m_problem = new Problem("net", nullptr, nullptr, nullptr, m_log, 0);
  }
  void TearDown() override {
    delete m_problem;
    fclose(m_log);
    morvik::set_assertion_handler(nullptr, 0);
  }

  SwitchType* add_type(const char* name, int forwarding_mode = 0, bool proxy = false) {
    SwitchType* t = mem_new<SwitchType>(MORVIK_SITE, morvik::string(name), 0, 0, 0, 4, -1, proxy,
                                        false, forwarding_mode, false, 0, 0);
    m_problem->m_switch_types.append(t);
    return t;
  }
  Switch* add_switch(const char* name, SwitchType* t, int bridge_delay = 0) {
    Switch* s = mem_new<Switch>(MORVIK_SITE, m_problem->m_switches.count(), morvik::string(name), t,
                                0, 0, bridge_delay);
    m_problem->m_switches.append(s);
    return s;
  }
  Link* add_link(Switch* a, Switch* b, int pa, int pb, int delay) {
    Link* l = mem_new<Link>(MORVIK_SITE, a, b, pa, pb, delay);
    m_problem->m_links.append(l);
    return l;
  }
  Message* add_message(int id, int redundant_id = -1) {
    Message* m = mem_new<Message>(MORVIK_SITE, m_problem->m_messages.count(), 0, id, redundant_id, 0,
                                  0, 1, 0, 0, 0);
    m_problem->m_messages.append(m);
    return m;
  }

  FILE* m_log = nullptr;
  Problem* m_problem = nullptr;
};

// ---- Problem ----

TEST_F(ProblemTest, SettingsStartWithTheTableValues) {
  const Problem& p = *m_problem;
  EXPECT_EQ(Problem::s_instance, m_problem);
  EXPECT_STREQ(p.m_base_name, "net");
  EXPECT_EQ(p.m_log, m_log);
  EXPECT_EQ(p.m_output_xml, nullptr);
  EXPECT_TRUE(p.m_start_aligned_border);
  EXPECT_EQ(p.m_share_edges, Problem::SHARE_UNSET);
  EXPECT_EQ(p.m_min_relative_forwarder_chain, 60);
  EXPECT_EQ(p.m_rip_ups, 1);
  EXPECT_EQ(p.m_rip_mode, 'd');
  EXPECT_FALSE(p.m_steiner);
  EXPECT_TRUE(p.m_report_resource_conflicts);
  EXPECT_EQ(p.m_frame_header, 0);
  EXPECT_TRUE(p.m_name.is_empty());
}

TEST_F(ProblemTest, SecondProblemIsRefusedAndTheFirstStays) {
  try {
    Problem second(nullptr, nullptr, nullptr, nullptr, nullptr);
    FAIL() << "second Problem built";
  } catch (const check_failed& f) {
    EXPECT_EQ(f.expression, "! s_instance");
    EXPECT_EQ(f.message, "a problem already exists");
  }
  EXPECT_EQ(Problem::s_instance, m_problem);
}

// Blocks come back to exact-size free lists, so identical rounds stop carving new words exactly
// when each round gives every block back; the first rounds may still be served by blocks that
// earlier tests left on the free lists.
const int ROUNDS = 20;
const int SETTLED = 4;
TEST_F(ProblemTest, DestructionClearsTheInstanceAndFreesEveryRecord) {
  delete m_problem;
  m_problem = nullptr;
  EXPECT_EQ(Problem::s_instance, nullptr);
  size_t carved[ROUNDS];
  for (size_t& c : carved) {
    m_problem = new Problem("net", nullptr, nullptr, nullptr, m_log, 0);
    SwitchType* t = add_type("T");
    Switch* a = add_switch("A", t);
    Switch* b = add_switch("B", t);
    a->m_sync_ports.append(mem_new<Port>(MORVIK_SITE, a, nullptr, 2));
    Link* l = add_link(a, b, 0, 1, 10);
    l->m_corners.append(mem_new<Corner>(MORVIK_SITE, 1, 2));
    Message* m = add_message(1, 2);
    m->m_sources.append(mem_new<Sender>(MORVIK_SITE, a, -1, 0));
    m->m_targets.append(mem_new<Receiver>(MORVIK_SITE, b, 1));
    m->m_subframes.append(mem_new<DfpSubframe>(MORVIK_SITE, 1, 1, 10, m, 0));
    m->copy_subframes();
    delete m_problem;
    m_problem = nullptr;
    EXPECT_EQ(Problem::s_instance, nullptr);
    c = morvik::morvik_mem.bytes_allocated();
  }
  if (morvik::morvik_mem.leak_level() != morvik::memory::NO_MEMORY) {
    EXPECT_EQ(carved[ROUNDS - 1], carved[SETTLED]);
  }
  m_problem = new Problem("net", nullptr, nullptr, nullptr, m_log, 0);
}

TEST_F(ProblemTest, BufferJobHandsItsDocumentsToTheCaller) {
  delete m_problem;
  char* out = reinterpret_cast<char*>(uintptr_t(1));  // the caller's variable may hold anything
  int out_len = -1;
  char* err = nullptr;
  int err_len = -1;
  m_problem = new Problem(nullptr, &out, &out_len, &err, &err_len);
  EXPECT_EQ(m_problem->m_log, nullptr);
  EXPECT_EQ(m_problem->m_base_name, nullptr);
  {
    morvik::xml_writer w;
    w.start_element("E", morvik::xml_writer::EMPTY_TAG);
    m_problem->deliver_error_document(w);
    // A second delivery replaces the first copy, which the Problem frees.
    m_problem->deliver_error_document(w);
  }
  std::string doc = "<?xml version=\"1.0\"?>\n<E/>\n";
  ASSERT_EQ(err_len, static_cast<int>(doc.size()));
  EXPECT_EQ(std::string(err, err_len), doc);
  EXPECT_EQ(out_len, -1);  // no output document was delivered
  // The destructor frees the error copy only; the output variable's value is never freed.
  delete m_problem;
  m_problem = new Problem("net", nullptr, nullptr, nullptr, m_log, 0);
}

// ---- Ports and links ----

TEST_F(ProblemTest, PortsAreNumberedInCreationOrderFromZeroInEveryJob) {
  SwitchType* t = add_type("T");
  Switch* a = add_switch("A", t);
  Switch* b = add_switch("B", t);
  Port* sync = mem_new<Port>(MORVIK_SITE, a, nullptr, 3);
  a->m_sync_ports.append(sync);
  Link* l = add_link(a, b, 0, 2, 7);
  EXPECT_EQ(sync->m_index, 0);
  EXPECT_EQ(l->m_source->m_index, 1);
  EXPECT_EQ(l->m_target->m_index, 2);
  EXPECT_EQ(Port::s_counter, 3);

  delete m_problem;
  m_problem = new Problem("net2", nullptr, nullptr, nullptr, m_log, 0);
  EXPECT_EQ(Port::s_counter, 0);
  SwitchType* t2 = add_type("T");
  Link* l2 = add_link(add_switch("A", t2), add_switch("B", t2), 1, 1, 0);
  EXPECT_EQ(l2->m_source->m_index, 0);
  EXPECT_EQ(l2->m_target->m_index, 1);
}

TEST_F(ProblemTest, LinkBuildsBothPortsOnTheirSwitches) {
  SwitchType* t = add_type("T");
  Switch* s1 = add_switch("S1", t);
  Switch* s2 = add_switch("S2", t);
  // "From S2,1 To S1,3": the reader exchanges the ends so that the name sorting first is the
  // source; the constructor keeps the direction it is given.
  Link* l = add_link(s1, s2, 3, 1, 25);
  EXPECT_EQ(l->m_source->m_switch, s1);
  EXPECT_EQ(l->m_source->m_nr, 3);
  EXPECT_EQ(l->m_target->m_switch, s2);
  EXPECT_EQ(l->m_target->m_nr, 1);
  EXPECT_EQ(l->m_source->m_link, l);
  EXPECT_EQ(l->m_target->m_link, l);
  EXPECT_EQ(l->m_delay, 25);
  EXPECT_EQ(s1->m_ports.count(), 1);
  EXPECT_EQ(s1->find_port(3), l->m_source);
  EXPECT_EQ(s2->find_port(1), l->m_target);
  EXPECT_EQ(s2->find_port(3), nullptr);
  EXPECT_EQ(s1->find_sync_port(3), nullptr);
  EXPECT_EQ(l->other_port(l->m_source), l->m_target);
  EXPECT_EQ(l->other_port(l->m_target), l->m_source);
  EXPECT_EQ(l->lag_adjust(l->m_source), 0);
  EXPECT_EQ(l->min_lag(l->m_target), 0);
  EXPECT_EQ(l->m_source->m_sol_port, nullptr);
  EXPECT_TRUE(l->m_corners.empty());
}

TEST_F(ProblemTest, LagValuesAreReadPerEndAndAForeignPortIsRefused) {
  SwitchType* t = add_type("T");
  Switch* a = add_switch("A", t);
  Switch* b = add_switch("B", t);
  Link* l = add_link(a, b, 0, 1, 0);
  Link* other = add_link(a, b, 2, 3, 0);
  l->m_lag_adjust[0] = 5;
  l->m_lag_adjust[1] = 6;
  l->m_min_lag[0] = 7;
  l->m_min_lag[1] = 8;
  EXPECT_EQ(l->lag_adjust(l->m_source), 5);
  EXPECT_EQ(l->lag_adjust(l->m_target), 6);
  EXPECT_EQ(l->min_lag(l->m_source), 7);
  EXPECT_EQ(l->min_lag(l->m_target), 8);
  try {
    l->min_lag(other->m_source);
    FAIL() << "foreign port accepted";
  } catch (const check_failed& f) {
    EXPECT_EQ(f.expression, "((p==m_source) || (p==m_target))");
    EXPECT_EQ(f.message, "Port not found on this link");
  }
}

struct PreambleCase {
  bool source_proxy;
  bool source_flag;
  bool target_proxy;
  bool target_flag;
  bool marked;
};

TEST_F(ProblemTest, ShortPreambleNeedsBothEndsAndNoProxy) {
  const PreambleCase cases[] = {
      {false, true, false, true, true},   {false, true, false, false, false},
      {false, false, false, true, false}, {true, true, false, true, false},
      {false, true, true, true, false},
  };
  for (const PreambleCase& c : cases) {
    SwitchType* ta = add_type("TA", 0, c.source_proxy);
    SwitchType* tb = add_type("TB", 0, c.target_proxy);
    ta->m_short_preamble(1) = c.source_flag;
    tb->m_short_preamble(2) = c.target_flag;
    Link* l = add_link(add_switch("A", ta), add_switch("B", tb), 1, 2, 0);
    EXPECT_EQ(l->m_source->m_short_preamble, c.marked);
    EXPECT_EQ(l->m_target->m_short_preamble, c.marked);
  }
}

TEST_F(ProblemTest, ProxyEndsMayUsePortNumbersBeyondTheFour) {
  SwitchType* proxy = add_type("P", 0, true);
  SwitchType* t = add_type("T");
  t->m_short_preamble(0) = true;
  t->m_tx_delay(0) = 30;
  Link* l = add_link(add_switch("A", proxy), add_switch("B", t), 7, 0, 100);
  EXPECT_FALSE(l->m_source->m_short_preamble);
  // Into the proxy: no receive delay at port 7, the far end's transmit delay counts.
  EXPECT_EQ(l->transfer_delay(l->m_source), 130);
  EXPECT_EQ(proxy->rx_delay(7), 0);
}

struct DelayCase {
  int into_mode;  // forwarding mode of the receiving switch's type
  bool into_proxy;
  bool from_proxy;
  int expected;
};

TEST_F(ProblemTest, TransferDelayByForwardingModeAndProxyEnds) {
  // Link delay 100 of which AdditionalLinkDelay 20; receive delay 7 at port 1 of the receiving
  // switch, transmit delay 5 at port 2 of the sending one.
  m_problem->m_additional_link_delay = 20;
  const DelayCase cases[] = {
      {0, false, false, 112},  // Absolute: 100 + 7 + 5
      {1, false, false, 92},   // Relative: AdditionalLinkDelay less
      {1, true, false, 85},    // a Proxy receiver adds no receive delay
      {0, false, true, 107},   // a Proxy sender adds no transmit delay
      {0, true, true, 100},
  };
  for (const DelayCase& c : cases) {
    SwitchType* into = add_type("I", c.into_mode, c.into_proxy);
    SwitchType* from = add_type("F", 0, c.from_proxy);
    if (!c.into_proxy) into->m_rx_delay(1) = 7;
    if (!c.from_proxy) from->m_tx_delay(2) = 5;
    Link* l = add_link(add_switch("F", from), add_switch("I", into), 2, 1, 100);
    EXPECT_EQ(l->transfer_delay(l->m_target), c.expected)
        << "mode " << c.into_mode << " proxies " << c.into_proxy << c.from_proxy;
  }
}

TEST_F(ProblemTest, DelayAddsBridgeDelayOrDfpFeedAndJitter) {
  SwitchType* t = add_type("T");
  t->m_rx_delay(0) = 10;
  t->m_tx_delay(1) = 20;
  t->m_max_dfp_feed = 300;
  t->m_peer_to_peer_jitter = 40;
  Switch* a = add_switch("A", t, 1000);
  Switch* b = add_switch("B", t, 2000);
  Link* l = add_link(a, b, 0, 1, 50);
  // Into a (port 0) from b (port 1): 50 + 10 + 20.
  EXPECT_EQ(l->transfer_delay(l->m_source), 80);
  EXPECT_EQ(l->delay(l->m_source, false), 1080);
  EXPECT_EQ(l->delay(l->m_source, true), 420);
}

TEST_F(ProblemTest, DelaySumsOutsideThirtyTwoBitsAreRefused) {
  SwitchType* t = add_type("T");
  t->m_rx_delay(0) = 2147483000;
  t->m_tx_delay(1) = 2147483000;
  Switch* a = add_switch("A", t, 2147483647);
  Link* l = add_link(a, add_switch("B", t), 0, 1, 2000);
  try {
    l->transfer_delay(l->m_source);
    FAIL() << "wrapped transfer delay";
  } catch (const check_failed& f) {
    EXPECT_EQ(f.message, "link transfer delay out of the 32-bit range");
  }
  t->m_tx_delay(1) = 0;
  t->m_rx_delay(0) = 0;
  EXPECT_EQ(l->transfer_delay(l->m_source), 2000);
  try {
    l->delay(l->m_source, false);
    FAIL() << "wrapped delay";
  } catch (const check_failed& f) {
    EXPECT_EQ(f.message, "link delay out of the 32-bit range");
  }
}

TEST_F(ProblemTest, SwitchAndTypeChecks) {
  SwitchType* t = add_type("T");
  t->m_rx_delay(3) = 9;
  EXPECT_EQ(t->rx_delay(3), 9);
  EXPECT_TRUE(t->m_absolute);
  EXPECT_FALSE(add_type("R", 1)->m_absolute);
  try {
    t->rx_delay(4);
    FAIL();
  } catch (const check_failed& f) {
    EXPECT_EQ(f.message, "illegal index");
  }
  Switch* s = add_switch("S", t);
  EXPECT_TRUE(s->m_all_tx_short_preamble);
  s->set_bridge_delay(500);
  EXPECT_EQ(s->m_bridge_delay, 500);
  try {
    s->set_bridge_delay(600);
    FAIL();
  } catch (const check_failed& f) {
    EXPECT_EQ(f.expression, "m_bridge_delay==0");
    EXPECT_EQ(f.message, "BridgeDelay already set!\n");
  }
  EXPECT_EQ(s->m_bridge_delay, 500);
}

// ---- Log lines ----

TEST_F(ProblemTest, StatisticsOfAnEmptyNetwork) {
  problem_statistics();
  EXPECT_EQ(read_all(m_log),
            "problem statistics: \n  SwitchTypes: 0\n  Switches:    0\n  Links:       0\n"
            "  Ports:       0\n  Messages:    0\n\n");
}

TEST_F(ProblemTest, StatisticsCountListsAndPorts) {
  SwitchType* t = add_type("T");
  Switch* a = add_switch("A", t);
  Switch* b = add_switch("B", t);
  a->m_sync_ports.append(mem_new<Port>(MORVIK_SITE, a, nullptr, 1));
  add_link(a, b, 0, 0, 1);
  add_message(1);
  add_message(2);
  m_problem->problem_statistics();
  EXPECT_EQ(read_all(m_log),
            "problem statistics: \n  SwitchTypes: 1\n  Switches:    2\n  Links:       1\n"
            "  Ports:       3\n  Messages:    2\n\n");
}

TEST_F(ProblemTest, LinkAndMessagePrintLines) {
  SwitchType* t = add_type("T");
  Switch* a = add_switch("A", t);
  Switch* b = add_switch("B", t);
  Link* l = add_link(a, b, 0, 3, 42);
  l->print("link ");
  l->print(nullptr);
  Message* m = mem_new<Message>(MORVIK_SITE, 0, Message::BROADCAST, 9, 10, 0, 1, 2, 0, 0, 0);
  m_problem->m_messages.append(m);
  m->m_sources.append(mem_new<Sender>(MORVIK_SITE, a, 800, Sender::FIXED_TIME));
  m->m_targets.append(mem_new<Receiver>(MORVIK_SITE, b, 2));
  m->print("message ");
  EXPECT_EQ(read_all(m_log),
            "link from = A,0 to = B,3 delay = 42\n"
            "from = A,0 to = B,3 delay = 42\n"
            "message msg_id = (9/10) level = 1 phase_nr = 2 bytes 0 length 0 broadcast = 1\n"
            "  source: A time = 800\n"
            "  target: B redundancy = 2\n");
}

// ---- Messages ----

TEST_F(ProblemTest, DurationFollowsLengthHeaderTrailerAndPreamble) {
  m_problem->m_frame_header = 22;
  m_problem->m_frame_trailer = 4;
  m_problem->m_byte_length_factor = 8;
  m_problem->m_frame_preamble = 8;
  Message* m = add_message(1);
  m->set_length(*m_problem, 40);
  EXPECT_EQ(m->m_length, 40);
  EXPECT_EQ(m->m_duration, 528);
  m->add_length(*m_problem, 10);
  EXPECT_EQ(m->m_length, 50);
  EXPECT_EQ(m->m_duration, 608);
  m_problem->m_use_old_fso = true;
  m->set_length(*m_problem, 40);
  EXPECT_EQ(m->m_duration, 592);
}

TEST_F(ProblemTest, DurationOutsideThirtyTwoBitsIsRefused) {
  m_problem->m_byte_length_factor = 80000;
  Message* m = add_message(1);
  try {
    m->set_length(*m_problem, 30000);
    FAIL() << "wrapped duration";
  } catch (const check_failed& f) {
    EXPECT_EQ(f.message, "frame duration out of the 32-bit range");
  }
  m->set_length(*m_problem, 20000);
  EXPECT_EQ(m->m_duration, 1600000000);
  try {
    m->add_length(*m_problem, 10000);
    FAIL() << "wrapped duration";
  } catch (const check_failed& f) {
    EXPECT_EQ(f.message, "frame duration out of the 32-bit range");
  }
}

TEST_F(ProblemTest, DfpDirectionIsThatOfTheFirstSubframe) {
  Message* m = add_message(1);
  EXPECT_EQ(m->dfp_direction(), Message::NO_DFP);
  m->m_subframes.append(mem_new<DfpSubframe>(MORVIK_SITE, 1, 1, 10, m, 0));
  m->m_subframes.append(mem_new<DfpSubframe>(MORVIK_SITE, 0, 2, 10, m, 0));
  EXPECT_EQ(m->dfp_direction(), DfpSubframe::OUTBOUND);
  Message* n = add_message(2);
  n->m_subframes.append(mem_new<DfpSubframe>(MORVIK_SITE, 0, 1, 10, n, 0));
  n->m_subframes.append(mem_new<DfpSubframe>(MORVIK_SITE, 1, 2, 10, n, 0));
  EXPECT_EQ(n->dfp_direction(), DfpSubframe::INBOUND);
}

TEST_F(ProblemTest, CopiedSubframesAreOwnedByTheMessage) {
  Switch* a = add_switch("A", add_type("T"));
  size_t carved[ROUNDS];
  for (size_t& c : carved) {
    Message* m = add_message(1, 2);
    Sender* s = mem_new<Sender>(MORVIK_SITE, a, -1, 0);
    m->m_sources.append(s);
    for (int id = 1; id <= 3; ++id) {
      DfpSubframe* f = mem_new<DfpSubframe>(MORVIK_SITE, 0, id, 10 * id, m, 40 + id);
      f->m_station = s;
      m->m_subframes.append(f);
    }
    m->copy_subframes();
    ASSERT_EQ(m->m_subframes.count(), 3);
    ASSERT_EQ(m->m_red_subframes.count(), 3);
    int id = 1;
    for (DfpSubframe* copy : m->m_red_subframes) {
      EXPECT_EQ(copy->m_direction, 0);
      EXPECT_EQ(copy->m_sf_id, id);
      EXPECT_EQ(copy->m_length, 10 * id);
      EXPECT_EQ(copy->m_frame_id, 40 + id);
      EXPECT_EQ(copy->m_message, m);
      EXPECT_EQ(copy->m_station, s);
      ++id;
    }
    EXPECT_NE(m->m_red_subframes.first(), m->m_subframes.first());
    m_problem->m_messages.pop_front();
    mem_delete(m);
    c = morvik::morvik_mem.bytes_allocated();
  }
  if (morvik::morvik_mem.leak_level() != morvik::memory::NO_MEMORY) {
    EXPECT_EQ(carved[ROUNDS - 1], carved[SETTLED]);
  }
}

// A DFP message with a redundant partner: stations of the subframes give some of its ends.
class DfpEnds : public ProblemTest {
 protected:
  void SetUp() override {
    ProblemTest::SetUp();
    SwitchType* t = add_type("T");
    for (int i = 0; i < 4; ++i) sw[i] = add_switch(names[i], t);
  }
  Message* build(int direction, bool redundant) {
    Message* m = add_message(7, redundant ? 8 : -1);
    Sender* s0 = mem_new<Sender>(MORVIK_SITE, sw[0], -1, 0);
    Sender* s1 = mem_new<Sender>(MORVIK_SITE, sw[1], -1, 0);
    Receiver* r2 = mem_new<Receiver>(MORVIK_SITE, sw[2], 1);
    Receiver* r3 = mem_new<Receiver>(MORVIK_SITE, sw[3], 1);
    m->m_sources.append(s0);
    m->m_sources.append(s1);
    m->m_targets.append(r2);
    m->m_targets.append(r3);
    DfpSubframe* f1 = mem_new<DfpSubframe>(MORVIK_SITE, direction, 1, 10, m, 0);
    DfpSubframe* f2 = mem_new<DfpSubframe>(MORVIK_SITE, direction, 2, 10, m, 0);
    // Inbound stations are senders, outbound ones receivers; both read the last-built entries.
    f1->m_station = direction == 0 ? static_cast<Station*>(s1) : r3;
    f2->m_station = direction == 0 ? static_cast<Station*>(s0) : r2;
    m->m_subframes.append(f1);
    m->m_subframes.append(f2);
    return m;
  }
  const char* names[4] = {"S0", "S1", "R2", "R3"};
  Switch* sw[4] = {};
};

TEST_F(DfpEnds, InboundWithPartnerReadsStations) {
  Message* m = build(0, true);
  EXPECT_EQ(m->first_source_switch(), sw[1]);
  EXPECT_EQ(m->first_target_switch(), sw[1]);
  EXPECT_EQ(m->last_source_switch(), sw[0]);
  EXPECT_EQ(m->last_target_switch(), sw[0]);
  Station* first = m->first_receiver(true);
  EXPECT_EQ(first, m->m_subframes.first()->m_station);
  EXPECT_FALSE(first->is_receiver());
  EXPECT_EQ(first->as_receiver(), nullptr);
  EXPECT_EQ(first->as_sender(), m->m_sources.last());
  EXPECT_EQ(m->first_receiver(false), m->m_targets.first());
  EXPECT_EQ(m->last_receiver(), m->m_subframes.last()->m_station);
}

TEST_F(DfpEnds, OutboundWithPartnerTakesTheFirstSenderAsSource) {
  Message* m = build(1, true);
  EXPECT_EQ(m->first_source_switch(), sw[0]);
  EXPECT_EQ(m->first_target_switch(), sw[3]);
  EXPECT_EQ(m->last_target_switch(), sw[2]);
  EXPECT_EQ(m->first_receiver(true)->as_receiver(), m->m_targets.last());
}

TEST_F(DfpEnds, WithoutPartnerTheListsDecide) {
  Message* m = build(0, false);
  EXPECT_EQ(m->first_source_switch(), sw[0]);
  EXPECT_EQ(m->last_source_switch(), sw[1]);
  EXPECT_EQ(m->first_target_switch(), sw[2]);
  EXPECT_EQ(m->last_target_switch(), sw[3]);
  EXPECT_EQ(m->first_receiver(true), m->m_targets.first());
  EXPECT_EQ(m->last_receiver(), m->m_targets.last());
}

TEST_F(DfpEnds, MissingStationGivesNoSwitch) {
  Message* m = build(0, true);
  m->m_subframes.first()->m_station = nullptr;
  EXPECT_EQ(m->first_source_switch(), nullptr);
  EXPECT_EQ(m->first_target_switch(), nullptr);
  EXPECT_EQ(m->first_receiver(true), nullptr);
}

TEST_F(DfpEnds, FindSenderAndUniqueEnd) {
  Message* m = build(0, false);
  EXPECT_EQ(m->find_sender(sw[1]), m->m_sources.last());
  try {
    m->find_sender(sw[2]);
    FAIL();
  } catch (const check_failed& f) {
    EXPECT_EQ(f.expression, "tp");
    EXPECT_EQ(f.message, "source not found");
  }
  try {
    m->unique_end();
    FAIL();
  } catch (const check_failed& f) {
    EXPECT_EQ(f.expression, "m_targets.size() == 1");
    EXPECT_EQ(f.message, "neither source nor target is unique");
  }
  Receiver* r = m->m_targets.pop_front();
  EXPECT_EQ(m->unique_end(), sw[3]);
  mem_delete(r);
  Sender* s = m->m_sources.pop_front();
  EXPECT_EQ(m->unique_end(), sw[1]);
  mem_delete(s);
}

TEST(ProblemDeath, MissingSenderWithoutHandlerPrintsTheMessageFirst) {
  EXPECT_DEATH(
      {
        Problem p("x", nullptr, nullptr, nullptr, stderr, 0);
        SwitchType* t = mem_new<SwitchType>(MORVIK_SITE, morvik::string("T"), 0, 0, 0, 4, -1,
                                            false, false, 0, false, 0, 0);
        p.m_switch_types.append(t);
        Switch* a = mem_new<Switch>(MORVIK_SITE, 0, morvik::string("A"), t, 0, 0, 0);
        p.m_switches.append(a);
        Message* m = mem_new<Message>(MORVIK_SITE, 0, 0, 5, -1, 0, 0, 1, 0, 0, 0);
        p.m_messages.append(m);
        m->find_sender(a);
      },
      "message msg_id = \\(5/-1\\).*\n.*failed assertion 'tp': source not found");
}

}  // namespace
