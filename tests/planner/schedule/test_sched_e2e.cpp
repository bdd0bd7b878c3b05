// Scheduler from input documents: each fixture is read, put into canonical order, routed and
// scheduled, with StartAlignedBorder as the document says and turned off, and the feasibility
// checker runs over the result; the scheduler's own fixtures and the routing fixtures of plain,
// branched, redundant and multi-sender messages are all scheduled. Documents whose fixed send
// times cannot be met end their whole job with notice 77 naming the frames and the port, and
// those with two sync messages in one phase (SendSyncLast) with notice 80. Subframes whose record
// merging emptied stay alive for the MsgPorts that serve them.
#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <vector>

#include "irt_planner.h"
#include "planner/model/solution.h"
#include "planner/schedule/schedule.h"
#include "tests/planner/support/reader_job.h"
#include "tests/planner/support/route_job.h"
#include "tests/planner/support/sched_job.h"

namespace {

struct Fixture {
  const char* name;
  bool shift_up;
  int merged = 0;  // message ports that merging deletes
};

// Each record carries the frame of one sender, and every hop of it follows a hop of its own
// record: records of one message id from two senders are two frames and never one record.
std::vector<std::string> foreign_hops(Solution& sol, const sched_test::HopMap& hops) {
  std::vector<std::string> bad;
  for (SolMsg* sm : sol.m_solmsgs) {
    const Switch* sender = nullptr;
    for (MsgPort* x : sol.m_msgports) {
      if (x->mess() != sm) continue;
      auto hop = hops.find(x);
      if (hop == hops.end()) continue;
      if (!hop->second.has) {
        const Switch* s = x->port()->orig()->m_switch;
        if (sender && sender != s) bad.push_back(sched_test::name(sm) + " leaves two senders");
        sender = s;
        continue;
      }
      bool own = false;
      for (MsgPort* y : sol.m_msgports)
        if (y->mess() == sm && y->port() == hop->second.port) own = true;
      if (!own) bad.push_back(sched_test::name(sm) + " has a hop behind another record's");
    }
  }
  return bad;
}

// A record enters each switch over one link: two of its hops that end at one switch over
// different links would bring that switch its frame twice under one path.
std::vector<std::string> double_arrivals(Solution& sol) {
  std::vector<std::string> bad;
  for (SolMsg* sm : sol.m_solmsgs) {
    std::vector<const Port*> hops;
    for (MsgPort* x : sol.m_msgports)
      if (x->mess() == sm && x->port()->orig()->m_link) hops.push_back(x->port()->orig());
    for (size_t i = 0; i < hops.size(); ++i)
      for (size_t j = i + 1; j < hops.size(); ++j) {
        const Switch* far = hops[i]->m_link->other_port(hops[i])->m_switch;
        if (hops[j] != hops[i] && hops[j]->m_link->other_port(hops[j])->m_switch == far)
          bad.push_back(sched_test::name(sm) + " enters " + far->m_name.c_str() + " twice");
      }
  }
  return bad;
}

class ScheduledFixture : public ::testing::TestWithParam<Fixture> {};

TEST_P(ScheduledFixture, IsFeasible) {
  const Fixture& f = GetParam();
  route_test::RouteJob job(f.name, f.shift_up ? "</Globals>" : "",
                           "<StartAlignedBorder>false</StartAlignedBorder></Globals>");
  job.route();
  ASSERT_EQ(job.solution().m_state, Solution::ROUTED);
  ASSERT_EQ(job.problem().m_start_aligned_border, !f.shift_up);
  sched_test::HopMap hops = sched_test::record_hops(job.solution());
  int records = job.solution().m_msgports.count();
  ASSERT_EQ(job.schedule_failure(), "");
  EXPECT_EQ(job.solution().m_msgports.count(), records - f.merged);
  for (const std::string& b : sched_test::infeasibilities(job.problem(), job.solution(), hops))
    ADD_FAILURE() << b;
  for (const std::string& b : foreign_hops(job.solution(), hops)) ADD_FAILURE() << b;
  for (const std::string& b : double_arrivals(job.solution())) ADD_FAILURE() << b;
}

const Fixture FIXTURES[] = {
    {"sched_line_levels.xml", false},    {"sched_line_levels.xml", true},
    {"sched_ring_sync.xml", false, 1},   {"sched_ring_sync.xml", true, 1},
    {"route_line.xml", false},           {"route_line.xml", true},
    {"route_branch.xml", false},         {"route_branch.xml", true},
    {"route_line_redundant.xml", false}, {"route_ring_redundant.xml", true},
    {"route_ring_tie.xml", false},       {"route_ripup_ring.xml", true},
    {"route_two_senders.xml", false},    {"route_two_senders.xml", true},
    {"route_single_rings.xml", false},   {"route_dfp_outbound.xml", false},
    {"route_dfp_outbound.xml", true},    {"route_dfp_inbound.xml", true},
    {"route_dfp_branch.xml", true},      {"route_dfp_ring.xml", false},
    {"route_dfp_gap.xml", false},        {"route_ring_redundant.xml", false},
    {"route_line_redundant.xml", true},  {"route_dfp_inbound.xml", false},
    {"route_dfp_branch.xml", false},     {"route_dfp_ring_inbound.xml", false},
    {"route_dfp_ring_inbound.xml", true}, {"route_dfp_spur_inbound.xml", false},
    {"route_dfp_spur_inbound.xml", true}, {"sched_dfp_ring_fixed.xml", false},
    {"sched_dfp_ring_fixed.xml", true},
    // A kept whole job: a free frame pushed behind a fixed one was handed out by the queue
    // before it (the candidate order is not transitive) and stood before it at their port.
    {"../../wholejob/data/sched_fixed_frame_order.xml", false},
    {"../../wholejob/data/sched_fixed_frame_order.xml", true},
    // SendSyncLast with the sync message alone in its phase: once it is taken out only the two
    // dummies remain, and they must not merge (the end dummy was freed and read again).
    {"sched_sync_alone.xml", false},     {"sched_sync_alone.xml", true},
    {"sched_sync_multicast.xml", false}, {"sched_sync_multicast.xml", true},
    {"sched_sync_ring_link_removed.xml", false, 1}, {"sched_sync_ring_link_removed.xml", true, 1},
    // One multicast sync message routed as two trees is one sync message; its trees merge.
    {"sched_sync_two_trees.xml", false, 1}, {"sched_sync_two_trees.xml", true, 1},
    // Two fixed frames whose order at their shared port differs from their send times' order.
    {"sched_fixed_order.xml", false},    {"sched_fixed_order.xml", true},
    {"sched_fixed_order_swapped.xml", false}, {"sched_fixed_order_swapped.xml", true},
    // A grown inbound DFP frame behind a fixed frame: at the port towards the controller it starts,
    // moved back by its timeshift, before the frames it follows; the frame after it was timed from
    // the wrong one and placed over it.
    {"sched_dfp_inbound_fixed.xml", false}, {"sched_dfp_inbound_fixed.xml", true},
    // Records of one message id from different senders: a sender that forwards another
    // sender's frame, and a mesh with parallel links. Merged, one record left a switch at two
    // times.
    {"sched_senders_forwarded.xml", false}, {"sched_senders_forwarded.xml", true},
    {"sched_senders_parallel_links.xml", false, 2}, {"sched_senders_parallel_links.xml", true, 2},
    // Trees of one frame: merging two of them beside a third would hang hops of the merged
    // record from the third tree's hop (its first hop was then not its earliest).
    {"sched_merge_third_tree.xml", false, 1}, {"sched_merge_third_tree.xml", true, 1},
    // Two trees of one frame that enter one switch over different links stay two records:
    // merged, the switch got the frame twice under one path.
    {"sched_two_trees_one_switch.xml", false, 1}, {"sched_two_trees_one_switch.xml", true, 1},
    // SendSyncLast with two sync messages of one level in different phases: each goes last.
    {"sched_sync_two_phases.xml", false}, {"sched_sync_two_phases.xml", true},
    // SendSyncLast with the sync message fixed to a time after every other frame: put back last,
    // it starts there, and compaction's bound counts from it (it ended in an internal error).
    {"sched_sync_fixed_late.xml", false}, {"sched_sync_fixed_late.xml", true},
    // The trees of a redundant multicast sync message that enter one switch over different
    // links stay records of their own when the sync message is put back, as merging keeps them.
    {"sched_sync_redundant_trees.xml", false, 1}, {"sched_sync_redundant_trees.xml", true, 1},
    // A free inbound DFP frame placed before a fixed frame at their shared port, then pushed by
    // its timeshift behind the frame before it, so that it still occupied the port at the fixed
    // time: the fixed frame must pass first.
    {"sched_dfp_inbound_over_fixed.xml", false}, {"sched_dfp_inbound_over_fixed.xml", true},
    // A fixed frame whose later hop a free frame before it would hold beyond the buffer time
    // (refused with notice 77 although the fixed times are feasible): the fixed frame passes
    // first. Held at the hop where the free frame stands, held through the buffer limits by a
    // free frame at a later hop, and held behind another fixed frame that a free one holds.
    {"sched_fixed_held_by_dfp.xml", false}, {"sched_fixed_held_by_dfp.xml", true},
    {"sched_fixed_held_downstream.xml", false}, {"sched_fixed_held_downstream.xml", true},
    {"sched_fixed_held_behind_fixed.xml", false}, {"sched_fixed_held_behind_fixed.xml", true},
};

std::string fixture_name(const ::testing::TestParamInfo<Fixture>& info) {
  std::string n = info.param.name;
  n = n.substr(n.rfind('/') + 1);
  n = n.substr(0, n.find('.'));
  return n + (info.param.shift_up ? "_shifted" : "_aligned");
}

INSTANTIATE_TEST_SUITE_P(Documents, ScheduledFixture, ::testing::ValuesIn(FIXTURES), fixture_name);

// Merging joins records by frame id alone: plain frame 5's redundant copy takes over MsgPorts of
// DFP group 2's copy, whose record clean-up then deletes. Every MsgPort that serves a subframe
// must find it alive, on a record or kept by the Solution, and still attached to itself. The
// reader refuses a document whose messages share a frame id (notice 13), so the shared id is
// given to frame 5 once the document is read.
TEST(ScheduledSubframes, OutliveTheRecordMergedAway) {
  for (bool shift_up : {false, true}) {
    std::string text = route_test::fixture_text("sched_dfp_redundant_id_shared.xml");
    const std::string shared = "MsgId=\"5\" RedundantMsgId=\"102\"";
    size_t at = text.find(shared);
    ASSERT_NE(std::string::npos, at);
    text.replace(at, shared.size(), "MsgId=\"5\" RedundantMsgId=\"105\"");
    if (shift_up) {
      at = text.find("</Globals>");
      text.replace(at, 10, "<StartAlignedBorder>false</StartAlignedBorder></Globals>");
    }
    route_test::RouteJob job(route_test::document_text{text});
    Message* five = nullptr;
    for (Message* m : job.problem().m_messages)
      if (m->m_msg_id == 5) five = m;
    ASSERT_TRUE(five);
    five->m_redundant_msg_id = 102;
    job.route();
    ASSERT_EQ(job.solution().m_state, Solution::ROUTED);
    ASSERT_EQ(job.schedule_failure(), "");
    Solution& sol = job.solution();
    int kept_served = 0;
    for (MsgPort* x : sol.m_msgports) {
      if (!x->m_subframe) continue;
      bool alive = false;
      for (SolMsg* sm : sol.m_solmsgs)
        for (Subframe* f : sm->m_subframes) alive = alive || f == x->m_subframe;
      for (Subframe* f : sol.m_kept_subframes)
        if (f == x->m_subframe) {
          alive = true;
          ++kept_served;
        }
      ASSERT_TRUE(alive) << x->port_name() << " " << shift_up;
      EXPECT_EQ(x->m_subframe->msgport(), x) << x->port_name() << " " << shift_up;
    }
    // The network shows the fault only when a served subframe lost its record.
    EXPECT_GT(kept_served, 0) << shift_up;
  }
}

// A document the scheduler refuses with a notice of its own.
struct Refusal {
  const char* name;
  const char* notice;  // as reader_test::notice_lines renders it
};

class RefusedSchedule : public ::testing::TestWithParam<Refusal> {};

// The buffer job: result -2, no plan, an error document with the one notice; the next job runs.
TEST_P(RefusedSchedule, EndsTheJobWithItsNotice) {
  const Refusal& u = GetParam();
  std::string input = route_test::fixture_text(u.name);
  ASSERT_FALSE(input.empty());
  for (bool shift_up : {false, true}) {
    std::string text = input;
    if (shift_up) {
      ASSERT_EQ(text.find("StartAlignedBorder"), std::string::npos);
      text.replace(text.find("</Globals>"), 10,
                   "<StartAlignedBorder>false</StartAlignedBorder></Globals>");
    }
    char* out = nullptr;
    char* err = nullptr;
    int out_len = 0;
    int err_len = 0;
    int result = Scheduling(text.data(), static_cast<int>(text.size()), &out, &out_len, &err,
                            &err_len);
    EXPECT_EQ(result, SEMANTICAL_ERROR) << shift_up;
    EXPECT_EQ(out, nullptr);
    ASSERT_NE(err, nullptr);
    std::string errors(err, static_cast<size_t>(err_len));
    EXPECT_EQ(reader_test::notice_lines(errors), std::vector<std::string>{u.notice}) << errors;
    EXPECT_NE(errors.find("</IRT_PlanningErrors>"), std::string::npos);
    irtp_cleanup();
  }
  std::string next = route_test::fixture_text("sched_fixed_order.xml");
  char* out = nullptr;
  char* err = nullptr;
  int out_len = 0;
  int err_len = 0;
  EXPECT_EQ(Scheduling(next.data(), static_cast<int>(next.size()), &out, &out_len, &err, &err_len),
            ALL_OK);
  irtp_cleanup();
}

const Refusal UNMET[] = {
    // A fixed frame of reduction 4 at 8000 on sw0001's port 1, where the one frame of level 0
    // alone lasts 22000: deeper phases start behind their ancestors at every port.
    {"sched_fixed_before_ancestor_end.xml", "77 Msg=\"1\" Msg2=\"5\" Switch=\"sw0001\" Port=\"1\""},
    // Fixed frames of reductions 4 and 8 that overlap on sw0001's port 1 in the cycles they share.
    {"sched_fixed_frames_overlap.xml", "77 Msg=\"3\" Msg2=\"2\" Switch=\"sw0001\" Port=\"1\""},
    // Two frames fixed at one time in one phase on one port.
    {"wholejob_fixed_overlap.xml", "77 Msg=\"1\" Msg2=\"2\" Switch=\"S1\" Port=\"1\""},
};

// With SendSyncLast a phase has room for one sync frame, after all others: two sync messages
// given one phase are named with the phase.
const Refusal TWO_SYNC[] = {
    {"sched_sync_two_messages.xml", "80 Msg=\"2\" Msg2=\"3\" Reduction=\"2\" Phase=\"2\""},
};

std::string refusal_name(const ::testing::TestParamInfo<Refusal>& info) {
  std::string n = info.param.name;
  return n.substr(0, n.find('.'));
}

INSTANTIATE_TEST_SUITE_P(UnmetFixedTime, RefusedSchedule, ::testing::ValuesIn(UNMET),
                         refusal_name);
INSTANTIATE_TEST_SUITE_P(SyncMessages, RefusedSchedule, ::testing::ValuesIn(TWO_SYNC),
                         refusal_name);

}  // namespace
