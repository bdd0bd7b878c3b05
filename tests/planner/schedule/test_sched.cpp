// Scheduler: hand-computed schedules of small routed solutions (a line A-B-C with link, port and
// bridge delays; two frames on one port; two reduction levels on one port; fixed and earliest
// send times; two components; StartAlignedBorder on and off; SendSyncLast; redundant partners;
// merging of records of one message), the repaired shift-up and compaction, checked sums of
// times, the visit stamp across its wrap, and the feasibility checker over every schedule.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "planner/model/error.h"
#include "planner/model/problem.h"
#include "planner/model/solution.h"
#include "planner/schedule/schedule.h"
#include "planner/schedule/scheduler_internal.h"
#include "tests/planner/support/sched_job.h"

using sched_test::Hop;
using sched_test::path;
using sched_test::SchedJob;
using sched_test::TypeValues;

namespace {

// The delays of every line below: a link delay of 5, receive delay 20, transmit delay 10 and a
// bridge delay of 100, so one hop adds 135 to the offset; a port gap of 40 + preamble 8.
const int HOP = 5 + 20 + 10 + 100;
const int GAP = 40 + 8;

void setup(SchedJob& job, const TypeValues& extra = TypeValues()) {
  TypeValues values = extra;
  values.rx_delay = 20;
  values.tx_delay = 10;
  job.type("T", values);
  job.problem().m_min_inter_lsdu_gap = 40;
  job.problem().m_frame_preamble = 8;
}

Message* msg(SchedJob& job, int id, int duration, const char* from, const char* to, int level = 0,
             int phase = 0) {
  Message* m = job.message(id, duration, level, phase);
  job.sender(m, from);
  job.receiver(m, to);
  return m;
}

void expect_feasible(SchedJob& job) {
  std::vector<std::string> bad = job.infeasibilities();
  for (const std::string& b : bad) ADD_FAILURE() << b;
}

TEST(Scheduler, OneMessageOnALineLeavesEachSwitchAfterTheHopDelay) {
  for (bool aligned : {true, false}) {
    SchedJob job({1});
    setup(job);
    job.line({"A", "B", "C"}, 5, nullptr, 100);
    job.problem().m_start_aligned_border = aligned;
    Message* m = msg(job, 1, 300, "A", "C");
    job.route(m, path({"A", "B", "C"}));
    ASSERT_EQ(job.schedule(), "");
    EXPECT_EQ(job.send_time(m), 0);
    EXPECT_EQ(job.time_at(m, "A", "B"), 0);
    EXPECT_EQ(job.time_at(m, "B", "C"), HOP);
    EXPECT_EQ(job.phase_nr(m), 1);
    EXPECT_EQ(job.solution().m_state, Solution::SCHEDULED);
    expect_feasible(job);
  }
}

// m1 A->C (300) and m2 B->C (200) meet at B->C. The initial schedule takes m1 first (equal keys,
// longer path); the improvement puts m2 first, which shortens the phase from 731 to 596; then
// compaction lets m1 wait at B as long as the buffer allows.
TEST(Scheduler, TwoFramesOnOnePortAreSpacedByLengthWithGapsAndPreamble) {
  struct Case {
    int buffer;
    int m1_first_hop;
  };
  for (const Case& c : {Case{0, 248 - HOP}, Case{1000, 0}}) {
    SchedJob job({1});
    TypeValues values;
    values.max_buffer_time = c.buffer;
    setup(job, values);
    job.line({"A", "B", "C"}, 5, nullptr, 100);
    Message* m1 = msg(job, 1, 300, "A", "C");
    Message* m2 = msg(job, 2, 200, "B", "C");
    job.route(m1, path({"A", "B", "C"}));
    job.route(m2, path({"B", "C"}));
    ASSERT_EQ(job.schedule(), "");
    EXPECT_EQ(job.time_at(m2, "B", "C"), 0);
    EXPECT_EQ(job.time_at(m1, "B", "C"), 200 + GAP);
    EXPECT_EQ(job.time_at(m1, "A", "B"), c.m1_first_hop);
    EXPECT_EQ(job.send_time(m1), c.m1_first_hop);
    expect_feasible(job);
  }
}

// Frames of different sources may share the AdditionalLsduGap; two frames that one device
// sends from its own switch keep the whole gap.
TEST(Scheduler, AdditionalLsduGapIsSharedOnlyBetweenDifferentSources) {
  const int LENGTH = 100 + GAP + 10;
  struct Case {
    const char* second_from;
    int first_at_b;
    int second_at_b;
  };
  // From B the second frame goes first at B (it shortens the phase) and A's frame follows it
  // sharing the gap; from A both keep their order and the whole gap.
  for (const Case& c : {Case{"A", HOP, HOP + LENGTH}, Case{"B", 0, LENGTH - 10}}) {
    SchedJob job({1});
    TypeValues values;
    values.lsdu_gap = 10;
    values.max_buffer_time = 10000;
    setup(job, values);
    job.line({"A", "B", "C"}, 5, nullptr, 100);
    Message* m1 = msg(job, 1, 100, "A", "C");
    Message* m2 = msg(job, 2, 100, c.second_from, "C");
    job.route(m1, path({"A", "B", "C"}));
    if (std::string(c.second_from) == "A")
      job.route(m2, path({"A", "B", "C"}));
    else
      job.route(m2, path({"B", "C"}));
    ASSERT_EQ(job.schedule(), "");
    int first = job.time_at(m1, "B", "C");
    int second = job.time_at(m2, "B", "C");
    if (second < first) std::swap(first, second);
    EXPECT_EQ(first, c.first_at_b) << c.second_from;
    EXPECT_EQ(second, c.second_at_b) << c.second_from;
    expect_feasible(job);
  }
}

// Level 1 starts at a port after level 0's last frame there plus the reduction gap; compaction
// keeps that offset (it used to read an unset potential of the start dummy and pull the frame to
// 0, into the level-0 frame).
TEST(Scheduler, DeeperLevelStacksBelowItsAncestorWithTheReductionGap) {
  for (bool aligned : {true, false}) {
    SchedJob job({1, 2});
    TypeValues values;
    values.reduction_gap = 7;
    setup(job, values);
    job.line({"A", "B"}, 5);
    job.problem().m_start_aligned_border = aligned;
    Message* m0 = msg(job, 1, 300, "A", "B", 0);
    Message* m1 = msg(job, 2, 100, "A", "B", 1);
    Message* m2 = msg(job, 3, 100, "A", "B", 1);
    job.route(m0, path({"A", "B"}));
    job.route(m1, path({"A", "B"}));
    job.route(m2, path({"A", "B"}));
    ASSERT_EQ(job.schedule(), "");
    EXPECT_EQ(job.time_at(m0, "A", "B"), 0);
    // Equal candidates in every rule: the one inserted last is taken first.
    EXPECT_EQ(job.phase_nr(m2), 1);
    EXPECT_EQ(job.phase_nr(m1), 2);
    EXPECT_GE(job.time_at(m1, "A", "B"), 300 + GAP + 7);
    EXPECT_GE(job.time_at(m2, "A", "B"), 300 + GAP + 7);
    if (aligned) {
      EXPECT_EQ(job.time_at(m1, "A", "B"), 300 + GAP + 7);
      EXPECT_EQ(job.time_at(m2, "A", "B"), 300 + GAP + 7);
    }
    expect_feasible(job);
  }
}

// Only the grandparent phase used the port: the reduction gap counts once per level between.
TEST(Scheduler, ReductionGapCountsOncePerLevelInBetween) {
  SchedJob job({1, 2, 4});
  TypeValues values;
  values.reduction_gap = 7;
  setup(job, values);
  job.line({"A", "B"}, 5);
  Message* m0 = msg(job, 1, 300, "A", "B", 0);
  Message* m2 = msg(job, 2, 100, "A", "B", 2, 1);
  job.route(m0, path({"A", "B"}));
  job.route(m2, path({"A", "B"}));
  ASSERT_EQ(job.schedule(), "");
  EXPECT_EQ(job.time_at(m2, "A", "B"), 300 + GAP + 2 * 7);
  expect_feasible(job);
}

// Two senders of one message reach B->D over paths of different lengths: the records share the
// port at different offsets and never merge.
TEST(Scheduler, RecordsOfOneMessageAtDifferentOffsetsStayApart) {
  SchedJob job({1});
  setup(job);
  job.line({"A", "B", "D"}, 5, nullptr, 100);
  job.line({"C", "E", "B"}, 5, nullptr, 100);
  Message* m = job.message(1, 100, 0, 0);
  job.sender(m, "A");
  job.sender(m, "C");
  job.receiver(m, "D");
  job.route(m, path({"A", "B", "D"}));
  job.route(m, path({"C", "E", "B", "D"}));
  ASSERT_EQ(job.schedule(), "");
  EXPECT_EQ(job.solution().m_solmsgs.count(), 2);
  EXPECT_EQ(job.solution().m_msgports.count(), 5);
  expect_feasible(job);
}

// Two senders of one message at the same distance from B, where their paths join: the frames
// reach B->D at the same offset and are still two frames, one after the other there, each
// record leaving only its own sender.
TEST(Scheduler, RecordsOfOneMessageFromTwoSendersAtOneOffsetStayTwoFrames) {
  for (bool aligned : {true, false}) {
    SchedJob job({1});
    setup(job);
    job.line({"A", "B", "D"}, 5, nullptr, 100);
    job.line({"C", "B"}, 5, nullptr, 100);
    job.problem().m_start_aligned_border = aligned;
    Message* m = job.message(1, 100, 0, 0);
    job.sender(m, "A");
    job.sender(m, "C");
    job.receiver(m, "D");
    job.route(m, path({"A", "B", "D"}));
    job.route(m, path({"C", "B", "D"}));
    ASSERT_EQ(job.schedule(), "") << aligned;
    EXPECT_EQ(job.solution().m_solmsgs.count(), 2) << aligned;
    EXPECT_EQ(job.solution().m_msgports.count(), 4) << aligned;
    int at_bd = 0;
    for (MsgPort* x : job.solution().m_msgports)
      if (x->port()->orig() == job.port_towards("B", "D")) ++at_bd;
    EXPECT_EQ(at_bd, 2) << aligned;
    if (aligned) {
      EXPECT_EQ(job.time_at(m, "A", "B") + job.time_at(m, "C", "B"), 100 + GAP);
    }
    expect_feasible(job);
  }
}

TEST(Scheduler, FixedSenderKeepsItsTimeAndOthersGoAroundIt) {
  for (bool aligned : {true, false}) {
    SchedJob job({1});
    setup(job);
    job.line({"A", "B", "C"}, 5, nullptr, 100);
    job.problem().m_start_aligned_border = aligned;
    Message* f = job.message(1, 100, 0, 1);
    job.sender(f, "A", 1000, Sender::FIXED_TIME);
    job.receiver(f, "C");
    Message* u = msg(job, 2, 200, "A", "B");
    job.route(f, path({"A", "B", "C"}));
    job.route(u, path({"A", "B"}));
    ASSERT_EQ(job.schedule(), "");
    EXPECT_EQ(job.send_time(f), 1000);
    EXPECT_EQ(job.time_at(f, "B", "C"), 1000 + HOP);
    // The free frame ends before the fixed one at their common port, also when shifted up (the
    // shift-up used to leave the predecessor of a fixed first hop unconstrained).
    EXPECT_LE(job.time_at(u, "A", "B") + 200 + GAP, 1000);
    if (!aligned) {
      EXPECT_EQ(job.time_at(u, "A", "B"), 1000 - 200 - GAP);
    }
    expect_feasible(job);
  }
}

// Of two frames of equal duration the longer path is taken first whatever the key, but a fixed
// frame's key is its time: taken out of time order, the later frame stood before the earlier at
// their common port ("illegal overlap"). Both fixed, and a free frame pushed behind a fixed one.
TEST(Scheduler, FixedFramesOfEqualDurationAreTakenInTimeOrder) {
  for (bool both_fixed : {true, false})
    for (bool aligned : {true, false}) {
      SchedJob job({1});
      setup(job);
      job.line({"A", "B", "C"}, 5, nullptr, 100);
      job.problem().m_start_aligned_border = aligned;
      Message* longer = job.message(1, 100, 0, 1);
      if (both_fixed) {
        job.sender(longer, "A", 1000, Sender::FIXED_TIME);
      } else {
        job.sender(longer, "A");
      }
      job.receiver(longer, "C");
      Message* shorter = job.message(2, 100, 0, 1);
      job.sender(shorter, "B", 0, Sender::FIXED_TIME);
      job.receiver(shorter, "C");
      job.route(longer, path({"A", "B", "C"}));
      job.route(shorter, path({"B", "C"}));
      ASSERT_EQ(job.schedule(), "") << both_fixed << aligned;
      EXPECT_EQ(job.time_at(shorter, "B", "C"), 0);
      if (both_fixed) {
        EXPECT_EQ(job.time_at(longer, "B", "C"), 1000 + HOP);
      } else {
        EXPECT_GE(job.time_at(longer, "B", "C"), 100 + GAP);
      }
      expect_feasible(job);
    }
}

// Fixed frames pass a shared port in the order they reach it, not in the order of their send
// times: f reaches C->D at 2 * HOP = 270; g, sent later from C, is there before it or after it.
TEST(Scheduler, FixedFramesPassAPortInTheOrderTheyReachIt) {
  struct Case {
    int g_send;
    bool g_first;
  };
  const Case cases[] = {{50, true}, {0, true}, {500, false}};
  for (const Case& k : cases)
    for (bool aligned : {true, false}) {
      SchedJob job({1});
      setup(job);
      job.line({"A", "B", "C", "D"}, 5, nullptr, 100);
      job.problem().m_start_aligned_border = aligned;
      Message* f = job.message(1, 100, 0, 1);
      job.sender(f, "A", 0, Sender::FIXED_TIME);
      job.receiver(f, "D");
      Message* g = job.message(2, 100, 0, 1);
      job.sender(g, "C", k.g_send, Sender::FIXED_TIME);
      job.receiver(g, "D");
      Message* u = msg(job, 3, 100, "B", "D");
      job.route(f, path({"A", "B", "C", "D"}));
      job.route(g, path({"C", "D"}));
      job.route(u, path({"B", "C", "D"}));
      ASSERT_EQ(job.schedule(), "") << k.g_send << aligned;
      EXPECT_EQ(job.time_at(f, "C", "D"), 2 * HOP);
      EXPECT_EQ(job.time_at(g, "C", "D"), k.g_send);
      EXPECT_EQ(job.time_at(g, "C", "D") < job.time_at(f, "C", "D"), k.g_first);
      expect_feasible(job);
    }
}

// q comes from far (offset 405 at B->C) and overlaps the fixed f there (335 to 483); pushed to
// send time 78, still before f's 200, it was taken first and stood before f at B->C.
TEST(Scheduler, AFreeFramePushedBehindAFixedOneFollowsIt) {
  for (bool aligned : {true, false}) {
    SchedJob job({1});
    setup(job);
    job.line({"A", "B", "C"}, 5, nullptr, 100);
    job.line({"P", "Q", "R", "B"}, 5, nullptr, 100);
    job.problem().m_start_aligned_border = aligned;
    Message* f = job.message(1, 100, 0, 1);
    job.sender(f, "A", 200, Sender::FIXED_TIME);
    job.receiver(f, "C");
    Message* q = msg(job, 2, 200, "P", "C");
    job.route(f, path({"A", "B", "C"}));
    job.route(q, path({"P", "Q", "R", "B", "C"}));
    ASSERT_EQ(job.schedule(), "");
    EXPECT_EQ(job.time_at(f, "B", "C"), 200 + HOP);
    if (aligned) {
      EXPECT_EQ(job.time_at(q, "B", "C"), 200 + HOP + 100 + GAP);
    }
    expect_feasible(job);
  }
}

TEST(Scheduler, EarliestSenderStartsNoEarlierThanItsTime) {
  SchedJob job({1});
  setup(job);
  job.line({"A", "B"}, 5);
  Message* e = job.message(1, 100, 0, 0);
  job.sender(e, "A", 400, Sender::EARLIEST_TIME);
  job.receiver(e, "B");
  Message* u = msg(job, 2, 100, "A", "B");
  job.route(e, path({"A", "B"}));
  job.route(u, path({"A", "B"}));
  ASSERT_EQ(job.schedule(), "");
  EXPECT_EQ(job.send_time(e), 400);
  EXPECT_EQ(job.send_time(u), 0);
  expect_feasible(job);
}

// With the fixed frame first at B->C and a frame of another source right behind it, compaction
// shares the lsdu gap; the shift-up must not pull the fixed frame's hops, and so its send time,
// earlier to make room for the whole gap.
TEST(Scheduler, ShiftUpKeepsAFixedSendTime) {
  SchedJob job({1});
  TypeValues values;
  values.lsdu_gap = 10;
  setup(job, values);
  job.line({"A", "B", "C"}, 5, nullptr, 100);
  job.problem().m_start_aligned_border = false;
  Message* f = job.message(1, 100, 0, 1);
  job.sender(f, "A", 0, Sender::FIXED_TIME);
  job.receiver(f, "C");
  Message* z = msg(job, 2, 100, "B", "C");
  job.route(f, path({"A", "B", "C"}));
  job.route(z, path({"B", "C"}));
  ASSERT_EQ(job.schedule(), "");
  EXPECT_EQ(job.send_time(f), 0);
  EXPECT_EQ(job.time_at(f, "B", "C"), HOP);
  EXPECT_EQ(job.time_at(z, "B", "C"), HOP + 100 + GAP + 10 - 10);
  expect_feasible(job);
}

// M1 runs A->B->C->E with a branch B->D; M3 follows it at B->C. A long frame in a second
// component makes the total span 2000. Shifted up, M3 pulls M1's B->C hop earlier; the branch
// B->D must leave with it, and the hop C->E may not wait at C longer than the buffer allows.
TEST(Scheduler, ShiftUpKeepsBranchesTogetherAndTheBufferTime) {
  for (int buffer : {0, 10000}) {
    SchedJob job({1});
    TypeValues values;
    values.max_buffer_time = buffer;
    setup(job, values);
    job.line({"A", "B", "C", "E"}, 5, nullptr, 100);
    job.sw("D", nullptr, 100);
    job.link("B", "D", 5);
    job.line({"X", "Y"}, 5, nullptr, 100);
    job.problem().m_start_aligned_border = false;
    Message* m1 = msg(job, 1, 100, "A", "E");
    job.receiver(m1, "D");
    Message* m3 = msg(job, 3, 100, "B", "C");
    Message* big = msg(job, 9, 2000, "X", "Y");
    job.route(m1, {{"A", "B", -1}, {"B", "C", 0}, {"C", "E", 1}, {"B", "D", 0}});
    job.route(m3, path({"B", "C"}));
    job.route(big, path({"X", "Y"}));
    ASSERT_EQ(job.schedule(), "");
    int m3_at_b = job.time_at(m3, "B", "C");
    EXPECT_EQ(m3_at_b, 2000 - 100);
    int at_b = m3_at_b - (100 + GAP);
    EXPECT_EQ(job.time_at(m1, "B", "C"), at_b);
    EXPECT_EQ(job.time_at(m1, "B", "D"), at_b);
    EXPECT_EQ(job.time_at(m1, "C", "E"), buffer == 0 ? at_b + HOP : 2000 - 100);
    EXPECT_EQ(job.send_time(m1), at_b - HOP);
    expect_feasible(job);
  }
}

// A grown DFP frame carries a timeshift per hop; the hop rule and the buffer limit both measure
// on the hop times plus their timeshifts. A timeshift that grows along the path by more than the
// hop delay lets the later hop start first (the first hop still gives the send time); one that
// shrinks along the path (an inbound frame around a ring) used to drive compaction past its span.
TEST(Scheduler, TimeshiftsCountInTheHopRuleAndTheBufferLimit) {
  struct Case {
    int ts_first;
    int ts_second;
    int first_hop;
    int second_hop;
  };
  const Case cases[] = {
      {0, 200, 200 - HOP, 0},    // grows by more than the hop delay
      {50, 100, 0, HOP - 50},    // grows by less
      {200, 0, 0, HOP + 200},    // shrinks
  };
  for (const Case& c : cases)
    for (bool aligned : {true, false}) {
      SchedJob job({1});
      setup(job);
      job.line({"A", "B", "C"}, 5, nullptr, 100);
      job.problem().m_start_aligned_border = aligned;
      Message* m = msg(job, 1, 300, "A", "C");
      SolMsg* sm = job.route(m, path({"A", "B", "C"}));
      for (MsgPort* x : job.solution().m_msgports)
        if (x->mess() == sm) x->m_timeshift = x->m_delta == 0 ? c.ts_first : c.ts_second;
      ASSERT_EQ(job.schedule(), "") << c.ts_first << " " << c.ts_second;
      if (aligned) {
        EXPECT_EQ(job.time_at(m, "A", "B"), c.first_hop) << c.ts_first << " " << c.ts_second;
        EXPECT_EQ(job.time_at(m, "B", "C"), c.second_hop) << c.ts_first << " " << c.ts_second;
      }
      EXPECT_EQ(job.send_time(m), job.time_at(m, "A", "B"));
      expect_feasible(job);
    }
}

TEST(Scheduler, StartAlignedBorderOffShiftsFramesToTheTotalSpan) {
  struct Case {
    bool aligned;
    int short_send;
  };
  for (const Case& c : {Case{true, 0}, Case{false, HOP + 300 - 100}}) {
    SchedJob job({1});
    setup(job);
    job.line({"A", "B", "C"}, 5, nullptr, 100);
    job.line({"D", "E"}, 5, nullptr, 100);
    job.problem().m_start_aligned_border = c.aligned;
    Message* m1 = msg(job, 1, 300, "A", "C");
    Message* m2 = msg(job, 2, 100, "D", "E");
    job.route(m1, path({"A", "B", "C"}));
    job.route(m2, path({"D", "E"}));
    ASSERT_EQ(job.schedule(), "");
    EXPECT_EQ(job.send_time(m1), 0);
    EXPECT_EQ(job.send_time(m2), c.short_send);
    expect_feasible(job);
  }
}

TEST(Scheduler, SendSyncLastPutsTheSyncFrameAfterTheOthers) {
  SchedJob job({1});
  setup(job);
  job.line({"A", "B"}, 5);
  job.problem().m_send_sync_last = true;
  Message* sync = job.message(1, 300, 0, 0, 0, 1);
  job.sender(sync, "A");
  job.receiver(sync, "B");
  Message* a = msg(job, 2, 100, "A", "B");
  Message* b = msg(job, 3, 100, "A", "B");
  job.route(sync, path({"A", "B"}));
  job.route(a, path({"A", "B"}));
  job.route(b, path({"A", "B"}));
  ASSERT_EQ(job.schedule(), "");
  EXPECT_EQ(job.time_at(sync, "A", "B"), 2 * (100 + GAP));
  expect_feasible(job);
}

// The sync message routed as several records is still one sync message: two trees of one
// multicast become one record that leaves once after the other frame, and a redundant pair keeps
// its two records, each last at its own ports.
TEST(Scheduler, SyncMessageOfSeveralRecordsGoesLast) {
  for (bool redundant : {false, true})
    for (bool aligned : {true, false}) {
      SchedJob job({1});
      setup(job);
      job.line({"A", "B", "C"}, 5, nullptr, 100);
      job.problem().m_send_sync_last = true;
      job.problem().m_start_aligned_border = aligned;
      Message* sync = job.message(1, 300, 0, 0, 0, 1, redundant ? 11 : -1);
      job.sender(sync, "A");
      job.receiver(sync, "C");
      Message* other = msg(job, 2, 100, "A", "B");
      if (redundant) {
        job.line({"A", "D", "C"}, 5, nullptr, 100);
        job.route(sync, path({"A", "B", "C"}), 0);
        job.route(sync, path({"A", "D", "C"}), 1);
      } else {
        job.sw("D", nullptr, 100);
        job.link("B", "D", 5);
        job.receiver(sync, "D");
        job.route(sync, path({"A", "B", "C"}));
        job.route(sync, path({"A", "B", "D"}));
      }
      job.route(other, path({"A", "B"}));
      ASSERT_EQ(job.schedule(), "") << redundant << aligned;
      EXPECT_EQ(job.solution().m_solmsgs.count(), redundant ? 3 : 2) << redundant << aligned;
      EXPECT_GE(job.time_at(sync, "A", "B"), job.time_at(other, "A", "B") + 100 + GAP);
      if (aligned) {
        EXPECT_EQ(job.time_at(sync, "A", "B"), 100 + GAP);
        EXPECT_EQ(job.time_at(sync, "B", "C"), 100 + GAP + HOP);
        if (redundant) {
          EXPECT_EQ(job.time_at(sync, "A", "D", 1), 0);
        } else {
          EXPECT_EQ(job.time_at(sync, "B", "D"), 100 + GAP + HOP);
        }
      }
      expect_feasible(job);
    }
}

// Two sync messages in one phase cannot both go last: the job ends with a semantic error notice
// (80; its details are checked on whole jobs) instead of an internal error.
TEST(Scheduler, TwoSyncMessagesInOnePhaseEndTheJobWithTheirNotice) {
  SchedJob job({1, 2});
  setup(job);
  job.line({"A", "B"}, 5);
  job.problem().m_send_sync_last = true;
  for (int id : {1, 2}) {
    Message* s = job.message(id, 100, 1, 2, 0, 1);
    job.sender(s, "A");
    job.receiver(s, "B");
    job.route(s, path({"A", "B"}));
  }
  ErrorList errors;
  errors.start_root();
  std::string ended;
  try {
    job.schedule();
  } catch (const char* what) {
    ended = what;
  }
  EXPECT_EQ(ended, "terminate");
  EXPECT_EQ(job.solution().m_state, Solution::SCHEDULING);
  EXPECT_EQ(errors.m_flags, ERROR_FLAG_ERROR | ERROR_FLAG_SEMANTIC);
}

// A redundant message's two records travel the two sides of a ring A-B-C-D; both must end in
// one phase of level 1, wherever the other level-1 traffic pushes the first.
TEST(Scheduler, RedundantPartnersShareOnePhase) {
  SchedJob job({1, 2});
  setup(job);
  job.line({"A", "B", "C", "D", "A"}, 5, nullptr, 100);
  Message* q = msg(job, 1, 500, "A", "B", 1, 1);
  Message* r = job.message(10, 100, 1, 0, 0, 0, 11);
  job.sender(r, "A");
  job.receiver(r, "C");
  job.route(q, path({"A", "B"}));
  job.route(r, path({"A", "B", "C"}), 0);
  job.route(r, path({"A", "D", "C"}), 1);
  ASSERT_EQ(job.schedule(), "");
  EXPECT_EQ(job.phase_nr(r, 0), job.phase_nr(r, 1));
  expect_feasible(job);
}

// Two trees of one message that share their first link get one send time and merge: the second
// record's first hop repeats the first's and is deleted, the rest joins the first record.
TEST(Scheduler, RecordsOfOneMessageMerge) {
  SchedJob job({1});
  setup(job);
  job.line({"A", "B", "C"}, 5, nullptr, 100);
  job.sw("D", nullptr, 100);
  job.link("B", "D", 5);
  Message* m = msg(job, 1, 100, "A", "C");
  job.receiver(m, "D");
  job.route(m, path({"A", "B", "C"}));
  job.route(m, path({"A", "B", "D"}));
  ASSERT_EQ(job.schedule(), "");
  EXPECT_EQ(job.solution().m_solmsgs.count(), 1);
  EXPECT_EQ(job.solution().m_msgports.count(), 3);
  EXPECT_EQ(job.time_at(m, "B", "C"), HOP);
  EXPECT_EQ(job.time_at(m, "B", "D"), HOP);
  expect_feasible(job);
}

// With Reductions 1, 2, 4 the level-2 phases by index have the numbers 1, 3, 2, 4; MaxPhases 2
// allows the numbers 1 and 2 only.
TEST(Scheduler, FreeMessagesStayWithinMaxPhasesOnDeeperLevels) {
  SchedJob job({1, 2, 4}, {1, 2, 2});
  setup(job);
  job.line({"A", "B"}, 5);
  std::vector<Message*> ms;
  for (int id = 1; id <= 3; ++id) {
    ms.push_back(msg(job, id, 100, "A", "B", 2));
    job.route(ms.back(), path({"A", "B"}));
  }
  ASSERT_EQ(job.schedule(), "");
  for (Message* m : ms) EXPECT_LE(job.phase_nr(m), 2);
  EXPECT_NE(job.phase_nr(ms[0]), job.phase_nr(ms[1]));
  expect_feasible(job);
}

TEST(Scheduler, SumsOfTimesBeyond32BitsFailAsInternalErrors) {
  SchedJob job({1});
  setup(job);
  job.line({"A", "B", "C"}, 5, nullptr, 100);
  Message* f = job.message(1, 100, 0, 1);
  job.sender(f, "A", INT32_MAX - 10, Sender::FIXED_TIME);
  job.receiver(f, "C");
  job.route(f, path({"A", "B", "C"}));
  EXPECT_EQ(job.schedule(), "time out of 32-bit range");
}

TEST(Scheduler, EmptySolutionGoesToScheduled) {
  SchedJob job({1});
  setup(job);
  job.line({"A", "B"}, 5);
  ASSERT_EQ(job.schedule(), "");
  EXPECT_EQ(job.solution().m_state, Solution::SCHEDULED);
}

// The visit stamp outlives a job; near its wrap it starts again and the schedule is the same.
TEST(Scheduler, VisitStampWrapsSafely) {
  std::vector<int> times[2];
  for (int run = 0; run < 2; ++run) {
    if (run == 1) set_visit_stamp(UINT32_MAX - 3);
    SchedJob job({1});
    setup(job);
    job.line({"A", "B", "C"}, 5, nullptr, 100);
    std::vector<Message*> ms;
    for (int id = 1; id <= 6; ++id) {
      ms.push_back(msg(job, id, 100 + 30 * id, id % 2 ? "A" : "B", "C"));
      job.route(ms.back(), id % 2 ? path({"A", "B", "C"}) : path({"B", "C"}));
    }
    uint32_t before = visit_stamp();
    ASSERT_EQ(job.schedule(), "");
    if (run == 0) {
      EXPECT_NE(visit_stamp(), before);
    } else {
      EXPECT_LT(visit_stamp(), before);
    }
    for (Message* m : ms) times[run].push_back(job.time_at(m, "B", "C"));
    expect_feasible(job);
  }
  EXPECT_EQ(times[0], times[1]);
}

}  // namespace

