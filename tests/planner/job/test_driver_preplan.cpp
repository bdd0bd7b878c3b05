// Preplanning jobs through every entry: the file driver with -p, the buffer entry Preplanning,
// the command host's IRTRunPreplanner and the stand-alone program with -p write one document,
// the stored one; the options fingerprint follows only the options that may steer routing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "planner/job/driver.h"
#include "tests/planner/job/test_driver_support.h"

namespace {

using driver_test::fixture;
using driver_test::mask_compiled;
using driver_test::quoted;
using driver_test::read_file;
using driver_test::run_process;
using driver_test::scratch_dir;

int file_job(const std::vector<std::string>& options, const std::string& input,
             const std::string& output, const std::string& error) {
  std::vector<std::string> words = {"irt_planning"};
  words.insert(words.end(), options.begin(), options.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);
  return irt_planning((int)words.size(), argv.data(), input.c_str(), output.c_str(),
                      error.c_str(), nullptr);
}

// One document, whichever entry and whichever build (32 or 64 bits) wrote it.
TEST(PreplanningJobs, EveryEntryWritesTheStoredDocument) {
  scratch_dir dir;
  const std::string stored = mask_compiled(read_file(fixture("driver_preplan.expected_output.xml")));
  std::string input = dir.path("net_input.xml");
  driver_test::write_file(input, read_file(fixture("driver_preplan.xml")));

  testing::internal::CaptureStdout();
  int result = file_job({"-p"}, input, dir.path("file.xml"), dir.path("file_err.xml"));
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(ALL_OK, result);
  EXPECT_EQ(stored, mask_compiled(read_file(dir.path("file.xml"))));

  std::string text = read_file(input);
  char* output = nullptr;
  int output_len = 0;
  char* error = nullptr;
  int error_len = 0;
  ASSERT_EQ(ALL_OK,
            Preplanning(text.data(), (int)text.size(), &output, &output_len, &error, &error_len));
  ASSERT_NE(nullptr, output);
  EXPECT_EQ(stored, mask_compiled(std::string(output, (size_t)output_len)));
  EXPECT_EQ(0u, driver_test::notices(std::string(error, (size_t)error_len)).size());
  irtp_cleanup();

  driver_test::process_result program = run_process(
      quoted(IRT_PLAN_PROGRAM) + " -p -o " + quoted(dir.path("net")), dir);
  EXPECT_EQ(0, program.status) << program.err;
  EXPECT_NE(std::string::npos, program.out.find("irt_planning returned ALL_OK\n"));
  EXPECT_EQ(stored, mask_compiled(read_file(dir.path("net_output.xml"))));

  driver_test::process_result host =
      run_process(quoted(IRT_HOST_PROGRAM) + " " + quoted(IRT_PLANNER_LIBRARY) +
                      " IRTRunPreplanner " + quoted(dir.dir() + ",net_input.xml,host.xml,host_err.xml"),
                  dir);
  EXPECT_EQ(0, host.status) << host.err;
  EXPECT_EQ(stored, mask_compiled(read_file(dir.path("host.xml"))));
}

TEST(PreplanningJobs, WithoutOutputXmlOnlyTheErrorDocumentComesBack) {
  std::string text = read_file(fixture("driver_preplan.xml"));
  char* error = nullptr;
  int error_len = 0;
  EXPECT_EQ(ALL_OK,
            Preplanning(text.data(), (int)text.size(), nullptr, nullptr, &error, &error_len));
  EXPECT_NE(nullptr, error);
  irtp_cleanup();
}

// A planning document through the preplanning entry of the command host: its root is refused.
TEST(PreplanningJobs, ThePreplanningHostEntryRefusesAPlanningDocument) {
  scratch_dir dir;
  driver_test::write_file(dir.path("in.xml"), read_file(fixture("driver_syntax_error.xml")));
  driver_test::process_result host =
      run_process(quoted(IRT_HOST_PROGRAM) + " " + quoted(IRT_PLANNER_LIBRARY) +
                      " IRTRunPreplanner " + quoted(dir.dir() + ",in.xml,out.xml,err.xml"),
                  dir);
  EXPECT_EQ(driver_test::exit_status(SYNTAX_ERROR), host.status);
  EXPECT_EQ("5", driver_test::notices(read_file(dir.path("err.xml"))).at(0).substr(0, 1));
}

// Buffer jobs and file jobs without -s, -r and -m share one options fingerprint; those three
// change it, the others do not.
TEST(PreplanningJobs, TheOptionsFingerprintFollowsSteinerRipUpsAndRipMode) {
  scratch_dir dir;
  std::string input = fixture("driver_preplan.xml");
  auto fingerprint = [&](const std::vector<std::string>& options) {
    std::vector<std::string> all = {"-p"};
    all.insert(all.end(), options.begin(), options.end());
    testing::internal::CaptureStdout();
    int result = file_job(all, input, dir.path("out.xml"), dir.path("err.xml"));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(ALL_OK, result);
    return driver_test::element_text(read_file(dir.path("out.xml")), "OptionsFingerprint");
  };
  std::string text = read_file(input);
  char* output = nullptr;
  int output_len = 0;
  ASSERT_EQ(ALL_OK,
            Preplanning(text.data(), (int)text.size(), &output, &output_len, nullptr, nullptr));
  std::string buffer =
      driver_test::element_text(std::string(output, (size_t)output_len), "OptionsFingerprint");
  irtp_cleanup();
  ASSERT_EQ(32u, buffer.size());
  EXPECT_EQ(buffer, fingerprint({}));
  EXPECT_EQ(buffer, fingerprint({"-t", "0", "-g", "-n", "-c", "-e"}));
  EXPECT_EQ(buffer, fingerprint({"-r", "1", "-m", "d"}));
  EXPECT_NE(buffer, fingerprint({"-s"}));
  EXPECT_NE(buffer, fingerprint({"-r", "2"}));
  EXPECT_NE(buffer, fingerprint({"-m", "a"}));
}

}  // namespace
