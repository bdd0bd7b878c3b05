// The operating-system layer: the only place that calls the system. Locks, page regions, CPU and
// wall time, system error texts, machine and user names, the working directory, file access and
// mapped input files. Everything else in the tree uses only these and the C/C++ standard library.
#ifndef MORVIK_PLATFORM_OS_H
#define MORVIK_PLATFORM_OS_H

#include <cstddef>
#include <cstdint>

namespace morvik {

// A non-recursive lock standing in for a critical section.
class os_mutex {
 public:
  os_mutex();
  ~os_mutex();
  void lock();
  void unlock();
  os_mutex(const os_mutex&) = delete;
  os_mutex& operator=(const os_mutex&) = delete;

 private:
  alignas(8) unsigned char m_storage[64];
};

// Holds the lock for its scope, so that a failed check raised inside releases it on the way out.
class os_lock_guard {
 public:
  explicit os_lock_guard(os_mutex& m) : m_mutex(&m) { m_mutex->lock(); }
  ~os_lock_guard() { release(); }
  void release() {
    if (m_mutex) m_mutex->unlock();
    m_mutex = nullptr;
  }
  os_lock_guard(const os_lock_guard&) = delete;
  os_lock_guard& operator=(const os_lock_guard&) = delete;

 private:
  os_mutex* m_mutex;
};

// Address space: reserve (no access), commit (read and write), release. Reserved regions are
// 4096-aligned. Failures return null / false and leave the error in os_last_error().
void* os_reserve(size_t bytes);
bool os_commit(void* start, size_t bytes);
bool os_release(void* start, size_t bytes);
// Reserves at least min bytes (a multiple of 4096): the smallest free stretch of the address
// space that holds min bytes, taken up to max bytes; got receives the size reserved. Where the
// system has no map of its address space to search, the reservation is max bytes (or min, when
// min is above max) wherever the system puts it. release_failed tells that a candidate superseded
// by a better fit could not be given back. Null when nothing fits.
void* os_reserve_best_fit(size_t min_bytes, size_t max_bytes, size_t& got_bytes,
                          bool& release_failed);

// Seconds of user CPU time of the process, and of a monotonic wall clock.
double os_user_cpu_seconds();
double os_wall_seconds();
void os_sleep_ms(unsigned ms);

// The calling thread's last system error and its text ("" when the system has none).
int os_last_error();
void os_set_last_error(int code);
void os_error_text(int code, char* buffer, size_t size);

// Machine and user name and the working directory; false when the buffer is too small or the
// system does not say.
bool os_computer_name(char* buffer, size_t size);
bool os_user_name(char* buffer, size_t size);
bool os_current_directory(char* buffer, size_t size);
bool os_change_directory(const char* path);
// The working directory of any length as a malloc'ed text (freed with free), or null.
char* os_current_directory_copy();

// File status: exists, is readable, size in bytes (false when it cannot be read).
bool os_file_exists(const char* path);
bool os_file_readable(const char* path);
bool os_file_size(const char* path, uint64_t& size);

// A read-only file mapped privately: the view is writable (copy-on-write), and writes never reach
// the file. An empty file gives a null view of size 0 and succeeds.
struct os_mapped_file {
  void* view = nullptr;
  size_t size = 0;
};
bool os_map_file(const char* path, os_mapped_file& mapped);
void os_unmap_file(os_mapped_file& mapped);

// Shared libraries: a handle or null (the reason in os_library_error()), an entry's address or
// null, and the text of the last failure ("" when there is none).
void* os_load_library(const char* path);
void* os_library_entry(void* library, const char* name);
const char* os_library_error();

// The mode to open a stream with so that its bytes are the same on every system: where the
// system would translate line ends of a text stream, "b" is added. buffer holds the result.
const char* os_stream_mode(const char* mode, char* buffer, size_t size);

// The separator of the paths the library builds; the Windows calls accept it as well.
const char OS_PATH_SEPARATOR = '/';

// Ends the process at once with the given exit code.
[[noreturn]] void os_exit_process(int code);

// ---- file: path status, write access and directory creation ----
// The kind of a path from its status. OS_PATH_MISSING: nothing is there (or a prefix is no
// directory); OS_PATH_ERROR: the status cannot be read otherwise (error in os_last_error()).
enum os_path_kind {
  OS_PATH_MISSING,
  OS_PATH_REGULAR,
  OS_PATH_DIRECTORY,
  OS_PATH_OTHER,
  OS_PATH_ERROR
};
// mtime, when given, receives the modification time in seconds since the epoch.
os_path_kind os_path_status(const char* path, int64_t* mtime);
bool os_file_writable(const char* path);
// Both paths name one existing file (the same device and file number).
bool os_same_file(const char* a, const char* b);
// Both paths lead to one file, whether or not it exists yet: one existing file as os_same_file,
// or, for a file still to be made, one name in one directory (a dangling symbolic link counts
// as the name it points to). False when either cannot be told.
bool os_same_target(const char* a, const char* b);
bool os_make_directory(const char* path);

}  // namespace morvik

#endif
