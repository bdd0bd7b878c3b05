// Fingerprints: the options fingerprint's three words, the input fingerprint of a small network
// against the words fed computed here by hand, which settings are fed and which are not, equal
// input fingerprints of one network listed in two orders, the output fingerprint of a small
// solution and its folding, and the checks of the single instance and of each computation.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Morvik/assertion.h"
#include "Morvik/md5.h"
#include "Morvik/memory.h"
#include "planner/model/canonical.h"
#include "planner/model/problem.h"
#include "planner/model/solution.h"
#include "planner/output/digests.h"
#include "tests/morvik/support/check_hook.h"
#include "tests/planner/support/reader_job.h"

namespace {

using morvik_test::failure_of;

// The bytes a fingerprint is expected to be taken of, built apart from the feeders.
class Fed {
 public:
  Fed& word(int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    for (int k = 0; k < 4; ++k) m_bytes += static_cast<char>((u >> (8 * k)) & 0xff);
    return *this;
  }
  Fed& text(const std::string& s) {
    m_bytes += s;
    return *this;
  }
  std::string md5() const {
    morvik::md5 context;
    context.update(m_bytes.data(), m_bytes.size());
    return context.hex_digest();
  }

 private:
  std::string m_bytes;
};

std::string md5_of(const std::string& s) { return Fed().text(s).md5(); }

void set_array(morvik::array<int>& a, const std::vector<int>& v) {
  a.init(0, static_cast<int32_t>(v.size()) - 1);
  for (size_t i = 0; i < v.size(); ++i) a(static_cast<int32_t>(i)) = v[i];
}

// A buffer job's Problem and the job's Digests.
class DigestJob : public ::testing::Test {
 protected:
  DigestJob()
      : m_problem(
            *morvik::mem_new<Problem>(MORVIK_SITE, nullptr, nullptr, nullptr, nullptr, nullptr)) {}
  void SetUp() override { morvik::set_assertion_handler(morvik_test::throwing_hook, 0); }
  void TearDown() override {
    morvik::set_assertion_handler(nullptr, 0);
    morvik::mem_delete(&m_problem);
  }

  SwitchType* add_type(const char* name, bool proxy, int base) {
    SwitchType* t = m_problem.m_switch_types.append(
        morvik::mem_new<SwitchType>(MORVIK_SITE, morvik::string(name), base + 1, base + 2, base + 3,
                                    base + 4, base + 5, proxy, true, 0, true, base + 6, base + 7));
    for (int nr = 0; nr < 4; ++nr) {
      t->m_rx_delay(nr) = proxy ? 0 : 100 + nr;
      t->m_tx_delay(nr) = proxy ? 0 : 50 + nr;
    }
    return t;
  }
  Switch* add_switch(const char* name, SwitchType* t, int bridge_delay) {
    return m_problem.m_switches.append(morvik::mem_new<Switch>(
        MORVIK_SITE, m_problem.m_switches.count(), morvik::string(name), t, 3, 4, bridge_delay));
  }
  Link* add_link(Switch* a, int pa, Switch* b, int pb, int delay) {
    return m_problem.m_links.append(morvik::mem_new<Link>(MORVIK_SITE, a, b, pa, pb, delay));
  }

  // Every fed setting differs from every other, so a word out of order changes the digest.
  void globals() {
    Problem& p = m_problem;
    p.m_frame_preamble = 8;
    p.m_frame_header = 22;
    p.m_frame_trailer = 4;
    p.m_byte_length_factor = 80;
    p.m_min_inter_lsdu_gap = 960;
    p.m_start_time = 1000;
    p.m_max_tx_rx_time = 200000;
    p.m_additional_link_delay = 30;
    p.m_red_shift_tx_offset = 500;
    p.m_start_aligned_border = true;
    p.m_red_shift = false;
    p.m_check_for_single_rings = true;
    p.m_shortest_paths = false;
    p.m_send_sync_last = true;
    p.m_share_edges = Problem::SHARE_NEVER;
    p.m_max_time_lag = 700;
    p.m_adapt_time_lag = true;
    p.m_frame_min_data_length = 40;
    p.m_sf_crc16 = 11;
    p.m_sf_end_delimiter = 12;
    p.m_sf_frame_appendix = 13;
    set_array(p.m_reductions, {1, 2, 4});
    set_array(p.m_max_phases, {1, 1, 3});
  }

