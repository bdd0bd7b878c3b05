// Bounds-checked one-dimensional array over an explicit index range m_l1 .. m_h1, with one block
// of morvik_mem storage that init reuses when it is large enough (so m_alloc names the size to
// free, not the size in use). Plain values are neither cleared nor constructed; class elements
// (list heads) are constructed empty and destroyed with their bounds.
// Invariant: element i is m_row[i] for every i in the bounds; m_row is null exactly without storage.
#ifndef MORVIK_ARRAY_H
#define MORVIK_ARRAY_H

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

#include "Morvik/assertion.h"
#include "Morvik/memory.h"

namespace morvik {

// A failed bounds check: with a hook it is an ordinary failed assertion; without one the detail
// line (format with the three values) follows the assertion text on standard error, then abort.
[[noreturn]] void bounds_check_failed(const char* file, unsigned line, const char* expression,
                                      const char* message, const char* detail_format, int a,
                                      int b, int c);

namespace array_detail {

// Plain element types need no construction or destruction: their storage is used as it comes.
template <class T>
struct is_plain
    : std::integral_constant<bool, std::is_trivially_default_constructible<T>::value &&
                                       std::is_trivially_destructible<T>::value> {};

// a times b as a size_t; a product that does not fit is a failed allocation, never a wrap.
inline size_t checked_size(uint64_t a, uint64_t b) {
  const uint64_t limit = SIZE_MAX;
  if (b != 0 && a > limit / b) MORVIK_OUT_OF_MEMORY("allocating array storage");
  return static_cast<size_t>(a * b);
}

template <class T>
constexpr unsigned alignment() {
  static_assert(alignof(T) <= 8, "array elements are at most 8-aligned");
  return alignof(T) > 4 ? 8 : 4;
}

template <class T>
void construct(T* p, size_t n) {
  if (!is_plain<T>::value)
    for (size_t k = 0; k < n; ++k) new (p + k) T();
}

template <class T>
void destruct(T* p, size_t n) {
  if (!is_plain<T>::value)
    for (size_t k = 0; k < n; ++k) p[k].~T();
}

}  // namespace array_detail

template <class T>
class array {
 public:
  typedef T value_type;

  array() : m_l1(0), m_h1(-1), m_alloc(0), m_row(nullptr) {}

  explicit array(int32_t n) : array() {
    // The count is checked before forming n - 1, which could wrap.
    MORVIK_ASSERT_TEXT(n >= 0, "m_alloc == 0", "negative length");
    init(0, n - 1);
  }

  array(const array& other) : m_l1(other.m_l1), m_h1(other.m_h1), m_alloc(0), m_row(nullptr) {
    size_t n = array_detail::checked_size(checked_count(m_l1, m_h1), 1);
    if (n == 0) return;
    allocate_raw(array_detail::checked_size(n, sizeof(T)));
    const T* src = other.at(m_l1);
    T* dst = at(m_l1);
    for (size_t k = 0; k < n; ++k) new (dst + k) T(src[k]);
  }
  array& operator=(const array&) = delete;

  ~array() { destroy(); }

  // New bounds l .. h. Storage that is large enough is kept with its m_alloc; list heads of the
  // old bounds are emptied and those of the new bounds start empty; plain values are kept.
  void init(int32_t l, int32_t h) {
    uint64_t count = checked_count(l, h);
    size_t bytes = array_detail::checked_size(count, sizeof(T));
    size_t n = static_cast<size_t>(count);
    array_detail::destruct(at(m_l1), in_use());
    if (m_row && m_alloc >= bytes) {
      T* storage = at(m_l1);
      m_l1 = l;
      m_h1 = h;
      rebase(storage);
    } else {
      release();
      m_l1 = l;
      m_h1 = h;
      if (n) allocate_raw(bytes);
    }
    if (m_row) array_detail::construct(at(m_l1), n);
  }

