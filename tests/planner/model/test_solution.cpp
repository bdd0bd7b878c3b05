// Solution model: the phase tree for several Reductions (numbers, parents, last-phase sets,
// phase_of), the refusals of Reductions that would break the tree, the state word and single
// instance, the records' accessors and checks, the fingerprint feeders' exact bytes, and
// building and destroying a solution with every record kind without a leak.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "Morvik/assertion.h"
#include "Morvik/md5.h"
#include "Morvik/memory.h"
#include "planner/model/problem.h"
#include "planner/model/solution.h"

namespace {

struct check_failed : std::runtime_error {
  std::string expression;
  check_failed(const char* e, const char* m) : std::runtime_error(m), expression(e) {}
};

void throwing_hook(const char*, unsigned, const char* expression, const char* message, uintptr_t) {
  throw check_failed(expression, message);
}

// Runs f and returns the message of the failed check it raised ("" when none).
template <class F>
std::string failure_of(F f) {
  try {
    f();
  } catch (const check_failed& e) {
    return e.what();
  }
  return "";
}

std::vector<int> members(const morvik::int_set& set) {
  std::vector<int> v;
  for (int32_t i : set) v.push_back(i);
  return v;
}

void set_array(morvik::array<int>& a, const std::vector<int>& v) {
  if (v.empty()) return;
  a.init(0, static_cast<int32_t>(v.size()) - 1);
  for (size_t i = 0; i < v.size(); ++i) a(static_cast<int32_t>(i)) = v[i];
}

// A buffer job's Problem with its Reductions and MaxPhases, and a small network A - B - C.
class Job : public ::testing::Test {
 protected:
  // The Problem's destructor may fail a check, which a fixture's destructor must not.
  Job()
      : m_problem(*morvik::mem_new<Problem>(MORVIK_SITE, nullptr, nullptr, nullptr, nullptr,
                                            nullptr)) {}
  void SetUp() override { morvik::set_assertion_handler(throwing_hook, 0); }
  void TearDown() override {
    morvik::set_assertion_handler(nullptr, 0);
    Solution::s_in_xml_writer = false;
    morvik::mem_delete(&m_problem);
  }

  void reductions(const std::vector<int>& r, const std::vector<int>& max_phases = {}) {
    set_array(m_problem.m_reductions, r);
    set_array(m_problem.m_max_phases, max_phases.empty() ? r : max_phases);
  }

  SwitchType* type() {
    if (m_problem.m_switch_types.empty())
      m_problem.m_switch_types.append(morvik::mem_new<SwitchType>(
          MORVIK_SITE, morvik::string("T"), 0, 0, 0, 0, -1, false, false, 0, false, 0, 0));
    return m_problem.m_switch_types.first();
  }
  Switch* add_switch(const char* name) {
    return m_problem.m_switches.append(morvik::mem_new<Switch>(
        MORVIK_SITE, m_problem.m_switches.count(), morvik::string(name), type(), 0, 0, 0));
  }
  Link* add_link(Switch* a, int pa, Switch* b, int pb) {
    return m_problem.m_links.append(morvik::mem_new<Link>(MORVIK_SITE, a, b, pa, pb, 10));
  }
  Message* add_message(int id, int red_id, int level, int phase, int flags = 0) {
    Message* m = m_problem.m_messages.append(morvik::mem_new<Message>(
        MORVIK_SITE, m_problem.m_messages.count(), flags, id, red_id, 0, level, phase, 0, 0, 0));
    m->m_duration = 400;
    return m;
  }

  // A - B - C with links A,0-B,0 and B,1-C,0.
  void network() {
    m_a = add_switch("A");
    m_b = add_switch("B");
    m_c = add_switch("C");
    m_ab = add_link(m_a, 0, m_b, 0);
    m_bc = add_link(m_b, 1, m_c, 0);
  }

