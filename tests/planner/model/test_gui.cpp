// Tests of the log and status hooks: log lines reach the Problem's log stream and nothing else,
// a buffer job and a missing Problem leave no trace, the display hooks and the message sink write
// nothing, and the display's entry points end the program.
#include <gtest/gtest.h>

#include "tests/morvik/support/scratch_file.h"

#include <cstdio>
#include <string>

#include "planner/model/gui.h"
#include "planner/model/problem.h"

namespace {

std::string read_all(FILE* f) {
  std::string s;
  fflush(f);
  rewind(f);
  for (int c; (c = fgetc(f)) != EOF;) s += static_cast<char>(c);
  return s;
}

TEST(LogHooks, FileJobWritesFormattedLinesToItsLog) {
  FILE* log = morvik_test::scratch_file();
  ASSERT_NE(log, nullptr);
  {
    Problem p("net", nullptr, nullptr, nullptr, log, 0);
    log_printf("total memory used %d kByte (from allocated chunks)\n", 12);
    StatusMessage("routing done");
    log_printf("%s", "");
  }
  // After the job's Problem is gone nothing reaches the stream any more.
  log_printf("late line\n");
  StatusMessage("late");
  EXPECT_EQ(read_all(log),
            "total memory used 12 kByte (from allocated chunks)\nStatusMessage: routing done\n");
  fclose(log);
}

TEST(LogHooks, FileJobWithoutLogNameWritesToStandardOutput) {
  testing::internal::CaptureStdout();
  {
    Problem p("net", nullptr, nullptr, nullptr, stdout, 0);
    StatusMessage("scheduling");
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "StatusMessage: scheduling\n");
}

TEST(LogHooks, NoProblemOrBufferJobLeavesNoTrace) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  ASSERT_EQ(Problem::s_instance, nullptr);
  log_printf("failed assertion %s %s in file %s lineXY %d\n", "x", "y", "z.cpp", 1);
  {
    char* out = nullptr;
    int len = 0;
    Problem p(nullptr, &out, &len, &out, &len);
    StatusMessage("routing");
    log_printf("line %d\n", 1);
    p.problem_statistics();
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(LogHooks, DisplayHooksAndSinkWriteNothing) {
  FILE* log = morvik_test::scratch_file();
  ASSERT_NE(log, nullptr);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  {
    Problem p("net", nullptr, nullptr, nullptr, log, 0);
    gui_begin();
    gui_refresh();
    gui_show_step("compaction done");
    gui_end();
    show_message("failed assertion %s %s in file %s line %d\n", "x", "y", "z.cpp", 2);
    show_message("\n");
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(read_all(log), "");
  fclose(log);
}

TEST(LogHooksDeath, DisplayEntryPointsMustNotBeCalled) {
  EXPECT_DEATH(gui_width(), "terminated because should not have been called");
  EXPECT_DEATH(gui_height(), "terminated because should not have been called");
  EXPECT_DEATH(gui_selected_message(), "terminated because should not have been called");
  EXPECT_DEATH(gui_zoom(), "terminated because should not have been called");
  EXPECT_DEATH(gui_x_scale(), "terminated because should not have been called");
  EXPECT_DEATH(gui_y_scale(), "terminated because should not have been called");
}

}  // namespace
