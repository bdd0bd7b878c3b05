// The streaming XML writer: the stack of open elements (an islist whose bottom record "dummy"
// stands for the document level), indentation, the end modes of start tags, escaping of values,
// and output to a C stream or a growing memory text.
// Invariant: the stack never loses its "dummy" record while the writer lives, so the level of a
// line (records minus one) is never negative.
#include "Morvik/xml_writer.h"

#include <climits>
#include <cstdint>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Morvik/assertion.h"
#include "Morvik/listbase.h"
#include "Morvik/memory.h"
#include "Morvik/utils.h"

namespace morvik {

namespace {

const char* const SITE_IMPL = "xml_writer/222";
const char* const SITE_ELEMENT = "xml_writer/46";
const char* const SITE_TEXT = "xml_writer/text";
const char HEADER[] = "<?xml version=\"1.0\"?>\n";
const char* const SITE_OUT = "xml_writer/out";
// An unbuffered writer's lines are gathered here; a longer line goes out in pieces.
const size_t LINE_BUFFER = 256;
const size_t FORMAT_BUFFER = 1024;

struct xml_element : slnk {
  const char* name;
  bool still_empty;
  explicit xml_element(const char* n) : name(n), still_empty(true) {}
};

// Decimal text of v ending in buf, "-" before negatives (the most negative int included).
const char* int_text(int v, char (&buf)[25]) {
  unsigned magnitude = v < 0 ? 0u - (unsigned)v : (unsigned)v;
  char* p = format_unsigned(magnitude, buf + 1, sizeof buf - 1);
  if (v < 0) *--p = '-';
  return p;
}

}  // namespace

struct xml_writer_impl {
  FILE* stream = nullptr;
  char* text = nullptr;
  size_t text_size = 0;
  size_t text_capacity = 0;
  // Bytes on their way to the stream. A writer made without a buffer size passes every
  // structured line to the stream when the line is complete, so that a document that shares its
  // stream's life with other code (the error document) is in the stream after each operation.
  char* out = nullptr;
  size_t out_used = 0;
  size_t out_capacity = 0;
  bool hold = false;
  islist<xml_element> stack;
  // Records of ended elements, reused by the next start tag and freed with the writer.
  islist<xml_element> spare;
  bool tag_open = false;
  bool failed = false;

  // Room for n more bytes of the memory text.
  void grow_text(size_t n) {
    MORVIK_ASSERT(n <= SIZE_MAX - text_size, "xml text too long");
    size_t need = text_size + n;
    if (need <= text_capacity) return;
    size_t capacity = text_capacity ? text_capacity : 4096;
    while (capacity < need) capacity = capacity <= SIZE_MAX / 2 ? capacity * 2 : need;
    char* grown = (char*)morvik_mem.allocate(capacity, 0, SITE_TEXT);
    if (text_size) memcpy(grown, text, text_size);
    if (text) morvik_mem.free(text, text_capacity);
    text = grown;
    text_capacity = capacity;
  }

  void append_text(const char* bytes, size_t n) {
    if (n == 0) return;
    grow_text(n);
    memcpy(text + text_size, bytes, n);
    text_size += n;
  }

  void to_stream(const char* bytes, size_t n) {
    if (n && fwrite(bytes, 1, n, stream) < n) failed = true;
  }

  // Every byte of the document goes through here, in order.
  void put(const char* bytes, size_t n) {
    if (!stream) {
      append_text(bytes, n);
      return;
    }
    if (n > out_capacity - out_used) {
      flush();
      if (n >= out_capacity) {
        to_stream(bytes, n);
        return;
      }
    }
    memcpy(out + out_used, bytes, n);
    out_used += n;
  }

  void flush() {
    to_stream(out, out_used);
    out_used = 0;
  }

  // Where the next n bytes go when they can be placed in one piece (the memory text grows, the
  // stream buffer is emptied first if need be), or null for a line longer than the stream
  // buffer, which then goes out piece by piece. The bytes count once committed.
  char* reserve(size_t n) {
    if (!stream) {
      grow_text(n);
      return text + text_size;
    }
    if (n > out_capacity - out_used) {
      flush();
      if (n > out_capacity) return nullptr;
    }
    return out + out_used;
  }

  void commit(const char* end) {
    if (!stream)
      text_size = (size_t)(end - text);
    else
      out_used = (size_t)(end - out);
  }

