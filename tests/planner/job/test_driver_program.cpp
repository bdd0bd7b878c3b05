// The stand-alone program: its file names from a base name, the options it passes on to the
// driver, its option faults and the result name it prints; in-process and as the built irt_plan.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "planner/job/driver.h"
#include "planner/job/exe_wrapper.h"
#include "tests/planner/job/test_driver_support.h"

namespace {

using driver_test::exists;
using driver_test::fixture;
using driver_test::read_file;
using driver_test::scratch_dir;

struct program_run {
  int result;
  std::string out;
  std::string err;
};

program_run run_program(const std::vector<std::string>& args) {
  std::vector<std::string> words = {"irt_plan"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  program_run r;
  r.result = wrapper_main((int)words.size(), argv.data());
  r.err = testing::internal::GetCapturedStderr();
  r.out = testing::internal::GetCapturedStdout();
  return r;
}

// The job reads a syntax error, so the error file exists whatever else is built.
TEST(StandAloneProgram, FileNamesFollowFromTheBaseName) {
  struct names_case {
    std::vector<std::string> options;
    const char* base;
    const char* input;
    const char* error;
    const char* output;  // null: no output document
    const char* log;     // null: no log file
  };
  const names_case cases[] = {
      {{}, "net1", "net1_input.xml", "net1_error.xml", nullptr, nullptr},
      {{}, "net1_input_x.xml", "net1_input_x.xml", "net1x_error.xml", nullptr, nullptr},
      {{}, "net1_input.xml", "net1_input.xml", "net1_input_error.xml", nullptr, nullptr},
      {{}, "netQ9Vardel_input_2.xml", "netQ9Vardel_input_2.xml", "net2_error.xml", nullptr,
       nullptr},
      {{"-o", "-l"}, "a", "a_input.xml", "a_error.xml", "a_output.xml", "a_log"},
      {{"-ol"}, "b.xml", "b.xml", "b_error.xml", "b_output.xml", "b_log"},
  };
  for (const names_case& c : cases) {
    scratch_dir dir;
    driver_test::write_file(dir.path(c.input), read_file(fixture("driver_syntax_error.xml")));
    std::vector<std::string> args = c.options;
    args.push_back(dir.path(c.base));
    program_run r = run_program(args);
    EXPECT_EQ(SYNTAX_ERROR, r.result) << c.base << r.err;
    EXPECT_EQ("irt_planning returned SYNTAX_ERROR\nhit a key to terminate",
              r.out.substr(r.out.find("irt_planning returned")));
    EXPECT_TRUE(exists(dir.path(c.error))) << c.error;
    if (c.output) {
      EXPECT_TRUE(exists(dir.path(c.output))) << c.output;
    }
    if (c.log) {
      EXPECT_TRUE(exists(dir.path(c.log))) << c.log;
    }
    // Nothing else is written.
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.dir())) (void)e, ++files;
    EXPECT_EQ(2 + (c.output ? 1 : 0) + (c.log ? 1 : 0), files) << c.base;
  }
}

// The driver's --print shows what reached it: -p as given, -t 3 as one argument "-t 3".
TEST(StandAloneProgram, PreplanAndTraceArePassedOnToTheDriver) {
  scratch_dir dir;
  program_run r = run_program({"-p", "-t", "3", dir.path("net"), "--print"});
  EXPECT_EQ(MISCELLANEOUS_ERROR, r.result);
  EXPECT_NE(std::string::npos, r.err.find("-t / --trace: 3\n")) << r.err;
  EXPECT_NE(std::string::npos, r.err.find("-p / --preplan: true\n")) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("irt_planning returned MISCELLANEOUS_ERROR\n"));
  EXPECT_FALSE(exists(dir.path("net_error.xml")));
}

TEST(StandAloneProgram, OptionFaultsGiveMiscellaneousErrorAndTouchNoFile) {
  scratch_dir dir;
  driver_test::write_file(dir.path("n_input.xml"), read_file(fixture("driver_syntax_error.xml")));
  for (const char* option : {"-x", "-t", "-?"}) {
    program_run r = run_program({option, dir.path("n")});
    EXPECT_EQ(MISCELLANEOUS_ERROR, r.result) << option;
    EXPECT_EQ(std::string::npos, r.out.find("irt_planning returned")) << option;
    EXPECT_FALSE(exists(dir.path("n_error.xml"))) << option;
  }
}

// Without a base name (nothing after the options) there is no job: the usage and -6, as for
// an unknown option; the version and help options of the driver need a base name before them.
TEST(StandAloneProgram, AMissingBaseNameGivesTheUsageAndMiscellaneousError) {
  for (std::vector<std::string> args :
       {std::vector<std::string>{}, std::vector<std::string>{"-o", "-l"},
        std::vector<std::string>{"-t", "2"}}) {
    program_run r = run_program(args);
    EXPECT_EQ(MISCELLANEOUS_ERROR, r.result);
    EXPECT_NE(std::string::npos, r.err.find("need base name\n")) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("usage: irt_plan  {options} base-name")) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("--logfile")) << r.err;
    EXPECT_EQ(std::string::npos, r.out.find("irt_planning returned")) << r.out;
  }
}

