// The job drivers, their file helpers, the assertion handler and the buffer job's kept instances.
// A file job keeps every single instance in its own frame and releases it on every way out; a
// buffer job keeps its five instances in the pointers below until irtp_cleanup, so that the
// documents it handed out stay valid. Invariant: whatever fails inside a job ends in the
// driver's own handler and becomes a result code; nothing is thrown to the caller.
#include "planner/job/driver.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "Morvik/assertion.h"
#include "Morvik/cmdline.h"
#include "Morvik/file.h"
#include "Morvik/memory.h"
#include "Morvik/string.h"
#include "planner/input/input.h"
#include "planner/model/canonical.h"
#include "planner/model/error.h"
#include "planner/model/gui.h"
#include "planner/model/problem.h"
#include "planner/model/solution.h"
#include "planner/output/digests.h"
#include "planner/output/output.h"
#include "planner/preplan/preplan.h"
#include "planner/route/route.h"
#include "planner/schedule/schedule.h"
#include "platform/os.h"

namespace {

const char* const USAGE = " {options} base-name {options}; try -? or foo -?";
const char* const BUFFER_JOB_NAME = "irt_planning_work";

// ---- the buffer job's kept instances, released by irtp_cleanup ----
Digests* s_kept_digests = nullptr;
ErrorList* s_kept_errors = nullptr;
Solution* s_kept_solution = nullptr;
Preplanner* s_kept_preplanner = nullptr;
Problem* s_kept_problem = nullptr;
// The output document handed to the caller, owned here until irtp_cleanup.
char* s_kept_output = nullptr;

// Set while a job, or the release of a buffer job's instances, runs: the single instances and
// the assertion handler belong to the process, so a second job must not start beside it.
std::atomic<bool> s_job_running{false};

// Set while the handler runs: a check that fails inside it (in the error list, say) must not
// call it again.
bool s_in_hook = false;
// Set once a file job has closed its error file: the error list's writer must not write into
// the closed stream when a check fails while the job's instances go.
bool s_error_file_closed = false;

// Installs the drivers' handler for one job and puts back the one that was there before.
class hook_scope {
 public:
  hook_scope() : m_previous(morvik::assertion_handler()) {
    morvik::set_assertion_handler(&assertion_hook, 0);
    s_error_file_closed = false;
  }
  ~hook_scope() { morvik::set_assertion_handler(m_previous, 0); }
  hook_scope(const hook_scope&) = delete;
  hook_scope& operator=(const hook_scope&) = delete;

 private:
  morvik::assertion_hook m_previous;
};

// One instance of a job, deleted when the holder leaves its frame. Holders are declared in the
// order the instances are built, so they are destroyed in the reverse order.
template <class T>
class holder {
 public:
  holder() : m_object(nullptr) {}
  ~holder() noexcept(false) { reset(); }
  holder(const holder&) = delete;
  holder& operator=(const holder&) = delete;

  template <class... Args>
  T* make(Args&&... args) {
    m_object = new T(std::forward<Args>(args)...);
    return m_object;
  }
  T* get() const { return m_object; }
  void reset() {
    T* object = m_object;
    m_object = nullptr;
    delete object;
  }

 private:
  T* m_object;
};

// The error list of a file job; its category flags are kept in the driver's own variable when
// it goes, since the handler maps them after every job object is gone.
class error_list_holder {
 public:
  explicit error_list_holder(int& flags) : m_flags(flags) {}
  ~error_list_holder() noexcept(false) {
    if (!m_list) return;
    m_flags = m_list->m_flags;
    ErrorList* list = m_list;
    m_list = nullptr;
    delete list;
  }
  error_list_holder(const error_list_holder&) = delete;
  error_list_holder& operator=(const error_list_holder&) = delete;

  ErrorList* make(FILE* stream, const char* input) {
    m_list = new ErrorList(stream, input);
    return m_list;
  }

