// Hash lists: an index over the elements of an intrusive counted list by one key field of theirs
// (a `string` name or an int id), with no chains of its own. The elements of one bucket stand
// next to each other in the list, and the table remembers the first of each bucket.
// The buckets decide the list order and stay at their first size; a second, open-addressed index
// that doubles as it fills finds the elements, so a lookup stays constant on average however many
// elements the table holds, and finds the very element the walk along the bucket's run would.
// Invariant: every bucket's elements form one run in the element list, starting at m_keys[b];
// elements must enter the list only through insert while the table is in use.
#ifndef MORVIK_HASH_LIST_H
#define MORVIK_HASH_LIST_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Morvik/assertion.h"
#include "Morvik/h_array.h"
#include "Morvik/listbase.h"

namespace morvik {

template <class M>
struct hash_list_member;
template <class K, class B>
struct hash_list_member<K B::*> {
  typedef K key_type;
};

// T: the element type; KEY: its key field as a member pointer (&Switch::m_name); L: the link
// record of the element list.
template <class T, auto KEY, class L = slnk>
class hash_list {
 public:
  typedef typename hash_list_member<decltype(KEY)>::key_type key_type;
  typedef islist<T, L> list_type;

  // (sqrt(5) - 1) * 2147483647 in double precision, truncated.
  static constexpr uint32_t MULTIPLIER = 0x9E3779B8u;
  static constexpr size_t NO_INDEX = 2147483647;

  hash_list() : m_list(&m_own) {}
  ~hash_list() { destroy(); }
  hash_list(const hash_list&) = delete;
  hash_list& operator=(const hash_list&) = delete;

  // list null keeps the current element list (at first the table's own one).
  void init(size_t n, list_type* list, T* probe) {
    // Checked before anything changes, so a refused init leaves the table as it was.
    MORVIK_ASSERT_TEXT(m_keys == nullptr, "m_keys == 0", "init too late use destroy first");
    if (list) m_list = list;
    m_probe = probe;
    m_multiplier = MULTIPLIER;
    unsigned bits = hash_table_bits(n, 2);
    m_size = (size_t)1 << bits;
    m_shift = 32 - bits;
    m_keys = static_cast<T**>(hash_table_allocate(m_size));
  }

  // The top bits of the 32-bit product, the same in every build.
  size_t bucket_of(const key_type& key) const {
    uint32_t h = (uint32_t)hash_utils::hash_int(key);
    return (size_t)((uint32_t)(h * m_multiplier) >> m_shift);
  }

  // The element the walk along the key's bucket run would find first, or null; the key's bucket
  // becomes m_index.
  T* lookup() {
    MORVIK_ASSERT(m_keys != nullptr, "no hashtable, init first");
    MORVIK_ASSERT(m_probe != nullptr, "no key probe");
    const key_type& key = m_probe->*KEY;
    m_index = bucket_of(key);
    if (!m_keys[m_index]) return nullptr;
    return m_found[find_slot(key, index_hash(key))].element;
  }

  // A bucket's first element goes to the front of the list, the others directly after it, so
  // the list order follows the order in which buckets were first used.
  void insert(T* e, bool after_lookup) {
    MORVIK_ASSERT(m_keys != nullptr, "no hashtable, init first");
    if (!after_lookup)
      m_index = bucket_of(e->*KEY);
    else
      MORVIK_ASSERT_TEXT(m_index != NO_INDEX, "m_index != 2147483647", "no preceeding lookup");
    T* f = m_keys[m_index];
    if (!f) {
      m_list->prepend(e);
      m_keys[m_index] = e;
    } else {
      m_list->insert(e, f, insert_mode::after);
    }
    m_index = NO_INDEX;
    remember(e, f);
  }

  // Frees the table; the elements of the own list are unlinked, never deleted, and a borrowed
  // list is left as it is.
  void destroy() {
    if (m_keys) free(m_keys);
    if (m_found) free(m_found);
    m_found = nullptr;
    m_found_size = 0;
    m_found_count = 0;
    if (m_list == &m_own) m_own.clear();
    m_size = 0;
    m_shift = 0;
    m_index = NO_INDEX;
    m_multiplier = 0;
    m_keys = nullptr;
  }

