// The Windows side of the operating-system layer (see os.h): critical sections, virtual memory
// reserved by a best-fit search of the address space, process times, system message texts, file
// status and copy-on-write views of mapped files, libraries, and the end of the process.
// Invariant: no other file of the tree includes a system header.
#include "os.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <windows.h>

namespace morvik {

static_assert(sizeof(CRITICAL_SECTION) <= 64, "os_mutex storage too small");

static CRITICAL_SECTION* native(unsigned char* storage) {
  return reinterpret_cast<CRITICAL_SECTION*>(storage);
}

os_mutex::os_mutex() { InitializeCriticalSection(native(m_storage)); }
os_mutex::~os_mutex() { DeleteCriticalSection(native(m_storage)); }
void os_mutex::lock() { EnterCriticalSection(native(m_storage)); }
void os_mutex::unlock() { LeaveCriticalSection(native(m_storage)); }

// ---- address space ----

namespace {

// The user part of a 32-bit address space that the search walks; the first 64 KB are never
// handed out by the system.
const uintptr_t SEARCH_LOW = 0x10000;
const uintptr_t SEARCH_HIGH = 0x7ffe0000;
const size_t PAGE_BYTES = 4096;

// Reservations start on this boundary (64 KB on every Windows, but the system says).
uintptr_t allocation_granularity() {
  static uintptr_t granularity = 0;
  if (granularity == 0) {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    granularity = info.dwAllocationGranularity ? info.dwAllocationGranularity : 0x10000;
  }
  return granularity;
}

}  // namespace

void* os_reserve(size_t bytes) { return VirtualAlloc(nullptr, bytes, MEM_RESERVE, PAGE_NOACCESS); }

// The smallest free stretch that holds min bytes wins; a larger one is taken only up to max, and
// a candidate's size is what was taken of it, so a stretch beyond max is superseded only by one
// smaller than max. Taking exactly min ends the walk. Every better candidate is reserved before
// the previous one is let go, so that no other allocation can take it between the query and the
// reservation. A request above max is reserved at exactly its size: taking the whole stretch
// would commit far more than was asked for.
void* os_reserve_best_fit(size_t min_bytes, size_t max_bytes, size_t& got_bytes,
                          bool& release_failed) {
  got_bytes = 0;
  release_failed = false;
  if (min_bytes == 0) return nullptr;
  size_t cap = max_bytes >= min_bytes ? max_bytes : min_bytes;
  uintptr_t step = allocation_granularity();
  char* best = nullptr;
  size_t best_bytes = SIZE_MAX;  // larger than any free stretch
  uintptr_t at = SEARCH_LOW;
  while (at < SEARCH_HIGH) {
    at = (at + step - 1) / step * step;
    if (at >= SEARCH_HIGH) break;
    MEMORY_BASIC_INFORMATION region;
    if (VirtualQuery(reinterpret_cast<void*>(at), &region, sizeof region) == 0) break;
    uintptr_t region_end = (uintptr_t)region.BaseAddress + region.RegionSize;
    if (region.State == MEM_FREE) {
      // The stretch from the aligned address to the end of the free region.
      size_t free_bytes = (size_t)(region_end - at) / PAGE_BYTES * PAGE_BYTES;
      if (free_bytes >= min_bytes && free_bytes < best_bytes) {
        size_t take = free_bytes > cap ? cap : free_bytes;
        void* p = VirtualAlloc(reinterpret_cast<void*>(at), take, MEM_RESERVE, PAGE_READWRITE);
        if (p) {
          if (best && !VirtualFree(best, 0, MEM_RELEASE)) release_failed = true;
          best = static_cast<char*>(p);
          best_bytes = take;
          got_bytes = take;
          if (take == min_bytes) break;
        }
      }
    }
    if (region_end <= at) break;
    at = region_end;
  }
  return best;
}

bool os_commit(void* start, size_t bytes) {
  return VirtualAlloc(start, bytes, MEM_COMMIT, PAGE_READWRITE) != nullptr;
}

// A reservation is released whole from its base; the size is the system's to know.
bool os_release(void* start, size_t bytes) {
  (void)bytes;
  return VirtualFree(start, 0, MEM_RELEASE) != 0;
}

// ---- time ----

namespace {

double seconds_of(const FILETIME& t) {
  ULARGE_INTEGER v;
  v.LowPart = t.dwLowDateTime;
  v.HighPart = t.dwHighDateTime;
  return (double)v.QuadPart / 1e7;
}

}  // namespace

double os_user_cpu_seconds() {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0.0;
  return seconds_of(user);
}

// The C runtime's clock counts elapsed time here, not CPU time.
double os_wall_seconds() { return (double)clock() / (double)CLOCKS_PER_SEC; }

void os_sleep_ms(unsigned ms) { Sleep(ms); }

// ---- system errors ----

int os_last_error() { return (int)GetLastError(); }
void os_set_last_error(int code) { SetLastError((DWORD)code); }

// The system's text in its default language, without the line end it carries.
void os_error_text(int code, char* buffer, size_t size) {
  if (size == 0) return;
  buffer[0] = '\0';
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           (DWORD)code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), buffer,
                           size > 0xffff ? 0xffff : (DWORD)size, nullptr);
  if (n == 0 || n >= size) {
    buffer[0] = '\0';
    return;
  }
  while (n > 0 && (buffer[n - 1] == '\n' || buffer[n - 1] == '\r' || buffer[n - 1] == ' ')) --n;
  buffer[n] = '\0';
}

