// Hash arrays: the table size rule, lookup by text rather than address, default values,
// lookup-then-insert, clean-up and re-initialisation, the guarded misuses, the key traits and
// the chain statistics.
#include <gtest/gtest.h>

#include <string>

#include "Morvik/assertion.h"
#include "Morvik/h_array.h"
#include "Morvik/memory.h"
#include "Morvik/string.h"
#include "support/check_hook.h"

namespace {

using morvik::h_array;
using morvik::hash_utils;

using check_failed = morvik_test::failed_check;
using morvik_test::failure_of;

class HArray : public ::testing::Test {
 protected:
  morvik_test::scoped_throwing_hook m_hook;
};

struct size_case {
  size_t expected;
  size_t buckets;
};

// The cases fit a rule of 1.3 times the expected count, cut to a whole number and rounded up to a
// power of two, with 2 as the least: 2 gives 2.6, hence 2; 3 gives 3.9, hence 3 and then 4; 100
// gives 130, hence 256.
TEST_F(HArray, TableSizeFollowsExpectedCount) {
  const size_case cases[] = {{0, 2}, {1, 2}, {2, 2}, {3, 4}, {10, 16}, {100, 256}, {1000, 2048}};
  for (const size_case& c : cases) {
    h_array<int, int> table;
    table.init(c.expected);
    EXPECT_EQ(table.table_size(), c.buckets) << "expected count " << c.expected;
  }
}

TEST_F(HArray, TableOfTwoToThe32BucketsIsRefused) {
  h_array<int, int> table;
  // 2000000000 times 1.3 is 2600000000, above 2^31, so the table would take 32 index bits, and the
  // check wants fewer than the 32 of the word. It fires before the table is made, which is why
  // init can be called again.
  check_failed c = failure_of([&] { table.init(2000000000u); });
  EXPECT_EQ(c.expression, "word_size > tbl_bits");
  EXPECT_EQ(c.message, "table too large");
  // The refused table can still be made at a sound size.
  table.init(10);
  EXPECT_EQ(table.table_size(), 16u);
}

void init_far_too_large() {
  h_array<int, int> table;
  table.init(2000000000u);
}

// Plain TEST, not the fixture: with no throwing hook the failed check ends the process, as a death
// test needs.
TEST(HArrayDeath, TableTooLargeWithoutHookPrintsTheSizes) {
  EXPECT_DEATH(init_far_too_large(),
      "failed assertion 'word_size > tbl_bits': table too large\n"
      "word_size 32 s 2600000000 tbl_bits 32\n");
}

TEST_F(HArray, EqualTextsAtDifferentAddressesFindTheSameNode) {
  h_array<const char*, int> table;
  table.init(10);
  char first[] = "Switch12";
  char second[] = "Switch12";
  // Two arrays are sure to have different addresses, which two equal literals are not.
  ASSERT_NE((void*)first, (void*)second);
  ASSERT_EQ(table.lookup(first), nullptr);
  *table.insert(first, 7) += 1;
  int* found = table.lookup(second);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(*found, 8);
  EXPECT_EQ(table.size(), 1u);
  table.destroy();
}

TEST_F(HArray, MissingKeyGetsTheDefaultValue) {
  h_array<int, int> table(0);
  table.init(4);
  // Indexing a missing key enters it with the default value and returns a pointer to the stored
  // value. Later calls return the same slot, so the write through it is seen and the size stays 1.
  int* slot = table[42];
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(*slot, 0);
  EXPECT_EQ(table.size(), 1u);
  *slot = 5;
  EXPECT_EQ(table[42], slot);
  EXPECT_EQ(*table[42], 5);
  EXPECT_EQ(table.size(), 1u);
}

TEST_F(HArray, MissingKeyWithoutDefaultValueIsRefused) {
  h_array<int, int> table;
  table.init(4);
  table.insert(1, 10);
  EXPECT_EQ(*table[1], 10);
  check_failed c = failure_of([&] { table[2]; });
  EXPECT_EQ(c.expression, "! m_no_default_value");
  EXPECT_EQ(c.message, "no default value specified");
  EXPECT_EQ(table.size(), 1u);
}

// Many keys in few buckets: every key stays findable with its own value, and a lookup finds
// nothing for keys that were never entered.
TEST_F(HArray, LookupThenInsertKeepsEveryKeyFindable) {
  h_array<int, int> table;
  // Expected count 3 makes 4 buckets, so 100 keys give chains of 25 on average. The keys are
  // multiples of 7, from -350 to 343, hence k * 7 + 1 is never among them.
  table.init(3);
  for (int k = -50; k < 50; ++k) {
    ASSERT_EQ(table.lookup(k * 7), nullptr);
    table.insert(k * 7, k);
  }
  EXPECT_EQ(table.size(), 100u);
  for (int k = -50; k < 50; ++k) {
    int* v = table.lookup(k * 7);
    ASSERT_NE(v, nullptr) << k;
    EXPECT_EQ(*v, k);
    EXPECT_EQ(table.lookup(k * 7 + 1), nullptr);
  }
}

// An insert that does not follow a missed lookup of its key must not reuse a stale bucket.
TEST_F(HArray, InsertWithoutPendingMissUsesTheKeysOwnBucket) {
  h_array<int, int> table;
  // A missed lookup leaves its bucket for the insert that follows. With 256 buckets the keys 1, 2
  // and 3 fall into different ones, so if key 2 were put into the bucket left by key 3, its lookup
  // would not find it.
  table.init(100);
  table.insert(1, 100);  // no lookup at all
  ASSERT_EQ(table.lookup(3), nullptr);
  table.insert(3, 300);
  ASSERT_NE(table.lookup(1), nullptr);  // a hit leaves no pending miss
  table.insert(2, 200);
  for (int k : {1, 2, 3}) {
    int* v = table.lookup(k);
    ASSERT_NE(v, nullptr) << k;
    EXPECT_EQ(*v, k * 100);
  }
}

TEST_F(HArray, StringKeysAndValuesAreCopiedAndFreed) {
  h_array<morvik::string, morvik::string> table(morvik::string(""));
  table.init(8);
  {
    morvik::string key("a switch with a long name");
    ASSERT_EQ(table.lookup(key), nullptr);
    table.insert(key, morvik::string("its controller, also long"));
    table[morvik::string("short")]->append("x", 1);
  }
  morvik::string probe("a switch with a long name");
  morvik::string* v = table.lookup(probe);
  ASSERT_NE(v, nullptr);
  EXPECT_STREQ(v->c_str(), "its controller, also long");
  EXPECT_STREQ(table.lookup(morvik::string("short"))->c_str(), "x");
  // The default value is still empty although the value made from it for short had x appended, so
  // each entry has its own copy. Indexing enters absent too, which makes three entries.
  EXPECT_STREQ(table[morvik::string("absent")]->c_str(), "");
  EXPECT_EQ(table.size(), 3u);
  table.clear();
  EXPECT_EQ(table.size(), 0u);
  EXPECT_EQ(table.lookup(probe), nullptr);
  // clear keeps the table: it can be filled again at once.
  table.insert(probe, probe);
  EXPECT_EQ(table.size(), 1u);
}

TEST_F(HArray, InitTwiceFailsButDestroyThenInitWorks) {
  h_array<int, int> table;
  table.init(10);
  table.insert(3, 4);
  check_failed c = failure_of([&] { table.init(10); });
  EXPECT_EQ(c.expression, "m_items == 0");
  EXPECT_EQ(c.message, "init too late use destroy first");
  EXPECT_EQ(*table.lookup(3), 4);
  table.destroy();
  EXPECT_EQ(table.size(), 0u);
  table.destroy();  // nothing left to do
  table.init(100);
  EXPECT_EQ(table.table_size(), 256u);
  EXPECT_EQ(table.lookup(3), nullptr);
}

TEST_F(HArray, UseBeforeInitIsRefused) {
  h_array<int, int> table;
  EXPECT_EQ(failure_of([&] { table.lookup(1); }).message, "no hashtable, init first");
  EXPECT_EQ(failure_of([&] { table.insert(1, 1); }).message, "no hashtable, init first");
}

TEST_F(HArray, PointerKeysHashByAddress) {
  // All the objects hold 0, as does other, so only their addresses can tell them apart.
  int objects[3] = {0, 0, 0};
  h_array<const int*, int> table;
  table.init(3);
  for (int i = 0; i < 3; ++i) table.insert(&objects[i], i);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(*table.lookup(&objects[i]), i);
  int other = 0;
  EXPECT_EQ(table.lookup(&other), nullptr);
}

TEST(HashUtils, TraitsOfEachKeyKind) {
  char text[] = "ab";
  const char* ctext = "ab";
  morvik::string s("ab");
  // Text hashes by multiplying by 5 and adding the next character: 97 * 5 + 98 = 583 for ab,
  // whichever type carries it.
  EXPECT_EQ(hash_utils::hash_int(text), (size_t)('a' * 5 + 'b'));
  EXPECT_EQ(hash_utils::hash_int(ctext), (size_t)('a' * 5 + 'b'));
  EXPECT_EQ(hash_utils::hash_int(s), (size_t)('a' * 5 + 'b'));
  // 32-bit wrap-around in every build: 13 characters overflow 2^32.
  EXPECT_EQ(hash_utils::hash_int("zzzzzzzzzzzzz"), (size_t)morvik::hash_int("zzzzzzzzzzzzz"));
  EXPECT_LE(hash_utils::hash_int("zzzzzzzzzzzzz"), (size_t)UINT32_MAX);
  EXPECT_EQ(hash_utils::hash_int(-3), (size_t)-3);
  EXPECT_TRUE(hash_utils::is_string(text));
  EXPECT_TRUE(hash_utils::is_string(ctext));
  EXPECT_TRUE(hash_utils::is_string(s));
  EXPECT_FALSE(hash_utils::is_string(3));
  EXPECT_FALSE(hash_utils::is_string(&s));
  morvik::string longer1("case sensitive names"), longer2("Case sensitive names");
  EXPECT_FALSE(hash_utils::hash_equal(longer1, longer2));
  EXPECT_FALSE(hash_utils::hash_equal(morvik::string("ab"), morvik::string("abc")));
  EXPECT_TRUE(hash_utils::hash_equal(morvik::string(""), morvik::string("")));
  EXPECT_FALSE(hash_utils::hash_equal("ab", nullptr));
}

TEST_F(HArray, StatisticsOfTheChains) {
  h_array<int, int> table;
  table.init(3);  // 4 buckets; ints hash as themselves
  // Keys 0, 4 and 8 share bucket 0 and key 1 is alone in bucket 1, so two buckets stay empty and 4
  // entries in 2 used buckets make 2 collisions. The expected 1.27 is 4 * (3/4)^4. Chain lengths
  // 3, 1, 0, 0 around the mean 1 have the variance 6/4, whose root is 1.22.
  for (int k : {0, 4, 8, 1}) table.insert(k, k);
  testing::internal::CaptureStdout();
  table.print_statistics();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "tbl_size:            4\n"
            "entries:             4\n"
            "collisions expected:        1.27\n"
            "collisions actual:   2\n"
            "empty_slots:         2\n"
            "one_slots:           1\n"
            "minimal list length: 1\n"
            "maximal list length: 3\n"
            "average list length:        3.00\n"
            "entries per slot:           1.00\n"
            "standard deviation:         1.22\n");
}

TEST_F(HArray, StatisticsOfAnEmptyTableSkipTheChainLengths) {
  h_array<int, int> table;
  // Expected count 1 makes 2 buckets, both empty; without a chain there is no shortest, longest or
  // average length to print.
  table.init(1);
  testing::internal::CaptureStdout();
  table.print_statistics();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("list length"), std::string::npos);
  EXPECT_NE(out.find("empty_slots:         2\n"), std::string::npos);
}

}  // namespace
