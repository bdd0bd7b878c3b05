// Line tokenizer: XML tags as single tokens, "/>" and "?>", quotes and an unclosed quote,
// delimiter modes, continuation and comments, push-back, the conversions with their whole-token
// check and 32-bit clamping, the syntax report and the limits on delimiters.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <string>
#include <vector>

#include "Morvik/assertion.h"
#include "Morvik/tokenizer.h"
#include "support/check_hook.h"

using namespace morvik;

namespace {

using morvik_test::failure_of;

// Feeds short lines to the line tokenizer and compares the tokens, quote flags, columns, converted
// values and error reports that come back. A test sets the modes first, then hands over a line
// with set_line and pulls tokens with next; conversions, push_back and was_quoted all refer to the
// token read last. Tests on this fixture hold a throwing hook for their whole run, so failure_of
// can hand back the message of a failed check. The TokenizerDeath tests do without the fixture,
// because there the process itself has to end.
class Tokenizer : public ::testing::Test {
 protected:
  morvik_test::scoped_throwing_hook m_hook;
};

// The flag is compared along with the text because the text alone loses the quotes: Nr="1" and
// Nr=1 both yield a token 1.
struct token_seen {
  std::string text;
  bool quoted;
  bool operator==(const token_seen& o) const { return text == o.text && quoted == o.quoted; }
};

// gtest finds this by the argument's type and uses it to print mismatching tokens; a quoted 1
// shows as '1'(q).
std::ostream& operator<<(std::ostream& out, const token_seen& t) {
  return out << "'" << t.text << "'" << (t.quoted ? "(q)" : "");
}

// Replaces the tokenizer's current line and reads it to the end. The loop stops at a null pointer,
// not at empty text, so the empty token of a "" pair is still recorded. The flag is fetched before
// the next call to next, which would overwrite it.
std::vector<token_seen> all_tokens(tokenizer& t, const char* line) {
  std::vector<token_seen> seen;
  t.set_line(line);
  while (const char* tok = t.next()) seen.push_back({tok, t.was_quoted()});
  return seen;
}

}  // namespace

struct xml_case {
  const char* line;
  std::vector<token_seen> tokens;
};

// Deriving from the fixture as well gives each parameter its own hook and its own test.
class TokenizerXml : public Tokenizer, public ::testing::WithParamInterface<xml_case> {};

TEST_P(TokenizerXml, CutsTheLineIntoItsTokens) {
  tokenizer t;
  t.xml_mode();
  EXPECT_EQ(all_tokens(t, GetParam().line), GetParam().tokens);
}

// Blanks inside quotes stay in the token, while "/" and "?" stand alone unless ">" follows. A tag
// also ends the word before it without a blank, as in b</Name>. An empty or blank line yields no
// token at all, which differs from the one empty quoted token of "".
INSTANTIATE_TEST_SUITE_P(
    Lines, TokenizerXml,
    ::testing::Values(
        xml_case{"<Port Nr=\"1\" RxDelay=\"20\"/>",
                 {{"<Port", false}, {"Nr", false}, {"=", false}, {"1", true}, {"RxDelay", false},
                  {"=", false}, {"20", true}, {"/>", false}}},
        xml_case{"<Reductions>1,2,4</Reductions>",
                 {{"<Reductions>", false}, {"1", false}, {",", false}, {"2", false}, {",", false},
                  {"4", false}, {"</Reductions>", false}}},
        xml_case{"<?xml version=\"1.0\"?>",
                 {{"<?xml", false}, {"version", false}, {"=", false}, {"1.0", true}, {"?>", false}}},
        xml_case{"  <Corner/>  <Globals>", {{"<Corner/>", false}, {"<Globals>", false}}},
        // The closing bracket is no delimiter, so it stays with an unquoted value.
        xml_case{"<L v=5>", {{"<L", false}, {"v", false}, {"=", false}, {"5>", false}}},
        xml_case{"<Name>a b</Name>",
                 {{"<Name>", false}, {"a", false}, {"b", false}, {"</Name>", false}}},
        xml_case{"x=\"a b\" / ?", {{"x", false}, {"=", false}, {"a b", true}, {"/", false},
                                   {"?", false}}},
        xml_case{"\"\"", {{"", true}}},
        xml_case{"", {}},
        xml_case{" \t \r", {}}));