TEST(StandAloneProgram, AMissingBaseNameEndsTheBuiltProgramWithItsStatus) {
  scratch_dir dir;
  driver_test::process_result p =
      driver_test::run_process(driver_test::quoted(IRT_PLAN_PROGRAM), dir);
  EXPECT_EQ(driver_test::exit_status(MISCELLANEOUS_ERROR), p.status) << p.err;
  EXPECT_NE(std::string::npos, p.err.find("need base name")) << p.err;
}

// The built program, the file driver and the buffer driver plan the same document.
TEST(StandAloneProgram, TheProgramAndBothDriversWriteTheSameOutput) {
  scratch_dir dir;
  driver_test::write_file(dir.path("line_input.xml"), read_file(fixture("driver_line.xml")));
  driver_test::process_result p = driver_test::run_process(
      driver_test::quoted(IRT_PLAN_PROGRAM) + " -o " + driver_test::quoted(dir.path("line")), dir);
  ASSERT_EQ(0, p.status) << p.err;
  EXPECT_NE(std::string::npos, p.out.find("irt_planning returned ALL_OK\nhit a key to terminate"));
  std::string program_output = read_file(dir.path("line_output.xml"));

  char name[] = "irt_planning";
  char* argv[] = {name, nullptr};
  std::string input = dir.path("line_input.xml");
  ASSERT_EQ(ALL_OK, irt_planning(1, argv, input.c_str(), dir.path("driver.xml").c_str(),
                                 dir.path("driver_err.xml").c_str(), dir.path("log").c_str()));
  EXPECT_EQ(program_output, read_file(dir.path("driver.xml")));

  std::string text = read_file(input);
  char* output = nullptr;
  int output_len = 0;
  ASSERT_EQ(ALL_OK, Scheduling(text.data(), (int)text.size(), &output, &output_len, nullptr,
                               nullptr));
  EXPECT_EQ(program_output, std::string(output, (size_t)output_len));
  irtp_cleanup();

  // Stored plans are compared byte for byte, whichever build wrote them.
  EXPECT_EQ(driver_test::mask_compiled(read_file(fixture("driver_line.expected_output.xml"))),
            driver_test::mask_compiled(program_output));
}

// The example networks of the README plan (or preplan) without a single notice.
TEST(ExampleNetworks, EveryExamplePlansWithoutNotice) {
  int examples = 0;
  for (const auto& entry : std::filesystem::directory_iterator(IRT_EXAMPLES)) {
    if (entry.path().extension() != ".xml") continue;
    ++examples;
    std::string text = read_file(entry.path().string());
    bool preplan = text.find("<IRT_PreplanningInput") != std::string::npos;
    char* output = nullptr;
    int output_len = 0;
    char* error = nullptr;
    int error_len = 0;
    int result = (preplan ? Preplanning : Scheduling)(text.data(), (int)text.size(), &output,
                                                      &output_len, &error, &error_len);
    EXPECT_EQ(ALL_OK, result) << entry.path();
    EXPECT_NE(nullptr, output) << entry.path();
    EXPECT_TRUE(driver_test::notices(std::string(error, (size_t)error_len)).empty());
    irtp_cleanup();
  }
  EXPECT_GE(examples, 4);
}

// The plans of the planning examples pass the independent plan checker (when Python 3 is there).
TEST(ExampleNetworks, ThePlansPassThePlanChecker) {
  scratch_dir dir;
  if (driver_test::run_process("python3 --version", dir).status != 0)
    GTEST_SKIP() << "no python3 for the plan checker";
  const std::string checker = std::string(MORVIK_TEST_DATA) + "/../../checker/check_plan.py";
  for (const char* name : {"line_of_three", "ring_of_four", "dfp_chain"}) {
    std::string input = driver_test::example(std::string(name) + ".xml");
    std::string text = read_file(input);
    char* output = nullptr;
    int output_len = 0;
    char* error = nullptr;
    int error_len = 0;
    ASSERT_EQ(ALL_OK, Scheduling(text.data(), (int)text.size(), &output, &output_len, &error,
                                 &error_len))
        << name;
    driver_test::write_file(dir.path("out.xml"), std::string(output, (size_t)output_len));
    driver_test::write_file(dir.path("err.xml"), std::string(error, (size_t)error_len));
    irtp_cleanup();
    driver_test::process_result r = driver_test::run_process(
        "python3 " + driver_test::quoted(checker) + " " + driver_test::quoted(input) + " " +
            driver_test::quoted(dir.path("out.xml")) + " --errors " +
            driver_test::quoted(dir.path("err.xml")),
        dir);
    EXPECT_EQ(0, r.status) << name << "\n" << r.out << r.err;
  }
}

}  // namespace
