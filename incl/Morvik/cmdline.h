// The command-line option registry: a program defines its options (letter, long name, help text,
// type and the variable that receives the value) on the one cmdline handle, then parses argc and
// argv; clusters of short options, long options by prefix, usage text, value printing, required
// options and typed getters. Invariant: at most one registry exists at a time; every free
// function below reaches it through cmdline::instance().
#ifndef MORVIK_CMDLINE_H
#define MORVIK_CMDLINE_H

#include <cstdint>
#include <cstdio>

#include "Morvik/string.h"

namespace morvik {

class cmdline_registry;

class cmdline {
 public:
  // Builds the registry; usage is the text after the program name in the usage line (may be
  // null), out receives usage, values and the required-option messages (may be null).
  cmdline(const char* usage, FILE* out);
  ~cmdline() noexcept(false);
  cmdline(const cmdline&) = delete;
  cmdline& operator=(const cmdline&) = delete;

  static cmdline& instance();

  // The variable keeps its value until the option is given: its value now is the default.
  // Double, char and text options must take an argument.
  void define(char letter, const char* name, const char* help, int* value, bool has_arg,
              bool optional);
  void define(char letter, const char* name, const char* help, long* value, bool has_arg,
              bool optional);
  void define(char letter, const char* name, const char* help, bool* value, bool has_arg,
              bool optional);
  void define(char letter, const char* name, const char* help, double* value, bool has_arg,
              bool optional);
  void define(char letter, const char* name, const char* help, char* value, bool has_arg,
              bool optional);
  void define(char letter, const char* name, const char* help, char** value, bool has_arg,
              bool optional);
  void define(char letter, const char* name, const char* help, const char** value, bool has_arg,
              bool optional);
  void define(char letter, const char* name, const char* help, string* value, bool has_arg,
              bool optional);

  // Deletes every option; the registry stays for another set.
  void clear();

  // -2 help given, -3 print given, -1 a faulty command line; otherwise the number of arguments
  // consumed (argv[0] included), with argc and argv advanced past them.
  int parse(int* argc, char*** argv);

  void usage();
  void print();

  static bool given(const char* name);
  static bool given(char letter);
  static void get(const char* name, int* value);
  static void get(const char* name, double* value);
  static void get(const char* name, char* value);
  static void get(const char* name, bool* value);
  static void get(const char* name, char** value);
  static void get(const char* name, const char** value);
  static void get(const char* name, string* value);

  cmdline_registry* registry() const { return m_registry; }

 private:
  static cmdline* s_instance;
  cmdline_registry* m_registry;
};

struct cmdline_option;

// The help-text iterator's end mark: a pointer with all bits set.
inline const char* cmdline_end_mark() { return reinterpret_cast<const char*>(~(uintptr_t)0); }

// Free access to the single registry.
cmdline_option* cmdline_find(const char* name);
bool cmdline_given(const char* name);
bool cmdline_given(char letter);
void cmdline_set_given(const char* name);
// Sets the option's value from a text as if it had been given with it; with copy, a text option
// keeps a copy of its own (freed with the option). False when the text cannot be converted.
bool cmdline_set_value(const char* name, const char* text, bool copy);
void cmdline_get(const char* name, int* value);
void cmdline_get(const char* name, double* value);
void cmdline_get(const char* name, char* value);
void cmdline_get(const char* name, bool* value);
void cmdline_get(const char* name, char** value);
void cmdline_get(const char* name, const char** value);
void cmdline_get(const char* name, string* value);
// The usage text on the first call, then each option's help text in list order (null for an
// option without one), then cmdline_end_mark() on every further call.
const char* cmdline_next_help();

}  // namespace morvik

#endif
