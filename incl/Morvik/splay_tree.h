// Splay trees of intrusive nodes: splay_base holds the three links and the node operations
// (splaying, removal of the least node, deletion, dissolving, in-order lists and balanced
// rebuilding); splay_tree is the priority queue of the initial schedule built on them.
// Invariant: a node in no tree has all three links null; the comparator need not be a strict
// order, so the tree shape, and which node is least, follows exactly from the insertion steps.
#ifndef MORVIK_SPLAY_TREE_H
#define MORVIK_SPLAY_TREE_H

#include <cstddef>

#include "Morvik/assertion.h"

namespace morvik {

class splay_base;

// A circular singly linked list of splay nodes threaded through their left-son link, held by its
// last node: the form in which trees are taken apart and rebuilt.
class splay_list {
 public:
  splay_list() : m_tail(nullptr) {}
  splay_list(const splay_list&) = delete;
  splay_list& operator=(const splay_list&) = delete;
  ~splay_list() { clear(); }

  bool empty() const { return m_tail == nullptr; }
  splay_base* first() const;
  splay_base* last() const { return m_tail; }
  // The node after n, null after the last.
  splay_base* next(const splay_base* n) const;
  void append(splay_base* a);
  // Takes the first node off; its left-son link is cleared. The list must not be empty.
  splay_base* pop_front();
  // Unlinks every node (their left-son links cleared) and empties the list.
  void clear();

 private:
  splay_base* m_tail;
};

class splay_base {
 public:
  splay_base() : m_lson(nullptr), m_rson(nullptr), m_up(nullptr) {}
  splay_base(const splay_base&) = delete;
  splay_base& operator=(const splay_base&) = delete;
  // A node still holding a left son is still in a tree or on a splay_list.
  ~splay_base() noexcept(false) {
    MORVIK_DTOR_ASSERT(! m_lson, "attempt to delete active element");
  }

  splay_base* m_lson;
  splay_base* m_rson;
  splay_base* m_up;

  void clear_links() { m_lson = m_rson = m_up = nullptr; }

  static splay_base* leftmost(splay_base* n);
  static splay_base* rightmost(splay_base* n);
  static splay_base* successor(splay_base* n);
  static splay_base* predecessor(splay_base* n);
  // Brings n to the root of its tree bottom-up and returns it.
  static splay_base* splay(splay_base* n);
  // Takes the least node out of the non-empty tree whose root is *root; its own links stay.
  static splay_base* remove_min(splay_base** root);
  // Takes n out of the tree whose root is *root; n's own links stay.
  static void remove(splay_base* n, splay_base** root);
  // Every node of the tree gets all three links null.
  static void clear(splay_base* root);
  // Chains all nodes through their left-son links (in no particular order) and clears the
  // others; returns the head of the chain.
  static splay_base* flatten(splay_base* root);
  // Appends the nodes of the tree (root without parent) to the list in order, consuming the
  // tree; returns the number of nodes appended.
  static size_t to_list(splay_base* root, splay_list& list);
  // A balanced tree whose in-order is the order of the (non-empty) list; the list ends empty.
  static splay_base* rebuild(splay_list& list);
};

static_assert(sizeof(void*) != 4 || sizeof(splay_base) == 12, "a splay node is three words");

inline splay_base* splay_list::first() const { return m_tail ? m_tail->m_lson : nullptr; }

inline splay_base* splay_list::next(const splay_base* n) const {
  return n == m_tail ? nullptr : n->m_lson;
}

// A priority queue of T (derived from splay_base) ordered by LESS (a, b): a is taken before b.
// The tree's root lives in the right-son link of a header node that the user owns.
template <class T, bool (*LESS)(const T*, const T*)>
class splay_tree {
 public:
  explicit splay_tree(splay_base* header) : m_header(header) { m_header->m_rson = nullptr; }
  splay_tree(const splay_tree&) = delete;
  splay_tree& operator=(const splay_tree&) = delete;
  // The nodes belong to the user: those left in the tree are only unlinked.
  ~splay_tree() { clear(); }

  bool empty() const { return root() == nullptr; }
  T* root() const { return static_cast<T*>(m_header->m_rson); }
  bool in_queue(const splay_base* n) const { return n->m_up != nullptr || n == m_header->m_rson; }

  // Top-down splay insertion; with new_first, n goes before every node that does not rank before
  // it, so among equal nodes the one inserted last is taken first; without, the first inserted.
  T* insert(T* n, bool new_first);
  // The least node with its links cleared, or null when the queue is empty.
  T* pop_min() {
    if (!m_header->m_rson) return nullptr;
    splay_base* n = splay_base::remove_min(&m_header->m_rson);
    n->clear_links();
    return static_cast<T*>(n);
  }
  void remove(T* n) {
    MORVIK_ASSERT_TEXT(in_queue(n), "in_queue(a)", "n not in tree");
    splay_base::remove(n, &m_header->m_rson);
    n->clear_links();
  }
  void clear() {
    if (!m_header->m_rson) return;
    splay_base::clear(m_header->m_rson);
    m_header->m_rson = nullptr;
  }

 private:
  bool before(const splay_base* x, const T* n, bool new_first) const {
    const T* tx = static_cast<const T*>(x);
    return new_first ? !LESS(tx, n) : LESS(n, tx);
  }

  splay_base* m_header;
};

template <class T, bool (*LESS)(const T*, const T*)>
T* splay_tree<T, LESS>::insert(T* n, bool new_first) {
  MORVIK_ASSERT_TEXT(!in_queue(n), "! in_queue(n)", "n already in the tree!");
  splay_base* t = m_header->m_rson;
  m_header->m_rson = n;
  if (!t) return n;
  // Nodes that end left of n hang below l through right-son links, those that end right of n
  // below r through left-son links; both chains start at n and are swapped into place at the end.
  splay_base* l = n;
  splay_base* r = n;
  bool left_of_n = !before(t, n, new_first);
  for (;;) {
    if (left_of_n) {
      splay_base* s = t->m_rson;
      if (!s) {
        l->m_rson = t;
        t->m_up = l;
        r->m_lson = nullptr;
        break;
      }
      if (before(s, n, new_first)) {
        l->m_rson = t;
        t->m_up = l;
        l = t;
        t = s;
        left_of_n = false;
        continue;
      }
      t->m_rson = s->m_lson;
      if (t->m_rson) t->m_rson->m_up = t;
      l->m_rson = s;
      s->m_up = l;
      l = s;
      s->m_lson = t;
      t->m_up = s;
      t = s->m_rson;
      if (!t) {
        r->m_lson = nullptr;
        break;
      }
      left_of_n = !before(t, n, new_first);
    } else {
      splay_base* s = t->m_lson;
      if (!s) {
        r->m_lson = t;
        t->m_up = r;
        l->m_rson = nullptr;
        break;
      }
      if (!before(s, n, new_first)) {
        r->m_lson = t;
        t->m_up = r;
        r = t;
        t = s;
        left_of_n = true;
        continue;
      }
      t->m_lson = s->m_rson;
      if (t->m_lson) t->m_lson->m_up = t;
      r->m_lson = s;
      s->m_up = r;
      r = s;
      s->m_rson = t;
      t->m_up = s;
      t = s->m_lson;
      if (!t) {
        l->m_rson = nullptr;
        break;
      }
      left_of_n = !before(t, n, new_first);
    }
  }
  splay_base* left = n->m_rson;
  n->m_rson = n->m_lson;
  n->m_lson = left;
  n->m_up = nullptr;
  return n;
}

}  // namespace morvik

#endif
