// The bit set of the phase tree: construction with its word storage, insertion and the ascending
// member walk that the output writers use. Member offsets are counted from the base.
// Invariant: the storage is freed only while m_width still tells that it exists.
#include "Morvik/int_set.h"

#include <cstring>

#include "Morvik/assertion.h"
#include "Morvik/memory.h"

namespace morvik {

int_set::int_set(unsigned w) : m_base(1), m_width(0), m_bits(0) {
  MORVIK_ASSERT_TEXT(w < 0xffff, "w < 0xffff", "set width too large");
  m_width = static_cast<uint16_t>(w);
  if (m_width > INLINE_WIDTH) {
    size_t bytes = word_count() * sizeof(uint32_t);
    m_words = static_cast<uint32_t*>(morvik_mem.allocate(bytes, 0, "int_set/155"));
    memset(m_words, 0, bytes);
  }
}

int_set::~int_set() {
  if (m_width > INLINE_WIDTH) morvik_mem.free(m_words, word_count() * sizeof(uint32_t));
  m_width = 0;
}

void int_set::insert(int32_t i) {
  MORVIK_ASSERT_TEXT(in_range(i), "in_range(i)", "element is out of range");
  uint32_t d = static_cast<uint32_t>(i - m_base);
  words()[d / 32] |= uint32_t(1) << (d % 32);
}

bool int_set::contains(int32_t i) const {
  if (!in_range(i)) return false;
  uint32_t d = static_cast<uint32_t>(i - m_base);
  return (words()[d / 32] >> (d % 32)) & 1;
}

int32_t int_set::next_offset(int32_t from) const {
  const uint32_t* w = words();
  for (int32_t d = from; d < m_width;) {
    uint32_t bits = w[d / 32] >> (d % 32);
    if (bits) {
      while (!(bits & 1)) {
        bits >>= 1;
        ++d;
      }
      return d;
    }
    d = (d / 32 + 1) * 32;
  }
  return m_width;
}

}  // namespace morvik
