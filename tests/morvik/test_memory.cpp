// Memory manager: word counts and reuse, chunk layout with sites, alignment, the small/large
// boundary, double free and misused garbage, a block passed between records, the leak report and
// the MORVIK_LEAKLEVEL settings.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <ostream>
#include <string>

#include "Morvik/assertion.h"
#include "Morvik/memory.h"
#include "support/check_hook.h"
#include "support/child_process.h"

using namespace morvik;

namespace {

class Memory : public ::testing::Test {
 protected:
  void SetUp() override {
    if (morvik_mem.leak_level() == memory::NO_MEMORY)
      GTEST_SKIP() << "every block comes from the C runtime at leak level -2";
  }

  // A block of the largest small size never fits behind others, so it starts a fresh chunk.
  static MemWord* fresh_chunk_block(size_t& bytes) {
    bytes = memory::SMALL_LIMIT * WORD_BYTES;
    return (MemWord*)morvik_mem.allocate(bytes, 0, MORVIK_SITE);
  }
};

size_t word_in_chunk(const void* p) { return ((uintptr_t)p % Chunk::CHUNK_LENGTH) / WORD_BYTES; }

// A small record made to share the free list of a record three words longer.
struct ShortRecord {
  MemWord m_words[2];
};
struct LongRecord {
  MemWord m_words[5];
};

}  // namespace

template <>
struct morvik::block_bytes<ShortRecord> {
  static constexpr size_t value = sizeof(LongRecord);
};

TEST(MemoryLayout, ChunkConstantsFollowTheWordSize) {
  if (WORD_BYTES == 4) {
    EXPECT_EQ(Chunk::BITMAP_BYTES, 124u);
    EXPECT_EQ(Chunk::DATA_WORDS, 992u);
    EXPECT_EQ(memory::SMALL_LIMIT, 990u);
  } else {
    EXPECT_EQ(Chunk::DATA_START + Chunk::DATA_WORDS, Chunk::WORDS);
    EXPECT_GE(Chunk::BITMAP_BYTES * 8, Chunk::DATA_WORDS);
    EXPECT_EQ(memory::SMALL_LIMIT, Chunk::DATA_WORDS - 2);
  }
}

TEST_F(Memory, BlocksOfTheSameWordCountAreReused) {
  void* a = morvik_mem.allocate(WORD_BYTES + 1, 0, MORVIK_SITE);
  void* b = morvik_mem.allocate(2 * WORD_BYTES, 0, MORVIK_SITE);
  morvik_mem.free(a, WORD_BYTES + 1);
  void* c = morvik_mem.allocate(2 * WORD_BYTES, 0, MORVIK_SITE);
  EXPECT_EQ(c, a);
  morvik_mem.free(b, 2 * WORD_BYTES);
  morvik_mem.free(c, 2 * WORD_BYTES);
}

// mem_new and mem_delete take and give back the block a type asks for: the freed block of the
// short record is the next long record's, and both go back with the size they came with
// (a mismatch would fail the checking free).
TEST_F(Memory, TypeWithALargerBlockSharesItsFreeList) {
  ShortRecord* s = mem_new<ShortRecord>(MORVIK_SITE);
  mem_delete(s);
  LongRecord* l = mem_new<LongRecord>(MORVIK_SITE);
  EXPECT_EQ(static_cast<void*>(l), static_cast<void*>(s));
  mem_delete(l);
  ShortRecord* again = mem_new<ShortRecord>(MORVIK_SITE);
  EXPECT_EQ(static_cast<void*>(again), static_cast<void*>(l));
  mem_delete(again);
}

TEST_F(Memory, FreshChunkStartsAtDataWordTwoWithItsSite) {
  size_t bytes;
  int before = morvik_mem.chunks_allocated();
  MemWord* block = fresh_chunk_block(bytes);
  EXPECT_EQ(morvik_mem.chunks_allocated(), before + 1);
  EXPECT_EQ(word_in_chunk(block), Chunk::DATA_START + 2);
  EXPECT_EQ((uintptr_t)block % 8, 0u);
  EXPECT_NE(strstr((const char*)block[-1], "test_memory.cpp/"), nullptr);
  // The largest block fills the chunk, so a small block after it opens the next chunk, and the
  // block after that follows n + 1 words later (its header in between).
  MemWord* first = (MemWord*)morvik_mem.allocate(3 * WORD_BYTES, 0, "site/1");
  MemWord* second = (MemWord*)morvik_mem.allocate(3 * WORD_BYTES, 0, "site/2");
  EXPECT_EQ(second - first, 4);
  EXPECT_EQ((const char*)second[-1], std::string("site/2"));
  morvik_mem.free(second, 3 * WORD_BYTES);
  morvik_mem.free(first, 3 * WORD_BYTES);
  morvik_mem.free(block, bytes);
}

