// The option registry: short clusters, long options by prefix and with '=', values in the next
// argument, the end of the options, help and print, unknown options and missing values with
// their messages and the usage text, required options, getters, the help-text iterator, and the
// registry's misuse checks.
#include <gtest/gtest.h>

#include "support/scratch_file.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Morvik/assertion.h"
#include "Morvik/cmdline.h"
#include "Morvik/memory.h"
#include "Morvik/string.h"
#include "Morvik/utils.h"
#include "support/check_hook.h"

using namespace morvik;

namespace {

using morvik_test::failed_check;

// Writing leaves the position at the end, so the stream is rewound first. The character is read
// into an int to keep EOF distinct from every byte value.
std::string read_all(FILE* f) {
  std::string s;
  rewind(f);
  int c;
  while ((c = fgetc(f)) != EOF) s += (char)c;
  return s;
}

struct parse_result {
  // On success the number of arguments used up, program name included; -1 after a fault, -2 after
  // help, -3 after print.
  int result;
  std::vector<std::string> rest;  // argv after the parse (unchanged on failure)
  std::string out;                // what the registry wrote to its stream
  std::string err;                // standard error
};

// The options of the planning driver, in its order, on a registry writing to a temporary file.
class CmdLine : public ::testing::Test {
 protected:
  void SetUp() override {
    version = steiner = preplan = false;
    trace = 0;
    rip_ups = 1;
    rip_mode = 'd';
    out = morvik_test::scratch_file();
    ASSERT_NE(out, nullptr);
    cl = new cmdline(" {options} base-name {options}; try -? or foo -?", out);
    cl->define('v', "version", "print version", &version, false, true);
    cl->define('t', "trace", "trace options", &trace, true, true);
    cl->define('s', "steiner", "make Steiner trees", &steiner, false, true);
    cl->define('r', "rip_ups", "number of rip_up passes", &rip_ups, true, true);
    cl->define('m', "rip_mode", "ripup_mode, a/d all/dense", &rip_mode, true, true);
    cl->define('p', "preplan", "perform only preplanning, no scheduling", &preplan, false, true);
  }
  void TearDown() override {
    delete cl;
    fclose(out);
  }

  // Builds an argument vector like that of main, with the program name in front and a null pointer
  // at the end, and runs the registry on it. Standard error is captured only around the parse.
  parse_result parse(std::vector<std::string> args) {
    args.insert(args.begin(), "irt_planning");
    // Kept in a member because options may still point into the argument text after this returns.
    // The strings must all be in place before their addresses are taken, since growing the vector
    // could move them.
    storage = args;
    pointers.clear();
    for (std::string& a : storage) pointers.push_back(&a[0]);
    pointers.push_back(nullptr);
    int argc = (int)storage.size();
    char** argv = pointers.data();
    testing::internal::CaptureStderr();
    parse_result r;
    r.result = cl->parse(&argc, &argv);
    r.err = testing::internal::GetCapturedStderr();
    // A successful parse moves argc and argv past what it used. For -s base -p there are 4 entries
    // with the program name: the result is 2 and the other 2 remain here.
    for (int i = 0; i < argc; ++i) r.rest.push_back(argv[i]);
    r.out = read_all(out);
    return r;
  }

  FILE* out = nullptr;
  cmdline* cl = nullptr;
  bool version = false, steiner = false, preplan = false;
  int trace = 0, rip_ups = 1;
  char rip_mode = 'd';
  // Owns the characters that the entries of pointers refer to; both are replaced by the next
  // parse.
  std::vector<std::string> storage;
  std::vector<char*> pointers;
  // Turns failed checks into failed_check exceptions. As a member it stays in force while a test
  // calls TearDown and SetUp itself.
  morvik_test::scoped_throwing_hook m_hook;
};

// The last two options are not defined by the fixture; the parse adds them. The two blanks after
// the program name are the separator and the leading blank of the text given to the constructor.
const char* USAGE =
    "\nusage: irt_planning  {options} base-name {options}; try -? or foo -?"
    "\nlegal options are:\n"
    "  -v --version                 print version\n"
    "  -t --trace              arg  trace options\n"
    "  -s --steiner                 make Steiner trees\n"
    "  -r --rip_ups            arg  number of rip_up passes\n"
    "  -m --rip_mode           arg  ripup_mode, a/d all/dense\n"
    "  -p --preplan                 perform only preplanning, no scheduling\n"
    "  -? --help                    \n"
    "     --print                   \n";

}  // namespace

