// The memory manager's state and algorithms: carving from chunks, exact-size free lists in two
// tables by address parity, the allocation bitmap of checking mode and the leak report.
// Invariant: a word's bitmap bit is set exactly while it belongs to an allocated small block; a
// failed check changes nothing (the test comes before any update).
#include "Morvik/memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Morvik/assertion.h"
#include "Morvik/page_allocator.h"

namespace morvik {

// Serves small blocks from aligned chunks and passes requests above small_limit to operator new.
// allocate tries a free list of the exact word count, then carves from the current chunk, and
// carve takes a new chunk when the rest is too short. free pushes the block back on a list, so a
// chunk's page is given up only in destroy. The mem_state behind s_state must exist before any
// allocation, and its level settings decide whether the bitmap and the site headers are kept. Its
// lock covers the small-block lists and the carving position.
memory morvik_mem;

namespace {

// The word count indexes the free tables directly, so small_limit must stay below this.
const size_t TABLE_SIZE = 1024;
// Fill value for words 1 and up of a freed block. Word 0 holds the free-list link instead.
const MemWord GARBAGE = ~(MemWord)0;
const size_t W = WORD_BYTES;

struct mem_state {
  size_t small_limit;
  int leak_level;
  bool level_fixed;
  bool report_done;
  bool checking;
  bool report_disabled;
  // Words reserved in front of each small block for its allocation site: 1, or 0 at levels 0 and
  // -1.
  size_t header_words;
  MemWord* current;
  MemWord* end;
  MemWord* free_a[TABLE_SIZE];  // free blocks at an address that is 4 modulo 8
  MemWord* free_b[TABLE_SIZE];  // free blocks at a multiple of 8
  int chunks;
  MemWord* chunk_list;
  // Grows only when carve runs, so reused blocks, headers and large blocks do not count.
  size_t words_carved;
  page_allocator* pages;
  os_mutex lock;
};

// Constant-initialised, so that no dynamic initialiser can reset it after a memory_init ran.
mem_state* s_state = nullptr;
int s_init_count = 0;
char s_stdout_buffer[512];

// s_masks[i][j]: the bits i..j of a byte.
struct byte_masks {
  unsigned char m[8][8];
  constexpr byte_masks() : m() {
    // Example: m[2][5] is 0xFC & 0x3F = 0x3C, the bits 2 to 5.
    for (int i = 0; i < 8; ++i)
      for (int j = i; j < 8; ++j) m[i][j] = (unsigned char)((0xFF << i) & (0xFF >> (7 - j)));
  }
};
constexpr byte_masks s_masks;

mem_state& state() { return *s_state; }

// Rounding down finds the chunk only because chunks are aligned to CHUNK_LENGTH, a power of two.
// It must not be used on large blocks, which lie in no chunk.
unsigned char* chunk_of(const void* p) {
  return (unsigned char*)((uintptr_t)p & ~(uintptr_t)(Chunk::CHUNK_LENGTH - 1));
}

unsigned char* bitmap_of(unsigned char* chunk) { return chunk + W; }

size_t word_index(const void* p) {
  return ((uintptr_t)p % Chunk::CHUNK_LENGTH) / W - Chunk::DATA_START;
}

// Calls f(byte, mask) for every bitmap byte that covers the n words starting at p.
template <class F>
void for_bitmap_bytes(const void* p, size_t n, F f) {
  // n must be at least 1. Example: first = 6 and n = 12 give last = 17, so byte 0 gets mask 0xC0,
  // byte 1 gets 0xFF and byte 2 gets 0x03, together 12 bits.
  unsigned char* bits = bitmap_of(chunk_of(p));
  size_t first = word_index(p);
  size_t last = first + n - 1;
  size_t fb = first / 8, lb = last / 8;
  if (fb == lb) {
    f(bits[fb], s_masks.m[first % 8][last % 8]);
    return;
  }
  f(bits[fb], s_masks.m[first % 8][7]);
  for (size_t b = fb + 1; b < lb; ++b) f(bits[b], (unsigned char)0xFF);
  f(bits[lb], s_masks.m[0][last % 8]);
}

bool bits_all_set(const void* p, size_t n) {
  bool all = true;
  for_bitmap_bytes(p, n, [&](unsigned char& b, unsigned char m) {
    if ((b & m) != m) all = false;
  });
  return all;
}

void set_bits(const void* p, size_t n) {
  for_bitmap_bytes(p, n, [](unsigned char& b, unsigned char m) { b |= m; });
}

void clear_bits(const void* p, size_t n) {
  for_bitmap_bytes(p, n, [](unsigned char& b, unsigned char m) { b &= (unsigned char)~m; });
}

bool is_4_mod_8(const void* p) { return (uintptr_t)p % 8 == 4; }

MemWord* pop(MemWord** table, size_t n) {
  MemWord* b = table[n];
  if (b) table[n] = (MemWord*)b[0];
  return b;
}

// Makes a new chunk current and abandons what is left of the old one. Word 0 links the chunks for
// report_leaks and destroy, the bitmap follows from word 1, and the data begins at DATA_START.
void take_chunk(mem_state& s) {
  MemWord* chunk = (MemWord*)s.pages->get_page();
  MORVIK_ASSERT_TEXT((size_t)chunk % Chunk::CHUNK_LENGTH == 0,
                     "(size_t) chunk % Chunk::CHUNK_LENGTH == 0", "bad alignement");
  chunk[0] = (MemWord)s.chunk_list;
  s.chunk_list = chunk;
  if (s.checking) {
    memset(chunk + 1, 0, Chunk::BITMAP_BYTES);
    memset(chunk + Chunk::DATA_START, 0xFF, Chunk::DATA_WORDS * W);
  }
  ++s.chunks;
  // One word would be enough for the first header; two keep the first block at the same address
  // parity as DATA_START.
  s.current = chunk + Chunk::DATA_START + 2 * s.header_words;
  s.end = chunk + Chunk::WORDS;
}

MemWord* carve(mem_state& s, size_t n) {
  // The pointer may stand one header word past the end after a block that filled its chunk.
  if (!s.current || s.current >= s.end || (size_t)(s.end - s.current) < n) take_chunk(s);
  MemWord* block = s.current;
  // The extra step leaves the header word of the next block. Its bitmap bit stays clear, which
  // separates neighbouring blocks in the leak report.
  s.current += n + s.header_words;
  s.words_carved += n;
  return block;
}

// A decimal integer with optional leading white space and sign, and nothing after the digits.
bool parse_level(const char* text, int& level) {
  const char* p = text;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (*p < '0' || *p > '9') return false;
  long long v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    v = v * 10 + (*p - '0');
    // Stops before v can overflow, yet lets 2147483648 through because it is valid after a minus
    // sign. The range test below rejects it when positive.
    if (v > 2147483648LL) return false;
  }
  if (*p) return false;
  if (negative) v = -v;
  if (v > 2147483647LL || v < -2147483647LL - 1) return false;
  level = (int)v;
  return true;
}

[[noreturn]] void large_block_failed(unsigned line) {
  fprintf(stderr, "%s:%u: out of memory %s\n", "memory", line, "allocating words");
  fflush(stderr);
  out_of_memory();
}

}  // namespace

