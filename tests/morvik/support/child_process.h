// Runs one disabled test of the current test program in a child process with chosen environment
// settings, and hands back what it wrote on standard error. Used where the behaviour under test is
// fixed at process start (the leak level) or at process end (the leak report at unload).
#ifndef MORVIK_TESTS_CHILD_PROCESS_H
#define MORVIK_TESTS_CHILD_PROCESS_H

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace morvik_test {

struct child_result {
  int status;
  std::string err;
};

// env: assignments such as "MORVIK_LEAKLEVEL=0" (an empty text leaves the variable unset).
inline child_result run_child_test(const std::string& test_name, const std::string& env) {
  const std::string exe = testing::internal::GetArgvs()[0];
  // Named after the running test (parameter index included), so that tests run in parallel by
  // CTest never share a file.
  const testing::TestInfo* running = testing::UnitTest::GetInstance()->current_test_info();
  std::string tag = std::string(running->test_suite_name()) + "_" + running->name();
  for (char& c : tag)
    if (!isalnum((unsigned char)c)) c = '_';
  std::string err_file = testing::TempDir() + "child_" + tag + ".err";
#ifdef _WIN32
  // The command interpreter sets the child's variables one by one and takes the outer quotes off.
  // The assignments are written as for a POSIX shell: blanks part them, single quotes keep a
  // blank inside a value.
  std::string cmd = "\"set \"MORVIK_LEAKLEVEL=\"&& ";
  std::string a;
  bool quoted = false;
  for (size_t i = 0; i <= env.size(); ++i) {
    char c = i < env.size() ? env[i] : ' ';
    if (c == '\'') {
      quoted = !quoted;
    } else if (c == ' ' && !quoted) {
      if (!a.empty()) cmd += "set \"" + a + "\"&& ";
      a.clear();
    } else {
      a += c;
    }
  }
  cmd += "\"" + exe + "\" --gtest_also_run_disabled_tests --gtest_filter=" + test_name +
         " >NUL 2>\"" + err_file + "\"\"";
#else
  // The child's own deliberate leaks are the subject of these tests, not sanitizer findings.
  std::string cmd = "env -u MORVIK_LEAKLEVEL ASAN_OPTIONS=detect_leaks=0 " + env + " '" + exe +
                    "' --gtest_also_run_disabled_tests --gtest_filter='" + test_name +
                    "' >/dev/null 2>'" + err_file + "'";
#endif
  child_result r;
  r.status = std::system(cmd.c_str());
  std::ifstream in(err_file);
  std::stringstream ss;
  ss << in.rdbuf();
  r.err = ss.str();
  std::remove(err_file.c_str());
  return r;
}

}  // namespace morvik_test

#endif