TEST_F(CmdLine, ShortOptionsAndValues) {
  struct test_case {
    std::vector<std::string> args;
    int trace;
    bool steiner, preplan;
  };
  test_case cases[] = {
      {{"-sp"}, 0, true, true},
      {{"-t5"}, 5, false, false},
      {{"-t", "5"}, 5, false, false},
      {{"-t 3"}, 3, false, false},  // the conversion skips the blank
      {{"-spt7"}, 7, true, true},   // an option with a value ends the cluster
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    parse_result r = parse(c.args);
    // Everything is used up, and the program name counts as well: -t 5 gives 3, while -t5 gives 2.
    EXPECT_EQ(r.result, (int)c.args.size() + 1);
    EXPECT_EQ(trace, c.trace);
    EXPECT_EQ(steiner, c.steiner);
    EXPECT_EQ(preplan, c.preplan);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.rest.empty());
    // Each parse adds the built-in options again: start over with a fresh registry.
    TearDown();
    SetUp();
  }
}

TEST_F(CmdLine, LongOptionsByPrefixAndWithValues) {
  struct test_case {
    std::vector<std::string> args;
    int rip_ups;
    char rip_mode;
  };
  // A prefix goes to the first match in order of definition, so --r and --rip reach rip_ups, which
  // comes before rip_mode. It takes --rip_m to tell them apart.
  test_case cases[] = {
      {{"--rip_ups=3"}, 3, 'd'},
      {{"--rip_ups", "3"}, 3, 'd'},
      {{"--rip", "3"}, 3, 'd'},  // the first option whose name begins with rip
      {{"--rip_m=a"}, 1, 'a'},
      {{"--r=4", "--rip_mode", "a"}, 4, 'a'},
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    parse_result r = parse(c.args);
    EXPECT_EQ(r.result, (int)c.args.size() + 1);
    EXPECT_EQ(rip_ups, c.rip_ups);
    EXPECT_EQ(rip_mode, c.rip_mode);
    EXPECT_EQ(r.err, "");
    TearDown();
    SetUp();
  }
}

TEST_F(CmdLine, NonOptionsAndDoubleDashEndTheOptions) {
  // The first non-option stops the parse, so the -p behind it is left for the caller and preplan
  // stays false.
  parse_result r = parse({"-s", "base", "-p"});
  EXPECT_EQ(r.result, 2);
  EXPECT_EQ(r.rest, (std::vector<std::string>{"base", "-p"}));
  EXPECT_TRUE(steiner);
  EXPECT_FALSE(preplan);
  TearDown();
  SetUp();

  // The double dash is itself used up: program name, -s and -- make 3.
  r = parse({"-s", "--", "-p"});
  EXPECT_EQ(r.result, 3);
  EXPECT_EQ(r.rest, (std::vector<std::string>{"-p"}));
  EXPECT_FALSE(preplan);
  TearDown();
  SetUp();

  // A single dash is an ordinary argument, not an empty cluster; it stays in the rest and only the
  // program name is counted.
  r = parse({"-", "-p"});
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(r.rest, (std::vector<std::string>{"-", "-p"}));
}

TEST_F(CmdLine, HelpPrintsTheUsageText) {
  // The valid -s in front doesn't change the outcome. The last spelling shows that built-in
  // options are found by prefix too.
  for (const char* help : {"-?", "--help", "--he"}) {
    SCOPED_TRACE(help);
    parse_result r = parse({"-s", help});
    EXPECT_EQ(r.result, -2);
    EXPECT_EQ(r.out, USAGE);
    TearDown();
    SetUp();
  }
}

TEST_F(CmdLine, PrintShowsTheGivenValues) {
  parse_result r = parse({"-t", "3", "-s", "--rip_mode=a", "--print"});
  EXPECT_EQ(r.result, -3);
  // Options that were not given, such as rip_ups with its default 1, are left out. The print
  // option lists itself, under its long name alone as it has no letter.
  EXPECT_EQ(r.out,
            "-t / --trace: 3\n"
            "-s / --steiner: true\n"
            "-m / --rip_mode: a\n"
            "--print: true\n"
            "\n");
}

