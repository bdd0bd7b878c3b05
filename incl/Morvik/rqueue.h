// The monotone bucket (radix) priority queue of the router's path searches: 32 buckets of
// intrusive items with non-negative 32-bit priorities, redistributed from the lowest non-empty
// bucket when buckets 0 and 1 run empty; irqueue also owns its items and the lists of popped and
// spare ones. Invariant: every item in bucket b has m_low[b] <= prio <= m_high[b], and no item has
// a priority below m_low[0] (the last minimum redistributed). The priority member may also be
// 64 bits wide: the queue then has 64 buckets and orders priorities below 2^31 exactly as the
// 32-bit queue does.
#ifndef MORVIK_RQUEUE_H
#define MORVIK_RQUEUE_H

#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>

#include "Morvik/assertion.h"
#include "Morvik/links.h"
#include "Morvik/listbase.h"
#include "Morvik/memory.h"

namespace morvik {

const int RQUEUE_BUCKETS = 32;
// The bounds of an empty range: no priority lies in it.
const int32_t RQUEUE_EMPTY_LOW = 2147483647;
const int32_t RQUEUE_EMPTY_HIGH = -1;

// Bit length of every byte value (0 for 0, 8 for 128..255), and the bounds of a new queue:
// entries 0..31 the lower bounds 0, 1, 2, 4 ... 2^30, entries 32..63 the upper bounds 0, 1, 3,
// 7 ... 2^31 - 1.
extern const int32_t rqueue_bit_length[256];
extern const int32_t rqueue_initial_bounds[2 * RQUEUE_BUCKETS];

// Bit length of a non-negative d: the byte table after shifting d below 256 (or the count of
// leading zeros where the compiler offers it, which gives the same length in one step).
inline int32_t rqueue_bits(int64_t d) {
#if defined(__GNUC__) || defined(__clang__)
  return d == 0 ? 0 : 64 - __builtin_clzll(static_cast<uint64_t>(d));
#else
  int32_t b = 0;
  while (d >= 256) {
    d >>= 8;
    b += 8;
  }
  return b + rqueue_bit_length[d];
#endif
}

// Reports an insertion below the queue's lower bound; never returns.
[[noreturn]] void rqueue_too_low(int32_t prio, int32_t low0);
[[noreturn]] void rqueue_too_low(int64_t prio, int64_t low0);
// Reports a redistribution index outside the bit-length table; never returns.
[[noreturn]] void rqueue_illegal_index();

// T derives from the link record L and carries its signed priority (32 or 64 bits) in the
// member PRIO.
template <class T, auto PRIO, class L = dlnk>
class rqueue {
 public:
  typedef dlist<T, L> bucket_list;
  typedef ilist<T, L> item_list;
  typedef std::remove_cv_t<std::remove_reference_t<decltype(std::declval<T&>().*PRIO)>> prio_type;
  static_assert(std::is_same<prio_type, int32_t>::value || std::is_same<prio_type, int64_t>::value,
                "a queue priority is a 32-bit or 64-bit signed integer");
  // One bucket per bit of the priority: 32 for the 32-bit queue.
  static constexpr int BUCKETS = static_cast<int>(sizeof(prio_type) * 8);
  static constexpr prio_type EMPTY_LOW = std::numeric_limits<prio_type>::max();
  static constexpr prio_type EMPTY_HIGH = -1;

  rqueue() { reset(); }
  rqueue(const rqueue&) = delete;
  rqueue& operator=(const rqueue&) = delete;
  // The items are only unlinked; they belong to the caller.
  ~rqueue() {
    if (m_count != 0)
      for (int b = 0; b < BUCKETS; ++b) m_buckets[b].clear();
  }

  int32_t count() const { return m_count; }
  bool empty() const { return m_count == 0; }
  prio_type low(int b) const { return m_low[b]; }
  prio_type high(int b) const { return m_high[b]; }
  bool sorted(int b) const { return m_sorted[b] != 0; }
  const bucket_list& bucket(int b) const { return m_buckets[b]; }

  int bucket_of(prio_type p) const {
    // Both are non-negative once p passes the check, so the difference cannot overflow.
    if (p < m_low[0]) rqueue_too_low(p, m_low[0]);
    int64_t d = static_cast<int64_t>(p) - m_low[0];
    int b = rqueue_bits(d);
    while (b < BUCKETS - 1 && p > m_high[b]) ++b;
    return b;
  }

  void insert(T* item) {
    insert_in_bucket(item, bucket_of(item->*PRIO));
    ++m_count;
  }

