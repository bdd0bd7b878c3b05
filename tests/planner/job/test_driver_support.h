// Test support of the job drivers: a scratch directory of its own per test (CTest runs tests in
// parallel), whole-file reads, fixture and example paths, the notices of an error document, and
// running a program of the build as a child process.
#ifndef MORVIK_TESTS_DRIVER_SUPPORT_H
#define MORVIK_TESTS_DRIVER_SUPPORT_H

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/planner/support/reader_job.h"

namespace driver_test {

inline std::string fixture(const std::string& name) {
  return std::string(MORVIK_TEST_DATA) + "/" + name;
}

inline std::string example(const std::string& name) { return std::string(IRT_EXAMPLES) + "/" + name; }

inline bool exists(const std::string& path) { return std::filesystem::exists(path); }

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// The document with the build's time (the Compiled attribute) left out.
inline std::string mask_compiled(std::string document) {
  const std::string key = "Compiled=\"";
  size_t at = document.find(key);
  if (at == std::string::npos) return document;
  size_t end = document.find('"', at + key.size());
  if (end == std::string::npos) return document;
  return document.erase(at + key.size(), end - at - key.size());
}

// The text of the first element named tag, "" when there is none.
inline std::string element_text(const std::string& document, const std::string& tag) {
  size_t at = document.find("<" + tag + ">");
  if (at == std::string::npos) return "";
  at += tag.size() + 2;
  size_t end = document.find("</" + tag + ">", at);
  return end == std::string::npos ? "" : document.substr(at, end - at);
}

inline std::vector<std::string> notices(const std::string& document) {
  return reader_test::notice_lines(document);
}

// A well-formed error document ends with its root's end tag.
inline bool error_document_complete(const std::string& document) {
  const std::string end = "</IRT_PlanningErrors>\n";
  return document.size() >= end.size() &&
         document.compare(document.size() - end.size(), end.size(), end) == 0;
}

// An empty directory named after the running test; removed again when the test ends.
class scratch_dir {
 public:
  scratch_dir() {
    const testing::TestInfo* t = testing::UnitTest::GetInstance()->current_test_info();
    std::string tag = std::string(t->test_suite_name()) + "_" + t->name();
    for (char& c : tag)
      if (!isalnum((unsigned char)c)) c = '-';
    // Two builds (or two checkouts) may run the same test at once, so the name also carries the
    // folder the test runs in. Not a random part: a death test's child on Windows runs the test
    // again from its start and must find the parent's directory.
    const std::string where = std::filesystem::current_path().string();
    m_path = testing::TempDir() + "driver-" + tag + "-" +
             std::to_string(std::hash<std::string>{}(where));
    std::filesystem::remove_all(m_path);
    std::filesystem::create_directories(m_path);
  }
  ~scratch_dir() { std::filesystem::remove_all(m_path); }
  scratch_dir(const scratch_dir&) = delete;
  scratch_dir& operator=(const scratch_dir&) = delete;

  std::string path(const std::string& name) const { return m_path + "/" + name; }
  const std::string& dir() const { return m_path; }

 private:
  std::string m_path;
};

struct process_result {
  int status;  // the exit status, or -1 when the process did not exit normally
  std::string out;
  std::string err;
};

// Runs a shell command line with its standard output and error captured through files of dir.
// On Windows the line goes to the command interpreter, which takes the outer quotes off.
inline process_result run_process(const std::string& command, const scratch_dir& dir) {
  std::string out = dir.path("process.out");
  std::string err = dir.path("process.err");
#ifdef _WIN32
  std::string line = "\"" + command + " >\"" + out + "\" 2>\"" + err + "\" <NUL\"";
#else
  std::string line = "env ASAN_OPTIONS=detect_leaks=0 " + command + " >'" + out + "' 2>'" + err +
                     "' </dev/null";
#endif
  int raw = std::system(line.c_str());
  process_result r;
#ifdef _WIN32
  r.status = raw;
#else
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
#endif
  r.out = read_file(out);
  r.err = read_file(err);
#ifdef _WIN32
  // The standard streams of a program are text streams there: each line ends in "\r\n".
  for (std::string* text : {&r.out, &r.err}) {
    size_t kept = 0;
    for (size_t i = 0; i < text->size(); ++i)
      if (!((*text)[i] == '\r' && i + 1 < text->size() && (*text)[i + 1] == '\n'))
        (*text)[kept++] = (*text)[i];
    text->resize(kept);
  }
#endif
  std::remove(out.c_str());
  std::remove(err.c_str());
  return r;
}

// The exit status under which a process that ended with the result code is seen: its low byte
// on POSIX systems, the whole code on Windows.
#ifdef _WIN32
inline int exit_status(int result) { return result; }
inline std::string quoted(const std::string& s) { return "\"" + s + "\""; }
#else
inline int exit_status(int result) { return result & 0xff; }
inline std::string quoted(const std::string& s) { return "'" + s + "'"; }
#endif

}  // namespace driver_test

#endif
