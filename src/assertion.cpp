// The assertion hook, the three kinds of failed check, the end of the process, system error
// reports, the out-of-memory path and the library's error stream.
// Invariant: no failed check returns to the code that raised it.
#include "Morvik/assertion.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include "Morvik/memory.h"
#include "../platform/os.h"

namespace morvik {

namespace {

assertion_hook s_hook = nullptr;
uintptr_t s_hook_context = 0;

class morvik_bad_alloc : public std::bad_alloc {
 public:
  const char* what() const noexcept override { return "bad allocation"; }
};

// A hook is meant to end the job by throwing; one that returns must not let the caller go on.
[[noreturn]] void hook_returned(const char* file, unsigned line, const char* message) {
  fprintf(stderr, "%s:%u: assertion handler returned after: %s\n", file, line, message);
  fflush(stderr);
  assert_abort();
}

}  // namespace

// Defined with morvik_init: the terminate flag and the error stream.
extern bool g_terminate_flag;
extern FILE* g_error_stream;
extern const char* g_error_file_name;
extern int g_error_lines;

void set_assertion_handler(assertion_hook hook, uintptr_t context) {
  s_hook = hook;
  s_hook_context = context;
}

assertion_hook assertion_handler() { return s_hook; }

void assertion_failed(const char* file, unsigned line, const char* expression,
                      const char* message) {
  if (s_hook) {
    s_hook(file, line, expression, message, s_hook_context);
    hook_returned(file, line, message);
  }
  fprintf(stderr, "%s:%u: failed assertion '%s': %s\n", file, line, expression, message);
  fflush(stderr);
  assert_abort();
}

void fatal_error(const char* file, unsigned line, const char* message) {
  if (s_hook) {
    s_hook(file, line, "terminated", message, s_hook_context);
    hook_returned(file, line, message);
  }
  fprintf(stderr, "%s:%u: terminated because %s\n", file, line, message);
  fflush(stderr);
  assert_abort();
}

void out_of_memory_at(const char* file, unsigned line, const char* what) {
  fprintf(stderr, "%s:%u: out of memory %s\n", file, line, what);
  fflush(stderr);
  out_of_memory();
}

void destructor_check_failed(const char* file, unsigned line, const char* expression,
                             const char* message) noexcept(false) {
  if (std::uncaught_exceptions() > 0) {
    fprintf(stderr, "%s:%u: failed assertion '%s': %s\n", file, line, expression, message);
    fflush(stderr);
    return;
  }
  assertion_failed(file, line, expression, message);
}

void assert_abort() {
  if (g_terminate_flag) {
    g_terminate_flag = false;
    if (memory::exists()) morvik_mem.mark_terminating();
  }
  abort();
}

int report_system_error(const char* prefix, bool fatal) {
  if (!prefix) prefix = "";
  int code = os_last_error();
  char text[80];
  os_error_text(code, text, sizeof text);
  int count = fprintf(stderr, "%s\nError [%d] %s\n", prefix, code, text);
  if (fatal) fatal_error(__FILE__, __LINE__, "");
  return count;
}

void out_of_memory() {
  std::new_handler handler = std::get_new_handler();
  if (memory::exists()) morvik_mem.mark_terminating();
  if (!handler) throw morvik_bad_alloc();
  handler();
  // A handler that comes back has not made the memory appear for this request.
  throw morvik_bad_alloc();
}

void error_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list echo;
  va_copy(echo, args);
  FILE* out = g_error_stream ? g_error_stream : stderr;
  vfprintf(out, format, args);
  fflush(out);
  va_end(args);
  if (strchr(format, '\n')) ++g_error_lines;
  if (out != stderr) {
    if (g_error_lines == 15) {
      fprintf(stderr, "\n\nsee file %s for more error messages!\n", g_error_file_name);
      ++g_error_lines;
    }
    if (g_error_lines < 15) {
      vfprintf(stderr, format, echo);
      fflush(stderr);
    }
  }
  va_end(echo);
}

}  // namespace morvik