// A null from next leaves the previous token readable, so callers must test the result of next and
// not token(). The line number is 2 because each set_line counts, even for a blank line.
TEST_F(Tokenizer, EmptyLineKeepsTheLastToken) {
  tokenizer t;
  t.set_line("abc");
  ASSERT_STREQ(t.next(), "abc");
  t.set_line("   ");
  EXPECT_EQ(t.next(), nullptr);
  EXPECT_STREQ(t.token(), "abc");
  EXPECT_EQ(t.token_length(), 3);
  EXPECT_EQ(t.line_number(), 2);
}

// Only the quote itself is consumed when no partner is found; the text behind it is then cut as
// usual, so "open" is the following token.
TEST_F(Tokenizer, UnclosedQuoteIsReportedAndYieldsTheQuote) {
  tokenizer t;
  t.xml_mode();
  t.set_line("<A v=\"open");
  ASSERT_STREQ(t.next(), "<A");
  ASSERT_STREQ(t.next(), "v");
  ASSERT_STREQ(t.next(), "=");
  // Capturing starts right before the failing call, so the comparison covers the report of that
  // one next().
  testing::internal::CaptureStderr();
  const char* tok = t.next();
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_NE(tok, nullptr);
  EXPECT_STREQ(tok, "\"");
  EXPECT_FALSE(t.was_quoted());
  // The bar stands under the quote, the last character read.
  EXPECT_EQ(err, "can't find closing quote near line 1\n<A v=\"open\n     |\n");
  EXPECT_STREQ(t.next(), "open");
}

TEST_F(Tokenizer, DelimiterModes) {
  tokenizer skipping(",");
  skipping.skip_delimiters();
  EXPECT_EQ(all_tokens(skipping, "1, 2,,4"),
            (std::vector<token_seen>{{"1", false}, {"2", false}, {"4", false}}));

  // Without skip_delimiters each comma is a token of its own, and two in a row are not merged.
  tokenizer kept(",");
  EXPECT_EQ(all_tokens(kept, "1,,2"), (std::vector<token_seen>{{"1", false},
                                                               {",", false},
                                                               {",", false},
                                                               {"2", false}}));

  // With true as second argument the blank no longer separates, so "Switch 1" stays whole and only
  // the comma cuts.
  tokenizer exclusive;
  exclusive.set_delimiters(",", true);
  exclusive.skip_delimiters();
  EXPECT_EQ(all_tokens(exclusive, "Switch 1,3"),
            (std::vector<token_seen>{{"Switch 1", false}, {"3", false}}));
}

TEST_F(Tokenizer, CommentDropsTheRestOfTheLine) {
  tokenizer t(nullptr, 0, nullptr, 0, '#');
  EXPECT_EQ(all_tokens(t, "a b # c d"), (std::vector<token_seen>{{"a", false}, {"b", false}}));
}

namespace {
// The first entry ends in the continuation character and asks for another line; the second does
// not, so the null entry is never fetched.
const char* const s_continued[] = {"  b c \\", "d", nullptr};
// The context is the address of the caller's int counter passed as an integer, so the counter must
// outlive the tokenizer's reads. Each call moves it on by one.
const char* next_continued(uintptr_t context) {
  int& i = *(int*)context;
  return s_continued[i++];
}
}  // namespace

// The line "a \" pulls in "  b c \", which in turn pulls in "d". That makes two callback calls,
// and the line number is 1 + 2 = 3.
TEST_F(Tokenizer, ContinuationLinesComeFromTheCallback) {
  int taken = 0;
  tokenizer t(nullptr, '\\', next_continued, (uintptr_t)&taken);
  EXPECT_EQ(all_tokens(t, "a \\"), (std::vector<token_seen>{{"a", false},
                                                            {"b", false},
                                                            {"c", false},
                                                            {"d", false}}));
  EXPECT_EQ(taken, 2);
  EXPECT_EQ(t.line_number(), 3);

  // Without a callback the continuation character is an ordinary token.
  tokenizer plain(nullptr, '\\');
  EXPECT_EQ(all_tokens(plain, "a \\"), (std::vector<token_seen>{{"a", false}, {"\\", false}}));
}

