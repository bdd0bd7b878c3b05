// The streaming XML writer of the error and output documents: to a C stream or into memory. It
// keeps the stack of open elements, indents by depth, chooses between an empty-element tag and an
// end tag, escapes in attribute values and element texts what would make the document
// ill-formed, and closes what is open when destroyed.
// Invariant: an element's name is kept by pointer and must live until the element is ended; raw
// output (write, puts, putc, printf) is copied unchanged and is the only unescaped path.
#ifndef MORVIK_XML_WRITER_H
#define MORVIK_XML_WRITER_H

#include <cstddef>
#include <cstdio>

namespace morvik {

struct xml_writer_impl;

class xml_writer {
 public:
  // End modes of a start tag.
  static const int OPEN_TAG = 0;     // attributes may follow
  static const int CLOSED_TAG = 1;   // ">" and a line end
  static const int EMPTY_TAG = 2;    // "/>", nothing pushed
  static const int QUESTION_TAG = 3; // for "<?...?>" processing instructions

  // On a stream (never closed here); a null stream writes into memory.
  explicit xml_writer(FILE* stream);
  // On a stream through a buffer of buffer_bytes that goes out when full and when the writer
  // goes (or failed() is asked): for a document that nothing else writes into while it is
  // written. A size of 256 or less gives the unbuffered writer.
  xml_writer(FILE* stream, size_t buffer_bytes);
  xml_writer();
  ~xml_writer() noexcept(false);
  xml_writer(const xml_writer&) = delete;
  xml_writer& operator=(const xml_writer&) = delete;

  void start_element(const char* name, int mode);
  void start_element_attr(const char* name, const char* attribute, const char* value, int mode);
  void start_element_attr(const char* name, const char* attribute, int value, int mode);
  void attribute(const char* name, const char* value);
  void attribute(const char* name, int value);
  void attribute(const char* name, bool value);
  void text_element(const char* name, const char* value);
  void text_element(const char* name, int value);
  void text_element(const char* name, bool value);
  void int_list_element(const char* name, const int* values, int n);
  // An element without content whose attribute text (each name="value" followed by a blank, as
  // attribute() writes them, and fit for an attribute as it stands): the bytes and the state of
  // start_element(name, OPEN_TAG), the text written raw and end_element(), in one line.
  void empty_element(const char* name, const char* attributes, size_t n);
  void end_element(bool blank_line = false);
  void end_all();
  void close_start_tag();
  void newline();

  // Raw output: unchanged bytes, no indentation, no escaping.
  void write(const void* bytes, size_t size, size_t count);
  void puts(const char* text);
  void putc(char c);
  void printf(const char* format, ...) __attribute__((__format__(__printf__, 2, 3)));

  const char* top_name() const;
  // The level of the next indented line: the open elements.
  int depth() const;
  bool current_is(const char* name) const;

  // A malloc'ed copy of the memory text without terminator and its length (a writer on a stream
  // gives an empty copy); the caller frees it. Either pointer may be null.
  void get_output(char** text, int* length) const;

  // Whether any write to the stream failed (full disk, closed descriptor); the document is then
  // incomplete and must not be reported as written. Flushes the stream first, since a buffered
  // write fails only when its buffer goes out.
  bool failed() const;

  // Passes text to put as it must stand in an attribute value (attribute true) or an element
  // text: unchanged wherever it is well-formed XML; "<", an "&" that begins no well-formed
  // reference, a quote in an attribute value and the ">" of "]]>" in element text escaped; a
  // control character that XML cannot carry as "?"; a byte that is no part of valid UTF-8 as
  // the character reference of its value.
  static void escape_value(const char* text, size_t length, bool attribute,
                           void (*put)(void* sink, const char* bytes, size_t n), void* sink);

 private:
  static const char INT_VALUE[];
  void indent();
  // value INT_VALUE stands for int_value; any other value is escaped as an attribute value.
  void start_tag(const char* name, const char* attribute, const char* value, int int_value,
                 int mode);
  void push_element(const char* name);
  void finish_open_tag();
  void clear_top_empty();
  // One structured line placed straight into the output, or false when it must go the
  // piecewise way (a value to escape, a line longer than the stream buffer, a deep level).
  bool start_tag_line(const char* name, const char* attribute, const char* value, int int_value,
                      const char* ending, size_t ending_n);
  bool text_line_direct(const char* name, const char* text, const int* int_value);
  bool end_tag_line(const char* name, bool blank_line);
  bool empty_element_line(const char* name, const char* attributes, size_t n);
  void text_line(const char* name, const char* text, const int* int_value);
  void raw(const char* bytes, size_t n);

  xml_writer_impl* m_impl;
};

}  // namespace morvik

#endif