  Problem& m_problem;
  Switch* m_a = nullptr;
  Switch* m_b = nullptr;
  Switch* m_c = nullptr;
  Link* m_ab = nullptr;
  Link* m_bc = nullptr;
};

// ---- phase tree ----

struct TreeCase {
  const char* name;
  std::vector<int> reductions;
  std::vector<int> max_phases;
  std::vector<int> numbers;  // m_nr by global index
};

class PhaseTree : public Job, public ::testing::WithParamInterface<TreeCase> {};

TEST_P(PhaseTree, NumbersParentsAndLastPhaseSets) {
  const TreeCase& c = GetParam();
  reductions(c.reductions, c.max_phases);
  Solution s;
  const std::vector<int>& r = c.reductions;
  int32_t levels = static_cast<int32_t>(r.size());
  ASSERT_EQ(s.levels(), levels);
  ASSERT_EQ(s.phase_count(), static_cast<int32_t>(c.numbers.size()));
  ASSERT_EQ(s.m_all_phases.count(), s.phase_count());

  int32_t index = 0;
  MsgPhase* in_all = s.m_all_phases.first();
  for (int32_t k = 0; k < levels; ++k) {
    EXPECT_EQ(s.m_first_phase(k), index);
    EXPECT_EQ(s.m_level_phases(k).count(), r[k]);
    int32_t i = 0;
    for (MsgPhase* ph : s.m_level_phases(k)) {
      SCOPED_TRACE("level " + std::to_string(k) + " index " + std::to_string(i));
      EXPECT_EQ(ph, s.m_phases(index));
      EXPECT_EQ(ph, in_all) << "all phases run level by level";
      EXPECT_EQ(ph->m_index, index);
      EXPECT_EQ(ph->m_level, k);
      EXPECT_EQ(ph->m_nr, c.numbers[index]);
      EXPECT_EQ(s.phase_nr(i, k), ph->m_nr);
      EXPECT_EQ(s.phase_index(ph->m_nr, k), i);
      EXPECT_EQ(ph->m_last_phases.width(), r[levels - 1]);
      if (k == 0) {
        EXPECT_EQ(ph->m_parent, nullptr);
      } else {
        ASSERT_NE(ph->m_parent, nullptr);
        EXPECT_EQ(ph->m_parent->m_level, k - 1);
        EXPECT_EQ(ph->m_parent->m_nr, (ph->m_nr - 1) % r[k - 1] + 1);
      }
      in_all = s.m_all_phases.succ(in_all);
      ++index;
      ++i;
    }
  }

  // m_last_phases holds exactly the numbers of the last-level phases whose chain passes here.
  for (int32_t g = 0; g < s.phase_count(); ++g) {
    const MsgPhase* ph = s.m_phases(g);
    std::set<int> expected;
    for (const MsgPhase* leaf : s.m_level_phases(levels - 1))
      for (const MsgPhase* p = leaf; p; p = p->m_parent)
        if (p == ph) expected.insert(leaf->m_nr);
    std::vector<int> in_set = members(ph->m_last_phases);
    std::set<int> got(in_set.begin(), in_set.end());
    EXPECT_EQ(got, expected) << "phase index " << g;
  }
  if (levels > 0) {
    std::set<int> all;
    for (int n = 1; n <= r[levels - 1]; ++n) all.insert(n);
    const MsgPhase* root = s.m_phases(0);
    std::vector<int> in_root = members(root->m_last_phases);
    EXPECT_EQ(std::set<int>(in_root.begin(), in_root.end()), all);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Reductions, PhaseTree,
    ::testing::Values(
        TreeCase{"NoLevels", {}, {}, {}}, TreeCase{"Single", {1}, {1}, {1}},
        TreeCase{"OneTwoFour", {1, 2, 4}, {1, 2, 4}, {1, 1, 2, 1, 3, 2, 4}},
        // MaxPhases limits the messages' phase numbers, never the tree
        TreeCase{"OneTwoFourMaxPhasesOneOneTwo", {1, 2, 4}, {1, 1, 2}, {1, 1, 2, 1, 3, 2, 4}},
        TreeCase{"OneFour", {1, 4}, {1, 4}, {1, 1, 2, 3, 4}},
        TreeCase{"OneTwoEight", {1, 2, 8}, {1, 2, 8}, {1, 1, 2, 1, 3, 5, 7, 2, 4, 6, 8}},
        TreeCase{"OneThreeSix", {1, 3, 6}, {1, 3, 6}, {1, 1, 2, 3, 1, 4, 2, 5, 3, 6}},
        // more than 32 last-level phases: the sets keep their bits in words of their own
        TreeCase{"OneForty",
                 {1, 40},
                 {1, 40},
                 {1,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                  21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40}}),
    [](const ::testing::TestParamInfo<TreeCase>& i) { return std::string(i.param.name); });

TEST_F(Job, PhaseTreeOfOneTwoFourHasTheDocumentedSets) {
  reductions({1, 2, 4});
  Solution s;
  auto set_of = [&](int32_t index) {
    const MsgPhase* ph = s.m_phases(index);
    return members(ph->m_last_phases);
  };
  EXPECT_EQ(set_of(0), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(set_of(1), (std::vector<int>{1, 3}));
  EXPECT_EQ(set_of(2), (std::vector<int>{2, 4}));
  EXPECT_EQ(set_of(3), (std::vector<int>{1}));
  EXPECT_EQ(set_of(4), (std::vector<int>{3}));
  EXPECT_EQ(s.m_phases(4)->m_parent, s.m_phases(1));
  EXPECT_EQ(s.m_phases(5)->m_parent, s.m_phases(2));
}

// phase_of for every phase number a message may carry: with MaxPhases 1,2,4, with MaxPhases
// 1,2,2 (numbers up to 2 on level 2) and with IgnoreMaxPhases (up to the Reduction).
struct PhaseOfCase {
  const char* name;
  std::vector<int> max_phases;
  int flags;
};

class PhaseOf : public Job, public ::testing::WithParamInterface<PhaseOfCase> {};

TEST_P(PhaseOf, EveryAllowedNumberFindsItsPhase) {
  const PhaseOfCase& c = GetParam();
  reductions({1, 2, 4}, c.max_phases);
  bool ignore = (c.flags & Message::IGNORE_MAX_PHASES) != 0;
  Solution s;
  for (int level = 0; level < 3; ++level) {
    int limit = ignore ? m_problem.m_reductions(level) : m_problem.m_max_phases(level);
    for (int nr = 0; nr <= limit; ++nr) {
      Message* m = add_message(1, -1, level, nr, c.flags);
      SolMsg sm(m, 1, 1, -1, 0);
      MsgPhase* ph = s.phase_of(&sm);
      if (nr == 0) {
        EXPECT_EQ(ph, nullptr);
        continue;
      }
      ASSERT_NE(ph, nullptr) << "level " << level << " phase " << nr;
      EXPECT_EQ(ph->m_level, level);
      EXPECT_EQ(ph->m_nr, nr);
    }
  }
  Message* m = add_message(2, -1, 2, 3, c.flags);
  SolMsg sm(m, 2, 2, -1, 0);
  if (ignore || c.max_phases[2] >= 3) {
    EXPECT_EQ(s.phase_of(&sm)->m_index, 4);
  }
}

INSTANTIATE_TEST_SUITE_P(
    MaxPhases, PhaseOf,
    ::testing::Values(PhaseOfCase{"Full", {1, 2, 4}, 0}, PhaseOfCase{"Limited", {1, 2, 2}, 0},
                      PhaseOfCase{"IgnoreMaxPhases", {1, 2, 2}, Message::IGNORE_MAX_PHASES}),
    [](const ::testing::TestParamInfo<PhaseOfCase>& i) { return std::string(i.param.name); });

TEST_F(Job, PhaseOfRefusesNumbersOutsideTheLevel) {
  reductions({1, 2, 4});
  Solution s;
  for (int nr : {5, -1}) {
    Message* m = add_message(1, -1, 2, nr);
    SolMsg sm(m, 1, 1, -1, 0);
    EXPECT_EQ(failure_of([&] { s.phase_of(&sm); }), "phase number out of range") << nr;
  }
  SolMsg dummy(static_cast<int16_t>(0));
  EXPECT_EQ(failure_of([&] { s.phase_of(&dummy); }), "access to level for dummy");
}

// Reductions the reader refuses must not reach the tree; if they do, the tree is not built,
// no instance stays behind and nothing leaks.
struct RefusedCase {
  const char* name;
  std::vector<int> reductions;
  const char* message;
};

class RefusedReductions : public Job, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedReductions, FailBeforeAnyPhaseIsBuilt) {
  reductions(GetParam().reductions);
  EXPECT_EQ(failure_of([] { Solution s; }), GetParam().message);
  EXPECT_EQ(Solution::s_instance, nullptr);
  reductions({1, 2});
  Solution again;
  EXPECT_EQ(again.phase_count(), 3);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedReductions,
    ::testing::Values(
        RefusedCase{"FirstNotOne", {2, 4}, "first reduction must be 1"},
        RefusedCase{"NotAMultiple", {1, 3, 4}, "reduction not a multiple of its predecessor"},
        RefusedCase{"Zero", {1, 0}, "reduction out of range"},
        RefusedCase{"Negative", {1, -2}, "reduction out of range"},
        RefusedCase{"Above16Bits", {1, 32768}, "reduction out of range"},
        RefusedCase{"TooManyPhases", {1, 16384, 16384}, "too many phases for a 16-bit phase index"}),
    [](const ::testing::TestParamInfo<RefusedCase>& i) { return std::string(i.param.name); });

// ---- state word and single instance ----

TEST_F(Job, NewSolutionIsBuiltAndSingle) {
  reductions({1, 2});
  Solution::s_in_xml_writer = true;
  EXPECT_EQ(failure_of([] { Solution::instance(); }), "not yet instanciated");
  {
    Solution s;
    EXPECT_EQ(s.m_state, Solution::BUILT);
    EXPECT_EQ(s.m_state, 0);
    EXPECT_EQ(s.m_max_traffic, 0.0);
    EXPECT_FALSE(Solution::s_in_xml_writer);
    EXPECT_EQ(Solution::instance(), &s);
    EXPECT_TRUE(s.m_solmsgs.empty() && s.m_msgports.empty() && s.m_solports.empty() &&
                s.m_solreceivers.empty() && s.m_bottlenecks.empty());
    EXPECT_EQ(failure_of([] { Solution second; }), "a solution already exists");
    EXPECT_EQ(Solution::instance(), &s) << "the refused second instance changes nothing";
    s.m_state = Solution::ROUTED;
  }
  EXPECT_EQ(Solution::s_instance, nullptr);
  EXPECT_EQ(failure_of([] { Solution::instance(); }), "not yet instanciated");
  Solution next;
  EXPECT_EQ(next.m_state, Solution::BUILT);
}

// One step leaves a block for a later one: it goes to the first request it holds, once, with its
// own size (the size it must be freed with); a second block parked frees the first.
TEST_F(Job, AParkedBlockGoesOnceToARequestItHolds) {
  reductions({1});
  Solution s;
  size_t got = 7;
  EXPECT_EQ(nullptr, s.take_block(16, got));
  EXPECT_EQ(0u, got);
  const size_t big = size_t(1) << 20;
  void* block = morvik::morvik_mem.allocate(big, 8, MORVIK_SITE);
  s.park_block(block, big);
  EXPECT_EQ(nullptr, s.take_block(big + 1, got)) << "too small for the request: stays parked";
  EXPECT_EQ(block, s.take_block(1000, got));
  EXPECT_EQ(big, got);
  size_t none = 7;
  EXPECT_EQ(nullptr, s.take_block(1000, none)) << "taken once";
  EXPECT_EQ(0u, none);
  morvik::morvik_mem.free(block, got);
  s.park_block(morvik::morvik_mem.allocate(64, 8, MORVIK_SITE), 64);
  s.park_block(morvik::morvik_mem.allocate(128, 8, MORVIK_SITE), 128);
  void* second = s.take_block(100, got);
  ASSERT_NE(nullptr, second);
  EXPECT_EQ(128u, got);
  morvik::morvik_mem.free(second, got);
  // A block nobody takes goes with the Solution.
  s.park_block(morvik::morvik_mem.allocate(big, 8, MORVIK_SITE), big);
}

TEST_F(Job, StateValuesAreTheDocumentedWords) {
  const int32_t states[] = {Solution::BUILT,     Solution::ROUTING,    Solution::ROUTING_FAILED,
                            Solution::ROUTED,    Solution::SCHEDULING, Solution::SCHEDULED,
                            Solution::PREPLANNING, Solution::PREPLANNED};
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(states[i], i);
}

TEST_F(Job, SolutionNeedsAProblem) {
  Problem* saved = Problem::s_instance;
  Problem::s_instance = nullptr;
  std::string failure = failure_of([] { Solution s; });
  Problem::s_instance = saved;
  EXPECT_EQ(failure, "a solution needs a problem");
  EXPECT_EQ(Solution::s_instance, nullptr);
}

// ---- records ----

TEST_F(Job, SendTimeAndLevelAccessors) {
  reductions({1, 2});
  Message* m = add_message(5, 6, 1, 2);
  SolMsg sm(m, 6, 2, 100, 1);
  sm.m_time = 77;
  EXPECT_EQ(sm.time(), 77);
  EXPECT_EQ(sm.level(), 1);
  EXPECT_EQ(sm.name().c_str(), std::string("msg: 5 sub_msg_id: 6 id: 2"));
  Solution::s_in_xml_writer = true;
  EXPECT_EQ(failure_of([&] { sm.time(); }), "access from xml_writer");
  morvik::md5 context;
  EXPECT_EQ(failure_of([&] { sm.digest(context); }), "access from xml_writer");
  Solution::s_in_xml_writer = false;

  SolMsg dummy(static_cast<int16_t>(1));
  EXPECT_EQ(dummy.m_msg_id, -1);
  EXPECT_EQ(dummy.m_id, -1);
  EXPECT_EQ(dummy.m_dummy, 1);
  EXPECT_EQ(dummy.m_fixed, 0);
  EXPECT_EQ(dummy.m_phase, nullptr);
  EXPECT_EQ(dummy.name().c_str(), std::string("dummy_1"));
  EXPECT_EQ(failure_of([&] { dummy.level(); }), "access to level for dummy");
}

TEST_F(Job, ExtWordKeepsPointersAndNegativeScratchTimes) {
  SolMsg dummy(static_cast<int16_t>(0));
  int record = 0;
  dummy.set_ext(&record);
  EXPECT_EQ(dummy.ext<int>(), &record);
  dummy.set_tmp(-123456);
  EXPECT_EQ(dummy.tmp(), -123456);
}

TEST_F(Job, PortRecordsSetAndClearTheirBackPointers) {
  network();
  Message* m = add_message(1, -1, 0, 0);
  Receiver* r = m->m_targets.append(morvik::mem_new<Receiver>(MORVIK_SITE, m_b, 1));
  Port* p = m_ab->m_source;
  {
    SolPort sp(p, 3);
    SolReceiver sr(r);
    EXPECT_EQ(p->m_sol_port, &sp);
    EXPECT_EQ(sp.orig(), p);
    EXPECT_EQ(sp.m_traffic, 0.0);
    EXPECT_EQ(r->m_sol_receiver, &sr);
    EXPECT_EQ(sr.m_conflict, 0);
  }
  EXPECT_EQ(p->m_sol_port, nullptr);
  EXPECT_EQ(r->m_sol_receiver, nullptr);
}

TEST_F(Job, MessagePortNamesLengthsAndSubframes) {
  network();
  Message* m = add_message(1, -1, 0, 0);
  m->m_subframes.append(morvik::mem_new<DfpSubframe>(MORVIK_SITE, 0, 1, 20, m, 0));
  SolMsg sm(m, 1, 1, -1, 0);
  SolPort at_b(m_ab->m_target, 0);
  SolPort at_a(m_ab->m_source, 1);
  MsgPort mp(&sm, &at_b, 0, 1, 0, 500);
  MsgPort back(&sm, &at_a, 0, 1, 0, 500);
  EXPECT_EQ(mp.port_name().c_str(), std::string("B[0] - A[0]"));
  EXPECT_EQ(back.port_name().c_str(), std::string("A[0] - B[0]"));

  EXPECT_EQ(mp.mess_length(), 400) << "the message's duration, without gap";
  Subframe* ssf =
      sm.m_subframes.append(morvik::mem_new<Subframe>(MORVIK_SITE, m->m_subframes.first(), nullptr));
  EXPECT_EQ(ssf->m_duration, 0);
  EXPECT_EQ(ssf->msgport(), nullptr);
  ssf->m_duration = 160;
  mp.attach(ssf);
  EXPECT_EQ(mp.m_subframe, ssf);
  EXPECT_EQ(ssf->msgport(), &mp);
  EXPECT_EQ(mp.mess_length(), 160);
  EXPECT_EQ(failure_of([&] { back.attach(ssf); }), "Subframe already attached");
  EXPECT_EQ(back.m_subframe, nullptr);

  SolMsg dummy(static_cast<int16_t>(0));
  MsgPort of_dummy(&dummy, &at_a, 0, 1, 0, 0);
  EXPECT_EQ(of_dummy.mess_length(), 0);
}

// The hop at B's port 0 leads to A; it counts as a DFP feed only for an inbound DFP message one
// of whose subframes is sent from A.
struct SubframeSwitchCase {
  const char* name;
  std::vector<int> directions;
  std::vector<const char*> stations;  // switch of each subframe's Sender; null: none
  bool expected;
};

class ToSubframeSwitch : public Job, public ::testing::WithParamInterface<SubframeSwitchCase> {};

TEST_P(ToSubframeSwitch, Cases) {
  const SubframeSwitchCase& c = GetParam();
  network();
  Message* m = add_message(1, -1, 0, 0);
  for (size_t i = 0; i < c.directions.size(); ++i) {
    DfpSubframe* sf = m->m_subframes.append(morvik::mem_new<DfpSubframe>(
        MORVIK_SITE, c.directions[i], static_cast<int>(i) + 1, 10, m, 0));
    if (c.stations[i]) {
      Switch* s = std::string(c.stations[i]) == "A" ? m_a : m_c;
      sf->m_station = m->m_sources.append(morvik::mem_new<Sender>(MORVIK_SITE, s, -1, 0));
    }
  }
  SolMsg sm(m, 1, 1, -1, 0);
  SolPort sp(m_ab->m_target, 0);
  MsgPort mp(&sm, &sp, 0, 1, 0, 0);
  EXPECT_EQ(mp.to_subframe_switch(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ToSubframeSwitch,
    ::testing::Values(
        SubframeSwitchCase{"NoSubframes", {}, {}, false},
        SubframeSwitchCase{"InboundFromFarEnd", {0}, {"A"}, true},
        SubframeSwitchCase{"InboundFoundBeyondTheFirst", {0, 0}, {"C", "A"}, true},
        SubframeSwitchCase{"InboundFromElsewhere", {0, 0}, {"C", nullptr}, false},
        SubframeSwitchCase{"FirstDecidesTheDirection", {0, 1}, {nullptr, "A"}, true},
        SubframeSwitchCase{"Outbound", {1, 0}, {"A", "A"}, false}),
    [](const ::testing::TestParamInfo<SubframeSwitchCase>& i) {
      return std::string(i.param.name);
    });

TEST_F(Job, BottleneckSwitchAndPortByKind) {
  network();
  Message* m = add_message(1, -1, 0, 0);
  Port* p = m_bc->m_source;
  Bottleneck at_switch(m_c, m, Bottleneck::AT_SWITCH, 2, m_b);
  Bottleneck rx(m_c, m, Bottleneck::AT_RX_PORT, 1, p);
  Bottleneck tx(m_c, m, Bottleneck::AT_TX_PORT, 1, p);
  EXPECT_EQ(at_switch.get_switch(), m_b);
  EXPECT_EQ(rx.get_switch(), m_b);
  EXPECT_EQ(tx.port(), p);
  EXPECT_FALSE(at_switch.is_port());
  EXPECT_EQ(failure_of([&] { at_switch.port(); }), "illegal access");
  Bottleneck branch(m_c, m, Bottleneck::BRANCH_SWITCH, 1, m_b);
  EXPECT_EQ(failure_of([&] { branch.get_switch(); }), "illegal access");
  EXPECT_EQ(failure_of([&] { Bottleneck b(m_c, m, Bottleneck::AT_TX_PORT, 1, m_b); }),
            "a port conflict needs a port");
  EXPECT_EQ(failure_of([&] { Bottleneck b(m_c, m, Bottleneck::AT_SWITCH, 1, p); }),
            "a switch conflict needs a switch");
}

TEST_F(Job, BranchBottleneckSwitchEndsTheProcessWithoutHook) {
  network();
  Message* m = add_message(1, -1, 0, 0);
  Bottleneck branch(m_c, m, Bottleneck::BRANCH_SWITCH, 1, m_b);
  morvik::set_assertion_handler(nullptr, 0);
  EXPECT_DEATH(branch.get_switch(), "terminated because illegal access");
}

// ---- fingerprint feeders: the exact 32-bit little-endian words ----

TEST_F(Job, SolMsgDigestFeedsWordsInOrder) {
  reductions({1, 2, 4});
  Solution s;
  Message* m = add_message(7, -1, 2, 3);
  SolMsg sm(m, 7, 3, -1, 0);
  sm.m_time = -5;
  morvik::md5 context;
  sm.digest(context);
  // MsgId 7, RedundantMsgId -1, id 3, time -5, no phase -1
  EXPECT_STREQ(context.hex_digest(), "b612a85dd38cccc485d62a004276ae4e");

  sm.m_phase = s.phase_of(&sm);
  ASSERT_EQ(sm.m_phase->m_index, 4);
  m->m_subframes.append(morvik::mem_new<DfpSubframe>(MORVIK_SITE, 1, 1, 10, m, 0));
  m->m_subframes.append(morvik::mem_new<DfpSubframe>(MORVIK_SITE, 1, 2, 10, m, 0));
  for (DfpSubframe* sf : m->m_subframes)
    sm.m_subframes.append(morvik::mem_new<Subframe>(MORVIK_SITE, sf, nullptr));
  sm.digest(context);
  // ... then phase index 4 and the SFIds 1 and 2
  EXPECT_STREQ(context.hex_digest(), "8616cffa3c9c16d146856c89588029fd");

  SolMsg dummy(static_cast<int16_t>(0));
  dummy.digest(context);
  EXPECT_STREQ(context.hex_digest(), "d41d8cd98f00b204e9800998ecf8427e") << "a dummy feeds nothing";
}

TEST_F(Job, MsgPortDigestFeedsIdsPortAndTime) {
  Switch* alpha = add_switch("Alpha");
  Switch* beta = add_switch("Beta");
  Link* l = add_link(alpha, 1, beta, 3);
  Message* m = add_message(8, 9, 0, 1);
  SolMsg sm(m, 9, 2, -1, 0);
  SolPort sp(l->m_source, 0);
  MsgPort mp(&sm, &sp, 0, 1, 1, 0);
  mp.m_time = -20;
  morvik::md5 context;
  mp.digest(context);
  // MsgId 8, RedundantMsgId 9, id 2, "Alpha" without terminator, port number 1, time -20
  EXPECT_STREQ(context.hex_digest(), "36d096af86f98d49da6a10d8257ba644");
}

// ---- ownership ----

std::string leak_report() {
  testing::internal::CaptureStderr();
  morvik::morvik_mem.report_leaks();
  return testing::internal::GetCapturedStderr();
}

// The leak report of the blocks alive now; empty when the manager records no sites, which a
// probe block tells.
std::string live_sites() {
  void* probe = morvik::morvik_mem.allocate(sizeof(int), 0, "probe/7");
  std::string out = leak_report();
  morvik::morvik_mem.free(probe, sizeof(int));
  return out.find("allocated at probe on line 7\n") == std::string::npos ? std::string() : out;
}

TEST_F(Job, PhasesCarryTheirFixedAllocationSite) {
  reductions({1, 2});
  Solution s;
  std::string report = live_sites();
  if (report.empty()) GTEST_SKIP() << "no allocation sites at this leak level";
  EXPECT_NE(report.find("allocated at solution on line 74\n"), std::string::npos) << report;
}

// At leak level -2 (sanitizer build) the report is empty and the leak checker of the runtime
// catches what this test would.
TEST_F(Job, SolutionWithEveryRecordKindFreesEverything) {
  reductions({1, 2, 40});
  network();
  Message* m = add_message(1, 2, 1, 2);
  m->m_subframes.append(morvik::mem_new<DfpSubframe>(MORVIK_SITE, 0, 1, 10, m, 0));
  m->m_subframes.append(morvik::mem_new<DfpSubframe>(MORVIK_SITE, 0, 2, 10, m, 0));
  Receiver* r = m->m_targets.append(morvik::mem_new<Receiver>(MORVIK_SITE, m_c, 2));
  std::string before = leak_report();
  {
    Solution& s = *morvik::mem_new<Solution>(MORVIK_SITE);
    SolMsg* sm = s.m_solmsgs.append(morvik::mem_new<SolMsg>(MORVIK_SITE, m, 1, 1, -1, 0));
    s.m_solmsgs.append(morvik::mem_new<SolMsg>(MORVIK_SITE, m, 2, 2, -1, 0));
    sm->m_phase = s.phase_of(sm);
    for (DfpSubframe* sf : m->m_subframes)
      sm->m_subframes.append(morvik::mem_new<Subframe>(MORVIK_SITE, sf, nullptr));
    SolPort* sp = s.m_solports.append(morvik::mem_new<SolPort>(MORVIK_SITE, m_ab->m_source, 0));
    s.m_solports.append(morvik::mem_new<SolPort>(MORVIK_SITE, m_bc->m_source, 1));
    MsgPort* mp = s.m_msgports.append(morvik::mem_new<MsgPort>(MORVIK_SITE, sm, sp, 0, 1, 0, 500));
    mp->attach(sm->m_subframes.first());
    s.m_msgports.append(morvik::mem_new<MsgPort>(MORVIK_SITE, sm, sp, 10, 1, 0, 500))->m_prev = mp;
    s.m_solreceivers.append(morvik::mem_new<SolReceiver>(MORVIK_SITE, r));
    s.m_bottlenecks.append(
        morvik::mem_new<Bottleneck>(MORVIK_SITE, m_c, m, Bottleneck::AT_SWITCH, 2, m_b));
    s.m_bottlenecks.append(
        morvik::mem_new<Bottleneck>(MORVIK_SITE, m_c, m, Bottleneck::BRANCH_SWITCH, 1, m_b));
    s.m_bottlenecks.append(
        morvik::mem_new<Bottleneck>(MORVIK_SITE, m_c, m, Bottleneck::AT_RX_PORT, 1, m_bc->m_target));
    s.m_bottlenecks.append(
        morvik::mem_new<Bottleneck>(MORVIK_SITE, m_c, m, Bottleneck::AT_TX_PORT, 1, m_bc->m_source));
    EXPECT_EQ(s.phase_count(), 43);
    if (morvik::morvik_mem.leak_level() >= 0) {
      EXPECT_NE(leak_report(), before);
    }
    morvik::mem_delete(&s);
  }
  EXPECT_EQ(Solution::s_instance, nullptr);
  EXPECT_EQ(m_ab->m_source->m_sol_port, nullptr);
  EXPECT_EQ(m_bc->m_source->m_sol_port, nullptr);
  EXPECT_EQ(r->m_sol_receiver, nullptr);
  EXPECT_EQ(leak_report(), before);
}

}  // namespace
