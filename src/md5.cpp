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

inline uint32_t f_round(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); }
inline uint32_t g_round(uint32_t x, uint32_t y, uint32_t z) { return (x & z) | (y & ~z); }
inline uint32_t h_round(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t i_round(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

inline uint32_t load_le(const unsigned char* p) {
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

inline void store_le(unsigned char* p, uint32_t w) {
  p[0] = (unsigned char)w;
  p[1] = (unsigned char)(w >> 8);
  p[2] = (unsigned char)(w >> 16);
  p[3] = (unsigned char)(w >> 24);
}

// The sine table T[i] = floor(2^32 * |sin(i + 1)|) and the per-step rotations of RFC 1321.
const uint32_t SINE[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613,
    0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193,
    0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d,
    0x02441453, 0xd8a1e681, 0xe7d3fbc8, 0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
    0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122,
    0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
    0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665, 0xf4292244,
    0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb,
    0xeb86d391};

const unsigned SHIFT[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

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
  for (int step = 0; step < 64; ++step) {
    int round = step / 16;
    uint32_t mix;
    int k;
    switch (round) {
      case 0:
        mix = f_round(b, c, d);
        k = step;
        break;
      case 1:
        mix = g_round(b, c, d);
        k = (5 * step + 1) % 16;
        break;
      case 2:
        mix = h_round(b, c, d);
        k = (3 * step + 5) % 16;
        break;
      default:
        mix = i_round(b, c, d);
        k = (7 * step) % 16;
        break;
    }
    uint32_t next = b + rotate_left(a + mix + x[k] + SINE[step], SHIFT[round][step % 4]);
    a = d;
    d = c;
    c = b;
    b = next;
  }
  m_state[0] += a;
  m_state[1] += b;
  m_state[2] += c;
  m_state[3] += d;
}

void md5::update(const void* bytes, size_t count) {
  const unsigned char* in = static_cast<const unsigned char*>(bytes);
  size_t used = (size_t)(m_count % 64);
  m_count += count;
  while (count > 0) {
    size_t room = 64 - used;
    size_t n = count < room ? count : room;
    memcpy(m_block + used, in, n);
    in += n;
    count -= n;
    used += n;
    if (used == 64) {
      transform(m_block);
      used = 0;
    }
  }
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