namespace {

// Builds the working records and the components of a hand-routed job, as run_scheduler does
// before scheduling.
struct Components {
  explicit Components(SchedJob& job) {
    job.finish_routing();
    g_sched_prob = &job.problem();
    g_sched_sol = &job.solution();
    scheduler.init();
    scheduler.make_dummies();
  }
  morvik_test::scoped_throwing_hook hook;
  Scheduler scheduler;
};

std::vector<std::vector<int>> component_messages(Scheduler& s) {
  std::vector<std::vector<int>> out;
  for (Component* c : s.m_components) {
    std::vector<int> ids;
    ids.push_back(c->m_id);
    for (int32_t l = c->m_level_msgs.low(); l <= c->m_level_msgs.high(); ++l)
      for (MyMsg* m : c->m_level_msgs(l)) ids.push_back(m->solmsg()->m_orig->m_msg_id);
    out.push_back(ids);
  }
  return out;
}

TEST(SchedulerComponents, MessagesSharingNoPortFormComponentsAndABridgeJoinsThem) {
  for (bool bridge : {false, true}) {
    SchedJob job({1, 2});
    setup(job);
    job.line({"A", "B", "C"}, 5);
    Message* a = msg(job, 1, 100, "A", "B");
    Message* b = msg(job, 2, 100, "B", "C", 1);
    job.route(a, path({"A", "B"}));
    job.route(b, path({"B", "C"}));
    if (bridge) {
      Message* c = msg(job, 3, 100, "A", "C");
      job.route(c, path({"A", "B", "C"}));
    }
    Components run(job);
    run.scheduler.find_components();
    std::vector<std::vector<int>> expected = bridge ? std::vector<std::vector<int>>{{1, 1, 3, 2}}
                                                    : std::vector<std::vector<int>>{{1, 1}, {2, 2}};
    EXPECT_EQ(component_messages(run.scheduler), expected);
    EXPECT_EQ(morvik_test::failure_of([&] { run.scheduler.find_components(); }).message,
              "already run");
  }
}

// The clean-up relinks and deletes records through their links with the entries: a record that
// lost its link is refused before the clean-up touches any record.
TEST(SchedulerComponents, AMessagePortThatLostItsEntryIsRefused) {
  SchedJob job({1});
  setup(job);
  job.line({"A", "B", "C"}, 5);
  Message* a = msg(job, 1, 100, "A", "C");
  job.route(a, path({"A", "B", "C"}));
  Components run(job);
  run.scheduler.find_components();
  // The last hop: no pass reaches its entry through the record (only the next hop's would).
  MsgPort* last = nullptr;
  for (MsgPort* mp : job.solution().m_msgports)
    if (mp->m_prev) last = mp;
  ASSERT_NE(last, nullptr);
  ASSERT_NE(last->ext<MyMsgPrt>(), nullptr);
  last->set_ext(nullptr);
  EXPECT_EQ(morvik_test::failure_of([&] { run.scheduler.schedule(); }).message, "wrong pointers");
}

TEST(SchedulerComponents, APortThatNoMessageReachesIsLost) {
  SchedJob job({1});
  setup(job);
  job.line({"A", "B", "C"}, 5);
  Message* a = msg(job, 1, 100, "A", "B");
  job.route(a, path({"A", "B"}));
  Solution& sol = job.solution();
  sol.m_solports.append(
      morvik::mem_new<SolPort>(MORVIK_SITE, job.port_towards("B", "C"), sol.m_solports.count()));
  Components run(job);
  EXPECT_EQ(morvik_test::failure_of([&] { run.scheduler.find_components(); }).message,
            "ports lost ?");
}

}  // namespace

