// The stand-alone program: options -l (log file), -o (output document), -p (preplanning) and
// -t (trace level), a base name from which the job's file names follow, then options of the
// driver. The file names are built anew in every call.
#include "planner/job/exe_wrapper.h"

#include <cstdio>

#include "Morvik/assertion.h"
#include "Morvik/cmdline.h"
#include "Morvik/string.h"
#include "planner/job/driver.h"

namespace {

const char* const USAGE = " {options} base-name {options}; try -? or foo -?";

struct program_options {
  bool logfile = false;
  bool output = false;
  bool preplan = false;
  int trace = 0;
};

struct job_files {
  morvik::string input;
  morvik::string output;
  morvik::string error;
  morvik::string log;
};

// A base name that ends with ".xml" is the input itself; the other names then drop ".xml" and
// the first "Q9Vardel" and "_input_" in it.
job_files file_names(const char* base) {
  job_files f;
  morvik::string b(base);
  morvik::string stem = b;
  if (b.ends_with(".xml")) {
    f.input = b;
    stem.strip_suffix(".xml");
    if (stem.find_from("Q9Vardel", 0) >= 0) stem = stem.remove("Q9Vardel", 1);
    if (stem.find_from("_input_", 0) >= 0) stem = stem.remove("_input_", 1);
  } else {
    f.input = b + "_input.xml";
  }
  f.error = stem + "_error.xml";
  f.output = stem + "_output.xml";
  f.log = stem + "_log";
  return f;
}

}  // namespace

int wrapper_main(int argc, char** argv) {
  if (argc < 1 || !argv || !argv[0]) return MISCELLANEOUS_ERROR;
  if (!morvik::morvik_is_initialized()) morvik::morvik_init(argv[0], nullptr, 1, true, true);
  program_options options;
  int args = argc;
  char** argp = argv;
  {
    // Only one registry may exist at a time, and the driver builds its own.
    morvik::cmdline registry(USAGE, stderr);
    registry.define('l', "logfile", "write logfile", &options.logfile, false, true);
    registry.define('o', "output", "generate output", &options.output, false, true);
    registry.define('p', "preplan", "perform only preplanning, no scheduling", &options.preplan,
                    false, true);
    registry.define('t', "trace", "trace level to use", &options.trace, true, true);
    if (registry.parse(&args, &argp) < 0) return MISCELLANEOUS_ERROR;
    // Without a base name there are no files to name: a faulty command line like any other.
    if (args < 1) {
      fprintf(stderr, "need base name\n");
      registry.usage();
      fflush(stderr);
      return MISCELLANEOUS_ERROR;
    }
    registry.clear();
  }
  job_files files = file_names(argp[0]);

  // The program name, the arguments after the base name, then the program's own options that
  // the driver shares.
  char preplan_option[] = "-p";
  char trace_option[256];
  morvik::buffer_printf(trace_option, sizeof trace_option, "-t %d", options.trace);
  int n = 0;
  char** driver_argv = new char*[(size_t)args + 3];
  driver_argv[n++] = argv[0];
  for (int i = 1; i < args; ++i) driver_argv[n++] = argp[i];
  if (options.preplan) driver_argv[n++] = preplan_option;
  if (options.trace != 0) driver_argv[n++] = trace_option;
  driver_argv[n] = nullptr;

  int result = irt_planning(n, driver_argv, files.input.c_str(),
                            options.output ? files.output.c_str() : nullptr, files.error.c_str(),
                            options.logfile ? files.log.c_str() : nullptr);
  delete[] driver_argv;
  printf("irt_planning returned %s\n", result_name(result));
  printf("hit a key to terminate");
  fflush(stdout);
  return result;
}