 private:
  int& m_flags;
  ErrorList* m_list = nullptr;
};

// The option registry of a file job with the driver's options, in the order of the usage text.
struct driver_options {
  bool version = false;
  int trace = 0;
  bool steiner = false;
  int rip_ups = 1;
  char rip_mode = 'd';
  bool no_catch = false;
  bool errors = false;
  bool graph = false;
  bool network = false;
  bool preplan = false;

  void define(morvik::cmdline& registry) {
    registry.define('v', "version", "print version", &version, false, true);
    registry.define('t', "trace", "trace options", &trace, true, true);
    registry.define('s', "steiner", "make Steiner trees", &steiner, false, true);
    registry.define('r', "rip_ups", "number of rip_up passes", &rip_ups, true, true);
    registry.define('m', "rip_mode", "ripup_mode, a/d all/dense", &rip_mode, true, true);
    registry.define('c', "no_catch", "do not catch signals", &no_catch, false, true);
    registry.define('e', "errors", "show error file", &errors, false, true);
    registry.define('g', "graph", "write graph and exit", &graph, false, true);
    registry.define('n', "network", "write logical network and exit", &network, false, true);
    registry.define('p', "preplan", "perform only preplanning, no scheduling", &preplan, false,
                    true);
  }
};

// An output, error or log file of a file job: created for reading and writing in binary mode
// with a 4096-byte buffer. The driver closes it itself, so that a write the disk refused is a
// result of the job rather than a failed check in the middle of tearing it down.
class output_file {
 public:
  output_file() : m_stream(nullptr) {}
  ~output_file() { close(); }
  output_file(const output_file&) = delete;
  output_file& operator=(const output_file&) = delete;

  bool open(const char* name) {
    m_stream = fopen(name, "w+b");
    if (m_stream) setvbuf(m_stream, nullptr, _IOFBF, morvik::file::PAGE_BUFFER);
    return m_stream != nullptr;
  }
  FILE* stream() const { return m_stream; }
  bool is_open() const { return m_stream != nullptr; }
  // Drops what was written: the file, opened again as open does, is left empty.
  void empty(const char* name) {
    if (!m_stream) return;
    m_stream = freopen(name, "w+b", m_stream);
  }
  // False when any byte written to the file did not reach it.
  bool close() {
    if (!m_stream) return true;
    bool written = fflush(m_stream) == 0 && !ferror(m_stream);
    if (fclose(m_stream) != 0) written = false;
    m_stream = nullptr;
    return written;
  }

