// The attributes of one start tag of the output documents, formatted into one piece and handed to
// the XML writer as raw bytes: the same bytes its attribute calls write (name, "=\"", value,
// "\" "), in one write instead of one per field. Only for values that need no escaping: numbers,
// "true" and "false", and the writers' own fixed texts (port lists, phase lists, level names).
#ifndef PLANNER_OUTPUT_ATTRIBUTE_TEXT_H
#define PLANNER_OUTPUT_ATTRIBUTE_TEXT_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Morvik/xml_writer.h"

class AttributeText {
 public:
  // The attributes of the start tag open at the writer.
  explicit AttributeText(morvik::xml_writer& writer) : m_writer(writer) {}
  // The attributes of an element without content named element (a name that lives as long as
  // the object): tag, attributes and its end go out as one line when the object ends or end()
  // is called, as start_element(element, OPEN_TAG), the attributes and end_element() write
  // them. An element left by a failed check ends with the attributes gathered so far, as the
  // writer's own ending of open elements would end it.
  AttributeText(morvik::xml_writer& writer, const char* element)
      : m_writer(writer), m_element(element) {}
  // Whatever is gathered goes out, also when a check leaves the element.
  ~AttributeText() { end(); }
  AttributeText(const AttributeText&) = delete;
  AttributeText& operator=(const AttributeText&) = delete;

  // Ends the element (of the element form; for the other form the same as flush); nothing is
  // written after it.
  void end() {
    if (!m_element) {
      flush();
      return;
    }
    if (m_started) {
      flush();
      m_writer.end_element();
    } else {
      m_writer.empty_element(m_element, m_bytes, m_used);
      m_used = 0;
    }
    m_element = nullptr;
  }

  // Decimal as the writer's int attributes: "-" before negatives, the most negative included.
  __attribute__((always_inline)) void add(const char* name, int32_t value) {
    char digits[12];
    char* at = digits + sizeof digits;
    uint32_t u = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    do {
      *--at = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u);
    if (value < 0) *--at = '-';
    put_attribute(name, at, static_cast<size_t>(digits + sizeof digits - at));
  }
  __attribute__((always_inline)) void add(const char* name, bool value) {
    if (value)
      put_attribute(name, "true", 4);
    else
      put_attribute(name, "false", 5);
  }
  // text must be one that the writer's escaping leaves as it is.
  void add_text(const char* name, const char* text) { put_attribute(name, text, strlen(text)); }
  void add_text(const char* name, const char* text, size_t n) { put_attribute(name, text, n); }

  void flush() {
    start();
    if (m_used) m_writer.write(m_bytes, 1, m_used);
    m_used = 0;
  }

 private:
  // Inlined, so that the length of a literal name is known where it is written.
  __attribute__((always_inline)) void put_attribute(const char* name, const char* value,
                                                    size_t n) {
    size_t name_n = strlen(name);
    if (name_n + n + 4 <= sizeof m_bytes - m_used) {
      char* at = m_bytes + m_used;
      memcpy(at, name, name_n);
      at += name_n;
      *at++ = '=';
      *at++ = '"';
      memcpy(at, value, n);
      at += n;
      *at++ = '"';
      *at++ = ' ';
      m_used = static_cast<size_t>(at - m_bytes);
      return;
    }
    put(name, name_n);
    put("=\"", 2);
    put(value, n);
    put("\" ", 2);
  }
  // Attributes beyond the buffer: the element's start tag goes out first, as a start tag of
  // its own.
  void start() {
    if (m_element && !m_started) {
      m_writer.start_element(m_element, morvik::xml_writer::OPEN_TAG);
      m_started = true;
    }
  }
  void put(const char* bytes, size_t n) {
    if (n > sizeof m_bytes - m_used) {
      flush();
      if (n > sizeof m_bytes) {
        m_writer.write(bytes, 1, n);
        return;
      }
    }
    memcpy(m_bytes + m_used, bytes, n);
    m_used += n;
  }

  morvik::xml_writer& m_writer;
  const char* m_element = nullptr;
  bool m_started = false;
  size_t m_used = 0;
  char m_bytes[512];
};

#endif
