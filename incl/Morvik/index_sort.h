// The natural merge sort of list_sort.h on an array of 32-bit indices: the same runs, the
// same comparisons in the same order and so the same places for equal keys, with the runs held in
// arrays that are read and written in sequence instead of chains of scattered links.
// Invariant: every step below mirrors one of list_sorter's; change both or neither.
#ifndef MORVIK_INDEX_SORT_H
#define MORVIK_INDEX_SORT_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Morvik/assertion.h"

namespace morvik {

template <class Less>
class index_merge_sorter {
 public:
  // Disorder up to this many elements in one run is absorbed by insertion, as in the list sort.
  static const int32_t INSERTION_LIMIT = 20;

  index_merge_sorter(std::vector<int32_t>& order, Less& less) : m_order(order), m_less(less) {}

  void run() {
    const size_t total = m_order.size();
    if (total < 2) return;
    MORVIK_ASSERT_TEXT(!m_less(m_order[0], m_order[0]), "! cmp.less_than(first,first)",
                       "illegal less_than method");
    // The current run grows at both ends from the middle; a merge only appends. The buffer is
    // left uninitialised: most of its lower half is never touched.
    m_center = total;
    m_buffer.reset(new int32_t[2 * total + 1]);
    m_run = m_buffer.get();
    m_next = 0;
    start_run(take());
    if (m_next == total) {
      for (size_t i = m_head; i < m_tail; ++i) m_order[i - m_head] = m_run[i];
      return;
    }
    // The bottom record holds no elements; its level 0 never equals a run's.
    m_stack.push_back(Run{0, 0, 0});
    int32_t n = 2;
    while (m_next < total) {
      int32_t e = take();
      ++n;
      if (place_in_run(e, n)) continue;
      close_run();
      if (!start_run(e)) break;
      n = 2;
    }
    finish();
  }

 private:
  // A sorted run on the stack: its elements stand at m_order[start, start + length). The runs
  // lie side by side, oldest first, over elements already taken, so the stack never overwrites
  // input that is still to be read.
  struct Run {
    size_t start;
    size_t length;
    int32_t level;
  };

  int32_t take() { return m_order[m_next++]; }

  // Starts the current run with e and the next element, ordered by one comparison; false when
  // no further element was left.
  bool start_run(int32_t e) {
    m_head = m_tail = m_center;
    m_run[m_tail++] = e;
    if (m_next == m_order.size()) return false;
    int32_t f = take();
    if (m_less(m_run[m_head], f))
      m_run[m_tail++] = f;
    else
      m_run[--m_head] = f;
    return true;
  }

  // Ties as in the list sort: equal to the first goes in front of it, equal to elements inside
  // goes in front of them, equal to the last (but above the first) goes behind it.
  bool place_in_run(int32_t e, int32_t n) {
    if (!m_less(m_run[m_head], e)) {
      m_run[--m_head] = e;
      return true;
    }
    if (!m_less(e, m_run[m_tail - 1])) {
      m_run[m_tail++] = e;
      return true;
    }
    if (n > INSERTION_LIMIT) return false;
    size_t x = m_head;
    for (;;) {
      size_t y = x + 1;
      if (y == m_tail - 1 || !m_less(m_run[y], e)) break;
      x = y;
    }
    for (size_t i = m_tail; i > x + 1; --i) m_run[i] = m_run[i - 1];
    m_run[x + 1] = e;
    ++m_tail;
    return true;
  }

  // Moves the current run onto the stack as a record of the given level; the run ends empty.
  void push(int32_t level) {
    const Run& top = m_stack.back();
    size_t start = top.start + top.length;
    for (size_t i = m_head; i < m_tail; ++i) m_order[start + i - m_head] = m_run[i];
    m_stack.push_back(Run{start, m_tail - m_head, level});
    m_head = m_tail = m_center;
  }

  // Merges the two newest runs into the current run; on equal keys the older run's element,
  // which came earlier in the input, goes first.
  void merge_top() {
    Run newer = m_stack[m_stack.size() - 1];
    Run older = m_stack[m_stack.size() - 2];
    size_t x = newer.start, x_end = newer.start + newer.length;
    size_t y = older.start, y_end = older.start + older.length;
    for (;;) {
      if (m_less(m_order[x], m_order[y])) {
        m_run[m_tail++] = m_order[x++];
        if (x == x_end) {
          while (y < y_end) m_run[m_tail++] = m_order[y++];
          break;
        }
      } else {
        m_run[m_tail++] = m_order[y++];
        if (y == y_end) {
          while (x < x_end) m_run[m_tail++] = m_order[x++];
          break;
        }
      }
    }
    m_stack.pop_back();
    m_stack.pop_back();
  }

  // Pushes the current run as level 1 and merges while the two newest runs have equal levels.
  void close_run() {
    push(1);
    for (;;) {
      int32_t level = m_stack[m_stack.size() - 1].level;
      if (level != m_stack[m_stack.size() - 2].level) break;
      merge_top();
      push(2 * level);
    }
  }

  // Merges what is left from the newest down; the one run left starts at m_order[0].
  void finish() {
    push(1);
    while (m_stack.size() > 2) {
      merge_top();
      push(1);
    }
  }

  std::vector<int32_t>& m_order;
  Less& m_less;
  std::unique_ptr<int32_t[]> m_buffer;
  int32_t* m_run = nullptr;
  std::vector<Run> m_stack;
  size_t m_center = 0;
  size_t m_head = 0;
  size_t m_tail = 0;
  size_t m_next = 0;
};

// Sorts the indices in order so that no index is followed by one that less(a, b) puts before it,
// leaving them exactly where list_sort leaves list elements of the same keys in the same order.
template <class Less>
void index_merge_sort(std::vector<int32_t>& order, Less less) {
  index_merge_sorter<Less> sorter(order, less);
  sorter.run();
}

}  // namespace morvik

#endif
