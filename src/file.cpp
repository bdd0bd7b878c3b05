// The file object and the free functions on paths. Named files are read through a C stream or a
// private mapped view of the read-only file; a caller's buffer is read from a private copy.
// get_line puts one terminator into the view or copy and takes it back on the next call.
// Invariant: at most one terminator of get_line is in the view or copy (m_cut), and no byte of
// the file or of the caller's buffer is ever written.
#include "Morvik/file.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "Morvik/assertion.h"
#include "Morvik/memory.h"
#include "Morvik/page_allocator.h"
#include "Morvik/utils.h"
#include "../platform/os.h"

namespace morvik {

namespace {

// The view of an empty file or buffer: nothing is ever written into it.
char s_empty_view[1] = {0};

// Prints a message about the path, then reports the operating-system error that caused it; the
// print must not disturb the error code.
[[noreturn]] void system_failure(const char* format, const char* path, const char* prefix) {
  int code = os_last_error();
  fprintf(stderr, format, path ? path : "");
  os_set_last_error(code);
  report_system_error(prefix, true);
  MORVIK_FATAL(prefix);  // not reached: a fatal report does not return
}

void seek_or_fail(FILE* stream, int64_t offset, const char* prefix) {
  if (offset < 0 || offset > (int64_t)LONG_MAX || fseek(stream, (long)offset, SEEK_SET) != 0) {
    report_system_error(prefix, true);
  }
}

// Length of a path without one trailing separator; a lone separator stays.
size_t normalized_length(const char* path) {
  size_t n = strlen(path);
  if (n > 1 && path[n - 1] == OS_PATH_SEPARATOR) --n;
  return n;
}

// A copy of the first n characters of s that str_free releases with its size.
char* copy_prefix(const char* s, size_t n) { return n == 0 ? str_dup("") : str_dup(s, n); }

bool is_writable_directory(const char* dir) {
  return os_path_status(dir, nullptr) == OS_PATH_DIRECTORY && os_file_writable(dir);
}

}  // namespace

// ---- construction and opening ----

file::file() {}

file::file(const char* name, const char* ext, const char* mode, bool map, int buffer_size) {
  try {
    open(name, ext, mode, map, buffer_size);
  } catch (...) {
    // A failed open ends the job by an exception; no destructor runs for this object then.
    free_line_buffer();
    str_free(m_name);
    m_name = nullptr;
    release(false);
    throw;
  }
}

file::file(FILE* stream) {
  m_mode = mode_stream;
  m_stream = stream;
  allocate_line_buffer(PAGE_BUFFER);
}

file::~file() noexcept(false) {
  free_line_buffer();
  str_free(m_name);
  m_name = nullptr;
  // While an exception unwinds, a failing fclose is only reported: a second exception would end
  // the process.
  release(std::uncaught_exceptions() == 0);
}

char* file::with_extension(const char* name, const char* ext, bool& added) {
  added = false;
  const char* dot = strrchr(name, '.');
  if (!ext || !*ext || (dot && strcmp(dot + 1, ext) == 0)) return str_dup(name);
  size_t n = strlen(name);
  size_t e = strlen(ext);
  MORVIK_ASSERT(n < SIZE_MAX / 2 && e < SIZE_MAX / 2, "file name too long");
  size_t total = n + 1 + e;
  char* r = str_dup(nullptr, total);
  memcpy(r, name, n);
  r[n] = '.';
  memcpy(r + n + 1, ext, e);
  r[total] = '\0';
  added = true;
  return r;
}

void file::open(const char* name, const char* ext, const char* mode, bool map, int buffer_size) {
  MORVIK_ASSERT(name && mode, "file name and mode must be given");
  // Whatever this object held before goes first, so that a reopened file leaks nothing.
  release(true);
  free_line_buffer();
  str_free(m_name);
  m_name = nullptr;
  m_extension_added = false;
  m_binary = strchr(mode, 'b') != nullptr;
  bool writable = strchr(mode, 'w') || strchr(mode, '+');

  if (strcmp(name, "-") == 0) {
    m_mode = mode_stream;
    m_stream = mode[0] == 'r' ? stdin : stdout;
    // Lines from standard input need a buffer of their own, as on any other stream.
    if (mode[0] == 'r') allocate_line_buffer(PAGE_BUFFER);
    return;
  }

  char* with_ext = with_extension(name, ext, m_extension_added);
  size_t n = normalized_length(with_ext);
  if (n == strlen(with_ext)) {
    m_name = with_ext;
  } else {
    m_name = copy_prefix(with_ext, n);
    str_free(with_ext);
  }
  m_mode = mode_name_only;

  if (buffer_size != NO_BUFFER && !map) {
    char stream_mode[16];
    m_stream = fopen(m_name, os_stream_mode(mode, stream_mode, sizeof stream_mode));
    if (!m_stream) system_failure("could not open file %s\n", m_name, "file: fopen");
    m_opened_here = true;
    m_stream_at_end = false;
    m_mode = mode_stream;
  }
  if (map) {
    this->map(0, 0, writable);
  } else if (buffer_size > 0) {
    allocate_line_buffer(buffer_size);
  }
}

void file::open_memory(const void* bytes, size_t count) {
  MORVIK_ASSERT(bytes || count == 0, "memory file without bytes");
  MORVIK_ASSERT(count < SIZE_MAX, "memory file too large");
  release(true);
  free_line_buffer();
  str_free(m_name);
  m_name = nullptr;
  m_extension_added = false;
  m_binary = false;
  // The caller's buffer may be read-only and must come back unchanged, while get_line writes
  // terminators: it reads a private copy, which ends in a NUL that ends the last line.
  char* copy = (char*)morvik_mem.allocate(count + 1, 0, MORVIK_SITE);
  if (count) memcpy(copy, bytes, count);
  copy[count] = '\0';
  m_view = copy;
  m_view_size = count + 1;
  m_start = m_position = copy;
  m_end = copy + count;
  m_mode = mode_memory;
}

char* file::map(size_t offset, size_t size, bool writable) {
  // The view is always private, so a writing mode changes only the view, never the file.
  (void)writable;
  MORVIK_ASSERT(m_name, "mapping a file without a name");
  release(true);
  m_mode = mode_name_only;
  // The input is opened read-only and never created when missing.
  if (!os_file_readable(m_name)) system_failure("could open file %s\n", m_name, "CreateFile:");
  os_mapped_file mapped;
  if (!os_map_file(m_name, mapped))
    system_failure("could not map file %s\n", m_name, "CreateFileMapping:");
  size_t whole = mapped.size;
  if (size == 0 && offset <= whole) size = whole - offset;
  bool fits = offset <= whole && size <= whole - offset;
  if (!fits) os_unmap_file(mapped);
  MORVIK_ASSERT(fits, "mapping beyond the end of the file");
  m_mode = mode_mapped;
  if (whole == 0) {
    // An empty file is read as empty.
    m_view = nullptr;
    m_view_size = 0;
    m_start = m_position = m_end = s_empty_view;
    return s_empty_view;
  }
  m_view = mapped.view;
  m_view_size = whole;
  m_start = m_position = (char*)mapped.view;
  m_end = m_start + offset + size;
  return m_start + offset;
}

// ---- buffers ----

void file::allocate_line_buffer(int size) {
  free_line_buffer();
  if (size <= 0) return;
  if (size == PAGE_BUFFER) {
    m_line_buffer = (char*)page_alloc(1);
  } else {
    m_line_buffer = (char*)malloc((size_t)size);
    if (!m_line_buffer) MORVIK_OUT_OF_MEMORY("allocating buffer");
  }
  m_line_size = size;
}

void file::free_line_buffer() {
  if (!m_line_buffer) return;
  if (m_line_size == PAGE_BUFFER)
    page_free(m_line_buffer, 1);
  else
    free(m_line_buffer);
  m_line_buffer = nullptr;
  m_line_size = 0;
}

void file::restore_cut() {
  if (!m_cut) return;
  *m_cut = m_cut_char;
  m_cut = nullptr;
}

void file::free_tail() {
  if (!m_tail) return;
  morvik_mem.free(m_tail, m_tail_size);
  m_tail = nullptr;
  m_tail_size = 0;
}

// ---- reading ----

char* file::get_line() {
  switch (m_mode) {
    case mode_stream:
      return next_stream_line();
    case mode_mapped:
    case mode_memory:
      return next_buffered_line();
    default:
      return nullptr;
  }
}

char* file::next_buffered_line() {
  restore_cut();
  free_tail();
  if (m_position >= m_end) return nullptr;
  char* line = m_position;
  size_t left = (size_t)(m_end - m_position);
  char* lf = (char*)memchr(line, '\n', left);
  if (lf) {
    // A carriage return before the line feed belongs to the line end, not to the line.
    char* cut = lf > line && lf[-1] == '\r' ? lf - 1 : lf;
    m_cut = cut;
    m_cut_char = *cut;
    *cut = '\0';
    m_position = lf + 1;
    return line;
  }
  // The last line has no line feed: it is returned whole. The private copy of a buffer ends in
  // its own NUL; a mapped view has no byte after it, so the line is copied.
  m_position = m_end;
  if (m_mode == mode_memory) return line;
  m_tail_size = left + 1;
  m_tail = (char*)morvik_mem.allocate(m_tail_size, 0, MORVIK_SITE);
  memcpy(m_tail, line, left);
  m_tail[left] = '\0';
  return m_tail;
}

char* file::next_stream_line() {
  if (m_stream_at_end || !m_stream) return nullptr;
  MORVIK_ASSERT(m_line_buffer, "no line buffer for reading lines");
  // A line longer than the buffer arrives in pieces of at most size - 1 characters.
  if (!fgets(m_line_buffer, m_line_size, m_stream)) {
    m_stream_at_end = true;
    return nullptr;
  }
  size_t n = strlen(m_line_buffer);
  if (n > 0 && m_line_buffer[n - 1] == '\n') {
    m_line_buffer[--n] = '\0';
    if (n > 0 && m_line_buffer[n - 1] == '\r') m_line_buffer[--n] = '\0';
  }
  return m_line_buffer;
}

void* file::get(void* buf, size_t n, int64_t offset) {
  if (m_mode == mode_mapped || m_mode == mode_memory) {
    // Bytes are copied as the file holds them, not with a line terminator in place.
    restore_cut();
    size_t whole = (size_t)(m_end - m_start);
    if (offset != -1) {
      if (offset < 0 || (uint64_t)offset > (uint64_t)whole) return nullptr;
      m_position = m_start + offset;
    }
    if (n > (size_t)(m_end - m_position)) return nullptr;
    if (n) memcpy(buf, m_position, n);
    m_position += n;
    return buf;
  }
  if (m_mode != mode_stream || !m_stream) return nullptr;
  if (offset != -1) seek_or_fail(m_stream, offset, "get: problem positioning file");
  if (fread(buf, 1, n, m_stream) < n) return nullptr;
  if (!m_binary)
    MORVIK_ASSERT_TEXT(!memchr(buf, 0, n), "! memchr(to,0,l)",
                       "binary file! should have been opened with \"rb\"");
  return buf;
}

// ---- writing ----

const void* file::put(const void* bytes, size_t n, int64_t offset) {
  MORVIK_ASSERT(m_mode == mode_stream && m_stream, "file not open for writing");
  if (offset != -1) seek_or_fail(m_stream, offset, "put: problem positioning file");
  if (!m_binary)
    MORVIK_ASSERT_TEXT(!memchr(bytes, 0, n), "! memchr(from,0,l)",
                       "binary file! should have been opened with \"wb\"");
  if (fwrite(bytes, 1, n, m_stream) < n) report_system_error("put: problem writing to file", true);
  return bytes;
}

void file::put_line(const char* text, int64_t offset) {
  put(text, strlen(text), offset);
  put("\r\n", 2, -1);
}

// ---- positions ----

size_t file::size() {
  if (m_mode == mode_mapped || m_mode == mode_memory) return (size_t)(m_end - m_start);
  if (m_mode != mode_stream || !m_stream) return 0;
  auto here = ftell(m_stream);
  if (here < 0 || fseek(m_stream, 0, SEEK_END) != 0)
    report_system_error("size: problem positioning file", true);
  auto size = ftell(m_stream);
  if (size < 0 || fseek(m_stream, here, SEEK_SET) != 0)
    report_system_error("size: problem positioning file", true);
  return (size_t)size;
}

const char* file::text() const {
  return m_mode == mode_mapped || m_mode == mode_memory ? m_start : nullptr;
}

size_t file::position() {
  if (m_mode == mode_mapped || m_mode == mode_memory) return (size_t)(m_position - m_start);
  if (m_mode != mode_stream || !m_stream) return 0;
  auto here = ftell(m_stream);
  if (here < 0) report_system_error("position: problem positioning file", true);
  return (size_t)here;
}

bool file::rewind() {
  if (m_mode == mode_mapped || m_mode == mode_memory) {
    restore_cut();
    free_tail();
    m_position = m_start;
    return true;
  }
  if (m_mode != mode_stream || !m_stream) return false;
  m_stream_at_end = false;
  if (fseek(m_stream, 0, SEEK_SET) != 0) return false;
  clearerr(m_stream);
  return true;
}

// ---- closing ----

void file::close() { release(true); }

void file::close_stream(bool fatal) {
  FILE* stream = m_stream;
  m_stream = nullptr;
  bool here = m_opened_here;
  m_opened_here = false;
  // Standard input and output are never closed.
  if (here && stream && fclose(stream) != 0) report_system_error("file: fclose", fatal);
}

void file::release(bool fatal) {
  m_cut = nullptr;
  free_tail();
  if (m_mode == mode_mapped && m_view) {
    os_mapped_file mapped;
    mapped.view = m_view;
    mapped.size = m_view_size;
    os_unmap_file(mapped);
  } else if (m_mode == mode_memory && m_view) {
    morvik_mem.free(m_view, m_view_size);
  }
  m_view = nullptr;
  m_view_size = 0;
  m_start = m_position = m_end = nullptr;
  m_stream_at_end = false;
  m_mode = m_name ? mode_name_only : mode_closed;
  close_stream(fatal);
}

bool file::is_writable(const char* path) {
  normalized_path p(path);
  if (p.is_empty()) return false;
  os_path_kind kind = os_path_status(p.c_str(), nullptr);
  if (kind == OS_PATH_MISSING) {
    const char* sep = strrchr(p.c_str(), OS_PATH_SEPARATOR);
    if (!sep) return is_writable_directory(".");
    if (sep == p.c_str()) return is_writable_directory("/");
    char* dir = copy_prefix(p.c_str(), (size_t)(sep - p.c_str()));
    bool writable = is_writable_directory(dir);
    str_free(dir);
    return writable;
  }
  return kind == OS_PATH_REGULAR && os_file_writable(p.c_str());
}

// ---- free functions on paths ----

normalized_path::normalized_path(const char* path)
    : m_path(path ? copy_prefix(path, normalized_length(path)) : nullptr) {}

normalized_path::~normalized_path() { str_free(m_path); }

namespace {

// Missing gives false; a status that cannot be read is a fatal system error.
os_path_kind checked_status(const char* path, const char* format, int64_t* mtime) {
  os_path_kind kind = os_path_status(path, mtime);
  if (kind == OS_PATH_ERROR) system_failure(format, path, "file: stat");
  return kind;
}

}  // namespace

bool is_regular_file(const char* path) {
  normalized_path p(path);
  if (p.is_empty()) return false;
  return checked_status(p.c_str(), "could not stat file %s\n", nullptr) == OS_PATH_REGULAR;
}

bool is_directory(const char* path) {
  normalized_path p(path);
  if (p.is_empty()) return false;
  return checked_status(p.c_str(), "could not stat directory %s\n", nullptr) == OS_PATH_DIRECTORY;
}

bool make_directories(const char* path) {
  normalized_path p(path);
  if (p.is_empty()) return false;
  if (os_path_status(p.c_str(), nullptr) == OS_PATH_DIRECTORY) return true;
  char* walk = copy_prefix(p.c_str(), strlen(p.c_str()));
  bool ok = true;
  // From the second character, so that the root of an absolute path is no prefix to make.
  for (char* s = strchr(walk + 1, OS_PATH_SEPARATOR); s && ok;
       s = strchr(s + 1, OS_PATH_SEPARATOR)) {
    *s = '\0';
    os_path_kind kind = os_path_status(walk, nullptr);
    if (kind == OS_PATH_MISSING)
      ok = os_make_directory(walk);
    else
      ok = kind == OS_PATH_DIRECTORY;
    *s = OS_PATH_SEPARATOR;
  }
  if (ok) ok = os_make_directory(walk);
  str_free(walk);
  return ok;
}

int64_t file_size(const char* path) {
  normalized_path p(path);
  uint64_t size;
  if (p.is_empty() || !os_file_size(p.c_str(), size) || size > (uint64_t)INT64_MAX) return -1;
  return (int64_t)size;
}

int64_t file_mtime(const char* path) {
  normalized_path p(path);
  int64_t mtime = 0;
  os_path_kind kind = os_path_status(p.c_str(), &mtime);
  if (kind == OS_PATH_MISSING || kind == OS_PATH_ERROR)
    system_failure("could not stat file %s\n", p.c_str(), "file: stat");
  return mtime;
}

int remove_file(const char* path) {
  normalized_path p(path);
  return p.c_str() ? std::remove(p.c_str()) : -1;
}

int rename_file(const char* old_path, const char* new_path) {
  normalized_path from(old_path);
  normalized_path to(new_path);
  return from.c_str() && to.c_str() ? std::rename(from.c_str(), to.c_str()) : -1;
}

}  // namespace morvik
