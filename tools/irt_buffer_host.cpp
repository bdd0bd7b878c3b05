// The buffer host: reads an input document, hands it to the planning library's buffer entry
// Scheduling or Preplanning as a host application does, and writes the documents it gets back.
//   irt_buffer_host Scheduling|Preplanning <input> <output> <error>
// The exit status is the job's result; 1 when the host itself could not run the job (a result
// code is never 1).
#include <cstdio>
#include <cstring>
#include <string>

#include "irt_planner.h"

namespace {

bool read_whole(const char* path, std::string& text) {
  FILE* in = fopen(path, "rb");
  if (!in) return false;
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, in)) > 0) text.append(buffer, n);
  bool ok = !ferror(in);
  fclose(in);
  return ok;
}

// A null document writes no file, as the file driver writes none.
bool write_whole(const char* path, const char* bytes, int length) {
  if (!bytes) return true;
  FILE* out = fopen(path, "wb");
  if (!out) return false;
  bool ok = fwrite(bytes, 1, (size_t)length, out) == (size_t)length;
  return fclose(out) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  bool preplan = argc == 5 && strcmp(argv[1], "Preplanning") == 0;
  if (argc != 5 || (!preplan && strcmp(argv[1], "Scheduling") != 0)) {
    fprintf(stderr, "usage: %s Scheduling|Preplanning <input> <output> <error>\n",
            argc > 0 ? argv[0] : "irt_buffer_host");
    return 1;
  }
  std::string input;
  if (!read_whole(argv[2], input) || input.size() > 0x7fffffff) {
    fprintf(stderr, "can not read %s\n", argv[2]);
    return 1;
  }
  char* output = nullptr;
  char* error = nullptr;
  int output_len = 0;
  int error_len = 0;
  int result = (preplan ? Preplanning : Scheduling)(input.data(), (int)input.size(), &output,
                                                     &output_len, &error, &error_len);
  bool written = write_whole(argv[3], output, output_len) && write_whole(argv[4], error, error_len);
  irtp_cleanup();
  if (!written) {
    fprintf(stderr, "can not write the documents\n");
    return 1;
  }
  return result;
}