TEST_F(Memory, AlignmentEightSkipsOneWord) {
  if (WORD_BYTES != 4) GTEST_SKIP() << "every word is 8-aligned here";
  // A size no other test frees, so that both blocks are carved.
  const size_t n = 38, bytes = n * WORD_BYTES;
  size_t big_bytes;
  MemWord* big = fresh_chunk_block(big_bytes);
  MemWord* a = (MemWord*)morvik_mem.allocate(bytes, 0, MORVIK_SITE);  // opens a chunk
  ASSERT_EQ((uintptr_t)a % 8, 0u);
  // a's n words and its successor's header leave the pointer at 4 modulo 8.
  MemWord* b = (MemWord*)morvik_mem.allocate(bytes, 8, MORVIK_SITE);
  EXPECT_EQ((uintptr_t)b % 8, 0u);
  EXPECT_EQ(b - a, (ptrdiff_t)(n + 2));
  morvik_mem.free(b, bytes);
  morvik_mem.free(a, bytes);
  // Both went to the table of 8-aligned blocks, which serves aligned requests newest first.
  MemWord* c = (MemWord*)morvik_mem.allocate(bytes, 8, MORVIK_SITE);
  MemWord* d = (MemWord*)morvik_mem.allocate(bytes, 8, MORVIK_SITE);
  EXPECT_EQ(c, a);
  EXPECT_EQ(d, b);
  morvik_mem.free(d, bytes);
  morvik_mem.free(c, bytes);
  morvik_mem.free(big, big_bytes);
}

TEST_F(Memory, SmallLargeBoundary) {
  size_t limit_bytes = memory::SMALL_LIMIT * WORD_BYTES;
  int before = morvik_mem.chunks_allocated();
  void* large = morvik_mem.allocate(limit_bytes + 1, 0, MORVIK_SITE);
  EXPECT_EQ(morvik_mem.chunks_allocated(), before);
  void* small = morvik_mem.allocate(limit_bytes, 0, MORVIK_SITE);
  EXPECT_EQ(word_in_chunk(small), Chunk::DATA_START + 2);
  testing::internal::CaptureStderr();
  morvik_mem.report_leaks();
  std::string out = testing::internal::GetCapturedStderr();
  char line[64];
  snprintf(line, sizeof line, " bytes at %p\n", small);
  EXPECT_NE(out.find(line), std::string::npos) << out;
  snprintf(line, sizeof line, " bytes at %p\n", large);
  EXPECT_EQ(out.find(line), std::string::npos) << out;
  morvik_mem.free(small, limit_bytes);
  morvik_mem.free(large, limit_bytes + 1);
}

TEST_F(Memory, ZeroBytesGiveDistinctBlocks) {
  void* a = morvik_mem.allocate(0, 0, MORVIK_SITE);
  void* b = morvik_mem.allocate(0, 0, MORVIK_SITE);
  EXPECT_NE(a, nullptr);
  EXPECT_NE(a, b);
  morvik_mem.free(a, 0);
  morvik_mem.free(b, 0);
}

TEST_F(Memory, HugeRequestFailsAsOutOfMemory) {
  try {
    morvik_mem.allocate(SIZE_MAX - 2, 0, MORVIK_SITE);
    FAIL() << "no failure";
  } catch (const std::bad_alloc& e) {
    EXPECT_STREQ(e.what(), "bad allocation");
  }
}

TEST_F(Memory, DoubleFreeEndsTheProcess) {
  EXPECT_DEATH(
      {
        void* p = morvik_mem.allocate(3 * WORD_BYTES, 0, MORVIK_SITE);
        morvik_mem.free(p, 3 * WORD_BYTES);
        morvik_mem.free(p, 3 * WORD_BYTES);
      },
      "attempt to free unallocated memory 3 words at .*\n.*terminated because \n");
}