  // Types TX and TP (a Proxy), switches A (TX) and Bee (TP), links A,2-Bee,0 and A,0-Bee,3,
  // and message 5 from A to Bee with one DFP subframe, built out of canonical order.
  void network() {
    globals();
    SwitchType* tx = add_type("TX", false, 10);
    SwitchType* tp = add_type("TP", true, 20);
    Switch* a = add_switch("A", tx, 2000);
    Switch* bee = add_switch("Bee", tp, 3000);
    add_link(a, 2, bee, 0, 500);
    add_link(a, 0, bee, 3, 7);
    Message* m = m_problem.m_messages.append(
        morvik::mem_new<Message>(MORVIK_SITE, 0, 0, 5, -1, -2, 1, 2, 9, 3, 1));
    m->m_length = 40;
    m->m_duration = 4000;
    m->m_sources.append(morvik::mem_new<Sender>(MORVIK_SITE, a, 77, Sender::FIXED_TIME));
    m->m_targets.append(morvik::mem_new<Receiver>(MORVIK_SITE, bee, 2));
    m->m_subframes.append(
        morvik::mem_new<DfpSubframe>(MORVIK_SITE, DfpSubframe::OUTBOUND, 4, 12, m, 6));
    canonize_input(m_problem);
  }

  std::string input_digest() {
    Digests d;
    d.compute_input_digest();
    return d.input_digest();
  }

