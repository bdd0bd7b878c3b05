// Tests of the bounds-checked arrays (array, array2, sarray, obj_array) and of int_set: storage
// kept or replaced by init, rebased bounds, list heads as elements, every failed check with its
// texts (through a throwing hook, and the extra bounds line without one), and sizes that do not
// fit. int_set: its two storage forms, the range check, membership and ascending walk.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "Morvik/array.h"
#include "Morvik/array2.h"
#include "Morvik/assertion.h"
#include "Morvik/int_set.h"
#include "Morvik/listbase.h"
#include "Morvik/memory.h"
#include "Morvik/obj_array.h"
#include "Morvik/sarray.h"
#include "support/check_hook.h"

using namespace morvik;

namespace {

using morvik_test::failed_check;

class ArrayTest : public ::testing::Test {
 protected:
  morvik_test::scoped_throwing_hook m_hook;
};

#define EXPECT_FAILS(statement, expr_text, msg_text)    \
  do {                                                  \
    try {                                               \
      statement;                                        \
      ADD_FAILURE() << "no assertion: " << msg_text;    \
    } catch (const failed_check& f) {                   \
      EXPECT_EQ(f.expression, expr_text);               \
      EXPECT_EQ(f.message, msg_text);                   \
    }                                                   \
  } while (0)

// --- array ----------------------------------------------------------------------------------

TEST_F(ArrayTest, CountZeroIsEmptyWithoutStorage) {
  array<int> a(0);
  EXPECT_EQ(a.low(), 0);
  EXPECT_EQ(a.high(), -1);
  EXPECT_EQ(a.allocated(), 0u);
  EXPECT_EQ(a.first(), nullptr);
  a.fill(3);
  EXPECT_FAILS(a(0), "i >= m_l1 && i <= m_h1", "index i out of range");
  EXPECT_FAILS(a.data(), "m_row", "not yet initialized, use init() first!");
  array<int> d;
  EXPECT_EQ(d.allocated(), 0u);
  EXPECT_TRUE(d.empty());
}

TEST_F(ArrayTest, ShrinkingInitKeepsTheStorage) {
  array<int> a(10);
  for (int i = 0; i < 10; ++i) a(i) = 100 + i;
  int* storage = &a(0);
  a.init(5, 7);
  EXPECT_EQ(&a(5), storage);  // element 5 is the first stored integer
  EXPECT_EQ(a(5), 100);
  EXPECT_EQ(a(7), 102);
  EXPECT_EQ(a.allocated(), 10 * sizeof(int));
  EXPECT_EQ(a.size(), 3u);
  EXPECT_FAILS(a(4), "i >= m_l1 && i <= m_h1", "index i out of range");
  EXPECT_FAILS(a(8), "i >= m_l1 && i <= m_h1", "index i out of range");
  a.init(-2, -1);  // negative bounds rebase onto the same block
  EXPECT_EQ(&a(-2), storage);
  EXPECT_EQ(a.allocated(), 10 * sizeof(int));
  a.init(0, 19);  // too large: new storage of the new size
  EXPECT_EQ(a.allocated(), 20 * sizeof(int));
  a.init(3, 2);  // empty, storage kept
  EXPECT_TRUE(a.empty());
  EXPECT_EQ(a.allocated(), 20 * sizeof(int));
  a.destroy();
  EXPECT_EQ(a.allocated(), 0u);
  EXPECT_EQ(a.low(), 0);
  EXPECT_EQ(a.high(), -1);
}

TEST_F(ArrayTest, WalkFillAndCopy) {
  array<int> a;
  a.init(1, 4);
  a.fill(7);
  a(3) = 9;
  std::vector<int> seen;
  for (int* p = a.first(); p; p = a.succ(p)) seen.push_back(*p);
  EXPECT_EQ(seen, (std::vector<int>{7, 7, 9, 7}));
  array<int> b(a);
  EXPECT_EQ(b.low(), 1);
  EXPECT_EQ(b.high(), 4);
  EXPECT_NE(&b(1), &a(1));
  b(1) = 0;
  EXPECT_EQ(a(1), 7);
  EXPECT_EQ(b(3), 9);
  EXPECT_EQ(b.data() + 1, &b(1));
}

TEST_F(ArrayTest, CutBack) {
  array<int> a;
  a.init(2, 6);
  EXPECT_FAILS(a.cut_back(1), "b <= m_h1 && b >= m_l1", "illegal cut_back attempt");
  EXPECT_FAILS(a.cut_back(7), "b <= m_h1 && b >= m_l1", "illegal cut_back attempt");
  a.cut_back(2);
  EXPECT_EQ(a.size(), 1u);
  EXPECT_EQ(a.allocated(), 5 * sizeof(int));
  EXPECT_FAILS(a(3), "i >= m_l1 && i <= m_h1", "index i out of range");
}

TEST_F(ArrayTest, NegativeLengthFails) {
  array<int> a;
  EXPECT_FAILS(a.init(5, 3), "m_alloc == 0", "negative length");
  EXPECT_EQ(a.allocated(), 0u);
  EXPECT_FAILS(array<int>(-1), "m_alloc == 0", "negative length");
  EXPECT_FAILS(array<int>(INT_MIN), "m_alloc == 0", "negative length");
  EXPECT_FAILS(a.init(INT_MAX, INT_MIN), "m_alloc == 0", "negative length");
  a.init(5, 4);  // one below the lower bound: the empty array
  EXPECT_TRUE(a.empty());
}

// An element so large that 2^32 of them exceed a size_t in either build.
struct huge_element {
  char bytes[sizeof(void*) == 4 ? 8 : (size_t(1) << 33)];
};

TEST_F(ArrayTest, SizeThatDoesNotFitIsOutOfMemory) {
  array<huge_element> a;
  EXPECT_THROW(a.init(INT_MIN, INT_MAX), std::bad_alloc);
  EXPECT_EQ(a.allocated(), 0u);
  EXPECT_TRUE(a.empty());
  // 2^32 rows of 2^31 ints: the cell count fits a 64-bit size_t, the bytes do not.
  EXPECT_THROW(array2<int>(INT_MIN, INT_MAX, 0, INT_MAX), std::bad_alloc);
}

struct Item : slnk {};

TEST_F(ArrayTest, ListHeadsAreEmptiedAndStartEmpty) {
  Item items[4];
  array<islist<Item>> a(3);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(a(i).empty());
  a(0).append(&items[0]);
  a(1).append(&items[1]);
  a(2).append(&items[2]);
  a(2).append(&items[3]);
  a.init(1, 2);  // storage kept, old lists emptied, new heads empty
  EXPECT_EQ(items[1].next, nullptr);
  EXPECT_EQ(items[3].next, nullptr);
  EXPECT_TRUE(a(1).empty());
  EXPECT_EQ(a(2).count(), 0);
  a(1).append(&items[0]);
  a(2).append(&items[1]);
  a.cut_back(1);  // the head cut off unlinks its element
  EXPECT_EQ(items[1].next, nullptr);
  a.destroy();
  EXPECT_EQ(items[0].next, nullptr);
}

TEST(ArrayDeathTest, IndexFailureWithoutHookPrintsTheBounds) {
  EXPECT_DEATH(
      {
        array<int> a(10);
        a(11);
      },
      "failed assertion 'i >= m_l1 && i <= m_h1': index i out of range\n"
      "i = 11 m_l1 = 0 \\.\\.\\. m_l2 = 9\n");
}

// --- array2 ---------------------------------------------------------------------------------

TEST_F(ArrayTest, Array2CellsAndChecks) {
  array2<int> m(1, 3, -1, 2);
  EXPECT_TRUE(m.allocated());
  for (int i = 1; i <= 3; ++i)
    for (int j = -1; j <= 2; ++j) m(i, j) = 10 * i + j;
  EXPECT_EQ(m(1, -1), 9);
  EXPECT_EQ(m(3, 2), 32);
  EXPECT_EQ(&m(2, -1), &m(1, 2) + 1);  // rows follow each other in one block
  EXPECT_FAILS(m(0, 0), "i >= m_l1 && i <= m_h1", "index i out of range");
  EXPECT_FAILS(m(4, 0), "i >= m_l1 && i <= m_h1", "index i out of range");
  EXPECT_FAILS(m(1, -2), "j >= m_l2 && j <= m_h2", "index j out of range");
  EXPECT_FAILS(m(1, 3), "j >= m_l2 && j <= m_h2", "index j out of range");
  m.fill(5);
  EXPECT_EQ(m(2, 1), 5);
  m.init(0, 1, 0, 0);  // new ranges: freed and allocated again
  EXPECT_EQ(m.high1(), 1);
  m(1, 0) = 4;
  m.destroy();
  EXPECT_FALSE(m.allocated());
  EXPECT_EQ(m.low1(), 0);
  EXPECT_EQ(m.high1(), -1);
  EXPECT_EQ(m.high2(), -1);
}

TEST_F(ArrayTest, Array2WithAnEmptyRangeStaysUnallocated) {
  array2<int> m(0, 4, 3, 2);
  EXPECT_FALSE(m.allocated());
  EXPECT_EQ(m.high1(), 4);
  EXPECT_FAILS(m.fill(0), "m_row", "not yet initialized, use non-empty init() first!");
  EXPECT_FAILS(m(0, 3), "j >= m_l2 && j <= m_h2", "index j out of range");
  m.destroy();  // without a row table the ranges stay
  EXPECT_EQ(m.high1(), 4);
  EXPECT_FAILS(m.init(0, 1, 3, 1), "m_alloc == 0", "negative length");
}

TEST(Array2DeathTest, IndexFailuresWithoutHookPrintTheBounds) {
  EXPECT_DEATH(
      {
        array2<int> m(1, 3, -1, 2);
        m(4, 0);
      },
      "index i out of range\nm_l1 1 m_h1 3 i 4\n");
  EXPECT_DEATH(
      {
        array2<int> m(1, 3, -1, 2);
        m(1, 3);
      },
      "index j out of range\nm_l2 -1 m_h2 2 j 3\n");
}

// --- sarray ---------------------------------------------------------------------------------

TEST_F(ArrayTest, SarrayChecksBothEnds) {
  sarray<int, 4> s;
  s.fill(-1);
  s(3) = 8;
  const sarray<int, 4>& c = s;
  EXPECT_EQ(c(0), -1);
  EXPECT_EQ(c(3), 8);
  EXPECT_FAILS(s(4), "i < SIZE", "illegal index");
  EXPECT_FAILS(s(-1), "i > -1", "illegal index");
  EXPECT_FAILS(c(4), "i < SIZE", "illegal index");
  EXPECT_FAILS(c(-1), "i > -1", "illegal index");
  static_assert(sizeof(sarray<int, 4>) == 4 * sizeof(int), "no field beyond the elements");
}

// --- obj_array ------------------------------------------------------------------------------

TEST_F(ArrayTest, ObjArraySpareIndexes) {
  obj_array<int*> a(5);
  EXPECT_TRUE(a.has_index_set());
  EXPECT_EQ(a.high(), 4);
  EXPECT_FAILS(a.take_spare(), "m_head", "no spare index available");
  EXPECT_FAILS(a.init(0, 9), "! m_ind_set", "index set already defined");
  a.put_spare(3);
  a.put_spare(1);
  EXPECT_EQ(a.spare_count(), 2);
  EXPECT_EQ(a.take_spare(), 1);
  a.put_spare(4);
  a.destroy();  // frees the remaining nodes and the set
  EXPECT_FALSE(a.has_index_set());
  EXPECT_EQ(a.spare_count(), 0);
  EXPECT_EQ(a.allocated(), 0u);
  a.init(0, 2);  // without a set it initialises like an array
  EXPECT_EQ(a.size(), 3u);

  obj_array<islist<Item>> lists;
  lists.init(0, 1);
  EXPECT_TRUE(lists(1).empty());
}

// --- allocation sites -----------------------------------------------------------------------

// The leak report of the blocks alive now; empty when the manager records no sites (leak level
// -2, -1 or 0), which a probe block tells.
std::string live_sites() {
  void* probe = morvik_mem.allocate(sizeof(int), 0, "probe/7");
  testing::internal::CaptureStderr();
  morvik_mem.report_leaks();
  std::string out = testing::internal::GetCapturedStderr();
  morvik_mem.free(probe, sizeof(int));
  return out.find("allocated at probe on line 7\n") == std::string::npos ? std::string() : out;
}

TEST_F(ArrayTest, StorageCarriesItsAllocationSite) {
  array<int> a(3);
  array2<int> m(0, 1, 0, 1);
  obj_array<int> o(2);
  int_set wide(40);
  std::string report = live_sites();
  if (report.empty()) GTEST_SKIP() << "no allocation sites at this leak level";
  for (const char* site : {"array on line 52", "array2 on line 42", "array2 on line 45",
                           "obj_array on line 185", "int_set on line 155"})
    EXPECT_NE(report.find(std::string("allocated at ") + site + "\n"), std::string::npos) << site;
}

// --- int_set --------------------------------------------------------------------------------

std::vector<int> members(const int_set& s) {
  std::vector<int> out;
  for (int i : s) out.push_back(i);
  return out;
}

TEST_F(ArrayTest, IntSetInlineAndWide) {
  static_assert(sizeof(int_set) == 2 * sizeof(void*), "bits or pointer in one word");
  int_set narrow(32);
  narrow.insert(32);  // bit 31 of the inline word
  narrow.insert(1);
  EXPECT_EQ(members(narrow), (std::vector<int>{1, 32}));
  EXPECT_FAILS(narrow.insert(33), "in_range(i)", "element is out of range");

  int_set wide(33);
  wide.insert(33);  // base + 32: bit 0 of the second word
  EXPECT_TRUE(wide.contains(33));
  EXPECT_FALSE(wide.contains(1));
  EXPECT_EQ(members(wide), (std::vector<int>{33}));
  EXPECT_FAILS(wide.insert(34), "in_range(i)", "element is out of range");
  EXPECT_FAILS(wide.insert(0), "in_range(i)", "element is out of range");
  EXPECT_FAILS(wide.insert(INT_MIN), "in_range(i)", "element is out of range");
}

TEST_F(ArrayTest, IntSetMembershipAndAscendingWalk) {
  int_set s(100);
  EXPECT_TRUE(members(s).empty());
  for (int i : {64, 5, 100, 33, 1, 32, 65}) s.insert(i);
  s.insert(5);
  EXPECT_EQ(members(s), (std::vector<int>{1, 5, 32, 33, 64, 65, 100}));
  EXPECT_TRUE(s.contains(64));
  EXPECT_FALSE(s.contains(63));
  EXPECT_FALSE(s.contains(0));    // below the base
  EXPECT_FALSE(s.contains(101));  // beyond the width
  EXPECT_FALSE(s.contains(INT_MAX));
  int_set none(0);
  EXPECT_TRUE(members(none).empty());
  EXPECT_FALSE(none.contains(1));
}

TEST_F(ArrayTest, IntSetWidthLimit) {
  EXPECT_FAILS(int_set(65535), "w < 0xffff", "set width too large");
  EXPECT_FAILS(int_set(static_cast<unsigned>(-1)), "w < 0xffff", "set width too large");
  int_set largest(65534);
  largest.insert(65534);
  EXPECT_EQ(members(largest), (std::vector<int>{65534}));
}

}  // namespace
