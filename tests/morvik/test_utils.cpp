// Tests of the shared free functions: decimal and hexadecimal conversion, number classification
// and exact parsing, the name hash, C-string copies, blanks, environment integers, the system
// names and directory, and the guarded copy and format wrappers.
#include "Morvik/utils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Morvik/assertion.h"
#include "Morvik/memory.h"
#include "support/check_hook.h"

namespace {

using morvik_test::failed_check;
using morvik_test::failure_of;

// Calls the shared free functions with small tables of inputs and compares results, end pointers
// and buffer contents with the expected ones. Where a function must refuse its input, failure_of
// runs the call and returns the failed check, whose expression and message are then compared; the
// fixture's throwing hook makes this possible. The UtilsDeathTest cases clear the assertion
// handler instead and expect the process to end. Tests that change process-wide state, such as
// environment variables or the working directory, put it back before they finish.
class UtilsTest : public ::testing::Test {
 protected:
  morvik_test::scoped_throwing_hook m_hook;
};

// The digits are placed against the end of the buffer, so the text starts at the returned pointer
// and not at buf. With 25 bytes the terminator is at index 24, and "100" starts at index 21.
TEST_F(UtilsTest, FormatUnsignedEndsAtTheBufferEnd) {
  struct row {
    unsigned v;
    const char* text;
  } rows[] = {{0, "0"},       {9, "9"},         {10, "10"},         {99, "99"},
              {100, "100"},   {1000, "1000"},   {12345, "12345"},   {4294967295u, "4294967295"}};
  for (const row& r : rows) {
    char buf[25];
    char* p = morvik::format_unsigned(r.v, buf, sizeof buf);
    EXPECT_STREQ(r.text, p);
    EXPECT_EQ(buf + 24 - strlen(r.text), p);
  }
  // The smallest buffers that work: one byte per digit and one for the terminator.
  char two[2];
  EXPECT_STREQ("7", morvik::format_unsigned(7, two, sizeof two));
  char three[3];
  EXPECT_STREQ("42", morvik::format_unsigned(42, three, sizeof three));
}

// The expression shows where the room ran out. In three bytes, 1000 fills the two places before
// the terminator with "00" and then lacks room for the pair "10", while 100 lacks room for its
// single leading digit. Size 0 is refused before anything is written.
TEST_F(UtilsTest, FormatUnsignedRefusesSmallBuffers) {
  char buf[3];
  struct row {
    unsigned v;
    size_t size;
    const char* expression;
  } rows[] = {{10, 2, "p - buf >= 2"}, {5, 1, "p > buf"}, {100, 3, "p > buf"},
              {1000, 3, "p - buf >= 2"}, {0, 0, "size > 0"}};
  for (const row& r : rows) {
    failed_check c = failure_of([&] { morvik::format_unsigned(r.v, buf, r.size); });
    EXPECT_EQ(r.expression, c.expression) << r.v << " in " << r.size;
    EXPECT_EQ("buffer too small", c.message);
  }
}

// With the handler cleared the failure is printed and ends the process, so the call has to run in
// the child of a death test.
TEST(UtilsDeathTest, FormatUnsignedWithoutHookAborts) {
  morvik::set_assertion_handler(nullptr, 0);
  char buf[2];
  EXPECT_DEATH(morvik::format_unsigned(10, buf, sizeof buf),
               "failed assertion 'p - buf >= 2': buffer too small");
}

// An optional sign and digits give 'd', one decimal point makes it 'f', and everything else is
// 's'. A point needs no digits beside it, so "." is 'f', but an exponent as in "1e5" gives 's'.
TEST_F(UtilsTest, ClassifyNumber) {
  struct row {
    const char* text;
    char cls;
  } rows[] = {{"-12", 'd'}, {"0", 'd'},  {"+1.5", 'f'}, {".", 'f'},  {"-.", 'f'}, {"1.2.3", 's'},
              {"1e5", 's'}, {"-", 's'},  {"+", 's'},    {"", 's'},   {"1 2", 's'}, {"--1", 's'}};
  for (const row& r : rows) EXPECT_EQ(r.cls, morvik::classify_number(r.text)) << r.text;
}

// The value must be whole once the exponent is applied: "1.25e2" is 125, but "125E-2" is 1.25 and
// is refused. Parsing stops at the first character that does not belong to the number, so "7e"
// uses one character because no digits follow the e.
TEST_F(UtilsTest, ParseExactInt) {
  struct row {
    const char* text;
    int value;
    int consumed;  // -1: the end pointer becomes null
  } rows[] = {
      {"12", 12, 2},          {"1.25e2", 125, 6},  {"2.0", 2, 3},       {"1.5", 0, -1},
      {"-0.5e1", -5, 6},      {"  -7", -7, 4},     {"1e3", 1000, 3},    {"120e-1", 12, 6},
      {"125E-2", 0, -1},      {"12x", 12, 2},      {"7e", 7, 1},        {"3.", 3, 2},
      {"0e999999999", 0, 11}, {"-2147483648", -2147483647 - 1, 11},     {"abc", 0, 0},
      {"0.000", 0, 5},        {"-1.50e1", -15, 7}, {"2147483.647e3", 2147483647, 13},
  };
  for (const row& r : rows) {
    const char* end = r.text;
    int v = morvik::parse_exact_int(r.text, &end);
    // The value 0 alone does not show a refusal, since "0.000" gives 0 too; only the null end
    // pointer does. For "abc" the end stays at the start of the text.
    if (r.consumed < 0) {
      EXPECT_EQ(nullptr, end) << r.text;
      EXPECT_EQ(0, v) << r.text;
    } else {
      EXPECT_EQ(r.value, v) << r.text;
      EXPECT_EQ(r.text + r.consumed, end) << r.text;
    }
  }
}

// Unlike a fraction, a value too large for int fails a check. The exponent counts as well: "1e10"
// has a small mantissa but is out of range.
TEST_F(UtilsTest, ParseExactIntRefusesValuesBeyondInt) {
  for (const char* text : {"2147483648", "1e10", "99999999999999999999999", "1.5e99999999999"}) {
    const char* end;
    EXPECT_EQ("number out of range",
              failure_of([&] { morvik::parse_exact_int(text, &end); }).message)
        << text;
  }
}

// For "ab" this is 97 * 5 + 98 = 583. Bytes above 0x7F count as 128 to 255, even where char is
// signed, so the hash is the same on each platform. Null hashes like the empty string.
TEST_F(UtilsTest, HashIntIsFiveTimesPlusUnsignedByte) {
  EXPECT_EQ(0u, morvik::hash_int(""));
  EXPECT_EQ(0u, morvik::hash_int(nullptr));
  EXPECT_EQ((uint32_t)'a', morvik::hash_int("a"));
  EXPECT_EQ(5u * 'a' + 'b', morvik::hash_int("ab"));
  EXPECT_EQ(255u * 5 + 0x80, morvik::hash_int("\xFF\x80"));
  // Wraps in 32 bits on every build.
  std::string long_name(40, 'z');
  uint32_t h = 0;
  for (char c : long_name) h = h * 5 + (unsigned char)c;
  EXPECT_EQ(h, morvik::hash_int(long_name.c_str()));
}

TEST_F(UtilsTest, StrDupCopiesIntoMemoryBlocks) {
  char* whole = morvik::str_dup("switch type");
  EXPECT_STREQ("switch type", whole);
  char* part = morvik::str_dup("abcdef", 3);
  EXPECT_STREQ("abc", part);
  // A null source with a length reserves that many characters plus a terminator, which is already
  // set at index 4. The memcpy below fills exactly the four before it.
  char* room = morvik::str_dup(nullptr, 4);
  EXPECT_EQ('\0', room[4]);
  memcpy(room, "wxyz", 4);
  EXPECT_STREQ("wxyz", room);
  EXPECT_EQ(nullptr, morvik::str_dup(nullptr));
  morvik::str_free(whole);
  morvik::str_free(part);
  morvik::str_free(room);
  morvik::str_free(nullptr);
}

// The limit applies to the product: 50 * 2 and 25 * 4 are both 100 and pass, 51 * 2 = 102 fails. A
// negative level is refused by the same check.
TEST_F(UtilsTest, BlanksPointAtExactlyTheRun) {
  struct row {
    int level, width;
  } rows[] = {{3, 2}, {0, 4}, {1, 1}, {50, 2}, {25, 4}};
  for (const row& r : rows)
    EXPECT_EQ(std::string((size_t)(r.level * r.width), ' '), morvik::blanks(r.level, r.width));
  row bad[] = {{51, 2}, {101, 1}, {-1, 2}};
  for (const row& r : bad) {
    failed_check c = failure_of([&] { morvik::blanks(r.level, r.width); });
    EXPECT_EQ("blanks <= BLANKS", c.expression);
    EXPECT_EQ("level too high", c.message);
  }
}

TEST_F(UtilsTest, HexEncodeAndDecode) {
  const unsigned char bytes[] = {0x01, 0xAB, 0x00, 0xF0};
  // Two digits for each of the four bytes, and the terminator.
  char text[9];
  EXPECT_STREQ("01ab00f0", morvik::hex_encode(bytes, text, 4, false));
  EXPECT_STREQ("01AB00F0", morvik::hex_encode(bytes, text, 4, true));
  EXPECT_STREQ("", morvik::hex_encode(bytes, text, 0, true));
  unsigned char out[4] = {};
  // Length 0 decodes the whole text.
  morvik::hex_decode("01aB00f0", out, 0);
  EXPECT_EQ(0, memcmp(bytes, out, 4));
  unsigned char one[2] = {0, 0x55};
  // The length counts bytes written, not digits read: "fe" becomes 0xFE, and the second byte must
  // keep its 0x55.
  morvik::hex_decode("fe77", one, 1);
  EXPECT_EQ(0xFE, one[0]);
  EXPECT_EQ(0x55, one[1]);
  // Mostly the direct neighbours of the valid ranges: '/' and ':' enclose the digits, while '@'
  // and '`' come just before 'A' and 'a'.
  for (char c : {'g', 'G', ' ', '/', ':', '@', '`'}) {
    failed_check f = failure_of([&] { morvik::hex_digit_value(c); });
    EXPECT_EQ("terminated", f.expression) << c;
    EXPECT_EQ("illegal character: hexa expected", f.message);
  }
}

// The words are reversed in place, and the result points behind the last one.
TEST_F(UtilsTest, ByteSwapReversesEachWord) {
  uint32_t w[] = {0x01020304u, 0xA0B0C0D0u};
  EXPECT_EQ(w + 2, morvik::byte_swap(w, 2));
  EXPECT_EQ(0x04030201u, w[0]);
  EXPECT_EQ(0xD0C0B0A0u, w[1]);
}

int s_callback_code;
std::string s_callback_text;
void record_invalid(int code, const char* text) {
  s_callback_code = code;
  s_callback_text = text;
}

#ifdef _WIN32
// The C runtime's forms; an empty value removes the variable there.
int setenv(const char* name, const char* value, int) { return _putenv_s(name, value); }
int unsetenv(const char* name) { return _putenv_s(name, ""); }
#endif

TEST_F(UtilsTest, GetenvInt) {
  const char* name = "MORVIK_TEST_GETENV_INT";
  unsetenv(name);
  EXPECT_EQ(2147483647, morvik::getenv_int(name, nullptr));
  struct row {
    const char* text;
    int value;
  } valid[] = {{"42", 42}, {" -5", -5}, {"+7", 7}, {"-2147483648", -2147483647 - 1}};
  for (const row& r : valid) {
    setenv(name, r.text, 1);
    EXPECT_EQ(r.value, morvik::getenv_int(name, nullptr)) << r.text;
  }
  for (const char* text : {"42x", "", "x", "4 2", "2147483648", "99999999999999999999"}) {
#ifdef _WIN32
    if (!*text) continue;  // a variable can not be set to the empty text there
#endif
    setenv(name, text, 1);
    s_callback_code = 0;
    EXPECT_EQ(2147483646, morvik::getenv_int(name, record_invalid)) << text;
    EXPECT_EQ(1, s_callback_code);
    EXPECT_EQ(text, s_callback_text);
    failed_check c = failure_of([&] { morvik::getenv_int(name, nullptr); });
    EXPECT_EQ("terminated", c.expression);
    EXPECT_EQ("invalid format", c.message);
  }
  unsetenv(name);
}

// The variable is set before the death test so that the child process sees it.
TEST(UtilsDeathTest, GetenvIntWithoutCallbackOrHookEnds) {
  morvik::set_assertion_handler(nullptr, 0);
  setenv("MORVIK_TEST_GETENV_INT", "42x", 1);
  EXPECT_DEATH(morvik::getenv_int("MORVIK_TEST_GETENV_INT", nullptr),
               "terminated because invalid format");
  unsetenv("MORVIK_TEST_GETENV_INT");
}

TEST_F(UtilsTest, MachineAndUserNames) {
  char* name = morvik::computer_name(nullptr);
  EXPECT_EQ(name, morvik::computer_name(nullptr));
  char own[80];
  EXPECT_EQ(own, morvik::computer_name(own));
  EXPECT_STREQ(name, own);
  uint32_t h = morvik::hash_int(own);
  // A hash of 0 is replaced by 1, so the id is never 0.
  EXPECT_EQ(h ? h : 1u, morvik::computer_id());

  char* user = morvik::user_name(nullptr, 0);
  EXPECT_LT(strlen(user), 20u);
  char mine[64];
  EXPECT_EQ(mine, morvik::user_name(mine, sizeof mine));
  // Size 0 is accepted only together with a null buffer, as in the first call.
  failed_check c = failure_of([&] { morvik::user_name(mine, 0); });
  EXPECT_EQ("buf_size > 0", c.expression);
  EXPECT_EQ("buf_size not given for buf", c.message);
}

TEST_F(UtilsTest, WorkingDirectoryRoundTrip) {
  char start[256];
  ASSERT_EQ(start, morvik::get_cwd(start));
  EXPECT_STREQ(start, morvik::get_cwd(nullptr));
  ASSERT_EQ(0, morvik::change_dir(".."));
  char parent[256];
  morvik::get_cwd(parent);
  EXPECT_EQ(0, strncmp(start, parent, strlen(parent)));
  // The working directory belongs to the whole process, so later tests would run in the parent
  // without this.
  EXPECT_EQ(0, morvik::change_dir(start));
  EXPECT_STREQ(start, morvik::get_cwd(nullptr));
}

// The report goes to stderr before the check fails; finding it at position 0 means nothing is
// printed ahead of it.
TEST_F(UtilsTest, ChangeDirFailureIsFatal) {
  testing::internal::CaptureStderr();
  failed_check c = failure_of([] { morvik::change_dir("/no/such/directory/here"); });
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ("terminated", c.expression);
  EXPECT_EQ(0u, err.find("utils: chdir\nError ["));
}

// The terminator needs a byte too, so six bytes hold at most five characters. The length is
// checked before copying, which is why buf still holds "abcde" after the refusal.
TEST_F(UtilsTest, SafeCopiesRefuseOverlongSources) {
  char buf[6];
  morvik::safe_strcpy(buf, sizeof buf, "abcde");
  EXPECT_STREQ("abcde", buf);
  failed_check c = failure_of([&] { morvik::safe_strcpy(buf, sizeof buf, "abcdef"); });
  EXPECT_EQ("strlen(src) < dst_length", c.expression);
  EXPECT_EQ("source string too long", c.message);
  EXPECT_STREQ("abcde", buf);

  morvik::safe_strcpy(buf, sizeof buf, "ab");
  morvik::safe_strcat(buf, sizeof buf, "cde");
  EXPECT_STREQ("abcde", buf);
  c = failure_of([&] { morvik::safe_strcat(buf, sizeof buf, "f"); });
  EXPECT_EQ("strlen(dst) + strlen(src) < dst_length", c.expression);
  EXPECT_EQ("source string too long", c.message);

  morvik::safe_strncpy(buf, sizeof buf, "xyz", 6);
  EXPECT_STREQ("xyz", buf);
  // The count itself is checked, not the length of the source: 7 is refused for six bytes although
  // "xyz" would fit.
  c = failure_of([&] { morvik::safe_strncpy(buf, sizeof buf, "xyz", 7); });
  EXPECT_EQ("count <= dst_length", c.expression);
  EXPECT_EQ("source string too long", c.message);
}

// Turns a variable argument list into the va_list that safe_vsnprintf takes.
int format_into(char* buf, size_t size, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  int n = morvik::safe_vsnprintf(buf, size, fmt, args);
  va_end(args);
  return n;
}

// Five digits and the terminator fill the buffer exactly. With six digits the result is -1, and
// the buffer holds the cut but terminated text "12345".
TEST_F(UtilsTest, SafeVsnprintfReportsTextsThatDoNotFit) {
  char buf[6];
  EXPECT_EQ(5, format_into(buf, sizeof buf, "%d", 12345));
  EXPECT_STREQ("12345", buf);
  EXPECT_EQ(-1, format_into(buf, sizeof buf, "%d", 123456));
  EXPECT_STREQ("12345", buf);
  EXPECT_EQ(nullptr, morvik::safe_fopen("/no/such/file/anywhere", "r"));
}

}  // namespace
