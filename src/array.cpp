// The failure path shared by the bounds checks of array and array2: the one place where a failed
// index check adds its line of bounds. Callers never return from it.
// Invariant: with a hook installed nothing is printed here; the hook sees a plain failed assertion.
#include "Morvik/array.h"

#include <cstdio>

#include "Morvik/assertion.h"

namespace morvik {

void bounds_check_failed(const char* file, unsigned line, const char* expression,
                         const char* message, const char* detail_format, int a, int b, int c) {
  if (assertion_handler()) assertion_failed(file, line, expression, message);
  // The bounds line must come between the assertion text and the abort, so the text is printed
  // here rather than by assertion_failed, which would abort first.
  fprintf(stderr, "%s:%u: failed assertion '%s': %s\n", file, line, expression, message);
  fprintf(stderr, detail_format, a, b, c);
  fflush(stderr);
  assert_abort();
}

}  // namespace morvik
