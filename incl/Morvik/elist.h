// The counted list with nodes of its own, for items that carry no link record (integers, or
// pointers to objects kept on other lists): each item sits in a two-word elist_node from
// morvik_mem. The list owns its nodes, never the items. Invariant: every node on the list was
// allocated by append and is freed, with its size, only after it has been unlinked.
#ifndef MORVIK_ELIST_H
#define MORVIK_ELIST_H

#include <cstdint>

#include "Morvik/listbase.h"
#include "Morvik/memory.h"

namespace morvik {

template <class T>
struct elist_node : slnk {
  static_assert(sizeof(T) <= sizeof(void*), "an elist item is one word");

  T item;

  explicit elist_node(const T& i) : item(i) {}

  // Runs the link check, then returns the node's memory when asked to.
  void dispose(bool free_memory) {
    if (free_memory) {
      mem_delete(this);
    } else {
      this->~elist_node();
    }
  }
};

template <class T>
class elist {
 public:
  typedef elist_node<T> node;

  // Yields the items from the first node to the last.
  class iterator {
   public:
    iterator(const elist* list, node* n) : m_list(list), m_node(n) {}
    T& operator*() const { return m_node->item; }
    iterator& operator++() {
      m_node = m_list->succ(m_node);
      return *this;
    }
    bool operator==(const iterator& o) const { return m_node == o.m_node; }
    bool operator!=(const iterator& o) const { return m_node != o.m_node; }

   private:
    const elist* m_list;
    node* m_node;
  };

  elist() {}
  ~elist() { clear(); }
  elist(const elist&) = delete;
  elist& operator=(const elist&) = delete;

  int32_t count() const { return m_nodes.count(); }
  bool empty() const { return m_nodes.empty(); }
  node* first() const { return m_nodes.first(); }
  node* last() const { return m_nodes.last(); }
  node* succ(node* n) const { return m_nodes.succ(n); }
  iterator begin() const { return iterator(this, first()); }
  iterator end() const { return iterator(this, nullptr); }

  void append(const T& item) { m_nodes.append(mem_new<node>("elist/164", item)); }

  void clear() {
    while (node* n = m_nodes.pop_front()) n->dispose(true);
  }

 private:
  islist<node> m_nodes;
};

}  // namespace morvik

#endif
