// Canonical order of the problem: the same network built in other orders (switch types,
// switches, links with their ends exchanged, messages, senders, receivers) ends in the same
// order of every list; the name, id and link comparators; ties as the list sort leaves them;
// the log line.
#include <gtest/gtest.h>

#include "tests/morvik/support/scratch_file.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "Morvik/file.h"
#include "Morvik/memory.h"
#include "Morvik/string.h"
#include "planner/input/xml_reader.h"
#include "planner/model/canonical.h"
#include "planner/model/error.h"
#include "planner/model/problem.h"

namespace {

struct LinkSpec {
  const char* from;
  int from_nr;
  const char* to;
  int to_nr;
};

struct MessageSpec {
  int id;
  std::vector<const char*> senders;
  std::vector<const char*> receivers;
};

// A network description; every key is distinct, so its canonical order is fully determined.
struct NetSpec {
  std::vector<const char*> types;
  std::vector<std::pair<const char*, const char*>> switches;  // name, type
  std::vector<LinkSpec> links;
  std::vector<MessageSpec> messages;
};

const NetSpec& sample_net() {
  static const NetSpec net = {
      {"T2", "T1", "T10"},
      {{"S1", "T1"}, {"S10", "T2"}, {"S2", "T1"}, {"B", "T10"}, {"a", "T2"}, {"A", "T1"}},
      {{"A", 0, "B", 0},
       {"A", 1, "B", 1},
       {"B", 2, "S1", 0},
       {"S1", 1, "S10", 0},
       {"S10", 1, "S2", 0},
       {"S2", 1, "a", 0},
       {"A", 2, "a", 1},
       {"B", 3, "a", 2}},
      {{10, {"S2", "A"}, {"a", "B", "S10"}},
       {2, {"B"}, {"S1", "A"}},
       {7, {"a", "S1", "S10"}, {"S2"}},
       {-3, {"S10"}, {"A", "a"}}},
  };
  return net;
}

// The orders in which one build creates the elements, and which links get From and To
// exchanged in the document.
struct BuildOrder {
  std::vector<size_t> types, switches, links, messages;
  std::vector<bool> exchanged;
  bool reverse_members;  // senders and receivers listed back to front
};

std::vector<size_t> iota(size_t n) {
  std::vector<size_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = i;
  return v;
}

BuildOrder order_of(const NetSpec& net, unsigned seed) {
  BuildOrder o{iota(net.types.size()), iota(net.switches.size()), iota(net.links.size()),
               iota(net.messages.size()), std::vector<bool>(net.links.size(), false), false};
  if (seed == 0) return o;
  std::mt19937 rng(seed);
  std::shuffle(o.types.begin(), o.types.end(), rng);
  std::shuffle(o.switches.begin(), o.switches.end(), rng);
  std::shuffle(o.links.begin(), o.links.end(), rng);
  std::shuffle(o.messages.begin(), o.messages.end(), rng);
  for (size_t i = 0; i < o.exchanged.size(); ++i) o.exchanged[i] = (rng() & 1) != 0;
  o.reverse_members = (seed & 1) != 0;
  return o;
}

// A Problem of a buffer job (no streams) that builds networks the way the reader leaves them.
class Net {
 public:
  Net() : m_problem(nullptr, nullptr, nullptr, nullptr, nullptr) {}

  Problem& problem() { return m_problem; }