  // Whether a stands before b in the element list, both inserted through this table, in
  // constant time: buckets stand in the reverse order of their first use, and in a bucket the
  // first element is followed by the others newest first. order gives each element's rank in the
  // order of insertion (a creation count).
  template <class Order>
  bool stands_before(const T* a, const T* b, Order order) const {
    const T* fa = m_keys[bucket_of(a->*KEY)];
    const T* fb = m_keys[bucket_of(b->*KEY)];
    if (fa != fb) return order(fa) > order(fb);
    if (a == fa || b == fb) return a == fa && b != fb;
    return order(a) > order(b);
  }

  size_t index() const { return m_index; }
  size_t table_size() const { return m_size; }
  list_type& elements() const { return *m_list; }

 private:
  // Hashes of the index, stronger than the buckets' own: names hashed as h = 5h + c share their
  // values in whole families ("S10" and "S05"), which a growing table must not inherit.
  static uint32_t index_hash(const string& s) { return index_hash(s.c_str()); }
  static uint32_t index_hash(const char* s) {
    uint32_t h = 2166136261u;
    for (; *s; ++s) h = (h ^ (unsigned char)*s) * 16777619u;
    return mix(h);
  }
  static uint32_t index_hash(int v) { return mix((uint32_t)v); }
  template <class P>
  static uint32_t index_hash(const P* p) {
    uintptr_t a = (uintptr_t)p;
    return mix((uint32_t)a ^ (uint32_t)((uint64_t)a >> 32));
  }
  static uint32_t mix(uint32_t h) {
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h;
  }

  // The slot of key (of index hash h) in the index: the one that holds an element with that key,
  // or the empty one where it would go. The hash kept in the slot spares a visit to every other
  // element on the way.
  size_t find_slot(const key_type& key, uint32_t h) const {
    size_t mask = m_found_size - 1;
    size_t i = h & mask;
    while (m_found[i].element &&
           (m_found[i].hash != h || !hash_utils::hash_equal(m_found[i].element->*KEY, key)))
      i = (i + 1) & mask;
    return i;
  }

  // Enters e, just linked after the bucket's first element f (null when e became the first). The
  // walk from the first element meets the others newest first, so the element it finds for a key
  // is the bucket's first when that has the key, else the newest with it.
  void remember(T* e, T* f) {
    if (2 * (m_found_count + 1) > m_found_size) grow();
    uint32_t h = index_hash(e->*KEY);
    size_t i = find_slot(e->*KEY, h);
    if (!m_found[i].element) {
      m_found[i].element = e;
      m_found[i].hash = h;
      ++m_found_count;
    } else if (m_found[i].element != f) {
      m_found[i].element = e;
    }
  }

  void grow() {
    slot* old = m_found;
    size_t old_size = m_found_size;
    m_found_size = old_size ? 2 * old_size : 16;
    MORVIK_ASSERT(m_found_size > old_size && m_found_size < SIZE_MAX / sizeof(slot),
                  "table too large");
    m_found = static_cast<slot*>(calloc(m_found_size, sizeof(slot)));
    if (!m_found) MORVIK_OUT_OF_MEMORY("allocating hashtable");
    size_t mask = m_found_size - 1;
    for (size_t k = 0; k < old_size; ++k) {
      if (!old[k].element) continue;
      size_t i = old[k].hash & mask;
      while (m_found[i].element) i = (i + 1) & mask;
      m_found[i] = old[k];
    }
    if (old) free(old);
  }

  struct slot {
    T* element;
    uint32_t hash;
  };

  size_t m_size = 0;
  unsigned m_shift = 0;
  T* m_probe = nullptr;
  size_t m_index = NO_INDEX;
  uint32_t m_multiplier = 0;
  list_type* m_list;
  list_type m_own;
  T** m_keys = nullptr;
  // The index: m_found_size slots (a power of two, at most half full), each empty or holding the
  // element that a lookup of its key finds.
  slot* m_found = nullptr;
  size_t m_found_size = 0;
  size_t m_found_count = 0;
};

}  // namespace morvik

#endif
