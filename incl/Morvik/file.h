// The library's file object: a named file read line by line through a C stream or a private
// mapped view, a caller's memory buffer read the same way from a private copy, and bytes and
// lines written to a stream; plus the free functions on paths. The readers take the input
// document from it, the drivers write output, error and log files through its stream.
// Invariant: a line pointer from get_line is valid only until the next get_line, rewind or close.
#ifndef MORVIK_FILE_H
#define MORVIK_FILE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace morvik {

class file {
 public:
  // The default line buffer is one page of the page allocator.
  static const int PAGE_BUFFER = 4096;
  static const int NO_BUFFER = -1;

  file();
  // Opens as file::open does.
  file(const char* name, const char* ext, const char* mode, bool map, int buffer_size = PAGE_BUFFER);
  // Stream mode on a stream opened elsewhere, never closed here, with a one-page line buffer.
  explicit file(FILE* stream);
  ~file() noexcept(false);
  file(const file&) = delete;
  file& operator=(const file&) = delete;

  // name "-" is standard input for a mode starting with "r", else standard output.
  // buffer_size NO_BUFFER (and no map) opens nothing: the object only carries the name.
  void open(const char* name, const char* ext, const char* mode, bool map,
            int buffer_size = PAGE_BUFFER);
  // Reads a private copy of the count bytes: the caller's buffer is never written.
  void open_memory(const void* bytes, size_t count);

  // The next line without its line end (LF or CR LF), or null at the end.
  char* get_line();
  // n bytes at the offset (-1: the current position) into buf; null when they are not all there.
  void* get(void* buf, size_t n, int64_t offset = -1);
  const void* put(const void* bytes, size_t n, int64_t offset = -1);
  // The text followed by "\r\n".
  void put_line(const char* text, int64_t offset = -1);
  size_t size();
  // The whole view or buffer as one contiguous text (empty for an empty file); the line read
  // last still ends in get_line's terminator, which rewind takes back.
  const char* text() const;
  // Maps the file (size 0: up to its end); returns the byte at the offset. The view is private:
  // writes into it never reach the file.
  char* map(size_t offset, size_t size, bool writable);
  void close();

  // The read position: bytes from the start to the next unread line (the stream's offset in
  // stream mode).
  size_t position();
  // Starts reading again at the first byte; false when a stream cannot be positioned.
  bool rewind();

  const char* name() const { return m_name; }
  FILE* stream() const { return m_stream; }
  bool is_open() const { return m_mode != mode_closed && m_mode != mode_name_only; }
  bool extension_added() const { return m_extension_added; }
  bool is_binary() const { return m_binary; }

  // A morvik_mem copy (str_free) of the name with ".ext" appended when the name has no "." or
  // its text after the last "." is not ext; added tells whether it was appended.
  static char* with_extension(const char* name, const char* ext, bool& added);
  static bool is_writable(const char* path);

 private:
  enum open_mode { mode_closed, mode_name_only, mode_stream, mode_mapped, mode_memory };

  void restore_cut();
  void free_tail();
  void free_line_buffer();
  void allocate_line_buffer(int size);
  char* next_buffered_line();
  char* next_stream_line();
  void close_stream(bool fatal);
  void release(bool fatal);

  char* m_name = nullptr;
  open_mode m_mode = mode_closed;
  char* m_start = nullptr;
  char* m_position = nullptr;
  char* m_end = nullptr;
  bool m_opened_here = false;
  bool m_extension_added = false;
  bool m_binary = false;
  bool m_stream_at_end = false;
  FILE* m_stream = nullptr;
  // The mapped view (mapped mode) or the private copy of size + 1 bytes (memory mode).
  void* m_view = nullptr;
  size_t m_view_size = 0;
  char* m_cut = nullptr;
  char m_cut_char = 0;
  // A last line without a line feed is returned from here, whole, since the view has no byte
  // after it for the terminator.
  char* m_tail = nullptr;
  size_t m_tail_size = 0;
  char* m_line_buffer = nullptr;
  int m_line_size = 0;
};

// A copy of a path without one trailing separator (a lone "/" stays), freed with the object.
class normalized_path {
 public:
  explicit normalized_path(const char* path);
  ~normalized_path();
  normalized_path(const normalized_path&) = delete;
  normalized_path& operator=(const normalized_path&) = delete;
  const char* c_str() const { return m_path; }
  bool is_empty() const { return !m_path || !*m_path; }

 private:
  char* m_path;
};

bool is_regular_file(const char* path);
bool is_directory(const char* path);
// True when the directory exists or could be made, with every missing directory on the way.
bool make_directories(const char* path);
// -1 when the status cannot be read.
int64_t file_size(const char* path);
// Seconds since the epoch.
int64_t file_mtime(const char* path);
int remove_file(const char* path);
int rename_file(const char* old_path, const char* new_path);

}  // namespace morvik

#endif
