// Test support of routing: a planning job in memory read from a fixture document (reading,
// canonical order, the Solution), routed by route_messages, with readable renderings of what the
// Solution then holds: each SolMsg with its MsgPorts, the Bottlenecks and the notices.
#ifndef MORVIK_TESTS_ROUTE_JOB_H
#define MORVIK_TESTS_ROUTE_JOB_H

#include <gtest/gtest.h>

#include "tests/morvik/support/scratch_file.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Morvik/assertion.h"
#include "planner/model/canonical.h"
#include "planner/model/solution.h"
#include "planner/route/router.h"
#include "planner/schedule/schedule.h"
#include "reader_job.h"

namespace route_test {

struct check_failed : std::runtime_error {
  explicit check_failed(const char* m) : std::runtime_error(m) {}
};

inline void throwing_hook(const char*, unsigned, const char*, const char* message, uintptr_t) {
  throw check_failed(message);
}

inline std::string fixture_text(const std::string& name) {
  std::ifstream in(std::string(MORVIK_TEST_DATA) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A document given as text rather than as the name of a fixture.
struct document_text {
  std::string text;
};

// A fixture read, put into canonical order and given its Solution; route() runs the router.
class RouteJob {
 public:
  explicit RouteJob(const std::string& fixture, const std::string& replace_from = "",
                    const std::string& replace_to = "")
      : m_reader(edited(fixture_text(fixture), replace_from, replace_to)) {
    start(fixture);
  }
  explicit RouteJob(const document_text& document) : m_reader(document.text) { start("text"); }
  ~RouteJob() {
    if (m_log) {
      problem().m_log = nullptr;
      fclose(m_log);
    }
    delete m_solution;
    morvik::set_assertion_handler(nullptr, 0);
  }
  RouteJob(const RouteJob&) = delete;
  RouteJob& operator=(const RouteJob&) = delete;

  void route() { route_messages(); }
  // The message of the failed check that routing raised, "" when none.
  std::string route_failure() {
    try {
      route_messages();
    } catch (const check_failed& e) {
      return e.what();
    }
    return "";
  }

  // Schedules the routed job: the text of what it threw, "" when it ran through.
  std::string schedule_failure() {
    try {
      run_scheduler();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }

  // Sends the job's log to a temporary file, read back by log_lines.
  void capture_log() {
    m_log = morvik_test::scratch_file();
    problem().m_log = m_log;
  }
  std::vector<std::string> log_lines() const {
    std::vector<std::string> lines;
    if (!m_log) return lines;
    fflush(m_log);
    rewind(m_log);
    char buffer[512];
    while (fgets(buffer, sizeof buffer, m_log)) {
      std::string line(buffer);
      if (!line.empty() && line.back() == '\n') line.pop_back();
      lines.push_back(line);
    }
    return lines;
  }
  // The log lines that begin with prefix.
  std::vector<std::string> log_lines(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& l : log_lines())
      if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
    return out;
  }

  Problem& problem() { return m_reader.problem(); }
  Solution& solution() { return *m_solution; }
  std::vector<std::string> notices() const { return m_reader.notices(); }

  // "MsgId/m_id sub: port_name, port_name ..." per SolMsg, its MsgPorts in list order.
  std::vector<std::string> routes() const {
    std::vector<std::string> out;
    for (SolMsg* sm : m_solution->m_solmsgs) {
      std::string s = std::to_string(sm->m_msg_id) + "/" + std::to_string(sm->m_id) + ":";
      const char* sep = " ";
      for (MsgPort* x : m_solution->m_msgports) {
        if (x->mess() != sm) continue;
        s += sep;
        s += x->port_name().c_str();
        sep = ", ";
      }
      out.push_back(s);
    }
    return out;
  }

  // "kind count where" per Bottleneck: a switch name, or a switch name and port number.
  std::vector<std::string> bottlenecks() const {
    std::vector<std::string> out;
    for (Bottleneck* b : m_solution->m_bottlenecks) {
      std::string s = std::to_string(b->m_kind) + " " + std::to_string(b->m_count) + " ";
      if (b->is_port())
        s += std::string(b->port()->m_switch->m_name.c_str()) + "[" +
             std::to_string(b->port()->m_nr) + "]";
      else
        s += static_cast<Switch*>(b->m_where)->m_name.c_str();
      out.push_back(s);
    }
    return out;
  }

  MsgPort* msgport(const SolMsg* sm, int i) const {
    for (MsgPort* x : m_solution->m_msgports)
      if (x->mess() == sm && i-- == 0) return x;
    return nullptr;
  }
  SolMsg* solmsg(int i) const {
    for (SolMsg* sm : m_solution->m_solmsgs)
      if (i-- == 0) return sm;
    return nullptr;
  }
  SolReceiver* receiver(int i) const {
    for (SolReceiver* r : m_solution->m_solreceivers)
      if (i-- == 0) return r;
    return nullptr;
  }
  // "switch[nr]=traffic" per used SolPort, in list order with its index.
  std::vector<std::string> ports() const {
    std::vector<std::string> out;
    for (SolPort* sp : m_solution->m_solports)
      out.push_back(std::to_string(sp->m_index) + " " + sp->orig()->m_switch->m_name.c_str() +
                    "[" + std::to_string(sp->orig()->m_nr) +
                    "]=" + std::to_string(static_cast<int64_t>(sp->m_traffic)));
    return out;
  }

 private:
  void start(const std::string& name) {
    morvik::set_assertion_handler(throwing_hook, 0);
    m_result = m_reader.read();
    EXPECT_TRUE(m_result == 0 || m_result == -7) << name << " reads with " << m_result;
    canonize_input(problem());
    m_solution = new Solution();
  }

  static std::string edited(std::string text, const std::string& from, const std::string& to) {
    if (from.empty()) return text;
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
  }

  reader_test::ReaderJob m_reader;
  Solution* m_solution = nullptr;
  int m_result = 0;
  FILE* m_log = nullptr;
};

}  // namespace route_test

#endif
