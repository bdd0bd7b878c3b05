// Free functions shared by the library and the planner: decimal and hexadecimal conversion, the
// name-table hash, C-string copies in morvik_mem, indentation blanks, environment integers,
// machine and user names, the working directory, and the guarded copy and format wrappers.
// Invariant: hash_int is h = h * 5 + c over unsigned bytes in 32-bit arithmetic; the name tables
// and their order depend on it.
#ifndef MORVIK_UTILS_H
#define MORVIK_UTILS_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace morvik {

// Longest run of blanks that `blanks` can give.
const int BLANKS = 100;

// Writes the decimal text of v so that it ends at buf[size - 1] (its NUL); returns its first digit.
char* format_unsigned(unsigned v, char* buf, size_t size);
// 'd' integer, 'f' one decimal point, 's' anything else (no exponent syntax).
char classify_number(const char* t);
// The exact integer value of a decimal number with optional fraction and exponent; when the
// value is not an integer, *end becomes null and the result is 0.
int parse_exact_int(const char* t, const char** end);
uint32_t hash_int(const char* s);

// A NUL-terminated copy of n characters (n = 0: the whole of s) in a morvik_mem block of n + 1
// bytes; str_free gives strlen + 1 bytes back.
char* str_dup(const char* s, size_t n = 0);
void str_free(char* s);

// Points at level * width blanks followed by a NUL.
const char* blanks(int level, int width);

char* hex_encode(const unsigned char* in, char* out, size_t n, bool upper);
// n = 0 decodes strlen(in) / 2 bytes.
unsigned char* hex_decode(const char* in, unsigned char* out, size_t n);
int hex_digit_value(char ch);
uint32_t* byte_swap(uint32_t* words, size_t n);

// Called with 1 and the variable's text when it is not a decimal integer.
typedef void (*getenv_error_callback)(int code, const char* text);
// 2147483647 when the variable is not set, 2147483646 after an invalid text.
int getenv_int(const char* name, getenv_error_callback callback);

// A null buffer stands for a static one (computer name 80, user name 20, directory 256 characters).
char* computer_name(char* buf);
unsigned computer_id();
char* user_name(char* buf, size_t buf_size);
char* get_cwd(char* buf);
int change_dir(const char* path);

void safe_strcpy(char* dst, size_t dst_length, const char* src);
void safe_strncpy(char* dst, size_t dst_length, const char* src, size_t count);
void safe_strcat(char* dst, size_t dst_length, const char* src);
FILE* safe_fopen(const char* name, const char* mode);
// The count of characters written, or -1 when the text did not fit (it is then cut off and
// terminated), as the bounded formatter of the reference platform reports it.
int safe_vsnprintf(char* buf, size_t size, const char* fmt, va_list args)
    __attribute__((__format__(__printf__, 3, 0)));

}  // namespace morvik

#endif