TEST_F(CmdLine, FaultsPrintTheirMessagesAndTheUsage) {
  struct test_case {
    std::vector<std::string> args;
    const char* err;
  };
  // A fault doesn't stop the parse: -szq reports z and then q, so the user sees the faults of one
  // command line together. The usage text follows once, on the registry's stream and not on
  // standard error.
  test_case cases[] = {
      {{"-z"}, "unknown option z\n"},
      {{"-szq"}, "unknown option z\nunknown option q\n"},
      {{"--zap=3"}, "unknown option zap=3\n"},
      // The next argument begins with '-': no value, and it is read as options itself.
      {{"-t", "-5"}, "argument missing for option trace\nunknown option 5\n"},
      {{"-t"}, "argument missing for option trace\n"},
      {{"--trace"}, "argument missing for option trace\n"},
      {{"-t", "x"}, "problem reading parameter 'x' of option -t / --trace\n"},
      {{"--rip_ups=many"}, "problem reading parameter 'many' of option -r / --rip_ups\n"},
      // No option takes part in prefix matching with an empty name.
      {{"--=x"}, "unknown option =x\n"},
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    parse_result r = parse(c.args);
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, USAGE);
    EXPECT_EQ(r.rest.size(), c.args.size() + 1);  // argc and argv untouched
    TearDown();
    SetUp();
  }
}

TEST_F(CmdLine, AFaultyValueStillCountsAsGiven) {
  parse_result r = parse({"-t", "x"});
  ASSERT_EQ(r.result, -1);
  // Being given is recorded even though the conversion failed and trace kept its 0, so only the
  // result of the parse tells whether the value is usable.
  EXPECT_TRUE(cmdline::given("trace"));
  EXPECT_EQ(trace, 0);
}

TEST_F(CmdLine, RequiredOptions) {
  // A value other than zero shows that a missing option leaves its variable alone.
  int count = 7;
  cl->define('n', "count", "number", &count, true, false);
  parse_result r = parse({"-s"});
  EXPECT_EQ(r.result, -1);
  const std::string line = "! -n --count              arg  number\n";
  // Unlike the faults found while reading arguments, this message goes to the registry's stream,
  // ahead of the usage text, where an exclamation mark shows that the option is required.
  EXPECT_EQ(r.out.rfind("required option -n / --count missing or faulty\n\nusage: irt_planning", 0),
            0u) << r.out;
  EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
  EXPECT_EQ(count, 7);
  TearDown();
  SetUp();

  // SetUp brings back only the fixture's options, so this one has to be defined again.
  cl->define('n', "count", "number", &count, true, false);
  r = parse({"-n", "12"});
  EXPECT_EQ(r.result, 3);
  EXPECT_EQ(count, 12);
}

TEST_F(CmdLine, OptionWithoutLongNameIsNamedByItsLetter) {
  int x = 0;
  // Neither long name nor help text: messages fall back to the letter, and the usage line keeps
  // its columns with nothing after them.
  cl->define('x', nullptr, nullptr, &x, true, true);
  parse_result r = parse({"-x"});
  EXPECT_EQ(r.result, -1);
  EXPECT_EQ(r.err, "argument missing for option -x\n");
  EXPECT_NE(r.out.find("  -x                      arg  \n"), std::string::npos) << r.out;
}

TEST_F(CmdLine, OptionsWithoutLongNameTakeNoPartInPrefixMatching) {
  TearDown();
  out = morvik_test::scratch_file();
  cl = new cmdline(nullptr, out);
  int x = 0, y = 0;
  cl->define('x', nullptr, "first", &x, true, true);
  cl->define('y', "yield", "second", &y, true, true);
  parse_result r = parse({"--y=4"});
  EXPECT_EQ(r.result, 2);
  EXPECT_EQ(y, 4);
  EXPECT_EQ(x, 0);
}

TEST_F(CmdLine, BoolOptionWithValueKeepsItsNeighbours) {
  // The flag sits between two other bools so that a write wider than one byte would show up in a
  // neighbour.
  struct {
    bool before = false;
    bool flag = false;
    bool after = false;
  } vars;
  cl->define('b', "bool", "a bool value", &vars.flag, true, true);
  // 256 as a four-byte int has a zero low byte and a one in the next: scanned straight into the
  // bool it would clear the flag and set its neighbour.
  parse_result r = parse({"-b", "256"});
  EXPECT_EQ(r.result, 3);
  EXPECT_TRUE(vars.flag);
  EXPECT_FALSE(vars.before);
  EXPECT_FALSE(vars.after);
  TearDown();
  SetUp();

  // Starts as true, so that the value 0 has something to clear.
  vars.flag = true;
  cl->define('b', "bool", "a bool value", &vars.flag, true, true);
  r = parse({"--bool=0"});
  EXPECT_EQ(r.result, 2);
  EXPECT_FALSE(vars.flag);
}

