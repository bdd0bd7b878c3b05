// Tests of the intrusive list heads (slist, dlist, islist, ilist), the link records and elist:
// the order and circle each operation leaves, the counts, and every misuse stopping with its
// assertion (through a throwing hook, or a death test where no hook may be installed).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Morvik/assertion.h"
#include "Morvik/elist.h"
#include "Morvik/links.h"
#include "Morvik/listbase.h"
#include "Morvik/memory.h"
#include "support/check_hook.h"

using namespace morvik;

namespace {

using morvik_test::failed_check;

// Carries a singly and a doubly linked record of each index, so it can sit on two lists of
// each kind at once.
struct Item : slnk, slnk2, dlnk, dlnk2 {
  // In the fixture this equals the element's index in items, so a list of values reads directly as
  // a list of positions.
  int v;
  explicit Item(int value = 0) : v(value) {}
};

// Follows the list's own iteration from first to last, through whichever link record List was
// instantiated with, so the same elements can give a different order for each list they sit on.
template <class List>
std::vector<int> values(const List& l) {
  std::vector<int> out;
  for (Item* e : l) out.push_back(e->v);
  return out;
}

// Every next of a doubly linked circle must be answered by the matching prev.
template <class T, class L>
void expect_consistent(const dlist<T, L>& l) {
  // The walk starts and ends at the tail, since the tail's next is the first element. For a circle
  // of one the body runs once and checks that the element is its own neighbour on both sides. An
  // empty list has a null tail and nothing to check.
  L* t = l.tail();
  if (!t) return;
  L* p = t;
  do {
    // ASSERT and not EXPECT: on a null next the function returns here instead of dereferencing it
    // in the line below.
    ASSERT_NE(p->next, nullptr);
    EXPECT_EQ(p->next->prev, p);
    p = p->next;
  } while (p != t);
}

// Gives every test eight unlinked elements and a hook that turns a failed assertion into a
// failed_check exception, so that misuse can be tested and the lists examined afterwards in the
// same process.
class ListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Room for all eight is taken up front. Lists hold the addresses of elements, so the vector
    // must not grow or reallocate once a test has linked one.
    items.reserve(8);
    for (int i = 0; i < 8; ++i) items.emplace_back(i);
  }

  // Held in a vector: a fixture's own destructor may not throw, an element's may.
  std::vector<Item> items;
  morvik_test::scoped_throwing_hook m_hook;  // last: removed before the elements go
};

// Runs f, which must fail with exactly this expression and message.
void expect_failure(const std::function<void()>& f, const char* expression, const char* message) {
  // ADD_FAILURE is reached only when f returns normally. The checks here do not abort, so the
  // caller goes on and can test what state the failed call left behind. Both texts are compared in
  // full, down to an exclamation mark, and must follow any change of wording in the assertions.
  try {
    f();
    ADD_FAILURE() << "no assertion for " << message;
  } catch (const failed_check& e) {
    EXPECT_EQ(e.expression, expression);
    EXPECT_EQ(e.message, message);
  }
}

TEST_F(ListTest, SlistOneElementLinksToItselfAndPoppingUnlinks) {
  slist<Item> l;
  l.append(&items[1]);
  // Item inherits several members called next, so the record has to be named. Links point to link
  // records rather than to whole elements, hence the cast before comparing.
  EXPECT_EQ(items[1].slnk::next, static_cast<slnk*>(&items[1]));
  EXPECT_EQ(l.first(), &items[1]);
  EXPECT_EQ(l.last(), &items[1]);
  EXPECT_EQ(l.second(), nullptr);
  // In the circle the next of the last element is the first, here the element itself. succ must
  // turn that into null, or a loop over the list would not end.
  EXPECT_EQ(l.succ(&items[1]), nullptr);
  EXPECT_EQ(l.pop_front(), &items[1]);
  EXPECT_TRUE(l.empty());
  // A null next is the mark of an element on no list; the appends and the element's destructor
  // test for it.
  EXPECT_EQ(items[1].slnk::next, nullptr);
  EXPECT_EQ(l.try_pop_front(), nullptr);
}

