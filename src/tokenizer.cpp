// The line tokenizer: its implementation record in morvik_mem, the token scanner with the XML
// rules for tags, quoted texts and continuation lines, the number conversions with their
// whole-token check, and the syntax report with a marker under the position.
// Invariant: start <= position <= end of the current line whenever a line is set; nothing moves
// the position outside it (push_back included).
#include "Morvik/tokenizer.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Morvik/assertion.h"
#include "Morvik/memory.h"
#include "Morvik/utils.h"

namespace morvik {

struct tokenizer_impl {
  char continuation = 0;
  char comment = 0;
  tokenizer_line_callback callback = nullptr;
  uintptr_t context = 0;
  char delim[tokenizer::MAX_DELIMITERS + 1] = {0};
  char quote[tokenizer::MAX_QUOTE_CHARS + 1] = {0};
  int capacity = 0;
  char* buffer = nullptr;
  bool fail = false;
  bool quoted = false;
  int severity = 0;
  bool skip_delims = false;
  bool blanks_separate = true;
  bool xml = false;
  int length = 0;
  int line_number = 0;
  const char* start = nullptr;
  const char* position = nullptr;
  const char* end = nullptr;
};

namespace {

const int INITIAL_CAPACITY = 20;
const char* const XML_DELIMITERS = "</?=,";

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool in_set(const char* set, char c) { return c != '\0' && strchr(set, c) != nullptr; }

// Too many delimiter or quote characters. Without a hook the count follows the assertion line
// before the process ends, so the line is written here rather than by the core.
[[noreturn]] void too_many(unsigned line, const char* expression, const char* message,
                           const char* count_format, int given, int allowed) {
  if (!assertion_handler()) {
    fprintf(stderr, "%s:%u: failed assertion '%s': %s\n", __FILE__, line, expression, message);
    fprintf(stderr, count_format, given, allowed);
    fflush(stderr);
    assert_abort();
  }
  assertion_failed(__FILE__, line, expression, message);
}

int text_length(const char* s) {
  size_t n = s ? strlen(s) : 0;
  return n > (size_t)INT32_MAX ? INT32_MAX : (int)n;
}

// The C runtime's integer scan: white space, a sign, digits (base 16 after an optional "0x").
// Returns the characters used, 0 when no digit was found; the magnitude saturates.
struct integer_scan {
  size_t used = 0;
  bool negative = false;
  bool overflow = false;
  uint64_t magnitude = 0;
};

int digit_value(char c, int base) {
  int d;
  if (c >= '0' && c <= '9')
    d = c - '0';
  else if (c >= 'a' && c <= 'f')
    d = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F')
    d = c - 'A' + 10;
  else
    return -1;
  return d < base ? d : -1;
}

integer_scan scan_integer(const char* s, int base) {
  integer_scan r;
  const char* p = s;
  while (is_blank(*p)) ++p;
  if (*p == '+' || *p == '-') r.negative = *p++ == '-';
  if (base == 16 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && digit_value(p[2], 16) >= 0)
    p += 2;
  if (digit_value(*p, base) < 0) return r;
  for (int d; (d = digit_value(*p, base)) >= 0; ++p) {
    if (r.overflow) continue;
    if (__builtin_mul_overflow(r.magnitude, (uint64_t)base, &r.magnitude) ||
        __builtin_add_overflow(r.magnitude, (uint64_t)d, &r.magnitude)) {
      r.overflow = true;
      r.magnitude = UINT64_MAX;
    }
  }
  r.used = (size_t)(p - s);
  return r;
}

// An unsigned 32-bit conversion as the reference runtime's does it: a magnitude beyond the
// range gives the largest value; a minus sign negates modulo 2^32.
uint32_t unsigned32_of(const integer_scan& r) {
  if (r.overflow || r.magnitude > UINT32_MAX) return UINT32_MAX;
  uint32_t m = (uint32_t)r.magnitude;
  return r.negative ? 0u - m : m;
}

// Length of the decimal floating-point text at s (white space, sign, digits with an optional
// fraction, an exponent only when it has digits); 0 when there is no number. Infinity, NaN and
// hexadecimal forms are no decimal numbers and are not taken.
size_t scan_decimal_double(const char* s) {
  const char* p = s;
  while (is_blank(*p)) ++p;
  if (*p == '+' || *p == '-') ++p;
  size_t digits = 0;
  while (*p >= '0' && *p <= '9') ++p, ++digits;
  if (*p == '.') {
    ++p;
    while (*p >= '0' && *p <= '9') ++p, ++digits;
  }
  if (digits == 0) return 0;
  if (*p == 'e' || *p == 'E') {
    const char* q = p + 1;
    if (*q == '+' || *q == '-') ++q;
    if (*q >= '0' && *q <= '9') {
      while (*q >= '0' && *q <= '9') ++q;
      p = q;
    }
  }
  return (size_t)(p - s);
}

}  // namespace

tokenizer::tokenizer(const char* delimiters, char continuation, tokenizer_line_callback callback,
                     uintptr_t context, char comment)
    : m_impl(mem_new<tokenizer_impl>(MORVIK_SITE)) {
  tokenizer_impl& t = *m_impl;
  t.continuation = continuation;
  t.comment = comment;
  t.callback = callback;
  t.context = context;
  t.capacity = INITIAL_CAPACITY;
  t.buffer = (char*)morvik_mem.allocate((size_t)t.capacity, 0, MORVIK_SITE);
  t.buffer[0] = '\0';
  int n = text_length(delimiters);
  if (n > MAX_DELIMITERS) {
    char* buffer = t.buffer;
    mem_delete(m_impl);
    morvik_mem.free(buffer, INITIAL_CAPACITY);
    m_impl = nullptr;
    too_many(__LINE__, "n <= MAX_DELIMITERS", "too many delimiters", "%d given, %d allowed\n", n,
             MAX_DELIMITERS);
  }
  if (delimiters) safe_strcpy(t.delim, sizeof t.delim, delimiters);
}

tokenizer::~tokenizer() {
  if (!m_impl) return;
  morvik_mem.free(m_impl->buffer, (size_t)m_impl->capacity);
  mem_delete(m_impl);
}

void tokenizer::set_delimiters(const char* delimiters, bool exclusive) {
  int n = text_length(delimiters);
  if (n > MAX_DELIMITERS)
    too_many(__LINE__, "n <= MAX_DELIMITERS", "too many delimiters", "%d given %d allowed\n", n,
             MAX_DELIMITERS);
  m_impl->delim[0] = '\0';
  if (delimiters) safe_strcpy(m_impl->delim, sizeof m_impl->delim, delimiters);
  m_impl->blanks_separate = !exclusive;
}

void tokenizer::set_quote_chars(const char* quotes) {
  int n = text_length(quotes);
  if (n > MAX_QUOTE_CHARS)
    too_many(__LINE__, "n <= MAX_QUOTE_CHARS", "too many quotechars", "%d given %d allowed\n", n,
             MAX_QUOTE_CHARS);
  m_impl->quote[0] = '\0';
  if (quotes) safe_strcpy(m_impl->quote, sizeof m_impl->quote, quotes);
}

void tokenizer::skip_delimiters() { m_impl->skip_delims = true; }

void tokenizer::xml_mode() {
  int n = text_length(m_impl->delim) + text_length(XML_DELIMITERS);
  if (n > MAX_DELIMITERS)
    too_many(__LINE__, "n <= MAX_DELIMITERS", "too many delimiters", "%d given %d allowed\n", n,
             MAX_DELIMITERS);
  safe_strcat(m_impl->delim, sizeof m_impl->delim, XML_DELIMITERS);
  safe_strcpy(m_impl->quote, sizeof m_impl->quote, "\"");
  m_impl->xml = true;
}

void tokenizer::set_severity(int severity) { m_impl->severity = severity; }

void tokenizer::set_line(const char* text, bool count) {
  if (!text) {
    clear_line();
  } else {
    m_impl->start = m_impl->position = text;
    m_impl->end = text + strlen(text);
  }
  if (count) ++m_impl->line_number;
}

void tokenizer::clear_line() { m_impl->start = m_impl->position = m_impl->end = nullptr; }

int tokenizer::line_number() const { return m_impl->line_number; }
void tokenizer::set_line_number(int n) { m_impl->line_number = n; }
void tokenizer::add_line_number(int n) { m_impl->line_number += n; }

int tokenizer::column() const {
  return m_impl->position ? (int)(m_impl->position - m_impl->start) : 0;
}

const char* tokenizer::rest_of_line() const { return m_impl->position; }

namespace {

void skip_separators(tokenizer_impl& t) {
  while (t.position != t.end) {
    char c = *t.position;
    if ((t.blanks_separate && is_blank(c)) || (t.skip_delims && in_set(t.delim, c)))
      ++t.position;
    else
      break;
  }
}

// A line whose only remaining character is the continuation character goes on in the next line
// the callback supplies; without one the line simply ends there.
void follow_continuations(tokenizer_impl& t) {
  while (t.continuation && t.callback && t.position && t.position + 1 == t.end &&
         *t.position == t.continuation) {
    const char* next_line = t.callback(t.context);
    if (!next_line) {
      t.position = t.end;
      return;
    }
    t.start = t.position = next_line;
    t.end = next_line + strlen(next_line);
    ++t.line_number;
    skip_separators(t);
  }
}

void store_token(tokenizer_impl& t, const char* from, size_t n) {
  MORVIK_ASSERT(n < (size_t)INT32_MAX, "token too long");
  if ((size_t)t.capacity < n + 1) {
    morvik_mem.free(t.buffer, (size_t)t.capacity);
    t.capacity = (int)(n + 1);
    t.buffer = (char*)morvik_mem.allocate(n + 1, 0, MORVIK_SITE);
  }
  memcpy(t.buffer, from, n);
  t.buffer[n] = '\0';
  t.length = (int)n;
}

}  // namespace

bool tokenizer::peek_is(char c) {
  if (!m_impl->position) return false;
  skip_separators(*m_impl);
  return m_impl->position != m_impl->end && *m_impl->position == c;
}

bool tokenizer::at_end() {
  if (!m_impl->position) return true;
  skip_separators(*m_impl);
  return m_impl->position == m_impl->end;
}

const char* tokenizer::next() {
  tokenizer_impl& t = *m_impl;
  t.quoted = false;
  if (!t.position) return nullptr;
  skip_separators(t);
  follow_continuations(t);
  if (t.position == t.end) return nullptr;
  t.length = 0;

  const char* p = t.position;
  const char* from = p;
  size_t n = 0;
  if (t.xml && *p == '<') {
    // A tag is one token up to a blank or its '>', whatever delimiters it holds.
    const char* q = p + 1;
    while (q != t.end && !is_blank(*q) && *q != '>') ++q;
    if (q != t.end && *q == '>') ++q;
    n = (size_t)(q - p);
    t.position = q;
  } else if (t.xml && (*p == '/' || *p == '?') && p + 1 != t.end && p[1] == '>') {
    n = 2;
    t.position = p + 2;
  } else if (in_set(t.quote, *p)) {
    const char* close = (const char*)memchr(p + 1, *p, (size_t)(t.end - p - 1));
    if (close) {
      from = p + 1;
      n = (size_t)(close - from);
      t.position = close + 1;
      t.quoted = true;
    } else {
      n = 1;
      t.position = p + 1;
      error("can't find closing quote", 3);
    }
  } else if (in_set(t.delim, *p)) {
    n = 1;
    t.position = p + 1;
  } else {
    if (t.comment && *p == t.comment) {
      t.position = t.end;
      return nullptr;
    }
    // The first character always belongs to the token, so the scan makes progress even on a
    // continuation character that no callback follows.
    const char* q = p + 1;
    while (q != t.end && !in_set(t.delim, *q) && !in_set(t.quote, *q) &&
           !(t.blanks_separate && is_blank(*q)) &&
           !(t.continuation && *q == t.continuation && q + 1 == t.end))
      ++q;
    n = (size_t)(q - p);
    t.position = q;
  }
  store_token(t, from, n);
  return t.buffer;
}

const char* tokenizer::token() const { return m_impl->buffer; }
int tokenizer::token_length() const { return m_impl->length; }
bool tokenizer::was_quoted() const { return m_impl->quoted; }
int tokenizer::token_capacity() const { return m_impl->capacity; }

void tokenizer::push_back() {
  tokenizer_impl& t = *m_impl;
  MORVIK_ASSERT(t.length != 0, "illegal attempt to push a token back");
  if (!t.position) return;
  // After a new line, or a next that found nothing, the current token may not stem from this
  // line; stepping back by its length must not leave the line.
  size_t back = (size_t)t.length;
  size_t done = (size_t)(t.position - t.start);
  t.position -= back < done ? back : done;
}

bool tokenizer::skip(int n) {
  for (int i = 0; i < n; ++i)
    if (!next()) return false;
  return true;
}

bool tokenizer::token_is(const char* text) const {
  return text && strcmp(m_impl->buffer, text) == 0;
}

bool tokenizer::token_is(char c) const { return m_impl->buffer[0] == c && m_impl->buffer[1] == 0; }

bool tokenizer::next_is(const char* text) { return next() && token_is(text); }
bool tokenizer::next_is(char c) { return next() && token_is(c); }

bool tokenizer::failed() const { return m_impl->fail; }

void tokenizer::error(const char* message, int severity) {
  const tokenizer_impl& t = *m_impl;
  fprintf(stderr, "%s near line %d\n", message, t.line_number);
  fprintf(stderr, "%s\n", t.start ? t.start : "");
  // The bar stands under the last character of the token just read.
  for (int i = 1; i < column(); ++i) fputc(' ', stderr);
  fputs("|\n", stderr);
  fflush(stderr);
  switch (severity) {
    case 1:
      MORVIK_FATAL("error reported");
    case 2:
      // At once, without exit handlers or static destructors.
      std::_Exit(1);
    case 3:
      return;
    default:
      MORVIK_FATAL("uncovered case");
  }
}

bool tokenizer::complete(size_t consumed) {
  tokenizer_impl& t = *m_impl;
  t.fail = !(t.length > 0 && consumed == (size_t)t.length);
  if (t.fail && t.severity != 0) error("complete conversion of token failed", t.severity);
  return !t.fail;
}

int32_t tokenizer::token_int() {
  integer_scan r = scan_integer(m_impl->buffer, 10);
  int32_t v;
  if (r.negative)
    v = r.magnitude > (uint64_t)INT32_MAX + 1 ? INT32_MIN : (int32_t)(0 - (int64_t)r.magnitude);
  else
    v = r.magnitude > (uint64_t)INT32_MAX ? INT32_MAX : (int32_t)r.magnitude;
  complete(r.used);
  return v;
}

uint32_t tokenizer::token_uint() {
  integer_scan r = scan_integer(m_impl->buffer, 10);
  complete(r.used);
  return unsigned32_of(r);
}

uint32_t tokenizer::token_hex() {
  integer_scan r = scan_integer(m_impl->buffer, 16);
  complete(r.used);
  return unsigned32_of(r);
}

int64_t tokenizer::token_int64() {
  integer_scan r = scan_integer(m_impl->buffer, 10);
  int64_t v;
  if (r.negative)
    v = r.magnitude > (uint64_t)INT64_MAX ? INT64_MIN : -(int64_t)r.magnitude;
  else
    v = r.magnitude > (uint64_t)INT64_MAX ? INT64_MAX : (int64_t)r.magnitude;
  complete(r.used);
  return v;
}

uint64_t tokenizer::token_uint64() {
  integer_scan r = scan_integer(m_impl->buffer, 10);
  complete(r.used);
  if (r.overflow) return UINT64_MAX;
  return r.negative ? 0 - r.magnitude : r.magnitude;
}

double tokenizer::token_double() {
  char* text = m_impl->buffer;
  size_t used = scan_decimal_double(text);
  double v = 0.0;
  if (used > 0) {
    // The conversion sees exactly the decimal text, so it cannot read further than the scan.
    char kept = text[used];
    text[used] = '\0';
    v = strtod(text, nullptr);
    text[used] = kept;
    if (std::isinf(v)) v = v > 0 ? DBL_MAX : -DBL_MAX;
  }
  complete(used);
  return v;
}

bool tokenizer::have_token_for_next() {
  if (next()) return true;
  m_impl->fail = true;
  return false;
}

int32_t tokenizer::next_int() { return have_token_for_next() ? token_int() : 0; }
uint32_t tokenizer::next_uint() { return have_token_for_next() ? token_uint() : 0; }
int64_t tokenizer::next_int64() { return have_token_for_next() ? token_int64() : 0; }
uint64_t tokenizer::next_uint64() { return have_token_for_next() ? token_uint64() : 0; }
double tokenizer::next_double() { return have_token_for_next() ? token_double() : 0.0; }
uint32_t tokenizer::next_hex() { return have_token_for_next() ? token_hex() : 0; }

}  // namespace morvik
