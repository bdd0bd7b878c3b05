// MD5 of RFC 1321: padding, the 64-step block transform and the little-endian digest, with the
// digest written as lower-case hexadecimal. Files are fed through a mapped `file`.
// Invariant: every word operation is on uint32_t, and bytes are gathered into words little-endian
// explicitly, so the digest depends neither on the word size nor on the host's byte order.
#include "Morvik/md5.h"

#include <cstring>

#include "Morvik/file.h"
#include "Morvik/utils.h"

namespace morvik {

namespace {

inline uint32_t rotate_left(uint32_t x, unsigned n) { return (x << n) | (x >> (32 - n)); }

// The four round functions; F and G in their forms with one operation fewer, equal bit for bit to
// (x & y) | (~x & z) and (x & z) | (y & ~z).
inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return z ^ (x & (y ^ z)); }
inline uint32_t G(uint32_t x, uint32_t y, uint32_t z) { return y ^ (z & (x ^ y)); }
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t I(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

inline uint32_t load_le(const unsigned char* p) {
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

inline void store_le(unsigned char* p, uint32_t w) {
  p[0] = (unsigned char)w;
  p[1] = (unsigned char)(w >> 8);
  p[2] = (unsigned char)(w >> 16);
  p[3] = (unsigned char)(w >> 24);
}

}  // namespace

void md5::init() {
  m_state[0] = 0x67452301u;
  m_state[1] = 0xefcdab89u;
  m_state[2] = 0x98badcfeu;
  m_state[3] = 0x10325476u;
  m_count = 0;
}

void md5::transform(const unsigned char* block) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = load_le(block + 4 * i);
  uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
  // The 64 steps written out, each with its word, constant floor(2^32 * |sin(step + 1)|) and
  // rotation: the registers rename instead of moving, and nothing is looked up per step.
#define STEP(f, a, b, c, d, word, constant, shift) \
  a = b + rotate_left(a + f(b, c, d) + (word) + (constant), (shift))
  STEP(F, a, b, c, d, x[0], 0xd76aa478u, 7);
  STEP(F, d, a, b, c, x[1], 0xe8c7b756u, 12);
  STEP(F, c, d, a, b, x[2], 0x242070dbu, 17);
  STEP(F, b, c, d, a, x[3], 0xc1bdceeeu, 22);
  STEP(F, a, b, c, d, x[4], 0xf57c0fafu, 7);
  STEP(F, d, a, b, c, x[5], 0x4787c62au, 12);
  STEP(F, c, d, a, b, x[6], 0xa8304613u, 17);
  STEP(F, b, c, d, a, x[7], 0xfd469501u, 22);
  STEP(F, a, b, c, d, x[8], 0x698098d8u, 7);
  STEP(F, d, a, b, c, x[9], 0x8b44f7afu, 12);
  STEP(F, c, d, a, b, x[10], 0xffff5bb1u, 17);
  STEP(F, b, c, d, a, x[11], 0x895cd7beu, 22);
  STEP(F, a, b, c, d, x[12], 0x6b901122u, 7);
  STEP(F, d, a, b, c, x[13], 0xfd987193u, 12);
  STEP(F, c, d, a, b, x[14], 0xa679438eu, 17);
  STEP(F, b, c, d, a, x[15], 0x49b40821u, 22);

  STEP(G, a, b, c, d, x[1], 0xf61e2562u, 5);
  STEP(G, d, a, b, c, x[6], 0xc040b340u, 9);
  STEP(G, c, d, a, b, x[11], 0x265e5a51u, 14);
  STEP(G, b, c, d, a, x[0], 0xe9b6c7aau, 20);
  STEP(G, a, b, c, d, x[5], 0xd62f105du, 5);
  STEP(G, d, a, b, c, x[10], 0x02441453u, 9);
  STEP(G, c, d, a, b, x[15], 0xd8a1e681u, 14);
  STEP(G, b, c, d, a, x[4], 0xe7d3fbc8u, 20);
  STEP(G, a, b, c, d, x[9], 0x21e1cde6u, 5);
  STEP(G, d, a, b, c, x[14], 0xc33707d6u, 9);
  STEP(G, c, d, a, b, x[3], 0xf4d50d87u, 14);
  STEP(G, b, c, d, a, x[8], 0x455a14edu, 20);
  STEP(G, a, b, c, d, x[13], 0xa9e3e905u, 5);
  STEP(G, d, a, b, c, x[2], 0xfcefa3f8u, 9);
  STEP(G, c, d, a, b, x[7], 0x676f02d9u, 14);
  STEP(G, b, c, d, a, x[12], 0x8d2a4c8au, 20);

  STEP(H, a, b, c, d, x[5], 0xfffa3942u, 4);
  STEP(H, d, a, b, c, x[8], 0x8771f681u, 11);
  STEP(H, c, d, a, b, x[11], 0x6d9d6122u, 16);
  STEP(H, b, c, d, a, x[14], 0xfde5380cu, 23);
  STEP(H, a, b, c, d, x[1], 0xa4beea44u, 4);
  STEP(H, d, a, b, c, x[4], 0x4bdecfa9u, 11);
  STEP(H, c, d, a, b, x[7], 0xf6bb4b60u, 16);
  STEP(H, b, c, d, a, x[10], 0xbebfbc70u, 23);
  STEP(H, a, b, c, d, x[13], 0x289b7ec6u, 4);
  STEP(H, d, a, b, c, x[0], 0xeaa127fau, 11);
  STEP(H, c, d, a, b, x[3], 0xd4ef3085u, 16);
  STEP(H, b, c, d, a, x[6], 0x04881d05u, 23);
  STEP(H, a, b, c, d, x[9], 0xd9d4d039u, 4);
  STEP(H, d, a, b, c, x[12], 0xe6db99e5u, 11);
  STEP(H, c, d, a, b, x[15], 0x1fa27cf8u, 16);
  STEP(H, b, c, d, a, x[2], 0xc4ac5665u, 23);

  STEP(I, a, b, c, d, x[0], 0xf4292244u, 6);
  STEP(I, d, a, b, c, x[7], 0x432aff97u, 10);
  STEP(I, c, d, a, b, x[14], 0xab9423a7u, 15);
  STEP(I, b, c, d, a, x[5], 0xfc93a039u, 21);
  STEP(I, a, b, c, d, x[12], 0x655b59c3u, 6);
  STEP(I, d, a, b, c, x[3], 0x8f0ccc92u, 10);
  STEP(I, c, d, a, b, x[10], 0xffeff47du, 15);
  STEP(I, b, c, d, a, x[1], 0x85845dd1u, 21);
  STEP(I, a, b, c, d, x[8], 0x6fa87e4fu, 6);
  STEP(I, d, a, b, c, x[15], 0xfe2ce6e0u, 10);
  STEP(I, c, d, a, b, x[6], 0xa3014314u, 15);
  STEP(I, b, c, d, a, x[13], 0x4e0811a1u, 21);
  STEP(I, a, b, c, d, x[4], 0xf7537e82u, 6);
  STEP(I, d, a, b, c, x[11], 0xbd3af235u, 10);
  STEP(I, c, d, a, b, x[2], 0x2ad7d2bbu, 15);
  STEP(I, b, c, d, a, x[9], 0xeb86d391u, 21);
#undef STEP
  m_state[0] += a;
  m_state[1] += b;
  m_state[2] += c;
  m_state[3] += d;
}

void md5::update_blocks(const void* bytes, size_t count) {
  const unsigned char* in = static_cast<const unsigned char*>(bytes);
  size_t used = (size_t)(m_count % 64);
  m_count += count;
  if (used) {
    size_t room = 64 - used;
    if (count < room) {
      memcpy(m_block + used, in, count);
      return;
    }
    memcpy(m_block + used, in, room);
    transform(m_block);
    in += room;
    count -= room;
  }
  // Whole blocks of the input are transformed where they stand.
  for (; count >= 64; in += 64, count -= 64) transform(in);
  if (count) memcpy(m_block, in, count);
}

void md5::add_file(const char* path, bool binary) {
  file input(path, nullptr, binary ? "rb" : "r", true, file::NO_BUFFER);
  update(input.text(), input.size());
}

const char* md5::hex_digest() {
  // The length is taken before the padding is fed, which would count itself otherwise.
  uint64_t bits = m_count * 8;
  unsigned char length[8];
  store_le(length, (uint32_t)bits);
  store_le(length + 4, (uint32_t)(bits >> 32));
  static const unsigned char PADDING[64] = {0x80};
  size_t used = (size_t)(m_count % 64);
  update(PADDING, used < 56 ? 56 - used : 120 - used);
  update(length, 8);
  unsigned char digest[16];
  for (int i = 0; i < 4; ++i) store_le(digest + 4 * i, m_state[i]);
  hex_encode(digest, m_digest, 16, false);
  init();
  return m_digest;
}

}  // namespace morvik
