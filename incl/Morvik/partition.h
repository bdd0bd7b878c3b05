// Union-find over elements that carry one word each (the router's redundant-path pairing). A
// partition word is odd for a root (2 * class size + 1) and otherwise the address of the parent
// element; partition_base holds the path-compressing find and the union by size.
// Invariant: elements are word-aligned, so a parent address is always even and never mistaken for
// a root's size word.
#ifndef MORVIK_PARTITION_H
#define MORVIK_PARTITION_H

#include <cstddef>
#include <cstdint>

namespace morvik {

class partition {
 public:
  // A new element is the root of a class of one.
  partition() : m_word(3) {}
  partition(const partition&) = delete;
  partition& operator=(const partition&) = delete;

  bool is_root() const { return (m_word & 1) != 0; }
  // The raw word: 2 * size + 1 for a root, the parent's address otherwise.
  uintptr_t word() const { return m_word; }
  // Number of elements in the class; only meaningful at a root.
  size_t size() const { return (size_t)(m_word >> 1); }
  partition* parent() const { return is_root() ? nullptr : reinterpret_cast<partition*>(m_word); }

  // Root of the class; the two nearest cases need no compression walk.
  partition* find();

 private:
  friend class partition_base;
  uintptr_t m_word;
};

static_assert(sizeof(partition) == sizeof(void*), "a partition element is one word");

class partition_base {
 public:
  // Root of a's class; every element passed on the way then points straight at it.
  static partition* find(partition* a);
  // Merges the classes of a and b and returns the surviving root: the root of the larger class,
  // b's root when the sizes are equal. a and b of one class end the program unless allow_same.
  static partition* unite(partition* a, partition* b, bool allow_same);
};

inline partition* partition::find() {
  if (is_root()) return this;
  partition* p = reinterpret_cast<partition*>(m_word);
  if (p->is_root()) return p;
  return partition_base::find(this);
}

// Typed access for element types that derive from partition (their partition word): roots are
// reported as the elements that hold them.
template <class T>
class ipartition {
 public:
  static T* find(T* a) { return static_cast<T*>(a->partition::find()); }
  static T* unite(T* a, T* b, bool allow_same) {
    return static_cast<T*>(partition_base::unite(a, b, allow_same));
  }
};

}  // namespace morvik

#endif
