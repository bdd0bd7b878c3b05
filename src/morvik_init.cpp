// The library's one-time start-up: program name, leak level, error stream and terminate flag.
// Invariant: runs at most once per process; the error file it opens stays open to the end.
#include <cstdio>
#include <cstdlib>

#include "Morvik/assertion.h"
#include "Morvik/memory.h"
#include "../platform/os.h"

namespace morvik {

bool g_terminate_flag = false;
FILE* g_error_stream = nullptr;  // null: standard error
const char* g_error_file_name = "stderr";
int g_error_lines = 0;

namespace {
const char* s_program_name = nullptr;
}  // namespace

bool morvik_is_initialized() { return s_program_name != nullptr; }

void morvik_init(const char* program_name, const char* error_file, int leak_level, bool flag,
                 bool terminate) {
  (void)flag;
  MORVIK_ASSERT_TEXT(!morvik_is_initialized(), "! morvik_is_initialized()",
                     "can't initialize twice");
  s_program_name = program_name ? program_name : "";
  if (leak_level == memory::NO_MEMORY)
    MORVIK_ASSERT_TEXT(morvik_mem.bytes_allocated() == 0, "morvik_mem.bytes_allocated() == 0",
                       "morvik_init too late, memory has been allocated");
  morvik_mem.set_leak_level(leak_level);
  FILE* stream = stderr;
  const char* name = "stderr";
  if (error_file) {
    char mode[4];
    stream = fopen(error_file, os_stream_mode("w", mode, sizeof mode));
    if (!stream) {
      fprintf(stderr, "can't open %s for output!\n", error_file);
      fflush(stderr);
      abort();
    }
    name = error_file;
  }
  g_terminate_flag = terminate;
  g_error_stream = stream;
  g_error_file_name = name;
}

}  // namespace morvik
