// Tests of morvik::string: the two forms and their boundary at 10/11 characters, formatting past
// the 256-byte buffer, the order defined by compare (signed first byte), the builders, splitting
// and the stream readers. Failed checks are caught through a hook that throws.
#include "Morvik/string.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Morvik/assertion.h"
#include "Morvik/memory.h"
#include "support/check_hook.h"

using morvik::string;

namespace {

using morvik_test::failed_check;
using morvik_test::failure_of;

// Holds the throwing hook for the duration of each test, which lets failure_of return the failed
// check instead of the process ending.
class StringTest : public ::testing::Test {
 protected:
  morvik_test::scoped_throwing_hook m_hook;
};

// True if the characters lie within the object itself, which distinguishes the short form from a
// separate block.
bool is_inline(const string& s) {
  const char* p = s.c_str();
  const char* self = (const char*)&s;
  return p >= self && p < self + sizeof s;
}

// Reduces a compare result to -1, 0 or 1, so that the tests rely on its sign and not on its size.
int sign(int v) { return (v > 0) - (v < 0); }

// With 8-byte pointers the second branch expects 8 + 8 = 16 bytes.
TEST_F(StringTest, ValueIsTwelveBytesOnFourBytePointers) {
  if (sizeof(void*) == 4)
    EXPECT_EQ(12u, sizeof(string));
  else
    EXPECT_EQ(8 + sizeof(void*), sizeof(string));
}

// Ten characters and the terminator need 11 bytes and must not change the allocation count; one
// character more makes a block of 12. Only the address of the released block is kept and compared;
// it is not read through.
TEST_F(StringTest, TenCharactersStayInlineElevenTakeABlock) {
  size_t before = morvik::morvik_mem.bytes_allocated();
  string ten("0123456789");
  EXPECT_TRUE(is_inline(ten));
  EXPECT_EQ(10, ten.length());
  EXPECT_STREQ("0123456789", ten.c_str());
  EXPECT_EQ(before, morvik::morvik_mem.bytes_allocated());

  const char* block;
  {
    string eleven("0123456789A");
    EXPECT_FALSE(is_inline(eleven));
    EXPECT_EQ(11, eleven.length());
    EXPECT_STREQ("0123456789A", eleven.c_str());
    block = eleven.c_str();
  }
  // The released block went back with its 12 bytes, so the next text of that size gets it again.
  if (morvik::morvik_mem.leak_level() != morvik::memory::NO_MEMORY) {
    string again("ABCDEFGHIJK");
    EXPECT_EQ(block, again.c_str());
  }
}

// EXPECT_STREQ tells a null pointer from an empty text, so c_str must give a real terminator here
// too.
TEST_F(StringTest, NullAndEmptyTextGiveTheEmptyString) {
  string from_null(nullptr);
  string from_empty("");
  for (const string* s : {&from_null, &from_empty}) {
    EXPECT_TRUE(s->is_empty());
    EXPECT_EQ(0, s->length());
    EXPECT_STREQ("", s->c_str());
  }
}

TEST_F(StringTest, CopiesOwnTheirText) {
  string a("a text longer than ten");
  string b(a);
  EXPECT_NE(a.c_str(), b.c_str());
  // Writing through b must not show in a, which would happen if both shared one block.
  b.text()[0] = 'A';
  EXPECT_STREQ("a text longer than ten", a.c_str());
  string c("short");
  c = a;
  EXPECT_STREQ(a.c_str(), c.c_str());
  // Self-assignment in the long form: releasing the block before copying from it would lose the
  // text. Both operator= and assign have to cope with it.
  c = c;
  c.assign(c);
  EXPECT_STREQ("a text longer than ten", c.c_str());
  c = string("tiny");
  EXPECT_TRUE(is_inline(c));
  c.clear();
  EXPECT_TRUE(c.is_empty());
}

TEST_F(StringTest, InitWithoutCharactersLeavesThemToTheCaller) {
  string s;
  // Twelve characters need the long form. init sets the length and the terminator at index 12; the
  // memcpy below fills exactly the 12 places before it.
  s.init(12, nullptr);
  EXPECT_EQ(12, s.length());
  EXPECT_EQ('\0', s.c_str()[12]);
  memcpy(s.text(), "abcdefghijkl", 12);
  EXPECT_STREQ("abcdefghijkl", s.c_str());
}

TEST_F(StringTest, AdoptTakesLongBlocksAndCopiesShortTexts) {
  // The 16 bytes are 15 characters plus room for the terminator, which the memcpy does not write.
  // After adopt the block belongs to s, so the test does not release it; the equal pointers show
  // that it was not copied.
  char* block = (char*)morvik::morvik_mem.allocate(16, 0, "test/1");
  memcpy(block, "fifteen letters", 15);
  string s;
  s.adopt(block, 15);
  EXPECT_EQ(block, s.c_str());
  EXPECT_STREQ("fifteen letters", s.c_str());
  // Five characters fit inline, so they are copied and the local array stays with the caller. The
  // xx behind them must not appear in the result.
  char local[] = "five!xx";
  s.adopt(local, 5);
  EXPECT_TRUE(is_inline(s));
  EXPECT_STREQ("five!", s.c_str());
}

TEST_F(StringTest, FormatBeyondTheBufferKeepsTheWholeText) {
  // 255 characters and the terminator just fill the 256-byte buffer; 256 is the first length that
  // does not fit.
  for (int n : {0, 1, 255, 256, 300, 5000}) {
    std::string expected(n, 'x');
    string s = string::format("%s", expected.c_str());
    EXPECT_EQ(n, s.length()) << n;
    EXPECT_EQ(expected, s.c_str()) << n;
  }
  // The result has 4 + 290 + 2 = 296 characters. If the text is formatted a second time for a
  // larger block, the argument list has to start anew, and the number and the letter around the
  // long text would show a mistake.
  string mixed = string::format("%d-%s-%c", -12, std::string(290, 'y').c_str(), 'z');
  EXPECT_EQ(std::string("-12-") + std::string(290, 'y') + "-z", mixed.c_str());
}

TEST_F(StringTest, CompareDefinesTheCanonicalOrder) {
  // Two rows decided by byte values: '_' is 95, so it comes after 'A' (65) but before the folded
  // 'a' (97). A first byte of 0xC4 counts as -60 and comes before 'a', while 0xE9 as the third
  // byte counts as 233 and comes after 'i' (105).
  struct row {
    const char* a;
    const char* b;
    bool ignore_case;
    int sign;
  } rows[] = {
      {"", "", false, 0},
      {"", "x", false, -1},
      {"x", "", false, 1},
      {"ab", "abc", false, -1},
      {"abc", "ab", false, 1},
      {"abc", "abd", false, -1},
      {"ABC", "abc", true, 0},
      {"ABC", "abc", false, -1},
      {"abcd", "ABC", true, 1},
      // Case folding goes to lower case: '_' lies between the cases.
      {"_x", "Ax", true, -1},
      {"_x", "Ax", false, 1},
      // A first byte above 0x7F is negative and sorts before every ASCII text ...
      {"\xC4lpha", "alpha", false, -1},
      {"\x80", "\x7F", false, -1},
      // ... but later bytes compare unsigned and sort after ASCII.
      {"a\xC4", "ab", false, 1},
      {"a\x80", "a\x7F", false, 1},
      {"sw\xE9tch10", "switch10", false, 1},
  };
  for (const row& r : rows) {
    string a(r.a);
    // Both overloads, text with a count and string, have to agree on every row.
    EXPECT_EQ(r.sign, sign(a.compare(r.b, (int)strlen(r.b), r.ignore_case)))
        << '"' << r.a << "\" vs \"" << r.b << '"';
    EXPECT_EQ(r.sign, sign(a.compare(string(r.b), r.ignore_case)));
  }
  // Only the first n characters of the argument take part, and the shorter length sorts first.
  string abc("abc");
  EXPECT_EQ(1, sign(abc.compare("abcdef", 2)));
  EXPECT_EQ(0, abc.compare("abcdef", 3));
  // The same text pointer is equal whatever the count.
  string name("switch_7");
  // By the length rule alone the eight characters would sort after the first three, giving 1; the
  // equal pointers decide first.
  EXPECT_EQ(0, name.compare(name.c_str(), 3));
}

// Both ends are inclusive and -1 is the last character: in abcde, -3 becomes 2 and -1 becomes 4,
// giving cde. The last check cuts positions 1 to 11 out of 13 characters, and these 11 are the
// shortest text in the long form.
TEST_F(StringTest, SubCountsNegativePositionsFromTheEnd) {
  struct row {
    int i, j;
    const char* expected;
  } rows[] = {{-3, -1, "cde"}, {0, 0, "a"}, {1, 3, "bcd"}, {0, -1, "abcde"}, {4, 4, "e"}};
  string s("abcde");
  for (const row& r : rows) EXPECT_STREQ(r.expected, s.sub(r.i, r.j).c_str()) << r.i << r.j;
  string long_text("0123456789ABCDEF");
  EXPECT_STREQ("9ABCDEF", long_text.sub(9, -1).c_str());
  EXPECT_STREQ("12345678901", string("x12345678901x").sub(1, -2).c_str());
}

// Negative positions are converted before the check: -6 in a text of five becomes -1 and is
// refused. The length l is j - i + 1, so (2,1) gives 0, and an empty part cannot be requested.
TEST_F(StringTest, SubRefusesIllegalRequests) {
  string s("abcde");
  struct row {
    int i, j;
    const char* expression;
  } rows[] = {{2, 1, "i >= 0 && j >= 0 && l > 0"},
              {-6, 2, "i >= 0 && j >= 0 && l > 0"},
              {0, -6, "i >= 0 && j >= 0 && l > 0"},
              {0, 5, "j < len"},
              {3, 100, "j < len"}};
  for (const row& r : rows) {
    failed_check c = failure_of([&] { s.sub(r.i, r.j); });
    EXPECT_EQ(r.expression, c.expression) << r.i << "," << r.j;
    EXPECT_EQ("illegal substring request", c.message);
  }
  // Here l is 1 and passes, so the empty string fails at the second check, as 0 is not below its
  // length 0.
  EXPECT_EQ("j < len", failure_of([] { string().sub(0, 0); }).expression);
}

// A plain TEST without the fixture, because its hook would throw instead of ending the process.
// The parentheses are escaped since the expected output is a regular expression.
TEST(StringDeathTest, SubWithoutHookPrintsTheRequest) {
  morvik::set_assertion_handler(nullptr, 0);
  EXPECT_DEATH(string("abcde").sub(2, 1),
               "failed assertion 'i >= 0 && j >= 0 && l > 0': illegal substring request\n"
               "abcde\\(2,1\\) length = 5\n");
}

// insert returns a new string and leaves s as it was, so each line starts from abc again. Ten
// characters plus one cross into the long form, and s may also be its own argument.
TEST_F(StringTest, InsertPutsTheTextBeforeThePosition) {
  string s("abc");
  EXPECT_STREQ("XYabc", s.insert("XY", 0).c_str());
  EXPECT_STREQ("abXYc", s.insert(string("XY"), 2).c_str());
  EXPECT_STREQ("abc", s.insert("", 1).c_str());
  string ten("0123456789");
  string grown = ten.insert("+", 5);
  EXPECT_STREQ("01234+56789", grown.c_str());
  EXPECT_FALSE(is_inline(grown));
  EXPECT_STREQ("0123456789 0123456789", ten.insert(string("0123456789 "), 0).c_str());
  EXPECT_STREQ("abcabc", s.insert(s, 0).c_str());
}

// Valid positions are 0 to len - 1: position 3 of abc would be an append, and -1 is not counted
// from the end as in sub. An empty string has no valid position at all.
TEST_F(StringTest, InsertAtTheEndOrIntoEmptyIsRefused) {
  for (int i : {3, -1}) {
    failed_check c = failure_of([&] { string("abc").insert("x", i); });
    EXPECT_EQ("0 <= i && i <= len-1", c.expression);
    EXPECT_EQ("cannot insert", c.message);
  }
  EXPECT_EQ("cannot insert", failure_of([] { string().insert(string("x"), 0); }).message);
}

// The range lo to hi numbers the occurrences from 1, and hi may exceed their count. The search
// goes on behind each match: aaaa holds aa at 0 and 2, while in aaa one character is left over.
// Some rows change between the short and the long form.
TEST_F(StringTest, ReplaceCountsNonOverlappingOccurrences) {
  struct row {
    const char* text;
    const char* p;
    const char* r;
    int lo, hi;
    const char* expected;
  } rows[] = {
      {"a.b.c", ".", "--", 1, 1000, "a--b--c"},
      {"a.b.c", ".", "--", 2, 2, "a.b--c"},
      {"aaaa", "aa", "b", 1, 1000, "bb"},
      {"aaa", "aa", "X", 1, 1000, "Xa"},
      {"abc", "x", "y", 1, 1000, "abc"},
      {"abcabc", "abc", "", 1, 2, ""},
      {"short", "o", "0123456789", 1, 1, "sh0123456789rt"},
      {"0123456789abc", "0123456789", "#", 1, 1, "#abc"},
      {"", "a", "b", 1, 1, ""},
  };
  for (const row& r : rows) {
    string s(r.text);
    string out = s.replace(r.p, r.r, (int)strlen(r.p), (int)strlen(r.r), r.lo, r.hi);
    EXPECT_STREQ(r.expected, out.c_str()) << r.text << " " << r.p << " " << r.lo << ".." << r.hi;
    EXPECT_STREQ(r.text, s.c_str());
  }
}

// An occurrence number beyond the last one is no error; the result is then the unchanged text.
TEST_F(StringTest, RemoveTakesOneNumberedOccurrence) {
  string s("xabyab");
  EXPECT_STREQ("xyab", s.remove("ab", 1).c_str());
  EXPECT_STREQ("xaby", s.remove("ab", 2).c_str());
  EXPECT_STREQ("xabyab", s.remove("ab", 3).c_str());
}

TEST_F(StringTest, EmptyPatternIsRefused) {
  string s("abc");
  EXPECT_EQ("empty replacement pattern",
            failure_of([&] { s.replace("", "x", 0, 1, 1, 1); }).message);
  EXPECT_EQ("empty replacement pattern", failure_of([&] { s.remove("", 1); }).message);
}

// i to j is inclusive, and j = i - 1 names the empty range before i. So (6,5) in a text of six
// characters appends, which insert refuses. A negative j is not counted from the end: (0,-5) fails
// because -5 is below -1.
TEST_F(StringTest, ReplaceRangeSplicesTheText) {
  string s("abcdef");
  EXPECT_STREQ("aXYef", s.replace_range(1, 3, "XY", 2).c_str());
  EXPECT_STREQ("Zbcdef", s.replace_range(0, 0, "Z", 1).c_str());
  EXPECT_STREQ("abcdef!", s.replace_range(6, 5, "!", 1).c_str());
  EXPECT_STREQ("ab0123456789f", s.replace_range(2, 4, "0123456789", 10).c_str());
  EXPECT_STREQ("", s.replace_range(0, 5, "", 0).c_str());
  struct row {
    int i, j;
    const char* expression;
  } bad[] = {{-1, 2, "i >= 0 && j < len"}, {0, 6, "i >= 0 && j < len"}, {3, 1, "j >= i - 1"},
             {0, -5, "j >= i - 1"}};
  for (const row& r : bad) {
    failed_check c = failure_of([&] { s.replace_range(r.i, r.j, "x", 1); });
    EXPECT_EQ(r.expression, c.expression) << r.i << "," << r.j;
    EXPECT_EQ("illegal substring request", c.message);
  }
}

TEST_F(StringTest, InPlaceEditsWorkOnTheirRange) {
  string s("a-b-c-d");
  s.replace_char('-', '+');
  EXPECT_STREQ("a+b+c+d", s.c_str());
  // The range 2 to 3 contains just the second plus sign, at index 3.
  s.replace_char('+', '_', 2, 3);
  EXPECT_STREQ("a+b_c+d", s.c_str());
  // Index 4 is the last one changed, so the d at index 6 keeps its case.
  s.translate("abcd", "ABCD", 0, 4);
  EXPECT_STREQ("A+B_C+d", s.c_str());
  string t("Mixed Case Text");
  // With one argument the range runs from there to the end of the text.
  t.to_upper(6);
  EXPECT_STREQ("Mixed CASE TEXT", t.c_str());
  t.to_lower(0, 4);
  EXPECT_STREQ("mixed CASE TEXT", t.c_str());
  string empty;
  // Without a range the whole text is meant, which for an empty string is no error, only nothing
  // to do.
  empty.replace_char('a', 'b');
  EXPECT_TRUE(empty.is_empty());
}

// The positions are taken as they are: -2 is refused here, though sub would count it from the end.
// The message about from and to is compared exactly as spelled. The last check shows that the
// refused calls left the text untouched.
TEST_F(StringTest, InPlaceEditsRefuseIllegalRanges) {
  string s("abc");
  struct row {
    int i, j;
  } bad[] = {{-1, 1}, {2, 1}, {0, 3}, {0, -2}};
  for (const row& r : bad) {
    EXPECT_EQ("illegal range", failure_of([&] { s.replace_char('a', 'b', r.i, r.j); }).message);
    EXPECT_EQ("illegal range", failure_of([&] { s.to_upper(r.i, r.j); }).message);
    EXPECT_EQ("illegal range", failure_of([&] { s.translate("a", "b", r.i, r.j); }).message);
  }
  failed_check c = failure_of([&] { s.translate("ab", "c"); });
  EXPECT_EQ("strlen(from) == strlen(to)", c.expression);
  EXPECT_EQ("missmatch of from and  to", c.message);
  EXPECT_STREQ("abc", s.c_str());
}

TEST_F(StringTest, AppendCrossesIntoTheLongForm) {
  string s("01234");
  s.append("56789", 5);
  EXPECT_TRUE(is_inline(s));
  EXPECT_STREQ("0123456789", s.c_str());
  s.append("A", 1);
  EXPECT_FALSE(is_inline(s));
  EXPECT_EQ(11, s.length());
  // The source is the string's own block, here 11 characters becoming 22. The old characters must
  // be copied before that block is released. The same is tried below with the inline text of
  // small.
  s.append(s.c_str(), s.length());
  EXPECT_STREQ("0123456789A0123456789A", s.c_str());
  s.append("", 0);
  EXPECT_EQ(22, s.length());
  string small("abc");
  small.append(small.c_str(), 3);
  EXPECT_STREQ("abcabc", small.c_str());
  EXPECT_STREQ("abcabc and more", (small + " and more").c_str());
  EXPECT_STREQ("abcabc", small.c_str());
}

// A suffix longer than the text is simply no match. strip_suffix reports whether it removed
// something and otherwise leaves the text alone; ensure_suffix appends only what is not already
// there. Cutting the 15 characters back to five also returns the string to the inline form.
TEST_F(StringTest, SuffixHandling) {
  string s("model.xml");
  EXPECT_TRUE(s.ends_with(".xml"));
  EXPECT_TRUE(s.ends_with(""));
  EXPECT_FALSE(s.ends_with("x.model.xml"));
  EXPECT_FALSE(s.strip_suffix(".txt"));
  EXPECT_STREQ("model.xml", s.c_str());
  EXPECT_TRUE(s.strip_suffix(".xml"));
  EXPECT_STREQ("model", s.c_str());
  s.ensure_suffix("_input.xml");
  EXPECT_STREQ("model_input.xml", s.c_str());
  s.ensure_suffix(".xml");
  EXPECT_STREQ("model_input.xml", s.c_str());
  EXPECT_TRUE(s.strip_suffix("_input.xml"));
  EXPECT_TRUE(is_inline(s));
  EXPECT_STREQ("model", s.c_str());
  EXPECT_TRUE(s.strip_suffix("model"));
  EXPECT_TRUE(s.is_empty());
  string long_text("a_long_name_with_suffix");
  EXPECT_TRUE(long_text.strip_suffix("_suffix"));
  EXPECT_STREQ("a_long_name_with", long_text.c_str());
}

// A comma separates exactly, so empty parts are kept; a space treats runs of spaces and tabs as
// one separator and drops empty parts. When n is reached, the last part takes the rest with its
// separators: a b c in two parts is a and b c.
TEST_F(StringTest, SplitKeepsOrDropsEmptyPartsBySeparator) {
  struct row {
    const char* text;
    char sep;
    int n;
    std::vector<std::string> parts;
  } rows[] = {
      {"a,,b", ',', 10, {"a", "", "b"}},
      {"a,", ',', 10, {"a", ""}},
      {",", ',', 10, {"", ""}},
      {"  a  b\tc  ", ' ', 10, {"a", "b", "c"}},
      {"\t\t", ' ', 10, {}},
      {"a b c", ' ', 2, {"a", "b c"}},
      {"a,b,c", ',', 2, {"a", "b,c"}},
      {"a,b,c", ',', 3, {"a", "b", "c"}},
      {"a,b,c", ',', 1, {"a,b,c"}},
      {"", ',', 3, {}},
  };
  for (const row& r : rows) {
    string parts[11];
    // The largest n is 10, so the array of 11 has room for one marker directly behind the parts.
    parts[r.n] = "sentinel";
    int count = string(r.text).split(parts, r.n, r.sep);
    ASSERT_EQ((int)r.parts.size(), count) << '"' << r.text << '"';
    for (int k = 0; k < count; ++k) EXPECT_EQ(r.parts[k], parts[k].c_str()) << r.text;
    EXPECT_STREQ("sentinel", parts[r.n].c_str()) << "wrote past the parts: " << r.text;
  }
}

TEST_F(StringTest, SplitWithoutRoomIsRefused) {
  string part("untouched");
  EXPECT_EQ("split needs room for at least one part",
            failure_of([&] { string("a,b").split(&part, 0, ','); }).message);
  EXPECT_STREQ("untouched", part.c_str());
}

// The start is the first position tried. One beyond the end gives -1 like any failed search, but a
// negative one is refused.
TEST_F(StringTest, FindFromGivesTheNextOccurrence) {
  string s("abcabc");
  EXPECT_EQ(1, s.find_from("bc", 0));
  EXPECT_EQ(4, s.find_from("bc", 2));
  EXPECT_EQ(-1, s.find_from("bc", 5));
  EXPECT_EQ(-1, s.find_from("x", 0));
  EXPECT_EQ(-1, s.find_from("a", 7));
  EXPECT_EQ("illegal start offset", failure_of([&] { s.find_from("a", -1); }).message);
}

// Brackets are optional on either side. In </> the one slash stands both after the opening and
// before the closing bracket and must be taken off once only.
TEST_F(StringTest, StripBracketsOfTagTexts) {
  struct row {
    const char* in;
    const char* out;
  } rows[] = {{"</Switch>", "Switch"}, {"<Switch/>", "Switch"}, {"<Switch>", "Switch"},
              {"<Switch", "Switch"},   {"Switch", "Switch"},    {"<>", ""},
              {"</>", ""},             {"<a>", "a"},            {"", ""}};
  for (const row& r : rows) EXPECT_STREQ(r.out, morvik::strip_brackets(string(r.in)).c_str()) << r.in;
}

// The smallest int is written as a difference because 2147483648 does not fit an int. Its positive
// counterpart does not either, so a conversion that first negates the value would overflow.
TEST_F(StringTest, ToStringOfSignedInts) {
  struct row {
    int v;
    const char* text;
  } rows[] = {{0, "0"}, {7, "7"}, {-1, "-1"}, {1000, "1000"},
              {2147483647, "2147483647"}, {-2147483647 - 1, "-2147483648"}};
  for (const row& r : rows) EXPECT_STREQ(r.text, morvik::to_string(r.v).c_str());
}

// Eight bytes hold seven characters and the terminator; the rest is dropped without a report.
TEST_F(StringTest, BufferPrintfCutsOffWhatDoesNotFit) {
  char buf[8];
  morvik::buffer_printf(buf, sizeof buf, "%s", "0123456789");
  EXPECT_STREQ("0123456", buf);
  morvik::buffer_printf(buf, sizeof buf, "%d", 42);
  EXPECT_STREQ("42", buf);
}

// The separator is consumed with the word. A space as separator also stops at a tab or a line end,
// as after beta and delta. The end of input ends a word too, and a read after it leaves the string
// empty, not with its old contents.
TEST_F(StringTest, ReadWordStopsAtItsSeparator) {
  std::string long_word(45, 'w');
  std::istringstream in("alpha,beta\tgamma delta\n" + long_word + " last");
  string s("old contents");
  morvik::read_word(in, s, ',');
  EXPECT_STREQ("alpha", s.c_str());
  morvik::read_word(in, s, ' ');
  EXPECT_STREQ("beta", s.c_str());
  morvik::read_word(in, s, ' ');
  EXPECT_STREQ("gamma", s.c_str());
  morvik::read_word(in, s, ' ');
  EXPECT_STREQ("delta", s.c_str());
  morvik::read_word(in, s, ' ');
  EXPECT_EQ(long_word, s.c_str());
  morvik::read_word(in, s, ',');
  EXPECT_STREQ("last", s.c_str());
  morvik::read_word(in, s, ',');
  EXPECT_TRUE(s.is_empty());
}

// Each of the two characters in a CR LF pair ends a line, so the pair yields an extra empty line.
// That is why five reads are needed for four texts.
TEST_F(StringTest, ReadLineStopsAtEitherLineEnd) {
  std::string long_line(61, 'L');
  std::istringstream in("first line\r\nsecond\n" + long_line + "\nend");
  string s;
  std::vector<std::string> lines;
  for (int k = 0; k < 5; ++k) {
    morvik::read_line(in, s);
    lines.push_back(s.c_str());
  }
  EXPECT_EQ((std::vector<std::string>{"first line", "", "second", long_line, "end"}), lines);
}

TEST_F(StringTest, StreamOperators) {
  // Leading white space, line ends included, is skipped before each word.
  std::istringstream in("   \n\t word1   word2");
  string a, b;
  in >> a >> b;
  EXPECT_STREQ("word1", a.c_str());
  EXPECT_STREQ("word2", b.c_str());
  std::ostringstream out;
  out << a << '|' << string() << '|' << string("a longer text");
  EXPECT_EQ("word1||a longer text", out.str());
}

}  // namespace
