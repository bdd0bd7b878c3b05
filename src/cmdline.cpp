// The option registry behind cmdline: option records on one counted list, the parser of short
// clusters and long options, the usage and value printers and the typed getters.
// Invariant: after a parse the list holds the program's options in definition order followed by
// the built-in help and print options; define puts new options at the front until then.
#include "Morvik/cmdline.h"

#include <cstdio>
#include <cstring>

#include "Morvik/assertion.h"
#include "Morvik/listbase.h"
#include "Morvik/memory.h"
#include "Morvik/string.h"
#include "Morvik/utils.h"

namespace morvik {

namespace {
// The three forms of a text option's variable.
const char TEXT_CHARS = 0;
const char TEXT_CONST_CHARS = 1;
const char TEXT_STRING = 2;
}  // namespace

// One option and the tie to its program variable. m_value points at that variable, which the
// program owns; m_type says how to cast it: 'd' int, 'l' long, 'b' bool, 'f' double, 'c' char, 's'
// text in the form m_text_form. A wrong pairing of the two writes through a pointer of the wrong
// type.
struct cmdline_option : slnk {
  void* m_value = nullptr;
  bool m_has_arg = false;
  bool m_optional = true;
  bool m_given = false;
  char m_type = 'd';
  const char* m_long = nullptr;
  char m_short = 0;
  const char* m_help_text = nullptr;
  bool m_owns_value = false;
  char m_text_form = TEXT_CHARS;
  // The copy the option made, kept here so that only it is freed, whatever the program has
  // since put into its variable.
  char* m_copy = nullptr;

  ~cmdline_option() noexcept(false) { release_copy(); }

  // Serves both pointer forms, char** and const char**; for TEXT_STRING m_value is a string object
  // and must not be read through this.
  char** text_slot() const { return static_cast<char**>(m_value); }
  void release_copy() {
    if (m_owns_value) str_free(m_copy);
    m_copy = nullptr;
    m_owns_value = false;
  }
};

// State behind the single cmdline object. The usage text, option names and help texts are kept as
// the pointers passed in, so they must live as long as the registry.
class cmdline_registry {
 public:
  const char* m_usage = nullptr;
  // Null silences usage() and print(); messages about bad arguments go to stderr regardless.
  FILE* m_out = nullptr;
  const char* m_program = nullptr;
  islist<cmdline_option> m_options;
  cmdline_option* m_cursor = nullptr;
  bool m_failed = false;
  // This flag and m_print_given are the bool variables of the built-in options that parse adds, so
  // marking those options as given sets them.
  bool m_help_given = false;
  bool m_print_given = false;
  // The help-text iterator has handed out the usage text (its cursor then walks the options).
  bool m_cursor_started = false;
  bool m_cursor_done = false;

