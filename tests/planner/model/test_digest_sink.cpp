// Feeds gathered before they reach MD5: whatever the pieces (words, short texts, texts around
// and beyond the gathering buffer, an explicit flush between them), the digest must be the one
// of feeding the same bytes straight into the context.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Morvik/md5.h"
#include "planner/model/problem.h"

namespace {

// A piece: a word when size is 0, else a text of size bytes; with flush the sink is flushed
// before the piece.
struct Piece {
  int32_t word;
  size_t size;
  bool flush;
};

struct SinkCase {
  const char* name;
  std::vector<Piece> pieces;
};

std::string bytes_of_text(size_t n, size_t salt) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + salt) % 26);
  return s;
}

std::string direct(const std::vector<Piece>& pieces) {
  morvik::md5 context;
  size_t salt = 0;
  for (const Piece& p : pieces) {
    if (p.size == 0) {
      uint32_t u = static_cast<uint32_t>(p.word);
      unsigned char b[4] = {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
                            static_cast<unsigned char>(u >> 16),
                            static_cast<unsigned char>(u >> 24)};
      context.update(b, 4);
    } else {
      std::string t = bytes_of_text(p.size, salt++);
      context.update(t.data(), t.size());
    }
  }
  return context.hex_digest();
}

std::string gathered(const std::vector<Piece>& pieces) {
  morvik::md5 context;
  {
    DigestSink sink(context);
    size_t salt = 0;
    for (const Piece& p : pieces) {
      if (p.flush) sink.flush();
      if (p.size == 0) {
        sink.word(p.word);
      } else {
        std::string t = bytes_of_text(p.size, salt++);
        sink.text(t.data(), t.size());
      }
    }
  }
  return context.hex_digest();
}

std::vector<Piece> words(size_t n) {
  std::vector<Piece> v;
  for (size_t i = 0; i < n; ++i)
    v.push_back(Piece{static_cast<int32_t>(i * 2654435761u), 0, false});
  return v;
}

std::vector<Piece> mixed() {
  std::vector<Piece> v;
  for (size_t i = 0; i < 500; ++i) {
    v.push_back(Piece{static_cast<int32_t>(i), 0, false});
    v.push_back(Piece{0, 1 + i % 13, false});
  }
  return v;
}

class Gathered : public ::testing::TestWithParam<SinkCase> {};

TEST_P(Gathered, DigestsAsFedOneByOne) {
  const SinkCase& c = GetParam();
  EXPECT_EQ(direct(c.pieces), gathered(c.pieces));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Gathered,
    ::testing::Values(
        SinkCase{"nothing", {}},
        SinkCase{"one_word", {{-1, 0, false}}},
        // 1025 words: the buffer fills exactly, then one more word.
        SinkCase{"words_past_a_full_buffer", words(1025)},
        SinkCase{"short_texts_and_words", mixed()},
        SinkCase{"texts_at_the_buffer_size",
                 {{0, 4095, false}, {0, 1, false}, {0, 4096, false}, {7, 0, false}}},
        SinkCase{"a_text_beyond_the_buffer_after_a_word", {{5, 0, false}, {0, 10000, false},
                                                         {6, 0, false}}},
        SinkCase{"flushes_between_pieces",
                 {{1, 0, false}, {0, 3, true}, {2, 0, true}, {0, 4100, true}, {3, 0, false}}}),
    [](const ::testing::TestParamInfo<SinkCase>& info) { return std::string(info.param.name); });

}  // namespace