TEST_F(Memory, DoubleFreeLeavesTheFreeListIntact) {
  morvik_test::scoped_throwing_hook hook;
  void* p = morvik_mem.allocate(5 * WORD_BYTES, 0, MORVIK_SITE);
  morvik_mem.free(p, 5 * WORD_BYTES);
  testing::internal::CaptureStderr();
  EXPECT_THROW(morvik_mem.free(p, 5 * WORD_BYTES), morvik_test::failed_check);
  testing::internal::GetCapturedStderr();
  // Pushed once only: the block is handed out once, then fresh words follow.
  void* a = morvik_mem.allocate(5 * WORD_BYTES, 0, MORVIK_SITE);
  void* b = morvik_mem.allocate(5 * WORD_BYTES, 0, MORVIK_SITE);
  EXPECT_EQ(a, p);
  EXPECT_NE(b, p);
  morvik_mem.free(a, 5 * WORD_BYTES);
  morvik_mem.free(b, 5 * WORD_BYTES);
}

TEST_F(Memory, WriteIntoFreedBlockIsMisusedGarbage) {
  EXPECT_DEATH(
      {
        MemWord* p = (MemWord*)morvik_mem.allocate(3 * WORD_BYTES, 0, MORVIK_SITE);
        morvik_mem.free(p, 3 * WORD_BYTES);
        p[1] = 7;
        morvik_mem.allocate(3 * WORD_BYTES, 0, MORVIK_SITE);
      },
      "terminated because misused garbage");
}

namespace {

// The leak report's lines for block p of the given bytes: its address, then its site.
void expect_leak_with_site(void* p, size_t bytes, const char* site_line) {
  testing::internal::CaptureStderr();
  morvik_mem.report_leaks();
  std::string out = testing::internal::GetCapturedStderr();
  char line[64];
  snprintf(line, sizeof line, "memory leak %4d bytes at %p\n", (int)bytes, p);
  size_t at = out.find(line);
  ASSERT_NE(at, std::string::npos) << out;
  EXPECT_EQ(out.compare(at + strlen(line), strlen(site_line), site_line), 0) << out;
}

}  // namespace

TEST_F(Memory, LeakReportNamesTheSite) {
  void* p = morvik_mem.allocate(3 * WORD_BYTES, 0, "problem/1011");
  expect_leak_with_site(p, 3 * WORD_BYTES, "allocated at problem on line 1011\n");
  morvik_mem.free(p, 3 * WORD_BYTES);
}

// A block handed from one record to another stays allocated and is reported under its new site;
// it is then freed once, with its byte count.
TEST_F(Memory, ReassignedBlockKeepsItsBitsAndTakesTheNewSite) {
  void* p = morvik_mem.allocate(3 * WORD_BYTES, 0, "router/422");
  morvik_mem.reassign(p, 3 * WORD_BYTES, "solution/218");
  expect_leak_with_site(p, 3 * WORD_BYTES, "allocated at solution on line 218\n");
  morvik_mem.free(p, 3 * WORD_BYTES);
  void* again = morvik_mem.allocate(3 * WORD_BYTES, 0, "site/3");
  EXPECT_EQ(again, p);
  morvik_mem.free(again, 3 * WORD_BYTES);
}

TEST_F(Memory, LeakReportReachesTheEndOfAChunk) {
  size_t bytes;
  MemWord* big = fresh_chunk_block(bytes);
  testing::internal::CaptureStderr();
  morvik_mem.report_leaks();
  std::string out = testing::internal::GetCapturedStderr();
  char line[64];
  snprintf(line, sizeof line, "memory leak %4d bytes at %p\n", (int)bytes, (void*)big);
  EXPECT_NE(out.find(line), std::string::npos) << out;
  morvik_mem.free(big, bytes);
}

// Children for the start-up and unload cases; run only through run_child_test.
TEST(MemoryChild, DISABLED_LeakAtUnload) {
  morvik_mem.allocate(2 * WORD_BYTES, 0, "problem/1011");
  morvik_mem.allocate(2 * WORD_BYTES, 0, "problem/1012");
  morvik_mem.allocate(memory::SMALL_LIMIT * WORD_BYTES + 1, 0, "large/1");
}