  Problem& m_problem;
};

// ---- options ----

struct OptionsCase {
  bool steiner;
  int rip_ups;
  char rip_mode;
  int32_t mode_word;
};

const OptionsCase OPTIONS[] = {
    {false, 1, 'd', 100},
    {true, 3, 'a', 97},
    {false, -1, static_cast<char>(0xc8), -56},  // a high character code goes in sign-extended
};

TEST(OptionsDigest, DefaultsOfBothDriversGiveTheKnownDigest) {
  Digests d;
  d.options_digest(false, 1, 'd');
  EXPECT_STREQ(d.options_digest(), "8e77c71162ce21b2ccab3e8c45b06ff1");
}

TEST(OptionsDigest, ThreeWordsInOrder) {
  for (const OptionsCase& c : OPTIONS) {
    Digests d;
    d.options_digest(c.steiner, c.rip_ups, c.rip_mode);
    EXPECT_EQ(d.options_digest(), Fed().word(c.steiner).word(c.rip_ups).word(c.mode_word).md5())
        << c.rip_mode;
  }
}

// ---- input ----

TEST_F(DigestJob, InputDigestFeedsEveryListInCanonicalOrder) {
  network();
  Fed f;
  // Globals: 22 words, MaxTimeLag twice, then Reductions and MaxPhases.
  for (int32_t w :
       {8, 22, 4, 80, 960, 1000, 200000, 30, 500, 1, 0, 1, 0, 1, 2, 700, 1, 700, 40, 11, 12, 13})
    f.word(w);
  f.word(1).word(2).word(4).word(1).word(1).word(3);
  // Switch types by name: TP (a Proxy, delays 0) then TX; then the four flags.
  f.text("TP");
  for (int k = 0; k < 8; ++k) f.word(0);
  for (int32_t w : {21, 22, 23, 24, 25, 26, 27, 1, 1, 1, 1}) f.word(w);
  f.text("TX");
  for (int32_t w : {100, 101, 102, 103, 50, 51, 52, 53}) f.word(w);
  for (int32_t w : {11, 12, 13, 14, 15, 16, 17, 0, 1, 1, 1}) f.word(w);
  // Switches with their link ports by number.
  auto a = [](Fed& g) -> Fed& {
    return g.text("A").text("TX").word(2000).text("A").word(0).text("A").word(2);
  };
  auto bee = [](Fed& g) -> Fed& {
    return g.text("Bee").text("TP").word(3000).text("Bee").word(0).text("Bee").word(3);
  };
  a(f);
  bee(f);
  // Links by source and target name, then port numbers.
  f.text("A").word(0).text("Bee").word(3).word(7);
  f.text("A").word(2).text("Bee").word(0).word(500);
  // Message 5: ids, detail -2 sign-extended, level, phase, length, duration, priority, sync;
  // the sender's and the receiver's whole switch; the subframe.
  for (int32_t w : {5, -1, -2, 1, 2, 40, 4000, 3, 1}) f.word(w);
  a(f).word(77).word(Sender::FIXED_TIME);
  bee(f).word(2);
  f.word(1).word(4).word(12).word(5);
  EXPECT_EQ(input_digest(), f.md5());
}

TEST_F(DigestJob, DfpDirectionByteGoesInUnsigned) {
  Message m(0, 0, 9, -1, 0, 0, 0, 0, 0, 0);
  DfpSubframe sf(DfpSubframe::INBOUND, 3, 20, &m, 0);
  sf.m_direction = static_cast<int8_t>(-128);
  morvik::md5 context;
  sf.digest(context);
  EXPECT_EQ(std::string(context.hex_digest()), Fed().word(128).word(3).word(20).word(9).md5());
}

// Each flag alone set, with every other fed value 0: the flag's word stands at its own place, so
// two flags fed in each other's place change the digest.
struct FlagCase {
  const char* name;
  int word;  // position among the fed words
  std::function<void(Problem&)> set;
};

const FlagCase GLOBAL_FLAGS[] = {
    {"StartAlignedBorder", 9, [](Problem& p) { p.m_start_aligned_border = true; }},
    {"RedShift", 10, [](Problem& p) { p.m_red_shift = true; }},
    {"CheckForSingleRings", 11, [](Problem& p) { p.m_check_for_single_rings = true; }},
    {"ShortestPaths", 12, [](Problem& p) { p.m_shortest_paths = true; }},
    {"SendSyncLast", 13, [](Problem& p) { p.m_send_sync_last = true; }},
    {"AdaptTimeLag", 16, [](Problem& p) { p.m_adapt_time_lag = true; }},
};

TEST_F(DigestJob, EachGlobalFlagHasItsOwnWord) {
  set_array(m_problem.m_reductions, {1});
  set_array(m_problem.m_max_phases, {1});
  for (const FlagCase& c : GLOBAL_FLAGS) {
    Problem& p = m_problem;
    p.m_start_aligned_border = p.m_red_shift = p.m_check_for_single_rings = false;
    p.m_shortest_paths = p.m_send_sync_last = p.m_adapt_time_lag = false;
    p.m_share_edges = p.m_max_time_lag = p.m_max_tx_rx_time = 0;
    c.set(p);
    morvik::md5 context;
    p.digest_globals(context);
    Fed f;
    for (int w = 0; w < 22; ++w) f.word(w == c.word ? 1 : 0);
    f.word(1).word(1);
    EXPECT_EQ(std::string(context.hex_digest()), f.md5()) << c.name;
  }
}

struct TypeFlagCase {
  const char* name;
  bool proxy;
  bool quobel_sync;
  int forwarding_mode;  // 0 Absolute sets the absolute-forwarding flag
  bool sf_crc16;
  int word;             // position among the four flags
};

const TypeFlagCase TYPE_FLAGS[] = {
    {"Proxy", true, false, 1, false, 0},
    {"QuobelSync", false, true, 1, false, 1},
    {"absolute forwarding", false, false, 0, false, 2},
    {"SFCRC16", false, false, 1, true, 3},
};

TEST(SwitchTypeDigest, EachFlagHasItsOwnWord) {
  for (const TypeFlagCase& c : TYPE_FLAGS) {
    SwitchType t(morvik::string("T"), 0, 0, 0, 0, 0, c.proxy, c.quobel_sync, c.forwarding_mode,
                 c.sf_crc16, 0, 0);
    morvik::md5 context;
    t.digest(context);
    Fed f;
    f.text("T");
    for (int w = 0; w < 15; ++w) f.word(0);
    for (int w = 0; w < 4; ++w) f.word(w == c.word ? 1 : 0);
    EXPECT_EQ(std::string(context.hex_digest()), f.md5()) << c.name;
  }
}

struct Change {
  const char* name;
  bool fed;
  std::function<void(Problem&)> apply;
};

Switch* first_switch(Problem& p) { return p.m_switches.first(); }
Message* first_message(Problem& p) { return p.m_messages.first(); }

const Change CHANGES[] = {
    {"switch position", false, [](Problem& p) { first_switch(p)->m_x = 99; }},
    {"switch index", false, [](Problem& p) { first_switch(p)->m_index = 7; }},
    {"watchdog factor", false, [](Problem& p) { first_message(p)->m_watchdog_factor = 4; }},
    {"subframe frame id", false,
     [](Problem& p) { first_message(p)->m_subframes.first()->m_frame_id = 2; }},
    {"link corner", false,
     [](Problem& p) {
       p.m_links.first()->m_corners.append(morvik::mem_new<Corner>(MORVIK_SITE, 1, 2));
     }},
    {"short preamble", false,
     [](Problem& p) { p.m_switch_types.last()->m_short_preamble(1) = true; }},
    {"unfed settings", false,
     [](Problem& p) {
       p.m_min_relative_forwarder_chain = 3;
       p.m_inbound_grows = p.m_outbound_shrinks = p.m_with_timeshift = true;
       p.m_write_extended_output = p.m_use_old_fso = p.m_report_resource_conflicts = true;
     }},
    {"MaxTimeLag", true, [](Problem& p) { p.m_max_time_lag = 701; }},
    {"MaxPhases", true, [](Problem& p) { p.m_max_phases(2) = 4; }},
    {"bridge delay", true, [](Problem& p) { first_switch(p)->m_bridge_delay = 1; }},
    {"sender time", true, [](Problem& p) { first_message(p)->m_sources.first()->m_time = 78; }},
    {"receiver redundancy", true,
     [](Problem& p) { first_message(p)->m_targets.first()->m_redundancy = 1; }},
};

// Each change is applied on top of the ones before it and compared with the state just before.
TEST_F(DigestJob, OnlyFedValuesChangeTheInputDigest) {
  network();
  std::string before = input_digest();
  for (const Change& c : CHANGES) {
    c.apply(m_problem);
    const std::string after = input_digest();
    if (c.fed)
      EXPECT_NE(after, before) << c.name;
    else
      EXPECT_EQ(after, before) << c.name;
    before = after;
  }
}

TEST_F(DigestJob, InputWithoutGlobalsFailsTheArrayCheck) {
  Digests d;
  EXPECT_EQ(failure_of([&] { d.compute_input_digest(); }).message,
            "not yet initialized, use init() first!");
}

// The two fixture documents list one network in different orders, some links with their ends
// exchanged: read and put into canonical order, both give one input fingerprint.
std::string fingerprint_of_document(const char* fixture) {
  std::ifstream in(std::string(MORVIK_TEST_DATA) + "/" + fixture, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  reader_test::ReaderJob job(text.str());
  EXPECT_EQ(job.read(), 0) << fixture;
  canonize_input(job.problem());
  Digests d;
  d.compute_input_digest();
  return d.input_digest();
}

TEST(InputDigestOfDocuments, PermutedDocumentsGiveOneFingerprint) {
  std::string a = fingerprint_of_document("canonical_order_a.xml");
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(fingerprint_of_document("canonical_order_b.xml"), a);
}

// ---- output ----

TEST_F(DigestJob, SolutionOutputDigestFeedsInputDigitsMessagesAndPorts) {
  network();
  Solution s;
  Message* m = m_problem.m_messages.first();
  SolMsg* sm = s.m_solmsgs.append(morvik::mem_new<SolMsg>(SolMsg::SITE, m, 5, 1, 77, 1));
  sm->m_time = 1234;
  sm->m_phase = s.phase_of(sm);
  ASSERT_NE(sm->m_phase, nullptr);
  const Port* a2 = m_problem.m_switches.first()->find_port(2);
  SolPort* sp =
      s.m_solports.append(morvik::mem_new<SolPort>(SolPort::SITE, const_cast<Port*>(a2), 0));
  MsgPort* mp = s.m_msgports.append(morvik::mem_new<MsgPort>(MsgPort::SITE, sm, sp, 0, 1, 0, 0));
  mp->m_time = -9;

  Digests d;
  d.compute_input_digest();
  d.solution_output_digest();
  const std::string expected = Fed()
                                   .text(d.input_digest())
                                   .word(5)
                                   .word(-1)
                                   .word(1)
                                   .word(1234)
                                   .word(sm->m_phase->m_index)
                                   .word(5)
                                   .word(-1)
                                   .word(1)
                                   .text("A")
                                   .word(2)
                                   .word(-9)
                                   .md5();
  EXPECT_EQ(d.output_digest(), expected);

  morvik::md5 writer;
  writer.update("Bee", 3);
  d.fold_output_digest(writer);
  EXPECT_EQ(d.output_digest(), Fed().text(expected).text(md5_of("Bee")).md5());
}

TEST_F(DigestJob, FoldingAnEmptyContextFoldsTheDigestOfNoData) {
  Digests d;
  strcpy(d.m_output_digest, "0123456789abcdef0123456789abcdef");
  morvik::md5 empty;
  d.fold_output_digest(empty);
  EXPECT_EQ(d.output_digest(),
            md5_of("0123456789abcdef0123456789abcdefd41d8cd98f00b204e9800998ecf8427e"));
}

// ---- checks ----

TEST_F(DigestJob, EachTextIsComputedOnceAndReadOnlyOnceComputed) {
  globals();
  Digests d;
  EXPECT_EQ(Digests::s_instance, &d);
  EXPECT_EQ(failure_of([] { Digests again; }).message, "attempt to instantiate again");
  EXPECT_EQ(Digests::s_instance, &d);
  EXPECT_EQ(failure_of([&] { d.input_digest(); }).message, "not yet calculated");
  EXPECT_EQ(failure_of([&] { d.output_digest(); }).message, "not yet calculated");
  EXPECT_EQ(failure_of([&] { d.options_digest(); }).message, "not yet calculated");
  d.options_digest(false, 1, 'd');
  EXPECT_EQ(failure_of([&] { d.options_digest(true, 1, 'd'); }).message, "already calculated");
  EXPECT_STREQ(d.options_digest(), "8e77c71162ce21b2ccab3e8c45b06ff1");
  d.compute_input_digest();
  EXPECT_EQ(failure_of([&] { d.compute_input_digest(); }).message, "already calculated");
  EXPECT_EQ(failure_of([&] { d.solution_output_digest(); }).message, "not yet instanciated");
  {
    Solution s;
    d.solution_output_digest();
    EXPECT_EQ(failure_of([&] { d.solution_output_digest(); }).message, "already calculated");
  }
  EXPECT_EQ(d.output_digest(), Fed().text(d.input_digest()).md5()) << "an empty solution";
}

TEST(DigestsInstance, DestructorClearsTheInstance) {
  { Digests d; }
  EXPECT_EQ(Digests::s_instance, nullptr);
  Digests again;
  EXPECT_EQ(Digests::s_instance, &again);
}

}  // namespace
