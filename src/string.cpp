// The operations of morvik::string and the free functions that build strings. Builders compute the
// final length first, allocate once and hand their block to the result through adopt.
// Invariant: a long text is freed with exactly length + 1 bytes, so every change of length goes
// through a new block (never a resize in place of a long text).
#include "Morvik/string.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <istream>
#include <ostream>

#include "Morvik/assertion.h"
#include "Morvik/memory.h"
#include "Morvik/utils.h"

namespace morvik {

namespace {

const char* const SITE_COPY = "string/97";
const char* const SITE_INSERT_STRING = "string/87";
const char* const SITE_INSERT_CHARS = "string/102";
const char* const SITE_REPLACE = "string/127";
const char* const SITE_REPLACE_RANGE = "string/156";
const char* const SITE_APPEND = "string/266";

// Lengths are computed in 64 bits so that a sum past the limit is caught here instead of wrapping.
void check_length(int64_t l) {
  MORVIK_ASSERT_TEXT(l >= 0, "l >= 0", "negative string length");
  MORVIK_ASSERT_TEXT(l < 2147483647, "l < 2147483647", "string too long");
}

// The length of a C-string argument, checked against the same limit.
int checked_length(size_t n) {
  MORVIK_ASSERT_TEXT(n < 2147483647u, "l < 2147483647", "string too long");
  return (int)n;
}

char* text_block(int64_t n, const char* site) {
  return (char*)morvik_mem.allocate((size_t)n + 1, 0, site);
}

void copy_chars(char* to, const char* from, int64_t n) {
  if (n > 0) memcpy(to, from, (size_t)n);
}

// The text [0, i), then t, then the text from i + cut: the common body of insert and
// replace_range. A result of up to 10 characters is built on the stack.
string splice(const char* text, int len, int i, int cut, const char* t, int tlen,
              const char* site) {
  int64_t nl = (int64_t)len - cut + tlen;
  check_length(nl);
  char local[string::MAX_SHORT + 1];
  char* buf = nl > string::MAX_SHORT ? text_block(nl, site) : local;
  copy_chars(buf, text, i);
  copy_chars(buf + i, t, tlen);
  copy_chars(buf + i + tlen, text + i + cut, (int64_t)len - i - cut);
  buf[nl] = '\0';
  string result;
  result.adopt(buf, (int)nl);
  return result;
}

// A failed substring request. Without a hook the offending request follows the assertion line
// before the process ends, so the line must be written here rather than by the core.
[[noreturn]] void substring_failed(unsigned line, const char* expression, const string& s, int i,
                                   int j) {
  static const char* const MESSAGE = "illegal substring request";
  if (!assertion_handler()) {
    fprintf(stderr, "%s:%u: failed assertion '%s': %s\n", __FILE__, line, expression, MESSAGE);
    fprintf(stderr, "%s(%d,%d) length = %d\n", s.c_str(), i, j, s.length());
    fflush(stderr);
    assert_abort();
  }
  assertion_failed(__FILE__, line, expression, MESSAGE);
}

// The case-insensitive comparison of the reference runtime in its default locale: only A..Z are
// folded (to lower case), bytes compare as unsigned values.
int compare_ignoring_case(const char* a, const char* b, int m) {
  for (int k = 0; k < m; ++k) {
    int x = (unsigned char)a[k];
    int y = (unsigned char)b[k];
    if (x >= 'A' && x <= 'Z') x += 'a' - 'A';
    if (y >= 'A' && y <= 'Z') y += 'a' - 'A';
    if (x != y) return x - y;
    if (x == 0) return 0;
  }
  return 0;
}

// Offset of the first occurrence of p (plen > 0 bytes) in text[from, len), or -1.
int find_pattern(const char* text, int len, int from, const char* p, int plen) {
  while (from + plen <= len) {
    const void* hit = memchr(text + from, p[0], (size_t)(len - plen - from + 1));
    if (!hit) return -1;
    int at = (int)((const char*)hit - text);
    if (memcmp(text + at, p, (size_t)plen) == 0) return at;
    from = at + 1;
  }
  return -1;
}

}  // namespace

string::string(const char* s) {
  m_bytes[0] = 0;
  m_bytes[1] = 0;
  if (!s || !*s) return;
  init(checked_length(strlen(s)), s);
}

string::string(const char* chars, int n) {
  m_bytes[0] = 0;
  m_bytes[1] = 0;
  init(n, chars);
}

string::string(const string& other) {
  m_bytes[0] = 0;
  m_bytes[1] = 0;
  init(other.length(), other.c_str());
}

string& string::operator=(const string& other) {
  if (this != &other) assign(other);
  return *this;
}

void string::set_long(char* block, int n) {
  uint32_t l = (uint32_t)n;
  m_bytes[0] = (char)LONG_FORM;
  memcpy(m_bytes + LENGTH_AT, &l, sizeof l);
  memcpy(m_bytes + POINTER_AT, &block, sizeof block);
}

void string::set_short(const char* chars, int n) {
  m_bytes[0] = (char)n;
  if (chars) memmove(m_bytes + 1, chars, (size_t)n);
  m_bytes[1 + n] = '\0';
}

void string::init(int n, const char* chars) {
  check_length(n);
  if (n == 0) {
    m_bytes[0] = 0;
    m_bytes[1] = 0;
  } else if (n <= MAX_SHORT) {
    set_short(chars, n);
  } else {
    char* block = text_block(n, SITE_COPY);
    if (chars) memcpy(block, chars, (size_t)n);
    block[n] = '\0';
    set_long(block, n);
  }
}

void string::release() {
  if (is_long()) morvik_mem.free(long_text(), (size_t)long_length() + 1);
  m_bytes[0] = 0;
  m_bytes[1] = 0;
}

void string::assign(const string& other) {
  // Releasing first would free the text about to be copied.
  if (this == &other) return;
  release();
  init(other.length(), other.c_str());
}

void string::adopt(char* buffer, int n) {
  check_length(n);
  release();
  if (n > MAX_SHORT) {
    buffer[n] = '\0';
    set_long(buffer, n);
  } else if (n > 0) {
    set_short(buffer, n);
  }
}

string string::format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  va_list again;
  va_copy(again, args);
  char buf[256];
  int l = vsnprintf(buf, sizeof buf, fmt, args);
  va_end(args);
  string result;
  if (l > 0 && l < (int)sizeof buf) {
    result.init(l, buf);
  } else if (l >= (int)sizeof buf) {
    // The bounded formatter reported the whole length; format again into the result's own text.
    result.init(l, nullptr);
    vsnprintf(result.text(), (size_t)l + 1, fmt, again);
  }
  va_end(again);
  return result;
}

