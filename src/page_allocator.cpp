// The page allocator: regions of address space reserved and committed whole, pages handed out in
// address order from the current region, freed single pages on a free list, and the page functions
// the rest of the system calls. Invariant: every region record is released exactly once, either by
// free_pages of the whole region or by the destructor.
#include "Morvik/page_allocator.h"

#include <cstdio>
#include <cstring>

#include "Morvik/assertion.h"

namespace morvik {

namespace {

// Counts the nesting of critical calls for the destructor's balance check.
class critical_call {
 public:
  critical_call(os_mutex& m, int& count) : m_guard(m), m_count(&count) { ++*m_count; }
  ~critical_call() { release(); }
  void release() {
    if (m_count) --*m_count;
    m_count = nullptr;
    m_guard.release();
  }

 private:
  os_lock_guard m_guard;
  int* m_count;
};

[[noreturn]] void pages_exhausted(int committed, const char* what) {
  fprintf(stderr, "pages allocated: %d\n", committed);
  fprintf(stderr, "%s:%u: out of memory %s\n", "page_allocator", (unsigned)__LINE__, what);
  fflush(stderr);
  out_of_memory();
}

}  // namespace

page_allocator::page_allocator() {}

page_allocator::~page_allocator() noexcept(false) {
  while (page_region* r = m_regions) {
    m_regions = r->next;
    if (!r->released) {
      os_release(r->start, r->pages * PAGE_SIZE);
      m_committed -= (int)r->pages;
    }
    delete r;
  }
  MORVIK_DTOR_ASSERT(m_count_critical == 0, "unbalanced critical calls");
}

void page_allocator::push_free(char* page) {
  *(char**)page = m_free;
  m_free = page;
}

void* page_allocator::get_page() {
  MORVIK_ASSERT_TEXT(morvik_mem.leak_level() > memory::NO_MEMORY,
                     "morvik_mem.leak_level() > memory::NO_MEMORY", "aligned pages not supported");
  {
    critical_call lock(m_lock, m_count_critical);
    if (m_free) {
      char* page = m_free;
      m_free = *(char**)page;
      return page;
    }
  }
  void* page = take_pages(1);
  if (!page) pages_exhausted(m_committed, "problem allocating page");
  return page;
}

void* page_allocator::get_pages(size_t n) {
  MORVIK_ASSERT_TEXT(morvik_mem.leak_level() >= -1, "morvik_mem.leak_level() >= -1",
                     "aligned pages not supported");
  void* pages = take_pages(n);
  if (!pages) pages_exhausted(m_committed, "problem allocating page(s)");
  return pages;
}

void* page_allocator::take_pages(size_t n) {
  if (n == 0 || n > SIZE_MAX / PAGE_SIZE - GRANULE_PAGES) return nullptr;
  {
    critical_call lock(m_lock, m_count_critical);
    if (m_current && (size_t)(m_end - m_current) / PAGE_SIZE >= n) {
      char* result = m_current;
      *(MemWord*)result = 0;
      m_current += n * PAGE_SIZE;
      return result;
    }
    for (; m_current && m_current < m_end; m_current += PAGE_SIZE) push_free(m_current);
    m_current = m_end;
  }
  size_t m = (n + GRANULE_PAGES - 1) / GRANULE_PAGES * GRANULE_PAGES;
  size_t got = 0;
  char* start = reserve(m, REGION_PAGES, got);
  if (!start) return nullptr;
  commit(start, got);
  {
    critical_call lock(m_lock, m_count_critical);
    m_current = start + n * PAGE_SIZE;
    m_end = start + got * PAGE_SIZE;
  }
  *(MemWord*)start = 0;
  return start;
}

// The best fit among free stretches of at least min pages, taken up to max pages.
char* page_allocator::reserve(size_t min, size_t max, size_t& got) {
  size_t bytes = 0;
  bool release_failed = false;
  void* p = os_reserve_best_fit(min * PAGE_SIZE, max * PAGE_SIZE, bytes, release_failed);
  MORVIK_ASSERT_TEXT(!release_failed, "success", "VirtualFree failed");
  got = bytes / PAGE_SIZE;
  return (char*)p;
}

void page_allocator::commit(char* start, size_t pages) {
  bool ok = os_commit(start, pages * PAGE_SIZE);
  if (!ok && !assertion_handler()) {
    int code = os_last_error();
    fprintf(stderr, "%s:%u: failed assertion '%s': %s\n", __FILE__, (unsigned)__LINE__, "p",
            "VirtualAlloc failed after reservation");
    fprintf(stderr, "start %p size %d error-code %d\n", (void*)start, (int)(pages * PAGE_SIZE),
            code);
    fflush(stderr);
    assert_abort();
  }
  if (!ok) os_release(start, pages * PAGE_SIZE);
  MORVIK_ASSERT_TEXT(ok, "p", "VirtualAlloc failed after reservation");
  critical_call lock(m_lock, m_count_critical);
  m_committed += (int)pages;
  m_regions = new page_region{start, pages, false, m_regions};
}

void page_allocator::free_page(void* page) {
  critical_call lock(m_lock, m_count_critical);
  push_free((char*)page);
}

void page_allocator::free_pages(void* first, size_t n) {
  char* p = (char*)first;
  {
    critical_call lock(m_lock, m_count_critical);
    for (page_region* r = m_regions; r; r = r->next) {
      if (r->start == p && !r->released && r->pages == n) {
        r->released = true;
        m_committed -= (int)n;
        if (m_current >= r->start && m_current <= r->start + n * PAGE_SIZE)
          m_current = m_end = nullptr;
        lock.release();
        os_release(p, n * PAGE_SIZE);
        return;
      }
    }
    for (size_t i = 0; i < n; ++i) push_free(p + i * PAGE_SIZE);
  }
}

// The address-space map, as far as this allocator knows it: its own regions, committed or
// released.
void page_allocator::dump(const char* label, bool verbose) {
  if (label) printf("%s\n", label);
  size_t total = 0, max_range = 0;
  long ranges = 0;
  for (page_region* r = m_regions; r; r = r->next) {
    const char* st = r->released ? "FREE" : "COMM";
    if (verbose) {
      printf("p %p base %p %p size %6d State %s off %2d\n", (void*)r->start, (void*)r->start,
             (void*)r->start, (int)r->pages, st, (int)(((uintptr_t)r->start >> 12) & 15));
    } else if (r->released) {
      printf("range at %p size %6d %s\n", (void*)r->start, (int)r->pages, st);
    }
    fflush(stdout);
    if (r->released) {
      total += r->pages;
      ++ranges;
      if (r->pages > max_range) max_range = r->pages;
    }
  }
  printf("total free %.6f GByte max_range %.6f ranges %ld\n", (double)total / 262144.0,
         (double)max_range / 262144.0, ranges);
  fflush(stdout);
}

void* page_alloc(size_t n) {
  MORVIK_ASSERT(n > 0 && n <= SIZE_MAX / page_allocator::PAGE_SIZE, "bad page count");
  void* p;
  if (morvik_mem.leak_level() == memory::NO_MEMORY)
    p = morvik_mem.allocate(n * page_allocator::PAGE_SIZE, 8, "page_allocator/594");
  else if (n == 1)
    p = morvik_mem.page_allocator().get_page();
  else
    p = morvik_mem.page_allocator().get_pages(n);
  // Pages from the free list carry old data; every caller is promised zeros.
  memset(p, 0, n * page_allocator::PAGE_SIZE);
  return p;
}

void page_free(void* page) {
  if (morvik_mem.leak_level() == memory::NO_MEMORY)
    morvik_mem.free(page, page_allocator::PAGE_SIZE);
  else
    morvik_mem.page_allocator().free_page(page);
}

void page_free(void* pages, size_t n) {
  if (morvik_mem.leak_level() == memory::NO_MEMORY)
    morvik_mem.free(pages, n * page_allocator::PAGE_SIZE);
  else
    morvik_mem.page_allocator().free_pages(pages, n);
}

bool pages_supported() { return morvik_mem.leak_level() > memory::NO_MEMORY; }

}  // namespace morvik
