// The intrusive list heads: slist and dlist hold only the last element of a circle of slnk or dlnk
// records; islist and ilist add the element count. The link record L is a base class of the
// element T, so one element can sit on several lists through different records. Heads never
// delete elements: their destructors and clear only unlink; the owner deletes with destroy.
// Invariant: a record is on at most one list, and every unlinked record has next (and prev) null.
#ifndef MORVIK_LISTBASE_H
#define MORVIK_LISTBASE_H

#include <cstddef>
#include <cstdint>

#include "Morvik/assertion.h"
#include "Morvik/links.h"
#include "Morvik/memory.h"

namespace morvik {

enum class insert_mode : int { before = 0, after = 1 };

template <class List, class Chain>
class counted_list;

// Walks a list from its first to its last element; the successor is taken when advancing, so the
// current element must stay on the list until then.
template <class List, class T>
class list_iterator {
 public:
  list_iterator(const List* list, T* current) : m_list(list), m_current(current) {}
  T* operator*() const { return m_current; }
  list_iterator& operator++() {
    m_current = m_list->succ(m_current);
    return *this;
  }
  bool operator==(const list_iterator& o) const { return m_current == o.m_current; }
  bool operator!=(const list_iterator& o) const { return m_current != o.m_current; }

 private:
  const List* m_list;
  T* m_current;
};

template <class T, class L = slnk>
class slist {
 public:
  typedef T element_type;
  typedef L link_type;
  typedef list_iterator<slist, T> iterator;
  typedef slist chain_type;

  slist() : m_tail(nullptr) {}
  ~slist() { clear(); }
  slist(const slist&) = delete;
  slist& operator=(const slist&) = delete;
  // The uncounted chain, as a counted head offers it: generic code sorts either through it.
  slist& chain() { return *this; }

  static L* link_of(T* e) { return e; }
  static T* element_of(L* l) { return static_cast<T*>(l); }

  bool empty() const { return m_tail == nullptr; }
  T* first() const { return m_tail ? element_of(m_tail->next) : nullptr; }
  T* last() const { return element_of(m_tail); }
  T* succ(T* e) const {
    L* l = link_of(e);
    return l == m_tail ? nullptr : element_of(l->next);
  }
  T* second() const {
    if (!m_tail || m_tail->next == m_tail) return nullptr;
    return element_of(m_tail->next->next);
  }
  iterator begin() const { return iterator(this, first()); }
  iterator end() const { return iterator(this, nullptr); }

  void prepend(T* a) {
    L* l = link_of(a);
    MORVIK_ASSERT_TEXT(!l->next, "! a->next", "a already in list!");
    if (m_tail) {
      l->next = m_tail->next;
      m_tail->next = l;
    } else {
      l->next = l;
      m_tail = l;
    }
  }

  void append(T* a) {
    prepend(a);
    m_tail = link_of(a);
  }

  bool try_append(T* a) {
    if (link_of(a)->next) return false;
    append(a);
    return true;
  }

  // Without a reference element, after means the front and before the end; a given reference
  // can only be followed, since the record has no way back to its predecessor.
  void insert(T* a, T* p, insert_mode mode) {
    if (!p) {
      if (mode == insert_mode::after)
        prepend(a);
      else
        append(a);
      return;
    }
    L* l = link_of(a);
    L* q = link_of(p);
    MORVIK_ASSERT_TEXT(!l->next, "! a->next", "a already in list!");
    MORVIK_ASSERT_TEXT(q->next, "p->next", "p not in list!");
    MORVIK_ASSERT_TEXT(mode == insert_mode::after, "dir == after",
                       "insert_mode before not supported for slist");
    l->next = q->next;
    q->next = l;
    if (q == m_tail) m_tail = l;
  }

  void insert_after(T* a, T* p) { insert(a, p, insert_mode::after); }

  T* pop_front() {
    MORVIK_ASSERT_TEXT(m_tail, "tail", "list empty!");
    return remove_first();
  }