int string::compare(const char* s, int n, bool ignore_case) const {
  int len = length();
  if (len == 0) return n != 0 ? -1 : 0;
  if (n == 0) return 1;
  const char* t = c_str();
  if (t == s) return 0;
  int m = len < n ? len : n;
  int r;
  if (ignore_case) {
    r = compare_ignoring_case(t, s, m);
  } else {
    // The first characters compare as signed bytes, the rest as unsigned (strncmp): the
    // canonical order of names, and so the fingerprints, depend on exactly this mixture.
    if (t[0] != s[0]) return (signed char)t[0] - (signed char)s[0];
    r = strncmp(t, s, (size_t)m);
  }
  return r == 0 ? len - n : r;
}

int string::compare(const string& other, bool ignore_case) const {
  return compare(other.c_str(), other.length(), ignore_case);
}

string string::sub(int i, int j) const {
  int len = length();
  int64_t a = i < 0 ? (int64_t)i + len : i;
  int64_t b = j < 0 ? (int64_t)j + len : j;
  int64_t l = b - a + 1;
  if (!(a >= 0 && b >= 0 && l > 0))
    substring_failed(__LINE__, "i >= 0 && j >= 0 && l > 0", *this, (int)a, (int)b);
  // A j past the text would copy bytes beyond it.
  if (!(b < len)) substring_failed(__LINE__, "j < len", *this, (int)a, (int)b);
  return string(c_str() + a, (int)l);
}

string string::insert(const string& t, int i) const {
  int len = length();
  MORVIK_ASSERT_TEXT(0 <= i && i <= len - 1, "0 <= i && i <= len-1", "cannot insert");
  return splice(c_str(), len, i, 0, t.c_str(), t.length(), SITE_INSERT_STRING);
}