  SwitchType* type(const char* name) {
    for (SwitchType* t : m_problem.m_switch_types)
      if (t->m_name.compare(morvik::string(name)) == 0) return t;
    return add_type(name);
  }
  SwitchType* add_type(const char* name) {
    return m_problem.m_switch_types.append(morvik::mem_new<SwitchType>(
        MORVIK_SITE, morvik::string(name), 0, 0, 0, 0, -1, false, false, 0, false, 0, 0));
  }
  Switch* sw(const char* name) {
    for (Switch* s : m_problem.m_switches)
      if (s->m_name.compare(morvik::string(name)) == 0) return s;
    ADD_FAILURE() << "no switch " << name;
    return nullptr;
  }
  Switch* add_switch(const char* name, const char* type_name) {
    int index = m_problem.m_switches.count();
    return m_problem.m_switches.append(morvik::mem_new<Switch>(
        MORVIK_SITE, index, morvik::string(name), type(type_name), 0, 0, 0));
  }
  // Kept as given: From is the source.
  Link* add_link_as_given(const char* from, int from_nr, const char* to, int to_nr) {
    return m_problem.m_links.append(
        morvik::mem_new<Link>(MORVIK_SITE, sw(from), sw(to), from_nr, to_nr, 5));
  }
  // As the reader does: the end whose switch name sorts first becomes the source.
  Link* read_link(const char* from, int from_nr, const char* to, int to_nr) {
    if (morvik::string(to).compare(morvik::string(from)) < 0)
      return add_link_as_given(to, to_nr, from, from_nr);
    return add_link_as_given(from, from_nr, to, to_nr);
  }
  Message* add_message(int id) {
    int index = m_problem.m_messages.count();
    return m_problem.m_messages.append(
        morvik::mem_new<Message>(MORVIK_SITE, index, 0, id, -1, 0, 0, 1, 0, 0, 0));
  }
  Sender* add_sender(Message* m, const char* name, int time = -1) {
    return m->m_sources.append(morvik::mem_new<Sender>(MORVIK_SITE, sw(name), time, 0));
  }
  Receiver* add_receiver(Message* m, const char* name, int redundancy = 1) {
    return m->m_targets.append(morvik::mem_new<Receiver>(MORVIK_SITE, sw(name), redundancy));
  }

  void build(const NetSpec& net, const BuildOrder& o) {
    for (size_t i : o.types) add_type(net.types[i]);
    for (size_t i : o.switches) add_switch(net.switches[i].first, net.switches[i].second);
    for (size_t i : o.links) {
      const LinkSpec& l = net.links[i];
      if (o.exchanged[i])
        read_link(l.to, l.to_nr, l.from, l.from_nr);
      else
        read_link(l.from, l.from_nr, l.to, l.to_nr);
    }
    for (size_t i : o.messages) {
      const MessageSpec& ms = net.messages[i];
      Message* m = add_message(ms.id);
      std::vector<const char*> s = ms.senders, r = ms.receivers;
      if (o.reverse_members) {
        std::reverse(s.begin(), s.end());
        std::reverse(r.begin(), r.end());
      }
      for (const char* n : s) add_sender(m, n);
      for (const char* n : r) add_receiver(m, n);
    }
  }

