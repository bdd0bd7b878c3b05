// The shared free functions: decimal and hexadecimal conversion, hashing, C-string copies,
// indentation blanks, environment integers and the wrappers around the operating system's names
// and directories (through the platform layer) and the C runtime's copy and format functions.
// Invariant: the static result buffers are shared by every caller that passes no buffer of its own.
#include "Morvik/utils.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "Morvik/assertion.h"
#include "Morvik/memory.h"
#include "../platform/os.h"

namespace morvik {

namespace {

// The two digits of every value 0 to 99, in order.
const char* const s_pairs =
    "0001020304050607080910111213141516171819"
    "2021222324252627282930313233343536373839"
    "4041424344454647484950515253545556575859"
    "6061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

const char s_upper_digits[] = "0123456789ABCDEF";
const char s_lower_digits[] = "0123456789abcdef";

// "x" marks the buffer as not yet filled; the first call of blanks fills it.
char s_blanks[BLANKS + 1] = "x";

char s_computer_name[80];
char s_user_name[20];
char s_cwd[256];

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads an optional sign and decimal digits after white space, as the C runtime's base-10
// conversion does; when no digit follows, nothing is read (*p stays). Returns false when the
// value leaves the 64-bit range.
bool read_decimal(const char*& p, int64_t& value, bool& negative) {
  const char* q = p;
  while (isspace((unsigned char)*q)) ++q;
  negative = false;
  if (*q == '+' || *q == '-') negative = *q++ == '-';
  value = 0;
  if (!is_digit(*q)) return true;
  for (; is_digit(*q); ++q) {
    int d = *q - '0';
    if (__builtin_mul_overflow(value, 10, &value) ||
        __builtin_add_overflow(value, negative ? -d : d, &value))
      return false;
  }
  p = q;
  return true;
}

}  // namespace

char* format_unsigned(unsigned v, char* buf, size_t size) {
  // The terminator goes into buf[size - 1], which a buffer of no size does not have.
  MORVIK_ASSERT_TEXT(size > 0, "size > 0", "buffer too small");
  char* p = buf + size - 1;
  *p = '\0';
  bool pairs = false;
  while (v > 9) {
    MORVIK_ASSERT(p - buf >= 2, "buffer too small");
    p -= 2;
    memcpy(p, s_pairs + 2 * (v % 100), 2);
    v /= 100;
    pairs = true;
  }
  if (v == 0 && pairs) return p;
  MORVIK_ASSERT(p > buf, "buffer too small");
  *--p = (char)('0' + v);
  return p;
}

char classify_number(const char* t) {
  if (*t == '+' || *t == '-') ++t;
  if (!*t) return 's';
  char cls = 'd';
  for (; *t; ++t) {
    if (is_digit(*t)) continue;
    if (*t == '.' && cls == 'd')
      cls = 'f';
    else
      return 's';
  }
  return cls;
}

int parse_exact_int(const char* t, const char** end) {
  const char* p = t;
  int64_t m = 0;
  bool negative = false;
  bool fits = read_decimal(p, m, negative);
  int64_t e = 0;
  if (fits && *p == '.') {
    // The fraction takes the number's sign, also when the integer part is 0 (-0.5).
    ++p;
    for (; fits && is_digit(*p); ++p) {
      int d = *p - '0';
      fits = !__builtin_mul_overflow(m, 10, &m) &&
             !__builtin_add_overflow(m, negative ? -d : d, &m);
      --e;
    }
  }
  if (fits && (*p == 'e' || *p == 'E')) {
    const char* q = p + 1;
    int64_t x = 0;
    bool x_negative;
    fits = read_decimal(q, x, x_negative) && x >= -2147483647 - 1 && x <= 2147483647;
    if (q != p + 1) p = q;
    e += x;
  }
  // A zero mantissa is 0 whatever the exponent, and must not loop through a huge exponent.
  if (m == 0) e = 0;
  for (; fits && e < 0; ++e) {
    if (m % 10 != 0) {
      if (end) *end = nullptr;
      return 0;
    }
    m /= 10;
  }
  for (; fits && e > 0; --e) fits = !__builtin_mul_overflow(m, 10, &m);
  MORVIK_ASSERT(fits && m >= -2147483647 - 1 && m <= 2147483647, "number out of range");
  if (end) *end = p;
  return (int)m;
}

uint32_t hash_int(const char* s) {
  uint32_t h = 0;
  if (!s) return 0;
  for (; *s; ++s) h = h * 5 + (unsigned char)*s;
  return h;
}

char* str_dup(const char* s, size_t n) {
  if (n == 0) {
    if (!s) return nullptr;
    n = strlen(s);
  }
  MORVIK_ASSERT(n < SIZE_MAX, "string too long");
  char* copy = (char*)morvik_mem.allocate(n + 1, 0, "utils/79");
  if (s) memcpy(copy, s, n);
  copy[n] = '\0';
  return copy;
}

void str_free(char* s) {
  if (s) morvik_mem.free(s, strlen(s) + 1);
}

const char* blanks(int level, int width) {
  if (s_blanks[0] == 'x') {
    memset(s_blanks, ' ', BLANKS);
    s_blanks[BLANKS] = '\0';
  }
  int64_t n = (int64_t)level * width;
  // A negative count would point past the buffer's end just as a large one before its start.
  MORVIK_ASSERT_TEXT(n >= 0 && n <= BLANKS, "blanks <= BLANKS", "level too high");
  return s_blanks + BLANKS - n;
}

char* hex_encode(const unsigned char* in, char* out, size_t n, bool upper) {
  const char* digits = upper ? s_upper_digits : s_lower_digits;
  char* p = out;
  for (size_t i = 0; i < n; ++i) {
    *p++ = digits[in[i] >> 4];
    *p++ = digits[in[i] & 0xF];
  }
  *p = '\0';
  return out;
}

unsigned char* hex_decode(const char* in, unsigned char* out, size_t n) {
  if (n == 0) n = strlen(in) / 2;
  for (size_t i = 0; i < n; ++i)
    out[i] = (unsigned char)(16 * hex_digit_value(in[2 * i]) + hex_digit_value(in[2 * i + 1]));
  return out;
}

int hex_digit_value(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  MORVIK_FATAL("illegal character: hexa expected");
}

uint32_t* byte_swap(uint32_t* words, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    uint32_t w = words[i];
    words[i] = (w >> 24) | ((w >> 8) & 0xFF00u) | ((w << 8) & 0xFF0000u) | (w << 24);
  }
  return words + n;
}