// ---- machine, user, directory ----

bool os_computer_name(char* buffer, size_t size) {
  if (size == 0 || size > 0xffff) return false;
  DWORD n = (DWORD)size;
  return GetComputerNameA(buffer, &n) != 0;
}

bool os_user_name(char* buffer, size_t size) {
  if (size == 0 || size > 0xffff) return false;
  DWORD n = (DWORD)size;
  return GetUserNameA(buffer, &n) != 0;
}

bool os_current_directory(char* buffer, size_t size) {
  if (size == 0 || size > 0xffff) return false;
  DWORD n = GetCurrentDirectoryA((DWORD)size, buffer);
  return n != 0 && n < size;
}

bool os_change_directory(const char* path) { return path && SetCurrentDirectoryA(path) != 0; }

char* os_current_directory_copy() {
  for (;;) {
    DWORD need = GetCurrentDirectoryA(0, nullptr);
    if (need == 0) return nullptr;
    char* text = static_cast<char*>(malloc(need));
    if (!text) return nullptr;
    DWORD n = GetCurrentDirectoryA(need, text);
    if (n != 0 && n < need) return text;
    free(text);
    // The directory changed between the two calls; a zero means it can not be read.
    if (n == 0) return nullptr;
  }
}

// ---- libraries ----

namespace {

char s_library_error[256];

}  // namespace

void* os_load_library(const char* path) {
  s_library_error[0] = '\0';
  if (!path) return nullptr;
  HMODULE module = LoadLibraryA(path);
  if (!module) {
    int code = os_last_error();
    char text[200];
    os_error_text(code, text, sizeof text);
    snprintf(s_library_error, sizeof s_library_error, "error %d: %s", code, text);
  }
  return reinterpret_cast<void*>(module);
}

void* os_library_entry(void* library, const char* name) {
  if (!library || !name) return nullptr;
  FARPROC entry = GetProcAddress(static_cast<HMODULE>(library), name);
  void* address = nullptr;
  static_assert(sizeof entry == sizeof address, "entry and data pointers differ in size");
  memcpy(&address, &entry, sizeof address);
  return address;
}

// Like the text of the other platform, it is read once.
const char* os_library_error() {
  static char last[sizeof s_library_error];
  memcpy(last, s_library_error, sizeof last);
  s_library_error[0] = '\0';
  return last;
}

// ---- file status ----

namespace {

bool is_missing_error(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_DIRECTORY:
    case ERROR_NOT_READY:
      return true;
    default:
      return false;
  }
}

bool attributes_of(const char* path, WIN32_FILE_ATTRIBUTE_DATA& data) {
  return path && *path && GetFileAttributesExA(path, GetFileExInfoStandard, &data) != 0;
}

uint64_t size_of(const WIN32_FILE_ATTRIBUTE_DATA& data) {
  return ((uint64_t)data.nFileSizeHigh << 32) | data.nFileSizeLow;
}

// 100-nanosecond ticks since 1601 to seconds since 1970.
int64_t epoch_seconds(const FILETIME& t) {
  ULARGE_INTEGER v;
  v.LowPart = t.dwLowDateTime;
  v.HighPart = t.dwHighDateTime;
  return ((int64_t)v.QuadPart - 116444736000000000LL) / 10000000LL;
}

// Opens an existing path for reading its status only; directories too.
HANDLE open_for_status(const char* path) {
  return CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

bool os_file_exists(const char* path) {
  return path && *path && GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

bool os_file_readable(const char* path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!attributes_of(path, data)) return false;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return true;
  HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

bool os_file_size(const char* path, uint64_t& size) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!attributes_of(path, data)) return false;
  size = size_of(data);
  return true;
}

