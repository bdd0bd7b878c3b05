// The word allocator morvik_mem: small blocks cut from 4096-byte chunks with exact-size free lists,
// a bitmap of allocated words for checking and the leak report, large blocks from the C runtime.
// Every source file that includes this header holds one memory_init, so the manager exists before
// any static initializer of a unit runs and outlives the last static destructor.
// Invariant: a block goes back with exactly the byte count it was allocated with.
#ifndef MORVIK_MEMORY_H
#define MORVIK_MEMORY_H

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

namespace morvik {

class page_allocator;

// The allocation unit: one machine word of pointer size (4 bytes in the 32-bit reference build).
typedef uintptr_t MemWord;
const size_t WORD_BYTES = sizeof(MemWord);

struct Chunk {
  static constexpr size_t CHUNK_LENGTH = 4096;
  static constexpr size_t WORDS = CHUNK_LENGTH / WORD_BYTES;
  // Word 0 links the chunks; the bitmap holds one bit per data word and fills the words between.
  static constexpr size_t BITMAP_WORDS = (WORDS - 1 + WORD_BYTES * 8) / (WORD_BYTES * 8 + 1);
  static constexpr size_t DATA_START = 1 + BITMAP_WORDS;
  static constexpr size_t DATA_WORDS = WORDS - DATA_START;
  static constexpr size_t BITMAP_BYTES = BITMAP_WORDS * WORD_BYTES;
};
static_assert(Chunk::BITMAP_BYTES * 8 >= Chunk::DATA_WORDS, "bitmap too small");

class memory {
 public:
  static constexpr int NO_MEMORY = -2;
  // Largest small block in words: the data words of a chunk less the unused word and the header.
  static constexpr size_t SMALL_LIMIT = Chunk::DATA_WORDS - 2;

  void* allocate(size_t bytes, unsigned alignment, const char* site);
  void free(void* block, size_t bytes);
  // A block that stays allocated and passes, with its byte count, from one record to another of
  // the same block size: only its allocation site changes, for the leak report.
  void reassign(void* block, size_t bytes, const char* site);

  int chunks_allocated() const;
  size_t bytes_allocated() const;
  int leak_level() const;
  void set_leak_level(int level);
  void disable_leak_report();
  void mark_terminating();
  void report_leaks();
  morvik::page_allocator& page_allocator();

  static void create();
  static void destroy();
  static bool exists();
};

extern memory morvik_mem;

struct memory_init {
  memory_init();
  ~memory_init();
};

namespace {
memory_init s_memory_init_of_this_unit;
}

// Number of words of a request of b bytes, or 0 when the count would not fit in a size_t of bytes.
inline size_t words_for_bytes(size_t bytes) {
  size_t n = bytes / WORD_BYTES + (bytes % WORD_BYTES != 0);
  return n;
}

// The bytes of the block mem_new takes for a T and mem_delete gives back. A type may ask for a
// larger block, so that its freed blocks land on the exact-size free list of records that are
// made while it is freed (free blocks are only ever reused at their own size). The
// specialisation must follow the type's definition in its header, before any use.
template <class T>
struct block_bytes {
  static constexpr size_t value = sizeof(T);
};

// Allocates and constructs a T from morvik_mem; a throwing constructor gives the block back.
template <class T, class... Args>
T* mem_new(const char* site, Args&&... args) {
  static_assert(block_bytes<T>::value >= sizeof(T), "a block holds its object");
  void* p = morvik_mem.allocate(block_bytes<T>::value, alignof(T) > 4 ? 8 : 0, site);
  try {
    return new (p) T(std::forward<Args>(args)...);
  } catch (...) {
    morvik_mem.free(p, block_bytes<T>::value);
    throw;
  }
}

// Destroys and frees a T made by mem_new; the block is freed even when the destructor throws.
// mem_delete does this; a type whose records may also lie in a block of their owner's
// specialises mem_delete and calls this for the records of their own.
template <class T>
void mem_destroy_and_free(T* p) {
  if (!p) return;
  try {
    p->~T();
  } catch (...) {
    morvik_mem.free(p, block_bytes<T>::value);
    throw;
  }
  morvik_mem.free(p, block_bytes<T>::value);
}

template <class T>
void mem_delete(T* p) {
  mem_destroy_and_free(p);
}

}  // namespace morvik

#define MORVIK_STR2(x) #x
#define MORVIK_STR(x) MORVIK_STR2(x)
#ifdef __FILE_NAME__
#define MORVIK_FILE_NAME __FILE_NAME__
#else
#define MORVIK_FILE_NAME __FILE__
#endif
// The allocation site of a block: "file/line", a static text that lives as long as the process.
#define MORVIK_SITE MORVIK_FILE_NAME "/" MORVIK_STR(__LINE__)

#endif