namespace {

// The path between two switches of the binary tree in which switch i hangs below (i - 1) / 2:
// up from the sender to the common ancestor, then down to the receiver.
std::vector<const char*> tree_path(const std::vector<std::string>& names, int from, int to) {
  std::vector<int> up;
  for (int x = from; x > 0; x = (x - 1) / 2) up.push_back(x);
  up.push_back(0);
  std::vector<int> down;
  for (int x = to; x > 0; x = (x - 1) / 2) down.push_back(x);
  down.push_back(0);
  while (up.size() > 1 && down.size() > 1 && up[up.size() - 2] == down[down.size() - 2]) {
    up.pop_back();
    down.pop_back();
  }
  std::vector<const char*> hops;
  for (int x : up) hops.push_back(names[x].c_str());
  for (size_t k = down.size() - 1; k-- > 0;) hops.push_back(names[down[k]].c_str());
  return hops;
}

// A plant generated from a seed: a binary tree of switches, messages between random switches on
// all levels, some with a given phase, a fixed (level 0) or earliest send time or
// IgnoreMaxPhases, some with a second receiver on a tree of its own (records of one message id
// that may merge or stay one frame twice), gaps and a buffer limit in the switch type; its
// schedule, aligned or shifted up, must be feasible.
void schedule_generated(uint32_t seed, int switches, int messages, bool aligned) {
  uint32_t state = seed;
  auto next = [&state](uint32_t n) {
    state = state * 1103515245u + 12345u;
    return (state >> 16) % n;
  };
  SchedJob job({1, 2, 4}, {1, 2, 3});
  TypeValues values;
  values.lsdu_gap = static_cast<int>(next(3)) * 20;
  values.reduction_gap = static_cast<int>(next(3)) * 50;
  values.max_buffer_time = static_cast<int>(next(2)) * 400;
  setup(job, values);
  job.problem().m_start_aligned_border = aligned;
  std::vector<std::string> names;
  for (int i = 0; i < switches; ++i) {
    names.push_back("S" + std::to_string(i));
    job.sw(names.back().c_str(), nullptr, 100);
    if (i > 0) job.link(names[(i - 1) / 2].c_str(), names[i].c_str(), 5);
  }
  for (int id = 1; id <= messages; ++id) {
    int from = static_cast<int>(next(static_cast<uint32_t>(switches)));
    int to = static_cast<int>(next(static_cast<uint32_t>(switches - 1)));
    if (to >= from) ++to;
    int level = static_cast<int>(next(3));
    int phase =
        next(4) == 0 ? static_cast<int>(next(level == 0 ? 1 : (level == 1 ? 2 : 3))) + 1 : 0;
    int flags = level == 2 && next(5) == 0 ? Message::IGNORE_MAX_PHASES : 0;
    // Level 0 has one phase, which the reader gives every message of it.
    if (level == 0) phase = 1;
    bool fixed = level == 0 && next(10) == 0;
    // Fixed frames get durations of their own: two fixed frames of one duration sharing a
    // port may be taken out of time order (the longer path first), which the phase's overlap
    // check refuses.
    int duration = fixed ? 1000 + id : 50 + static_cast<int>(next(300));
    Message* m = job.message(id, duration, level, phase, flags);
    if (fixed)
      job.sender(m, names[from].c_str(), 100000 * id, Sender::FIXED_TIME);
    else if (next(6) == 0)
      job.sender(m, names[from].c_str(), static_cast<int>(next(2000)), Sender::EARLIEST_TIME);
    else
      job.sender(m, names[from].c_str());
    job.receiver(m, names[to].c_str());
    job.route(m, path(tree_path(names, from, to)));
    if (next(4) == 0) {
      int other = static_cast<int>(next(static_cast<uint32_t>(switches)));
      if (other != from && other != to) {
        job.receiver(m, names[other].c_str());
        job.route(m, path(tree_path(names, from, other)));
      }
    }
  }
  ASSERT_EQ(job.schedule(), "") << "seed " << seed;
  for (const std::string& b : job.infeasibilities()) ADD_FAILURE() << "seed " << seed << ": " << b;
}

TEST(SchedulerGenerated, RandomTreesScheduleFeasibly) {
  for (uint32_t seed = 1; seed <= 20; ++seed)
    for (bool aligned : {true, false}) schedule_generated(seed, 31, 80, aligned);
}

// In these plants a fixed sender's two trees stay two records sharing links; compaction used to
// space the copies like two frames (moving the fixed send time to keep the buffer limit) and the
// shift-up refused the copies' equal times.
TEST(SchedulerGenerated, OneFrameTwiceLeavesOnce) {
  for (uint32_t seed : {10u, 27u})
    for (bool aligned : {true, false}) schedule_generated(seed, 63, 300, aligned);
}

}  // namespace