// A tokenizer without a line counts as at its end. Peeking does not consume: x is still there for
// next_is, and skipped delimiters alone do not keep at_end false.
TEST_F(Tokenizer, PeekAndEnd) {
  tokenizer t(",");
  t.skip_delimiters();
  EXPECT_TRUE(t.at_end());
  t.set_line(" ,, x");
  EXPECT_TRUE(t.peek_is('x'));
  EXPECT_FALSE(t.at_end());
  EXPECT_TRUE(t.next_is('x'));
  EXPECT_TRUE(t.at_end());
  EXPECT_FALSE(t.next_is('x'));
  t.set_line("abc def");
  // Skipping leaves the last skipped token current, here "def". With a single token in the line,
  // skip(2) returns false.
  EXPECT_TRUE(t.skip(2));
  EXPECT_TRUE(t.token_is("def"));
  t.set_line("abc");
  EXPECT_FALSE(t.skip(2));
  t.clear_line();
  EXPECT_EQ(t.next(), nullptr);
  EXPECT_EQ(t.rest_of_line(), nullptr);
}

TEST_F(Tokenizer, PushBackYieldsTheTokenAgain) {
  tokenizer t;
  t.xml_mode();
  t.set_line("<Sender Name=\"x\"/> <Next>");
  ASSERT_STREQ(t.next(), "<Sender");
  t.push_back();
  EXPECT_STREQ(t.next(), "<Sender");
  // Passes over Name, =, x and />, so that the next token is the second tag.
  t.skip(4);
  ASSERT_STREQ(t.next(), "<Next>");
  t.push_back();
  EXPECT_TRUE(t.next_is("<Next>"));
}

// No token has been read yet, so there is nothing to step back over, and the check fails instead
// of moving the column.
TEST_F(Tokenizer, PushBackWithoutTokenFails) {
  tokenizer t;
  EXPECT_EQ(failure_of([&] { t.push_back(); }).message, "illegal attempt to push a token back");
}

TEST_F(Tokenizer, PushBackNeverLeavesTheLine) {
  tokenizer t;
  t.set_line("a_rather_long_token");
  ASSERT_NE(t.next(), nullptr);
  // A new, shorter line: stepping back by the old token's length would leave it.
  t.set_line("x y");
  t.push_back();
  EXPECT_EQ(t.column(), 0);
  EXPECT_STREQ(t.next(), "x");

  // Here the current token "ab" is left over from the line before, since the empty line yields
  // none. Stepping back two characters from column 0 would give -2, so the column has to stop at
  // 0.
  t.set_line("ab    ");
  ASSERT_STREQ(t.next(), "ab");
  t.set_line("");
  EXPECT_EQ(t.next(), nullptr);
  t.push_back();
  EXPECT_EQ(t.column(), 0);
  EXPECT_EQ(t.next(), nullptr);
}

// The capacity counts the terminator: 100 characters need 101. The buffer keeps its size for later
// short tokens and does not shrink.
TEST_F(Tokenizer, TokenBufferGrowsToTheTokenLength) {
  tokenizer t;
  EXPECT_EQ(t.token_capacity(), 20);
  std::string big(100, 'z');
  t.set_line(big.c_str());
  EXPECT_EQ(t.next(), big);
  EXPECT_EQ(t.token_capacity(), 101);
  t.set_line("short");
  EXPECT_STREQ(t.next(), "short");
  EXPECT_EQ(t.token_capacity(), 101);
}

// The token is given quoted, so that blanks can be part of it.
struct int_case {
  const char* token;
  int32_t value;
  // Tells whether characters were left over or no number was found. Clamping does not set it:
  // 3000000000 becomes INT32_MAX and still passes.
  bool fails;
};

class TokenizerInt : public Tokenizer, public ::testing::WithParamInterface<int_case> {};

