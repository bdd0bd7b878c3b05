// Fixed-size array of SIZE elements held inline, with every index checked against 0 .. SIZE-1.
// Used for the per-port tables of switch types and small per-mode tables of the router.
// Invariant: no field beyond the elements, so an sarray is exactly as large as SIZE elements.
#ifndef MORVIK_SARRAY_H
#define MORVIK_SARRAY_H

#include "Morvik/assertion.h"

namespace morvik {

template <class T, int SIZE>
class sarray {
 public:
  static_assert(SIZE > 0, "an sarray holds at least one element");

  T& operator()(int i) {
    MORVIK_ASSERT_TEXT(i < SIZE, "i < SIZE", "illegal index");
    MORVIK_ASSERT_TEXT(i > -1, "i > -1", "illegal index");
    return m_elements[i];
  }
  const T& operator()(int i) const {
    MORVIK_ASSERT_TEXT(i < SIZE, "i < SIZE", "illegal index");
    MORVIK_ASSERT_TEXT(i > -1, "i > -1", "illegal index");
    return m_elements[i];
  }

  void fill(const T& v) {
    for (int i = 0; i < SIZE; ++i) m_elements[i] = v;
  }

  static constexpr int size() { return SIZE; }

 private:
  T m_elements[SIZE];
};

}  // namespace morvik

#endif
