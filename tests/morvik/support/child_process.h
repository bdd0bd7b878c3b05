// Runs one disabled test of the current test program in a child process with chosen environment
// settings, and hands back what it wrote on standard error. Used where the behaviour under test is
// fixed at process start (the leak level) or at process end (the leak report at unload).
#ifndef MORVIK_TESTS_CHILD_PROCESS_H
#define MORVIK_TESTS_CHILD_PROCESS_H

#include <gtest/gtest.h>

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
  std::string err_file = testing::TempDir() + "child_" + test_name + ".err";
  for (char& c : err_file)
    if (c == '.' && &c < &err_file.back() - 3) c = '_';
  std::string cmd = "env -u MORVIK_LEAKLEVEL " + env + " '" + exe +
                    "' --gtest_also_run_disabled_tests --gtest_filter='" + test_name +
                    "' >/dev/null 2>'" + err_file + "'";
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
