// MD5: the test suite of RFC 1321, the padding boundaries, feeding in pieces, reuse after a
// digest, and files fed whole (against fixtures whose digests were taken with md5sum, and
// against md5sum itself where the machine has it).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "Morvik/assertion.h"
#include "Morvik/md5.h"

namespace {

using morvik::md5;

struct digest_case {
  std::string input;
  const char* digest;
};

std::string digest_of(const std::string& text, size_t piece) {
  md5 context;
  for (size_t at = 0; at < text.size(); at += piece)
    context.update(text.data() + at, std::min(piece, text.size() - at));
  return context.hex_digest();
}

const digest_case DIGESTS[] = {
    // The test suite of RFC 1321.
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"1234567890123456789012345678901234567890123456789012345678901234567890123456789"
     "0",
     "57edf4a22be3c955ac49da2e2107b67a"},
    // Around the padding: 55 bytes leave room for the length in the block, 56 and 63 need a
    // second block, 64 fill one block exactly; 119/120/128 the same one block later.
    {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
    {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
    {std::string(63, 'a'), "b06521f39153d618550606be297466d5"},
    {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
    {std::string(65, 'a'), "c743a45e0d2e6a95cb859adae0248435"},
    {std::string(119, 'a'), "8a7bd0732ed6a28ce75f6dabc90e1613"},
    {std::string(120, 'a'), "5f61c0ccad4cac44c75ff505e1f1e537"},
    {std::string(128, 'a'), "e510683b3f5ffe4093d021808bc6ff70"},
};

TEST(Md5, PublishedDigestsWholeAndInPieces) {
  for (const digest_case& c : DIGESTS) {
    for (size_t piece : {c.input.size() + 1, (size_t)1, (size_t)7, (size_t)63, (size_t)64})
      EXPECT_EQ(digest_of(c.input, piece), c.digest)
          << "length " << c.input.size() << " in pieces of " << piece;
  }
}

TEST(Md5, MillionLettersInPiecesOfAThousand) {
  EXPECT_EQ(digest_of(std::string(1000000, 'a'), 1000), "7707d6ae4e027c70eea2a935c2296f21");
}

// Every byte value, in a pattern that does not repeat with the block size.
std::string scattered_bytes(size_t n) {
  std::string bytes(n, '\0');
  for (size_t i = 0; i < n; ++i) bytes[i] = (char)(((uint32_t)i * 2654435761u) >> 24);
  return bytes;
}

// Piece sizes that start, end and cross blocks at every offset: a short piece before whole
// blocks leaves the block partly filled when the whole blocks arrive, a piece of 64 or more from
// an empty block is taken where it stands.
const size_t PIECE_RUNS[][6] = {
    {1, 63, 64, 65, 127, 128},
    {3, 200, 5, 4096, 17, 61},
    {64, 64, 1, 191, 2, 1000},
    {55, 9, 120, 8, 56, 7},
    {100003, 0, 0, 0, 0, 0},
};

TEST(Md5, LongInputInPiecesOfOddSizes) {
  // Digests of the first 4,099 and of all 100,003 scattered bytes, taken with Python's hashlib.
  const struct {
    size_t length;
    const char* digest;
  } LONG[] = {{4099, "d3eed30e16644d9bc99b71da801a3643"},
              {100003, "f25ef0ce1d166d44c8e7e3ff91e05d58"}};
  for (const auto& l : LONG) {
    std::string text = scattered_bytes(l.length);
    for (const auto& run : PIECE_RUNS) {
      md5 context;
      size_t at = 0;
      for (size_t k = 0; at < text.size(); k = (k + 1) % 6) {
        size_t n = std::min(run[k] ? run[k] : (size_t)1, text.size() - at);
        context.update(text.data() + at, n);
        at += n;
      }
      EXPECT_STREQ(context.hex_digest(), l.digest)
          << "length " << l.length << " in pieces starting " << run[0] << ", " << run[1];
    }
  }
}

TEST(Md5, HighBytesAreUnsigned) {
  const unsigned char bytes[] = {0xff, 0x80, 0x00, 0x7f};
  md5 context;
  context.update(bytes, sizeof bytes);
  EXPECT_STREQ(context.hex_digest(), "f5a2d8b473a77f549ce577d866ec9506");
}

TEST(Md5, DigestStartsTheContextAfresh) {
  md5 context;
  context.update("abc", 3);
  const char* first = context.hex_digest();
  EXPECT_STREQ(first, "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_STREQ(context.hex_digest(), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_STREQ(context.hex_digest(), "d41d8cd98f00b204e9800998ecf8427e");
  context.update("a", 1);
  context.update("", 0);
  context.update(nullptr, 0);
  context.update("bc", 2);
  EXPECT_STREQ(context.hex_digest(), "900150983cd24fb0d6963f7d28e17f72");
  // The text stays as it was while the context is fed or reset, up to the next digest.
  context.update("abc", 3);
  const char* kept = context.hex_digest();
  context.update("x", 1);
  context.init();
  EXPECT_STREQ(kept, "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_STREQ(context.hex_digest(), "d41d8cd98f00b204e9800998ecf8427e");
}

struct file_case {
  const char* name;
  const char* digest;
};

// Fixture digests taken with md5sum when the fixtures were made.
const file_case FILES[] = {
    {"md5_crlf_no_final_newline.txt", "d928e303ff17b151655a17dd8228b884"},
    {"md5_binary_bytes.bin", "43a29d3c8e270ee8267cf0309fb3bfb2"},
};

std::string data_path(const char* name) { return std::string(MORVIK_TEST_DATA) + "/" + name; }

// The digest md5sum gives for the file, or "" when the machine has no md5sum.
std::string md5sum_of(const std::string& path) {
  if (std::system("command -v md5sum >/dev/null 2>&1") != 0) return "";
  std::string out = testing::TempDir() + "md5sum_output.txt";
  std::string cmd = "md5sum '" + path + "' > '" + out + "'";
  if (std::system(cmd.c_str()) != 0) return "";
  std::ifstream in(out);
  std::string digest;
  in >> digest;
  std::remove(out.c_str());
  return digest;
}

TEST(Md5, FilesAreFedWhole) {
  for (const file_case& f : FILES) {
    std::string path = data_path(f.name);
    md5 context;
    context.add_file(path.c_str(), true);
    std::string binary = context.hex_digest();
    EXPECT_EQ(binary, f.digest) << f.name;
    // Text mode reads the same bytes on this platform: lines are not translated.
    context.add_file(path.c_str(), false);
    EXPECT_EQ(context.hex_digest(), binary) << f.name;
    std::string tool = md5sum_of(path);
    if (!tool.empty()) {
      EXPECT_EQ(binary, tool) << f.name;
    }
  }
}

TEST(Md5, FileDigestFollowsWhatWasFedBefore) {
  std::string path = data_path("md5_crlf_no_final_newline.txt");
  std::ifstream in(path, std::ios::binary);
  std::string contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  md5 context;
  context.update("prefix", 6);
  context.add_file(path.c_str(), true);
  context.update("suffix", 6);
  EXPECT_EQ(context.hex_digest(), digest_of("prefix" + contents + "suffix", 1000));
}

TEST(Md5, EmptyFileGivesTheDigestOfNoInput) {
  std::string path = testing::TempDir() + "md5_empty_file.txt";
  { std::ofstream touch(path); }
  md5 context;
  context.add_file(path.c_str(), true);
  EXPECT_STREQ(context.hex_digest(), "d41d8cd98f00b204e9800998ecf8427e");
  std::remove(path.c_str());
}

}  // namespace
