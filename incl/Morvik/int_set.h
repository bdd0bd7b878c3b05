// A bit set over the integers base .. base + width - 1 (base 1 in the phase tree). Up to 32
// members live in the set's own word; wider sets own (width + 31) / 32 words from morvik_mem.
// Member i is bit (i - base) mod 32 of word (i - base) / 32 in both builds.
// Invariant: m_width decides which member of the union is live (bits up to 32, words above).
#ifndef MORVIK_INT_SET_H
#define MORVIK_INT_SET_H

#include <cstddef>
#include <cstdint>

namespace morvik {

class int_set {
 public:
  static const unsigned INLINE_WIDTH = 32;

  // Ascending walk over the members.
  class iterator {
   public:
    iterator(const int_set* set, int32_t offset) : m_set(set), m_offset(offset) {}
    int32_t operator*() const { return m_set->m_base + m_offset; }
    iterator& operator++() {
      m_offset = m_set->next_offset(m_offset + 1);
      return *this;
    }
    bool operator==(const iterator& o) const { return m_offset == o.m_offset; }
    bool operator!=(const iterator& o) const { return m_offset != o.m_offset; }

   private:
    const int_set* m_set;
    int32_t m_offset;
  };

  // Base 1, room for w members; w must be below 65535.
  explicit int_set(unsigned w);
  ~int_set();
  int_set(const int_set&) = delete;
  int_set& operator=(const int_set&) = delete;

  void insert(int32_t i);
  // False for every value outside base .. base + width - 1.
  bool contains(int32_t i) const;
  bool in_range(int32_t i) const {
    int64_t d = static_cast<int64_t>(i) - m_base;
    return d >= 0 && d < m_width;
  }

  int32_t base() const { return m_base; }
  int32_t width() const { return m_width; }

  iterator begin() const { return iterator(this, next_offset(0)); }
  iterator end() const { return iterator(this, m_width); }

 private:
  size_t word_count() const { return (static_cast<size_t>(m_width) + 31) / 32; }
  const uint32_t* words() const { return m_width > INLINE_WIDTH ? m_words : &m_bits; }
  uint32_t* words() { return m_width > INLINE_WIDTH ? m_words : &m_bits; }
  // The first member offset at or after from, or m_width when there is none.
  int32_t next_offset(int32_t from) const;

  uint16_t m_base;
  uint16_t m_width;
  union {
    uint32_t m_bits;
    uint32_t* m_words;
  };
};

}  // namespace morvik

#endif
