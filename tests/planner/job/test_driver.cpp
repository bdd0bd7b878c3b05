// The file driver irt_planning as its callers use it: options, the job's files and their faults,
// the result codes of reading, routing and internal failures, and a document the disk refuses.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <fcntl.h>
#include <unistd.h>
#endif

#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Morvik/assertion.h"
#include "Morvik/cmdline.h"
#include "planner/job/driver.h"
#include "planner/model/error.h"
#include "planner/model/problem.h"
#include "tests/planner/job/test_driver_support.h"

namespace {

using driver_test::exists;
using driver_test::fixture;
using driver_test::read_file;
using driver_test::scratch_dir;

// irt_planning with "irt_planning" and the options as its argument vector; a null text stands
// for a file that is not named.
int run_job(const std::vector<std::string>& options, const char* input, const char* output,
            const char* error, const char* log) {
  std::vector<std::string> words = {"irt_planning"};
  words.insert(words.end(), options.begin(), options.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);
  return irt_planning((int)words.size(), argv.data(), input, output, error, log);
}

struct job_paths {
  explicit job_paths(const scratch_dir& dir)
      : output(dir.path("out.xml")), error(dir.path("err.xml")), log(dir.path("log.txt")) {}
  std::string output;
  std::string error;
  std::string log;
};

TEST(FileDriver, VersionPrintsTheVersionLineAndTouchesNoFile) {
  scratch_dir dir;
  job_paths p(dir);
  testing::internal::CaptureStdout();
  int result = run_job({"-v"}, fixture("driver_line.xml").c_str(), p.output.c_str(),
                       p.error.c_str(), p.log.c_str());
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(ALL_OK, result);
  EXPECT_EQ("Version 2.3.19 compiled " + std::string(compile_date()) + "\n", out);
  EXPECT_FALSE(exists(p.output));
  EXPECT_FALSE(exists(p.error));
  EXPECT_FALSE(exists(p.log));
}

TEST(FileDriver, CompileDateHasTheDateAndTheTimeJoinedByAComma) {
  std::string date = compile_date();
  ASSERT_EQ(20u, date.size()) << date;
  EXPECT_EQ(',', date[11]);
  EXPECT_EQ(std::string(__DATE__), date.substr(0, 11));
  EXPECT_EQ(':', date[14]);
  EXPECT_EQ(':', date[17]);
}

// Option faults end the job before any file exists.
TEST(FileDriver, OptionFaultsGiveMiscellaneousErrorAndNoErrorFile) {
  struct option_case {
    std::vector<std::string> options;
    const char* message;
  };
  const option_case cases[] = {
      {{"-z"}, "unknown option z\n"},
      {{"--nonsense"}, "unknown option nonsense\n"},
      {{"-t"}, "argument missing for option trace\n"},
      {{"-?"}, "legal options are:"},
      {{"--print"}, ""},
  };
  for (const option_case& c : cases) {
    scratch_dir dir;
    job_paths p(dir);
    testing::internal::CaptureStderr();
    int result = run_job(c.options, fixture("driver_line.xml").c_str(), p.output.c_str(),
                         p.error.c_str(), nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(MISCELLANEOUS_ERROR, result) << c.options[0];
    EXPECT_NE(std::string::npos, err.find(c.message)) << err;
    EXPECT_FALSE(exists(p.error)) << c.options[0];
  }
}

TEST(FileDriver, TheUsageTextListsTheOptionsInTheirOrder) {
  scratch_dir dir;
  job_paths p(dir);
  testing::internal::CaptureStderr();
  run_job({"-?"}, fixture("driver_line.xml").c_str(), nullptr, p.error.c_str(), nullptr);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos,
            err.find("usage: irt_planning  {options} base-name {options}; try -? or foo -?"))
      << err;
  const char* order[] = {"--version", "--trace", "--steiner", "--rip_ups", "--rip_mode",
                         "--no_catch", "--errors", "--graph", "--network", "--preplan", "--help"};
  size_t at = 0;
  for (const char* name : order) {
    size_t found = err.find(name, at);
    EXPECT_NE(std::string::npos, found) << name;
    at = found == std::string::npos ? at : found;
  }
}

TEST(FileDriver, AnInputThatCannotBeReadGivesResourceError) {
  scratch_dir dir;
  job_paths p(dir);
  std::string missing = dir.path("missing.xml");
  struct input_case {
    const char* input;
    std::string shown;
  };
  const input_case cases[] = {
      {nullptr, "(null)"},
      {"", ""},
      {missing.c_str(), missing},
      {dir.dir().c_str(), dir.dir()},
  };
  for (const input_case& c : cases) {
    testing::internal::CaptureStderr();
    int result = run_job({}, c.input, p.output.c_str(), p.error.c_str(), nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(RESOURCE_ERROR, result) << c.shown;
    EXPECT_EQ("no readable file " + c.shown + " found\n", err);
    EXPECT_FALSE(exists(p.error));
  }
}

// A name is tested as it is opened: a '\\' is part of a name on this platform.
TEST(FileDriver, FileReadableIgnoresOneTrailingSeparatorAndTakesTheNameAsTheOpenDoes) {
  scratch_dir dir;
  std::filesystem::create_directory(dir.path("sub"));
  std::string name = dir.path("sub/in.xml");
  driver_test::write_file(name, "x");
  EXPECT_TRUE(file_readable(name.c_str()));
  EXPECT_TRUE(file_readable((name + "/").c_str()));
  std::string backslashed = dir.path("sub\\in.xml");
#ifdef _WIN32
  // There a '\\' is a separator, to the check as to the open.
  EXPECT_TRUE(file_readable(backslashed.c_str()));
#else
  EXPECT_FALSE(file_readable(backslashed.c_str()));
  driver_test::write_file(backslashed, "x");
  EXPECT_TRUE(file_readable(backslashed.c_str()));
#endif
  EXPECT_FALSE(file_readable(dir.path("none.xml").c_str()));
  EXPECT_FALSE(file_readable(nullptr));
  EXPECT_FALSE(file_readable(""));
}

// A name that passes the check is the file the job opens: no name is found by the check and then
// missed by the open (which ended the job as an internal error without an error document).
TEST(FileDriver, ABackslashInAnInputNameIsPartOfTheName) {
#ifdef _WIN32
  GTEST_SKIP() << "a '\\' is a separator there";
#endif
  scratch_dir dir;
  std::filesystem::create_directory(dir.path("sub"));
  driver_test::write_file(dir.path("sub/net.xml"), read_file(fixture("driver_line.xml")));
  std::string backslashed = dir.path("sub\\net.xml");
  std::string error = dir.path("err.xml");
  testing::internal::CaptureStderr();
  int result = run_job({}, backslashed.c_str(), nullptr, error.c_str(), nullptr);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(RESOURCE_ERROR, result);
  EXPECT_EQ("no readable file " + backslashed + " found\n", err);
  EXPECT_FALSE(exists(error));

  driver_test::write_file(backslashed, read_file(fixture("driver_line.xml")));
  std::string output = dir.path("out\\put.xml");
  testing::internal::CaptureStdout();
  result = run_job({}, backslashed.c_str(), output.c_str(), error.c_str(), nullptr);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(ALL_OK, result);
  EXPECT_TRUE(driver_test::error_document_complete(read_file(error)));
  EXPECT_NE(std::string::npos, read_file(output).find("</IRT_PlanningOutput>"));
}

// Each of the written files in turn lies in a directory that does not exist.
TEST(FileDriver, AFileThatCannotBeWrittenGivesResourceError) {
  scratch_dir dir;
  std::string bad = dir.path("no/such/dir/file.xml");
  std::string out = dir.path("out.xml");
  std::string err = dir.path("err.xml");
  std::string log = dir.path("log.txt");
  struct write_case {
    const char* output;
    const char* error;
    const char* log;
  };
  const write_case cases[] = {
      {bad.c_str(), err.c_str(), log.c_str()},
      {out.c_str(), bad.c_str(), log.c_str()},
      {out.c_str(), err.c_str(), bad.c_str()},
      {out.c_str(), "", nullptr},
      {out.c_str(), nullptr, nullptr},
  };
  for (const write_case& c : cases) {
    testing::internal::CaptureStderr();
    int result = run_job({}, fixture("driver_line.xml").c_str(), c.output, c.error, c.log);
    std::string message = testing::internal::GetCapturedStderr();
    EXPECT_EQ(RESOURCE_ERROR, result);
    EXPECT_NE(std::string::npos, message.find("can not be opened for writing")) << message;
  }
}

// A document written over the input would truncate it while it is mapped for reading: the job
// would lose the input or crash. Each of the written files in turn names the input, also by
// another path.
TEST(FileDriver, AFileThatIsTheInputIsNotWritten) {
  scratch_dir dir;
  std::string input = dir.path("in.xml");
  std::string other_path = dir.dir() + "/./in.xml";
  std::string text = read_file(fixture("driver_line.xml"));
  std::string out = dir.path("out.xml");
  std::string err = dir.path("err.xml");
  struct same_case {
    const char* output;
    const char* error;
    const char* log;
  };
  const same_case cases[] = {
      {input.c_str(), err.c_str(), nullptr},
      {out.c_str(), other_path.c_str(), nullptr},
      {out.c_str(), err.c_str(), input.c_str()},
  };
  for (const same_case& c : cases) {
    driver_test::write_file(input, text);
    testing::internal::CaptureStderr();
    int result = run_job({}, input.c_str(), c.output, c.error, c.log);
    std::string message = testing::internal::GetCapturedStderr();
    EXPECT_EQ(RESOURCE_ERROR, result);
    EXPECT_NE(std::string::npos, message.find("can not be opened for writing")) << message;
    EXPECT_EQ(text, read_file(input));
  }
}

// Two written files that lead to one file would take both documents (or a document and the
// log) into it, the later cutting the earlier short, with the job reporting success. Each pair
// is refused before any file is made: by one name, by two spellings of a name that does not
// exist yet, and through a link to an existing or a not yet existing file.
TEST(FileDriver, TwoWrittenFilesThatAreOneFileAreRefused) {
  struct pair_case {
    const char* output;  // names in the scratch directory; null: not named
    const char* error;
    const char* log;
    const char* refused;
  };
  const pair_case cases[] = {
      {"x.xml", "x.xml", nullptr, "x.xml"},
      {"x.xml", "e.xml", "x.xml", "x.xml"},
      {nullptr, "e.xml", "./e.xml", "./e.xml"},
      {"sub/../o.xml", "o.xml", nullptr, "o.xml"},
#ifndef _WIN32
      {"link_to_error.xml", "net_error.xml", nullptr, "net_error.xml"},
      {"o.xml", "existing.xml", "link_to_existing.xml", "link_to_existing.xml"},
#endif
  };
  for (const pair_case& c : cases) {
    scratch_dir dir;
    std::filesystem::create_directory(dir.path("sub"));
    driver_test::write_file(dir.path("existing.xml"), "kept");
#ifndef _WIN32
    std::filesystem::create_symlink("net_error.xml", dir.path("link_to_error.xml"));
    std::filesystem::create_symlink(dir.path("existing.xml"), dir.path("link_to_existing.xml"));
#endif
    auto named = [&](const char* name) { return name ? dir.path(name) : std::string(); };
    std::string output = named(c.output), error = named(c.error), log = named(c.log);
    testing::internal::CaptureStderr();
    int result = run_job({}, fixture("driver_line.xml").c_str(), c.output ? output.c_str() : nullptr,
                         error.c_str(), c.log ? log.c_str() : nullptr);
    std::string message = testing::internal::GetCapturedStderr();
    EXPECT_EQ(RESOURCE_ERROR, result) << c.refused;
    EXPECT_EQ("file " + dir.path(c.refused) + " can not be opened for writing\n", message);
    EXPECT_FALSE(exists(dir.path("x.xml")));
    EXPECT_FALSE(exists(dir.path("e.xml")));
    EXPECT_FALSE(exists(dir.path("o.xml")));
    EXPECT_FALSE(exists(dir.path("net_error.xml")));
    EXPECT_EQ("kept", read_file(dir.path("existing.xml")));
  }
}

// Distinct files that only look alike are written as before.
TEST(FileDriver, WrittenFilesOfSimilarNamesAreDistinct) {
  scratch_dir dir;
  std::filesystem::create_directory(dir.path("sub"));
  std::string output = dir.path("sub/x.xml"), error = dir.path("x.xml"), log = dir.path("x.xml_");
  testing::internal::CaptureStdout();
  int result = run_job({}, fixture("driver_line.xml").c_str(), output.c_str(), error.c_str(),
                       log.c_str());
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(ALL_OK, result);
  EXPECT_NE(std::string::npos, read_file(output).find("</IRT_PlanningOutput>"));
  EXPECT_TRUE(driver_test::error_document_complete(read_file(error)));
  EXPECT_NE(std::string::npos, read_file(log).find("total memory used"));
}

#ifndef _WIN32
// Standard output led into a pipe that is full to the brim: a job that logs there stops at its
// first log line, inside the job, until the pipe is drained, and holds the stream's lock. Nothing
// else may write to standard output or flush every stream meanwhile (a failed expectation or a
// capture of standard error would), so results are checked once it is back.
class blocked_stdout {
 public:
  blocked_stdout() {
    fflush(stdout);
    m_saved = dup(1);
    if (pipe(m_pipe) != 0) return;
    fcntl(m_pipe[1], F_SETFL, O_NONBLOCK);
    char bytes[4096] = {};
    while (write(m_pipe[1], bytes, sizeof bytes) > 0) {
    }
    while (write(m_pipe[1], bytes, 1) > 0) {
    }
    fcntl(m_pipe[1], F_SETFL, 0);
    dup2(m_pipe[1], 1);
  }
  // Drains the pipe until job has ended, then puts standard output back.
  void release(std::thread& job) {
    std::thread drain([this] {
      char bytes[4096];
      while (read(m_pipe[0], bytes, sizeof bytes) > 0) {
      }
    });
    job.join();
    fflush(stdout);
    dup2(m_saved, 1);
    close(m_saved);
    close(m_pipe[1]);
    drain.join();
    close(m_pipe[0]);
  }

 private:
  int m_saved = -1;
  int m_pipe[2] = {-1, -1};
};

// The single instances and the assertion handler are the process's: a job that starts in a
// second thread while one runs (which crashed both) is refused with -5 and a message, through
// every entry, and touches nothing of the running job, which ends as it would alone.
TEST(JobOverlap, AJobThatStartsWhileAnotherRunsIsRefused) {
  scratch_dir dir;
  job_paths first(dir);
  std::string second_error = dir.path("second_err.xml");
  std::string second_output = dir.path("second_out.xml");
  std::string input = read_file(fixture("driver_line.xml"));
  int first_result = 1;
  int file_result = 1, scheduling_result = 1, preplanning_result = 1;
  char* output = nullptr;
  char* errors = nullptr;
  int output_len = -1, errors_len = -1;
  // Standard error goes to a file of the test's for the whole overlap.
  std::string refusals_file = dir.path("refusals.txt");
  fflush(stderr);
  int saved_stderr = dup(2);
  int refusals_fd = open(refusals_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(refusals_fd, 2);
  close(refusals_fd);
  {
    blocked_stdout blocked;
    std::thread job([&] {
      first_result = run_job({}, fixture("driver_line.xml").c_str(), first.output.c_str(),
                             first.error.c_str(), nullptr);
    });
    // The error file is made once the job holds its files; the job then runs into its log.
    while (!exists(first.error)) std::this_thread::yield();
    file_result = run_job({}, fixture("driver_line.xml").c_str(), second_output.c_str(),
                          second_error.c_str(), nullptr);
    scheduling_result = Scheduling(input.data(), (int)input.size(), &output, &output_len,
                                   &errors, &errors_len);
    preplanning_result = Preplanning(input.data(), (int)input.size(), &output, &output_len,
                                     &errors, &errors_len);
    // The command-host entries return to their host: ending the process would end the running
    // job as well.
    std::string host_args = dir.dir() + "," + fixture("driver_line.xml") + "," + second_output +
                            "," + second_error;
    IRTRunScheduler(nullptr, nullptr, &host_args[0], 0);
    IRTRunPreplanner(nullptr, nullptr, &host_args[0], 0);
    irtp_cleanup();
    blocked.release(job);
  }
  dup2(saved_stderr, 2);
  close(saved_stderr);
  std::string refusals = read_file(refusals_file);
  EXPECT_EQ(INTERNAL_ERROR, file_result);
  EXPECT_EQ(INTERNAL_ERROR, scheduling_result);
  EXPECT_EQ(INTERNAL_ERROR, preplanning_result);
  EXPECT_EQ(nullptr, output);
  EXPECT_EQ(nullptr, errors);
  EXPECT_EQ(0, output_len);
  EXPECT_EQ(0, errors_len);
  const std::string refused = "a job is already running; this one is refused\n";
  EXPECT_EQ(refused + refused + refused + refused + refused + refused, refusals);
  EXPECT_FALSE(exists(second_error));
  EXPECT_FALSE(exists(second_output));

  EXPECT_EQ(ALL_OK, first_result);
  EXPECT_EQ(driver_test::mask_compiled(read_file(fixture("driver_line.expected_output.xml"))),
            driver_test::mask_compiled(read_file(first.output)));
  EXPECT_TRUE(driver_test::error_document_complete(read_file(first.error)));

  // Once it has ended, the next job runs.
  testing::internal::CaptureStdout();
  EXPECT_EQ(ALL_OK, run_job({}, fixture("driver_line.xml").c_str(), second_output.c_str(),
                            second_error.c_str(), nullptr));
  testing::internal::GetCapturedStdout();
}
#endif

// The reader's result ends the job, with the notices in a complete error document and an
// output file that stays empty.
TEST(FileDriver, ReaderFaultsEndTheJobWithTheReadersResult) {
  struct reader_case {
    const char* input;
    int result;
    const char* notice;
  };
  const reader_case cases[] = {
      {"driver_syntax_error.xml", SYNTAX_ERROR, "14 Line=\"4\" Token=\"Copy\""},
      {"driver_semantic_error.xml", SEMANTICAL_ERROR, "11 Switch=\"S9\" Line=\"33\" Token=\"\""},
  };
  for (const reader_case& c : cases) {
    scratch_dir dir;
    job_paths p(dir);
    int result =
        run_job({}, fixture(c.input).c_str(), p.output.c_str(), p.error.c_str(), p.log.c_str());
    EXPECT_EQ(c.result, result) << c.input;
    std::string document = read_file(p.error);
    EXPECT_TRUE(driver_test::error_document_complete(document)) << document;
    EXPECT_EQ(std::vector<std::string>{c.notice}, driver_test::notices(document));
    EXPECT_TRUE(exists(p.output));
    EXPECT_EQ("", read_file(p.output));
  }
}

// Input values the reader takes one by one but whose sums leave 32 bits later in the job, while
// routing, scheduling or writing: notice 15 names the sum (found after reading: no Line and
// Token), the log names the quantity, no check fails, and the output file stays empty.
TEST(FileDriver, ASumBeyond32BitsMetWhilePlanningEndsWithNotice15) {
  struct sum_case {
    const char* input;
    const char* notice;
    const char* quantity;
  };
  const sum_case cases[] = {
      {"sum_beyond_32_bits_reduction_gap.xml", "15 Val=\"4294975774\"", "time out of 32-bit range"},
      {"sum_beyond_32_bits_fixed_time.xml", "15 Val=\"2147486297\"", "time out of 32-bit range"},
      {"sum_beyond_32_bits_output_time.xml", "15 Val=\"2147483648\"",
       "output time out of the 32-bit range"},
      {"sum_beyond_32_bits_start_time.xml", "15 Val=\"2147486297\"",
       "output time out of the 32-bit range"},
      {"sum_beyond_32_bits_link_delay.xml", "15 Val=\"2147483797\"",
       "link transfer delay out of the 32-bit range"},
  };
  for (const sum_case& c : cases) {
    scratch_dir dir;
    job_paths p(dir);
    int result =
        run_job({}, fixture(c.input).c_str(), p.output.c_str(), p.error.c_str(), p.log.c_str());
    EXPECT_EQ(SYNTAX_ERROR, result) << c.input;
    std::string document = read_file(p.error);
    EXPECT_TRUE(driver_test::error_document_complete(document)) << document;
    EXPECT_EQ(std::vector<std::string>{c.notice}, driver_test::notices(document)) << c.input;
    std::string log = read_file(p.log);
    EXPECT_NE(std::string::npos, log.find(c.quantity)) << c.input;
    EXPECT_EQ(std::string::npos, log.find("failed assertion")) << c.input;
    // Also where the sum is met while the document is written: no document cut short is left.
    EXPECT_EQ("", read_file(p.output)) << c.input;
  }
}

// A document without <Globals> reads without a fault but gives none of the settings a job needs:
// the job refuses it as an empty <Globals> would be, each required setting named by notice 2
// (raised after reading: no Line and Token), where the input's fingerprint failed a check.
TEST(FileDriver, ADocumentWithoutGlobalsIsRefusedWithNotice2ForEachRequiredSetting) {
  struct globals_case {
    std::vector<std::string> options;
    const char* document;
    std::vector<const char*> missing;
  };
  const globals_case cases[] = {
      {{},
       "<IRT_PlanningInput Name=\"a\" Description=\"b\">\n</IRT_PlanningInput>\n",
       {"FrameMinDataLength", "FrameTrailer", "FrameHeader", "FramePreamble", "ByteLengthFactor",
        "MaxPhases", "Reductions", "MinInterLsduGap"}},
      {{"-p"},
       "<IRT_PreplanningInput Name=\"a\" Description=\"b\">\n</IRT_PreplanningInput>\n",
       {"MaxPackgroupSwitches", "SFEndDelimiter", "SFCRC16", "SFFrameAppendix",
        "FrameMinDataLength", "FrameTrailer", "FrameHeader", "MaxSizeRED", "ByteLengthFactor",
        "MaxPhases", "Reductions", "MinInterLsduGap"}},
  };
  for (const globals_case& c : cases) {
    scratch_dir dir;
    job_paths p(dir);
    std::string input = dir.path("net_input.xml");
    driver_test::write_file(input, c.document);
    int result = run_job(c.options, input.c_str(), p.output.c_str(), p.error.c_str(), p.log.c_str());
    EXPECT_EQ(SEMANTICAL_ERROR, result) << c.document;
    std::string document = read_file(p.error);
    EXPECT_TRUE(driver_test::error_document_complete(document)) << document;
    std::vector<std::string> expected;
    for (const char* var : c.missing) expected.push_back(std::string("2 Var=\"") + var + "\"");
    EXPECT_EQ(expected, driver_test::notices(document)) << c.document;
    EXPECT_EQ("", read_file(p.output));
  }
}

TEST(FileDriver, ACleanJobWritesItsDocumentsAndLog) {
  scratch_dir dir;
  job_paths p(dir);
  std::string input = fixture("driver_line.xml");
  EXPECT_EQ(ALL_OK, run_job({}, input.c_str(), p.output.c_str(), p.error.c_str(), p.log.c_str()));
  EXPECT_EQ("<?xml version=\"1.0\"?>\n<IRT_PlanningErrors Input=\"" + input +
                "\">\n</IRT_PlanningErrors>\n",
            read_file(p.error));
  EXPECT_NE(std::string::npos, read_file(p.output).find("<IRT_PlanningOutput"));
  std::string log = read_file(p.log);
  EXPECT_NE(std::string::npos, log.find("problem statistics"));
  EXPECT_NE(std::string::npos, log.find("total memory used "));
}

TEST(FileDriver, WithoutAnOutputNameNoOutputIsWritten) {
  scratch_dir dir;
  job_paths p(dir);
  testing::internal::CaptureStdout();
  int result = run_job({}, fixture("driver_line.xml").c_str(), nullptr, p.error.c_str(), nullptr);
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(ALL_OK, result);
  EXPECT_FALSE(exists(p.output));
  // Without a log file the log goes to standard output.
  EXPECT_NE(std::string::npos, log.find("total memory used ")) << log;
}

TEST(FileDriver, WarningsOnlyGiveWarningsIssuedWithTheOutputWritten) {
  scratch_dir dir;
  job_paths p(dir);
  EXPECT_EQ(WARNINGS_ISSUED, run_job({}, fixture("driver_warnings.xml").c_str(), p.output.c_str(),
                                     p.error.c_str(), nullptr));
  EXPECT_EQ(std::vector<std::string>{"45 Msg=\"1\" Switch=\"S3\" Line=\"42\" Token=\"Message\""},
            driver_test::notices(read_file(p.error)));
  EXPECT_NE(std::string::npos, read_file(p.output).find("<IRT_PlanningOutput"));
}

// Routing that fails leaves the named output file empty; without any notice it is still no
// success.
TEST(FileDriver, ARoutingFailureWithoutANoticeGivesFeasibilityErrorAndAnEmptyOutputFile) {
  scratch_dir dir;
  job_paths p(dir);
  EXPECT_EQ(FEASIBILITY_ERROR, run_job({}, fixture("driver_no_messages.xml").c_str(),
                                       p.output.c_str(), p.error.c_str(), p.log.c_str()));
  EXPECT_TRUE(exists(p.output));
  EXPECT_EQ("", read_file(p.output));
  std::string document = read_file(p.error);
  EXPECT_TRUE(driver_test::error_document_complete(document)) << document;
  EXPECT_TRUE(driver_test::notices(document).empty()) << document;
}

// A Problem left over from elsewhere makes the job's own construction fail a check.
TEST(FileDriver, AFailedCheckGivesInternalErrorAndEndsTheErrorDocumentWithNotice40) {
  scratch_dir dir;
  job_paths p(dir);
  int result;
  {
    Problem stray(nullptr, nullptr, nullptr, nullptr, nullptr);
    result = run_job({}, fixture("driver_line.xml").c_str(), p.output.c_str(), p.error.c_str(),
                     p.log.c_str());
  }
  EXPECT_EQ(INTERNAL_ERROR, result);
  std::string document = read_file(p.error);
  EXPECT_TRUE(driver_test::error_document_complete(document)) << document;
  std::vector<std::string> lines = driver_test::notices(document);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ("40", lines.back());
  // The handler is gone with the job.
  EXPECT_EQ(nullptr, morvik::assertion_handler());
}

// A check that fails before the job has an error list (a second option registry): notice 40
// goes to standard error instead.
TEST(FileDriver, AFailedCheckBeforeTheErrorListExistsGoesToStandardError) {
  scratch_dir dir;
  job_paths p(dir);
  int result;
  testing::internal::CaptureStderr();
  {
    morvik::cmdline stray(nullptr, nullptr);
    result = run_job({}, fixture("driver_line.xml").c_str(), nullptr, p.error.c_str(), nullptr);
  }
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(INTERNAL_ERROR, result);
  EXPECT_NE(std::string::npos, err.find("Error 40: internal error, see log file")) << err;
  EXPECT_FALSE(exists(p.error));
  EXPECT_EQ(nullptr, morvik::assertion_handler());
}

TEST(FileDriver, TheErrorsOptionChangesNothingVisible) {
  scratch_dir dir;
  job_paths p(dir);
  EXPECT_EQ(SEMANTICAL_ERROR, run_job({"-e"}, fixture("driver_semantic_error.xml").c_str(),
                                      nullptr, p.error.c_str(), p.log.c_str()));
  EXPECT_EQ(1u, driver_test::notices(read_file(p.error)).size());
}

// The driver's own options pass the parse, and the ones the router ignores change nothing.
TEST(FileDriver, AcceptedOptionsLeaveTheDocumentsAlone) {
  scratch_dir dir;
  job_paths plain(dir);
  ASSERT_EQ(ALL_OK, run_job({}, fixture("driver_line.xml").c_str(), plain.output.c_str(),
                            plain.error.c_str(), plain.log.c_str()));
  std::string output = read_file(plain.output);
  std::string other_out = dir.path("out2.xml");
  std::string other_err = dir.path("err2.xml");
  ASSERT_EQ(ALL_OK, run_job({"-c", "-g", "-n", "-t0", "--errors"},
                            fixture("driver_line.xml").c_str(), other_out.c_str(),
                            other_err.c_str(), plain.log.c_str()));
  EXPECT_EQ(driver_test::mask_compiled(output), driver_test::mask_compiled(read_file(other_out)));
}

// Harmful argument vectors are refused as a faulty command line.
TEST(FileDriver, AnUnreadableArgumentVectorIsAFaultyCommandLine) {
  scratch_dir dir;
  job_paths p(dir);
  char program[] = "irt_planning";
  char* with_null[] = {program, nullptr};
  testing::internal::CaptureStderr();
  EXPECT_EQ(MISCELLANEOUS_ERROR, irt_planning(0, nullptr, fixture("driver_line.xml").c_str(),
                                              nullptr, p.error.c_str(), nullptr));
  EXPECT_EQ(MISCELLANEOUS_ERROR, irt_planning(2, with_null, fixture("driver_line.xml").c_str(),
                                              nullptr, p.error.c_str(), nullptr));
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(exists(p.error));
}

TEST(FileDriver, ResultNames) {
  const char* names[] = {"ALL_OK",         "SYNTAX_ERROR",        "SEMANTICAL_ERROR",
                         "FEASIBILITY_ERROR", "RESOURCE_ERROR",   "INTERNAL_ERROR",
                         "MISCELLANEOUS_ERROR", "WARNINGS_ISSUED"};
  for (int r = 0; r >= -7; --r) EXPECT_STREQ(names[-r], result_name(r));
  EXPECT_STREQ("UNKNOWN_RESULT", result_name(1));
  EXPECT_STREQ("UNKNOWN_RESULT", result_name(-8));
}

TEST(FileDriver, TheFlagsMapTestsSyntaxBeforeSemantic) {
  struct flags_case {
    int flags;
    int result;
  };
  const flags_case cases[] = {
      {ERROR_FLAG_WARNING | ERROR_FLAG_SEMANTIC, WARNINGS_ISSUED},
      {ERROR_FLAG_ERROR | ERROR_FLAG_SYNTAX | ERROR_FLAG_SEMANTIC, SYNTAX_ERROR},
      {ERROR_FLAG_ERROR | ERROR_FLAG_SEMANTIC | ERROR_FLAG_MISC, SEMANTICAL_ERROR},
      {ERROR_FLAG_ERROR | ERROR_FLAG_MISC | ERROR_FLAG_INTERNAL, MISCELLANEOUS_ERROR},
      {ERROR_FLAG_ERROR | ERROR_FLAG_INTERNAL, INTERNAL_ERROR},
  };
  for (const flags_case& c : cases) EXPECT_EQ(c.result, flags_result(c.flags)) << c.flags;
}

// A disk that refuses the error document's bytes: the job must not pass for done. The child
// may write only a few bytes per file; its exit status is the negated result. The full disk is
// a limit on the size of files a process writes, which Windows does not have.
#ifndef _WIN32
[[noreturn]] void job_on_a_full_disk(const std::string& error) {
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit;
  limit.rlim_cur = limit.rlim_max = 60;
  setrlimit(RLIMIT_FSIZE, &limit);
  int result = run_job({}, fixture("driver_semantic_error.xml").c_str(), nullptr, error.c_str(),
                       nullptr);
  fflush(stdout);
  _exit(-result);
}

#endif

TEST(FileDriver, AnErrorDocumentTheDiskRefusesGivesResourceError) {
#ifdef _WIN32
  GTEST_SKIP() << "no limit on the size of a process's files to make a full disk with";
#else
  scratch_dir dir;
  job_paths p(dir);
  // The death test's own capture of standard error is a file under the same limit.
  EXPECT_EXIT(job_on_a_full_disk(p.error), testing::ExitedWithCode(-RESOURCE_ERROR), "");
#endif
}

// The output document of a clean job is the larger one: it alone meets the limit.
#ifndef _WIN32
[[noreturn]] void output_on_a_full_disk(const std::string& output, const std::string& error) {
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit;
  limit.rlim_cur = limit.rlim_max = 400;
  setrlimit(RLIMIT_FSIZE, &limit);
  int result = run_job({}, fixture("driver_line.xml").c_str(), output.c_str(), error.c_str(),
                       nullptr);
  fflush(stdout);
  _exit(-result);
}

// A log the disk cut short: the job has not done what was asked, whether it ended clean or
// with warnings (which leave the job by its notices). Without an output document the log is the
// largest file of these jobs, so a limit that the error document meets cuts only the log.
[[noreturn]] void log_on_a_full_disk(const char* input, const std::string& error,
                                     const std::string& log) {
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit;
  limit.rlim_cur = limit.rlim_max = 1000;
  setrlimit(RLIMIT_FSIZE, &limit);
  int result = run_job({}, fixture(input).c_str(), nullptr, error.c_str(), log.c_str());
  fflush(stdout);
  _exit(-result);
}

TEST(FileDriver, ALogTheDiskRefusesGivesResourceError) {
  struct log_case {
    const char* input;
    int unlimited_result;
  };
  const log_case cases[] = {{"driver_line.xml", ALL_OK}, {"driver_warnings.xml", WARNINGS_ISSUED}};
  for (const log_case& c : cases) {
    scratch_dir dir;
    job_paths p(dir);
    ASSERT_EQ(c.unlimited_result,
              run_job({}, fixture(c.input).c_str(), nullptr, p.error.c_str(), p.log.c_str()));
    ASSERT_GT(read_file(p.log).size(), 1000u) << c.input;
    ASSERT_LT(read_file(p.error).size(), 1000u) << c.input;
    EXPECT_EXIT(log_on_a_full_disk(c.input, p.error, p.log),
                testing::ExitedWithCode(-RESOURCE_ERROR),
                "file .*log.txt could not be written completely")
        << c.input;
    EXPECT_TRUE(driver_test::error_document_complete(read_file(p.error))) << c.input;
  }
}
#endif

TEST(FileDriver, AnOutputDocumentTheDiskRefusesGivesResourceError) {
#ifdef _WIN32
  GTEST_SKIP() << "no limit on the size of a process's files to make a full disk with";
#else
  scratch_dir dir;
  job_paths p(dir);
  EXPECT_EXIT(output_on_a_full_disk(p.output, p.error),
              testing::ExitedWithCode(-RESOURCE_ERROR), "");
  EXPECT_TRUE(driver_test::error_document_complete(read_file(p.error)));
#endif
}

}  // namespace