TEST(MemoryChild, DISABLED_LeakWithReportDisabled) {
  morvik_mem.allocate(2 * WORD_BYTES, 0, "problem/1011");
  morvik_mem.disable_leak_report();
}

TEST(MemoryChild, DISABLED_LeakWhileTerminating) {
  morvik_mem.allocate(2 * WORD_BYTES, 0, "problem/1011");
  morvik_mem.mark_terminating();
}

TEST(MemoryChild, DISABLED_DoubleFree) {
  void* p = morvik_mem.allocate(2 * WORD_BYTES, 0, "problem/1011");
  morvik_mem.free(p, 2 * WORD_BYTES);
  morvik_mem.free(p, 2 * WORD_BYTES);
  fprintf(stderr, "double free not detected\n");
}

TEST(MemoryChild, DISABLED_Level) { fprintf(stderr, "leak level is %d\n", morvik_mem.leak_level()); }

struct leak_level_case {
  const char* env;
  const char* child;
  std::string expect;      // must appear on standard error
  std::string forbid;      // must not appear
};

std::ostream& operator<<(std::ostream& out, const leak_level_case& c) {
  return out << (*c.env ? c.env : "unset") << " " << c.child;
}

class LeakLevel : public ::testing::TestWithParam<leak_level_case> {};

TEST_P(LeakLevel, StartupSettingDecidesTheReport) {
  const leak_level_case& c = GetParam();
#ifdef _WIN32
  std::string env = c.env;
  if (!env.empty() && env.back() == '=')
    GTEST_SKIP() << "an environment variable can not hold the empty text on Windows";
#endif
  morvik_test::child_result r = morvik_test::run_child_test(c.child, c.env);
  if (!c.expect.empty()) {
    EXPECT_NE(r.err.find(c.expect), std::string::npos) << r.err;
  }
  if (!c.forbid.empty()) {
    EXPECT_EQ(r.err.find(c.forbid), std::string::npos) << r.err;
  }
}

// Without sites the two adjacent leaked blocks form one run.
static std::string merged_blocks() {
  char b[40];
  snprintf(b, sizeof b, "memory leak %4d bytes at ", (int)(4 * WORD_BYTES));
  return b;
}

INSTANTIATE_TEST_SUITE_P(
    Memory, LeakLevel,
    ::testing::Values(
        leak_level_case{"", "MemoryChild.DISABLED_LeakAtUnload",
                        "allocated at problem on line 1012\n", ""},
        leak_level_case{"MORVIK_LEAKLEVEL=1", "MemoryChild.DISABLED_LeakAtUnload",
                        "allocated at problem on line 1011\n", "large"},
        leak_level_case{"MORVIK_LEAKLEVEL=0", "MemoryChild.DISABLED_LeakAtUnload",
                        merged_blocks(), "allocated at"},
        leak_level_case{"MORVIK_LEAKLEVEL=-1", "MemoryChild.DISABLED_LeakAtUnload", "",
                        "memory leak"},
        leak_level_case{"MORVIK_LEAKLEVEL=-1", "MemoryChild.DISABLED_DoubleFree",
                        "double free not detected", "attempt to free"},
        leak_level_case{"MORVIK_LEAKLEVEL=1", "MemoryChild.DISABLED_DoubleFree",
                        "attempt to free unallocated memory 2 words at", "not detected"},
        leak_level_case{"MORVIK_LEAKLEVEL=1", "MemoryChild.DISABLED_LeakWithReportDisabled", "",
                        "memory leak"},
        leak_level_case{"MORVIK_LEAKLEVEL=1", "MemoryChild.DISABLED_LeakWhileTerminating", "",
                        "memory leak"},
        leak_level_case{"MORVIK_LEAKLEVEL=' -2'", "MemoryChild.DISABLED_Level", "leak level is -2\n",
                        ""},
        leak_level_case{"MORVIK_LEAKLEVEL=+5", "MemoryChild.DISABLED_Level", "leak level is 5\n", ""},
        leak_level_case{"MORVIK_LEAKLEVEL=3x", "MemoryChild.DISABLED_Level",
                        "invalid value of environment variable MORVIK_LEAKLEVEL", "leak level is"},
        leak_level_case{"MORVIK_LEAKLEVEL=", "MemoryChild.DISABLED_Level",
                        "invalid value of environment variable MORVIK_LEAKLEVEL", "leak level is"}));