 private:
  Problem m_problem;
};

std::string port_text(const Port* p) {
  return std::string(p->m_switch->m_name.c_str()) + "," + std::to_string(p->m_nr);
}

// Every list the canonical order arranges, written out in list order.
std::string snapshot(const Problem& p) {
  std::string out = "types:";
  for (const SwitchType* t : p.m_switch_types) out += std::string(" ") + t->m_name.c_str();
  out += "\nswitches:";
  for (const Switch* s : p.m_switches) {
    out += std::string(" ") + s->m_name.c_str() + "(" + s->m_type->m_name.c_str() + ")[";
    for (const Port* q : s->m_ports) out += " " + std::to_string(q->m_nr);
    out += " ]";
  }
  out += "\nlinks:";
  for (const Link* l : p.m_links) out += " " + port_text(l->m_source) + "-" + port_text(l->m_target);
  out += "\nmessages:";
  for (const Message* m : p.m_messages) {
    out += " " + std::to_string(m->m_msg_id) + "{";
    for (const Sender* s : m->m_sources) out += std::string(" ") + s->m_switch->m_name.c_str();
    out += " ->";
    for (const Receiver* r : m->m_targets) out += std::string(" ") + r->m_switch->m_name.c_str();
    out += " }";
  }
  return out;
}

const char* const CANONICAL_SAMPLE =
    "types: T1 T10 T2\n"
    "switches: A(T1)[ 0 1 2 ] B(T10)[ 0 1 2 3 ] S1(T1)[ 0 1 ] S10(T2)[ 0 1 ] S2(T1)[ 0 1 ] "
    "a(T2)[ 0 1 2 ]\n"
    "links: A,0-B,0 A,1-B,1 A,2-a,1 B,2-S1,0 B,3-a,2 S1,1-S10,0 S10,1-S2,0 S2,1-a,0\n"
    "messages: -3{ S10 -> A a } 2{ B -> A S1 } 7{ S1 S10 a -> S2 } 10{ A S2 -> B S10 a }";

// The two fixture documents list one network in different orders, three links with From and To
// exchanged; read and put into canonical order, both give the same lists.
std::string read_and_canonize(const char* fixture) {
  std::string path = std::string(MORVIK_TEST_DATA) + "/" + fixture;
  FILE* errors_out = morvik_test::scratch_file();
  std::string result;
  {
    morvik::file input(path.c_str(), nullptr, "r", false);
    ErrorList errors(errors_out, path.c_str());
    Problem problem(fixture, &input, nullptr, errors_out, nullptr, 0);
    int rc = read_planning_input();
    EXPECT_EQ(rc, 0) << fixture;
    canonize_input(problem);
    result = snapshot(problem);
  }
  fclose(errors_out);
  return result;
}

TEST(CanonicalOrderOfRead, DocumentsInOtherOrdersGiveTheSameLists) {
  std::string a = read_and_canonize("canonical_order_a.xml");
  std::string b = read_and_canonize("canonical_order_b.xml");
  EXPECT_EQ(a,
            "types: TA TB\n"
            "switches: A(TB)[ 0 1 ] S1(TA)[ 0 1 2 ] S10(TB)[ 0 1 ] S2(TA)[ 0 1 2 ]\n"
            "links: A,1-S1,0 A,0-S2,1 S1,1-S10,0 S1,2-S2,2 S10,1-S2,0\n"
            "messages: 3{ A S10 -> S1 } 11{ S2 -> S1 } 20{ S1 -> A S10 S2 }");
  EXPECT_EQ(b, a);
}

class CanonicalOrder : public ::testing::TestWithParam<unsigned> {};

TEST_P(CanonicalOrder, AnyInputOrderGivesTheSameLists) {
  Net net;
  net.build(sample_net(), order_of(sample_net(), GetParam()));
  canonize_input(net.problem());
  EXPECT_EQ(snapshot(net.problem()), CANONICAL_SAMPLE);
}

INSTANTIATE_TEST_SUITE_P(Seeds, CanonicalOrder, ::testing::Values(0u, 1u, 2u, 3u, 4u, 17u, 99u));

TEST(CanonicalOrderKeeps, IndexNumbersAndCountsOfReading) {
  Net net;
  net.build(sample_net(), order_of(sample_net(), 3));
  Problem& p = net.problem();
  std::vector<std::pair<const Switch*, int>> switch_index;
  for (const Switch* s : p.m_switches) switch_index.push_back({s, s->m_index});
  std::vector<std::pair<const Port*, int>> port_index;
  for (const Switch* s : p.m_switches)
    for (const Port* q : s->m_ports) port_index.push_back({q, q->m_index});
  int32_t links = p.m_links.count(), messages = p.m_messages.count();
  canonize_input(p);
  for (auto& e : switch_index) EXPECT_EQ(e.first->m_index, e.second);
  for (auto& e : port_index) EXPECT_EQ(e.first->m_index, e.second);
  EXPECT_EQ(p.m_links.count(), links);
  EXPECT_EQ(p.m_messages.count(), messages);
}

// Names compare by string::compare: byte order with the first byte signed, a prefix first.
struct NameOrderCase {
  std::vector<const char*> input;
  std::vector<const char*> expected;
};

class NameOrder : public ::testing::TestWithParam<NameOrderCase> {};

TEST_P(NameOrder, SwitchesAndTypesSortByName) {
  Net net;
  for (const char* n : GetParam().input) net.add_switch(n, n);
  canonize_input(net.problem());
  std::vector<std::string> got_switches, got_types;
  for (const Switch* s : net.problem().m_switches) got_switches.push_back(s->m_name.c_str());
  for (const SwitchType* t : net.problem().m_switch_types) got_types.push_back(t->m_name.c_str());
  std::vector<std::string> expected(GetParam().expected.begin(), GetParam().expected.end());
  EXPECT_EQ(got_switches, expected);
  EXPECT_EQ(got_types, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NameOrder,
    ::testing::Values(NameOrderCase{{"B", "a", "A"}, {"A", "B", "a"}},
                      NameOrderCase{{"S2", "S10", "S1"}, {"S1", "S10", "S2"}},
                      // a first byte above 127 counts as negative, so it sorts before "A"
                      NameOrderCase{{"Zed", "\xC4x", "A"}, {"\xC4x", "A", "Zed"}},
                      // only the first byte is compared signed; later bytes as strncmp does
                      NameOrderCase{{"A\xC4", "AZ"}, {"AZ", "A\xC4"}},
                      NameOrderCase{{"switch_number_long_2", "switch_number_long_10", "sw"},
                                    {"sw", "switch_number_long_10", "switch_number_long_2"}},
                      NameOrderCase{{"only"}, {"only"}}));

TEST(CanonicalNumbers, MessagesSortByIdNumerically) {
  Net net;
  net.add_type("T");
  net.add_switch("S", "T");
  for (int id : {10, 2, 7, -1}) net.add_message(id);
  canonize_input(net.problem());
  std::vector<int> ids;
  for (const Message* m : net.problem().m_messages) ids.push_back(m->m_msg_id);
  EXPECT_EQ(ids, (std::vector<int>{-1, 2, 7, 10}));
}

TEST(CanonicalNumbers, PortsSortByNumberSyncPortsStay) {
  Net net;
  net.add_switch("A", "T");
  for (const char* n : {"B", "C", "D"}) net.add_switch(n, "T");
  Switch* a = net.sw("A");
  a->m_sync_ports.append(morvik::mem_new<Port>(MORVIK_SITE, a, nullptr, 2));
  a->m_sync_ports.append(morvik::mem_new<Port>(MORVIK_SITE, a, nullptr, 1));
  net.add_link_as_given("A", 3, "B", 0);
  net.add_link_as_given("A", 0, "C", 0);
  net.add_link_as_given("A", 1, "D", 0);
  canonize_input(net.problem());
  std::vector<int> ports, sync;
  for (const Port* q : a->m_ports) ports.push_back(q->m_nr);
  for (const Port* q : a->m_sync_ports) sync.push_back(q->m_nr);
  EXPECT_EQ(ports, (std::vector<int>{0, 1, 3}));
  EXPECT_EQ(sync, (std::vector<int>{2, 1}));
}

// Link order: source switch name, target switch name, source port, target port; the ends are
// compared as they stand, never exchanged.
struct LinkOrderCase {
  const char* name;
  LinkSpec a, b;
  bool a_before_b, b_before_a;
};

class LinkOrder : public ::testing::TestWithParam<LinkOrderCase> {};

TEST_P(LinkOrder, Comparator) {
  Net net;
  for (const char* n : {"A", "B", "C"}) net.add_switch(n, "T");
  const LinkOrderCase& c = GetParam();
  Link* a = net.add_link_as_given(c.a.from, c.a.from_nr, c.a.to, c.a.to_nr);
  Link* b = net.add_link_as_given(c.b.from, c.b.from_nr, c.b.to, c.b.to_nr);
  LinkLess less;
  EXPECT_EQ(less.less_than(a, b), c.a_before_b);
  EXPECT_EQ(less.less_than(b, a), c.b_before_a);
  EXPECT_FALSE(less.less_than(a, a));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinkOrder,
    ::testing::Values(
        LinkOrderCase{"SourceNameDecides", {"A", 3, "C", 3}, {"B", 0, "A", 0}, true, false},
        LinkOrderCase{"TargetNameNext", {"A", 2, "C", 0}, {"A", 0, "B", 2}, false, true},
        LinkOrderCase{"SourcePortNext", {"A", 1, "B", 0}, {"A", 0, "B", 3}, false, true},
        LinkOrderCase{"TargetPortLast", {"A", 0, "B", 1}, {"A", 0, "B", 2}, true, false},
        LinkOrderCase{"AllEqual", {"A", 0, "B", 1}, {"A", 0, "B", 1}, false, false}),
    [](const ::testing::TestParamInfo<LinkOrderCase>& i) { return std::string(i.param.name); });

TEST(CanonicalLinks, LinkReadFromBToASortsAmongLinksFromB) {
  Net net;
  for (const char* n : {"A", "B", "C"}) net.add_switch(n, "T");
  net.add_link_as_given("B", 0, "C", 0);
  net.add_link_as_given("A", 0, "C", 1);
  net.add_link_as_given("B", 1, "A", 1);
  net.add_link_as_given("A", 2, "B", 2);
  canonize_input(net.problem());
  std::string got;
  for (const Link* l : net.problem().m_links)
    got += port_text(l->m_source) + "-" + port_text(l->m_target) + " ";
  EXPECT_EQ(got, "A,2-B,2 A,0-C,1 B,1-A,1 B,0-C,0 ");
}

// Equal keys: the list sort is not stable; at the front of a run an equal element goes in front.
TEST(CanonicalTies, EqualSendersStandAsTheListSortLeavesThem) {
  struct Case {
    int count;
    std::vector<int> expected_times;  // the senders' times, which tell them apart
  };
  for (const Case& c : {Case{2, {1, 0}}, Case{3, {2, 1, 0}}}) {
    Net net;
    net.add_switch("S", "T");
    net.add_switch("R", "T");
    Message* m = net.add_message(1);
    for (int i = 0; i < c.count; ++i) net.add_sender(m, "S", i);
    net.add_receiver(m, "R");
    canonize_input(net.problem());
    std::vector<int> times;
    for (const Sender* s : m->m_sources) times.push_back(s->m_time);
    EXPECT_EQ(times, c.expected_times) << c.count << " senders";
  }
}

TEST(CanonicalTies, ReceiversSortByTheirSwitchNames) {
  Net net;
  for (const char* n : {"S", "R2", "R10", "R1"}) net.add_switch(n, "T");
  Message* m = net.add_message(1);
  net.add_sender(m, "S");
  net.add_receiver(m, "R2", 2);
  net.add_receiver(m, "R10", 1);
  net.add_receiver(m, "R1", 2);
  canonize_input(net.problem());
  std::string got;
  for (const Receiver* r : m->m_targets)
    got += std::string(r->m_switch->m_name.c_str()) + ":" + std::to_string(r->m_redundancy) + " ";
  EXPECT_EQ(got, "R1:2 R10:1 R2:2 ");
}

TEST(CanonicalLog, EmptyProblemStaysEmptyAndWritesNoLogWithoutStream) {
  Net net;
  canonize_input(net.problem());
  EXPECT_EQ(snapshot(net.problem()), "types:\nswitches:\nlinks:\nmessages:");
}

TEST(CanonicalLog, LapLineGoesToTheLogStream) {
  FILE* log = morvik_test::scratch_file();
  ASSERT_NE(log, nullptr);
  {
    Problem p(nullptr, nullptr, nullptr, nullptr, log, 0);
    canonize_input(p);
  }
  rewind(log);
  char line[128] = {};
  ASSERT_NE(fgets(line, sizeof line, log), nullptr);
  std::string text(line);
  const std::string label = "cpu time for canonizing input ";
  ASSERT_EQ(text.compare(0, label.size(), label), 0) << text;
  std::string value = text.substr(label.size());
  ASSERT_GE(value.size(), 6u) << text;
  EXPECT_EQ(value[value.size() - 1], '\n');
  EXPECT_EQ(value[value.size() - 5], '.') << "three decimals: " << text;
  EXPECT_EQ(fgets(line, sizeof line, log), nullptr) << "one line only";
  fclose(log);
}

}  // namespace