TEST_F(ListTest, SlistAppendPrependInsert) {
  slist<Item> l;
  l.append(&items[2]);
  l.prepend(&items[1]);
  l.append(&items[4]);
  l.insert(&items[3], &items[2], insert_mode::after);
  // Without a position the mode is read against the ends of the list: after nothing is the front,
  // before nothing is the end. So slist accepts before here, although it rejects it with a real
  // position. The list goes from 1 2 3 4 to 0 1 2 3 4, then gets 6 behind it.
  l.insert(&items[0], nullptr, insert_mode::after);   // front
  l.insert(&items[6], nullptr, insert_mode::before);  // end
  l.insert_after(&items[7], &items[6]);               // after the last: new last
  EXPECT_EQ(values(l), (std::vector<int>{0, 1, 2, 3, 4, 6, 7}));
  EXPECT_EQ(l.last(), &items[7]);
  EXPECT_EQ(l.second(), &items[1]);
}

TEST_F(ListTest, SlistRemoveAfter) {
  slist<Item> l;
  for (int i = 0; i < 4; ++i) l.append(&items[i]);
  // The circle would lead from the last element back to the first; the null result shows that the
  // call does not wrap round and take element 0.
  EXPECT_EQ(l.remove_after(&items[3]), nullptr);  // after the last: nothing
  EXPECT_EQ(values(l), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(l.remove_after(&items[2]), &items[3]);  // the last: its predecessor becomes last
  EXPECT_EQ(l.last(), &items[2]);
  EXPECT_EQ(items[3].slnk::next, nullptr);
  EXPECT_EQ(l.remove_after(&items[0]), &items[1]);
  // By now the list is 0 2, as 3 and 1 have been taken out. Removing the first leaves 2 alone. The
  // same call on an empty list is an assertion failure, not a null result, as the end of this test
  // shows.
  EXPECT_EQ(l.remove_after(nullptr), &items[0]);  // null: the first
  EXPECT_EQ(values(l), (std::vector<int>{2}));
  l.clear();
  expect_failure([&] { l.remove_after(nullptr); }, "tail", "list empty!");
}

TEST_F(ListTest, SlistConcatAndReverse) {
  slist<Item> a, b, empty;
  a.concat(empty);
  EXPECT_TRUE(a.empty());
  b.append(&items[3]);
  b.append(&items[4]);
  a.concat(b);  // into an empty list: taken over
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(values(a), (std::vector<int>{3, 4}));
  b.append(&items[0]);
  b.append(&items[1]);
  // The receiver keeps its first element and takes over the other list's last one: 0 1 followed by
  // 3 4 must end at 4.
  b.concat(a);
  EXPECT_EQ(values(b), (std::vector<int>{0, 1, 3, 4}));
  EXPECT_EQ(b.last(), &items[4]);
  b.concat(empty);
  EXPECT_EQ(values(b), (std::vector<int>{0, 1, 3, 4}));

  b.reverse();
  EXPECT_EQ(values(b), (std::vector<int>{4, 3, 1, 0}));
  EXPECT_EQ(b.last(), &items[0]);
  b.reverse();
  EXPECT_EQ(values(b), (std::vector<int>{0, 1, 3, 4}));

  // Circles of one and of none are the edge cases of reversing: there is no second element to
  // relink.
  slist<Item> one;
  one.append(&items[5]);
  one.reverse();
  empty.reverse();
  EXPECT_EQ(values(one), (std::vector<int>{5}));
  EXPECT_TRUE(empty.empty());
}

TEST_F(ListTest, TryAppendOfALinkedElementChangesNothing) {
  slist<Item> a, b;
  a.append(&items[0]);
  a.append(&items[1]);
  // Element 1 is the last of a. Because the list is a circle its next is not null, so even a last
  // element is recognised as linked.
  EXPECT_FALSE(b.try_append(&items[1]));
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(values(a), (std::vector<int>{0, 1}));
  EXPECT_TRUE(b.try_append(&items[2]));
  // Elements 0 and 1 are still on a through slnk. That does not matter here, since dlist looks
  // only at the dlnk record.
  dlist<Item> d, e;
  d.append(&items[0]);
  EXPECT_FALSE(e.try_append(&items[0]));
  EXPECT_TRUE(e.empty());
  EXPECT_TRUE(e.try_append(&items[1]));
}

TEST_F(ListTest, ClearUnlinksEveryElement) {
  slist<Item> s;
  dlist<Item> d;
  for (int i = 0; i < 3; ++i) {
    s.append(&items[i]);
    d.append(&items[i]);
  }
  s.clear();
  d.clear();
  EXPECT_TRUE(s.empty());
  EXPECT_TRUE(d.empty());
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(items[i].slnk::next, nullptr);
    EXPECT_EQ(items[i].dlnk::next, nullptr);
    EXPECT_EQ(items[i].dlnk::prev, nullptr);
  }
}

