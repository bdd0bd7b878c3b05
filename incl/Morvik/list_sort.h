// The natural merge sort of the intrusive lists: runs are grown at both ends and, while short, by
// insertion, then merged on a stack whose levels keep the merges balanced. Canonical orders,
// output sections and fingerprints depend on where it puts equal elements, so every comparison
// below is made in exactly this order. Invariant: the sort is not stable; do not "fix" it.
// index_sort.h repeats it step for step on arrays of indices: change both or neither.
#ifndef MORVIK_LIST_SORT_H
#define MORVIK_LIST_SORT_H

#include <cstdint>
#include <new>

#include "Morvik/assertion.h"
#include "Morvik/listbase.h"
#include "Morvik/memory.h"

namespace morvik {

// One sorted run on the run stack; its elements sit in a counted head whose count the sort leaves
// at 0 (only chain moves are used).
template <class RunList>
struct list_sort_run : slnk {
  typedef typename RunList::chain_type chain_type;

  RunList m_elements;
  int32_t m_level;

  explicit list_sort_run(int32_t level) : m_level(level) {}

  static list_sort_run* take_list(chain_type& list, int32_t level) {
    void* p = morvik_mem.allocate(sizeof(list_sort_run), alignof(list_sort_run) > 4 ? 8 : 4,
                                  "list_sort/80");
    list_sort_run* run = new (p) list_sort_run(level);
    run->m_elements.chain().concat(list);
    return run;
  }

  chain_type& elements() { return m_elements.chain(); }

  void dispose() {
    m_elements.clear();
    this->~list_sort_run();
    morvik_mem.free(this, sizeof(list_sort_run));
  }
};

// The counted head of a run has the link kind of the sorted list.
template <class List>
struct list_sort_kind;
template <class T, class L>
struct list_sort_kind<slist<T, L>> {
  typedef islist<T, L> run_list;
};
template <class T, class L>
struct list_sort_kind<islist<T, L>> {
  typedef islist<T, L> run_list;
};
template <class T, class L>
struct list_sort_kind<dlist<T, L>> {
  typedef ilist<T, L> run_list;
};
template <class T, class L>
struct list_sort_kind<ilist<T, L>> {
  typedef ilist<T, L> run_list;
};

// Appends the two sorted, non-empty runs to result in merged order; both end empty. On equal keys
// (neither less_than) the element of the older run, which came earlier in the input, goes first.
template <class Chain, class Cmp>
void list_sort_merge(Chain& result, Chain& newer, Chain& older, Cmp& cmp) {
  auto* x = newer.first();
  auto* y = older.first();
  for (;;) {
    if (cmp.less_than(x, y)) {
      result.append(newer.remove_first());
      if (newer.empty()) {
        result.concat(older);
        return;
      }
      x = newer.first();
    } else {
      result.append(older.remove_first());
      if (older.empty()) {
        result.concat(newer);
        return;
      }
      y = older.first();
    }
  }
}

template <class RunList, class Cmp>
class list_sorter {
 public:
  typedef typename RunList::chain_type chain_type;
  typedef typename RunList::element_type element_type;
  typedef list_sort_run<RunList> run_type;

  // Disorder up to this many elements in one run is absorbed by insertion.
  static const int32_t INSERTION_LIMIT = 20;

  list_sorter(chain_type& list, Cmp& cmp) : m_list(list), m_cmp(cmp), m_pending(nullptr) {}

  // A comparison that fails (a hook that throws) leaves every element back on the list, in some
  // order, so that its owner can still delete them; normally everything is back already.
  ~list_sorter() noexcept(false) {
    if (m_pending) m_list.append(m_pending);
    m_list.concat(m_run);
    while (run_type* r = m_stack.pop_front()) {
      m_list.concat(r->elements());
      r->dispose();
    }
  }