  T* try_pop_front() { return m_tail ? remove_first() : nullptr; }

  // The caller has made sure the list is not empty.
  T* remove_first() {
    L* f = m_tail->next;
    if (f == m_tail)
      m_tail = nullptr;
    else
      m_tail->next = f->next;
    f->next = nullptr;
    return element_of(f);
  }

  T* remove_after(T* p) {
    if (!p) return pop_front();
    L* q = link_of(p);
    if (q == m_tail) return nullptr;
    L* f = q->next;
    MORVIK_ASSERT_TEXT(f, "f", "a not in list!");
    q->next = f->next;
    if (f == m_tail) m_tail = q;
    f->next = nullptr;
    return element_of(f);
  }

  void concat(slist& other) {
    L* o = other.m_tail;
    if (!o) return;
    if (m_tail) {
      L* f = m_tail->next;
      m_tail->next = o->next;
      o->next = f;
    }
    m_tail = o;
    other.m_tail = nullptr;
  }

  void reverse() {
    if (!m_tail || m_tail->next == m_tail) return;
    L* old_first = m_tail->next;
    L* before = m_tail;
    L* cur = old_first;
    do {
      L* n = cur->next;
      cur->next = before;
      before = cur;
      cur = n;
    } while (cur != old_first);
    m_tail = old_first;
  }

  void clear() {
    if (!m_tail) return;
    L* p = m_tail->next;
    m_tail->next = nullptr;
    while (p != m_tail) {
      L* n = p->next;
      p->next = nullptr;
      p = n;
    }
    m_tail = nullptr;
  }

  L* tail() const { return m_tail; }

 private:
  template <class, class>
  friend class counted_list;

  L* m_tail;
};

template <class T, class L = dlnk>
class dlist {
 public:
  typedef T element_type;
  typedef L link_type;
  typedef list_iterator<dlist, T> iterator;
  typedef dlist chain_type;

  dlist() : m_tail(nullptr) {}
  ~dlist() { clear(); }
  dlist(const dlist&) = delete;
  dlist& operator=(const dlist&) = delete;
  // The uncounted chain, as a counted head offers it: generic code sorts either through it.
  dlist& chain() { return *this; }

  static L* link_of(T* e) { return e; }
  static T* element_of(L* l) { return static_cast<T*>(l); }

  bool empty() const { return m_tail == nullptr; }
  T* first() const { return m_tail ? element_of(m_tail->next) : nullptr; }
  T* last() const { return element_of(m_tail); }
  T* succ(T* e) const {
    L* l = link_of(e);
    return l == m_tail ? nullptr : element_of(l->next);
  }
  T* second() const {
    if (!m_tail || m_tail->next == m_tail) return nullptr;
    return element_of(m_tail->next->next);
  }
  T* pred(T* a) const {
    L* l = link_of(a);
    if (!m_tail || l == m_tail->next) return nullptr;
    return element_of(l->prev);
  }
  iterator begin() const { return iterator(this, first()); }
  iterator end() const { return iterator(this, nullptr); }

  void prepend(T* a) {
    L* l = link_of(a);
    MORVIK_ASSERT_TEXT(!l->next, "! a->next", "a already in list!");
    if (m_tail) {
      L* f = m_tail->next;
      l->next = f;
      l->prev = m_tail;
      f->prev = l;
      m_tail->next = l;
    } else {
      l->next = l;
      l->prev = l;
      m_tail = l;
    }
  }

  void append(T* a) {
    prepend(a);
    m_tail = link_of(a);
  }

  bool try_append(T* a) {
    if (link_of(a)->next) return false;
    append(a);
    return true;
  }

