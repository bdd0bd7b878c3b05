// Splay trees: the exact shapes made by the top-down insertion (ties by new_first), the
// bottom-up splay, remove_min's spine halving and deletion; dissolving, in-order lists and the
// balanced rebuild; and the queue's misuse checks.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "Morvik/assertion.h"
#include "Morvik/splay_tree.h"
#include "support/check_hook.h"

using namespace morvik;

namespace {

using morvik_test::failed_check;

// Only key decides the order; name tells items with equal keys apart where their keys would look
// the same.
struct item : splay_base {
  int key = 0;
  char name = '?';
};

// For two equal keys this is false both ways, so their order in the queue comes from the new_first
// argument of insert.
bool item_less(const item* a, const item* b) { return a->key < b->key; }

typedef splay_tree<item, item_less> queue;

// The cast is unchecked: n must not be null and must be the base of an item, as all nodes in these
// tests are.
int key_of(const splay_base* n) { return static_cast<const item*>(n)->key; }

// "k(left,right)" with the sons left out for a leaf; checks every parent link on the way.
std::string shape(const splay_base* n, const splay_base* parent = nullptr) {
  // A missing son gives an empty text but keeps its comma: 3(,5) has only a right son, 4(3,) only
  // a left one. With the default parent, the node passed in must have a null m_up, which also
  // holds for the root of a queue.
  if (!n) return "";
  EXPECT_EQ(n->m_up, parent) << "parent link of " << key_of(n);
  std::string s = std::to_string(key_of(n));
  if (n->m_lson || n->m_rson)
    s += "(" + shape(n->m_lson, n) + "," + shape(n->m_rson, n) + ")";
  return s;
}

bool unlinked(const splay_base& n) { return !n.m_lson && !n.m_rson && !n.m_up; }

// Links a node by hand: sons and their parent links.
void hang(item& n, item* l, item* r) {
  // n.m_up is left alone, so a node used earlier in the same test can keep a stale parent. Tests
  // that hang a second tree clear the links first.
  n.m_lson = l;
  n.m_rson = r;
  if (l) l->m_up = &n;
  if (r) r->m_up = &n;
}

// Nodes outside the fixture: their destructors may report (noexcept(false)), which a test
// fixture's virtual destructor could not allow for its members.
item s_header;
item s_nodes[32];

class SplayTree : public ::testing::Test {
 protected:
  // Each key equals its index, so the numbers in an expected shape are also indexes into n.
  void SetUp() override {
    for (int i = 0; i < 32; ++i) n[i].key = i;
  }
  // The nodes outlive the test, so links left by hang or by a queue would reach the next one.
  void TearDown() override {
    for (item& x : n) x.clear_links();
    header.clear_links();
  }

  item& header = s_header;
  item (&n)[32] = s_nodes;
  morvik_test::scoped_throwing_hook m_hook;
};

}  // namespace

TEST_F(SplayTree, PopMinOfEmptyAndSingleQueue) {
  queue q(&header);
  EXPECT_EQ(q.pop_min(), nullptr);
  q.insert(&n[7], true);
  // A lone root has no sons and a null m_up, just like an unlinked node, so in_queue must
  // recognise it by something other than these three links.
  EXPECT_TRUE(q.in_queue(&n[7]));
  EXPECT_EQ(q.pop_min(), &n[7]);
  EXPECT_TRUE(q.empty());
  EXPECT_TRUE(unlinked(n[7]));
  EXPECT_EQ(q.pop_min(), nullptr);
}

// With new_first each newcomer goes ahead of its equals, which gives cba. The third item is the
// variable d, because c is the loop variable, but its name is 'c'. All three are popped before
// they leave scope, since destroying a linked node is reported.
TEST_F(SplayTree, EqualElementsLeaveByTheNewFirstRule) {
  struct { bool new_first; const char* order; } cases[] = {{true, "cba"}, {false, "abc"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.new_first ? "new_first" : "old first");
    queue q(&header);
    item a, b, d;
    a.name = 'a';
    b.name = 'b';
    d.name = 'c';
    for (item* x : {&a, &b, &d}) {
      x->key = 4;
      q.insert(x, c.new_first);
    }
    std::string order;
    while (item* x = q.pop_min()) order += x->name;
    EXPECT_EQ(order, c.order);
  }
}

