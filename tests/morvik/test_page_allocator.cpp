// Page allocator: pages in address order from the current region, the free list, multi-page
// requests, the region remainder going to the free list, releasing a whole region exactly once,
// and page_alloc's zeroed pages.
#include <gtest/gtest.h>

#include <cstring>

#include "Morvik/assertion.h"
#include "Morvik/memory.h"
#include "Morvik/page_allocator.h"
#include "support/check_hook.h"

using namespace morvik;

namespace {

const size_t PAGE = page_allocator::PAGE_SIZE;

class PageAllocator : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!pages_supported()) GTEST_SKIP() << "no pages at leak level -2";
  }
};

bool all_zero(const void* p, size_t bytes) {
  const unsigned char* c = (const unsigned char*)p;
  for (size_t i = 0; i < bytes; ++i)
    if (c[i]) return false;
  return true;
}

}  // namespace

TEST_F(PageAllocator, PagesComeInAddressOrderFromOneRegion) {
  page_allocator pages;
  char* a = (char*)pages.get_page();
  char* b = (char*)pages.get_page();
  EXPECT_EQ((uintptr_t)a % PAGE, 0u);
  EXPECT_EQ(b, a + PAGE);
  EXPECT_EQ(pages.pages_committed(), (int)page_allocator::REGION_PAGES);
  a[100] = 1;
  b[PAGE - 1] = 2;
}

TEST_F(PageAllocator, FreedPageIsTheNextOneHandedOut) {
  page_allocator pages;
  void* a = pages.get_page();
  pages.get_page();
  pages.free_page(a);
  EXPECT_EQ(pages.get_page(), a);
}

TEST_F(PageAllocator, MultiPageRequestAndTheRegionRemainder) {
  page_allocator pages;
  char* first = (char*)pages.get_pages(20);
  char* next = (char*)pages.get_page();
  EXPECT_EQ(next, first + 20 * PAGE);
  int committed = pages.pages_committed();
  EXPECT_GE(committed, 32);
  // More than the region has left: the remainder goes to the free list, a new region serves.
  size_t left = (size_t)committed - 21;
  char* big = (char*)pages.get_pages(left + 1);
  EXPECT_TRUE(big < first || big >= first + committed * PAGE);
  char* reused = (char*)pages.get_page();
  EXPECT_GE(reused, first + 21 * PAGE);
  EXPECT_LT(reused, first + committed * PAGE);
}

TEST_F(PageAllocator, WholeRegionIsReleasedOnceOnly) {
  page_allocator pages;
  size_t n = page_allocator::REGION_PAGES;
  char* region = (char*)pages.get_pages(n);
  int committed = pages.pages_committed();
  pages.free_pages(region, n);
  EXPECT_EQ(pages.pages_committed(), committed - (int)n);
  // Freeing part of a region keeps the pages for reuse instead.
  char* part = (char*)pages.get_pages(4);
  pages.free_pages(part, 2);
  EXPECT_EQ(pages.get_page(), part + PAGE);
  EXPECT_EQ(pages.get_page(), part);
  // The destructor must not release the first region a second time: the address range may
  // already belong to a new mapping by then.
}

TEST_F(PageAllocator, PageAllocClearsReusedPages) {
  char* p = (char*)page_alloc(1);
  EXPECT_TRUE(all_zero(p, PAGE));
  memset(p, 0xAB, PAGE);
  page_free(p);
  char* q = (char*)page_alloc(1);
  EXPECT_EQ(q, p);
  EXPECT_TRUE(all_zero(q, PAGE));
  page_free(q);
  char* r = (char*)page_alloc(3);
  EXPECT_TRUE(all_zero(r, 3 * PAGE));
  page_free(r, 3);
}

TEST(PageAllocatorNoMemory, PageAllocFallsBackToTheManager) {
  if (pages_supported()) GTEST_SKIP() << "only at leak level -2";
  char* p = (char*)page_alloc(2);
  EXPECT_TRUE(all_zero(p, 2 * PAGE));
  page_free(p, 2);
  page_allocator pages;
  {
    morvik_test::scoped_throwing_hook hook;  // removed before the allocator goes
    EXPECT_THROW(pages.get_page(), morvik_test::failed_check);
  }
}

// The region search of the platform: at least the request, at most the bound, aligned and
// usable; a request above the bound gets exactly its size, never a whole free stretch.
TEST(PageRegionSearch, TakesBetweenTheRequestAndTheBound) {
  struct bounds_case {
    size_t min_pages, max_pages, at_most;
  } cases[] = {{16, 256, 256}, {32, 256, 256}, {256, 256, 256}, {320, 256, 320}};
  for (const bounds_case& c : cases) {
    size_t got = 0;
    bool release_failed = true;
    char* p = (char*)os_reserve_best_fit(c.min_pages * PAGE, c.max_pages * PAGE, got,
                                         release_failed);
    ASSERT_NE(nullptr, p) << c.min_pages;
    EXPECT_FALSE(release_failed);
    EXPECT_EQ((uintptr_t)p % PAGE, 0u);
    EXPECT_GE(got, c.min_pages * PAGE);
    EXPECT_LE(got, c.at_most * PAGE);
    EXPECT_EQ(got % PAGE, 0u);
    ASSERT_TRUE(os_commit(p, got));
    p[0] = 1;
    p[got - 1] = 2;
    EXPECT_TRUE(os_release(p, got));
  }
}