  T& operator()(int32_t i) {
    check_index(i);
    return *at(i);
  }
  const T& operator()(int32_t i) const {
    check_index(i);
    return *at(i);
  }

  void fill(const T& v) {
    for (int64_t i = m_l1; i <= m_h1; ++i) *at(static_cast<int32_t>(i)) = v;
  }

  T* first() { return empty() ? nullptr : at(m_l1); }
  const T* first() const { return empty() ? nullptr : at(m_l1); }
  T* succ(T* p) { return p == at(m_h1) ? nullptr : p + 1; }
  const T* succ(const T* p) const { return p == at(m_h1) ? nullptr : p + 1; }

  T* data() {
    MORVIK_ASSERT_TEXT(m_row, "m_row", "not yet initialized, use init() first!");
    return m_row;
  }

  // Shortens the bounds to m_l1 .. b; the storage stays. Elements cut off are destroyed, so that
  // no list head outside the bounds keeps elements linked.
  void cut_back(int32_t b) {
    MORVIK_ASSERT_TEXT(b <= m_h1 && b >= m_l1, "b <= m_h1 && b >= m_l1", "illegal cut_back attempt");
    array_detail::destruct(at(b) + 1, static_cast<size_t>(static_cast<int64_t>(m_h1) - b));
    m_h1 = b;
  }

  // Back to the empty array 0 .. -1 without storage.
  void destroy() {
    array_detail::destruct(at(m_l1), in_use());
    release();
    m_l1 = 0;
    m_h1 = -1;
  }

  int32_t low() const { return m_l1; }
  int32_t high() const { return m_h1; }
  bool empty() const { return m_h1 < m_l1; }
  // Number of elements in the bounds.
  size_t size() const { return in_use(); }
  // Bytes of storage held (0 without storage); may exceed what the bounds need.
  size_t allocated() const { return m_alloc; }

 protected:
  // Element count of the bounds l .. h; an upper bound more than one below the lower one is a
  // negative length (checked signed, so that it can fire).
  static uint64_t checked_count(int32_t l, int32_t h) {
    int64_t n = static_cast<int64_t>(h) - l + 1;
    MORVIK_ASSERT_TEXT(n >= 0, "m_alloc == 0", "negative length");
    return static_cast<uint64_t>(n);
  }

 private:
  size_t in_use() const {
    return m_row && m_h1 >= m_l1 ? static_cast<size_t>(static_cast<int64_t>(m_h1) - m_l1 + 1) : 0;
  }

  void check_index(int32_t i) const {
    if (i < m_l1 || i > m_h1)
      bounds_check_failed(__FILE__, __LINE__, "i >= m_l1 && i <= m_h1", "index i out of range",
                          "i = %d m_l1 = %d ... m_l2 = %d\n", i, m_l1, m_h1);
  }

  // Address of element i, in address arithmetic that cannot overflow a pointer for any bounds.
  T* at(int32_t i) const {
    if (!m_row) return nullptr;
    uintptr_t offset = static_cast<uintptr_t>(static_cast<intptr_t>(i)) * sizeof(T);
    return reinterpret_cast<T*>(reinterpret_cast<uintptr_t>(m_row) + offset);
  }

  void rebase(T* storage) {
    uintptr_t offset = static_cast<uintptr_t>(static_cast<intptr_t>(m_l1)) * sizeof(T);
    m_row = reinterpret_cast<T*>(reinterpret_cast<uintptr_t>(storage) - offset);
  }

  void allocate_raw(size_t bytes) {
    void* p = morvik_mem.allocate(bytes, array_detail::alignment<T>(), "array/52");
    m_alloc = bytes;
    rebase(static_cast<T*>(p));
  }

  void release() {
    if (m_row) morvik_mem.free(at(m_l1), m_alloc);
    m_row = nullptr;
    m_alloc = 0;
  }

  int32_t m_l1;
  int32_t m_h1;
  size_t m_alloc;
  T* m_row;
};

}  // namespace morvik

#endif
