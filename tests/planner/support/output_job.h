// Test support of the output writers: a job read from a fixture document, put into canonical
// order, with a Solution in state 5 whose records the test builds by hand as the scheduler
// leaves them (SolMsg with send time and phase, one MsgPort per hop with its time, SolPorts,
// SolReceivers), and the text a writer produced. Failed checks throw check_failed.
#ifndef MORVIK_TESTS_OUTPUT_JOB_H
#define MORVIK_TESTS_OUTPUT_JOB_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

#include "Morvik/assertion.h"
#include "Morvik/memory.h"
#include "planner/model/canonical.h"
#include "planner/model/problem.h"
#include "planner/model/solution.h"
#include "planner/output/output_writer.h"
#include "reader_job.h"

namespace output_test {

struct check_failed : std::runtime_error {
  std::string expression;
  check_failed(const char* e, const char* m) : std::runtime_error(m), expression(e) {}
};

inline void throwing_hook(const char*, unsigned, const char* expression, const char* message,
                          uintptr_t) {
  throw check_failed(expression, message);
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline std::string data_path(const std::string& name) {
  return std::string(MORVIK_TEST_DATA) + "/" + name;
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

// The last notice of the job's error document when f ends the job with a terminating notice; ""
// when f returns.
template <class F>
std::string terminating_notice_of(reader_test::ReaderJob& reader, F f) {
  try {
    f();
  } catch (const char* what) {
    EXPECT_STREQ("terminate", what);
    std::vector<std::string> lines = reader.notices();
    return lines.empty() ? "terminated without a notice" : lines.back();
  }
  return "";
}

class OutputJob {
 public:
  explicit OutputJob(const std::string& fixture) : m_reader(read_file(data_path(fixture))) {
    morvik::set_assertion_handler(throwing_hook, 0);
    int result = m_reader.read();
    EXPECT_TRUE(result == 0 || result == -7) << fixture << " reads with " << result;
    canonize_input(problem());
    m_solution = morvik::mem_new<Solution>(MORVIK_SITE);
    m_solution->m_state = Solution::SCHEDULED;
  }
  ~OutputJob() {
    morvik::mem_delete(m_solution);
    Solution::s_in_xml_writer = false;
    morvik::set_assertion_handler(nullptr, 0);
  }
  OutputJob(const OutputJob&) = delete;
  OutputJob& operator=(const OutputJob&) = delete;

  Problem& problem() { return m_reader.problem(); }
  Solution& solution() { return *m_solution; }
  reader_test::ReaderJob& reader() { return m_reader; }

  Message* message(int msg_id) {
    for (Message* m : problem().m_messages)
      if (m->m_msg_id == msg_id) return m;
    ADD_FAILURE() << "no message " << msg_id;
    return nullptr;
  }
  Switch* sw(const char* name) {
    for (Switch* s : problem().m_switches)
      if (strcmp(s->m_name.c_str(), name) == 0) return s;
    ADD_FAILURE() << "no switch " << name;
    return nullptr;
  }
  // A link port or an extra transmit port.
  Port* port(const char* name, int nr) {
    Switch* s = sw(name);
    for (Port* p : s->m_ports)
      if (p->m_nr == nr) return p;
    for (Port* p : s->m_sync_ports)
      if (p->m_nr == nr) return p;
    ADD_FAILURE() << "no port " << name << "," << nr;
    return nullptr;
  }

  // A routed tree of sub-message sub in phase number nr of its message's level (0: no phase).
  SolMsg* route(int msg_id, int sub = 0, int nr = 1, int32_t time = 0) {
    Message* m = message(msg_id);
    int32_t id = sub == 1 ? m->m_redundant_msg_id : m->m_msg_id;
    SolMsg* sm = morvik::mem_new<SolMsg>(SolMsg::SITE, m, id, ++m_path_id, -1, 0);
    sm->m_time = time;
    if (nr != 0)
      sm->m_phase = m_solution->m_phases(m_solution->m_first_phase(m->m_level) +
                                         m_solution->phase_index(nr, m->m_level));
    m_solution->m_solmsgs.append(sm);
    m_sub[sm] = sub;
    return sm;
  }
  // The hop of sm leaving the port nr of the named switch at time.
  MsgPort* hop(SolMsg* sm, const char* name, int nr, int32_t time) {
    Port* p = port(name, nr);
    SolPort* sp = p->m_sol_port;
    if (!sp) {
      sp = morvik::mem_new<SolPort>(SolPort::SITE, p, m_solution->m_solports.count());
      m_solution->m_solports.append(sp);
    }
    MsgPort* mp = morvik::mem_new<MsgPort>(MsgPort::SITE, sm, sp, 0, 0, m_sub[sm],
                                           sm->m_orig->m_duration);
    mp->m_time = time;
    m_solution->m_msgports.append(mp);
    return mp;
  }
  SolReceiver* receiver(int msg_id, const char* name, int32_t conflict) {
    for (Receiver* r : message(msg_id)->m_targets) {
      if (strcmp(r->m_switch->m_name.c_str(), name) != 0) continue;
      SolReceiver* sr = morvik::mem_new<SolReceiver>(SolReceiver::SITE, r);
      sr->m_conflict = conflict;
      m_solution->m_solreceivers.append(sr);
      return sr;
    }
    ADD_FAILURE() << "no receiver " << name;
    return nullptr;
  }

 private:
  reader_test::ReaderJob m_reader;
  Solution* m_solution = nullptr;
  int32_t m_path_id = 0;
  std::map<const SolMsg*, int> m_sub;
};

// The text one writer produced, from the header line on.
inline std::string text_of(const morvik::xml_writer& w) {
  char* text = nullptr;
  int length = 0;
  w.get_output(&text, &length);
  std::string s(text, static_cast<size_t>(length));
  free(text);
  return s;
}

// The lines of text from the first line holding from up to and including the first line after
// it holding to.
inline std::string lines_between(const std::string& text, const std::string& from,
                                 const std::string& to) {
  size_t a = text.find(from);
  if (a == std::string::npos) return "";
  a = text.rfind('\n', a);
  a = a == std::string::npos ? 0 : a + 1;
  size_t b = text.find(to, a + from.size());
  if (b == std::string::npos) return "";
  b = text.find('\n', b);
  return text.substr(a, b == std::string::npos ? std::string::npos : b - a + 1);
}

}  // namespace output_test

#endif
