// The line tokenizer of the input readers: cuts one line at a time into tokens separated by
// blanks and delimiter characters, with quoted texts, an XML mode that keeps tags whole, number
// conversions with a whole-token check and a one-token push-back. The error list reads its line
// number and current token. Invariant: the tokenizer does not copy the line, so the caller keeps
// it alive while it is read; a token returned by next is overwritten by the next call.
#ifndef MORVIK_TOKENIZER_H
#define MORVIK_TOKENIZER_H

#include <cstddef>
#include <cstdint>

namespace morvik {

struct tokenizer_impl;

// Supplies the next line for a continuation; null when there is none.
typedef const char* (*tokenizer_line_callback)(uintptr_t context);

class tokenizer {
 public:
  static const int MAX_DELIMITERS = 20;
  static const int MAX_QUOTE_CHARS = 10;

  explicit tokenizer(const char* delimiters = nullptr, char continuation = 0,
                     tokenizer_line_callback callback = nullptr, uintptr_t context = 0,
                     char comment = 0);
  ~tokenizer();
  tokenizer(const tokenizer&) = delete;
  tokenizer& operator=(const tokenizer&) = delete;

  // With exclusive set, blanks no longer separate tokens.
  void set_delimiters(const char* delimiters, bool exclusive = false);
  void set_quote_chars(const char* quotes);
  void skip_delimiters();
  // Adds the delimiters "</?=," and makes '"' the only quote character.
  void xml_mode();
  void set_severity(int severity);

  void set_line(const char* text, bool count = true);
  void clear_line();
  int line_number() const;
  void set_line_number(int n);
  void add_line_number(int n);
  int column() const;
  const char* rest_of_line() const;
  bool peek_is(char c);
  bool at_end();

  // The next token in the token buffer, or null when the line has none left.
  const char* next();
  const char* token() const;
  int token_length() const;
  bool was_quoted() const;
  // Moves back by the length of the current token, never before the start of the current line.
  void push_back();
  bool skip(int n);
  bool token_is(const char* text) const;
  bool token_is(char c) const;
  bool next_is(const char* text);
  bool next_is(char c);
  bool failed() const;
  // Severity 1 ends through a fatal error, 2 exits with status 1, 3 returns.
  void error(const char* message, int severity);

  // Conversions of the current token; the fail flag is set unless the whole token was used.
  // The 32-bit ones clamp to their type's range in every build.
  int32_t token_int();
  uint32_t token_uint();
  int64_t token_int64();
  uint64_t token_uint64();
  double token_double();
  uint32_t token_hex();
  // next, then the conversion; without a token the fail flag is set and the result is 0.
  int32_t next_int();
  uint32_t next_uint();
  int64_t next_int64();
  uint64_t next_uint64();
  double next_double();
  uint32_t next_hex();

  // Capacity of the token buffer in bytes (20 at construction).
  int token_capacity() const;

 private:
  bool complete(size_t consumed);
  bool have_token_for_next();

  tokenizer_impl* m_impl;
};

}  // namespace morvik

#endif
