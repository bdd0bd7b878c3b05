// Reads one planning input document into a fresh problem, as a job driver does before planning:
// the error document goes to standard output, the log (the problem statistics) to standard
// error, and the exit status is the reader's result (after a terminating notice, the result the
// drivers derive from the flags; after a failed check, -5 with notice 40).
// Usage: read_input <input file>. The fixture tests run it once per input document.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Morvik/assertion.h"
#include "Morvik/file.h"
#include "planner/input/xml_reader.h"
#include "planner/model/error.h"
#include "planner/model/gui.h"
#include "planner/model/problem.h"

namespace {

// As the drivers' handler: the failed check is logged, reported as notice 40 and ends the run.
void assertion_hook(const char* file, unsigned line, const char* expression, const char* message,
                    uintptr_t) {
  log_printf("failed assertion %s %s in file %s lineXY %d\n", expression, message, file, line);
  ErrorList::report(40);
  throw "assertion fired";
}

// The drivers' mapping after a terminating notice: syntax is tested before semantic.
int terminate_result(int flags) {
  if (!(flags & ERROR_FLAG_ERROR)) return -7;
  if (flags & ERROR_FLAG_SYNTAX) return -1;
  if (flags & ERROR_FLAG_SEMANTIC) return -2;
  if (flags & ERROR_FLAG_MISC) return -6;
  return -5;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s <input file>\n", argv[0]);
    return 2;
  }
  morvik::set_assertion_handler(&assertion_hook, 0);
  int result = -5;
  try {
    morvik::file input(argv[1], nullptr, "r", true);
    ErrorList errors(stdout, argv[1]);
    errors.start_root();
    try {
      Problem problem("read_input", &input, nullptr, stdout, stderr, 0);
      result = read_planning_input();
    } catch (const char* what) {
      result = strcmp(what, "terminate") == 0 ? terminate_result(errors.m_flags) : -5;
    }
    errors.m_writer.end_all();
  } catch (...) {
    // The input could not be opened (the drivers give -4 for that).
    fprintf(stderr, "read_input: cannot read %s\n", argv[1]);
    result = -4;
  }
  fflush(stdout);
  fflush(stderr);
  return result;
}
