// Failed checks as the tests see them: a hook that turns every failed check of the library into a
// C++ exception carrying the reported expression and message, a scope that installs it, and a
// helper that runs a piece of code and hands back the check it failed.
// Invariant: the hook is process-wide; a scope that installs it leaves the process without a hook,
// so that a later test's checks end the process with the plain texts unless it installs its own.
#ifndef MORVIK_TESTS_CHECK_HOOK_H
#define MORVIK_TESTS_CHECK_HOOK_H

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "Morvik/assertion.h"

namespace morvik_test {

// Derived from std::runtime_error so that a check that fails where no test expects it still
// reaches GoogleTest's report with its message.
struct failed_check : std::runtime_error {
  failed_check() : failed_check("", "") {}
  failed_check(const std::string& expression_text, const std::string& message_text)
      : std::runtime_error(message_text), expression(expression_text), message(message_text) {}

  std::string expression;
  std::string message;
};

// A hook must not return (the library then ends the process), so it leaves by throwing.
[[noreturn]] inline void throwing_hook(const char*, unsigned, const char* expression,
                                       const char* message, uintptr_t) {
  throw failed_check(expression ? expression : "", message ? message : "");
}

// Installs throwing_hook for its lifetime. Not nested: leaving any scope removes the hook.
class scoped_throwing_hook {
 public:
  scoped_throwing_hook() { morvik::set_assertion_handler(throwing_hook, 0); }
  ~scoped_throwing_hook() { morvik::set_assertion_handler(nullptr, 0); }
  scoped_throwing_hook(const scoped_throwing_hook&) = delete;
  scoped_throwing_hook& operator=(const scoped_throwing_hook&) = delete;
};

// Runs f, which must fail a check while throwing_hook is installed, and returns that check. When
// f returns normally the test fails and the result carries empty texts.
template <class F>
failed_check failure_of(F&& f) {
  try {
    f();
  } catch (const failed_check& c) {
    return c;
  }
  ADD_FAILURE() << "no check failed";
  return failed_check();
}

}  // namespace morvik_test

#endif