 private:
  FILE* m_stream;
};

void refuse_for_writing(const char* name) {
  fprintf(stderr, "file %s can not be opened for writing\n", name);
  fflush(stderr);
}

// input: the job's input file, which a document written over it would truncate while it is
// still mapped for reading.
bool open_output_file(const char* name, const char* input, output_file& file) {
  if (!name) return true;
  if (!*name || morvik::os_same_file(name, input) || !morvik::file::is_writable(name) ||
      !file.open(name)) {
    refuse_for_writing(name);
    return false;
  }
  return true;
}

// Two of the written files that lead to one file would be written over each other, the later
// document cutting the earlier one short; such a job is refused before any file is created.
// The later name of such a pair is the one refused.
bool written_files_distinct(const char* output, const char* error, const char* log) {
  const char* names[] = {output, error, log};
  for (int later = 1; later < 3; ++later)
    for (int earlier = 0; earlier < later; ++earlier) {
      if (!names[later] || !names[earlier]) continue;
      if (strcmp(names[later], names[earlier]) == 0 ||
          morvik::os_same_target(names[later], names[earlier])) {
        refuse_for_writing(names[later]);
        return false;
      }
    }
  return true;
}

// Closes a written document's file; a refused write ends the job with -4.
bool close_document(output_file& file, const char* name) {
  if (file.close()) return true;
  fprintf(stderr, "file %s could not be written completely\n", name);
  fflush(stderr);
  return false;
}

// The base name of a file job: the input name less a trailing ".xml", then less "_input".
morvik::string base_name(const char* input) {
  morvik::string base(input);
  base.strip_suffix(".xml");
  base.strip_suffix("_input");
  return base;
}

// Solution states a job must reach to write its output document.
int32_t output_state(bool preplan) {
  return preplan ? Solution::PREPLANNED : Solution::SCHEDULED;
}

// A failed routing leaves the job without output; without an error notice that must still not
// read as a success.
bool failed_without_error(int32_t state, bool preplan, int flags) {
  return state != output_state(preplan) && (flags & ERROR_FLAG_ERROR) == 0;
}

void compute_input_digest() {
  canonize_input(*Problem::s_instance);
  Digests::s_instance->compute_input_digest();
}

// A document without <Globals> reads without a notice but gives none of the settings a job needs
// (Reductions among them, so the arrays of the levels stay without storage): it is refused as an
// empty <Globals> would be.
int read_input(bool preplan) {
  int read = preplan ? read_preplanning_input() : read_planning_input();
  if ((read == ALL_OK || read == WARNINGS_ISSUED) && Problem::s_instance->m_reductions.empty())
    return refuse_missing_globals(preplan);
  return read;
}

// Routing, then scheduling or preplanning when the messages were routed.
void plan(bool preplan) {
  route_step();
  if (Solution::s_instance->m_state != Solution::ROUTED) return;
  if (preplan)
    Preplanner::s_instance->run();
  else
    schedule_step();
}

// The output document in the state that allows it; text and length are the caller's variables
// of a buffer job, null in a file job.
void write_output(bool preplan, char** text, int* length) {
  Solution& solution = *Solution::s_instance;
  if (solution.m_state != output_state(preplan)) return;
  if (!preplan) {
    canonize_output(solution);
    std::vector<MsgPort*> hops = solution_hops();
    Digests::s_instance->solution_output_digest(hops);
    write_planning_output(text, length, std::move(hops));
  } else {
    Digests::s_instance->preplanner_output_digest();
    write_preplanning_output(text, length);
  }
}

// Whether an option vector can be read at all: a null vector or a null argument would be
// followed by the registry.
bool arguments_readable(int argc, char** argv) {
  if (argc < 1 || !argv) return false;
  for (int i = 0; i < argc; ++i)
    if (!argv[i]) return false;
  return true;
}

// What a file job leaves to the driver's handler: its flags and whether a document was cut short.
struct file_job_state {
  int flags = 0;
  bool write_failed = false;
};

// Steps 3 to 22 of a file job; a job that ends with notices leaves by "terminate". The error
// file and the log are the caller's, so that their closing is checked on every way out.
int run_file_job(int argc, char** argv, const char* input, const char* output, const char* error,
                 const char* log, output_file& error_file, output_file& log_stream,
                 file_job_state& state) {
  driver_options options;
  holder<morvik::cmdline> registry;
  registry.make(USAGE, stderr);
  options.define(*registry.get());
  int args = argc;
  char** argp = argv;
  if (registry.get()->parse(&args, &argp) < 0) return MISCELLANEOUS_ERROR;
  if (options.version) {
    printf("Version %s compiled %s\n", IRT_VERSION, compile_date());
    fflush(stdout);
    return ALL_OK;
  }
  if (!options.no_catch) morvik::morvik_mem.disable_leak_report();

  // Each job deletes only the instances it made: one that another job left stays where it is.
  holder<Digests> digests;
  digests.make()->options_digest(options.steiner, options.rip_ups, options.rip_mode);

  morvik::file input_file;
  if (!open_input_file(input, input_file)) return RESOURCE_ERROR;
  output_file output_stream;
  // Unlike the output and the log, the error document cannot be left out.
  if (!written_files_distinct(output, error ? error : "", log) ||
      !open_output_file(output, input, output_stream) ||
      !open_output_file(error ? error : "", input, error_file) ||
      !open_output_file(log, input, log_stream))
    return RESOURCE_ERROR;

  error_list_holder errors(state.flags);
  ErrorList* list = errors.make(error_file.stream(), input);
  list->start_root();

  holder<Problem> problem;
  morvik::string base = base_name(input);
  problem.make(base.c_str(), &input_file, output ? output_stream.stream() : nullptr,
               error_file.stream(), log ? log_stream.stream() : stdout, options.trace);
  holder<Preplanner> preplanner;
  preplanner.make();
  Preplanner::reset_numbering();
  problem.get()->m_preplan = options.preplan;

  // Ends the error document and closes its file; a document that did not reach the disk is
  // remembered for the result.
  // A closed stream stays out of the Problem's reach: a check that fails while the job's
  // instances go would log through it.
  auto finish_error_document = [&]() {
    input_file.close();
    list->m_writer.end_all();
    problem.get()->m_error = nullptr;
    s_error_file_closed = true;
    if (!close_document(error_file, error)) state.write_failed = true;
  };
  auto show_errors = [&]() {
    morvik::file shown;
    if (options.errors && open_input_file(error, shown)) show_error_file(shown);
  };

  int read = read_input(options.preplan);
  if (read != ALL_OK && read != WARNINGS_ISSUED) {
    finish_error_document();
    show_errors();
    return read;
  }
  compute_input_digest();
  holder<Solution> solution;
  solution.make();
  if (options.preplan) preplanner.get()->check_reachability();
  plan(options.preplan);
  int32_t final_state = solution.get()->m_state;
  if (output && final_state == output_state(options.preplan)) {
    try {
      write_output(options.preplan, nullptr, nullptr);
    } catch (...) {
      // A job that ends while its document is written leaves the output file empty, as every
      // other failed job does: a document cut short must not pass for a plan.
      problem.get()->m_output = nullptr;
      output_stream.empty(output);
      throw;
    }
    problem.get()->m_output = nullptr;
    if (!close_document(output_stream, output)) state.write_failed = true;
  }
  log_printf("total memory used %d kByte (from allocated chunks)\n",
             morvik::morvik_mem.chunks_allocated() * 4);
  finish_error_document();
  if (log) problem.get()->m_log = nullptr;
  if (!close_document(log_stream, log)) state.write_failed = true;
  if (list->m_flags == 0)
    return failed_without_error(final_state, options.preplan, 0) ? FEASIBILITY_ERROR : ALL_OK;
  show_errors();
  if (failed_without_error(final_state, options.preplan, list->m_flags)) return FEASIBILITY_ERROR;
  throw "terminate";
}

// The Problem that the running buffer job made; null until then, so that a job refused for the
// instances an earlier job left never writes through that job's out-parameters.
Problem* s_job_problem = nullptr;

// A buffer job that a failed check ended still hands back its error document, ended after
// notice 40, as a file job leaves its error file.
void deliver_kept_errors() {
  if (!s_kept_errors || !s_kept_problem || s_kept_problem != s_job_problem) return;
  try {
    s_kept_errors->m_writer.end_all();
    s_kept_problem->deliver_error_document(s_kept_errors->m_writer);
  } catch (...) {
  }
}

// Steps 2 to 11 of a buffer job. The kept instances stay when it returns or throws.
int run_buffer_job(const char* input_xml, int input_len, char** output_xml, int* output_len,
                   char** error_xml, int* error_len, bool preplan) {
  morvik::morvik_mem.disable_leak_report();
  s_kept_digests = new Digests();
  s_kept_digests->options_digest(false, 1, 'd');
  s_kept_errors = new ErrorList();
  s_kept_errors->start_root();
  morvik::file input;
  input.open_memory(input_xml, (size_t)input_len);
  // The kept Problem must not point at the input once this frame is gone.
  struct input_release {
    ~input_release() {
      if (s_kept_problem) s_kept_problem->m_input = nullptr;
    }
  } release;
  // The output document comes back from its writer; the Problem hands out only the errors.
  s_kept_problem = new Problem(&input, nullptr, nullptr, error_xml, error_len);
  s_job_problem = s_kept_problem;
  s_kept_problem->m_preplan = preplan;
  if (preplan) {
    s_kept_preplanner = new Preplanner();
    Preplanner::reset_numbering();
  }
  int read = read_input(preplan);
  if (read != ALL_OK && read != WARNINGS_ISSUED) {
    s_kept_errors->m_writer.end_all();
    s_kept_problem->deliver_error_document(s_kept_errors->m_writer);
    return read;
  }
  compute_input_digest();
  s_kept_solution = new Solution();
  if (preplan) s_kept_preplanner->check_reachability();
  plan(preplan);
  int32_t final_state = s_kept_solution->m_state;
  if (output_xml && final_state == output_state(preplan)) {
    int length = 0;
    write_output(preplan, &s_kept_output, &length);
    *output_xml = s_kept_output;
    if (output_len) *output_len = length;
  }
  s_kept_errors->m_writer.end_all();
  s_kept_problem->deliver_error_document(s_kept_errors->m_writer);
  int flags = s_kept_errors->m_flags;
  if (failed_without_error(final_state, preplan, flags)) return FEASIBILITY_ERROR;
  if (flags == 0) return ALL_OK;
  throw "terminate";
}

}  // namespace