// The file is opened for reading only and never created: it is an input. Others may read it
// meanwhile but not change it under the view.
bool os_map_file(const char* path, os_mapped_file& mapped) {
  mapped.view = nullptr;
  mapped.size = 0;
  if (!path) return false;
  HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(h, &size)) {
    DWORD e = GetLastError();
    CloseHandle(h);
    SetLastError(e);
    return false;
  }
  if ((uint64_t)size.QuadPart > (uint64_t)(SIZE_MAX / 2)) {
    CloseHandle(h);
    SetLastError(ERROR_FILE_TOO_LARGE);
    return false;
  }
  if (size.QuadPart == 0) {
    CloseHandle(h);
    return true;
  }
  // Copy-on-write: readers write terminators into the view; the file never changes.
  HANDLE mapping = CreateFileMappingA(h, nullptr, PAGE_WRITECOPY, 0, 0, nullptr);
  if (!mapping) {
    DWORD e = GetLastError();
    CloseHandle(h);
    SetLastError(e);
    return false;
  }
  void* view = MapViewOfFile(mapping, FILE_MAP_COPY, 0, 0, (SIZE_T)size.QuadPart);
  DWORD e = GetLastError();
  // The view keeps the mapping and the file alive on its own.
  CloseHandle(mapping);
  CloseHandle(h);
  if (!view) {
    SetLastError(e);
    return false;
  }
  mapped.view = view;
  mapped.size = (size_t)size.QuadPart;
  return true;
}

void os_unmap_file(os_mapped_file& mapped) {
  if (mapped.view) UnmapViewOfFile(mapped.view);
  mapped.view = nullptr;
  mapped.size = 0;
}

// A text stream here would write each line feed as a carriage return and a line feed, and read
// them back as one byte, so positions and lengths would differ from the file's bytes.
const char* os_stream_mode(const char* mode, char* buffer, size_t size) {
  size_t n = strlen(mode);
  if (strchr(mode, 'b') || n + 2 > size) return mode;
  memcpy(buffer, mode, n);
  buffer[n] = 'b';
  buffer[n + 1] = '\0';
  return buffer;
}

// The process ends here; the libraries' static destructors still run as they are unloaded.
void os_exit_process(int code) {
  ExitProcess((UINT)code);
}

// ---- file: path status, write access and directory creation ----
os_path_kind os_path_status(const char* path, int64_t* mtime) {
  if (!path || !*path) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return OS_PATH_MISSING;
  }
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data))
    return is_missing_error(GetLastError()) ? OS_PATH_MISSING : OS_PATH_ERROR;
  if (mtime) *mtime = epoch_seconds(data.ftLastWriteTime);
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return OS_PATH_DIRECTORY;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) return OS_PATH_OTHER;
  return OS_PATH_REGULAR;
}

// A directory's read-only attribute does not keep files from being made in it.
bool os_file_writable(const char* path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!attributes_of(path, data)) return false;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return true;
  return (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0;
}

bool os_same_file(const char* a, const char* b) {
  if (!a || !b || !*a || !*b) return false;
  HANDLE ha = open_for_status(a);
  if (ha == INVALID_HANDLE_VALUE) return false;
  HANDLE hb = open_for_status(b);
  if (hb == INVALID_HANDLE_VALUE) {
    CloseHandle(ha);
    return false;
  }
  BY_HANDLE_FILE_INFORMATION ia, ib;
  bool same = GetFileInformationByHandle(ha, &ia) && GetFileInformationByHandle(hb, &ib) &&
              ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
              ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
  CloseHandle(ha);
  CloseHandle(hb);
  return same;
}

bool os_same_target(const char* a, const char* b) {
  if (!a || !b || !*a || !*b) return false;
  if (os_same_file(a, b)) return true;
  // A file still to be made: one full path, its letters compared without case as the file
  // system compares them. An existing file against a missing one is never the same.
  char full_a[MAX_PATH];
  char full_b[MAX_PATH];
  DWORD na = GetFullPathNameA(a, MAX_PATH, full_a, nullptr);
  DWORD nb = GetFullPathNameA(b, MAX_PATH, full_b, nullptr);
  if (na == 0 || na >= MAX_PATH || nb == 0 || nb >= MAX_PATH) return false;
  if (GetFileAttributesA(full_a) != INVALID_FILE_ATTRIBUTES ||
      GetFileAttributesA(full_b) != INVALID_FILE_ATTRIBUTES)
    return false;
  return lstrcmpiA(full_a, full_b) == 0;
}

bool os_make_directory(const char* path) {
  return path && *path && CreateDirectoryA(path, nullptr) != 0;
}

}  // namespace morvik