TEST_F(CmdLine, DisplayNameIsCutAt19Characters) {
  int n = 0;
  cl->define('q', "a_very_long_option_name", nullptr, &n, true, false);
  parse_result r = parse({});
  EXPECT_EQ(r.result, -1);
  // The name "-q / --" takes 7 characters, which leaves 12 of the long name, "a_very_long_". With
  // the 16 characters of "required option " before it and 15 after it, that makes the 50 compared.
  EXPECT_EQ(r.out.substr(0, 50), "required option -q / --a_very_long_ missing or fau");
}

TEST_F(CmdLine, GettersReadTheValues) {
  double ratio = 0.5;
  const char* name = "none";
  string label("label");
  cl->define('f', "ratio", "a ratio", &ratio, true, true);
  cl->define('n', "name", "a name", &name, true, true);
  cl->define('l', "label", "a label", &label, true, true);
  // Seven arguments and the program name give 8. In -st the flag s comes first and t takes its
  // value from the next argument; -l has its value attached.
  parse_result r = parse({"-st", "4", "-f", "2.5", "--name", "net1", "-lfirst_net_label"});
  ASSERT_EQ(r.result, 8);
  EXPECT_TRUE(cmdline::given("steiner"));
  EXPECT_TRUE(cmdline::given('t'));
  EXPECT_FALSE(cmdline::given("preplan"));
  EXPECT_FALSE(cmdline_given('p'));
  int t = 0;
  cmdline::get("trace", &t);
  EXPECT_EQ(t, 4);
  bool s = false;
  cmdline_get("steiner", &s);
  EXPECT_TRUE(s);
  // This option was not given, so the getter delivers the default held by its variable.
  char m = 0;
  cmdline::get("rip_mode", &m);
  EXPECT_EQ(m, 'd');
  double f = 0;
  cmdline::get("ratio", &f);
  EXPECT_EQ(f, 2.5);
  const char* text = nullptr;
  cmdline::get("name", &text);
  EXPECT_STREQ(text, "net1");
  string got;
  cmdline::get("label", &got);
  EXPECT_STREQ(got.c_str(), "first_net_label");
  EXPECT_STREQ(label.c_str(), "first_net_label");
  // Lookup from code needs the full name; only the command line accepts prefixes.
  EXPECT_NE(cmdline_find("rip_ups"), nullptr);
  EXPECT_EQ(cmdline_find("rip"), nullptr);
}

TEST_F(CmdLine, GetterMisuseFails) {
  parse({});
  struct test_case {
    const char* what;
    // A plain function pointer is enough, since the getters are static and find the registry by
    // themselves.
    void (*call)();
    const char* expression;
    const char* message;
  };
  // The expected expressions are the source text of the checks, so renaming the member or changing
  // a type letter in the registry has to be followed here. The letters are d for int, c for char,
  // b for bool, f for double and s for text.
  test_case cases[] = {
      {"int of a char", [] { int v; cmdline::get("rip_mode", &v); }, "opt->m_type == 'd'",
       "wrong type requested"},
      {"char of an int", [] { char v; cmdline::get("trace", &v); }, "opt->m_type == 'c'",
       "wrong type requested"},
      {"bool of an int", [] { bool v; cmdline::get("trace", &v); }, "opt->m_type == 'b'",
       "wrong type requested"},
      {"double of a bool", [] { double v; cmdline::get("steiner", &v); }, "opt->m_type == 'f'",
       "wrong type requested"},
      {"text of an int", [] { const char* v; cmdline::get("trace", &v); }, "opt->m_type == 's'",
       "wrong type requested"},
      {"no such getter", [] { int v; cmdline::get("tracing", &v); }, "opt", "option not found"},
      {"no such name", [] { cmdline::given("tracing"); }, "opt", "unknown option"},
      {"no such letter", [] { cmdline::given('x'); }, "opt", "unknown option"},
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      c.call();
      ADD_FAILURE() << "no failure";
    } catch (const failed_check& f) {
      EXPECT_EQ(f.expression, c.expression);
      EXPECT_STREQ(f.what(), c.message);
    }
  }
}

