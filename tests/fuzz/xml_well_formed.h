// A small well-formedness check of the documents the planner writes: one root element (named
// root when given), every start tag closed by its own end tag, quoted attribute values without
// '<' or a stray '&', and nothing but white space, comments and processing instructions around
// the root. Written apart from the planner's writer, so that it sees what the writer gets wrong.
#ifndef MORVIK_TESTS_FUZZ_XML_WELL_FORMED_H
#define MORVIK_TESTS_FUZZ_XML_WELL_FORMED_H

#include <cctype>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

// Null when the document is well-formed, otherwise what is wrong with it.
inline const char* xml_fault(const char* text, size_t len, const char* root) {
  // Names of the elements still open, innermost last. While it is empty, the position is before or
  // after the root, which decides whether text is allowed and whether a start tag is a root.
  std::vector<std::string> open;
  bool seen_root = false;
  size_t i = 0;
  auto name_char = [](char c) {
    return isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' || c == ':';
  };
  // Expects at to be the index of an '&' inside the text, so that len - at cannot wrap around.
  auto check_entity = [&](size_t at) -> bool {
    static const char* const names[] = {"&lt;", "&gt;", "&amp;", "&quot;", "&apos;"};
    for (const char* n : names)
      if (len - at >= strlen(n) && memcmp(text + at, n, strlen(n)) == 0) return true;
    if (len - at >= 3 && text[at + 1] == '#') {
      // For "&#60;" at index 0, k starts at 2 and stops at 4 on the ';'. The last condition
      // refuses "&#;", which has nothing between '#' and ';'.
      size_t k = at + 2;
      while (k < len && isalnum(static_cast<unsigned char>(text[k]))) ++k;
      return k < len && text[k] == ';' && k > at + 2;
    }
    return false;
  };
  while (i < len) {
    char c = text[i];
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')
      return "control character";
    if (c != '<') {
      if (open.empty() && !isspace(static_cast<unsigned char>(c))) return "text outside the root";
      if (c == '&' && !check_entity(i)) return "stray '&' in text";
      // Only the '&' of a reference is stepped over here; its remaining characters pass through
      // the loop as ordinary text.
      ++i;
      continue;
    }
    // Tested before tag names are read, because '!' is no name character. The search for the end
    // starts behind the four opening characters, so "<!-->" does not close itself.
    if (len - i >= 4 && memcmp(text + i, "<!--", 4) == 0) {
      const char* end = nullptr;
      for (size_t k = i + 4; k + 3 <= len; ++k)
        if (memcmp(text + k, "-->", 3) == 0) { end = text + k; break; }
      if (!end) return "unclosed comment";
      i = static_cast<size_t>(end - text) + 3;
      continue;
    }
    if (len - i >= 2 && text[i + 1] == '?') {
      if (!open.empty() || seen_root) return "processing instruction inside or after the root";
      size_t k = i + 2;
      while (k + 1 < len && !(text[k] == '?' && text[k + 1] == '>')) ++k;
      if (k + 1 >= len) return "unclosed processing instruction";
      i = k + 2;
      continue;
    }
    bool end_tag = len - i >= 2 && text[i + 1] == '/';
    size_t k = i + (end_tag ? 2 : 1);
    size_t name_at = k;
    while (k < len && name_char(text[k])) ++k;
    if (k == name_at) return "tag without a name";
    std::string name(text + name_at, k - name_at);
    if (end_tag) {
      while (k < len && isspace(static_cast<unsigned char>(text[k]))) ++k;
      if (k >= len || text[k] != '>') return "unclosed end tag";
      // The stack is tested for emptiness first, since back() on an empty vector is undefined.
      if (open.empty() || open.back() != name) return "end tag does not match its start tag";
      open.pop_back();
      i = k + 1;
      continue;
    }
    if (open.empty()) {
      if (seen_root) return "second root element";
      if (root && name != root) return "wrong root element";
      // Set before the tag's end is known, so that a root such as "<a/>", which never enters the
      // stack, still counts and a second root after it is refused.
      seen_root = true;
    }
    std::vector<std::string> attributes;
    for (;;) {
      // Remembers where the previous name or value ended. If k has not moved past it when an
      // attribute begins, as in a="1"b="2", the separating white space is absent. The '>' and '/'
      // cases come first because they need none.
      size_t space = k;
      while (k < len && isspace(static_cast<unsigned char>(text[k]))) ++k;
      if (k >= len) return "unclosed start tag";
      if (text[k] == '>') { open.push_back(name); ++k; break; }
      if (text[k] == '/') {
        if (k + 1 >= len || text[k + 1] != '>') return "stray '/' in a start tag";
        // An empty element is not pushed, as no end tag will follow to pop it.
        k += 2;
        break;
      }
      if (k == space) return "attributes not separated by white space";
      size_t a = k;
      while (k < len && name_char(text[k])) ++k;
      if (k == a) return "bad attribute name";
      std::string attribute(text + a, k - a);
      for (const std::string& s : attributes)
        if (s == attribute) return "attribute written twice";
      attributes.push_back(attribute);
      while (k < len && isspace(static_cast<unsigned char>(text[k]))) ++k;
      if (k >= len || text[k] != '=') return "attribute without a value";
      ++k;
      while (k < len && isspace(static_cast<unsigned char>(text[k]))) ++k;
      if (k >= len || (text[k] != '"' && text[k] != '\'')) return "unquoted attribute value";
      char quote = text[k++];
      // Only the quote that opened the value ends it; the other kind is ordinary content.
      while (k < len && text[k] != quote) {
        if (static_cast<unsigned char>(text[k]) < 0x20 && text[k] != '\t' && text[k] != '\n' &&
            text[k] != '\r')
          return "control character in an attribute value";
        if (text[k] == '<') return "'<' in an attribute value";
        if (text[k] == '&' && !check_entity(k)) return "stray '&' in an attribute value";
        ++k;
      }
      if (k >= len) return "unclosed attribute value";
      ++k;
    }
    i = k;
  }
  // Empty input skips the loop and ends here.
  if (!seen_root) return "no root element";
  if (!open.empty()) return "unclosed element";
  return nullptr;
}

#endif
