// Union-find partitions: the size words, which root survives a union (the larger class, the
// second argument's on a tie), the refusal to unite a class with itself, and full path
// compression.
#include <gtest/gtest.h>

#include <string>

#include "Morvik/assertion.h"
#include "Morvik/partition.h"
#include "support/check_hook.h"

using namespace morvik;

namespace {

using morvik_test::failed_check;

class Partition : public ::testing::Test {
 protected:
  morvik_test::scoped_throwing_hook m_hook;
};

// An element type of the router's kind: data beside its partition word.
struct path : partition {
  int id = 0;
};

uintptr_t address(const partition& p) { return reinterpret_cast<uintptr_t>(&p); }

}  // namespace

TEST_F(Partition, NewElementIsRootOfOne) {
  partition a;
  EXPECT_EQ(a.word(), 3u);
  EXPECT_TRUE(a.is_root());
  EXPECT_EQ(a.find(), &a);
}

TEST_F(Partition, EqualSizesKeepTheSecondArgumentsRoot) {
  partition a, b;
  EXPECT_EQ(partition_base::unite(&a, &b, false), &b);
  EXPECT_EQ(b.word(), 5u);
  EXPECT_EQ(a.word(), address(b));
  EXPECT_FALSE(a.is_root());
  EXPECT_EQ(a.find(), &b);
}

TEST_F(Partition, LargerClassKeepsItsRootInEitherOrder) {
  for (bool class_first : {true, false}) {
    SCOPED_TRACE(class_first ? "class first" : "single first");
    partition x, y, z, single;
    partition_base::unite(&x, &y, false);
    partition* root = partition_base::unite(&z, &y, false);
    ASSERT_EQ(root, &y);
    ASSERT_EQ(y.word(), 7u);
    partition* r = class_first ? partition_base::unite(&x, &single, false)
                               : partition_base::unite(&single, &x, false);
    EXPECT_EQ(r, &y);
    EXPECT_EQ(y.word(), 9u);
    EXPECT_EQ(y.size(), 4u);
    EXPECT_EQ(single.word(), address(y));
  }
}

TEST_F(Partition, SameClassFailsUnlessAllowed) {
  partition a, b;
  partition_base::unite(&a, &b, false);
  try {
    partition_base::unite(&a, &b, false);
    FAIL() << "uniting one class with itself must fail";
  } catch (const failed_check& f) {
    EXPECT_EQ(f.expression, "terminated");
    EXPECT_STREQ(f.what(), "same partition!");
  }
  uintptr_t wa = a.word(), wb = b.word();
  EXPECT_EQ(partition_base::unite(&a, &b, true), &b);
  EXPECT_EQ(a.word(), wa);
  EXPECT_EQ(b.word(), wb);
}

TEST_F(Partition, FindCompressesTheWholePath) {
  // Pairwise unions of equal classes: e0 ends four levels below the root e15, through e1, e3
  // and e7; e2 hangs below e3 off that path.
  partition e[16];
  for (int s = 1; s < 16; s *= 2)
    for (int i = 0; i < 16; i += 2 * s)
      partition_base::unite(&e[i + s - 1], &e[i + 2 * s - 1], false);
  ASSERT_EQ(e[0].word(), address(e[1]));
  ASSERT_EQ(e[1].word(), address(e[3]));
  ASSERT_EQ(e[3].word(), address(e[7]));
  ASSERT_EQ(e[7].word(), address(e[15]));
  ASSERT_EQ(e[15].word(), 33u);

  EXPECT_EQ(e[0].find(), &e[15]);
  for (int k : {0, 1, 3, 7}) EXPECT_EQ(e[k].word(), address(e[15])) << "element " << k;
  EXPECT_EQ(e[2].word(), address(e[3]));
  EXPECT_EQ(e[15].word(), 33u);
}

TEST_F(Partition, TypedAccessReturnsTheElements) {
  path p[3];
  for (int i = 0; i < 3; ++i) p[i].id = i;
  EXPECT_EQ(ipartition<path>::unite(&p[0], &p[1], false), &p[1]);
  path* root = ipartition<path>::unite(&p[1], &p[2], false);
  EXPECT_EQ(root, &p[1]);
  EXPECT_EQ(ipartition<path>::find(&p[2])->id, 1);
  EXPECT_EQ(ipartition<path>::find(&p[0]), &p[1]);
}