// The new node ends as the root. In the second case 8 passes 3 and 5 on the same side, so 5 is
// rotated above 3 and 5(3,) hangs left of 8. In the third, 4 lies left of 8 and 5, which puts 8
// below 5, and then right of 3: 3 becomes the left son and 5(,8) the right one.
TEST_F(SplayTree, InsertionMakesTheTopDownShape) {
  struct { std::vector<int> keys; const char* tree; } cases[] = {
      {{5, 3}, "3(,5)"},
      {{5, 3, 8}, "8(5(3,),)"},           // rotation while n lies right of both
      {{5, 3, 8, 4}, "4(3,5(,8))"},       // rotation, then a step back to the left
      {{2, 6, 4}, "4(2,6)"},              // zig-zag without rotation
  };
  for (const auto& c : cases) {
    queue q(&header);
    for (int k : c.keys) q.insert(&n[k], false);
    EXPECT_EQ(shape(q.root()), c.tree);
    q.clear();
  }
}

TEST_F(SplayTree, MixedKeysPopInOrderWithTiesNewestFirst) {
  queue q(&header);
  item extra[8];
  unsigned seed = 12345;
  std::vector<item*> all;
  for (int i = 0; i < 32; ++i) all.push_back(&n[i]);
  for (int i = 0; i < 8; ++i) {
    // The extra keys are 0, 5, 10, 15, 20, 25, 30 and 3, so eight of the 32 keys occur twice.
    extra[i].key = (i * 5) % 32;
    all.push_back(&extra[i]);
  }
  // A fixed shuffle, so that insertion goes through every kind of step.
  for (size_t i = all.size() - 1; i > 0; --i) {
    // Unsigned arithmetic wraps, so every run shuffles alike. The shift drops the low bits, which
    // repeat after short periods in this kind of generator.
    seed = seed * 1103515245u + 12345u;
    std::swap(all[i], all[(seed >> 8) % (i + 1)]);
  }
  for (item* x : all) q.insert(x, true);
  std::vector<const item*> popped;
  while (item* x = q.pop_min()) {
    EXPECT_TRUE(unlinked(*x));
    popped.push_back(x);
  }
  ASSERT_EQ(popped.size(), all.size());
  for (size_t i = 1; i < popped.size(); ++i) {
    ASSERT_LE(popped[i - 1]->key, popped[i]->key);
    if (popped[i - 1]->key != popped[i]->key) continue;
    // Of two equal keys the one inserted later comes out first.
    size_t p0 = 0, p1 = 0;
    // The items were inserted in the order of all, so an index in it serves as the time of
    // insertion.
    for (size_t k = 0; k < all.size(); ++k) {
      if (all[k] == popped[i - 1]) p0 = k;
      if (all[k] == popped[i]) p1 = k;
    }
    EXPECT_GT(p0, p1) << "key " << popped[i]->key;
  }
  for (item& x : extra) x.clear_links();
}

// In the chain 5, 4, 3, 2, 1 the walk down rotates 3 above 4 and takes out 1. Node 2, three steps
// below the root before, is then two steps below it. The root pointer is passed by address because
// the root itself can be the minimum.
TEST_F(SplayTree, RemoveMinHalvesTheLeftSpine) {
  hang(n[5], &n[4], nullptr);
  hang(n[4], &n[3], nullptr);
  hang(n[3], &n[2], nullptr);
  hang(n[2], &n[1], nullptr);
  splay_base* root = &n[5];
  EXPECT_EQ(splay_base::remove_min(&root), &n[1]);
  EXPECT_EQ(shape(root), "5(3(2,4),)");
  EXPECT_EQ(n[1].m_up, &n[2]);  // the removed node's own links stay as they were

  // A root without a left son is the minimum; its right son takes over and must lose its parent
  // link.
  splay_base* single = &n[9];
  n[9].m_up = nullptr;
  hang(n[9], nullptr, &n[10]);
  EXPECT_EQ(splay_base::remove_min(&single), &n[9]);
  EXPECT_EQ(single, &n[10]);
  EXPECT_EQ(n[10].m_up, nullptr);
}

