// The library's exported entries besides irt_planning and irtp_cleanup: the two command-host
// entries, which run a file job in a working directory named by their argument string and end
// the process on a negative result (not when refused because another job runs), and the two
// buffer entries. Invariant: no exception leaves
// an entry, and the host's working directory is the same after a job as before it.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Morvik/string.h"
#include "planner/job/driver.h"
#include "platform/os.h"

namespace {

// An empty field names no file.
const char* file_name(const morvik::string& field) {
  return field.is_empty() ? nullptr : field.c_str();
}

// The host's working directory, kept for the length of one job whatever its length.
class saved_directory {
 public:
  saved_directory() : m_path(morvik::os_current_directory_copy()) {}
  ~saved_directory() {
    if (m_path && !morvik::os_change_directory(m_path)) {
      fprintf(stderr, "can not change back to directory %s\n", m_path);
      fflush(stderr);
    }
    free(m_path);
  }
  saved_directory(const saved_directory&) = delete;
  saved_directory& operator=(const saved_directory&) = delete;

  bool is_known() const { return m_path != nullptr; }

 private:
  char* m_path;
};

// A failed change of directory ends the job: files of the same names in the host's directory
// would otherwise be overwritten.
int run_in_directory(const char* text, bool preplan) {
  RunArguments fields = split_run_arguments(text);
  saved_directory saved;
  if (!saved.is_known()) {
    fprintf(stderr, "the working directory can not be read\n");
    fflush(stderr);
    return RESOURCE_ERROR;
  }
  if (!fields.m_dir.is_empty() && !morvik::os_change_directory(fields.m_dir.c_str())) {
    fprintf(stderr, "can not change to directory %s\n", fields.m_dir.c_str());
    fflush(stderr);
    return RESOURCE_ERROR;
  }
  static char program[] = "irt_planning";
  static char preplan_option[] = "-p";
  char* argv[] = {program, preplan_option, nullptr};
  return run_file_driver(preplan ? 2 : 1, argv, file_name(fields.m_input),
                         file_name(fields.m_output), file_name(fields.m_error),
                         file_name(fields.m_log));
}

void run_entry(const char* text, bool preplan) {
  // Claimed before the change of directory, which a running job's relative names would follow.
  // A job refused because another one runs returns to its host without ending the process:
  // that would end the running job with it.
  job_claim claim;
  if (!claim.held()) return;
  int result = INTERNAL_ERROR;
  try {
    result = run_in_directory(text, preplan);
  } catch (...) {
  }
  if (result < 0) {
    fflush(stdout);
    fflush(stderr);
    morvik::os_exit_process(result);
  }
}

}  // namespace

RunArguments split_run_arguments(const char* text) {
  RunArguments a;
  if (!text) return a;
  const char* comma = strchr(text, ',');
  if (!comma || comma == text) return a;
  a.m_dir = morvik::string(text, (int)(comma - text));
  morvik::string* rest[] = {&a.m_input, &a.m_output, &a.m_error, &a.m_log};
  for (morvik::string* field : rest) {
    const char* start = comma + 1;
    comma = strchr(start, ',');
    if (!comma) {
      *field = morvik::string(start);
      break;
    }
    *field = morvik::string(start, (int)(comma - start));
  }
  return a;
}

void IRT_STDCALL IRTRunPreplanner(void*, void*, char* args, int) { run_entry(args, true); }

void IRT_STDCALL IRTRunScheduler(void*, void*, char* args, int) { run_entry(args, false); }

int IRT_STDCALL Preplanning(const char* input_xml, int input_len, char** output_xml,
                            int* output_len, char** error_xml, int* error_len) {
  return run_planning_work(input_xml, input_len, output_xml, output_len, error_xml, error_len,
                           PREPLANNING_MODE);
}

int IRT_STDCALL Scheduling(const char* input_xml, int input_len, char** output_xml,
                           int* output_len, char** error_xml, int* error_len) {
  return run_planning_work(input_xml, input_len, output_xml, output_len, error_xml, error_len,
                           PLANNING_MODE);
}
