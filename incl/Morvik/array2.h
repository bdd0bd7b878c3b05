// Bounds-checked two-dimensional array over m_l1 .. m_h1 by m_l2 .. m_h2: one block of elements
// and a row table of one pointer per first index, both from morvik_mem, allocated once by init
// and freed by destroy. Invariant: both ranges are non-empty exactly when m_row is set, so the two
// index checks also guard the unallocated array.
#ifndef MORVIK_ARRAY2_H
#define MORVIK_ARRAY2_H

#include <cstddef>
#include <cstdint>

#include "Morvik/array.h"
#include "Morvik/assertion.h"
#include "Morvik/memory.h"

namespace morvik {

template <class T>
class array2 {
 public:
  typedef T value_type;

  array2() : m_l1(0), m_h1(-1), m_l2(0), m_h2(-1), m_row(nullptr), m_end(nullptr) {}
  array2(int32_t l1, int32_t h1, int32_t l2, int32_t h2) : array2() { init(l1, h1, l2, h2); }
  array2(const array2&) = delete;
  array2& operator=(const array2&) = delete;
  ~array2() { destroy(); }

  // New ranges: what is allocated is freed first.
  void init(int32_t l1, int32_t h1, int32_t l2, int32_t h2) {
    if (m_row) destroy();
    m_l1 = l1;
    m_h1 = h1;
    m_l2 = l2;
    m_h2 = h2;
    init();
  }

  // Allocates for the ranges already set; nothing when allocated or when a range is empty.
  void init() {
    if (m_row) return;
    uint64_t rows = range(m_l1, m_h1);
    uint64_t columns = range(m_l2, m_h2);
    if (rows == 0 || columns == 0) return;
    size_t count = array_detail::checked_size(rows, columns);
    size_t block_bytes = array_detail::checked_size(count, sizeof(T));
    size_t table_bytes = array_detail::checked_size(rows, sizeof(T*));
    T** table = static_cast<T**>(morvik_mem.allocate(table_bytes, 0, "array2/42"));
    T* block = static_cast<T*>(
        morvik_mem.allocate(block_bytes, array_detail::alignment<T>(), "array2/45"));
    // Both fit in a size_t now, since their product does.
    size_t row_count = static_cast<size_t>(rows);
    size_t row_length = static_cast<size_t>(columns);
    for (size_t k = 0; k < row_count; ++k) table[k] = block + k * row_length;
    m_row = table;
    m_end = block + (count - 1);
    T* h = table[row_count - 1] + row_length;
    MORVIK_ASSERT_TEXT(m_end == h - 1, "m_end == h - 1", "wrong count");
    array_detail::construct(block, count);
  }

  T& operator()(int32_t i, int32_t j) {
    check(i, j);
    return m_row[static_cast<int64_t>(i) - m_l1][static_cast<int64_t>(j) - m_l2];
  }
  const T& operator()(int32_t i, int32_t j) const {
    check(i, j);
    return m_row[static_cast<int64_t>(i) - m_l1][static_cast<int64_t>(j) - m_l2];
  }

  void fill(const T& v) {
    MORVIK_ASSERT_TEXT(m_row, "m_row", "not yet initialized, use non-empty init() first!");
    for (T* p = m_row[0]; p <= m_end; ++p) *p = v;
  }

  // Frees the block and then the row table; an array2 without a row table keeps its ranges.
  void destroy() {
    if (!m_row) return;
    size_t rows = static_cast<size_t>(range(m_l1, m_h1));
    size_t count = rows * static_cast<size_t>(range(m_l2, m_h2));
    T* block = m_row[0];
    array_detail::destruct(block, count);
    morvik_mem.free(block, count * sizeof(T));
    morvik_mem.free(m_row, rows * sizeof(T*));
    m_row = nullptr;
    m_end = nullptr;
    m_l1 = m_l2 = 0;
    m_h1 = m_h2 = -1;
  }

  int32_t low1() const { return m_l1; }
  int32_t high1() const { return m_h1; }
  int32_t low2() const { return m_l2; }
  int32_t high2() const { return m_h2; }
  bool allocated() const { return m_row != nullptr; }

 private:
  // Element count of one range, checked signed so that a negative length can fire.
  static uint64_t range(int32_t l, int32_t h) {
    int64_t n = static_cast<int64_t>(h) - l + 1;
    MORVIK_ASSERT_TEXT(n >= 0, "m_alloc == 0", "negative length");
    return static_cast<uint64_t>(n);
  }

  void check(int32_t i, int32_t j) const {
    if (i < m_l1 || i > m_h1)
      bounds_check_failed(__FILE__, __LINE__, "i >= m_l1 && i <= m_h1", "index i out of range",
                          "m_l1 %d m_h1 %d i %d\n", m_l1, m_h1, i);
    if (j < m_l2 || j > m_h2)
      bounds_check_failed(__FILE__, __LINE__, "j >= m_l2 && j <= m_h2", "index j out of range",
                          "m_l2 %d m_h2 %d j %d\n", m_l2, m_h2, j);
  }

  int32_t m_l1;
  int32_t m_h1;
  int32_t m_l2;
  int32_t m_h2;
  T** m_row;
  T* m_end;
};

}  // namespace morvik

#endif