// First 1 is rotated above 2 and 3 in a double step, giving 1(,2(,3)) below 4; a single rotation
// with 4 finishes the climb.
TEST_F(SplayTree, SplayRotatesAsItClimbs) {
  hang(n[4], &n[3], nullptr);
  hang(n[3], &n[2], nullptr);
  hang(n[2], &n[1], nullptr);
  EXPECT_EQ(splay_base::splay(&n[1]), &n[1]);
  EXPECT_EQ(shape(&n[1]), "1(,4(2(,3),))");

  // Without this, 1 would keep 4 as its right son and 2 would keep 4 as its parent, as hang resets
  // neither. The second tree has 4 as the left son of a right son, so one zig-zag step brings it
  // to the root.
  for (item& x : n) x.clear_links();
  hang(n[2], &n[1], &n[6]);
  hang(n[6], &n[4], &n[7]);
  hang(n[4], &n[3], &n[5]);
  EXPECT_EQ(splay_base::splay(&n[4]), &n[4]);
  EXPECT_EQ(shape(&n[4]), "4(2(1,3),6(5,7))");
}

TEST_F(SplayTree, DeleteTakesTheSuccessorOrTheLeftSon) {
  queue q(&header);
  for (int k : {5, 3, 8, 4}) q.insert(&n[k], false);
  ASSERT_EQ(shape(q.root()), "4(3,5(,8))");
  // Node 5 has a right subtree, so its successor 8 takes part in closing the gap and ends as the
  // root, with 4(3,) on its left.
  q.remove(&n[5]);
  EXPECT_TRUE(unlinked(n[5]));
  EXPECT_EQ(shape(q.root()), "8(4(3,),)");
  // The root without a right subtree: its left son becomes the root.
  q.remove(&n[8]);
  EXPECT_EQ(shape(q.root()), "4(3,)");
  q.remove(&n[4]);
  q.remove(&n[3]);
  EXPECT_TRUE(q.empty());
}

// The walk has to climb as well as descend: 3 has no right son, so its successor 4 is found two
// levels up. Both walks end with null after the last node.
TEST_F(SplayTree, SuccessorAndPredecessorWalkInOrder) {
  hang(n[4], &n[2], &n[6]);
  hang(n[2], &n[1], &n[3]);
  hang(n[6], &n[5], nullptr);
  std::string up, down;
  for (splay_base* x = splay_base::leftmost(&n[4]); x; x = splay_base::successor(x))
    up += std::to_string(key_of(x));
  for (splay_base* x = splay_base::rightmost(&n[4]); x; x = splay_base::predecessor(x))
    down += std::to_string(key_of(x));
  EXPECT_EQ(up, "123456");
  EXPECT_EQ(down, "654321");
  EXPECT_EQ(splay_base::leftmost(nullptr), nullptr);
}

TEST_F(SplayTree, FlattenChainsEveryNodeAndClearUnlinksThem) {
  hang(n[4], &n[2], &n[6]);
  hang(n[2], &n[1], &n[3]);
  hang(n[6], &n[5], &n[7]);
  std::set<int> seen;
  // The chain runs through m_lson in an order the test leaves open, hence the set. A failed
  // insertion into it would mean that a node came twice.
  for (splay_base* x = splay_base::flatten(&n[4]); x; x = x->m_lson) {
    EXPECT_EQ(x->m_rson, nullptr);
    EXPECT_EQ(x->m_up, nullptr);
    EXPECT_TRUE(seen.insert(key_of(x)).second);
  }
  EXPECT_EQ(seen, (std::set<int>{1, 2, 3, 4, 5, 6, 7}));

  // The chain left by flatten still occupies m_lson and has to go before the nodes are hung again.
  for (item& x : n) x.clear_links();
  hang(n[4], &n[2], &n[6]);
  hang(n[6], &n[5], nullptr);
  splay_base::clear(&n[4]);
  for (int k : {2, 4, 5, 6}) EXPECT_TRUE(unlinked(n[k])) << k;
}

TEST_F(SplayTree, ToListConsumesTheTreeInOrder) {
  hang(n[4], &n[2], &n[6]);
  hang(n[2], &n[1], &n[3]);
  hang(n[6], &n[5], nullptr);
  splay_list list;
  EXPECT_EQ(splay_base::to_list(&n[4], list), 6u);
  std::string order;
  for (splay_base* x = list.first(); x; x = list.next(x)) order += std::to_string(key_of(x));
  EXPECT_EQ(order, "123456");
  list.clear();
  for (int k = 1; k <= 6; ++k) EXPECT_EQ(n[k].m_lson, nullptr);
}

