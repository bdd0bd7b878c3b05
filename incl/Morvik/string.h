// The library's text value: names, reader tokens, error details and file names. Up to 10
// characters live inside the value itself; longer texts live in a morvik_mem block owned by this
// one string alone (copies copy the text). `compare` defines the canonical order of names.
// Invariant: the form follows from the length (short for 0..10 characters, long above), and a long
// text is always a block of exactly length + 1 bytes, freed with that size.
#ifndef MORVIK_STRING_H
#define MORVIK_STRING_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>

namespace morvik {

class string {
 public:
  // Longest text held inline, and the byte-0 mark of the long form.
  static const int MAX_SHORT = 10;
  static const int LONG_FORM = 127;

  string() {
    m_bytes[0] = 0;
    m_bytes[1] = 0;
  }
  string(const char* s);
  string(const char* chars, int n);
  string(const string& other);
  ~string() { release(); }
  string& operator=(const string& other);

  // Sets n characters without freeing what was held; a null chars leaves them to the caller.
  void init(int n, const char* chars);
  void release();
  void assign(const string& other);
  void clear() { release(); }
  // Releases what was held; above 10 characters takes buffer (a morvik_mem block of n + 1 bytes)
  // as the long text, else copies the n characters inline.
  void adopt(char* buffer, int n);

  const char* c_str() const { return is_long() ? long_text() : m_bytes + 1; }
  char* text() { return is_long() ? long_text() : m_bytes + 1; }
  int length() const { return is_long() ? (int)long_length() : (signed char)m_bytes[0]; }
  bool is_empty() const { return m_bytes[0] == 0; }

  static string format(const char* fmt, ...) __attribute__((__format__(__printf__, 1, 2)));
  int compare(const char* s, int n, bool ignore_case = false) const;
  int compare(const string& other, bool ignore_case = false) const;

  // Positions i..j inclusive; a negative position counts from the end.
  string sub(int i, int j) const;
  string insert(const string& t, int i) const;
  string insert(const char* t, int i) const;
  // Replaces the occurrences numbered lo..hi (from 1, not overlapping) of p by r.
  string replace(const char* p, const char* r, int plen, int rlen, int lo, int hi) const;
  string remove(const char* p, int k) const;
  string replace_range(int i, int j, const char* t, int tlen) const;

  // In place over i..j; j = -1 stands for the last position.
  void replace_char(char a, char b, int i = 0, int j = -1);
  void translate(const char* from, const char* to, int i = 0, int j = -1);
  void to_upper(int i = 0, int j = -1);
  void to_lower(int i = 0, int j = -1);

  void append(const char* chars, int n);
  string operator+(const char* t) const;
  bool ends_with(const char* suffix) const;
  bool strip_suffix(const char* suffix);
  void ensure_suffix(const char* suffix);
  // Writes at most n parts into parts[0..n-1]; a blank separator also splits at tabs and drops
  // empty parts, any other separator keeps them.
  int split(string* parts, int n, char sep) const;
  int find_from(const char* p, int start) const;

 private:
  // Long form: the unsigned 32-bit length at byte 4 and the text pointer at byte 8, so the value
  // is 12 bytes with 4-byte pointers and grows with the pointer elsewhere; the short form uses
  // bytes 0..11 in both.
  static const size_t LENGTH_AT = 4;
  static const size_t POINTER_AT = 8;

  bool is_long() const { return m_bytes[0] == LONG_FORM; }
  char* long_text() const {
    char* p;
    memcpy(&p, m_bytes + POINTER_AT, sizeof p);
    return p;
  }
  uint32_t long_length() const {
    uint32_t l;
    memcpy(&l, m_bytes + LENGTH_AT, sizeof l);
    return l;
  }
  void set_long(char* block, int n);
  void set_short(const char* chars, int n);
  void range_check(int i, int& j) const;

  alignas(char*) char m_bytes[POINTER_AT + sizeof(char*)];
};

static_assert(sizeof(void*) != 4 || sizeof(string) == 12, "string must be 12 bytes on 32-bit");

string strip_brackets(const string& s);
string to_string(int v);
// Formats through the bounded formatter; a text that does not fit is cut off and terminated.
void buffer_printf(char* buffer, size_t size, const char* fmt, ...)
    __attribute__((__format__(__printf__, 3, 4)));

void read_word(std::istream& in, string& s, char sep);
void read_line(std::istream& in, string& s);
std::istream& operator>>(std::istream& in, string& s);
std::ostream& operator<<(std::ostream& out, const string& s);

}  // namespace morvik

#endif