int getenv_int(const char* name, getenv_error_callback callback) {
  const char* text = getenv(name);
  if (!text) return 2147483647;
  const char* p = text;
  int64_t value = 0;
  bool negative;
  // A value outside the int range is refused like any other invalid text, so that it cannot
  // wrap or pass for the "not set" value.
  bool fits = read_decimal(p, value, negative);
  if (fits && p != text && *p == '\0' && value >= -2147483647 - 1 && value <= 2147483647)
    return (int)value;
  if (callback)
    callback(1, text);
  else
    MORVIK_FATAL("invalid format");
  return 2147483646;
}

char* computer_name(char* buf) {
  if (!buf) buf = s_computer_name;
  buf[0] = '\0';
  os_computer_name(buf, sizeof s_computer_name);
  return buf;
}

unsigned computer_id() {
  char name[sizeof s_computer_name];
  uint32_t h = hash_int(computer_name(name));
  return h ? h : 1;
}

char* user_name(char* buf, size_t buf_size) {
  if (!buf) {
    buf = s_user_name;
    buf_size = sizeof s_user_name;
  }
  MORVIK_ASSERT_TEXT(buf_size > 0, "buf_size > 0", "buf_size not given for buf");
  buf[0] = '\0';
  os_user_name(buf, buf_size);
  return buf;
}

char* get_cwd(char* buf) {
  if (!buf) buf = s_cwd;
  if (!os_current_directory(buf, sizeof s_cwd)) report_system_error("utils: get_cwd", true);
  return buf;
}

int change_dir(const char* path) {
  if (os_change_directory(path)) return 0;
  report_system_error("utils: chdir", true);
  return -1;
}

void safe_strcpy(char* dst, size_t dst_length, const char* src) {
  size_t n = strlen(src);
  MORVIK_ASSERT_TEXT(n < dst_length, "strlen(src) < dst_length", "source string too long");
  memcpy(dst, src, n + 1);
}

void safe_strncpy(char* dst, size_t dst_length, const char* src, size_t count) {
  MORVIK_ASSERT(count <= dst_length, "source string too long");
  strncpy(dst, src, count);
}

void safe_strcat(char* dst, size_t dst_length, const char* src) {
  size_t d = strlen(dst);
  size_t n = strlen(src);
  MORVIK_ASSERT_TEXT(d + n < dst_length, "strlen(dst) + strlen(src) < dst_length",
                     "source string too long");
  memcpy(dst + d, src, n + 1);
}

FILE* safe_fopen(const char* name, const char* mode) { return fopen(name, mode); }

int safe_vsnprintf(char* buf, size_t size, const char* fmt, va_list args) {
  int n = vsnprintf(buf, size, fmt, args);
  if (n < 0 || (size_t)n >= size) {
    if (size > 0) buf[size - 1] = '\0';
    return -1;
  }
  return n;
}

}  // namespace morvik
