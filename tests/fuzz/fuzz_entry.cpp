// libFuzzer target over one buffer entry: FUZZ_PREPLANNING selects Preplanning, otherwise
// Scheduling. Every input must end as one of the job result codes with a complete, well-formed
// error document (and, for a well-formed input, a well-formed output document where one comes
// back); anything else, and every crash, hang, sanitizer report or leak, is a finding.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "irt_planner.h"
#include "tests/fuzz/xml_well_formed.h"

namespace {

#ifdef FUZZ_PREPLANNING
const char* const g_entry_name = "Preplanning";
int run_entry(const char* in, int len, char** out, int* out_len, char** err, int* err_len) {
  return Preplanning(in, len, out, out_len, err, err_len);
}
#else
const char* const g_entry_name = "Scheduling";
int run_entry(const char* in, int len, char** out, int* out_len, char** err, int* err_len) {
  return Scheduling(in, len, out, out_len, err, err_len);
}
#endif

// Whether every byte beyond ASCII belongs to a valid UTF-8 sequence: the documents declare no
// other encoding, and the writer writes any other byte of the input as its reference.
bool valid_utf8(const char* text, size_t len) {
  for (size_t i = 0; i < len;) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    size_t n = b < 0x80 ? 1 : b >= 0xF5 ? 0 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
    if (n == 0 || len - i < n) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

[[noreturn]] void finding(const char* what, const char* document, int len) {
  fprintf(stderr, "%s: %s\n", g_entry_name, what);
  if (document) fprintf(stderr, "%.*s\n", len, document);
  abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Every allocation goes to the C runtime, so that the sanitizers see each one and its leak.
  setenv("MORVIK_LEAKLEVEL", "-2", 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  // A copy of its own, exactly as long as the input (not null when empty), so that a read beyond
  // its end is seen by the sanitizer.
  std::unique_ptr<char[]> input(new char[size]);
  if (size) memcpy(input.get(), data, size);
  char* output = nullptr;
  char* errors = nullptr;
  int output_len = -1;
  int errors_len = -1;
  int result = run_entry(input.get(), static_cast<int>(size), &output, &output_len, &errors,
                         &errors_len);
  if (result > ALL_OK || result < WARNINGS_ISSUED) finding("result out of range", nullptr, 0);
  if (!errors || errors_len <= 0) finding("no error document", nullptr, 0);
  const char* why = xml_fault(errors, static_cast<size_t>(errors_len), "IRT_PlanningErrors");
  if (why) finding(why, errors, errors_len);
  // The output repeats sections of the input as they stand, so it is well-formed only when the
  // input is.
  if (output && output_len > 0 && !xml_fault(input.get(), size, nullptr)) {
    why = xml_fault(output, static_cast<size_t>(output_len), nullptr);
    if (why) finding(why, output, output_len);
  }
  if (!valid_utf8(errors, static_cast<size_t>(errors_len)))
    finding("error document not UTF-8", errors, errors_len);
  if (output && !valid_utf8(output, static_cast<size_t>(output_len)))
    finding("output document not UTF-8", output, output_len);
  if (size && memcmp(input.get(), data, size) != 0) finding("the input was written into", nullptr, 0);
  irtp_cleanup();
  return 0;
}
