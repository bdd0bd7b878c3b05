// An anonymous scratch file for a test's streams. The C runtime's tmpfile() can fail when
// several test programs start at one moment under Wine: two of them draw the same temporary
// name and the exclusive open of one fails. Another draw then succeeds.
#pragma once

#include <cstdio>

namespace morvik_test {

inline std::FILE* scratch_file() {
  for (int attempt = 0; attempt < 100; ++attempt)
    if (std::FILE* f = std::tmpfile()) return f;
  return nullptr;
}

}  // namespace morvik_test
