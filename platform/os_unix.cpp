// The POSIX side of the operating-system layer (see os.h): pthread locks, mmap regions,
// getrusage CPU time, the monotonic clock, strerror texts, and file mapping.
// Invariant: no other file of the tree includes a system header.
#include "os.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvik {

// Gives the rest of the program its locks, memory regions, clocks, file checks and library loading
// as thin calls into the system. A failure comes back as null, false or a neutral value such as
// 0.0 or an empty text. The cause usually stays in errno, which os_last_error hands on, so it must
// be read before another call overwrites it. Memory goes through reserve, commit and release in
// that order. The check here stops the build if a pthread mutex would outgrow the 64 bytes that
// os.h sets aside for it.
static_assert(sizeof(pthread_mutex_t) <= 64, "os_mutex storage too small");

static pthread_mutex_t* native(unsigned char* storage) {
  return reinterpret_cast<pthread_mutex_t*>(storage);
}

os_mutex::os_mutex() { pthread_mutex_init(native(m_storage), nullptr); }
os_mutex::~os_mutex() { pthread_mutex_destroy(native(m_storage)); }
void os_mutex::lock() { pthread_mutex_lock(native(m_storage)); }
void os_mutex::unlock() { pthread_mutex_unlock(native(m_storage)); }

void* os_reserve(size_t bytes) {
  void* p = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

// The address space here has no small free stretches worth searching for, so the fit is always
// the larger of the two bounds.
void* os_reserve_best_fit(size_t min_bytes, size_t max_bytes, size_t& got_bytes,
                          bool& release_failed) {
  release_failed = false;
  size_t bytes = min_bytes <= max_bytes ? max_bytes : min_bytes;
  void* p = os_reserve(bytes);
  got_bytes = p ? bytes : 0;
  return p;
}

// The range must lie in a region from os_reserve and start on a page boundary, because mprotect
// works on whole pages.
bool os_commit(void* start, size_t bytes) {
  return mprotect(start, bytes, PROT_READ | PROT_WRITE) == 0;
}

bool os_release(void* start, size_t bytes) { return munmap(start, bytes) == 0; }

double os_user_cpu_seconds() {
  struct rusage usage;
  if (getrusage(RUSAGE_SELF, &usage) != 0) return 0.0;
  return (double)usage.ru_utime.tv_sec + (double)usage.ru_utime.tv_usec / 1e6;
}

double os_wall_seconds() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

void os_sleep_ms(unsigned ms) {
  struct timespec ts;
  ts.tv_sec = ms / 1000;
  // The nanosecond part must stay below one second: 1500 ms becomes 1 s and 500000000 ns.
  ts.tv_nsec = (long)(ms % 1000) * 1000000L;
  // A signal ends nanosleep early and leaves the remaining time in ts, so the loop sleeps only the
  // rest.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

int os_last_error() { return errno; }
void os_set_last_error(int code) { errno = code; }

void os_error_text(int code, char* buffer, size_t size) {
  if (size == 0) return;
  const char* text = strerror(code);
  snprintf(buffer, size, "%s", text ? text : "");
}

bool os_computer_name(char* buffer, size_t size) {
  if (size == 0 || gethostname(buffer, size) != 0) return false;
  // POSIX leaves open whether a truncated name is terminated.
  buffer[size - 1] = '\0';
  return true;
}

bool os_user_name(char* buffer, size_t size) {
  if (size == 0) return false;
  struct passwd pw;
  struct passwd* found = nullptr;
  char scratch[1024];
  // A user without a passwd entry gives result 0 with found null, and an entry too large for
  // scratch gives an error; both fall back to USER.
  if (getpwuid_r(getuid(), &pw, scratch, sizeof scratch, &found) != 0 || !found) {
    const char* env = getenv("USER");
    if (!env) return false;
    if (strlen(env) >= size) return false;
    strcpy(buffer, env);
    return true;
  }
  // The terminator needs a byte too: a name of 8 characters requires size 9.
  if (strlen(found->pw_name) >= size) return false;
  strcpy(buffer, found->pw_name);
  return true;
}

bool os_current_directory(char* buffer, size_t size) {
  return size != 0 && getcwd(buffer, size) != nullptr;
}

bool os_change_directory(const char* path) { return path && chdir(path) == 0; }

// glibc allocates a buffer of the needed size for a null buffer.
char* os_current_directory_copy() { return getcwd(nullptr, 0); }

void* os_load_library(const char* path) {
  // A null path would make dlopen return the main program. RTLD_NOW makes unresolved functions
  // fail here instead of at their first call.
  return path ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr;
}

void* os_library_entry(void* library, const char* name) {
  return library && name ? dlsym(library, name) : nullptr;
}

const char* os_library_error() {
  // dlerror clears the error as it reports it, so a second call in a row returns the empty text.
  const char* text = dlerror();
  return text ? text : "";
}

bool os_file_exists(const char* path) { return path && access(path, F_OK) == 0; }

// access tests the real user and group ids, not the effective ones.
bool os_file_readable(const char* path) { return path && access(path, R_OK) == 0; }

bool os_file_size(const char* path, uint64_t& size) {
  struct stat st;
  if (!path || stat(path, &st) != 0) return false;
  size = (uint64_t)st.st_size;
  return true;
}

bool os_map_file(const char* path, os_mapped_file& mapped) {
  mapped.view = nullptr;
  mapped.size = 0;
  if (!path) return false;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // close may change errno, so the earlier value is put back after it.
    int e = errno;
    close(fd);
    errno = e;
    return false;
  }
  // Checked before the size is narrowed to size_t; with a 32-bit size_t the limit is 2147483647
  // bytes.
  if ((uint64_t)st.st_size > (uint64_t)(SIZE_MAX / 2)) {
    close(fd);
    errno = EFBIG;
    return false;
  }
  size_t size = (size_t)st.st_size;
  // mmap refuses a length of 0, so an empty file succeeds with the null view set at the start.
  if (size == 0) {
    close(fd);
    return true;
  }
  // Private and writable: readers write terminators into the view; the file never changes.
  void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
  int e = errno;
  // The mapping outlives its descriptor, so the file need not stay open.
  close(fd);
  if (view == MAP_FAILED) {
    errno = e;
    return false;
  }
  mapped.view = view;
  mapped.size = size;
  return true;
}

void os_unmap_file(os_mapped_file& mapped) {
  // An empty file has no view to unmap; clearing both fields makes a repeated call harmless.
  if (mapped.view) munmap(mapped.view, mapped.size);
  mapped.view = nullptr;
  mapped.size = 0;
}

// Text and binary streams are the same here.
const char* os_stream_mode(const char* mode, char* buffer, size_t size) {
  (void)buffer;
  (void)size;
  return mode;
}

// Like the end of a process on the original platform, static destructors still run.
void os_exit_process(int code) { exit(code); }

// ---- file: path status, write access and directory creation ----
os_path_kind os_path_status(const char* path, int64_t* mtime) {
  struct stat st;
  if (!path || !*path) {
    errno = ENOENT;
    return OS_PATH_MISSING;
  }
  // stat follows symbolic links, so a dangling link counts as missing, while a denied prefix gives
  // OS_PATH_ERROR.
  if (stat(path, &st) != 0)
    return errno == ENOENT || errno == ENOTDIR ? OS_PATH_MISSING : OS_PATH_ERROR;
  if (mtime) *mtime = (int64_t)st.st_mtime;
  if (S_ISREG(st.st_mode)) return OS_PATH_REGULAR;
  if (S_ISDIR(st.st_mode)) return OS_PATH_DIRECTORY;
  return OS_PATH_OTHER;
}

bool os_file_writable(const char* path) { return path && *path && access(path, W_OK) == 0; }

bool os_same_file(const char* a, const char* b) {
  struct stat sa;
  struct stat sb;
  if (!a || !b || stat(a, &sa) != 0 || stat(b, &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

namespace {

// Where a path leads: the device and file number of the file, or, for a file that does not exist
// yet, those of the directory that would hold it with the name it would get there.
struct path_target {
  dev_t device = 0;
  ino_t node = 0;
  std::string name;
};

// A dangling symbolic link is followed to the name it points to (the file a write through it
// creates), at most 40 links deep as the system's own lookup; false when the target cannot be
// told.
bool resolve_target(const std::string& path, path_target& target, int depth) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    target.device = st.st_dev;
    target.node = st.st_ino;
    target.name.clear();
    return true;
  }
  if (errno != ENOENT || depth > 40) return false;
  std::string dir = ".";
  std::string base = path;
  size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return false;
  size_t slash = path.rfind('/', end);
  if (slash != std::string::npos) {
    dir = slash == 0 ? "/" : path.substr(0, slash);
    base = path.substr(slash + 1, end - slash);
  } else {
    base = path.substr(0, end + 1);
  }
  if (base == "." || base == "..") return false;
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char link[4096];
    ssize_t n = readlink(path.c_str(), link, sizeof link);
    if (n <= 0 || (size_t)n >= sizeof link) return false;
    std::string to(link, (size_t)n);
    if (to[0] != '/') to = dir + "/" + to;
    return resolve_target(to, target, depth + 1);
  }
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  target.device = st.st_dev;
  target.node = st.st_ino;
  target.name = base;
  return true;
}

}  // namespace

bool os_same_target(const char* a, const char* b) {
  path_target ta;
  path_target tb;
  if (!a || !b || !*a || !*b || !resolve_target(a, ta, 0) || !resolve_target(b, tb, 0))
    return false;
  return ta.device == tb.device && ta.node == tb.node && ta.name == tb.name;
}

// The umask narrows the mode; an existing directory or a missing parent gives false.
bool os_make_directory(const char* path) { return path && *path && mkdir(path, 0777) == 0; }

}  // namespace morvik