  // The end of one operation: an unheld writer's line goes out now.
  void done() {
    if (!hold && out_used) flush();
  }
};

namespace {

// The bytes of one structured operation; the writer's stream sees them when it ends, as one
// write (or, for a writer with a buffer, when the buffer fills).
class line_out {
 public:
  explicit line_out(xml_writer_impl& w) : m_writer(w) {}
  ~line_out() { m_writer.done(); }
  line_out(const line_out&) = delete;
  line_out& operator=(const line_out&) = delete;

  void put(const char* s, size_t n) { m_writer.put(s, n); }
  void put(const char* s) { m_writer.put(s, strlen(s)); }
  template <size_t N>
  void lit(const char (&s)[N]) {
    m_writer.put(s, N - 1);
  }

 private:
  xml_writer_impl& m_writer;
};

bool is_xml_char(uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

bool is_name_start(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
}

// The length of the well-formed reference at p ("&amp;", "&#60;", "&#x3C;"), or 0. A document
// without a DTD knows only the five predefined entities, and a character reference must name a
// character that XML can carry.
size_t reference_length(const char* p, const char* end) {
  const char* q = p + 1;
  if (q != end && *q == '#') {
    ++q;
    bool hex = q != end && *q == 'x';
    if (hex) ++q;
    const char* digits = q;
    uint32_t value = 0;
    for (; q != end; ++q) {
      unsigned char c = (unsigned char)*q;
      int d = c >= '0' && c <= '9'                ? c - '0'
              : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
              : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                              : -1;
      if (d < 0) break;
      // Any value beyond the last character stays beyond it.
      value = value > 0x10FFFF ? value : value * (hex ? 16 : 10) + (uint32_t)d;
    }
    if (q == digits || q == end || *q != ';' || !is_xml_char(value)) return 0;
    return (size_t)(q + 1 - p);
  }
  static const char* const PREDEFINED[] = {"amp;", "lt;", "gt;", "quot;", "apos;"};
  if (q == end || !is_name_start((unsigned char)*q)) return 0;
  for (const char* name : PREDEFINED) {
    size_t n = strlen(name);
    if ((size_t)(end - q) >= n && memcmp(q, name, n) == 0) return n + 1;
  }
  return 0;
}

// The length of the valid UTF-8 sequence at p (no overlong form, no surrogate, nothing beyond
// U+10FFFF), or 0; its code point in c.
size_t utf8_length(const char* p, const char* end, uint32_t& c) {
  unsigned char b = (unsigned char)*p;
  size_t n;
  uint32_t low;
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2, c = b & 0x1F, low = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3, c = b & 0x0F, low = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4, c = b & 0x07, low = 0x10000;
  } else {
    return 0;
  }
  if ((size_t)(end - p) < n) return 0;
  for (size_t i = 1; i < n; ++i) {
    unsigned char t = (unsigned char)p[i];
    if ((t & 0xC0) != 0x80) return 0;
    c = (c << 6) | (t & 0x3F);
  }
  if (c < low || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

// Values are written as they are wherever that is well-formed XML, so that a reference the input
// carried (the reader keeps them undecoded) goes out as the same bytes and reads back as the same
// name. Escaped is only what would break the document: "<"; an "&" that begins no well-formed
// reference; a quote inside an attribute value; the ">" of "]]>" in element text. A control
// character that XML cannot carry even as a reference becomes "?", and a byte that is no part of
// valid UTF-8 the reference of its value, so that a Latin-1 name stays readable.
void xml_writer::escape_value(const char* text, size_t length, bool attribute,
                              void (*put)(void* sink, const char* bytes, size_t n), void* sink) {
  const char* run = text;
  const char* end = text + length;
  const char* c = text;
  auto replace = [&](const char* replacement, size_t skipped) {
    put(sink, run, (size_t)(c - run));
    put(sink, replacement, strlen(replacement));
    c += skipped;
    run = c;
  };
  while (c != end) {
    unsigned char b = (unsigned char)*c;
    if (b == '<') {
      replace("&lt;", 1);
    } else if (b == '&') {
      size_t n = reference_length(c, end);
      if (n)
        c += n;
      else
        replace("&amp;", 1);
    } else if (b == '"' && attribute) {
      replace("&quot;", 1);
    } else if (b == '>' && !attribute && c - text >= 2 && c[-1] == ']' && c[-2] == ']') {
      replace("&gt;", 1);
    } else if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') {
      replace("?", 1);
    } else if (b >= 0x80) {
      uint32_t code = 0;
      size_t n = utf8_length(c, end, code);
      if (n && is_xml_char(code)) {
        c += n;
      } else if (n) {
        replace("?", n);
      } else {
        char reference[8];
        static const char HEX[] = "0123456789ABCDEF";
        reference[0] = '&';
        reference[1] = '#';
        reference[2] = 'x';
        reference[3] = HEX[b >> 4];
        reference[4] = HEX[b & 15];
        reference[5] = ';';
        reference[6] = 0;
        replace(reference, 1);
      }
    } else {
      ++c;
    }
  }
  put(sink, run, (size_t)(end - run));
}

namespace {

// Escapes into the operation's bytes; values without a special byte go out as one piece.
void put_escaped(line_out& out, const char* s, bool attribute) {
  if (!s) return;
  xml_writer::escape_value(
      s, strlen(s), attribute,
      [](void* sink, const char* bytes, size_t n) { static_cast<line_out*>(sink)->put(bytes, n); },
      &out);
}

void put_int(line_out& out, int v) {
  char buf[25];
  const char* p = int_text(v, buf);
  out.put(p, (size_t)(buf + sizeof buf - 1 - p));
}

// Ten tabs, then the six blanks of the deepest level below a tab: the indentation of a level is
// the text from the tabs it needs up to the blanks it needs, so it goes out as one piece.
const char INDENTATION[] = "\t\t\t\t\t\t\t\t\t\t      ";
const int INDENT_TABS = 10;

// The indentation of level and its length, or null when the level needs more tabs than the text.
const char* indentation(int level, size_t& n) {
  int tabs = level / 4;
  if (tabs > INDENT_TABS) return nullptr;
  n = (size_t)tabs + (size_t)(level % 4) * 2;
  return INDENTATION + (INDENT_TABS - tabs);
}

// The length of a value that escaping leaves as it is, found without escaping it; SIZE_MAX for a
// value with a byte that escaping might change (it goes the escaping way).
size_t plain_length(const char* s) {
  if (!s) return 0;
  const unsigned char* c = (const unsigned char*)s;
  for (;; ++c) {
    unsigned char b = *c;
    if (b >= 0x20 && b < 0x80) {
      if (b == '<' || b == '&' || b == '"' || b == '>') return SIZE_MAX;
    } else if (b == 0) {
      return (size_t)((const char*)c - s);
    } else if (b != '\t' && b != '\n' && b != '\r') {
      return SIZE_MAX;
    }
  }
}

inline char* copy(char* to, const char* from, size_t n) {
  memcpy(to, from, n);
  return to + n;
}

}  // namespace

xml_writer::xml_writer(FILE* stream) : xml_writer(stream, 0) {}

xml_writer::xml_writer(FILE* stream, size_t buffer_bytes) : m_impl(mem_new<xml_writer_impl>(SITE_IMPL)) {
  m_impl->stream = stream;
  if (stream) {
    m_impl->hold = buffer_bytes > LINE_BUFFER;
    m_impl->out_capacity = m_impl->hold ? buffer_bytes : LINE_BUFFER;
    m_impl->out = (char*)morvik_mem.allocate(m_impl->out_capacity, 0, SITE_OUT);
  }
  m_impl->stack.prepend(mem_new<xml_element>(SITE_ELEMENT, "dummy"));
  line_out out(*m_impl);
  out.lit(HEADER);
}

xml_writer::xml_writer() : xml_writer(nullptr, 0) {}

xml_writer::~xml_writer() noexcept(false) {
  end_all();
  if (m_impl->stream) m_impl->flush();
  mem_delete(m_impl->stack.pop_front());
  while (xml_element* e = m_impl->spare.pop_front()) mem_delete(e);
  if (m_impl->out) morvik_mem.free(m_impl->out, m_impl->out_capacity);
  if (m_impl->text) morvik_mem.free(m_impl->text, m_impl->text_capacity);
  mem_delete(m_impl);
}

void xml_writer::raw(const char* bytes, size_t n) {
  line_out out(*m_impl);
  out.put(bytes, n);
}

void xml_writer::indent() {
  int level = depth();
  size_t n = 0;
  if (const char* text = indentation(level, n)) {
    m_impl->put(text, n);
    return;
  }
  // Deeper than the prepared text: a tab stands for four levels, each level below for two blanks.
  for (int tabs = level / 4; tabs > 0; tabs -= INDENT_TABS)
    m_impl->put(INDENTATION, (size_t)(tabs < INDENT_TABS ? tabs : INDENT_TABS));
  m_impl->put(INDENTATION + INDENT_TABS, (size_t)(level % 4) * 2);
}

int xml_writer::depth() const { return m_impl->stack.count() - 1; }

void xml_writer::finish_open_tag() {
  if (!m_impl->tag_open) return;
  m_impl->tag_open = false;
  line_out out(*m_impl);
  out.lit(">\n");
}

void xml_writer::clear_top_empty() { m_impl->stack.first()->still_empty = false; }

void xml_writer::push_element(const char* name) {
  xml_element* e = m_impl->spare.pop_front();
  if (e) {
    e->name = name;
    e->still_empty = true;
  } else {
    e = mem_new<xml_element>(SITE_ELEMENT, name);
  }
  m_impl->stack.prepend(e);
}

void xml_writer::start_tag(const char* name, const char* attribute, const char* value,
                           int int_value, int mode) {
  finish_open_tag();
  // Per end mode: the ending without attribute, then with one (after its value's quote is
  // opened), and whether the tag stays open for attributes.
  static const struct {
    const char* text;
    size_t n;
    bool open_after;
  } ENDINGS[4][2] = {{{" ", 1, true}, {"\" ", 2, true}},
                     {{">\n", 2, false}, {"\">\n", 3, false}},
                     {{"/>\n", 3, false}, {"\"/>\n", 4, false}},
                     {{" ", 1, true}, {"\"?>\n", 4, false}}};
  const char* ending = "";
  size_t ending_n = 0;
  bool open_after = false;
  if (mode >= OPEN_TAG && mode <= QUESTION_TAG) {
    const auto& e = ENDINGS[mode][attribute ? 1 : 0];
    ending = e.text;
    ending_n = e.n;
    open_after = e.open_after;
  }
  if (!start_tag_line(name, attribute, value, int_value, ending, ending_n)) {
    line_out out(*m_impl);
    indent();
    out.lit("<");
    if (name) out.put(name);
    if (attribute) {
      out.lit(" ");
      out.put(attribute);
      out.lit("=\"");
      if (value == INT_VALUE)
        put_int(out, int_value);
      else
        put_escaped(out, value, true);
    }
    out.put(ending, ending_n);
  }
  m_impl->tag_open = open_after;
  if (mode < OPEN_TAG || mode > QUESTION_TAG) MORVIK_FATAL("illegal end parameter");
  if (mode == EMPTY_TAG) return;
  // An empty-element child leaves its parent's still-empty flag as it was.
  clear_top_empty();
  push_element(name);
}

bool xml_writer::start_tag_line(const char* name, const char* attribute, const char* value,
                                int int_value, const char* ending, size_t ending_n) {
  size_t indent_n = 0;
  const char* indent_text = indentation(depth(), indent_n);
  if (!indent_text) return false;
  size_t name_n = name ? strlen(name) : 0;
  size_t attribute_n = 0, value_n = 0;
  char digits[25];
  if (attribute) {
    attribute_n = strlen(attribute);
    if (value == INT_VALUE) {
      value = int_text(int_value, digits);
      value_n = (size_t)(digits + sizeof digits - 1 - value);
    } else {
      value_n = plain_length(value);
      if (value_n == SIZE_MAX) return false;
    }
  }
  char* p = m_impl->reserve(indent_n + 1 + name_n + (attribute ? 3 + attribute_n + value_n : 0) +
                            ending_n);
  if (!p) return false;
  p = copy(p, indent_text, indent_n);
  *p++ = '<';
  p = copy(p, name, name_n);
  if (attribute) {
    *p++ = ' ';
    p = copy(p, attribute, attribute_n);
    *p++ = '=';
    *p++ = '"';
    p = copy(p, value, value_n);
  }
  p = copy(p, ending, ending_n);
  m_impl->commit(p);
  m_impl->done();
  return true;
}

bool xml_writer::text_line_direct(const char* name, const char* text, const int* int_value) {
  size_t indent_n = 0;
  const char* indent_text = indentation(depth(), indent_n);
  if (!indent_text) return false;
  size_t name_n = name ? strlen(name) : 0;
  char digits[25];
  size_t text_n;
  if (int_value) {
    text = int_text(*int_value, digits);
    text_n = (size_t)(digits + sizeof digits - 1 - text);
  } else {
    text_n = plain_length(text);
    if (text_n == SIZE_MAX) return false;
  }
  char* p = m_impl->reserve(indent_n + 2 * name_n + text_n + 6);
  if (!p) return false;
  p = copy(p, indent_text, indent_n);
  *p++ = '<';
  p = copy(p, name, name_n);
  *p++ = '>';
  p = copy(p, text, text_n);
  *p++ = '<';
  *p++ = '/';
  p = copy(p, name, name_n);
  *p++ = '>';
  *p++ = '\n';
  m_impl->commit(p);
  m_impl->done();
  return true;
}

bool xml_writer::end_tag_line(const char* name, bool blank_line) {
  size_t indent_n = 0;
  const char* indent_text = indentation(depth(), indent_n);
  if (!indent_text) return false;
  size_t name_n = name ? strlen(name) : 0;
  char* p = m_impl->reserve(indent_n + name_n + 5);
  if (!p) return false;
  p = copy(p, indent_text, indent_n);
  *p++ = '<';
  *p++ = '/';
  p = copy(p, name, name_n);
  *p++ = '>';
  *p++ = '\n';
  if (blank_line) *p++ = '\n';
  m_impl->commit(p);
  m_impl->done();
  return true;
}

bool xml_writer::empty_element_line(const char* name, const char* attributes, size_t n) {
  size_t indent_n = 0;
  const char* indent_text = indentation(depth(), indent_n);
  if (!indent_text) return false;
  size_t name_n = name ? strlen(name) : 0;
  if (n > SIZE_MAX / 2 - indent_n - name_n) return false;
  char* p = m_impl->reserve(indent_n + name_n + n + 5);
  if (!p) return false;
  p = copy(p, indent_text, indent_n);
  *p++ = '<';
  if (name_n) p = copy(p, name, name_n);
  *p++ = ' ';
  if (n) p = copy(p, attributes, n);
  *p++ = '/';
  *p++ = '>';
  *p++ = '\n';
  m_impl->commit(p);
  m_impl->done();
  return true;
}

void xml_writer::empty_element(const char* name, const char* attributes, size_t n) {
  finish_open_tag();
  // A processing instruction ends in "?>": it goes the general way.
  if (!(name && name[0] == '?') && empty_element_line(name, attributes, n)) {
    clear_top_empty();
    return;
  }
  start_element(name, OPEN_TAG);
  raw(attributes, n);
  end_element();
}

// Stands for an int value in start_tag, never for a caller's text.
const char xml_writer::INT_VALUE[] = "";

void xml_writer::start_element(const char* name, int mode) {
  start_tag(name, nullptr, nullptr, 0, mode);
}

void xml_writer::start_element_attr(const char* name, const char* attribute, const char* value,
                                    int mode) {
  start_tag(name, attribute, value ? value : "", 0, mode);
}

void xml_writer::start_element_attr(const char* name, const char* attribute, int value, int mode) {
  start_tag(name, attribute, INT_VALUE, value, mode);
}

void xml_writer::attribute(const char* name, const char* value) {
  line_out out(*m_impl);
  if (name) out.put(name);
  out.lit("=\"");
  put_escaped(out, value, true);
  out.lit("\" ");
}

void xml_writer::attribute(const char* name, int value) {
  line_out out(*m_impl);
  if (name) out.put(name);
  out.lit("=\"");
  put_int(out, value);
  out.lit("\" ");
}

void xml_writer::attribute(const char* name, bool value) {
  line_out out(*m_impl);
  if (name) out.put(name);
  if (value)
    out.lit("=\"true\" ");
  else
    out.lit("=\"false\" ");
}

void xml_writer::text_line(const char* name, const char* text, const int* int_value) {
  finish_open_tag();
  if (!text_line_direct(name, text, int_value)) {
    line_out out(*m_impl);
    indent();
    out.lit("<");
    if (name) out.put(name);
    out.lit(">");
    if (int_value)
      put_int(out, *int_value);
    else
      put_escaped(out, text, false);
    out.lit("</");
    if (name) out.put(name);
    out.lit(">\n");
  }
  clear_top_empty();
}

void xml_writer::text_element(const char* name, const char* value) {
  text_line(name, value, nullptr);
}

void xml_writer::text_element(const char* name, int value) { text_line(name, nullptr, &value); }

void xml_writer::text_element(const char* name, bool value) {
  text_line(name, value ? "true" : "false", nullptr);
}

void xml_writer::int_list_element(const char* name, const int* values, int n) {
  MORVIK_ASSERT(n >= 0 && (values || n == 0), "illegal int list");
  finish_open_tag();
  // Values separated by commas read back as the input documents write lists; no values give
  // an empty element text.
  {
    line_out out(*m_impl);
    indent();
    out.lit("<");
    if (name) out.put(name);
    out.lit(">");
    for (int i = 0; i < n; ++i) {
      if (i) out.lit(",");
      put_int(out, values[i]);
    }
    out.lit("</");
    if (name) out.put(name);
    out.lit(">\n");
  }
  clear_top_empty();
}

void xml_writer::end_element(bool blank_line) {
  MORVIK_ASSERT(m_impl->stack.count() >= 2, "no open element to end");
  xml_element* top = m_impl->stack.first();
  if (top->still_empty && m_impl->tag_open) {
    m_impl->tag_open = false;
    m_impl->stack.pop_front();
    line_out out(*m_impl);
    if (top->name && top->name[0] == '?')
      out.lit("?>\n");
    else
      out.lit("/>\n");
  } else {
    finish_open_tag();
    // Popped first: the end tag stands at the parent's level, like its start tag.
    m_impl->stack.pop_front();
    if (!end_tag_line(top->name, blank_line)) {
      line_out out(*m_impl);
      indent();
      out.lit("</");
      if (top->name) out.put(top->name);
      if (blank_line)
        out.lit(">\n\n");
      else
        out.lit(">\n");
    }
  }
  m_impl->spare.prepend(top);
}

void xml_writer::end_all() {
  while (m_impl->stack.count() >= 2) end_element(false);
}

void xml_writer::close_start_tag() {
  m_impl->tag_open = false;
  line_out out(*m_impl);
  out.lit(">\n");
}

void xml_writer::newline() { raw("\n", 1); }

void xml_writer::write(const void* bytes, size_t size, size_t count) {
  size_t n;
  MORVIK_ASSERT(!__builtin_mul_overflow(size, count, &n), "write size overflows");
  raw((const char*)bytes, n);
}

void xml_writer::puts(const char* text) {
  if (text) raw(text, strlen(text));
}

void xml_writer::putc(char c) { raw(&c, 1); }

void xml_writer::printf(const char* format, ...) {
  char local[FORMAT_BUFFER];
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int n = vsnprintf(local, sizeof local, format, args);
  va_end(args);
  if (n >= 0 && (size_t)n < sizeof local) {
    raw(local, (size_t)n);
  } else if (n >= 0) {
    // A longer text is written whole rather than cut off.
    size_t bytes = (size_t)n + 1;
    char* big = (char*)morvik_mem.allocate(bytes, 0, MORVIK_SITE);
    vsnprintf(big, bytes, format, again);
    raw(big, (size_t)n);
    morvik_mem.free(big, bytes);
  } else {
    m_impl->failed = true;
  }
  va_end(again);
}

const char* xml_writer::top_name() const { return m_impl->stack.first()->name; }

bool xml_writer::current_is(const char* name) const {
  return name && strcmp(top_name(), name) == 0;
}

void xml_writer::get_output(char** text, int* length) const {
  size_t n = m_impl->stream ? 0 : m_impl->text_size;
  MORVIK_ASSERT(n <= (size_t)INT_MAX, "xml output too long");
  if (text) {
    char* copy = (char*)malloc(n ? n : 1);
    if (!copy) MORVIK_OUT_OF_MEMORY("xml output");
    if (n) memcpy(copy, m_impl->text, n);
    *text = copy;
  }
  if (length) *length = (int)n;
}

bool xml_writer::failed() const {
  if (m_impl->stream && m_impl->out_used) m_impl->flush();
  if (m_impl->failed || !m_impl->stream) return m_impl->failed;
  // A full disk refuses the bytes only when the stream's buffer goes out, so the buffer is
  // written now; otherwise a document cut short would pass for written.
  if (fflush(m_impl->stream) != 0 || ferror(m_impl->stream)) m_impl->failed = true;
  return m_impl->failed;
}

}  // namespace morvik
