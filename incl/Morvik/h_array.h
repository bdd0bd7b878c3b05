// Hash arrays: keys mapped to values through chained nodes from morvik_mem, with an optional
// default value for keys that operator[] creates; and the key traits (hash_utils) that give
// C strings, `string`s, ints and pointers their hash and equality for every hashed table.
// Invariant: a node lives in the bucket hash(key) & mask, so lookup finds every node inserted.
#ifndef MORVIK_H_ARRAY_H
#define MORVIK_H_ARRAY_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Morvik/assertion.h"
#include "Morvik/memory.h"
#include "Morvik/string.h"
#include "Morvik/utils.h"

namespace morvik {

// Key traits. Text keys hash as h = h * 5 + c in 32-bit arithmetic (widened to size_t), so the
// buckets of names are the same in every build; ints hash as themselves, pointers as addresses.
struct hash_utils {
  static size_t hash_int(const char* s) { return (size_t)::morvik::hash_int(s); }
  static size_t hash_int(const string& s) { return (size_t)::morvik::hash_int(s.c_str()); }
  static size_t hash_int(int v) { return (size_t)v; }
  template <class T>
  static size_t hash_int(const T* p) {
    return (size_t)(uintptr_t)p;
  }

  static bool hash_equal(const char* a, const char* b) {
    if (a == b) return true;
    return a && b && strcmp(a, b) == 0;
  }
  static bool hash_equal(const string& a, const string& b) {
    return a.c_str() == b.c_str() || (a.length() == b.length() && a.compare(b) == 0);
  }
  static bool hash_equal(int a, int b) { return a == b; }
  template <class T>
  static bool hash_equal(const T* a, const T* b) {
    return a == b;
  }

  template <class T>
  static bool is_string(const T&) {
    return false;
  }
  static bool is_string(const char*) { return true; }
  static bool is_string(char*) { return true; }
  static bool is_string(const string&) { return true; }
};

// Bits of the bucket table for an expected count n: the smallest b >= min_bits with
// 2^b >= floor(1.3 * n) (b = 1 when min_bits is 1 and that count is at most 2); 32 bits or
// more fail "table too large".
unsigned hash_table_bits(size_t n, unsigned min_bits);
// A zeroed table of size bucket pointers from the C runtime; failure is out of memory.
void* hash_table_allocate(size_t size);
// The checks of the key traits; runs once per process, from the first h_array::init.
void hash_self_test();

template <class K, class V>
class h_array {
 public:
  struct node {
    node* next;
    K key;
    V value;
    node(const K& k, const V& v) : next(nullptr), key(k), value(v) {}
  };

  h_array() : m_default(), m_no_default_value(true) {}
  explicit h_array(const V& default_value) : m_default(default_value), m_no_default_value(false) {}
  ~h_array() noexcept(false) {
    if (!m_items) return;
    free_nodes();
    MORVIK_DTOR_ASSERT(m_elements == 0, "insufficient cleanup");
    release_table();
  }
  h_array(const h_array&) = delete;
  h_array& operator=(const h_array&) = delete;

  void init(size_t n) {
    self_test();
    MORVIK_ASSERT_TEXT(m_items == nullptr, "m_items == 0", "init too late use destroy first");
    m_size = (size_t)1 << hash_table_bits(n, 1);
    m_mask = m_size - 1;
    m_items = static_cast<node**>(hash_table_allocate(m_size));
    m_lookup_pending = false;
  }

  // The checks of the key traits, once per process whatever the key and value types.
  static void self_test() { hash_self_test(); }

  size_t bucket_of(const K& key, size_t* hash = nullptr) const {
    size_t h = hash_utils::hash_int(key);
    if (hash) *hash = h;
    return h & m_mask;
  }

  V* lookup(const K& key) {
    MORVIK_ASSERT(m_items != nullptr, "no hashtable, init first");
    m_last_bucket = bucket_of(key);
    m_lookup_pending = false;
    for (node* p = m_items[m_last_bucket]; p; p = p->next)
      if (hash_utils::hash_equal(p->key, key)) return &p->value;
    m_lookup_pending = true;
    return nullptr;
  }

  V* operator[](const K& key) {
    V* found = lookup(key);
    if (found) return found;
    MORVIK_ASSERT_TEXT(!m_no_default_value, "! m_no_default_value", "no default value specified");
    return add_node(key, m_default);
  }

  // The key is expected to have been looked up just before and been absent, so its bucket is
  // known; without such a pending miss the bucket is computed here, so no node is misplaced.
  V* insert(const K& key, const V& value) {
    MORVIK_ASSERT(m_items != nullptr, "no hashtable, init first");
    if (!m_lookup_pending) m_last_bucket = bucket_of(key);
    return add_node(key, value);
  }

  void clear() {
    if (!m_items) return;
    free_nodes();
    MORVIK_ASSERT(m_elements == 0, "insufficient cleanup");
  }

  void destroy() {
    if (!m_items) return;
    free_nodes();
    MORVIK_ASSERT(m_elements == 0, "insufficient cleanup");
    release_table();
  }

  size_t size() const { return m_elements; }
  size_t table_size() const { return m_size; }

  static void print_statistics(size_t n, size_t s, node* const* table);
  void print_statistics() const { print_statistics(m_elements, m_size, m_items); }

 private:
  V* add_node(const K& key, const V& value) {
    node* p = mem_new<node>("h_array/106", key, value);
    ++m_elements;
    p->next = m_items[m_last_bucket];
    m_items[m_last_bucket] = p;
    // The next insert must not reuse this bucket for another key without looking it up.
    m_lookup_pending = false;
    return &p->value;
  }

  // Frees every node bucket by bucket from the head of each chain (a node's value goes before
  // its key), counting m_elements down.
  void free_nodes() {
    for (size_t b = 0; b < m_size && m_elements > 0; ++b) {
      while (node* p = m_items[b]) {
        m_items[b] = p->next;
        mem_delete(p);
        --m_elements;
      }
    }
    m_lookup_pending = false;
  }

  void release_table() {
    free(m_items);
    m_items = nullptr;
    m_size = 0;
    m_mask = 0;
  }

  size_t m_elements = 0;
  size_t m_size = 0;
  size_t m_mask = 0;
  V m_default;
  bool m_no_default_value;
  bool m_lookup_pending = false;
  size_t m_last_bucket = 0;
  node** m_items = nullptr;
};

// The statistics lines of a table's chains on standard output.
void hash_print_statistics(double n, double s, double empty, double one_slots, double shortest,
                           double longest, double collisions, double square_sum);

template <class K, class V>
void h_array<K, V>::print_statistics(size_t n, size_t s, node* const* table) {
  double empty = 0, one_slots = 0, shortest = 0, longest = 0, collisions = 0, square_sum = 0;
  double mean = s ? (double)n / (double)s : 0.0;
  bool any = false;
  for (size_t b = 0; b < s && table; ++b) {
    double length = 0;
    for (const node* p = table[b]; p; p = p->next) length += 1;
    square_sum += (length - mean) * (length - mean);
    if (length == 0) {
      empty += 1;
      continue;
    }
    if (length == 1) one_slots += 1;
    collisions += length - 1;
    if (!any || length < shortest) shortest = length;
    if (length > longest) longest = length;
    any = true;
  }
  hash_print_statistics((double)n, (double)s, empty, one_slots, shortest, longest, collisions,
                        square_sum);
}

}  // namespace morvik

#endif