  // Equal priorities at the front of a bucket: the item put in last becomes the first, so among
  // them the newest leaves first; a larger one goes to the end.
  void insert_in_bucket(T* item, int b) {
    bucket_list& list = m_buckets[b];
    T* f = list.first();
    if (f && item->*PRIO > f->*PRIO) {
      T* last = list.last();
      list.append(item);
      if (item->*PRIO < last->*PRIO) m_sorted[b] = 0;
    } else {
      list.prepend(item);
    }
  }

  T* pop_min() {
    T* item = m_buckets[0].try_pop_front();
    if (!item) item = m_buckets[1].try_pop_front();
    if (!item && m_count != 0) {
      redistribute();
      item = m_buckets[0].try_pop_front();
    }
    if (item) --m_count;
    return item;
  }

  // The caller has already lowered the item's priority from old_prio. False when the new
  // priority lies below the queue's bound: the item is then dropped from the queue.
  bool decrease_key(T* item, prio_type old_prio) {
    int bo = bucket_of(old_prio);
    prio_type p = item->*PRIO;
    bucket_list& list = m_buckets[bo];
    if (p < m_low[0]) {
      list.remove(item);
      --m_count;
      return false;
    }
    int bn = bucket_of(p);
    if (bn != bo) {
      list.remove(item);
      insert_in_bucket(item, bn);
      return true;
    }
    if (!m_sorted[bo]) return true;
    T* first = list.first();
    T* pred = list.pred(item);
    if (pred && pred->*PRIO > p) {
      if (p > first->*PRIO) {
        m_sorted[bo] = 0;
      } else {
        list.remove(item);
        list.prepend(item);
      }
      return true;
    }
    T* succ = list.succ(item);
    if (item == first || !succ || !(succ->*PRIO < p)) return true;
    if (p >= first->*PRIO) {
      list.remove(item);
      list.append(item);
    } else {
      m_sorted[bo] = 0;
    }
    return true;
  }

  // Moves every queued item onto the list (bucket by bucket) and resets the queue.
  void drain(item_list& list) {
    for (int b = 0; b < BUCKETS; ++b)
      while (T* item = m_buckets[b].try_pop_front()) list.append(item);
    reset();
  }

 protected:
  // Bucket 0 holds 0 alone, bucket i holds 2^(i-1) .. 2^i - 1: the constant table for 32 bits.
  void reset() {
    m_count = 0;
    for (int b = 0; b < BUCKETS; ++b) {
      if (b < RQUEUE_BUCKETS) {
        m_low[b] = rqueue_initial_bounds[b];
        m_high[b] = rqueue_initial_bounds[RQUEUE_BUCKETS + b];
      } else {
        m_low[b] = static_cast<prio_type>(static_cast<uint64_t>(1) << (b - 1));
        m_high[b] = static_cast<prio_type>((static_cast<uint64_t>(1) << b) - 1);
      }
      m_sorted[b] = 1;
    }
  }

 private:
  void redistribute();
  prio_type minimum_of(int j, bool& spread);
  int set_bounds(prio_type min, prio_type hi, int j);

