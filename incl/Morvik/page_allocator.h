// 4096-byte pages from the operating system's virtual memory, reserved in regions of up to 256
// pages, committed whole and handed out in address order; freed single pages are kept on a free
// list. morvik_mem owns the one instance and takes its chunks from it; files take line buffers
// through page_alloc. Invariant: each region is released to the system exactly once.
#ifndef MORVIK_PAGE_ALLOCATOR_H
#define MORVIK_PAGE_ALLOCATOR_H

#include <cstddef>

#include "Morvik/memory.h"
#include "../../platform/os.h"

namespace morvik {

class page_allocator {
 public:
  static constexpr size_t PAGE_SIZE = 4096;
  static constexpr size_t REGION_PAGES = 256;   // largest region reserved at once
  static constexpr size_t GRANULE_PAGES = 16;   // requests are rounded up to 64 KB

  page_allocator();
  ~page_allocator() noexcept(false);

  void* get_page();
  void* get_pages(size_t n);
  void free_page(void* page);
  void free_pages(void* first, size_t n);
  int pages_committed() const { return m_committed; }
  void dump(const char* label, bool verbose);

  static size_t page_size() { return PAGE_SIZE; }

  page_allocator(const page_allocator&) = delete;
  page_allocator& operator=(const page_allocator&) = delete;

 private:
  struct page_region {
    char* start;
    size_t pages;
    bool released;
    page_region* next;
  };

  void* take_pages(size_t n);
  char* reserve(size_t min, size_t max, size_t& got);
  void commit(char* start, size_t pages);
  void push_free(char* page);

  char* m_free = nullptr;
  int m_committed = 0;
  char* m_current = nullptr;
  char* m_end = nullptr;
  int m_count_critical = 0;
  page_region* m_regions = nullptr;
  os_mutex m_lock;
};

// Pages for the rest of the system; with leak level -2 they come from morvik_mem instead.
void* page_alloc(size_t n);
void page_free(void* page);
void page_free(void* pages, size_t n);
bool pages_supported();
inline size_t page_size() { return page_allocator::PAGE_SIZE; }

}  // namespace morvik

#endif
