// The MD5 message digest of RFC 1321, fed incrementally and read as 32 lower-case hexadecimal
// digits. The input, options and result fingerprints are digests of texts and numbers fed into
// one context piece by piece, so the same bytes must give the same digest in every build.
// Invariant: all state and block arithmetic is in 32-bit unsigned words, whatever the word size.
#ifndef MORVIK_MD5_H
#define MORVIK_MD5_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace morvik {

class md5 {
 public:
  md5() {
    init();
    m_digest[0] = '\0';
  }

  void init();
  // The fingerprints feed many short pieces: one that leaves the block unfilled is only copied.
  void update(const void* bytes, size_t count) {
    size_t used = (size_t)(m_count % 64);
    if (count < 64 - used) {
      if (count) memcpy(m_block + used, bytes, count);
      m_count += count;
      return;
    }
    update_blocks(bytes, count);
  }
  // The whole contents of the file at path, read mapped ("rb" when binary, else "r").
  void add_file(const char* path, bool binary);
  // Finishes the digest, starts the context afresh and returns the 32 digits; the text stays
  // valid until the next hex_digest on this context.
  const char* hex_digest();

 private:
  void update_blocks(const void* bytes, size_t count);
  void transform(const unsigned char* block);

  uint32_t m_state[4];
  unsigned char m_block[64];
  // Bytes fed since init, kept in 64 bits so that the length field is right past 4 GiB too.
  uint64_t m_count;
  char m_digest[33];
};

}  // namespace morvik

#endif
