// Test support: a planning job through the buffer entry, its result and both documents with the
// compile time masked (the one part of a document that differs between two runs), so that two
// runs of one input under different switches of the planner can be compared byte for byte.
#ifndef MORVIK_TESTS_BUFFER_JOB_H
#define MORVIK_TESTS_BUFFER_JOB_H

#include <regex>
#include <string>

#include "irt_planner.h"

namespace buffer_test {

struct BufferJob {
  int result = 0;
  std::string output;
  std::string errors;
};

inline BufferJob run_buffer_job(const std::string& input) {
  BufferJob job;
  char* out = nullptr;
  char* err = nullptr;
  int out_len = 0;
  int err_len = 0;
  std::string text = input;
  job.result =
      Scheduling(text.data(), static_cast<int>(text.size()), &out, &out_len, &err, &err_len);
  const std::regex compiled("Compiled=\"[^\"]*\"");
  if (out)
    job.output = std::regex_replace(std::string(out, static_cast<size_t>(out_len)), compiled, "");
  if (err)
    job.errors = std::regex_replace(std::string(err, static_cast<size_t>(err_len)), compiled, "");
  irtp_cleanup();
  return job;
}

}  // namespace buffer_test

#endif