  // Before the first element the new one becomes the first while tail stays; only an insertion
  // after the last element moves tail.
  void insert(T* a, T* p, insert_mode mode) {
    if (!p) {
      if (mode == insert_mode::after)
        prepend(a);
      else
        append(a);
      return;
    }
    L* l = link_of(a);
    L* q = link_of(p);
    MORVIK_ASSERT_TEXT(!l->next, "! a->next", "a already in list!");
    MORVIK_ASSERT_TEXT(q->next, "p->next", "p not in list!");
    if (mode == insert_mode::before) q = q->prev;
    l->next = q->next;
    l->prev = q;
    q->next->prev = l;
    q->next = l;
    if (mode == insert_mode::after && q == m_tail) m_tail = l;
  }

  T* pop_front() {
    MORVIK_ASSERT_TEXT(m_tail, "tail", "list empty!");
    return remove_first();
  }

  T* try_pop_front() { return m_tail ? remove_first() : nullptr; }

  // The caller has made sure the list is not empty.
  T* remove_first() {
    L* f = m_tail->next;
    if (f == m_tail) {
      m_tail = nullptr;
    } else {
      m_tail->next = f->next;
      f->next->prev = m_tail;
    }
    f->next = nullptr;
    f->prev = nullptr;
    return element_of(f);
  }

  void remove(T* a) {
    L* f = link_of(a);
    MORVIK_ASSERT_TEXT(f->next, "f", "a not in list!");
    if (f->next == f) {
      m_tail = nullptr;
    } else {
      f->prev->next = f->next;
      f->next->prev = f->prev;
      if (f == m_tail) m_tail = f->prev;
    }
    f->next = nullptr;
    f->prev = nullptr;
  }

  T* pop_back() {
    MORVIK_ASSERT_TEXT(m_tail, "tail", "list empty!");
    T* a = element_of(m_tail);
    remove(a);
    return a;
  }

  // Moves a's predecessor b directly behind a and returns b.
  T* swap_with_pred(T* a) {
    L* s = link_of(a);
    MORVIK_ASSERT_TEXT(s->next, "s", "a not in list");
    L* b = s->prev;
    MORVIK_ASSERT_TEXT(b != m_tail, "b != tail", "no predecessor");
    L* c = b->prev;
    L* d = s->next;
    // In a circle of two the order of the circle stays and only its ends change; relinking c
    // (which is a) and d (which is b) there would tie b to itself.
    if (c != s) {
      c->next = s;
      s->next = b;
      b->next = d;
      d->prev = b;
      b->prev = s;
      s->prev = c;
    }
    if (s == m_tail) m_tail = b;
    return element_of(b);
  }

  void concat(dlist& other) {
    L* o = other.m_tail;
    if (!o) return;
    if (m_tail) {
      L* f1 = m_tail->next;
      L* f2 = o->next;
      m_tail->next = f2;
      f2->prev = m_tail;
      o->next = f1;
      f1->prev = o;
    }
    m_tail = o;
    other.m_tail = nullptr;
  }

  void reverse() {
    if (!m_tail || m_tail->next == m_tail) return;
    L* old_first = m_tail->next;
    L* p = old_first;
    do {
      L* n = p->next;
      p->next = p->prev;
      p->prev = n;
      p = n;
    } while (p != old_first);
    m_tail = old_first;
  }

  void clear() {
    if (!m_tail) return;
    L* p = m_tail->next;
    m_tail->next = nullptr;
    m_tail->prev = nullptr;
    while (p != m_tail) {
      L* n = p->next;
      p->next = nullptr;
      p->prev = nullptr;
      p = n;
    }
    m_tail = nullptr;
  }

  L* tail() const { return m_tail; }

 private:
  template <class, class>
  friend class counted_list;

  L* m_tail;
};

// Deletes the elements of a counted list from the first to the last; each element's destructor
// ends with its link checks, so an element still on another list stops the walk there.
template <class Counted>
void destroy_counted(Counted& list) {
  while (list.m_count != 0) {
    --list.m_count;
    auto* e = list.m_chain.try_pop_front();
    if (!e) break;
    mem_delete(e);
  }
}

// The count and every operation that the two counted heads share. List is the counted head
// itself (islist or ilist), so that concat takes only its own kind and dispose frees the whole
// head; Chain is its uncounted head, whose every link and unlink the count follows.
template <class List, class Chain>
class counted_list {
 public:
  typedef typename Chain::element_type element_type;
  typedef typename Chain::link_type link_type;
  typedef Chain chain_type;
  typedef typename chain_type::iterator iterator;
  typedef element_type T;