const char* result_name(int result) {
  static const char* const NAMES[] = {"ALL_OK",         "SYNTAX_ERROR",        "SEMANTICAL_ERROR",
                                      "FEASIBILITY_ERROR", "RESOURCE_ERROR",   "INTERNAL_ERROR",
                                      "MISCELLANEOUS_ERROR", "WARNINGS_ISSUED"};
  if (result > 0 || result < WARNINGS_ISSUED) return "UNKNOWN_RESULT";
  return NAMES[-result];
}

int flags_result(int flags) {
  if (!(flags & ERROR_FLAG_ERROR)) return WARNINGS_ISSUED;
  if (flags & ERROR_FLAG_SYNTAX) return SYNTAX_ERROR;
  if (flags & ERROR_FLAG_SEMANTIC) return SEMANTICAL_ERROR;
  if (flags & ERROR_FLAG_MISC) return MISCELLANEOUS_ERROR;
  if (flags & ERROR_FLAG_INTERNAL) return INTERNAL_ERROR;
  MORVIK_FATAL("unknown error type");
}

void route_step() { route_messages(); }

void schedule_step() { run_scheduler(); }

bool file_readable(const char* name) {
  if (!name || !*name) return false;
  // The name is tested as the open takes it: a '\\' is a separator only where the platform
  // says so, so a name never passes this test and then fails to open.
  morvik::normalized_path p(name);
  if (p.is_empty()) return false;
  // A directory passes the access test but cannot be read as a document.
  return morvik::os_path_status(p.c_str(), nullptr) == morvik::OS_PATH_REGULAR &&
         morvik::os_file_readable(p.c_str());
}