TEST_F(ListTest, OneElementOnListsOfEachLinkRecord) {
  slist<Item, slnk> a;
  slist<Item, slnk2> b;
  for (int i = 0; i < 3; ++i) {
    a.append(&items[i]);
    b.prepend(&items[i]);
  }
  EXPECT_EQ(values(a), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(values(b), (std::vector<int>{2, 1, 0}));
  // Takes element 0 off a by resetting slnk alone; its place at the end of b is held by slnk2 and
  // stays.
  a.pop_front();
  EXPECT_EQ(values(b), (std::vector<int>{2, 1, 0}));
}

TEST_F(ListTest, MisuseOfSlistFails) {
  struct row {
    const char* name;
    // The arguments are a list holding elements 0 and 1, an empty second list, and the element
    // array, in which 2 to 7 are unlinked.
    std::function<void(slist<Item>&, slist<Item>&, Item*)> op;
    const char* expression;
    const char* message;
  };
  const row rows[] = {
      {"prepend linked", [](slist<Item>&, slist<Item>& o, Item* it) { o.prepend(&it[0]); },
       "! a->next", "a already in list!"},
      {"append linked", [](slist<Item>&, slist<Item>& o, Item* it) { o.append(&it[1]); },
       "! a->next", "a already in list!"},
      {"insert linked", [](slist<Item>& l, slist<Item>&, Item* it) {
         l.insert(&it[1], &it[0], insert_mode::after); },
       "! a->next", "a already in list!"},
      {"insert after unlinked", [](slist<Item>& l, slist<Item>&, Item* it) {
         l.insert(&it[5], &it[6], insert_mode::after); },
       "p->next", "p not in list!"},
      {"insert before", [](slist<Item>& l, slist<Item>&, Item* it) {
         l.insert(&it[5], &it[0], insert_mode::before); },
       "dir == after", "insert_mode before not supported for slist"},
      {"pop empty", [](slist<Item>&, slist<Item>& o, Item*) { o.pop_front(); }, "tail",
       "list empty!"},
      {"remove after unlinked", [](slist<Item>& l, slist<Item>&, Item* it) {
         l.remove_after(&it[6]); },
       "f", "a not in list!"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // Both heads end with each round while 0 and 1 are still on l. The appends of the next round
    // rely on a head unlinking its elements when it goes out of scope.
    slist<Item> l, other;
    l.append(&items[0]);
    l.append(&items[1]);
    expect_failure([&] { r.op(l, other, items.data()); }, r.expression, r.message);
    // The assertion has to fire before any link is changed: a failed operation leaves both lists
    // as they were.
    EXPECT_EQ(values(l), (std::vector<int>{0, 1}));
    EXPECT_TRUE(other.empty());
  }
}

TEST_F(ListTest, DlistInsertBeforeAndAfter) {
  dlist<Item> l;
  l.append(&items[2]);
  l.append(&items[4]);
  l.insert(&items[1], &items[2], insert_mode::before);  // before the first: new first
  EXPECT_EQ(l.first(), &items[1]);
  EXPECT_EQ(l.last(), &items[4]);
  l.insert(&items[5], &items[4], insert_mode::after);  // after the last: new last
  EXPECT_EQ(l.last(), &items[5]);
  l.insert(&items[3], &items[4], insert_mode::before);
  l.insert(&items[6], nullptr, insert_mode::before);
  l.insert(&items[0], nullptr, insert_mode::after);
  EXPECT_EQ(values(l), (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
  expect_consistent(l);
}

TEST_F(ListTest, DlistRemovePopAndPred) {
  dlist<Item> l;
  for (int i = 0; i < 5; ++i) l.append(&items[i]);
  // The prev of the first element leads round to the last, so pred has to stop there and answer
  // null.
  EXPECT_EQ(l.pred(&items[0]), nullptr);
  EXPECT_EQ(l.pred(&items[3]), &items[2]);
  l.remove(&items[2]);
  EXPECT_EQ(items[2].dlnk::next, nullptr);
  EXPECT_EQ(items[2].dlnk::prev, nullptr);
  l.remove(&items[4]);  // the last: its predecessor becomes the last
  EXPECT_EQ(l.last(), &items[3]);
  l.remove(&items[0]);
  EXPECT_EQ(values(l), (std::vector<int>{1, 3}));
  expect_consistent(l);
  EXPECT_EQ(l.pop_back(), &items[3]);
  EXPECT_EQ(l.pop_front(), &items[1]);
  EXPECT_TRUE(l.empty());

  // With one element, next and prev both point to itself; removing it must leave a null tail
  // instead of a predecessor.
  l.append(&items[7]);
  EXPECT_EQ(l.pred(&items[7]), nullptr);
  l.remove(&items[7]);  // the only element
  EXPECT_TRUE(l.empty());
  EXPECT_EQ(items[7].dlnk::next, nullptr);
}

TEST_F(ListTest, DlistSwapWithPred) {
  dlist<Item> l;
  for (int i = 0; i < 4; ++i) l.append(&items[i]);
  // The result is the former predecessor, which now follows the element: 0 1 2 3 becomes 0 2 1 3.
  // The next swap moves 3 in front of 1, which makes 1 the last.
  EXPECT_EQ(l.swap_with_pred(&items[2]), &items[1]);
  EXPECT_EQ(values(l), (std::vector<int>{0, 2, 1, 3}));
  EXPECT_EQ(l.swap_with_pred(&items[3]), &items[1]);  // the last: its predecessor becomes last
  EXPECT_EQ(values(l), (std::vector<int>{0, 2, 3, 1}));
  EXPECT_EQ(l.last(), &items[1]);
  expect_consistent(l);
  // Element 0 is first, and its prev in the circle is the last element. Without the check the call
  // would exchange the two ends of the list.
  expect_failure([&] { l.swap_with_pred(&items[0]); }, "b != tail", "no predecessor");
  expect_failure([&] { l.swap_with_pred(&items[6]); }, "s", "a not in list");
}

// With two elements each is both next and prev of the other, so the links before and after the
// swap are identical: 0 leads to 1 and 1 leads to 0. All that changes is the tail, from 1 to 0.
TEST_F(ListTest, DlistSwapWithPredInACircleOfTwo) {
  dlist<Item> l;
  l.append(&items[0]);
  l.append(&items[1]);
  EXPECT_EQ(l.swap_with_pred(&items[1]), &items[0]);
  EXPECT_EQ(values(l), (std::vector<int>{1, 0}));
  EXPECT_EQ(l.last(), &items[0]);
  expect_consistent(l);
  EXPECT_EQ(items[1].dlnk::next, static_cast<dlnk*>(&items[0]));
  EXPECT_EQ(items[0].dlnk::next, static_cast<dlnk*>(&items[1]));
}

TEST_F(ListTest, DlistConcatAndReverseKeepTheCircle) {
  dlist<Item> a, b;
  for (int i = 0; i < 3; ++i) a.append(&items[i]);
  for (int i = 3; i < 6; ++i) b.append(&items[i]);
  a.concat(b);
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(values(a), (std::vector<int>{0, 1, 2, 3, 4, 5}));
  expect_consistent(a);
  a.reverse();
  EXPECT_EQ(values(a), (std::vector<int>{5, 4, 3, 2, 1, 0}));
  EXPECT_EQ(a.last(), &items[0]);
  expect_consistent(a);
  // Checks the prev links after reversing: in 5 4 3 2 1 0 the element in front of 3 is 4, where it
  // was 2 before.
  EXPECT_EQ(a.pred(&items[3]), &items[4]);
}

TEST_F(ListTest, MisuseOfDlistFails) {
  dlist<Item> l, other;
  l.append(&items[0]);
  expect_failure([&] { other.prepend(&items[0]); }, "! a->next", "a already in list!");
  expect_failure([&] { l.insert(&items[1], &items[2], insert_mode::before); }, "p->next",
                 "p not in list!");
  // The position is valid here, as element 0 is on l; the call fails because the same element is
  // also the one to be inserted.
  expect_failure([&] { l.insert(&items[0], &items[0], insert_mode::after); }, "! a->next",
                 "a already in list!");
  expect_failure([&] { l.remove(&items[3]); }, "f", "a not in list!");
  expect_failure([&] { other.pop_back(); }, "tail", "list empty!");
  expect_failure([&] { other.pop_front(); }, "tail", "list empty!");
  EXPECT_EQ(values(l), (std::vector<int>{0}));
}

TEST_F(ListTest, SlnkLastIsNotAvailable) {
  try {
    items[0].slnk::last();
    ADD_FAILURE();
  } catch (const failed_check& e) {
    EXPECT_EQ(e.expression, "terminated");
    EXPECT_EQ(e.message, "illegal access to slnk::last");
  }
}

TEST_F(ListTest, CopiedElementIsOnNoList) {
  slist<Item> l;
  l.append(&items[0]);
  // The source is linked at this moment, so its next is not null. Copying that link would make the
  // copy look like a member of a list it is not on.
  Item copy(items[0]);
  EXPECT_EQ(copy.slnk::next, nullptr);
  EXPECT_TRUE(l.try_append(&copy));
  items[1] = items[0];  // assignment keeps the target's own links
  EXPECT_EQ(items[1].slnk::next, nullptr);
  // Needed because copy is declared after l and so is destroyed first; still linked, it would fail
  // the check in its destructor.
  l.clear();
}

// --- counted lists --------------------------------------------------------------------------

TEST_F(ListTest, IslistCountsEveryOperation) {
  islist<Item> l;
  // The counted list answers null when empty, where pop_front of slist and dlist fails with an
  // assertion.
  EXPECT_EQ(l.pop_front(), nullptr);
  EXPECT_EQ(l.count(), 0);
  EXPECT_EQ(l.append(&items[1]), &items[1]);
  EXPECT_EQ(l.prepend(&items[0]), &items[0]);
  EXPECT_EQ(l.insert(&items[3], &items[1], insert_mode::after), &items[3]);
  l.insert_after(&items[2], &items[1]);
  EXPECT_TRUE(l.try_append(&items[4]));
  // A refused append, like the remove_after below that finds nothing, must leave the count at 5.
  EXPECT_FALSE(l.try_append(&items[4]));
  EXPECT_EQ(l.count(), 5);
  EXPECT_EQ(values(l), (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(l.remove_after(&items[4]), nullptr);
  EXPECT_EQ(l.count(), 5);
  EXPECT_EQ(l.remove_after(&items[2]), &items[3]);
  EXPECT_EQ(l.pop_front(), &items[0]);
  EXPECT_EQ(l.count(), 3);
  // The count may change only once the operation has passed its checks, so it is still 3 after the
  // failure.
  expect_failure([&] { l.append(&items[1]); }, "! a->next", "a already in list!");
  EXPECT_EQ(l.count(), 3);

  islist<Item> other;
  other.append(&items[5]);
  other.append(&items[6]);
  l.concat(other);
  EXPECT_EQ(l.count(), 5);
  EXPECT_EQ(other.count(), 0);
  EXPECT_TRUE(other.empty());
  EXPECT_EQ(values(l), (std::vector<int>{1, 2, 4, 5, 6}));
  l.clear();
  EXPECT_EQ(l.count(), 0);
  EXPECT_EQ(items[5].slnk::next, nullptr);
}

TEST_F(ListTest, RotateMovesTheFirstToTheEnd) {
  islist<Item> l;
  l.rotate();
  EXPECT_TRUE(l.empty());
  l.append(&items[0]);
  l.rotate();
  EXPECT_EQ(values(l), (std::vector<int>{0}));
  l.append(&items[1]);
  l.append(&items[2]);
  l.rotate();
  EXPECT_EQ(values(l), (std::vector<int>{1, 2, 0}));
  // Three rotations of three elements, counting the one above, bring back the original order.
  l.rotate();
  l.rotate();
  EXPECT_EQ(values(l), (std::vector<int>{0, 1, 2}));

  ilist<Item> d;
  for (int i = 0; i < 3; ++i) d.append(&items[i]);
  d.rotate();
  EXPECT_EQ(values(d), (std::vector<int>{1, 2, 0}));
  // chain() gives the uncounted dlist that expect_consistent takes.
  expect_consistent(d.chain());
}

TEST_F(ListTest, FromElementHoldsExactlyThatElement) {
  islist<Item> s;
  s.append(&items[3]);
  // Replaces the content instead of adding to it: element 3 is dropped and the count is 1, not 2.
  s.from_element(&items[0]);
  EXPECT_EQ(s.count(), 1);
  EXPECT_EQ(items[0].slnk::next, static_cast<slnk*>(&items[0]));
  EXPECT_EQ(items[3].slnk::next, nullptr);  // what it held before is unlinked
  ilist<Item> d;
  d.from_element(&items[1]);
  EXPECT_EQ(d.count(), 1);
  EXPECT_EQ(items[1].dlnk::next, static_cast<dlnk*>(&items[1]));
  EXPECT_EQ(items[1].dlnk::prev, static_cast<dlnk*>(&items[1]));
  // A second list is needed to have element 4 linked elsewhere, which from_element must refuse.
  islist<Item> t;
  t.append(&items[4]);
  expect_failure([&] { s.from_element(&items[4]); }, "! a->next", "a already in list!");
}

TEST_F(ListTest, IlistCountsEveryOperation) {
  // Uses the second doubly linked record, so the operations must go through the link type given to
  // the list and not through dlnk.
  ilist<Item, dlnk2> l;
  for (int i = 0; i < 5; ++i) l.append(&items[i]);
  l.prepend(&items[5]);
  l.insert(&items[6], &items[2], insert_mode::before);
  EXPECT_EQ(l.count(), 7);
  EXPECT_EQ(values(l), (std::vector<int>{5, 0, 1, 6, 2, 3, 4}));
  l.remove(&items[6]);
  EXPECT_EQ(l.pop_back(), &items[4]);
  EXPECT_EQ(l.pop_front(), &items[5]);
  EXPECT_EQ(l.count(), 4);
  EXPECT_EQ(l.swap_with_pred(&items[3]), &items[2]);
  EXPECT_EQ(l.count(), 4);
  EXPECT_EQ(values(l), (std::vector<int>{0, 1, 3, 2}));
  expect_failure([&] { l.remove(&items[6]); }, "f", "a not in list!");
  EXPECT_EQ(l.count(), 4);
  expect_consistent(l.chain());
  l.clear();
  EXPECT_EQ(l.pop_front(), nullptr);
  EXPECT_EQ(l.count(), 0);
}

// Elements that record their destruction, allocated as the owners of the program allocate them.
std::vector<int>* g_destroyed = nullptr;

// The destructor body runs before those of the link records, so v is recorded even if a record
// then fails its check. g_destroyed must point to a vector whenever an Owned is destroyed, as it
// is used without a test for null.
struct Owned : slnk, dlnk {
  int v;
  explicit Owned(int value) : v(value) {}
  ~Owned() { g_destroyed->push_back(v); }
};

template <class List>
void destroy_three() {
  std::vector<int> destroyed;
  g_destroyed = &destroyed;
  List l;
  for (int i = 1; i <= 3; ++i) l.append(mem_new<Owned>(MORVIK_SITE, i));
  l.destroy();
  EXPECT_EQ(destroyed, (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(l.empty());
  EXPECT_EQ(l.count(), 0);
  // Destroying an empty list does nothing: the record still holds three entries.
  l.destroy();
  EXPECT_EQ(destroyed.size(), 3u);
  // The vector is local, so the global pointer must not outlive it. The list is already empty
  // here, and its end destroys no further Owned.
  g_destroyed = nullptr;
}

TEST_F(ListTest, DestroyDeletesFromTheFirstElement) {
  destroy_three<islist<Owned>>();
  destroy_three<ilist<Owned>>();
}

TEST_F(ListTest, DisposeUnlinksAndFreesAHeapHead) {
  islist<Item>* head = mem_new<islist<Item>>(MORVIK_SITE);
  head->append(&items[0]);
  head->append(&items[1]);
  // The head must not be used after this call, so the effect is checked on the elements. The list
  // further down is a local variable, passes false and can still be examined.
  head->dispose(true);
  EXPECT_EQ(items[0].slnk::next, nullptr);
  EXPECT_EQ(items[1].slnk::next, nullptr);
  ilist<Item> local;
  local.append(&items[2]);
  local.dispose(false);
  EXPECT_TRUE(local.empty());
  EXPECT_EQ(items[2].dlnk::next, nullptr);
}

TEST_F(ListTest, ElistKeepsItemsInOrderAndFreesItsNodes) {
  elist<int> l;
  l.append(1);
  l.append(2);
  l.append(4);
  EXPECT_EQ(l.count(), 3);
  std::vector<int> seen;
  for (int v : l) seen.push_back(v);
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 4}));
  EXPECT_EQ(l.first()->item, 1);
  EXPECT_EQ(l.succ(l.first())->item, 2);
  EXPECT_EQ(l.succ(l.last()), nullptr);
  // Read before clear(), while the three nodes are in use, to have a figure that the three appends
  // below must not raise.
  size_t carved = morvik_mem.bytes_allocated();
  l.clear();
  EXPECT_EQ(l.count(), 0);
  EXPECT_TRUE(l.empty());
  // Three nodes freed with their size are reused by the next three, so nothing new is carved.
  for (int i = 0; i < 3; ++i) l.append(i);
  if (morvik_mem.leak_level() != memory::NO_MEMORY) {
    EXPECT_EQ(morvik_mem.bytes_allocated(), carved);
  }
  // An int is padded to the size of the pointer beside it: with 8-byte pointers 8 + 4 rounds up to
  // 16, the same as for a pointer item.
  static_assert(sizeof(elist_node<int>) == 2 * sizeof(void*), "two-word node");
  static_assert(sizeof(elist_node<Item*>) == 2 * sizeof(void*), "two-word node");
}

TEST_F(ListTest, ElistNodesCarryTheirAllocationSite) {
  // Shows whether this leak level records sites at all: the string "probe/7" should come back as
  // name and line. If it does not, the test is skipped instead of failing.
  void* probe = morvik_mem.allocate(sizeof(int), 0, "probe/7");
  elist<int> l;
  l.append(5);
  testing::internal::CaptureStderr();
  // Must run while the probe and the list node are both still allocated, or they would not be in
  // the report.
  morvik_mem.report_leaks();
  std::string report = testing::internal::GetCapturedStderr();
  // Freed ahead of the test for skipping, because GTEST_SKIP returns from the function.
  morvik_mem.free(probe, sizeof(int));
  if (report.find("allocated at probe on line 7\n") == std::string::npos)
    GTEST_SKIP() << "no allocation sites at this leak level";
  EXPECT_NE(report.find("allocated at elist on line 164\n"), std::string::npos) << report;
}

// All checks are made at compile time, so a wrong size breaks the build and the body does nothing
// when run.
TEST(ListHeads, FollowThePointerSize) {
  static_assert(sizeof(slist<Item>) == sizeof(void*), "uncounted head is one word");
  static_assert(sizeof(dlist<Item>) == sizeof(void*), "uncounted head is one word");
  static_assert(sizeof(islist<Item>) == 2 * sizeof(void*), "{tail, count}");
  static_assert(sizeof(ilist<Item>) == 2 * sizeof(void*), "{tail, count}");
  static_assert(sizeof(elist<int>) == 2 * sizeof(void*), "{tail, count}");
}

// --- destroying linked elements, without a hook --------------------------------------------

using ListDeathTest = ListTest;

// The alias gives the suite a name ending in DeathTest, which googletest runs ahead of other
// suites.
TEST_F(ListDeathTest, DestroyingALinkedElementStops) {
  // Takes out the fixture's hook. EXPECT_DEATH needs the process to end and matches its stderr,
  // whereas the hook would throw an exception out of the statement.
  set_assertion_handler(nullptr, 0);
  EXPECT_DEATH(
      {
        slist<Item> l;
        Item* e = new Item(1);
        l.append(e);
        delete e;
      },
      "failed assertion '! next': attempt to delete active slist element");
  // Item has both kinds of record, but only dlnk is linked here, so the message must name dlist.
  EXPECT_DEATH(
      {
        dlist<Item> l;
        Item* e = new Item(1);
        l.append(e);
        delete e;
      },
      "failed assertion '! next': attempt to delete active dlist element");
}

TEST_F(ListDeathTest, DestroyStopsAtAnElementStillOnAnotherList) {
  set_assertion_handler(nullptr, 0);
  // The statement runs in a child process, so g_destroyed and the half-destroyed element do not
  // reach the other tests. The element is linked through both slnk and dlnk; owner can release its
  // own link only, and the one held by other stops the deletion.
  EXPECT_DEATH(
      {
        std::vector<int> destroyed;
        g_destroyed = &destroyed;
        islist<Owned> owner;
        dlist<Owned> other;
        Owned* e = mem_new<Owned>(MORVIK_SITE, 1);
        owner.append(e);
        other.append(e);
        owner.destroy();
      },
      "attempt to delete active dlist element");
}

TEST_F(ListDeathTest, ElementsCanBeDestroyedAfterClear) {
  slist<Item> s;
  dlist<Item> d;
  Item* e = new Item(1);
  s.append(e);
  d.append(e);
  // Both lists have to let go of the element before the delete, as each link record checks its own
  // next.
  s.clear();
  d.clear();
  delete e;  // no check fires
}

}  // namespace
