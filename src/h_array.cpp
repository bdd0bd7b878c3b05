// The non-template parts of the hashed tables: the table size rule shared by h_array and
// hash_list, the zeroed bucket tables, the chain statistics and the one-time self test of the
// key traits (hash_utils) on which every table's buckets depend.
// Invariant: the size rule gives the same number of buckets in every build for the same count.
#include "Morvik/h_array.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "Morvik/assertion.h"

namespace morvik {

unsigned hash_table_bits(size_t n, unsigned min_bits) {
  double t = floor(1.3 * (double)n);
  if (min_bits <= 1 && t <= 2.0) return 1;
  const int word_size = 32;
  int tbl_bits = 2;
  while (tbl_bits < word_size && (double)((uint64_t)1 << tbl_bits) < t) ++tbl_bits;
  if (!(word_size > tbl_bits)) {
    // Without a hook the sizes follow the assertion line; the count is printed whole because at
    // this size it no longer fits an int.
    if (!assertion_handler()) {
      fprintf(stderr, "%s:%u: failed assertion '%s': %s\n", __FILE__, __LINE__,
              "word_size > tbl_bits", "table too large");
      fprintf(stderr, "word_size %d s %.0f tbl_bits %d\n", word_size, t, tbl_bits);
      fflush(stderr);
      assert_abort();
    }
    MORVIK_ASSERT(word_size > tbl_bits, "table too large");
  }
  return (unsigned)tbl_bits;
}

void* hash_table_allocate(size_t size) {
  // calloc checks size * sizeof(void*) for overflow itself and then gives null.
  void* table = calloc(size, sizeof(void*));
  if (!table) MORVIK_OUT_OF_MEMORY("allocating hashtable");
  return table;
}

void hash_print_statistics(double n, double s, double empty, double one_slots, double shortest,
                           double longest, double collisions, double square_sum) {
  double mean = s > 0 ? n / s : 0.0;
  double expected = s > 0 ? n - s + s * pow((s - 1) / s, n) : 0.0;
  printf("tbl_size:            %.0f\n", s);
  printf("entries:             %.0f\n", n);
  printf("collisions expected: %11.2f\n", expected);
  printf("collisions actual:   %.0f\n", collisions);
  printf("empty_slots:         %.0f\n", empty);
  printf("one_slots:           %.0f\n", one_slots);
  if (longest != 0) {
    printf("minimal list length: %.0f\n", shortest);
    printf("maximal list length: %.0f\n", longest);
    if (longest >= 2) printf("average list length: %11.2f\n", (n - one_slots) / (s - empty - one_slots));
  }
  printf("entries per slot:    %11.2f\n", mean);
  printf("standard deviation:  %11.2f\n", s > 0 ? sqrt(square_sum / s) : 0.0);
}

namespace {

// The overload set the traits rely on: generic arguments, both C-string kinds and `string`
// must each reach their own overload, and an int the generic one.
struct touch_probe {
  int member;
};

template <class T>
int touch(const T&) {
  return 1;
}
int touch(const char*) { return 2; }
int touch(char*) { return 3; }
int touch(const string&) { return 4; }

bool s_self_test_done = false;

}  // namespace

void hash_self_test() {
  if (s_self_test_done) return;
  s_self_test_done = true;

  const char* a = "a";
  string b("b");
  char c[2] = {'c', '\0'};
  int i1 = 17;
  touch_probe probe = {0};
  const touch_probe* t1 = &probe;
  MORVIK_ASSERT_TEXT(hash_utils::hash_int(a) == (size_t)'a', "hash_int(a) == (size_t)'a'",
                     "wrong hash_int");
  MORVIK_ASSERT_TEXT(hash_utils::hash_int(b) == (size_t)'b', "hash_int(b) == (size_t)'b'",
                     "wrong hash_int");
  MORVIK_ASSERT_TEXT(hash_utils::hash_int(c) == (size_t)'c', "hash_int(c) == (size_t)'c'",
                     "wrong hash_int");
  MORVIK_ASSERT_TEXT(hash_utils::hash_int(i1) == (size_t)i1, "hash_int(i1) == (size_t) i1",
                     "wrong hash_int");
  MORVIK_ASSERT_TEXT(hash_utils::hash_int(t1) == (size_t)(uintptr_t)t1,
                     "hash_int(t1) == (size_t) t1", "wrong hash_int");

  const char* cc = "x";
  char* mc = c;
  int a1 = touch(probe), a2 = touch(t1), a3 = touch(cc), a4 = touch(mc), a5 = touch(b),
      a6 = touch(i1);
  MORVIK_ASSERT(a1 == 1, "wrong generic touch");
  MORVIK_ASSERT(a2 == 1, "wrong generic touch");
  MORVIK_ASSERT(a3 == 2, "wrong const char* touch");
  MORVIK_ASSERT(a4 == 3, "wrong char* touch");
  MORVIK_ASSERT(a5 == 4, "wrong string touch");
  MORVIK_ASSERT(a6 == 1, "wrong int touch");

  MORVIK_ASSERT(!hash_utils::is_string(probe), "wrong type");
  MORVIK_ASSERT(!hash_utils::is_string(t1), "wrong type");
  MORVIK_ASSERT(!hash_utils::is_string(i1), "wrong type");
  MORVIK_ASSERT(hash_utils::is_string(c), "wrong type");
  MORVIK_ASSERT(hash_utils::is_string(a), "wrong type");
  MORVIK_ASSERT(hash_utils::is_string(b), "wrong type");

  // Equal texts in different places must compare equal: arrays, not merged literals.
  char x1[] = "text", x2[] = "text", y[] = "other";
  string s1("a longer text"), s2("a longer text"), s3("a longer test");
  const touch_probe* t2 = &probe;
  touch_probe other = {1};
  MORVIK_ASSERT(!hash_utils::hash_equal(x1, y), "wrong compare");
  MORVIK_ASSERT(hash_utils::hash_equal(x1, x2), "wrong compare");
  MORVIK_ASSERT(!hash_utils::hash_equal(s1, s3), "wrong compare");
  MORVIK_ASSERT(hash_utils::hash_equal(s1, s2), "wrong compare");
  MORVIK_ASSERT(hash_utils::hash_equal(i1, 17), "wrong compare");
  MORVIK_ASSERT(!hash_utils::hash_equal(3, 2), "wrong compare");
  MORVIK_ASSERT(hash_utils::hash_equal(t1, t2), "wrong compare");
  MORVIK_ASSERT(!hash_utils::hash_equal(t1, (const touch_probe*)&other), "wrong compare");
}

}  // namespace morvik
