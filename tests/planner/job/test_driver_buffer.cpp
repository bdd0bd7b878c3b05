// The buffer entries Scheduling and Preplanning with irtp_cleanup: hostile arguments, the
// documents handed back with and without output_xml, internal errors, and a job whose
// predecessor was not cleaned up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Morvik/assertion.h"
#include "planner/job/driver.h"
#include "planner/model/problem.h"
#include "tests/planner/job/test_driver_support.h"

namespace {

using driver_test::fixture;
using driver_test::read_file;

typedef int(IRT_STDCALL* buffer_entry)(const char*, int, char**, int*, char**, int*);

// What one buffer job handed back, copied before the next irtp_cleanup.
struct buffer_job {
  int result = 1;
  bool has_output = false;
  bool has_error = false;
  std::string output;
  std::string error;
};

// Runs one job on the document text; the caller's variables start with garbage, as a host's
// may.
buffer_job run_buffer(buffer_entry entry, const std::string& text, bool want_output) {
  char garbage = 'g';
  char* output = &garbage;
  char* error = &garbage;
  int output_len = 77;
  int error_len = 77;
  buffer_job job;
  job.result = entry(text.data(), (int)text.size(), want_output ? &output : nullptr, &output_len,
                     &error, &error_len);
  if (want_output) {
    job.has_output = output != nullptr;
    if (output) job.output.assign(output, (size_t)output_len);
    if (!output) {
      EXPECT_EQ(0, output_len);
    }
  }
  job.has_error = error != nullptr;
  if (error)
    job.error.assign(error, (size_t)error_len);
  else
    EXPECT_EQ(0, error_len);
  return job;
}

class BufferDriver : public testing::Test {
 protected:
  void TearDown() override { irtp_cleanup(); }
};

TEST_F(BufferDriver, ANullInputOrANegativeLengthIsRefusedWithTheOutParametersCleared) {
  const char text[] = "<x/>";
  struct refusal_case {
    const char* input;
    int length;
  };
  const refusal_case cases[] = {{nullptr, 0}, {nullptr, 4}, {text, -1}};
  for (buffer_entry entry : {buffer_entry(&Scheduling), buffer_entry(&Preplanning)}) {
    for (const refusal_case& c : cases) {
      char garbage = 'g';
      char* output = &garbage;
      char* error = &garbage;
      int output_len = 5;
      int error_len = 5;
      testing::internal::CaptureStderr();
      EXPECT_EQ(RESOURCE_ERROR,
                entry(c.input, c.length, &output, &output_len, &error, &error_len));
      testing::internal::GetCapturedStderr();
      EXPECT_EQ(nullptr, output);
      EXPECT_EQ(nullptr, error);
      EXPECT_EQ(0, output_len);
      EXPECT_EQ(0, error_len);
    }
  }
}

std::string text_of(const std::string& fixture_name) { return read_file(fixture(fixture_name)); }

const char* const EMPTY_BUFFER_ERRORS =
    "<?xml version=\"1.0\"?>\n<IRT_PlanningErrors Input=\"irt_planning_work\">\n"
    "</IRT_PlanningErrors>\n";

// Reader faults come back as the reader's result with the error document and no output. The
// preplanning reader refuses a planning document's root.
TEST_F(BufferDriver, AReaderFaultHandsBackTheErrorDocumentOnly) {
  struct reader_case {
    buffer_entry entry;
    const char* notice;
  };
  const reader_case cases[] = {
      {&Scheduling, "14 Line=\"4\" Token=\"Copy\""},
      {&Preplanning,
       "5 Exp=\"IRT_PreplanningInput\" Found=\"IRT_PlanningInput\" Line=\"3\" "
       "Token=\"IRT_PlanningInput\""},
  };
  for (const reader_case& c : cases) {
    buffer_job job = run_buffer(c.entry, text_of("driver_syntax_error.xml"), true);
    EXPECT_EQ(SYNTAX_ERROR, job.result);
    EXPECT_FALSE(job.has_output);
    ASSERT_TRUE(job.has_error);
    EXPECT_EQ(0u, job.error.find("<?xml version=\"1.0\"?>\n<IRT_PlanningErrors Input=\""
                                 "irt_planning_work\">\n"))
        << job.error;
    EXPECT_TRUE(driver_test::error_document_complete(job.error)) << job.error;
    EXPECT_EQ(std::vector<std::string>{c.notice}, driver_test::notices(job.error));
    irtp_cleanup();
  }
}

// An empty buffer is a document without a root: a syntax fault, not a refusal.
TEST_F(BufferDriver, AnEmptyInputIsReadAsADocument) {
  buffer_job job = run_buffer(&Scheduling, "", true);
  EXPECT_LT(job.result, 0);
  EXPECT_NE(RESOURCE_ERROR, job.result);
  EXPECT_TRUE(job.has_error);
}

TEST_F(BufferDriver, ARoutingFailureWithoutANoticeGivesFeasibilityError) {
  buffer_job job = run_buffer(&Scheduling, text_of("driver_no_messages.xml"), true);
  EXPECT_EQ(FEASIBILITY_ERROR, job.result);
  EXPECT_FALSE(job.has_output);
  EXPECT_EQ(EMPTY_BUFFER_ERRORS, job.error);
}

// A check that fails in a buffer job: -5 and no document at all.
TEST_F(BufferDriver, AFailedCheckGivesInternalErrorAndNoDocument) {
  buffer_job job;
  {
    Problem stray(nullptr, nullptr, nullptr, nullptr, nullptr);
    job = run_buffer(&Scheduling, text_of("driver_syntax_error.xml"), true);
  }
  EXPECT_EQ(INTERNAL_ERROR, job.result);
  EXPECT_FALSE(job.has_output);
  EXPECT_FALSE(job.has_error);
  EXPECT_EQ(nullptr, morvik::assertion_handler());
  irtp_cleanup();
  EXPECT_EQ(SYNTAX_ERROR, run_buffer(&Scheduling, text_of("driver_syntax_error.xml"), true).result);
}

// The instances of a buffer job live until irtp_cleanup; a job of any kind before it fails its
// first single-instance check.
TEST_F(BufferDriver, AJobBeforeTheCleanupFailsWithInternalError) {
  ASSERT_EQ(SYNTAX_ERROR, run_buffer(&Scheduling, text_of("driver_syntax_error.xml"), true).result);
  buffer_job second = run_buffer(&Preplanning, text_of("driver_syntax_error.xml"), true);
  EXPECT_EQ(INTERNAL_ERROR, second.result);
  EXPECT_FALSE(second.has_error);

  driver_test::scratch_dir dir;
  std::string error = dir.path("err.xml");
  char program[] = "irt_planning";
  char* argv[] = {program, nullptr};
  EXPECT_EQ(INTERNAL_ERROR, irt_planning(1, argv, fixture("driver_syntax_error.xml").c_str(),
                                         nullptr, error.c_str(), nullptr));
  EXPECT_FALSE(driver_test::exists(error));

  irtp_cleanup();
  EXPECT_EQ(SYNTAX_ERROR, run_buffer(&Scheduling, text_of("driver_syntax_error.xml"), true).result);
}

// Released pointers are cleared: a second cleanup, or one without a job, does nothing.
TEST_F(BufferDriver, ASecondCleanupDoesNothing) {
  irtp_cleanup();
  ASSERT_EQ(SYNTAX_ERROR, run_buffer(&Scheduling, text_of("driver_syntax_error.xml"), true).result);
  irtp_cleanup();
  irtp_cleanup();
  EXPECT_EQ(SYNTAX_ERROR, run_buffer(&Scheduling, text_of("driver_syntax_error.xml"), true).result);
}

// Null out-parameters are no fault: the job runs and hands nothing back.
TEST_F(BufferDriver, NullOutParametersHandBackNothing) {
  std::string text = text_of("driver_semantic_error.xml");
  EXPECT_EQ(SEMANTICAL_ERROR,
            Scheduling(text.data(), (int)text.size(), nullptr, nullptr, nullptr, nullptr));
}

// With output_xml the planned document comes back; without it only the error document.
TEST_F(BufferDriver, TheOutputComesBackOnlyWhenAskedFor) {
  buffer_job with = run_buffer(&Scheduling, text_of("driver_line.xml"), true);
  EXPECT_EQ(ALL_OK, with.result);
  ASSERT_TRUE(with.has_output);
  EXPECT_NE(std::string::npos, with.output.find("<IRT_PlanningOutput"));
  EXPECT_EQ(EMPTY_BUFFER_ERRORS, with.error);
  irtp_cleanup();
  buffer_job without = run_buffer(&Scheduling, text_of("driver_line.xml"), false);
  EXPECT_EQ(ALL_OK, without.result);
  EXPECT_EQ(EMPTY_BUFFER_ERRORS, without.error);
}

TEST_F(BufferDriver, WarningsOnlyHandBackTheOutput) {
  buffer_job job = run_buffer(&Scheduling, text_of("driver_warnings.xml"), true);
  EXPECT_EQ(WARNINGS_ISSUED, job.result);
  EXPECT_TRUE(job.has_output);
  EXPECT_EQ(1u, driver_test::notices(job.error).size());
}

}  // namespace

