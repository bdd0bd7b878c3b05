// The job drivers: irt_planning runs a job on named files, run_planning_work on a document in
// memory whose instances stay alive until irtp_cleanup; both build the job's single instances,
// read, route, schedule or preplan, write the documents and turn the error list's category flags
// into the result code. Invariant: no exception leaves a driver, and the assertion handler a
// driver installs is removed again when its job ends.
#ifndef PLANNER_DRIVER_H
#define PLANNER_DRIVER_H

#include <cstdint>

#include "Morvik/string.h"
#include "irt_planner.h"
#include "planner/model/version.h"

namespace morvik {
class file;
}

// mode of run_planning_work.
const int PLANNING_MODE = 0;
const int PREPLANNING_MODE = 1;

// One job at a time in the process: a claim made while another is held is refused with a line
// on standard error, and the job that asked returns INTERNAL_ERROR untouched by the running one.
// Held for the whole of a job, from before its first effect (a command-host entry's change of
// directory, the library's start-up) to after its last.
class job_claim {
 public:
  job_claim();
  ~job_claim();
  job_claim(const job_claim&) = delete;
  job_claim& operator=(const job_claim&) = delete;
  bool held() const { return m_held; }

 private:
  bool m_held;
};

// The file driver behind irt_planning, for a caller that holds the job claim.
int run_file_driver(int argc, char** argv, const char* input, const char* output,
                    const char* error, const char* log);

// The buffer driver behind Scheduling (mode 0) and Preplanning (mode 1).
int run_planning_work(const char* input_xml, int input_len, char** output_xml, int* output_len,
                      char** error_xml, int* error_len, int mode);

// The five fields of a command host's argument string, split at commas: working directory,
// input, output, error and log; text after a sixth comma is ignored. A string without a comma or
// with one in front assigns no field.
struct RunArguments {
  morvik::string m_dir;
  morvik::string m_input;
  morvik::string m_output;
  morvik::string m_error;
  morvik::string m_log;
};
RunArguments split_run_arguments(const char* text);

// "ALL_OK" ... "WARNINGS_ISSUED" for 0 ... -7; "UNKNOWN_RESULT" for anything else.
const char* result_name(int result);

// The result that the category flags of a job's error list give at the end of the job: syntax is
// tested before semantic. Flags without any category are a fatal "unknown error type".
int flags_result(int flags);

// The engine steps; both reach the problem and the solution through their single instances.
void route_step();
void schedule_step();

// Null or empty names, and names the process may not read, are not readable. A trailing path
// separator is ignored; the name is otherwise taken as the open takes it.
bool file_readable(const char* name);
// False with "no readable file %s found\n" on standard error.
bool open_input_file(const char* name, morvik::file& file);

// The drivers' assertion handler: logs the failed check, reports notice 40 and throws
// "assertion fired". Without an error list the notice goes to standard error.
void assertion_hook(const char* file, unsigned line, const char* expression, const char* message,
                    uintptr_t context);

// Passes a complete error document, from its third line on, to the discarding message sink.
void show_error_file(morvik::file& file);

#endif