  int32_t m_count;
  bucket_list m_buckets[BUCKETS];
  prio_type m_low[BUCKETS];
  prio_type m_high[BUCKETS];
  unsigned char m_sorted[BUCKETS];
  // Slots of a spread bucket: only buckets narrower than 32 priorities are spread.
  bucket_list m_aux[RQUEUE_BUCKETS];
};

// The least priority of bucket j. An unsorted bucket narrower than 32 priorities is first spread
// over the auxiliary lists by prio - lo (spread is then set), which sorts it on the way.
template <class T, auto PRIO, class L>
typename rqueue<T, PRIO, L>::prio_type rqueue<T, PRIO, L>::minimum_of(int j, bool& spread) {
  bucket_list& list = m_buckets[j];
  prio_type lo = m_low[j];
  prio_type hi = m_high[j];
  spread = false;
  if (m_sorted[j]) return list.first()->*PRIO;
  if ((int64_t)hi - lo < 32) {
    while (T* item = list.try_pop_front()) {
      int64_t slot = (int64_t)(item->*PRIO) - lo;
      if (slot < 0 || slot >= RQUEUE_BUCKETS) rqueue_illegal_index();
      m_aux[slot].append(item);
    }
    spread = true;
    int slot = 0;
    while (m_aux[slot].empty()) ++slot;
    return lo + slot;
  }
  prio_type min = EMPTY_LOW;
  for (T* item = list.first(); item; item = list.succ(item)) {
    if (item->*PRIO < min) min = item->*PRIO;
    if (min == lo) break;
  }
  return min;
}

// Buckets 0, 1, 2 ... get [min], [min+1], [min+2, min+3], [min+4, min+7] ... while their lower
// bound stays within hi, the last cut to hi; the rest up to j get the empty range. Returns the
// last new bucket.
// Widths and bounds are compared as differences from min (min <= hi, both non-negative), which
// cannot overflow even for 64-bit priorities.
template <class T, auto PRIO, class L>
int rqueue<T, PRIO, L>::set_bounds(prio_type min, prio_type hi, int j) {
  int last = 0;
  m_low[0] = min;
  m_high[0] = min;
  uint64_t span = static_cast<uint64_t>(hi) - static_cast<uint64_t>(min);
  uint64_t width = 1;
  for (int b = 1; b <= j; ++b) {
    if (width > span) break;
    uint64_t lo = width;  // offset from min
    m_low[b] = static_cast<prio_type>(static_cast<uint64_t>(min) + lo);
    uint64_t high = lo + (width - 1);
    m_high[b] = static_cast<prio_type>(static_cast<uint64_t>(min) + (high < span ? high : span));
    last = b;
    width *= 2;
  }
  m_high[last] = hi;
  for (int b = last + 1; b <= j; ++b) {
    m_low[b] = EMPTY_LOW;
    m_high[b] = EMPTY_HIGH;
  }
  return last;
}

template <class T, auto PRIO, class L>
void rqueue<T, PRIO, L>::redistribute() {
  int j = 2;
  while (j < BUCKETS && m_buckets[j].empty()) ++j;
  MORVIK_ASSERT(j < BUCKETS, "count of a queue without items");
  prio_type lo = m_low[j];
  prio_type hi = m_high[j];
  bool spread = false;
  prio_type min = minimum_of(j, spread);
  bool was_sorted = m_sorted[j] != 0;
  int last = set_bounds(min, hi, j);
  bucket_list& list = m_buckets[j];
  bool all_sorted = true;
  if ((int64_t)hi - min < 256) {
    if (spread) {
      // Whole slots in increasing priority: every new bucket receives its items sorted.
      for (int64_t slot = 0; slot <= (int64_t)hi - lo; ++slot) {
        bucket_list& s = m_aux[slot];
        if (s.empty()) continue;
        m_buckets[rqueue_bits(lo + slot - min)].concat(s);
      }
    } else {
      while (T* item = list.try_pop_front()) {
        int64_t d = (int64_t)(item->*PRIO) - min;
        if (d < 0 || d >= 256) rqueue_illegal_index();
        m_buckets[rqueue_bits(d)].append(item);
      }
      all_sorted = was_sorted;
    }
  } else {
    while (T* item = list.try_pop_front()) {
      // The highest of buckets 0 .. last whose lower bound lies at or below the item: bucket
      // b >= 1 starts at min + 2^(b-1), so that is the bit length of prio - min, cut to the last
      // new bucket (never one of the empty ranges beyond it, whose lower bound is the largest
      // priority and would lose such an item to bucket_of).
      int b = rqueue_bits(static_cast<int64_t>(item->*PRIO) - min);
      if (b > last) b = last;
      m_buckets[b].append(item);
    }
    all_sorted = false;
  }
  for (int b = 0; b <= last; ++b) {
    bucket_list& nb = m_buckets[b];
    m_sorted[b] = all_sorted || nb.first() == nb.last();
  }
}

// The owning form: deletes every item it ever held, whether queued, popped or spare.
template <class T, auto PRIO, class L = dlnk>
class irqueue : public rqueue<T, PRIO, L> {
 public:
  typedef rqueue<T, PRIO, L> queue_type;
  typedef typename queue_type::item_list item_list;

  irqueue() {}
  ~irqueue() noexcept(false) {
    queue_type::drain(m_spare);
    m_spare.concat(m_popped);
    m_spare.destroy();
    m_popped.clear();
    m_spare.clear();
  }

  // Items taken out of the queue that the search still needs, and items kept for reuse.
  item_list& popped() { return m_popped; }
  item_list& spare() { return m_spare; }

  // Deletes every queued, popped and spare item and resets the queue.
  void destroy() {
    queue_type::drain(m_spare);
    m_spare.concat(m_popped);
    m_spare.destroy();
  }

 private:
  item_list m_popped;
  item_list m_spare;
};

}  // namespace morvik

#endif