  ~cmdline_registry() noexcept(false) { m_options.destroy(); }
};

// Set by the constructor and cleared by the destructor; the free cmdline_ functions reach the
// registry through it.
cmdline* cmdline::s_instance = nullptr;

namespace {

// "-%c", "-%c / --%s" or "--%s", cut to 19 characters.
struct display_name {
  // A long name is cut, not overrun: 'o' with "output-directory" shows as "-o / --output-direc", 7
  // characters of prefix and 12 of the name.
  char text[20];
  explicit display_name(const cmdline_option* o) {
    if (o->m_short && o->m_long)
      snprintf(text, sizeof text, "-%c / --%s", o->m_short, o->m_long);
    else if (o->m_short)
      snprintf(text, sizeof text, "-%c", o->m_short);
    else
      snprintf(text, sizeof text, "--%s", o->m_long ? o->m_long : "");
  }
};

cmdline_registry* reg() { return cmdline::instance().registry(); }

cmdline_option* find_letter(cmdline_registry* r, char c) {
  for (cmdline_option* o : r->m_options)
    if (o->m_short == c) return o;
  return nullptr;
}

// Exact match, used by the getters and setters; abbreviations are accepted only on the command
// line, through find_prefix.
cmdline_option* find_name(cmdline_registry* r, const char* name) {
  for (cmdline_option* o : r->m_options)
    if (o->m_long && strcmp(o->m_long, name) == 0) return o;
  return nullptr;
}

// The first option in list order whose long name begins with the n characters of name. Options
// without a long name, and an empty name, match nothing.
cmdline_option* find_prefix(cmdline_registry* r, const char* name, size_t n) {
  // strncmp over zero characters reports equality, so without this test "--=x" would pick the
  // first option that has a long name.
  if (n == 0) return nullptr;
  for (cmdline_option* o : r->m_options)
    if (o->m_long && strncmp(o->m_long, name, n) == 0) return o;
  return nullptr;
}

cmdline_option* add_option(cmdline_registry* r, char letter, const char* name, const char* help,
                           void* value, char type, bool has_arg, bool optional) {
  cmdline_option* o = mem_new<cmdline_option>(MORVIK_SITE);
  o->m_value = value;
  o->m_has_arg = has_arg;
  o->m_optional = optional;
  o->m_type = type;
  o->m_long = name;
  o->m_short = letter;
  o->m_help_text = help;
  // Prepending leaves the list in reverse order of definition; parse turns it round once.
  r->m_options.prepend(o);
  return o;
}

// Given without a value: a bool becomes true, a number or character 1. A text variable keeps its
// value (an address of 1 would be no text at all).
void mark_given(cmdline_option* o) {
  // Also reached through cmdline_set_given, so the number and character cases serve options that
  // are defined to take an argument.
  o->m_given = true;
  switch (o->m_type) {
    case 'b': *static_cast<bool*>(o->m_value) = true; break;
    case 'd': *static_cast<int*>(o->m_value) = 1; break;
    case 'l': *static_cast<long*>(o->m_value) = 1; break;
    case 'f': *static_cast<double*>(o->m_value) = 1.0; break;
    case 'c': *static_cast<char*>(o->m_value) = 1; break;
    default: break;
  }
}

// False, after its message, when the text holds no value of the option's type.
bool set_value(cmdline_option* o, const char* text, bool copy) {
  // Set before the conversion: an option with an unreadable value counts as given and is not
  // listed as missing by parse, which fails through its error count instead.
  o->m_given = true;
  // The text case converts nothing and cannot fail, so success is the starting value.
  int converted = 1;
  switch (o->m_type) {
    case 's':
      if (o->m_text_form == TEXT_STRING) {
        *static_cast<string*>(o->m_value) = string(text);
      } else {
        // Frees only the copy made by an earlier call. The program's variable may still hold that
        // pointer until the assignment below replaces it.
        o->release_copy();
        char* t = const_cast<char*>(text);
        // Without a copy the variable points straight at the caller's text, as it does for values
        // taken from argv, so that text must outlive its use.
        if (copy) {
          t = o->m_copy = str_dup(text);
          o->m_owns_value = true;
        }
        *o->text_slot() = t;
      }
      break;
    // sscanf stops at the first character that does not fit: "12abc" stores 12 and succeeds, while
    // "abc" converts nothing and fails.
    case 'd': converted = sscanf(text, "%d", static_cast<int*>(o->m_value)); break;
    case 'b': {
      // Scanned into a full int: the bool variable is a single byte.
      int v = 0;
      converted = sscanf(text, "%d", &v);
      // Any nonzero number is true, so "2" gives true and "0" false. The word "true" is no number:
      // it is refused and the variable keeps its value.
      if (converted == 1) *static_cast<bool*>(o->m_value) = v != 0;
      break;
    }
    case 'l': converted = sscanf(text, "%ld", static_cast<long*>(o->m_value)); break;
    case 'f': converted = sscanf(text, "%lf", static_cast<double*>(o->m_value)); break;
    // Takes the first character, a blank included; further characters are ignored.
    case 'c': converted = sscanf(text, "%c", static_cast<char*>(o->m_value)); break;
    default: break;
  }
  // Covers both ways to fail: 0 when the text does not fit and EOF when it is empty.
  if (converted == 1) return true;
  fprintf(stderr, "problem reading parameter '%s' of option %s\n", text,
          display_name(o).text);
  return false;
}

// The name shown when an option's argument is missing: its long name, or its display name when
// it has none.
void argument_missing(cmdline_option* o) {
  fprintf(stderr, "argument missing for option %s\n",
          o->m_long ? o->m_long : display_name(o).text);
}

cmdline_option* found(cmdline_option* o, const char* message) {
  // A failed check does not return, so callers use the result without testing for null.
  MORVIK_ASSERT_TEXT(o, "opt", message);
  return o;
}

// The stored type must match exactly; nothing is converted between types. The default branch
// serves the text getters, which pass 's'.
cmdline_option* typed(const char* name, char type) {
  cmdline_option* opt = found(find_name(reg(), name), "option not found");
  switch (type) {
    case 'd': MORVIK_ASSERT(opt->m_type == 'd', "wrong type requested"); break;
    case 'b': MORVIK_ASSERT(opt->m_type == 'b', "wrong type requested"); break;
    case 'f': MORVIK_ASSERT(opt->m_type == 'f', "wrong type requested"); break;
    case 'c': MORVIK_ASSERT(opt->m_type == 'c', "wrong type requested"); break;
    default: MORVIK_ASSERT(opt->m_type == 's', "wrong type requested"); break;
  }
  return opt;
}

// For printing only: a text variable that is still null reads as empty, so no null reaches "%s".
const char* text_of(const cmdline_option* o) {
  if (o->m_text_form == TEXT_STRING) return static_cast<const string*>(o->m_value)->c_str();
  const char* t = *static_cast<const char* const*>(o->m_value);
  return t ? t : "";
}

}  // namespace

cmdline::cmdline(const char* usage, FILE* out) : m_registry(nullptr) {
  // Checked before anything is allocated, so a refused second object leaves the first one
  // registered.
  MORVIK_ASSERT_TEXT(!s_instance, "! s_instance", "too many instances");
  m_registry = mem_new<cmdline_registry>(MORVIK_SITE);
  m_registry->m_usage = usage;
  m_registry->m_out = out;
  // Published last, once the registry exists, so instance() does not hand out an object without
  // one.
  s_instance = this;
}

cmdline::~cmdline() noexcept(false) {
  // Cleared before the registry goes, so a new cmdline can be made even if the deletion ends in an
  // exception.
  s_instance = nullptr;
  mem_delete(m_registry);
}

cmdline& cmdline::instance() {
  MORVIK_ASSERT_TEXT(s_instance, "s_instance", "no instance yet created");
  return *s_instance;
}

void cmdline::define(char letter, const char* name, const char* help, int* value, bool has_arg,
                     bool optional) {
  add_option(m_registry, letter, name, help, value, 'd', has_arg, optional);
}

void cmdline::define(char letter, const char* name, const char* help, long* value, bool has_arg,
                     bool optional) {
  add_option(m_registry, letter, name, help, value, 'l', has_arg, optional);
}

void cmdline::define(char letter, const char* name, const char* help, bool* value, bool has_arg,
                     bool optional) {
  add_option(m_registry, letter, name, help, value, 'b', has_arg, optional);
}

void cmdline::define(char letter, const char* name, const char* help, double* value,
                     bool has_arg, bool optional) {
  MORVIK_ASSERT(has_arg, "no argument makes no sense");
  add_option(m_registry, letter, name, help, value, 'f', has_arg, optional);
}

void cmdline::define(char letter, const char* name, const char* help, char* value, bool has_arg,
                     bool optional) {
  MORVIK_ASSERT(has_arg, "no argument makes no sense");
  add_option(m_registry, letter, name, help, value, 'c', has_arg, optional);
}

void cmdline::define(char letter, const char* name, const char* help, char** value, bool has_arg,
                     bool optional) {
  MORVIK_ASSERT(has_arg, "no argument makes no sense");
  // add_option knows only the type 's'; the form is set on the record it returns, because
  // set_value and the getters choose their cast by it.
  add_option(m_registry, letter, name, help, value, 's', has_arg, optional)->m_text_form =
      TEXT_CHARS;
}

void cmdline::define(char letter, const char* name, const char* help, const char** value,
                     bool has_arg, bool optional) {
  MORVIK_ASSERT(has_arg, "no argument makes no sense");
  add_option(m_registry, letter, name, help, value, 's', has_arg, optional)->m_text_form =
      TEXT_CONST_CHARS;
}

void cmdline::define(char letter, const char* name, const char* help, string* value,
                     bool has_arg, bool optional) {
  MORVIK_ASSERT(has_arg, "no argument makes no sense");
  add_option(m_registry, letter, name, help, value, 's', has_arg, optional)->m_text_form =
      TEXT_STRING;
}

void cmdline::clear() {
  m_registry->m_options.destroy();
  // The help-text cursor must not be left on a deleted option.
  m_registry->m_cursor = nullptr;
  // An iteration already begun ends here, and the next call of cmdline_next_help gives the end
  // mark. One not yet begun stays ready to start with the usage text.
  m_registry->m_cursor_done = m_registry->m_cursor_started;
}

// Returns the number of arguments consumed, program name included, or -1 after an error, -2 after
// help and -3 after print. argc and argv change only on success: for "prog -v file", with v a
// plain flag, it returns 2, argc becomes 1 and argv starts at "file".
int cmdline::parse(int* argc, char*** argv) {
  cmdline_registry* r = m_registry;
  int n_args = *argc;
  char** args = *argv;
  add_option(r, '?', "help", nullptr, &r->m_help_given, 'b', false, true);
  add_option(r, 0, "print", nullptr, &r->m_print_given, 'b', false, true);
  // With a and b defined in that order the list is now print, help, b, a; reversed it is a, b,
  // help, print. The program's own options are thus found before the built-in ones.
  r->m_options.reverse();
  r->m_program = n_args > 0 ? args[0] : nullptr;

  int errors = 0;
  // Without even a program name nothing can be consumed.
  int i = n_args > 0 ? 1 : 0;
  bool stop = false;
  while (i < n_args && !stop) {
    const char* a = args[i];
    size_t n = strlen(a);
    // A lone "-" has length 1 and fails this test and the next ones, so it ends the options as an
    // ordinary argument.
    if (n > 1 && a[0] == '-' && a[1] != '-') {
      // A cluster of short options; an option with an argument ends it.
      for (const char* c = a + 1; *c; ++c) {
        cmdline_option* o = find_letter(r, *c);
        if (!o) {
          fprintf(stderr, "unknown option %c\n", *c);
          r->m_failed = true;
          // The scan goes on so that one run reports further bad letters too; m_failed makes the
          // parse fail at the end.
          continue;
        }
        // Set here as well because a program may define its own '?', which is found before the
        // built-in one and writes to another variable.
        if (*c == '?') r->m_help_given = true;
        if (!o->m_has_arg) {
          mark_given(o);
          continue;
        }
        if (c[1] == 0) {
          // A following argument that starts with '-' is not taken as the value. A negative number
          // must therefore be attached: "-n-5" works, "-n -5" reports a missing argument.
          if (i + 1 < n_args && args[i + 1][0] != '-') {
            ++i;
            if (!set_value(o, args[i], false)) ++errors;
          } else {
            argument_missing(o);
            ++errors;
          }
        } else {
          // The rest of the cluster is the value: in "-vn12", with v a plain flag, v is marked and
          // n receives "12".
          if (!set_value(o, c + 1, false)) ++errors;
        }
        break;
      }
      ++i;
    } else if (n > 2 && a[0] == '-' && a[1] == '-') {
      const char* text = a + 2;
      const char* eq = strchr(text, '=');
      // Only the part before '=' is matched: "--out=x.txt" looks up the 3 characters "out".
      size_t name_length = eq ? (size_t)(eq - text) : strlen(text);
      // Abbreviations work, and the earliest definition wins: with verbose defined before version,
      // "--ver" means verbose.
      cmdline_option* o = find_prefix(r, text, name_length);
      if (!o) {
        fprintf(stderr, "unknown option %s\n", text);
        r->m_failed = true;
      } else {
        // Compares the name of the option found, not the text typed, so an abbreviation of help
        // counts too. find_prefix returns only options with a long name, so m_long is not null
        // here.
        if (strcmp(o->m_long, "help") == 0) r->m_help_given = true;
        if (strcmp(o->m_long, "print") == 0) r->m_print_given = true;
        if (!o->m_has_arg) {
          mark_given(o);
        } else if (const char* value = strchr(a + 3, '=')) {
          // "--size=" passes an empty text, which a text option accepts and a numeric one refuses.
          if (!set_value(o, value + 1, false)) ++errors;
        } else if (i + 1 < n_args && args[i + 1][0] != '-') {
          ++i;
          if (!set_value(o, args[i], false)) ++errors;
        } else {
          argument_missing(o);
          ++errors;
        }
      }
      ++i;
    } else if (strcmp(a, "--") == 0) {
      // The "--" itself is consumed, so the remaining arguments begin after it, even if they start
      // with '-'.
      ++i;
      stop = true;
    } else {
      stop = true;
    }
  }

  // Tested before the required options and the errors, so help can be asked for without a complete
  // command line.
  if (r->m_help_given) {
    usage();
    return -2;
  }
  if (r->m_print_given) {
    print();
    return -3;
  }
  // The loop does not stop at the first gap; each missing option gets its own line before the
  // parse fails.
  for (cmdline_option* o : r->m_options) {
    if (o->m_optional || o->m_given) continue;
    if (r->m_out) fprintf(r->m_out, "required option %s missing or faulty\n", display_name(o).text);
    r->m_failed = true;
  }
  if (errors) r->m_failed = true;
  if (r->m_failed) {
    usage();
    return -1;
  }
  *argc = n_args - i;
  *argv = args + i;
  return i;
}

void cmdline::usage() {
  cmdline_registry* r = m_registry;
  FILE* out = r->m_out;
  if (!out) return;
  if (r->m_usage) fprintf(out, "\nusage: %s %s", r->m_program ? r->m_program : "", r->m_usage);
  fprintf(out, "\nlegal options are:\n");
  for (cmdline_option* o : r->m_options) {
    // "! " marks a required option.
    fputs(o->m_optional ? "  " : "! ", out);
    if (o->m_short)
      fprintf(out, "-%c ", o->m_short);
    else
      fputs("   ", out);
    // Both branches fill 19 columns (2 + 16 + 1), which keeps the help texts aligned; a name
    // longer than 16 characters shifts its own line.
    if (o->m_long)
      fprintf(out, "--%-16s ", o->m_long);
    else
      fprintf(out, "  %16s ", " ");
    fputs(o->m_has_arg ? "  arg  " : "       ", out);
    if (o->m_help_text) fprintf(out, "%s", o->m_help_text);
    fputs("\n", out);
  }
}

// Shows the options given, with the values their variables hold now, including changes the program
// has made since the parse.
void cmdline::print() {
  cmdline_registry* r = m_registry;
  FILE* out = r->m_out;
  if (!out) return;
  for (cmdline_option* o : r->m_options) {
    if (!o->m_given) continue;
    fprintf(out, "%s: ", display_name(o).text);
    switch (o->m_type) {
      case 'b': fprintf(out, "%s\n", *static_cast<bool*>(o->m_value) ? "true" : "false"); break;
      case 'c': fprintf(out, "%c\n", *static_cast<char*>(o->m_value)); break;
      case 'd': fprintf(out, "%d\n", *static_cast<int*>(o->m_value)); break;
      case 'f': fprintf(out, "%f\n", *static_cast<double*>(o->m_value)); break;
      case 'l': fprintf(out, "%ld\n", *static_cast<long*>(o->m_value)); break;
      default: fprintf(out, "%s\n", text_of(o)); break;
    }
  }
  fputs("\n", out);
}

// The members forward to the free functions, which go through instance(); that is the same object,
// since only one can exist.
bool cmdline::given(const char* name) { return cmdline_given(name); }
bool cmdline::given(char letter) { return cmdline_given(letter); }
void cmdline::get(const char* name, int* value) { cmdline_get(name, value); }
void cmdline::get(const char* name, double* value) { cmdline_get(name, value); }
void cmdline::get(const char* name, char* value) { cmdline_get(name, value); }
void cmdline::get(const char* name, bool* value) { cmdline_get(name, value); }
void cmdline::get(const char* name, char** value) { cmdline_get(name, value); }
void cmdline::get(const char* name, const char** value) { cmdline_get(name, value); }
void cmdline::get(const char* name, string* value) { cmdline_get(name, value); }

// Unlike the other lookups this one returns null for an unknown name, so a caller can test whether
// an option exists.
cmdline_option* cmdline_find(const char* name) { return find_name(reg(), name); }

bool cmdline_given(const char* name) {
  return found(find_name(reg(), name), "unknown option")->m_given;
}

bool cmdline_given(char letter) {
  return found(find_letter(reg(), letter), "unknown option")->m_given;
}

// Called before parse, this also satisfies a required option, because parse does not reset
// m_given.
void cmdline_set_given(const char* name) {
  mark_given(found(find_name(reg(), name), "option not found"));
}

// With copy set the option owns the duplicate and frees it when a new value arrives or the option
// is destroyed; the program must not keep the pointer beyond that.
bool cmdline_set_value(const char* name, const char* text, bool copy) {
  return set_value(found(find_name(reg(), name), "option not found"), text, copy);
}

void cmdline_get(const char* name, int* value) {
  *value = *static_cast<int*>(typed(name, 'd')->m_value);
}

void cmdline_get(const char* name, double* value) {
  *value = *static_cast<double*>(typed(name, 'f')->m_value);
}

void cmdline_get(const char* name, char* value) {
  *value = *static_cast<char*>(typed(name, 'c')->m_value);
}

void cmdline_get(const char* name, bool* value) {
  *value = *static_cast<bool*>(typed(name, 'b')->m_value);
}

// Hands out the stored pointer, not a copy: it may be null for the two pointer forms, and for a
// string it points into that object.
void cmdline_get(const char* name, char** value) {
  cmdline_option* o = typed(name, 's');
  *value = const_cast<char*>(o->m_text_form == TEXT_STRING
                                 ? static_cast<string*>(o->m_value)->c_str()
                                 : *static_cast<char**>(o->m_value));
}

void cmdline_get(const char* name, const char** value) {
  char* t = nullptr;
  cmdline_get(name, &t);
  *value = t;
}

void cmdline_get(const char* name, string* value) {
  cmdline_option* o = typed(name, 's');
  if (o->m_text_form == TEXT_STRING)
    *value = *static_cast<string*>(o->m_value);
  else
    *value = string(*static_cast<char**>(o->m_value));
}

// The first call returns the usage text, each later one the next option's help text, then the end
// mark. A null result is an option without help, as for the built-in two, so callers must compare
// with the end mark and not stop at null.
const char* cmdline_next_help() {
  cmdline_registry* r = reg();
  if (!r->m_cursor_started) {
    r->m_cursor_started = true;
    r->m_cursor = r->m_options.first();
    // With no options defined, the call after the usage text already gives the end mark.
    r->m_cursor_done = r->m_cursor == nullptr;
    return r->m_usage;
  }
  if (r->m_cursor_done) return cmdline_end_mark();
  cmdline_option* o = r->m_cursor;
  r->m_cursor = r->m_options.succ(o);
  r->m_cursor_done = r->m_cursor == nullptr;
  return o->m_help_text;
}

}  // namespace morvik