// to_list requires a root without a parent. The hook turns the failed check into an exception;
// FAIL is reached only if the call returns normally.
TEST_F(SplayTree, ToListOfASubtreeIsTheWrongTree) {
  hang(n[4], &n[2], nullptr);
  splay_list list;
  try {
    splay_base::to_list(&n[2], list);
    FAIL() << "a subtree root has a parent";
  } catch (const failed_check& f) {
    EXPECT_EQ(f.expression, "root->m_up == 0");
    EXPECT_STREQ(f.what(), "wrong tree");
  }
}

// In these shapes a node's height is the number of times 2 divides its key: odd keys are leaves, 2
// and 6 lie one level up, 4 two. The root is the largest power of two not above the count, so for
// 5 it is 4, with 5 alone on its right.
TEST_F(SplayTree, RebuildMakesTheBalancedShape) {
  struct { int count; const char* tree; } cases[] = {
      {1, "1"},
      {2, "2(1,)"},
      {3, "2(1,3)"},
      {4, "4(2(1,3),)"},
      {5, "4(2(1,3),5)"},
      {6, "4(2(1,3),6(5,))"},
      {7, "4(2(1,3),6(5,7))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    for (item& x : n) x.clear_links();
    splay_list list;
    for (int k = 1; k <= c.count; ++k) {
      n[k].m_rson = &n[0];  // stale links must not survive the rebuild
      list.append(&n[k]);
    }
    splay_base* root = splay_base::rebuild(list);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(shape(root), c.tree);
  }
}

TEST_F(SplayTree, ToListAndRebuildKeepTheOrder) {
  for (int count = 1; count < 32; ++count) {
    for (item& x : n) x.clear_links();
    queue q(&header);
    // The keys are distinct, so the alternating new_first must have no effect on the order.
    for (int k = count; k >= 1; --k) q.insert(&n[k], k % 2 == 0);
    splay_list list;
    ASSERT_EQ(splay_base::to_list(q.root(), list), (size_t)count);
    // The queue keeps its root in the header's right son, so storing the rebuilt tree there hands
    // it back to q.
    header.m_rson = splay_base::rebuild(list);
    std::string expected, got;
    for (int k = 1; k <= count; ++k) expected += std::to_string(k) + " ";
    for (splay_base* x = splay_base::leftmost(q.root()); x; x = splay_base::successor(x))
      got += std::to_string(key_of(x)) + " ";
    EXPECT_EQ(got, expected);
    shape(q.root());  // parent links
    q.clear();
  }
}

TEST_F(SplayTree, MisuseIsReported) {
  queue q(&header);
  q.insert(&n[1], true);
  q.insert(&n[2], true);
  try {
    q.insert(&n[2], true);
    FAIL();
  } catch (const failed_check& f) {
    EXPECT_EQ(f.expression, "! in_queue(n)");
    EXPECT_STREQ(f.what(), "n already in the tree!");
  }
  try {
    q.remove(&n[3]);
    FAIL();
  } catch (const failed_check& f) {
    EXPECT_EQ(f.expression, "in_queue(a)");
    EXPECT_STREQ(f.what(), "n not in tree");
  }
}

// Only active points to other, so other itself stays unlinked and its own destructor has nothing
// to report. The exception leaves the destructor of active at the end of the try block.
TEST_F(SplayTree, DestroyingAnActiveNodeIsReported) {
  item other;
  try {
    item active;
    active.m_lson = &other;
    // leaves scope still holding a son
  } catch (const failed_check& f) {
    EXPECT_EQ(f.expression, "! m_lson");
    EXPECT_STREQ(f.what(), "attempt to delete active element");
    return;
  }
  FAIL() << "the destructor must report the active node";
}

TEST_F(SplayTree, QueueDestructionOnlyUnlinks) {
  {
    queue q(&header);
    for (int k : {3, 1, 2}) q.insert(&n[k], true);
  }
  // The nodes are static and belong to the test: the queue may only reset their links and the
  // header's.
  EXPECT_EQ(header.m_rson, nullptr);
  for (int k : {1, 2, 3}) EXPECT_TRUE(unlinked(n[k]));
}
