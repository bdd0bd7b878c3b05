// Routing of DFP frames on small networks worked out by hand: an outbound chain (subframes far end
// first, the switch each subframe leaves, shrinking lengths and padding), an inbound chain
// (growing lengths, timeshifts, DFP feed delays), the inbound chain of a frame with a redundant
// id, notice 52 for a broken chain and for a device on another branch, the redundant frame in a
// ring (one station, a shortcut beside the ring), the frames refused with notices 78 and 79,
// subframes put in the order of their path, and the traffic a DFP hop puts on its port.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Morvik/memory.h"
#include "planner/model/solution.h"
#include "planner/route/router.h"
#include "planner/schedule/schedule.h"
#include "tests/planner/support/route_job.h"

namespace {

using route_test::RouteJob;
typedef std::vector<std::string> lines;

// "SFId from=switch length duration padding timeshift at=port" per Subframe of the SolMsg.
lines subframes(const SolMsg* sm) {
  lines out;
  for (const Subframe* f : sm->m_subframes)
    out.push_back(std::to_string(f->m_dfp->m_sf_id) + " from=" + f->m_from->m_name.c_str() + " " +
                  std::to_string(f->m_length) + " " + std::to_string(f->m_duration) + " " +
                  std::to_string(f->m_padding) + " " + std::to_string(f->m_timeshift) + " at=" +
                  (f->msgport() ? f->msgport()->port_name().c_str() : "-"));
  return out;
}

// "delta length timeshift" per MsgPort of the SolMsg.
lines hops(const RouteJob& job, const SolMsg* sm) {
  lines out;
  for (int i = 0; MsgPort* x = job.msgport(sm, i); ++i)
    out.push_back(std::to_string(x->m_delta) + " " + std::to_string(x->m_length) + " " +
                  std::to_string(x->m_timeshift));
  return out;
}

// Frames here: header 22, trailer 4, 80 per byte, gap 960 + 8 * 80 = 1600; subframes of 10 bytes
// with appendix 1, end delimiter 2 and checksum 2, so a frame of three is 30 + 3 + 2 + 2 = 37.

TEST(RouterDfp, OutboundChainShrinksFromTheController) {
  RouteJob job("route_dfp_outbound.xml");
  job.capture_log();
  job.route();
  EXPECT_EQ(Solution::ROUTED, job.solution().m_state);
  EXPECT_EQ((lines{"10/1: D2[1] - D3[0], D1[1] - D2[0], C[1] - D1[0]"}), job.routes());
  SolMsg* sm = job.solmsg(0);
  // Far end first; each subframe leaves the switch of the device before it. D1's frame has the
  // message's 37 bytes, D2's 37 - 1 - 10 = 26, D3's 15, padded to the minimum of 20.
  EXPECT_EQ((lines{"3 from=D2 20 3680 5 0 at=D2[1] - D3[0]", "2 from=D1 26 4160 0 0 at=D1[1] - D2[0]",
                   "1 from=C 37 5040 0 0 at=C[1] - D1[0]"}),
            subframes(sm));
  EXPECT_EQ((lines{"5300 5280 0", "2650 5760 0", "0 6640 0"}), hops(job, sm));
  EXPECT_EQ(37, sm->m_orig->m_length);
  EXPECT_EQ(0, sm->m_orig->m_padding);
  // The hop into D1 crosses a link whose tail is C, where no subframe ends: it lowers its port's
  // traffic by 1.0; the hop out of D1 is charged with D1's subframe, 5040 + 1600.
  EXPECT_EQ((lines{"maximum effective traffic: 6640.0", "maximum effective traffic: 6640.0"}),
            job.log_lines("maximum"));
  EXPECT_TRUE(job.notices().empty());
}

TEST(RouterDfp, OutboundWithoutChecksumAtOneDeviceKeepsTheLength) {
  RouteJob job("route_dfp_outbound.xml", "<Switch Name=\"D2\" Type=\"T\"",
               "<Switch Name=\"D2\" Type=\"Plain\"");
  job.route();
  EXPECT_EQ((lines{"3 from=D2 37 5040 0 0 at=D2[1] - D3[0]", "2 from=D1 37 5040 0 0 at=D1[1] - D2[0]",
                   "1 from=C 37 5040 0 0 at=C[1] - D1[0]"}),
            subframes(job.solmsg(0)));
}

TEST(RouterDfp, InboundChainGrowsTowardsTheController) {
  RouteJob job("route_dfp_inbound.xml");
  job.route();
  EXPECT_EQ((lines{"10/1: D1[0] - C[1], D2[0] - D1[1], D3[0] - D2[1]"}), job.routes());
  SolMsg* sm = job.solmsg(0);
  // 2 + 2 + 10 + 1 = 15, then 26 and 37, each padded to 40; the next starts from the unpadded
  // length. Timeshifts (1 + 10) * 80 = 880 apart.
  EXPECT_EQ((lines{"3 from=D3 40 5280 25 880 at=D3[0] - D2[1]",
                   "2 from=D2 40 5280 14 1760 at=D2[0] - D1[1]",
                   "1 from=D1 40 5280 3 2640 at=D1[0] - C[1]"}),
            subframes(sm));
  // Into a sending device the link delay counts the DFP feed (0 here) instead of the bridge
  // delay: 500 + 100 + 50 per hop.
  EXPECT_EQ((lines{"1300 6880 2640", "650 6880 1760", "0 6880 880"}), hops(job, sm));
  // The message itself is padded from 37 to 40 bytes.
  EXPECT_EQ(40, sm->m_orig->m_length);
  EXPECT_EQ(3, sm->m_orig->m_padding);
  EXPECT_EQ(5280, sm->m_orig->m_duration);
}

// A redundant id does not make the frame redundant: with every receiver of redundancy 1 it is one
// chain, and that chain still runs from the far station to the controller.
TEST(RouterDfp, InboundChainWithRedundantIdRunsToTheController) {
  RouteJob job("route_dfp_inbound.xml", "<Message MsgId=\"10\" MsgDetail",
               "<Message MsgId=\"10\" RedundantMsgId=\"11\" MsgDetail");
  EXPECT_EQ("", job.route_failure());
  EXPECT_EQ(Solution::ROUTED, job.solution().m_state);
  EXPECT_EQ((lines{"10/1: D1[0] - C[1], D2[0] - D1[1], D3[0] - D2[1]"}), job.routes());
  EXPECT_TRUE(job.notices().empty());
}

// The same frame of one station with no link to its controller: the station is named.
TEST(RouterDfp, InboundStationWithRedundantIdOutOfReachIsNamed) {
  RouteJob job("route_dfp_inbound_redundant_id_no_link.xml");
  EXPECT_EQ("", job.route_failure());
  EXPECT_EQ(Solution::ROUTING_FAILED, job.solution().m_state);
  EXPECT_EQ((lines{"39 Switch=\"D2\" Msg=\"8\""}), job.notices());
  EXPECT_TRUE(job.routes().empty());
}

struct BrokenCase {
  const char* name;
  const char* fixture;
  lines notices;
  lines routes;
};

class RouterDfpTopology : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(RouterDfpTopology, EveryStationOffTheChainIsReported) {
  const BrokenCase& c = GetParam();
  RouteJob job(c.fixture);
  job.route();
  EXPECT_EQ(Solution::ROUTED, job.solution().m_state);
  EXPECT_EQ(c.notices, job.notices());
  EXPECT_EQ(c.routes, job.routes());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RouterDfpTopology,
    ::testing::Values(
        // The plain switch X separates D1 from the run D2, D3 at the far end.
        BrokenCase{"PlainSwitchBetweenDevices",
                   "route_dfp_gap.xml",
                   {"52 Msg=\"10\" Switch=\"D1\""},
                   {"10/1: D2[1] - D3[0], X[1] - D2[0], D1[1] - X[0], C[1] - D1[0]"}},
        // E hangs off the controller; the chain runs to D2 and never reaches it.
        BrokenCase{"DeviceOnAnotherBranch",
                   "route_dfp_branch.xml",
                   {"52 Msg=\"10\" Switch=\"E\""},
                   {"10/1: D1[1] - D2[0], C[1] - D1[0]"}}),
    [](const ::testing::TestParamInfo<BrokenCase>& info) { return info.param.name; });

// Notice 39 names the station out of reach; the frame stays unrouted, and with nothing else to
// route, routing fails.
TEST(RouterDfp, UnreachableStationLeavesTheFrameUnrouted) {
  RouteJob job("route_dfp_outbound.xml", "<Link From=\"D2,1\" To=\"D3,0\" LinkDelay=\"500\"/>",
               "");
  EXPECT_EQ("", job.route_failure());
  EXPECT_EQ(Solution::ROUTING_FAILED, job.solution().m_state);
  EXPECT_EQ((lines{"39 Switch=\"D3\" Msg=\"10\""}), job.notices());
  EXPECT_TRUE(job.routes().empty());
}

struct RingCase {
  const char* name;
  const char* fixture;
  lines routes;
  lines first;
  lines second;
  // Both paths end at one station when the frame has only one.
  bool in_ring = true;
};

class RouterDfpRing : public ::testing::TestWithParam<RingCase> {};

// Two flow paths along the ring; the ring check renumbers the partner's subframes from 1 in
// the other direction. Each path keeps the list built for its own direction: every Subframe is
// served by a MsgPort of its own path, at the switch it leaves from.
TEST_P(RouterDfpRing, RedundantFrameRunsBothWays) {
  const RingCase& c = GetParam();
  RouteJob job(c.fixture);
  job.route();
  EXPECT_EQ(c.routes, job.routes());
  EXPECT_TRUE(job.bottlenecks().empty());
  EXPECT_TRUE(job.notices().empty());
  EXPECT_EQ(c.in_ring, job.solmsg(0)->m_in_ring);
  EXPECT_EQ(c.in_ring, job.solmsg(1)->m_in_ring);
  EXPECT_EQ(c.first, subframes(job.solmsg(0)));
  EXPECT_EQ(c.second, subframes(job.solmsg(1)));
  for (SolMsg* sm : job.solution().m_solmsgs)
    for (const Subframe* f : sm->m_subframes) {
      ASSERT_NE(nullptr, f->msgport());
      EXPECT_EQ(sm, f->msgport()->mess());
      EXPECT_EQ(f->m_from, f->msgport()->port()->orig()->m_switch);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RouterDfpRing,
    ::testing::Values(
        RingCase{"Outbound",
                 "route_dfp_ring.xml",
                 {"10/1: D1[1] - D2[0], C[1] - D1[0]", "11/2: D2[0] - D1[1], C[0] - D2[1]"},
                 {"2 from=D1 40 5280 25 0 at=D1[1] - D2[0]", "1 from=C 40 5280 14 0 at=C[1] - D1[0]"},
                 {"2 from=D2 40 5280 25 0 at=D2[0] - D1[1]", "1 from=C 40 5280 14 0 at=C[0] - D2[1]"}},
        RingCase{"Inbound",
                 "route_dfp_ring_inbound.xml",
                 {"10/1: D1[0] - C[1], D2[0] - D1[1]", "11/2: D2[1] - C[0], D1[1] - D2[0]"},
                 {"2 from=D2 40 5280 25 880 at=D2[0] - D1[1]",
                  "1 from=D1 40 5280 14 1760 at=D1[0] - C[1]"},
                 {"2 from=D1 40 5280 25 880 at=D1[1] - D2[0]",
                  "1 from=D2 40 5280 14 1760 at=D2[1] - C[0]"}},
        // One station: the frame's controller is its receiver, not its only sender, and the two
        // paths of the one flow both run along the chain.
        RingCase{"OneStationInbound",
                 "route_dfp_one_inbound.xml",
                 {"8/1: D3[1] - C[0], D2[1] - D3[0]", "9/2: D1[0] - C[1], D2[0] - D1[1]"},
                 {"1 from=D2 40 5280 25 960 at=D2[1] - D3[0]"},
                 {"1 from=D2 40 5280 25 960 at=D2[0] - D1[1]"},
                 false},
        RingCase{"OneStationOutbound",
                 "route_dfp_one_outbound.xml",
                 {"7/1: D3[0] - D2[1], C[0] - D3[1]", "9/2: D1[1] - D2[0], C[1] - D1[0]"},
                 {"1 from=C 40 5280 25 0 at=C[0] - D3[1]"},
                 {"1 from=C 40 5280 25 0 at=C[1] - D1[0]"},
                 false},
        // The flows to D2 both take the shortcuts C - D2 and C - Z - D2, so neither passes D1: the
        // paths are built around the run D1 - D2 from its two ends.
        RingCase{"ShortcutBesideTheRing",
                 "route_dfp_shortcut.xml",
                 {"7/1: D1[1] - D2[0], C[1] - D1[0]", "9/2: D2[0] - D1[1], C[0] - D2[1]"},
                 // 29 bytes leave C, padded to 40; 40 - 2 - 10 - 11 = 17 leave D1 for D2.
                 {"2 from=D1 40 5280 23 0 at=D1[1] - D2[0]", "1 from=C 40 5280 11 0 at=C[1] - D1[0]"},
                 // The partner's ids count from the controller along its own path.
                 {"2 from=D2 40 5280 25 0 at=D2[0] - D1[1]",
                  "1 from=C 40 5280 11 0 at=C[0] - D2[1]"}}),
    [](const ::testing::TestParamInfo<RingCase>& info) { return info.param.name; });

struct RefusedCase {
  const char* name;
  const char* fixture;
  int32_t msg_id;
  // The notices of the frame refused, with their details.
  lines refusals;
};

class RouterDfpRefused : public ::testing::TestWithParam<RefusedCase> {};

// A frame that cannot be routed soundly is named and left without a route: no SolMsg carries it,
// the other messages route as they would without it.
TEST_P(RouterDfpRefused, FrameIsNamedAndLeftUnrouted) {
  const RefusedCase& c = GetParam();
  RouteJob job(c.fixture);
  EXPECT_EQ("", job.route_failure());
  lines refusals;
  for (const std::string& n : job.notices())
    if (n.compare(0, 3, "78 ") == 0 || n.compare(0, 3, "79 ") == 0) refusals.push_back(n);
  EXPECT_EQ(c.refusals, refusals);
  for (SolMsg* sm : job.solution().m_solmsgs) EXPECT_NE(c.msg_id, sm->m_orig->m_msg_id);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RouterDfpRefused,
    ::testing::Values(
        // Two subframes for D1: a path serves a switch once.
        RefusedCase{"TwoSubframesAtOneStation",
                    "route_dfp_shared_station.xml",
                    7,
                    {"78 Msg=\"7\" Switch=\"D1\""}},
        // The stations N6, N4 and N0 form a triangle: one flow path to N4 passes N0, the other
        // goes straight from N6, and no line of links joins the three.
        RefusedCase{"PathMissesAStation",
                    "route_dfp_station_missed.xml",
                    2,
                    {"79 Msg=\"2\" Switch=\"N0\""}},
        // N4 has no link to another station: no path can carry the frame through all three.
        RefusedCase{"StationOffTheRun",
                    "route_dfp_station_off_ring.xml",
                    5,
                    {"79 Msg=\"5\" Switch=\"N4\""}},
        // N2 lies off the way N3 - N7 - N0 that both flow paths take.
        RefusedCase{"InboundStationOffTheWay",
                    "sched_dfp_inbound_buffer.xml",
                    3,
                    {"79 Msg=\"3\" Switch=\"N2\""}}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

// Both paths of frame 3 run N3 - N7 - N0 while its subframes in SFId order put N7's first. Each
// list follows its path, so the frame grows and its timeshift rises from N3 on; the hop rule
// (leave + own timeshift >= arrival + previous timeshift) then meets the buffer limit of N7
// (leave <= arrival + MaxBufferTime 0, routed offsets, no timeshift) in the schedule.
TEST(RouterDfp, InboundSubframesFollowTheirPath) {
  RouteJob job("sched_dfp_inbound_order.xml");
  job.route();
  ASSERT_EQ(Solution::ROUTED, job.solution().m_state);
  SolMsg* first = nullptr;
  SolMsg* second = nullptr;
  for (SolMsg* sm : job.solution().m_solmsgs) {
    if (sm->m_msg_id == 3) first = sm;
    if (sm->m_msg_id == 103) second = sm;
  }
  ASSERT_TRUE(first && second);
  // 3 + 3 + 2 = 8 bytes and timeshift (2 + 3) * 80 leave N3, 8 + 5 + 2 = 15 and 400 + 560 N7.
  EXPECT_EQ((lines{"1 from=N3 40 5280 32 400 at=N3[0] - N7[1]",
                   "2 from=N7 40 5280 25 960 at=N7[2] - N0[0]"}),
            subframes(first));
  EXPECT_EQ(subframes(first), subframes(second));
  run_scheduler();
  ASSERT_EQ(Solution::SCHEDULED, job.solution().m_state);
  for (MsgPort* x : job.solution().m_msgports) {
    if (x->mess() != first && x->mess() != second) continue;
    MsgPort* p = x->m_prev;
    if (!p) continue;
    int64_t diff = static_cast<int64_t>(x->m_delta) - p->m_delta;
    int64_t wait = static_cast<int64_t>(x->m_time) - p->m_time - diff;
    EXPECT_GE(wait + x->m_timeshift - p->m_timeshift, 0) << x->port_name().c_str();
    EXPECT_LE(wait, x->port()->orig()->m_switch->m_type->m_max_buffer_time)
        << x->port_name().c_str();
  }
}

// Without the padding to 40 bytes the lengths show the direction: inbound the frame leaving the
// far device carries its subframe only (15 bytes, timeshift 880) and the one entering the
// controller both (26, 1760); outbound each path's frame shrinks after its first device.
TEST(RouterDfp, RingPathsCarryTheLengthsOfTheirOwnDirection) {
  {
    RouteJob job("route_dfp_ring_inbound.xml", "<FrameMinDataLength>40", "<FrameMinDataLength>0");
    job.route();
    EXPECT_EQ((lines{"10/1: D1[0] - C[1], D2[0] - D1[1]", "11/2: D2[1] - C[0], D1[1] - D2[0]"}),
              job.routes());
    // Frame times (26 + n) * 80 plus the gap of 1600: 4160 + 1600 into C, 3280 + 1600 out of
    // the far device, whose hop leaves the source (delta 0).
    EXPECT_EQ((lines{"650 5760 1760", "0 4880 880"}), hops(job, job.solmsg(0)));
    EXPECT_EQ((lines{"650 5760 1760", "0 4880 880"}), hops(job, job.solmsg(1)));
  }
  {
    RouteJob job("route_dfp_ring.xml", "<FrameMinDataLength>40", "<FrameMinDataLength>0");
    job.route();
    EXPECT_EQ((lines{"10/1: D1[1] - D2[0], C[1] - D1[0]", "11/2: D2[0] - D1[1], C[0] - D2[1]"}),
              job.routes());
    EXPECT_EQ((lines{"2 from=D1 15 3280 0 0 at=D1[1] - D2[0]",
                     "1 from=C 26 4160 0 0 at=C[1] - D1[0]"}),
              subframes(job.solmsg(0)));
    EXPECT_EQ((lines{"2 from=D2 15 3280 0 0 at=D2[0] - D1[1]",
                     "1 from=C 26 4160 0 0 at=C[0] - D2[1]"}),
              subframes(job.solmsg(1)));
  }
}

// Both paths of the inbound frame cross H and the spur H - C. The conflict status belongs to the
// frame's receiver C, not to a sending device.
TEST(RouterDfp, InboundRingConflictGoesToTheReceiver) {
  RouteJob job("route_dfp_spur_inbound.xml");
  EXPECT_EQ("", job.route_failure());
  ASSERT_EQ(1, job.solution().m_solreceivers.count());
  EXPECT_EQ("C", std::string(job.receiver(0)->orig()->m_switch->m_name.c_str()));
  EXPECT_EQ(1, job.receiver(0)->m_conflict);
  EXPECT_EQ((lines{"0 2 H", "3 2 H[0]", "2 2 C[1]", "0 2 H", "3 2 H[0]", "2 2 C[1]"}),
            job.bottlenecks());
}

// The traffic of a DFP hop follows the subframe at its edge's tail, whichever way the hop runs.
TEST(RouterDfp, HopTrafficIsKeyedToTheTailOfItsEdge) {
  RouteJob job("route_dfp_outbound.xml");
  Message* m = job.problem().m_messages.first();
  Link* link = job.problem().m_links.first();  // C - D1: tail C
  RouterNode* c = morvik::mem_new<RouterNode>(RouterNode::SITE, link->m_source->m_switch);
  RouterNode* d1 = morvik::mem_new<RouterNode>(RouterNode::SITE, link->m_target->m_switch);
  PortLoad* tail = morvik::mem_new<PortLoad>(PortLoad::SITE, link->m_source);
  PortLoad* head = morvik::mem_new<PortLoad>(PortLoad::SITE, link->m_target);
  RouterEdge* e = morvik::mem_new<RouterEdge>(RouterEdge::SITE, link, tail, head);
  e->tail = c;
  e->head = d1;
  RouterMsg* rm = morvik::mem_new<RouterMsg>(RouterMsg::SITE, m);
  Subframe* at_d1 = morvik::mem_new<Subframe>(Subframe::SITE, m->m_subframes.first(), d1);
  at_d1->m_duration = 5040;
  rm->m_subframes.append(at_d1);
  // C transmits to D1: no subframe ends at the tail C.
  PathHop* out = morvik::mem_new<PathHop>(PathHop::SITE, rm, d1, e, 0);
  EXPECT_EQ(-1.0, tail->m_traffic);
  morvik::mem_delete(out);
  EXPECT_EQ(0.0, tail->m_traffic);
  // With D1 as the tail, the same hop is charged with D1's subframe: 5040 + 960 + 640.
  e->tail = d1;
  e->head = c;
  at_d1->m_node = d1;
  PathHop* back = morvik::mem_new<PathHop>(PathHop::SITE, rm, c, e, 0);
  EXPECT_EQ(6640.0, back->load()->m_traffic);
  morvik::mem_delete(back);
  EXPECT_EQ(0.0, e->m_tail_load->m_traffic + e->m_head_load->m_traffic);
  morvik::mem_delete(rm);
  e->tail = nullptr;
  e->head = nullptr;
  morvik::mem_delete(e);
  morvik::mem_delete(c);
  morvik::mem_delete(d1);
}

}  // namespace
