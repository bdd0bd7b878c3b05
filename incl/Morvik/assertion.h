// Checks, termination and library start-up: the one process-wide assertion hook, the three kinds
// of failed check (assertion, fatal error, out of memory), the library's error stream and
// morvik_init. Every guarded point of the library and the planner reports through the macros below.
// Invariant: a failed check never returns to its caller; a hook that returns ends the process.
#ifndef MORVIK_ASSERTION_H
#define MORVIK_ASSERTION_H

#include <cstdint>

namespace morvik {

// file, line, expression ("terminated" for a fatal error), message, the context word given at
// installation.
typedef void (*assertion_hook)(const char* file, unsigned line, const char* expression,
                               const char* message, uintptr_t context);

void set_assertion_handler(assertion_hook hook, uintptr_t context);
assertion_hook assertion_handler();

[[noreturn]] void assertion_failed(const char* file, unsigned line, const char* expression,
                                   const char* message);
[[noreturn]] void fatal_error(const char* file, unsigned line, const char* message);
[[noreturn]] void out_of_memory_at(const char* file, unsigned line, const char* what);

// A check that fails inside a destructor. While another exception unwinds, a throwing hook would
// call std::terminate, so the failure is then only written to standard error and the destructor
// goes on; otherwise it is a normal failed assertion (destructors using it are noexcept(false)).
void destructor_check_failed(const char* file, unsigned line, const char* expression,
                             const char* message) noexcept(false);

[[noreturn]] void assert_abort();
int report_system_error(const char* prefix, bool fatal);
[[noreturn]] void out_of_memory();
void error_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

void morvik_init(const char* program_name, const char* error_file, int leak_level, bool flag,
                 bool terminate);
bool morvik_is_initialized();

}  // namespace morvik

#define MORVIK_ASSERT(expr, message)                                                     \
  ((expr) ? (void)0 : ::morvik::assertion_failed(__FILE__, __LINE__, #expr, message))

// For checks whose reported expression text is fixed independently of how the code spells it.
#define MORVIK_ASSERT_TEXT(expr, text, message)                                          \
  ((expr) ? (void)0 : ::morvik::assertion_failed(__FILE__, __LINE__, text, message))

#define MORVIK_FATAL(message) ::morvik::fatal_error(__FILE__, __LINE__, message)

#define MORVIK_OUT_OF_MEMORY(what) ::morvik::out_of_memory_at(__FILE__, __LINE__, what)

#define MORVIK_DTOR_ASSERT(expr, message)                                                \
  ((expr) ? (void)0 : ::morvik::destructor_check_failed(__FILE__, __LINE__, #expr, message))

#endif