// Making the apostrophe a quote character lets " 7", "7 " and the empty text arrive as one token
// each; otherwise the blanks would be cut off before the conversion.
TEST_P(TokenizerInt, ConvertsAndChecksTheWholeToken) {
  tokenizer t;
  t.set_quote_chars("'");
  std::string line = std::string("'") + GetParam().token + "'";
  t.set_line(line.c_str());
  ASSERT_NE(t.next(), nullptr);
  EXPECT_EQ(t.token_int(), GetParam().value);
  EXPECT_EQ(t.failed(), GetParam().fails);
}

// Leading blanks are accepted, trailing ones are not. With "12a" the value read so far, 12, is
// still returned although the conversion counts as failed.
INSTANTIATE_TEST_SUITE_P(Tokens, TokenizerInt,
                         ::testing::Values(int_case{"12", 12, false}, int_case{"12a", 12, true},
                                           int_case{"", 0, true}, int_case{"+7", 7, false},
                                           int_case{" 7", 7, false}, int_case{"7 ", 7, true},
                                           int_case{"-0", 0, false}, int_case{"abc", 0, true},
                                           int_case{"-", 0, true},
                                           int_case{"3000000000", INT32_MAX, false},
                                           int_case{"-3000000000", INT32_MIN, false},
                                           int_case{"-2147483648", INT32_MIN, false},
                                           int_case{"99999999999999999999999", INT32_MAX, false}));

TEST_F(Tokenizer, OtherConversions) {
  tokenizer t;
  t.set_quote_chars("'");
  // Makes the given text the current token, which the token_ conversions below read without
  // advancing.
  auto set = [&](const char* token) {
    std::string line = std::string("'") + token + "'";
    t.set_line(line.c_str());
    t.next();
  };
  set("4294967295");
  EXPECT_EQ(t.token_uint(), 4294967295u);
  EXPECT_FALSE(t.failed());
  set("4294967296");
  EXPECT_EQ(t.token_uint(), 4294967295u);
  set("-1");
  EXPECT_EQ(t.token_uint(), 4294967295u);

  set("0x1F");
  EXPECT_EQ(t.token_hex(), 31u);
  EXPECT_FALSE(t.failed());
  set("ff");
  EXPECT_EQ(t.token_hex(), 255u);
  set("0x");
  // A prefix with no digit behind it gives 0 and counts as failed, whereas "ff" converts without
  // any prefix.
  EXPECT_EQ(t.token_hex(), 0u);
  EXPECT_TRUE(t.failed());
  set("1FFFFFFFF");
  EXPECT_EQ(t.token_hex(), 4294967295u);

  set("-9223372036854775808");
  EXPECT_EQ(t.token_int64(), INT64_MIN);
  EXPECT_FALSE(t.failed());
  set("99999999999999999999");
  EXPECT_EQ(t.token_int64(), INT64_MAX);
  set("5000000000x");
  EXPECT_EQ(t.token_int64(), 5000000000);
  EXPECT_TRUE(t.failed());
  set("18446744073709551615");
  EXPECT_EQ(t.token_uint64(), UINT64_MAX);
  EXPECT_FALSE(t.failed());

  set("1.5e3");
  EXPECT_EQ(t.token_double(), 1500.0);
  EXPECT_FALSE(t.failed());
  set("-.5");
  EXPECT_EQ(t.token_double(), -0.5);
  EXPECT_FALSE(t.failed());
  set("1e");
  // An exponent without digits is not part of the number: 1 is converted and the remaining "e"
  // makes the token fail.
  EXPECT_EQ(t.token_double(), 1.0);
  EXPECT_TRUE(t.failed());
  set("1e999");
  // Overflow is clamped to the largest finite value, not turned into infinity.
  EXPECT_EQ(t.token_double(), DBL_MAX);
  // Only decimal numbers: no infinity, NaN or hexadecimal forms.
  set("inf");
  EXPECT_EQ(t.token_double(), 0.0);
  EXPECT_TRUE(t.failed());
  set("0x10");
  EXPECT_EQ(t.token_double(), 0.0);
  EXPECT_TRUE(t.failed());
}

