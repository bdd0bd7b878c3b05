// An array with an optional set of spare indexes: a stack of index nodes that the array owns
// and frees with itself. The router keeps its node array this way; other users have no set.
// Invariant: an obj_array with an index set is never re-initialised (its bounds are the set's).
#ifndef MORVIK_OBJ_ARRAY_H
#define MORVIK_OBJ_ARRAY_H

#include <cstdint>

#include "Morvik/array.h"
#include "Morvik/assertion.h"
#include "Morvik/memory.h"

namespace morvik {

struct index_set {
  struct node {
    node* next;
    int32_t index;
  };

  node* m_head;
  int32_t m_size;   // element count of the array when the set was made
  int32_t m_count;  // nodes on the stack

  explicit index_set(int32_t size) : m_head(nullptr), m_size(size), m_count(0) {}
};

template <class T>
class obj_array : public array<T> {
 public:
  obj_array() : m_ind_set(nullptr), m_owns_set(false) {}

  // Bounds 0 .. n-1 with storage, and an empty spare-index set of its own.
  explicit obj_array(int32_t n) : array<T>(n), m_ind_set(nullptr), m_owns_set(true) {
    m_ind_set = mem_new<index_set>("obj_array/185", n);
  }

  obj_array(const obj_array&) = delete;
  obj_array& operator=(const obj_array&) = delete;
  ~obj_array() { destroy(); }

  void init(int32_t l, int32_t h) {
    MORVIK_ASSERT_TEXT(!m_ind_set, "! m_ind_set", "index set already defined");
    array<T>::init(l, h);
  }

  bool has_index_set() const { return m_ind_set != nullptr; }
  int32_t spare_count() const { return m_ind_set ? m_ind_set->m_count : 0; }

  void put_spare(int32_t index) {
    MORVIK_ASSERT_TEXT(m_ind_set, "m_ind_set", "no index set defined");
    index_set::node* n = mem_new<index_set::node>(MORVIK_SITE);
    n->index = index;
    n->next = m_ind_set->m_head;
    m_ind_set->m_head = n;
    ++m_ind_set->m_count;
  }

  int32_t take_spare() {
    index_set::node* n = m_ind_set ? m_ind_set->m_head : nullptr;
    MORVIK_ASSERT_TEXT(n, "m_head", "no spare index available");
    m_ind_set->m_head = n->next;
    --m_ind_set->m_count;
    int32_t index = n->index;
    mem_delete(n);
    return index;
  }

  void destroy() {
    if (m_ind_set && m_owns_set) {
      while (m_ind_set->m_count > 0) {
        index_set::node* n = m_ind_set->m_head;
        m_ind_set->m_head = n->next;
        --m_ind_set->m_count;
        mem_delete(n);
      }
      m_ind_set->m_head = nullptr;
      m_ind_set->m_size = 0;
      mem_delete(m_ind_set);
    }
    m_ind_set = nullptr;
    m_owns_set = false;
    array<T>::destroy();
  }

 private:
  index_set* m_ind_set;
  bool m_owns_set;
};

}  // namespace morvik

#endif