  counted_list() : m_count(0) {}
  ~counted_list() { clear(); }
  counted_list(const counted_list&) = delete;
  counted_list& operator=(const counted_list&) = delete;

  int32_t count() const { return m_count; }
  bool empty() const { return m_chain.empty(); }
  T* first() const { return m_chain.first(); }
  T* last() const { return m_chain.last(); }
  T* succ(T* e) const { return m_chain.succ(e); }
  T* second() const { return m_chain.second(); }
  iterator begin() const { return m_chain.begin(); }
  iterator end() const { return m_chain.end(); }
  chain_type& chain() { return m_chain; }

  T* append(T* a) {
    m_chain.append(a);
    ++m_count;
    return a;
  }
  T* prepend(T* a) {
    m_chain.prepend(a);
    ++m_count;
    return a;
  }
  bool try_append(T* a) {
    if (!m_chain.try_append(a)) return false;
    ++m_count;
    return true;
  }
  T* insert(T* a, T* p, insert_mode mode) {
    m_chain.insert(a, p, mode);
    ++m_count;
    return a;
  }

  // Null for an empty list; never fails.
  T* pop_front() {
    if (m_count == 0) return nullptr;
    T* e = m_chain.try_pop_front();
    if (e) --m_count;
    return e;
  }
  T* try_pop_front() { return pop_front(); }
  // The caller has made sure the list is not empty.
  T* remove_first() {
    --m_count;
    return m_chain.remove_first();
  }

  void concat(List& other) {
    m_chain.concat(other.m_chain);
    m_count += other.m_count;
    other.m_count = 0;
  }
  void reverse() { m_chain.reverse(); }
  // The first element becomes the last.
  void rotate() {
    if (m_chain.m_tail) m_chain.m_tail = m_chain.m_tail->next;
  }

  // The list afterwards holds exactly e; elements it held before are unlinked first.
  void from_element(T* e) {
    clear();
    append(e);
  }

  void clear() {
    m_chain.clear();
    m_count = 0;
  }
  void destroy() { destroy_counted(*this); }
  // For a head that lives in a morvik_mem block of its own: unlinks, then frees the head itself.
  void dispose(bool free_memory) {
    clear();
    if (free_memory) mem_delete(static_cast<List*>(this));
  }

 protected:
  chain_type m_chain;
  int32_t m_count;

 private:
  template <class Counted>
  friend void destroy_counted(Counted& list);
};

// Counted singly linked list {tail, count}. Every operation that links or unlinks keeps the
// count; chain() gives the uncounted head for moves that keep the set of elements (sorting).
template <class T, class L = slnk>
class islist : public counted_list<islist<T, L>, slist<T, L>> {
 public:
  T* insert_after(T* a, T* p) { return this->insert(a, p, insert_mode::after); }
  T* remove_after(T* p) {
    T* e = this->m_chain.remove_after(p);
    if (e) --this->m_count;
    return e;
  }
};

// Counted doubly linked list {tail, count}, with every operation of dlist keeping the count.
template <class T, class L = dlnk>
class ilist : public counted_list<ilist<T, L>, dlist<T, L>> {
 public:
  T* pred(T* a) const { return this->m_chain.pred(a); }
  void remove(T* a) {
    this->m_chain.remove(a);
    --this->m_count;
  }
  T* pop_back() {
    T* a = this->m_chain.pop_back();
    --this->m_count;
    return a;
  }
  T* swap_with_pred(T* a) { return this->m_chain.swap_with_pred(a); }
};

}  // namespace morvik

#endif
