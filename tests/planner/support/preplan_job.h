// Test support of the preplanner: a preplanning job in memory (ErrorList, input, Problem,
// Preplanner, Solution, built and torn down in the drivers' order) on a fixture document with
// optional text edits, and a stand-in for routing that gives every message with one sender and one
// receiver its shortest path (fewest links, the lower port number first on ties), listed as
// routing lists it: one SolMsg, one MsgPort per hop from the receiver back to the sender.
#ifndef MORVIK_TESTS_PREPLAN_JOB_H
#define MORVIK_TESTS_PREPLAN_JOB_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Morvik/file.h"
#include "Morvik/memory.h"
#include "planner/input/xml_reader.h"
#include "planner/model/canonical.h"
#include "planner/model/error.h"
#include "planner/model/preplanner.h"
#include "planner/model/problem.h"
#include "planner/model/solution.h"
#include "planner/output/digests.h"
#include "planner/output/output.h"
#include "planner/route/router.h"
#include "tests/morvik/support/check_hook.h"
#include "tests/planner/support/reader_job.h"

namespace preplan_test {

typedef std::vector<std::pair<std::string, std::string>> Edits;

inline std::string fixture(const std::string& name) {
  std::ifstream in(std::string(MORVIK_TEST_DATA) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each edit replaces the first occurrence of its text, which must be there.
inline std::string edited(std::string text, const Edits& edits) {
  for (const auto& e : edits) {
    size_t at = text.find(e.first);
    EXPECT_NE(std::string::npos, at) << e.first;
    if (at != std::string::npos) text.replace(at, e.first.size(), e.second);
  }
  return text;
}

// The ports a shortest path from one switch to another leaves by, from the receiver back to the
// sender (breadth-first over the switches' link ports, the first port first); links in avoid are
// not used. Empty when there is no path.
inline std::vector<Port*> shortest_path(Switch* from, Switch* to, const std::set<Link*>& avoid) {
  std::map<Switch*, Port*> via;  // the port by which a switch was entered
  std::vector<Switch*> queue{from};
  via[from] = nullptr;
  for (size_t head = 0; head < queue.size() && !via.count(to); ++head)
    for (Port* port : queue[head]->m_ports) {
      if (avoid.count(port->m_link)) continue;
      Port* far = port->m_link->other_port(port);
      if (via.count(far->m_switch)) continue;
      via[far->m_switch] = port;
      queue.push_back(far->m_switch);
    }
  std::vector<Port*> path;
  if (!via.count(to) || from == to) return path;
  for (Switch* x = to; x != from; x = via[x]->m_switch) path.push_back(via[x]);
  return path;
}

// Routes every message with one sender and one receiver along a shortest path, and a redundant
// one (a RedundantMsgId and a first receiver with redundancy 2) a second time, as sub-message 1,
// along a shortest path without the first one's links; the split flags tell whether the two paths
// leave the sender and reach the receiver over different switches. Messages without a path stay
// unrouted. Every receiver gets its solution record.
inline void route_by_hand(Problem& p, Solution& s) {
  int32_t id = 1;
  int32_t sol_port_index = 0;
  auto add_path = [&](Message* m, int32_t msg_id, int32_t sub, const std::vector<Port*>& path) {
    SolMsg* sm = morvik::mem_new<SolMsg>(SolMsg::SITE, m, msg_id, id++, -1, 0);
    s.m_solmsgs.append(sm);
    for (Port* tx : path) {
      if (!tx->m_sol_port)
        s.m_solports.append(morvik::mem_new<SolPort>(SolPort::SITE, tx, sol_port_index++));
      s.m_msgports.append(
          morvik::mem_new<MsgPort>(MsgPort::SITE, sm, tx->m_sol_port, 0, 0, sub, m->m_duration));
    }
    return sm;
  };
  for (Message* m : p.m_messages) {
    if (m->m_sources.count() != 1 || m->m_targets.count() != 1) continue;
    Switch* from = m->m_sources.first()->m_switch;
    Switch* to = m->m_targets.first()->m_switch;
    std::vector<Port*> first = shortest_path(from, to, {});
    if (first.empty()) continue;
    SolMsg* a = add_path(m, m->m_msg_id, 0, first);
    if (!m->has_redundant_partner() || m->m_targets.first()->m_redundancy < 2) continue;
    std::set<Link*> used;
    for (Port* tx : first) used.insert(tx->m_link);
    std::vector<Port*> second = shortest_path(from, to, used);
    if (second.empty()) continue;
    SolMsg* b = add_path(m, m->m_redundant_msg_id, 1, second);
    auto after_source = [](const std::vector<Port*>& path) {
      return path.back()->m_link->other_port(path.back())->m_switch;
    };
    bool split_first = after_source(first) != after_source(second);
    bool split_last = first.front()->m_switch != second.front()->m_switch;
    for (SolMsg* sm : {a, b}) {
      sm->m_split_first = split_first;
      sm->m_split_last = split_last;
    }
  }
  for (Message* m : p.m_messages)
    for (Receiver* r : m->m_targets)
      s.m_solreceivers.append(morvik::mem_new<SolReceiver>(SolReceiver::SITE, r));
  s.m_state = Solution::ROUTED;
}

class PreplanJob {
 public:
  explicit PreplanJob(const std::string& text) : m_text(text) {
    m_digests.options_digest(false, 1, 'd');
    m_errors.start_root();
    m_input.open_memory(m_text.data(), m_text.size());
    m_problem = new Problem(&m_input, nullptr, nullptr, nullptr, nullptr);
    m_problem->m_preplan = true;
    m_preplanner = new Preplanner();
    Preplanner::reset_numbering();
  }
  PreplanJob(const std::string& name, const Edits& edits) : PreplanJob(edited(fixture(name), edits)) {}
  ~PreplanJob() {
    delete m_solution;
    delete m_preplanner;
    delete m_problem;
  }
  PreplanJob(const PreplanJob&) = delete;
  PreplanJob& operator=(const PreplanJob&) = delete;

  // The reader's result, or after a terminating notice the flags' result (terminated() is set).
  int read() {
    try {
      return read_preplanning_input();
    } catch (const char* what) {
      EXPECT_STREQ("terminate", what);
      m_terminated = true;
      return reader_result(m_errors.m_flags);
    }
  }

  // Reads, orders, checks reachability, routes by hand and runs the preplanner as the drivers do;
  // false when the job ended early (a reader result other than 0 or -7, or a terminating notice).
  enum Routing { NO_ROUTING, BY_HAND, ROUTER };
  bool plan(bool route = true) { return plan(route ? BY_HAND : NO_ROUTING); }
  bool plan(Routing routing) {
    int r = read();
    if (m_terminated || (r != 0 && r != -7)) return false;
    canonize_input(*m_problem);
    m_digests.compute_input_digest();
    try {
      m_solution = new Solution();
      m_preplanner->check_reachability();
      if (routing == BY_HAND) route_by_hand(*m_problem, *m_solution);
      if (routing == ROUTER) route_messages();
      if (m_solution->m_state == Solution::ROUTED) m_preplanner->run();
    } catch (const char* what) {
      EXPECT_STREQ("terminate", what);
      m_terminated = true;
      return false;
    }
    return true;
  }

  // The preplanning output fingerprint and document, as the drivers write them in state 7.
  std::string output() {
    EXPECT_EQ(Solution::PREPLANNED, m_solution->m_state);
    m_digests.preplanner_output_digest();
    char* text = nullptr;
    int length = 0;
    write_preplanning_output(&text, &length);
    std::string s(text ? text : "", text ? (size_t)length : 0);
    free(text);
    return s;
  }
  Digests& digests() { return m_digests; }

  bool terminated() const { return m_terminated; }
  int flags_result() const { return reader_result(m_errors.m_flags); }
  Problem& problem() { return *m_problem; }
  Preplanner& preplanner() { return *m_preplanner; }
  Solution& solution() { return *m_solution; }
  ErrorList& errors() { return m_errors; }

  std::string document() const {
    char* text = nullptr;
    int length = 0;
    m_errors.m_writer.get_output(&text, &length);
    std::string s(text ? text : "", text ? (size_t)length : 0);
    free(text);
    return s;
  }
  std::vector<std::string> notices() const { return reader_test::notice_lines(document()); }
  std::vector<int> notice_numbers() const {
    std::vector<int> numbers;
    for (const std::string& line : notices()) numbers.push_back(atoi(line.c_str()));
    return numbers;
  }

  Switch* find_switch(const char* name) const {
    for (Switch* s : m_problem->m_switches)
      if (strcmp(s->m_name.c_str(), name) == 0) return s;
    return nullptr;
  }
  PreplanMessage* find_message(int msg_id) const {
    for (PreplanMessage* m : m_preplanner->m_messages)
      if (m->m_msg_id == msg_id) return m;
    return nullptr;
  }
  Message* find_problem_message(int msg_id) const {
    for (Message* m : m_problem->m_messages)
      if (m->m_msg_id == msg_id) return m;
    return nullptr;
  }

 private:
  std::string m_text;
  Digests m_digests;
  ErrorList m_errors;
  morvik::file m_input;
  Problem* m_problem = nullptr;
  Preplanner* m_preplanner = nullptr;
  Solution* m_solution = nullptr;
  bool m_terminated = false;
};

}  // namespace preplan_test

#endif
