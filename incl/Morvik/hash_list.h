// Hash lists: an index over the elements of an intrusive counted list by one key field of theirs
// (a `string` name or an int id), with no chains of its own. The elements of one bucket stand
// next to each other in the list, and the table remembers the first of each bucket.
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

  T* lookup() {
    MORVIK_ASSERT(m_keys != nullptr, "no hashtable, init first");
    MORVIK_ASSERT(m_probe != nullptr, "no key probe");
    const key_type& key = m_probe->*KEY;
    m_index = bucket_of(key);
    T* e = m_keys[m_index];
    if (!e) return nullptr;
    for (;;) {
      if (hash_utils::hash_equal(e->*KEY, key)) return e;
      if (e == m_list->last()) return nullptr;
      e = m_list->succ(e);
      if (bucket_of(e->*KEY) != m_index) return nullptr;
    }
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
  }

  // Frees the table; the elements of the own list are unlinked, never deleted, and a borrowed
  // list is left as it is.
  void destroy() {
    if (m_keys) free(m_keys);
    if (m_list == &m_own) m_own.clear();
    m_size = 0;
    m_shift = 0;
    m_index = NO_INDEX;
    m_multiplier = 0;
    m_keys = nullptr;
  }

  size_t index() const { return m_index; }
  size_t table_size() const { return m_size; }
  list_type& elements() const { return *m_list; }

 private:
  size_t m_size = 0;
  unsigned m_shift = 0;
  T* m_probe = nullptr;
  size_t m_index = NO_INDEX;
  uint32_t m_multiplier = 0;
  list_type* m_list;
  list_type m_own;
  T** m_keys = nullptr;
};

}  // namespace morvik

#endif