  void run() {
    if (m_list.empty() || m_list.first() == m_list.last()) return;
    element_type* first = m_list.first();
    MORVIK_ASSERT_TEXT(!m_cmp.less_than(first, first), "! cmp.less_than(first,first)",
                       "illegal less_than method");
    start_run(m_list.remove_first());
    if (m_list.empty()) {
      m_list.concat(m_run);
      return;
    }
    push_bottom();
    int32_t n = 2;
    while (element_type* e = m_list.try_pop_front()) {
      ++n;
      m_pending = e;
      if (place_in_run(e, n)) {
        m_pending = nullptr;
        continue;
      }
      close_run();
      m_pending = nullptr;
      if (!start_run(e)) break;
      n = 2;
    }
    finish();
  }

 private:
  // Starts the current run with e and the next element of the list, ordered by one comparison;
  // false when the list held no further element.
  bool start_run(element_type* e) {
    m_run.append(e);
    element_type* f = m_list.try_pop_front();
    if (!f) return false;
    m_pending = f;
    bool ascending = m_cmp.less_than(m_run.first(), f);
    m_pending = nullptr;
    if (ascending)
      m_run.append(f);
    else
      m_run.prepend(f);
    return true;
  }

  // Ties: an element equal to the run's first goes in front of it, one equal to elements inside
  // goes in front of them, one equal to the last (but above the first) goes behind it.
  bool place_in_run(element_type* e, int32_t n) {
    if (!m_cmp.less_than(m_run.first(), e)) {
      m_run.prepend(e);
      return true;
    }
    if (!m_cmp.less_than(e, m_run.last())) {
      m_run.append(e);
      return true;
    }
    if (n > INSERTION_LIMIT) return false;
    element_type* x = m_run.first();
    for (;;) {
      element_type* y = m_run.succ(x);
      if (y == m_run.last() || !m_cmp.less_than(y, e)) break;
      x = y;
    }
    m_run.insert(e, x, insert_mode::after);
    return true;
  }

  // Pushes the current run's elements as a record of the given level; the run ends empty.
  void push(int32_t level) { m_stack.prepend(run_type::take_list(m_run, level)); }

  // The bottom record holds no elements; its level 0 never equals a run's, so merging by level
  // stops above it.
  void push_bottom() {
    chain_type none;
    m_stack.prepend(run_type::take_list(none, 0));
  }

  // Merges the two newest runs into the current run; they stay on the stack until the merge is
  // done, so a failing comparison still finds their elements.
  void merge_top() {
    run_type* newer = m_stack.first();
    run_type* older = m_stack.second();
    list_sort_merge(m_run, newer->elements(), older->elements(), m_cmp);
    m_stack.pop_front()->dispose();
    m_stack.pop_front()->dispose();
  }

  // Pushes the current run as level 1 and merges while the two newest runs have equal levels.
  void close_run() {
    push(1);
    for (;;) {
      run_type* newest = m_stack.first();
      int32_t level = newest->m_level;
      if (level != m_stack.second()->m_level) break;
      merge_top();
      push(2 * level);
    }
  }

  void finish() {
    push(1);
    while (m_stack.count() > 2) {
      merge_top();
      push(1);
    }
    run_type* top = m_stack.pop_front();
    m_list.concat(top->elements());
    top->dispose();
    m_stack.pop_front()->dispose();
  }

  chain_type& m_list;
  Cmp& m_cmp;
  chain_type m_run;
  islist<run_type> m_stack;
  // The element taken off the list and not yet placed while a comparison decides where it goes.
  element_type* m_pending;
};

// Sorts an slist, islist, dlist or ilist in place so that no element is followed by one that is
// cmp.less_than it; a counted list keeps its count.
template <class List, class Cmp>
void list_sort(List& list, Cmp cmp) {
  list_sorter<typename list_sort_kind<List>::run_list, Cmp> sorter(list.chain(), cmp);
  sorter.run();
}

}  // namespace morvik

#endif
