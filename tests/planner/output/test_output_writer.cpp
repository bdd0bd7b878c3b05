// The output writer's machinery: the per-port entries in the output time base (StartTime shift,
// RedShift, the forwarding fix, sync entries at extra ports), the refusal of a frame leaving a
// switch at two times, the port group table and its guard, and the merged port lists.
#include <gtest/gtest.h>

#include "tests/morvik/support/scratch_file.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "planner/output/output_writer.h"
#include "tests/planner/support/output_job.h"

namespace {

using output_test::failure_of;
using output_test::OutputJob;

std::vector<int> times(const morvik::islist<PortTimeEntry>& list) {
  std::vector<int> v;
  for (const PortTimeEntry* e : list) v.push_back(e->m_time);
  return v;
}

// Link S1,1 - S2,0 of the line: 500 link delay, 100 receive, 50 transmit, 2000 bridge.
const int HOP_DELAY = 2650;

TEST(PortTimes, ShiftedByStartTimeAndFixedWhereTheSwitchForwards) {
  OutputJob job("output_line.xml");
  SolMsg* m1 = job.route(1);
  job.hop(m1, "S1", 1, 0);
  job.hop(m1, "S2", 1, 3000);
  Solution::s_in_xml_writer = true;
  PlanningOutputWriter w;
  EXPECT_EQ(std::vector<int>{1000}, times(w.tx_times(job.port("S1", 1))));
  EXPECT_EQ(std::vector<int>{4000}, times(w.tx_times(job.port("S2", 1))));
  // The hop's own time comes back from a shifted transmit entry.
  EXPECT_EQ(3000, w.hop_time(w.tx_times(job.port("S2", 1)).first()));
  // S2 forwards: its arrival reads the time S2 sends the frame on.
  EXPECT_EQ(std::vector<int>{4000}, times(w.rx_times(job.port("S2", 0))));
  // S3 keeps it: the arrival is the send time, the hop's delay and the shift.
  EXPECT_EQ(std::vector<int>{3000 + HOP_DELAY + 1000}, times(w.rx_times(job.port("S3", 0))));
  const PortTimeEntry* e = w.rx_times(job.port("S3", 0)).first();
  EXPECT_EQ(0, e->m_tx);
  EXPECT_EQ(HOP_DELAY, e->m_delay);
  EXPECT_EQ(0, w.entry_begin_time(e, job.port("S3", 0), false));
}

struct RedShiftCase {
  const char* name;
  int32_t hop_time;
  int expected_tx_time;
};

class RedShift : public ::testing::TestWithParam<RedShiftCase> {};

// StartTime 50, RedShiftTxOffset 580: the transmit entry at S1,1 begins at its time less
// max(50, 650 - 580) = 70.
TEST_P(RedShift, ShiftsByTheEarliestBeginWhenItLiesBeforeStartTime) {
  OutputJob job("output_line.xml");
  Problem& p = job.problem();
  p.m_red_shift = true;
  p.m_start_time = 50;
  p.m_red_shift_tx_offset = 580;
  SolMsg* m1 = job.route(1);
  job.hop(m1, "S1", 1, GetParam().hop_time);
  Solution::s_in_xml_writer = true;
  PlanningOutputWriter w;
  EXPECT_EQ(std::vector<int>{GetParam().expected_tx_time}, times(w.tx_times(job.port("S1", 1))));
}

INSTANTIATE_TEST_SUITE_P(Cases, RedShift,
                         ::testing::Values(RedShiftCase{"begin_minus_70", 0, 70},
                                           RedShiftCase{"begins_not_negative", 1000, 1050}),
                         [](const ::testing::TestParamInfo<RedShiftCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(PortTimes, AFrameLeavingOneSwitchAtTwoTimesIsRefused) {
  OutputJob job("output_star.xml");
  SolMsg* m1 = job.route(1);
  job.hop(m1, "S1", 1, 0);
  job.hop(m1, "S2", 1, 3000);
  job.hop(m1, "S2", 3, 3001);
  Solution::s_in_xml_writer = true;
  EXPECT_EQ("output times differ", failure_of([] { PlanningOutputWriter w; }));
}

// S2 sends the frame at two times, and the common shift carries the arrivals at S3 and S4 (keys
// laid out after S2's) past the 32-bit range: every entry is shifted before any switch's
// arrivals are fixed, so the shift is what is refused, with notice 15 naming the shifted time.
TEST(PortTimes, AShiftOutOfRangeIsRefusedBeforeTwoSendTimesOfAnEarlierSwitch) {
  OutputJob job("output_star.xml");
  job.problem().m_start_time = 2147483647 - 5000;
  SolMsg* m1 = job.route(1);
  job.hop(m1, "S1", 1, 0);
  job.hop(m1, "S2", 1, 3000);
  job.hop(m1, "S2", 3, 3001);
  Solution::s_in_xml_writer = true;
  EXPECT_EQ("15 Val=\"2147484297\"",
            output_test::terminating_notice_of(job.reader(), [] { PlanningOutputWriter w; }));
}

TEST(PortTimes, SyncFramesReachTheExtraTransmitPortsOfSenderAndReceiver) {
  OutputJob job("output_star.xml");
  SolMsg* m2 = job.route(2);
  job.hop(m2, "S2", 3, 500);
  Port* s2_extra = job.port("S2", 2);
  Port* s4_extra1 = job.port("S4", 1);
  Port* s4_extra2 = job.port("S4", 2);
  Solution::s_in_xml_writer = true;
  {
    PlanningOutputWriter w;
    ASSERT_EQ(1, w.tx_times(s2_extra).count());
    EXPECT_EQ(1, w.tx_times(s2_extra).first()->m_tx);
    EXPECT_EQ(500, w.tx_times(s2_extra).first()->m_time);
    for (Port* x : {s4_extra1, s4_extra2}) {
      ASSERT_EQ(1, w.tx_times(x).count());
      EXPECT_EQ(0, w.tx_times(x).first()->m_tx);
      EXPECT_EQ(500 + HOP_DELAY, w.tx_times(x).first()->m_time);
      // An arrival at an extra port still names the time its hop leaves the sender.
      EXPECT_EQ(500, w.hop_time(w.tx_times(x).first()));
      EXPECT_TRUE(w.rx_times(x).empty());
    }
    // Without RedShift every begin is 0; an extra port ends its entry after its transmit delay.
    EXPECT_EQ(0, w.entry_begin_time(w.tx_times(s2_extra).first(), s2_extra, true));
    EXPECT_EQ(550, w.entry_end_time(w.tx_times(s2_extra).first(), s2_extra, true));
  }
  // The extra ports stay on the switches' port lists after the writer.
  EXPECT_TRUE(job.sw("S4")->m_sync_ports.empty());
  EXPECT_EQ(3, job.sw("S4")->m_ports.count());
  EXPECT_EQ(s4_extra2, job.sw("S4")->m_ports.last());
}

// The entries are copied into port order once they are made: the copies must keep each list's
// order and carry each MsgPort's link to its last entry (here the last receive-marked sync entry
// at S4's second extra port), and the writer leaves no MsgPort pointing into freed entries.
TEST(PortTimes, EachMessagePortNamesItsLastEntryWhileTheWriterLivesAndNoneAfter) {
  OutputJob job("output_star.xml");
  SolMsg* m2 = job.route(2);
  MsgPort* mp = job.hop(m2, "S2", 3, 500);
  SolMsg* m1 = job.route(1);
  MsgPort* first = job.hop(m1, "S1", 1, 0);
  Solution::s_in_xml_writer = true;
  {
    PlanningOutputWriter w;
    EXPECT_EQ(w.tx_times(job.port("S4", 2)).first(), mp->ext<PortTimeEntry>());
    EXPECT_EQ(m2, mp->ext<PortTimeEntry>()->mess());
    const PortTimeEntry* rx = first->ext<PortTimeEntry>();
    ASSERT_NE(nullptr, rx);
    EXPECT_EQ(0, rx->m_tx);
    EXPECT_EQ(first->m_time, w.hop_time(w.tx_times(job.port("S1", 1)).first()));
    EXPECT_EQ(m1, rx->mess());
    EXPECT_EQ(1, rx->msg_id());
    EXPECT_EQ(first->mess_length(), rx->frame_length());
  }
  EXPECT_EQ(nullptr, mp->ext<PortTimeEntry>());
  EXPECT_EQ(nullptr, first->ext<PortTimeEntry>());
}

TEST(PortTimes, ListsKeepTheirOrderAcrossTheCopyIntoPortOrder) {
  OutputJob job("output_line.xml");
  std::vector<int> sent;
  for (int k = 0; k < 3; ++k) {
    SolMsg* m = job.route(1);
    job.hop(m, "S1", 1, 1000 * (3 - k));
    sent.push_back(1000 * (3 - k) + 1000);
  }
  Solution::s_in_xml_writer = true;
  PlanningOutputWriter w;
  EXPECT_EQ(sent, times(w.tx_times(job.port("S1", 1))));
}

TEST(PortTimes, ANonSyncMessageLeavesTheExtraPortsAlone) {
  OutputJob job("output_star.xml");
  SolMsg* m1 = job.route(1);
  job.hop(m1, "S2", 3, 500);
  Solution::s_in_xml_writer = true;
  PlanningOutputWriter w;
  EXPECT_TRUE(w.tx_times(job.port("S4", 1)).empty());
  EXPECT_TRUE(w.tx_times(job.port("S2", 2)).empty());
}

TEST(PortTimes, AJobWithoutMessagePortsStillBuildsAndGuardsTheTable) {
  OutputJob job("output_line.xml");
  Solution::s_in_xml_writer = true;
  PlanningOutputWriter w;
  // 4 ports, 4 phases: 64 cells and the guard.
  EXPECT_EQ(64, w.m_port_group_times.high());
  EXPECT_EQ(PlanningOutputWriter::GUARD, w.m_port_group_times(64));
  EXPECT_EQ(0x7fffffff, w.port_group_time(job.port("S3", 0), 4, 1, 0));
  EXPECT_EQ(-1, w.port_group_time(job.port("S3", 0), 4, 1, 1));
  for (Switch* s : job.problem().m_switches)
    for (Port* p : s->m_ports) EXPECT_TRUE(w.tx_times(p).empty() && w.rx_times(p).empty());
}

TEST(PortTimes, CellsAreCheckedAndTheGuardWatched) {
  OutputJob job("output_line.xml");
  Solution::s_in_xml_writer = true;
  Port* p = job.port("S1", 1);
  EXPECT_EQ("illegal phase number", failure_of([&] {
              PlanningOutputWriter w;
              w.port_group_time(p, 5, 0, 0);
            }));
  EXPECT_EQ("illegal phase number", failure_of([&] {
              PlanningOutputWriter w;
              w.port_group_time(p, 0, 0, 0);
            }));
  EXPECT_EQ("illegal direction", failure_of([&] {
              PlanningOutputWriter w;
              w.port_group_time(p, 1, 2, 0);
            }));
  EXPECT_EQ("guard destroyed", failure_of([&] {
              PlanningOutputWriter w;
              w.m_port_group_times(w.m_port_group_times.high()) = 0;
            }));
}

TEST(PortTimes, TheCellLayoutPutsAllStartsBeforeAllEnds) {
  OutputJob job("output_line.xml");
  Solution::s_in_xml_writer = true;
  PlanningOutputWriter w;
  Port* p = job.port("S2", 1);
  int n = p->m_index;
  // ((d + (P * w + n) * 2) * M + phase) - 1 with P = 4, M = 4.
  EXPECT_EQ(&w.m_port_group_times(((1 + (4 * 0 + n) * 2) * 4 + 3) - 1),
            &w.port_group_time(p, 3, 1, 0));
  EXPECT_EQ(&w.m_port_group_times(((0 + (4 * 1 + n) * 2) * 4 + 2) - 1),
            &w.port_group_time(p, 2, 0, 1));
}

TEST(PortMaskText, ShowsPortsZeroToThreeOnly) {
  int count = -1;
  EXPECT_STREQ("0,2", PlanningOutputWriter::port_mask_text(5u, &count));
  EXPECT_EQ(2, count);
  EXPECT_STREQ("1,3", PlanningOutputWriter::port_mask_text((1u << 1) | (1u << 3) | (1u << 7), &count));
  EXPECT_EQ(2, count);
  EXPECT_STREQ("", PlanningOutputWriter::port_mask_text(0u, &count));
  EXPECT_EQ(0, count);
  EXPECT_STREQ("0,1,2,3", PlanningOutputWriter::port_mask_text(0xffffffffu, nullptr));
}

}  // namespace

namespace {

// Bit 5 of the trace level logs every entry as it is placed, then the fixed receive times.
TEST(PortTimesDump, LogsEveryEntryAndEveryFixedArrival) {
  OutputJob job("output_line.xml");
  FILE* log = morvik_test::scratch_file();
  ASSERT_TRUE(log);
  job.problem().m_log = log;
  job.problem().m_trace = 32;
  SolMsg* m1 = job.route(1);
  job.hop(m1, "S1", 1, 0);
  job.hop(m1, "S2", 1, 3000);
  Solution::s_in_xml_writer = true;
  { PlanningOutputWriter w; }
  job.problem().m_log = nullptr;
  rewind(log);
  std::string text;
  char buf[256];
  while (fgets(buf, sizeof buf, log)) text += buf;
  fclose(log);
  EXPECT_EQ(
      "tx Msg 1 reduction 1 phase 1 port S1[1] - S2[0] time 1000\n"
      "tx Msg 1 reduction 1 phase 1 port S2[1] - S3[0] time 4000\n"
      "rx Msg 1 reduction 1 phase 1 port S1[1] - S2[0] time 3650\n"
      "rx Msg 1 reduction 1 phase 1 port S2[1] - S3[0] time 6650\n"
      "-------- after fixing rx-port times: --------\n"
      "rx Msg 1 reduction 1 phase 1 port S1[1] - S2[0] time 4000\n",
      text);
}

}  // namespace

namespace {

struct LookupCase {
  int msg_id;
  const char* sw;
  bool receives;
  bool sends;
};

// Asked in this order, the lookups go back and forth between the switches, so a switch's rows
// kept from the question before must never answer for another switch.
const LookupCase LOOKUPS[] = {
    {1, "S3", true, false}, {1, "S1", false, true},  {2, "S1", true, false},
    {2, "S3", false, true}, {1, "S2", false, false}, {2, "S2", false, false},
    {2, "S3", false, true}, {1, "S3", true, false},  {2, "S1", true, false},
    {1, "S1", false, true},
};

TEST(EndTables, ReceiversAndSendersAnswerForTheSwitchAskedWhateverWasAskedBefore) {
  OutputJob job("output_line.xml");
  job.route(1);
  job.route(2);
  Solution::s_in_xml_writer = true;
  PlanningOutputWriter w;
  for (const LookupCase& c : LOOKUPS) {
    Message* m = job.message(c.msg_id);
    Switch* s = job.sw(c.sw);
    Station* r = w.receiver_at(m, s);
    EXPECT_EQ(c.receives, r != nullptr) << c.msg_id << " at " << c.sw;
    if (r) {
      EXPECT_EQ(s, r->m_switch);
      EXPECT_EQ(m->m_targets.first(), r);
    }
    EXPECT_EQ(c.sends, w.is_sender_at(m, s)) << c.msg_id << " at " << c.sw;
    EXPECT_FALSE(w.station_at(m, s));
  }
}

// The delays are kept per port and kind: asking the DFP delay first must not answer the plain
// one, nor the other way round.
TEST(EndTables, LinkDelaysKeptPerPortAreTheLinksOwnForBothKinds) {
  OutputJob job("output_line.xml");
  job.route(1);
  Solution::s_in_xml_writer = true;
  PlanningOutputWriter w;
  for (Link* link : job.problem().m_links)
    for (Port* p : {link->m_source, link->m_target})
      for (bool dfp : {true, false, true, false})
        EXPECT_EQ(link->delay(p, dfp), w.link_delay(link, p, dfp))
            << p->m_switch->m_name.c_str() << "," << p->m_nr << " dfp " << dfp;
  Port* p = job.port("S2", 0);
  EXPECT_NE(p->m_link->delay(p, true), p->m_link->delay(p, false));
}

// Key 0 is counted for two entries and key 1 for one, laid out key 1 first; both get more.
TEST(EntryPool, EachKeysEntriesComeInTheOrderMadeAlsoBeyondItsCountedShare) {
  OutputJob job("output_line.xml");
  SolMsg* m = job.route(1);
  MsgPort* mp = job.hop(m, "S1", 1, 0);
  EntryPool pool;
  pool.lay_out({2, 1}, {1, 0});
  const int32_t made[][2] = {{0, 10}, {1, 20}, {0, 11}, {0, 12}, {1, 21}, {0, 13}};
  for (const auto& k : made) pool.make(k[0], mp, k[1], 1, 0);
  EXPECT_EQ(mp->ext<PortTimeEntry>()->m_time, 13);
  std::vector<std::pair<int32_t, int32_t>> walked;
  pool.for_each_keyed([&](int32_t key, PortTimeEntry* e) { walked.push_back({key, e->m_time}); });
  const std::vector<std::pair<int32_t, int32_t>> expected = {
      {1, 20}, {0, 10}, {0, 11}, {0, 12}, {1, 21}, {0, 13}};
  EXPECT_EQ(expected, walked);
  pool.release();
}

}  // namespace