string string::insert(const char* t, int i) const {
  int len = length();
  MORVIK_ASSERT_TEXT(0 <= i && i <= len - 1, "0 <= i && i <= len-1", "cannot insert");
  return splice(c_str(), len, i, 0, t, t ? checked_length(strlen(t)) : 0, SITE_INSERT_CHARS);
}

string string::replace(const char* p, const char* r, int plen, int rlen, int lo, int hi) const {
  // An empty pattern would match at every position without advancing the scan.
  MORVIK_ASSERT(plen > 0, "empty replacement pattern");
  int len = length();
  if (len == 0) return string();
  const char* t = c_str();
  int64_t counted = 0;
  int number = 0;
  for (int at = find_pattern(t, len, 0, p, plen); at >= 0 && number < hi;
       at = find_pattern(t, len, at + plen, p, plen)) {
    ++number;
    if (number >= lo) ++counted;
  }
  if (counted == 0) return *this;
  int64_t nl = len + ((int64_t)rlen - plen) * counted;
  check_length(nl);
  char local[MAX_SHORT + 1];
  char* buf = nl > MAX_SHORT ? text_block(nl, SITE_REPLACE) : local;
  char* out = buf;
  int from = 0;
  number = 0;
  for (int at = find_pattern(t, len, 0, p, plen); at >= 0 && number < hi;
       at = find_pattern(t, len, at + plen, p, plen)) {
    ++number;
    if (number < lo) continue;
    copy_chars(out, t + from, at - from);
    out += at - from;
    copy_chars(out, r, rlen);
    out += rlen;
    from = at + plen;
  }
  copy_chars(out, t + from, len - from);
  buf[nl] = '\0';
  string result;
  result.adopt(buf, (int)nl);
  return result;
}

string string::remove(const char* p, int k) const {
  return replace(p, "", checked_length(strlen(p)), 0, k, k);
}

string string::replace_range(int i, int j, const char* t, int tlen) const {
  int len = length();
  MORVIK_ASSERT_TEXT(i >= 0 && j < len, "i >= 0 && j < len", "illegal substring request");
  // j = i - 1 is the empty range (a pure insertion); anything below would read before the text.
  MORVIK_ASSERT_TEXT(j >= i - 1, "j >= i - 1", "illegal substring request");
  return splice(c_str(), len, i, j - i + 1, t, tlen, SITE_REPLACE_RANGE);
}

void string::range_check(int i, int& j) const {
  int l = length();
  if (j == -1) j = l - 1;
  MORVIK_ASSERT_TEXT(i >= 0 && j >= i && j < l, "i >= 0 && j >= i && j < l", "illegal range");
}

void string::replace_char(char a, char b, int i, int j) {
  if (is_empty()) return;
  range_check(i, j);
  char* t = text();
  for (int k = i; k <= j; ++k)
    if (t[k] == a) t[k] = b;
}

void string::translate(const char* from, const char* to, int i, int j) {
  MORVIK_ASSERT_TEXT(strlen(from) == strlen(to), "strlen(from) == strlen(to)",
                     "missmatch of from and  to");
  range_check(i, j);
  char* t = text();
  for (int k = i; k <= j; ++k) {
    const char* f = t[k] ? strchr(from, t[k]) : nullptr;
    if (f) t[k] = to[f - from];
  }
}

void string::to_upper(int i, int j) {
  range_check(i, j);
  char* t = text();
  for (int k = i; k <= j; ++k) t[k] = (char)toupper((unsigned char)t[k]);
}

void string::to_lower(int i, int j) {
  range_check(i, j);
  char* t = text();
  for (int k = i; k <= j; ++k) t[k] = (char)tolower((unsigned char)t[k]);
}

void string::append(const char* chars, int n) {
  if (n == 0) return;
  int len = length();
  int64_t l = (int64_t)len + n;
  check_length(n);
  check_length(l);
  if (l > MAX_SHORT) {
    // The old text is copied before it is released: chars may point into it.
    char* block = text_block(l, SITE_APPEND);
    copy_chars(block, c_str(), len);
    copy_chars(block + len, chars, n);
    block[l] = '\0';
    release();
    set_long(block, (int)l);
  } else {
    memmove(m_bytes + 1 + len, chars, (size_t)n);
    m_bytes[0] = (char)l;
    m_bytes[1 + l] = '\0';
  }
}

string string::operator+(const char* t) const {
  string result(*this);
  result.append(t, checked_length(strlen(t)));
  return result;
}