// The next_ conversions return 0 both for a bad token and at the end of the line, so only failed()
// tells these from a real 0. The flag describes the latest conversion: it is set by "x" and
// cleared again by the 7.
TEST_F(Tokenizer, NextConversionsWithoutTokenFail) {
  tokenizer t(",");
  t.skip_delimiters();
  t.set_line("5,x");
  EXPECT_EQ(t.next_int(), 5);
  EXPECT_FALSE(t.failed());
  EXPECT_EQ(t.next_int(), 0);
  EXPECT_TRUE(t.failed());
  t.set_line("7");
  EXPECT_EQ(t.next_uint(), 7u);
  EXPECT_FALSE(t.failed());
  EXPECT_EQ(t.next_double(), 0.0);
  EXPECT_TRUE(t.failed());
  EXPECT_EQ(t.next_hex(), 0u);
  EXPECT_EQ(t.next_int64(), 0);
  EXPECT_EQ(t.next_uint64(), 0u);
  EXPECT_TRUE(t.failed());
}

// Severity 3 prints the report and carries on with the value 12. The bar has four blanks before it
// and so stands under the "a", the last character of the token. Severity 1 ends in a failed check,
// and 7 hits the check for unknown severities.
TEST_F(Tokenizer, FailedConversionIsReportedWithItsSeverity) {
  tokenizer t;
  t.set_severity(3);
  t.set_line("  12a");
  t.next();
  testing::internal::CaptureStderr();
  EXPECT_EQ(t.token_int(), 12);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "complete conversion of token failed near line 1\n  12a\n    |\n");
  EXPECT_TRUE(t.failed());

  t.set_severity(1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(failure_of([&] { t.token_int(); }).message, "error reported");
  // Ends the capture and drops its text; gtest allows only one stderr capture at a time, so this
  // must come before the next one starts.
  testing::internal::GetCapturedStderr();
  t.set_severity(7);
  testing::internal::CaptureStderr();
  EXPECT_EQ(failure_of([&] { t.token_int(); }).message, "uncovered case");
  testing::internal::GetCapturedStderr();
}

TEST(TokenizerDeath, SeverityTwoExitsAtOnce) {
  // The statement runs in a child process, so the exit does not end the test run. The bar is
  // escaped because the expected text is a regular expression, where a plain bar separates
  // alternatives.
  EXPECT_EXIT(
      {
        tokenizer t;
        t.set_line("bad");
        t.next();
        t.error("bad thing", 2);
      },
      ::testing::ExitedWithCode(1), "bad thing near line 1\nbad\n  \\|");
}

// Twenty delimiters and ten quote characters are the largest sets accepted. xml_mode adds its
// delimiters to those already set, so it fails on top of twenty but fits on top of fifteen.
TEST_F(Tokenizer, TooManyDelimitersOrQuotes) {
  const char* twenty = "abcdefghijklmnopqrst";
  const char* twenty_one = "abcdefghijklmnopqrstu";
  EXPECT_EQ(failure_of([&] { tokenizer t(twenty_one); }).message, "too many delimiters");
  tokenizer t(twenty);
  EXPECT_EQ(failure_of([&] { t.set_delimiters(twenty_one); }).message, "too many delimiters");
  EXPECT_EQ(failure_of([&] { t.xml_mode(); }).message, "too many delimiters");
  EXPECT_EQ(failure_of([&] { t.set_quote_chars("12345678901"); }).message, "too many quotechars");
  t.set_quote_chars("1234567890");
  tokenizer fifteen("abcdefghijklmno");
  fifteen.xml_mode();
  EXPECT_EQ(all_tokens(fifteen, "<x").front().text, "<x");
}

// The 25 letters exceed the limit of 20; with no hook installed the message also carries both
// numbers on a second line.
TEST(TokenizerDeath, TooManyDelimitersWithoutHookGivesTheCount) {
  EXPECT_DEATH({ tokenizer t("abcdefghijklmnopqrstuvwxy"); },
               "failed assertion.*too many delimiters\n25 given, 20 allowed");
  EXPECT_DEATH(
      {
        tokenizer t;
        t.set_quote_chars("12345678901");
      },
      "too many quotechars\n11 given 10 allowed");
}
