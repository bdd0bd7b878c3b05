// Least-significant-byte radix sort of an intrusive list by a non-negative 32-bit key: one pass
// per key byte through 256 bucket lists of the list's own link kind, stopping after the highest
// byte any key uses. A sorter lives for one sort. Invariant: every pass keeps the order of
// elements with the same byte, so equal keys keep their input order.
#ifndef MORVIK_RADIX_SORT_H
#define MORVIK_RADIX_SORT_H

#include <cstdint>

#include "Morvik/assertion.h"
#include "Morvik/listbase.h"

namespace morvik {

// List is an slist, islist, dlist or ilist; key(e) gives the element's key as a 32-bit integer.
template <class List, class Key>
class radix_sort {
 public:
  typedef typename List::chain_type chain_type;
  typedef typename List::element_type element_type;

  static const int BUCKETS = 256;

  explicit radix_sort(Key key = Key()) : m_max_key(0), m_count(0), m_key(key) {}
  radix_sort(const radix_sort&) = delete;
  radix_sort& operator=(const radix_sort&) = delete;

  void sort(List& list) {
    chain_type& l = list.chain();
    int low = BUCKETS;
    int high = 0;
    while (element_type* e = l.try_pop_front()) {
      int32_t k = m_key(e);
      if (k > m_max_key) {
        m_max_key = k;
      } else if (k < 0) {
        give_back(l, e);
        MORVIK_ASSERT_TEXT(k >= 0, "p >= 0", "key must not be negative");
      }
      int b = k & 255;
      m_buckets[b].append(e);
      ++m_count;
      if (b < low) low = b;
      if (b > high) high = b;
    }
    gather(l, low, high);
    for (int shift = 8; shift <= 24; shift += 8) {
      m_max_key >>= 8;
      if (m_max_key == 0) break;
      pass(list, shift);
    }
  }

  // One redistribution by the key byte at shift. Short lists gather only the buckets used.
  void pass(List& list, int shift) {
    chain_type& l = list.chain();
    if (m_count < BUCKETS) {
      int low = BUCKETS;
      int high = 0;
      while (element_type* e = l.try_pop_front()) {
        int b = (m_key(e) >> shift) & 255;
        m_buckets[b].append(e);
        if (b < low) low = b;
        if (b > high) high = b;
      }
      gather(l, low, high);
    } else {
      while (element_type* e = l.try_pop_front()) m_buckets[(m_key(e) >> shift) & 255].append(e);
      gather(l, 0, BUCKETS - 1);
    }
  }

 private:
  void gather(chain_type& l, int low, int high) {
    for (int b = low; b <= high; ++b) l.concat(m_buckets[b]);
  }

  // Before a failed key check: every element goes back on the list (in no particular order), so
  // that the list's owner still finds and deletes all of them.
  void give_back(chain_type& l, element_type* e) {
    l.append(e);
    gather(l, 0, BUCKETS - 1);
  }

  int32_t m_max_key;
  int32_t m_count;
  chain_type m_buckets[BUCKETS];
  Key m_key;
};

}  // namespace morvik

#endif