bool open_input_file(const char* name, morvik::file& file) {
  if (!file_readable(name)) {
    fprintf(stderr, "no readable file %s found\n", name ? name : "(null)");
    fflush(stderr);
    return false;
  }
  file.open(name, nullptr, "r", true, morvik::file::PAGE_BUFFER);
  return true;
}

void assertion_hook(const char* file, unsigned line, const char* expression, const char* message,
                    uintptr_t) {
  if (s_in_hook) {
    fprintf(stderr, "%s:%u: failed assertion '%s': %s\n", file, line, expression, message);
    fflush(stderr);
    throw "assertion fired";
  }
  s_in_hook = true;
  struct leave {
    ~leave() { s_in_hook = false; }
  } leave_hook;
  log_printf("failed assertion %s %s in file %s lineXY %d\n", expression, message, file, line);
  show_message("failed assertion %s %s in file %s line %d\n", expression, message, file, line);
  if (s_error_file_closed) {
    fprintf(stderr, "%s:%u: failed assertion '%s': %s\n", file, line, expression, message);
    fflush(stderr);
  } else {
    ErrorList::report(40);
  }
  throw "assertion fired";
}

void show_error_file(morvik::file& file) {
  if (!file.rewind()) return;
  for (int skip = 0; skip < 2; ++skip)
    if (!file.get_line()) return;
  show_message("\n");
  while (const char* line = file.get_line()) show_message("%s\n", line);
  show_message("\n");
}

