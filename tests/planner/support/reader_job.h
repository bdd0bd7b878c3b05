// Test support of the input readers: a reading job in memory (ErrorList, input buffer, Problem,
// built and torn down in the drivers' order) and the parser that turns an error document into one
// line per notice: the number, then every attribute after Txt as name="value" in document order.
// Both the in-process tests and the fixture table (which runs the read_input tool) compare these.
#ifndef MORVIK_TESTS_READER_JOB_H
#define MORVIK_TESTS_READER_JOB_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Morvik/file.h"
#include "planner/input/xml_reader.h"
#include "planner/model/error.h"
#include "planner/model/problem.h"

namespace reader_test {

inline std::string unescape(const std::string& s) {
  static const char* const NAMES[] = {"&lt;", "&gt;", "&quot;", "&apos;", "&amp;"};
  static const char CHARS[] = {'<', '>', '"', '\'', '&'};
  std::string out;
  for (size_t i = 0; i < s.size();) {
    bool done = false;
    for (int k = 0; k < 5 && !done; ++k) {
      size_t n = strlen(NAMES[k]);
      if (s.compare(i, n, NAMES[k]) == 0) {
        out += CHARS[k];
        i += n;
        done = true;
      }
    }
    if (!done) out += s[i++];
  }
  return out;
}

// "23 Switch="S1" Port="7" Line="32" Token=""" per Notice element, in document order.
inline std::vector<std::string> notice_lines(const std::string& document) {
  std::vector<std::string> lines;
  size_t at = 0;
  while ((at = document.find("<Notice ", at)) != std::string::npos) {
    size_t end = document.find("/>", at);
    if (end == std::string::npos) break;
    std::string body = document.substr(at + 8, end - at - 8);
    std::string nr;
    std::string rest;
    size_t p = 0;
    for (;;) {
      size_t eq = body.find("=\"", p);
      if (eq == std::string::npos) break;
      size_t close = body.find('"', eq + 2);
      if (close == std::string::npos) break;
      size_t b = body.find_first_not_of(' ', p);
      std::string name = body.substr(b, eq - b);
      std::string value = unescape(body.substr(eq + 2, close - eq - 2));
      if (name == "Nr")
        nr = value;
      else if (name != "Type" && name != "Txt")
        rest += " " + name + "=\"" + value + "\"";
      p = close + 1;
    }
    lines.push_back(nr + rest);
    at = end;
  }
  return lines;
}

// One reading job on a document held in memory, as the buffer driver builds it.
class ReaderJob {
 public:
  explicit ReaderJob(const std::string& text) : m_text(text) {
    m_errors.start_root();
    m_input.open_memory(m_text.data(), m_text.size());
    m_problem = new Problem(&m_input, nullptr, nullptr, nullptr, nullptr);
  }
  ~ReaderJob() { delete m_problem; }
  ReaderJob(const ReaderJob&) = delete;
  ReaderJob& operator=(const ReaderJob&) = delete;

  // The reader's result, or after a terminating notice the flags' result (terminated() is set).
  int read(bool preplan = false) {
    m_problem->m_preplan = preplan;
    try {
      return read_planning_input();
    } catch (const char* what) {
      EXPECT_STREQ("terminate", what);
      m_terminated = true;
      return reader_result(m_errors.m_flags);
    }
  }

  bool terminated() const { return m_terminated; }
  Problem& problem() { return *m_problem; }
  ErrorList& errors() { return m_errors; }

  std::string document() const {
    char* text = nullptr;
    int length = 0;
    m_errors.m_writer.get_output(&text, &length);
    std::string s(text ? text : "", text ? (size_t)length : 0);
    free(text);
    return s;
  }
  std::vector<std::string> notices() const { return notice_lines(document()); }

 private:
  std::string m_text;
  ErrorList m_errors;
  morvik::file m_input;
  Problem* m_problem = nullptr;
  bool m_terminated = false;
};

}  // namespace reader_test

#endif
