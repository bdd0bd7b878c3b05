// Assertions, fatal errors and start-up: the texts on standard error without a hook, the hook's
// arguments, system error reports, the out-of-memory path, the error stream's echo rule, checks in
// destructors, and morvik_init's own checks.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>

#include "Morvik/assertion.h"
#include "Morvik/memory.h"
#include "../../platform/os.h"
#include "support/check_hook.h"
#include "support/child_process.h"

using namespace morvik;

namespace {

// Holds strings instead of pointers, so what the hook received can still be checked after the
// exception has left it. The zero in calls lets a test prove that the hook was not reached.
struct hook_call {
  std::string file, expression, message;
  unsigned line = 0;
  uintptr_t context = 0;
  int calls = 0;
};
hook_call s_seen;

using check_failed = morvik_test::failed_check;

// Records first and forwards last, because throwing_hook leaves by throwing failed_check; a
// statement after that call would not run.
void recording_hook(const char* file, unsigned line, const char* expression, const char* message,
                    uintptr_t context) {
  s_seen.file = file;
  s_seen.line = line;
  s_seen.expression = expression;
  s_seen.message = message;
  s_seen.context = context;
  ++s_seen.calls;
  morvik_test::throwing_hook(file, line, expression, message, context);
}

class Assertion : public ::testing::Test {
 protected:
  // s_seen is shared by the tests here, so it is emptied before each one. TearDown removes the
  // handler, otherwise the tests that expect the behaviour without a hook would depend on the
  // order of execution.
  void SetUp() override { s_seen = hook_call(); }
  void TearDown() override { set_assertion_handler(nullptr, 0); }
};

// The constant after this function takes its own line number minus 3 to name the line of the
// check. Keep that distance: a line added between the check and the constant makes the expected
// line wrong in the tests that compare it.
int checked(int x) {
  MORVIK_ASSERT(x > 0, "bad x");
  return x;
}
const unsigned CHECK_LINE = __LINE__ - 3;

// Its destructor fails its check; it must neither terminate the process during unwinding nor
// stay silent.
struct fails_on_destruction {
  // Destructors are noexcept by default, so without noexcept(false) a throwing hook would end in
  // std::terminate even when nothing unwinds.
  ~fails_on_destruction() noexcept(false) { MORVIK_DTOR_ASSERT(false, "still in use"); }
};

// A file that can't be opened yields an empty string, so the caller's comparison fails instead of
// this helper.
std::string read_file(const std::string& name) {
  std::ifstream in(name);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

TEST_F(Assertion, WithoutHookPrintsTheLineAndAborts) {
  std::string expected = "^tests/morvik/test_assertion\\.cpp:" + std::to_string(CHECK_LINE) +
                         ": failed assertion 'x > 0': bad x\n$";
  // The death check runs in a child process, so this process goes on to the passing case.
  EXPECT_DEATH(checked(0), expected);
  EXPECT_EQ(checked(3), 3);
}

TEST_F(Assertion, HookReceivesEveryArgument) {
  set_assertion_handler(recording_hook, 0x1234);
  EXPECT_THROW(checked(-1), check_failed);
  EXPECT_EQ(s_seen.calls, 1);
  EXPECT_EQ(s_seen.file, "tests/morvik/test_assertion.cpp");
  EXPECT_EQ(s_seen.line, CHECK_LINE);
  EXPECT_EQ(s_seen.expression, "x > 0");
  EXPECT_EQ(s_seen.message, "bad x");
  EXPECT_EQ(s_seen.context, (uintptr_t)0x1234);
}

TEST_F(Assertion, FatalErrorGivesTheHookTerminated) {
  set_assertion_handler(recording_hook, 7);
  EXPECT_THROW(MORVIK_FATAL("state not reachable"), check_failed);
  EXPECT_EQ(s_seen.expression, "terminated");
  EXPECT_EQ(s_seen.message, "state not reachable");
  EXPECT_EQ(s_seen.context, (uintptr_t)7);
}

TEST_F(Assertion, FatalErrorWithoutHook) {
  EXPECT_DEATH(MORVIK_FATAL("no way"), "test_assertion\\.cpp:.+: terminated because no way\n");
}

TEST_F(Assertion, HookThatReturnsStillEndsTheProcess) {
  // This handler neither throws nor exits, so control comes back to the failed check, which must
  // still end the process with a message of its own.
  set_assertion_handler([](const char*, unsigned, const char*, const char*, uintptr_t) {}, 0);
  EXPECT_DEATH(checked(0), "assertion handler returned after: bad x");
}

TEST_F(Assertion, SystemErrorReport) {
  char text[80];
  os_error_text(2, text, sizeof text);
  // The capture itself may set the error code; the code under test is set after it.
  testing::internal::CaptureStderr();
  os_set_last_error(2);
  int count = report_system_error(nullptr, false);
  std::string out = testing::internal::GetCapturedStderr();
  std::string expected = std::string("\nError [2] ") + text + "\n";
  EXPECT_EQ(out, expected);
  EXPECT_EQ(count, (int)expected.size());

  set_assertion_handler(recording_hook, 0);
  testing::internal::CaptureStderr();
  os_set_last_error(2);
  EXPECT_THROW(report_system_error("opening", true), check_failed);
  out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out.rfind("opening\nError [2] ", 0), 0u) << out;
  EXPECT_EQ(s_seen.expression, "terminated");
  EXPECT_EQ(s_seen.message, "");
}

TEST_F(Assertion, OutOfMemoryThrowsBadAllocation) {
  testing::internal::CaptureStderr();
  try {
    MORVIK_OUT_OF_MEMORY("test block");
    FAIL();
  } catch (const std::bad_alloc& e) {
    // The catch is by reference, so what() answers for the type really thrown and not for a sliced
    // std::bad_alloc.
    EXPECT_STREQ(e.what(), "bad allocation");
  }
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find(": out of memory test block\n"), std::string::npos) << out;
}

