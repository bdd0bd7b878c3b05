// The error catalogue (numbered notices, each with a three-letter class) and the ErrorList,
// the job's single instance that writes the error document, queues the details of the next
// notice and accumulates the category flags from which the drivers derive the result code.
// Invariant: a notice of a terminating class ('t') never returns: it closes the document and
// throws "terminate"; the flags only accumulate during a job.
#ifndef PLANNER_ERROR_H
#define PLANNER_ERROR_H

#include <cstdio>

#include "Morvik/links.h"
#include "Morvik/listbase.h"
#include "Morvik/string.h"
#include "Morvik/xml_writer.h"

namespace morvik {
class tokenizer;
}  // namespace morvik

// One catalogue entry. The class letters: 'e' error / 'w' warning; 'x' syntax, 's' semantic,
// 'm' miscellaneous, 'i' internal; 't' terminate / 'c' continue. Messages go out through the
// writer's escaping: a "<" appears as "&lt;", while the references that 66, 67 and 69 carry as
// part of their text ("&lt;SFCRC16&gt;") are well-formed and stand as they are.
struct ErrorEntry {
  int m_nr;
  const char* m_class;
  const char* m_message;
};

const int ERROR_CATALOGUE_SIZE = 81;

// The whole table: numbers 1 to 76 as first laid down, then the notices we add, all in order.
const ErrorEntry* error_catalogue();
// The entry with that number; a number outside the catalogue is the fatal "error not found".
const ErrorEntry* find_error(int nr);

// Category flags of ErrorList::m_flags.
const int ERROR_FLAG_WARNING = 1;
const int ERROR_FLAG_ERROR = 2;
const int ERROR_FLAG_SYNTAX = 4;
const int ERROR_FLAG_SEMANTIC = 8;
const int ERROR_FLAG_MISC = 16;
const int ERROR_FLAG_INTERNAL = 32;

// A detail queued for the next notice; it lives until that notice writes and deletes it.
class ErrorParam : public morvik::slnk {
 public:
  ErrorParam(const char* name, const morvik::string& value) : m_name(name), m_value(value) {}
  ~ErrorParam() noexcept(false) {}

  morvik::string m_name;
  morvik::string m_value;
};

class ErrorList {
 public:
  static ErrorList* s_instance;

  // A file job: the document goes to the error file's stream; the input name is copied.
  ErrorList(FILE* stream, const char* input_name);
  // A buffer job: the document is kept in memory, input name "irt_planning_work".
  ErrorList();
  ~ErrorList() noexcept(false);
  ErrorList(const ErrorList&) = delete;
  ErrorList& operator=(const ErrorList&) = delete;

  // The single instance; without one the failed check "not yet instantiated".
  static ErrorList& instance();

  // Opens the root element IRT_PlanningErrors with the attribute Input; the drivers call it
  // right after building the list.
  void start_root();

  void add_param(const char* name, int value);
  void add_param(const char* name, const char* text);
  // Writes notice nr with the queued details and applies its class; returns only for 'c'.
  void add(int nr);

  // The same three through the single instance, for reporters that may run while no ErrorList
  // exists (the drivers' assertion handler): then the notice goes to standard error as one line,
  // without any check that could fail and call the handler again.
  static void report_param(const char* name, int value);
  static void report_param(const char* name, const char* text);
  static void report(int nr);

  morvik::xml_writer m_writer;
  int m_flags;
  char* m_input_name;
  morvik::tokenizer* m_tokenizer;
  morvik::islist<ErrorParam> m_params;

 private:
  void write_details();
  void apply_category(const ErrorEntry& e);
};

#endif