TEST_F(CmdLine, ValuesSetWithACopyAreOwnedByTheOption) {
  const char* name = nullptr;
  cl->define('n', "name", "a name", &name, true, true);
  // With the copy flag set the option must point to its own text, not to this array. Without it
  // the text has to outlive the option, as the literal "second" does.
  char buffer[] = "first";
  EXPECT_TRUE(cmdline_set_value("name", buffer, true));
  EXPECT_NE(name, buffer);
  EXPECT_STREQ(name, "first");
  EXPECT_TRUE(cmdline_given("name"));
  EXPECT_TRUE(cmdline_set_value("name", "second", false));
  EXPECT_STREQ(name, "second");
  EXPECT_TRUE(cmdline_set_value("name", "third one", true));
  EXPECT_STREQ(name, "third one");
  if (morvik_mem.leak_level() != memory::NO_MEMORY) {
    // Clearing frees the copy: the next block of its size is the same one again.
    const char* copy = name;
    // After this the address is only compared, never read. The copy of "third one" needs 10 bytes
    // and the new string 11, so the comparison relies on the allocator serving both from the same
    // block size.
    cl->clear();
    char* again = str_dup("0123456789");
    EXPECT_EQ(again, copy);
    str_free(again);
  }
}

TEST_F(CmdLine, MarkingGivenSetsNumbersToOne) {
  // No parse is needed for this: the mark also writes the variable, 1 for an int and true for a
  // bool.
  cmdline_set_given("trace");
  cmdline_set_given("steiner");
  EXPECT_EQ(trace, 1);
  EXPECT_TRUE(steiner);
  EXPECT_TRUE(cmdline::given('t'));
}

TEST_F(CmdLine, HelpTextIterator) {
  // The parse adds help and print, which supply entries 7 and 8. With the general text, six
  // options and two reads past the end this makes the 11 calls below.
  parse({});
  std::vector<const char*> seen;
  for (int i = 0; i < 11; ++i) seen.push_back(cmdline_next_help());
  EXPECT_STREQ(seen[0], " {options} base-name {options}; try -? or foo -?");
  EXPECT_STREQ(seen[1], "print version");
  EXPECT_STREQ(seen[6], "perform only preplanning, no scheduling");
  EXPECT_EQ(seen[7], nullptr);  // help
  EXPECT_EQ(seen[8], nullptr);  // print
  // A null entry means an option without help text, not the end, so a loop must compare with the
  // end mark. That mark is a pointer with all bits set and must not be dereferenced.
  EXPECT_EQ(seen[9], cmdline_end_mark());
  EXPECT_EQ(seen[10], cmdline_end_mark());
  EXPECT_EQ((uintptr_t)cmdline_end_mark(), ~(uintptr_t)0);
}

TEST_F(CmdLine, RegistryMisuseFails) {
  try {
    cmdline second(nullptr, stderr);
    ADD_FAILURE() << "a second registry";
  } catch (const failed_check& f) {
    EXPECT_EQ(f.expression, "! s_instance");
    EXPECT_STREQ(f.what(), "too many instances");
  }
  EXPECT_EQ(&cmdline::instance(), cl);

  double d = 0;
  char c = 0;
  char* s = nullptr;
  struct { const char* what; std::function<void()> call; } cases[] = {
      {"double", [&] { cl->define('d', "d", nullptr, &d, false, true); }},
      {"char", [&] { cl->define('c', "c", nullptr, &c, false, true); }},
      {"text", [&] { cl->define('x', "x", nullptr, &s, false, true); }},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    try {
      k.call();
      ADD_FAILURE() << "an option of this type needs an argument";
    } catch (const failed_check& f) {
      EXPECT_EQ(f.expression, "has_arg");
      EXPECT_STREQ(f.what(), "no argument makes no sense");
    }
  }

  TearDown();
  try {
    cmdline::instance();
    ADD_FAILURE() << "no registry exists";
  } catch (const failed_check& f) {
    EXPECT_EQ(f.expression, "s_instance");
    EXPECT_STREQ(f.what(), "no instance yet created");
  }
  out = morvik_test::scratch_file();
  cl = new cmdline(nullptr, out);
}

TEST_F(CmdLine, ClearAllowsAnotherSetOfOptions) {
  parse_result r = parse({"-s", "base"});
  ASSERT_EQ(r.result, 2);
  // The same registry is used again: once cleared, it accepts t and trace a second time, now bound
  // to another variable.
  cl->clear();
  int level = 0;
  cl->define('t', "trace", "trace level to use", &level, true, true);
  r = parse({"-t", "2", "base"});
  EXPECT_EQ(r.result, 3);
  EXPECT_EQ(level, 2);
  EXPECT_EQ(r.rest, (std::vector<std::string>{"base"}));
}