TEST_F(Assertion, OutOfMemoryCallsTheNewHandler) {
  // Static, because a new handler is a plain function pointer and its lambda can't capture a local
  // variable.
  static int calls = 0;
  std::new_handler previous = std::set_new_handler([] { ++calls; });
  testing::internal::CaptureStderr();
  EXPECT_THROW(out_of_memory(), std::bad_alloc);
  testing::internal::GetCapturedStderr();
  std::set_new_handler(previous);
  // The handler frees nothing and returns. A count of one shows that it is called once before the
  // throw, not repeatedly as operator new would do.
  EXPECT_EQ(calls, 1);
}

TEST_F(Assertion, DestructorCheckThrowsWhenNothingUnwinds) {
  set_assertion_handler(recording_hook, 0);
  EXPECT_THROW({ fails_on_destruction f; }, check_failed);
  EXPECT_EQ(s_seen.message, "still in use");
}

TEST_F(Assertion, DestructorCheckDuringUnwindingIsReportedNotFatal) {
  set_assertion_handler(recording_hook, 0);
  testing::internal::CaptureStderr();
  try {
    // Constructed before the throw, so its destructor runs while runtime_error is in flight. A
    // second exception leaving it then would terminate the process, hence the report on standard
    // error and a hook count of zero.
    fails_on_destruction f;
    throw std::runtime_error("first failure");
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "first failure");
  }
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("failed assertion 'false': still in use\n"), std::string::npos) << out;
  EXPECT_EQ(s_seen.calls, 0);
}

TEST_F(Assertion, ErrorPrintfWithoutErrorFileWritesOnce) {
  testing::internal::CaptureStderr();
  error_printf("one %d\n", 1);
  error_printf("two");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "one 1\ntwo");
}

// Run in a fresh process: the error line count is process state.
TEST(AssertionChild, DISABLED_ErrorFile) {
  // The DISABLED_ prefix keeps this out of normal runs; the next test starts it by name. Both
  // build the same file name, so change them together.
  std::string name = testing::TempDir() + "assertion_error_file.txt";
  morvik_init("test", name.c_str(), 1, false, false);
  for (int i = 1; i <= 20; ++i) error_printf("message %d\n", i);
}

TEST_F(Assertion, ErrorFileEchoesFourteenLinesThenPointsToTheFile) {
  std::string name = testing::TempDir() + "assertion_error_file.txt";
  morvik_test::child_result r =
      morvik_test::run_child_test("AssertionChild.DISABLED_ErrorFile", "");
  std::string expected;
  // Of the 20 messages 14 are echoed, followed by the pointer to the file; the last 6 appear only
  // in the file, which holds all 20.
  for (int i = 1; i <= 14; ++i) expected += "message " + std::to_string(i) + "\n";
  expected += "\n\nsee file " + name + " for more error messages!\n";
  EXPECT_EQ(r.err, expected);
  std::string file = read_file(name);
  std::string all;
  for (int i = 1; i <= 20; ++i) all += "message " + std::to_string(i) + "\n";
  EXPECT_EQ(file, all);
  std::remove(name.c_str());
}

TEST_F(Assertion, MorvikInitRules) {
  // The initialisations here run in child processes, so they don't leave this process initialised
  // for later tests.
  EXPECT_DEATH(
      {
        morvik_init("test", nullptr, 1, false, true);
        morvik_init("test", nullptr, 1, false, true);
      },
      "failed assertion '! morvik_is_initialized\\(\\)': can't initialize twice");
  // The refusal is expected only if this process runs with a leak level other than NO_MEMORY; the
  // block allocated first is what makes the later request for NO_MEMORY too late.
  if (morvik_mem.leak_level() != memory::NO_MEMORY) {
    EXPECT_DEATH(
        {
          void* p = morvik_mem.allocate(4, 0, MORVIK_SITE);
          (void)p;
          morvik_init("test", nullptr, memory::NO_MEMORY, false, true);
        },
        "morvik_init too late, memory has been allocated");
  }
  EXPECT_DEATH(morvik_init("test", "/nonexistent-dir/errors.txt", 1, false, true),
               "can't open /nonexistent-dir/errors.txt for output!\n");
  // The child's exit code carries the answer back: 3 if initialised, 4 if not. The empty pattern
  // accepts whatever is on standard error.
  EXPECT_EXIT(
      {
        morvik_init("test", nullptr, 1, false, true);
        std::exit(morvik_is_initialized() ? 3 : 4);
      },
      ::testing::ExitedWithCode(3), "");
}