namespace {

// A UTF-8 byte-order mark in front of an input gave notice 5 with an invisible Found: it is no
// part of the document, so a marked input plans exactly as the unmarked one. Only the mark at
// the very start is skipped.
TEST_F(BufferDriver, AByteOrderMarkInFrontOfTheInputIsSkipped) {
  const std::string mark = "\xEF\xBB\xBF";
  struct mark_case {
    buffer_entry entry;
    const char* fixture;
  };
  const mark_case cases[] = {{&Scheduling, "driver_line.xml"}, {&Preplanning, "driver_preplan.xml"}};
  for (const mark_case& c : cases) {
    std::string text = read_file(fixture(c.fixture));
    buffer_job plain = run_buffer(c.entry, text, true);
    irtp_cleanup();
    buffer_job marked = run_buffer(c.entry, mark + text, true);
    irtp_cleanup();
    EXPECT_EQ(ALL_OK, marked.result) << c.fixture << marked.error;
    EXPECT_EQ(driver_test::mask_compiled(plain.output), driver_test::mask_compiled(marked.output))
        << c.fixture;
    EXPECT_EQ(plain.error, marked.error) << c.fixture;
  }
  // A mark anywhere else is a stray token as before.
  std::string text = read_file(fixture("driver_line.xml"));
  text.insert(text.find("<IRT_PlanningInput"), mark);
  buffer_job inside = run_buffer(&Scheduling, text, true);
  EXPECT_EQ(SYNTAX_ERROR, inside.result);
  EXPECT_NE(std::string::npos, inside.error.find("Nr=\"5\"")) << inside.error;
}

}  // namespace