bool string::ends_with(const char* suffix) const {
  size_t sl = strlen(suffix);
  size_t len = (size_t)length();
  return sl <= len && memcmp(c_str() + len - sl, suffix, sl) == 0;
}

bool string::strip_suffix(const char* suffix) {
  if (!ends_with(suffix)) return false;
  int rest = length() - (int)strlen(suffix);
  if (rest == 0) {
    release();
  } else if (rest != length()) {
    string head(c_str(), rest);
    assign(head);
  }
  return true;
}

void string::ensure_suffix(const char* suffix) {
  if (!ends_with(suffix)) append(suffix, checked_length(strlen(suffix)));
}

int string::split(string* parts, int n, char sep) const {
  // With no room the last-part rule never applies and every part would be written past the end.
  MORVIK_ASSERT(n > 0, "split needs room for at least one part");
  int len = length();
  if (len == 0) return 0;
  const char* t = c_str();
  bool blank = sep == ' ';
  int count = 0;
  int start = 0;
  for (int k = 0; k <= len; ++k) {
    bool at_separator = k == len || (blank ? t[k] == ' ' || t[k] == '\t' : t[k] == sep);
    if (!at_separator) continue;
    if (blank && k == start) {
      start = k + 1;
      continue;
    }
    int end = count == n - 1 ? len : k;
    parts[count++] = string(t + start, end - start);
    if (count == n) break;
    start = k + 1;
  }
  return count;
}

int string::find_from(const char* p, int start) const {
  MORVIK_ASSERT(start >= 0, "illegal start offset");
  if (start > length()) return -1;
  const char* t = c_str();
  const char* hit = strstr(t + start, p);
  return hit ? (int)(hit - t) : -1;
}

string strip_brackets(const string& s) {
  const char* t = s.c_str();
  int len = s.length();
  int a = 0;
  if (len >= 2 && t[0] == '<' && t[1] == '/')
    a = 2;
  else if (len >= 1 && t[0] == '<')
    a = 1;
  int b = len - 1;
  if (len >= 2 && t[len - 2] == '/' && t[len - 1] == '>')
    b = len - 3;
  else if (len >= 1 && t[len - 1] == '>')
    b = len - 2;
  if (a == 0 && b == len - 1) return s;
  if (b >= a) return string(t + a, b - a + 1);
  return string();
}

string to_string(int v) {
  char buf[25];
  // The magnitude in unsigned arithmetic, so that the most negative int prints correctly.
  unsigned magnitude = v < 0 ? 0u - (unsigned)v : (unsigned)v;
  char* p = format_unsigned(magnitude, buf, sizeof buf);
  if (v < 0) *--p = '-';
  return string(p);
}

void buffer_printf(char* buffer, size_t size, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  safe_vsnprintf(buffer, size, fmt, args);
  va_end(args);
}

namespace {

// Collects characters 20 at a time, as the readers of words and lines do.
class word_collector {
 public:
  explicit word_collector(string& s) : m_s(s) { m_s.clear(); }
  void add(char c) {
    m_buf[m_n++] = c;
    if (m_n == sizeof m_buf) flush();
  }
  void flush() {
    if (m_n) m_s.append(m_buf, m_n);
    m_n = 0;
  }

 private:
  string& m_s;
  char m_buf[20];
  int m_n = 0;
};

}  // namespace

void read_word(std::istream& in, string& s, char sep) {
  word_collector word(s);
  for (;;) {
    std::istream::int_type c = in.get();
    if (c == std::istream::traits_type::eof()) break;
    char ch = (char)c;
    if (ch == sep || (sep == ' ' && isspace((unsigned char)ch))) break;
    word.add(ch);
  }
  word.flush();
}

void read_line(std::istream& in, string& s) {
  word_collector line(s);
  for (;;) {
    std::istream::int_type c = in.get();
    if (c == std::istream::traits_type::eof()) break;
    char ch = (char)c;
    if (ch == '\r' || ch == '\n') break;
    line.add(ch);
  }
  line.flush();
}

std::istream& operator>>(std::istream& in, string& s) {
  in >> std::ws;
  read_word(in, s, ' ');
  return in;
}

std::ostream& operator<<(std::ostream& out, const string& s) {
  if (!s.is_empty()) out << s.c_str();
  return out;
}

}  // namespace morvik