// Nested or repeated objects share one manager: the first constructor creates it and the last
// destructor destroys it.
memory_init::memory_init() {
  if (s_init_count++ == 0) memory::create();
}

memory_init::~memory_init() {
  if (--s_init_count == 0) memory::destroy();
}

bool memory::exists() { return s_state != nullptr; }

void memory::create() {
  mem_state* s = new mem_state;
  s->small_limit = SMALL_LIMIT;
  s->leak_level = 0;
  s->level_fixed = s->report_done = s->report_disabled = false;
  s->checking = true;
  s->header_words = 1;
  s->current = s->end = nullptr;
  s->chunks = 0;
  s->chunk_list = nullptr;
  s->words_carved = 0;
  s->pages = nullptr;
  // Set before the level is read from the environment, because set_leak_level reaches the state
  // through this pointer.
  s_state = s;
  s->pages = new morvik::page_allocator;
  if (const char* env = getenv("MORVIK_LEAKLEVEL")) {
    int level = 0;
    MORVIK_ASSERT_TEXT(parse_level(env, level), "parse_level(MORVIK_LEAKLEVEL)",
                       "invalid value of environment variable MORVIK_LEAKLEVEL");
    morvik_mem.set_leak_level(level);
  }
  setvbuf(stdout, s_stdout_buffer, _IOLBF, sizeof s_stdout_buffer);
  for (size_t i = 0; i < TABLE_SIZE; ++i) s->free_a[i] = s->free_b[i] = nullptr;
}

void memory::destroy() {
  mem_state* s = s_state;
  if (!s) return;
  // The report has to come before the chunks are freed, since it reads their bitmaps and headers.
  if (s->checking && !s->report_done && !s->report_disabled) {
    s->report_done = true;
    morvik_mem.report_leaks();
  }
  while (MemWord* chunk = s->chunk_list) {
    s->chunk_list = (MemWord*)chunk[0];
    s->pages->free_page(chunk);
  }
  morvik::page_allocator* pages = s->pages;
  s->pages = nullptr;
  delete pages;
  s_state = nullptr;
  delete s;
}

// Only the first call takes effect, so a level from the environment wins over later callers.
// small_limit and header_words must not change once blocks exist: free uses the limit to choose
// between operator delete and the lists.
void memory::set_leak_level(int level) {
  mem_state& s = state();
  if (s.level_fixed) return;
  os_lock_guard guard(s.lock);
  s.leak_level = level;
  if (level == NO_MEMORY) {
    // Every request is at least one word, so a limit of 0 sends all of them to operator new.
    s.small_limit = 0;
  } else if (level == -1) {
    s.checking = false;
    s.header_words = 0;
  } else if (level == 0) {
    s.header_words = 0;
  }
  s.level_fixed = true;
}