job_claim::job_claim() : m_held(!s_job_running.exchange(true)) {
  if (m_held) return;
  fprintf(stderr, "a job is already running; this one is refused\n");
  fflush(stderr);
}

job_claim::~job_claim() {
  if (m_held) s_job_running.store(false);
}

int irt_planning(int argc, char** argv, const char* input, const char* output, const char* error,
                 const char* log) {
  job_claim claim;
  if (!claim.held()) return INTERNAL_ERROR;
  return run_file_driver(argc, argv, input, output, error, log);
}

int run_file_driver(int argc, char** argv, const char* input, const char* output,
                    const char* error, const char* log) {
  int result = INTERNAL_ERROR;
  try {
    if (!morvik::morvik_is_initialized())
      morvik::morvik_init(argc > 0 && argv && argv[0] ? argv[0] : "irt_planning", nullptr, 1,
                          true, true);
    // The error file outlives every other object of the job: the error list's writer closes
    // what is still open into it while the job unwinds.
    output_file error_file;
    output_file log_file;
    file_job_state state;
    {
      hook_scope hook;
      try {
        if (!arguments_readable(argc, argv)) {
          fprintf(stderr, "no program name in the argument vector\n");
          fflush(stderr);
          result = MISCELLANEOUS_ERROR;
        } else {
          result =
              run_file_job(argc, argv, input, output, error, log, error_file, log_file, state);
        }
      } catch (const char* what) {
        result = strcmp(what, "terminate") == 0 ? flags_result(state.flags) : INTERNAL_ERROR;
      } catch (...) {
        result = INTERNAL_ERROR;
      }
    }
    if (log_file.is_open() && !close_document(log_file, log)) state.write_failed = true;
    if (error_file.is_open() && !close_document(error_file, error)) state.write_failed = true;
    if (state.write_failed) result = RESOURCE_ERROR;
  } catch (...) {
    result = INTERNAL_ERROR;
  }
  return result;
}

int run_planning_work(const char* input_xml, int input_len, char** output_xml, int* output_len,
                      char** error_xml, int* error_len, int mode) {
  if (output_xml) *output_xml = nullptr;
  if (output_len) *output_len = 0;
  if (error_xml) *error_xml = nullptr;
  if (error_len) *error_len = 0;
  if (!input_xml || input_len < 0) {
    fprintf(stderr, "no input document given\n");
    fflush(stderr);
    return RESOURCE_ERROR;
  }
  job_claim claim;
  if (!claim.held()) return INTERNAL_ERROR;
  int result = INTERNAL_ERROR;
  try {
    if (!morvik::morvik_is_initialized())
      morvik::morvik_init(BUFFER_JOB_NAME, nullptr, 1, true, true);
    hook_scope hook;
    s_job_problem = nullptr;
    try {
      result = run_buffer_job(input_xml, input_len, output_xml, output_len, error_xml, error_len,
                              mode == PREPLANNING_MODE);
    } catch (const char* what) {
      if (strcmp(what, "terminate") == 0 && s_kept_errors) {
        result = flags_result(s_kept_errors->m_flags);
      } else {
        deliver_kept_errors();
        result = INTERNAL_ERROR;
      }
    } catch (...) {
      deliver_kept_errors();
      result = INTERNAL_ERROR;
    }
  } catch (...) {
    result = INTERNAL_ERROR;
  }
  return result;
}

void irtp_cleanup() {
  // The instances of a job that runs in another thread stay where they are.
  job_claim claim;
  if (!claim.held()) return;
  // A failed check while the instances go must not end the host: each release is caught, and
  // the rest are still released.
  hook_scope hook;
  auto release = [](auto*& kept) {
    auto* object = kept;
    kept = nullptr;
    try {
      delete object;
    } catch (...) {
    }
  };
  release(s_kept_digests);
  release(s_kept_errors);
  release(s_kept_solution);
  release(s_kept_preplanner);
  release(s_kept_problem);
  free(s_kept_output);
  s_kept_output = nullptr;
}