void* memory::allocate(size_t bytes, unsigned alignment, const char* site) {
  mem_state& s = state();
  // A request of 0 bytes takes one word, so that every block is distinct and can be freed.
  size_t n = bytes == 0 ? 1 : words_for_bytes(bytes);
  if (n > s.small_limit) {
    // Keeps n * W from wrapping round to a small size.
    if (n > SIZE_MAX / W) large_block_failed(__LINE__);
    void* p = ::operator new(n * W, std::nothrow);
    if (!p) large_block_failed(__LINE__);
    return p;
  }
  MemWord* block = nullptr;
  {
    os_lock_guard guard(s.lock);
    bool popped = false;
    if (alignment == 8) {
      block = pop(s.free_b, n);
      popped = block != nullptr;
      if (!block) {
        // Skips one word to reach a multiple of 8. A null position before the first chunk passes
        // unchanged.
        if (is_4_mod_8(s.current)) ++s.current;
        block = carve(s, n);
      }
    } else {
      // Blocks at 4 modulo 8 go first, which saves the others for requests that need alignment 8.
      block = pop(s.free_a, n);
      if (!block) block = pop(s.free_b, n);
      popped = block != nullptr;
      if (!block) block = carve(s, n);
    }
    // free filled this word with GARBAGE, so another value means the block was written to after it
    // was freed. A one-word block has only its link and cannot be tested.
    if (popped && n > 1 && s.checking && block[1] != GARBAGE) {
      guard.release();
      MORVIK_FATAL("misused garbage");
    }
    if (s.checking) set_bits(block, n);
  }
  // Only the pointer is stored, so the site text must live until the leak report.
  if (s.header_words) block[-1] = (MemWord)site;
  return block;
}

// bytes must match the size given to allocate, because the block does not record it and the word
// count selects both the heap and the list.
void memory::free(void* p, size_t bytes) {
  mem_state& s = state();
  size_t n = bytes == 0 ? 1 : words_for_bytes(bytes);
  if (n > s.small_limit) {
    ::operator delete(p);
    return;
  }
  MemWord* block = (MemWord*)p;
  os_lock_guard guard(s.lock);
  // Tested before anything changes: a double free must not corrupt the free lists.
  if (s.checking && !bits_all_set(block, n)) {
    guard.release();
    fprintf(stderr, "attempt to free unallocated memory %d words at %p\n", (int)n, p);
    fflush(stderr);
    MORVIK_FATAL("");
  }
  MemWord** table = is_4_mod_8(block) ? s.free_a : s.free_b;
  block[0] = (MemWord)table[n];
  table[n] = block;
  if (s.checking) {
    // Starts at 1 to preserve the link just written to word 0.
    for (size_t i = 1; i < n; ++i) block[i] = GARBAGE;
    clear_bits(block, n);
  }
}

void memory::reassign(void* p, size_t bytes, const char* site) {
  mem_state& s = state();
  size_t n = bytes == 0 ? 1 : words_for_bytes(bytes);
  if (n > s.small_limit || !s.header_words) return;
  static_cast<MemWord*>(p)[-1] = (MemWord)site;
}

int memory::chunks_allocated() const { return s_state->chunks; }
size_t memory::bytes_allocated() const { return s_state->words_carved * W; }
int memory::leak_level() const { return s_state->leak_level; }
void memory::disable_leak_report() { s_state->report_disabled = true; }
// Suppresses the report in destroy, and may be called when no manager exists.
void memory::mark_terminating() {
  if (s_state) s_state->report_done = true;
}
morvik::page_allocator& memory::page_allocator() { return *s_state->pages; }

// Reports each run of set bits as one leak. Without headers, adjacent leaked blocks have no clear
// bit between them and merge into one entry.
void memory::report_leaks() {
  mem_state& s = state();
  for (MemWord* chunk = s.chunk_list; chunk; chunk = (MemWord*)chunk[0]) {
    const unsigned char* bits = bitmap_of((unsigned char*)chunk);
    MemWord* data = chunk + Chunk::DATA_START;
    size_t run_start = 0;
    bool open = false;
    auto close_run = [&](size_t end_index) {
      MemWord* a = data + run_start;
      size_t w = end_index - run_start;
      error_printf("memory leak %4d bytes at %p\n", (int)(w * W), (void*)a);
      if (s.header_words && a[-1]) {
        const char* site = (const char*)a[-1];
        const char* slash = strrchr(site, '/');
        if (slash) {
          error_printf("allocated at ");
          for (const char* c = site; c < slash; ++c) error_printf("%c", *c);
          error_printf(" on line %s\n", slash + 1);
        } else {
          error_printf("%s\n", site);
        }
      }
      open = false;
    };
    for (size_t i = 0; i < Chunk::DATA_WORDS; ++i) {
      // Skips a clear byte at once, 7 here and 1 by the loop. An open run must not skip, as it has
      // to close at its first clear bit.
      if (!open && i % 8 == 0 && bits[i / 8] == 0) {
        i += 7;
        continue;
      }
      bool set = (bits[i / 8] >> (i % 8)) & 1;
      if (set && !open) {
        open = true;
        run_start = i;
      } else if (!set && open) {
        close_run(i);
      }
    }
    // A run that reaches the last data word meets no clear bit to close it.
    if (open) close_run(Chunk::DATA_WORDS);
  }
}

}  // namespace morvik
