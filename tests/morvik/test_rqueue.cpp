// The bucket priority queue: bucket choice, the order among equal priorities, every kind of
// redistribution (sorted, spread over the auxiliary slots, scanned, wide), decrease_key, the
// lower bound, drain, and the owning form that deletes its items.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Morvik/assertion.h"
#include "Morvik/memory.h"
#include "Morvik/rqueue.h"
#include "support/check_hook.h"

using namespace morvik;

namespace {

using morvik_test::failed_check;

int s_deleted = 0;

struct qitem : dlnk {
  int32_t prio;
  int id;
  explicit qitem(int32_t p = 0, int i = 0) : prio(p), id(i) {}
  ~qitem() noexcept(false) { ++s_deleted; }
};

typedef rqueue<qitem, &qitem::prio> queue;
typedef irqueue<qitem, &qitem::prio> owning_queue;

// Items live outside the fixtures (their destructors may report, see the link records).
qitem s_items[64];

class RQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 64; ++i) {
      s_items[i].next = s_items[i].prev = nullptr;
      s_items[i].id = i;
    }
  }
  void TearDown() override {
    for (qitem& x : s_items) x.next = x.prev = nullptr;
  }

  // Inserts items 0, 1, 2 ... with the given priorities.
  void insert_all(queue& q, std::initializer_list<int32_t> prios) {
    int i = 0;
    for (int32_t p : prios) {
      s_items[i].prio = p;
      q.insert(&s_items[i++]);
    }
  }

  // "id:prio" of every item popped until the queue is empty.
  static std::string drain_order(queue& q) {
    std::string s;
    while (qitem* x = q.pop_min()) s += std::to_string(x->id) + ":" + std::to_string(x->prio) + " ";
    return s;
  }

  static std::string bucket_text(const queue& q, int b) {
    std::string s;
    for (qitem* x : q.bucket(b)) s += std::to_string(x->prio) + " ";
    return s;
  }

  morvik_test::scoped_throwing_hook m_hook;
};

}  // namespace

TEST_F(RQueue, NewQueueBoundsAndBuckets) {
  queue q;
  EXPECT_EQ(q.low(0), 0);
  EXPECT_EQ(q.high(0), 0);
  EXPECT_EQ(q.low(1), 1);
  EXPECT_EQ(q.high(1), 1);
  for (int b = 2; b < RQUEUE_BUCKETS; ++b) {
    EXPECT_EQ(q.low(b), (int32_t)(1u << (b - 1)));
    EXPECT_EQ(q.high(b), (int32_t)((1u << b) - 1));
    EXPECT_TRUE(q.sorted(b));
  }
  struct { int32_t prio; int bucket; } cases[] = {
      {0, 0}, {1, 1}, {2, 2}, {3, 2}, {4, 3}, {255, 8}, {256, 9}, {65535, 16},
      {65536, 17}, {1 << 30, 31}, {2147483647, 31}};
  for (const auto& c : cases) EXPECT_EQ(q.bucket_of(c.prio), c.bucket) << c.prio;
}

TEST_F(RQueue, EachPopRedistributesTheLowestBucket) {
  queue q;
  insert_all(q, {5, 3, 9});
  EXPECT_EQ(bucket_text(q, 2), "3 ");
  EXPECT_EQ(bucket_text(q, 3), "5 ");
  EXPECT_EQ(bucket_text(q, 4), "9 ");
  EXPECT_EQ(q.count(), 3);

  EXPECT_EQ(q.pop_min()->prio, 3);
  EXPECT_EQ(q.low(0), 3);
  EXPECT_EQ(q.high(0), 3);
  EXPECT_TRUE(q.bucket(1).empty());
  EXPECT_EQ(q.low(1), RQUEUE_EMPTY_LOW);
  EXPECT_EQ(q.high(1), RQUEUE_EMPTY_HIGH);
  EXPECT_EQ(q.low(2), RQUEUE_EMPTY_LOW);
  EXPECT_EQ(q.high(2), RQUEUE_EMPTY_HIGH);
  EXPECT_EQ(q.low(3), 4);  // beyond the redistributed bucket the bounds stay

  EXPECT_EQ(q.pop_min()->prio, 5);
  EXPECT_EQ(q.pop_min()->prio, 9);
  EXPECT_EQ(q.pop_min(), nullptr);
  EXPECT_EQ(q.count(), 0);
}

TEST_F(RQueue, LowBucketsPopWithoutRedistribution) {
  queue q;
  insert_all(q, {0, 0, 1});
  // Equal priorities at the front of a bucket: the one inserted last leaves first.
  EXPECT_EQ(drain_order(q), "1:0 0:0 2:1 ");
  EXPECT_EQ(q.low(0), 0);
  EXPECT_EQ(q.low(2), 2);
  EXPECT_EQ(q.high(2), 3);
}

TEST_F(RQueue, InsertionKeepsTheBucketMinimumFirst) {
  queue q;
  // Bucket 5 holds 16..31.
  insert_all(q, {20, 17, 25, 17, 30, 22});
  EXPECT_EQ(bucket_text(q, 5), "17 17 20 25 30 22 ");
  EXPECT_EQ(q.bucket(5).first(), &s_items[3]);
  EXPECT_FALSE(q.sorted(5));  // 22 came after 30
}

TEST_F(RQueue, RedistributionCases) {
  struct test_case {
    const char* what;
    std::vector<int32_t> prios;
    const char* order;
  };
  test_case cases[] = {
      // Sorted bucket 9 (256..511), 211 wide from its minimum: runs move down in order.
      {"sorted", {300, 300, 301, 400}, "1:300 0:300 2:301 3:400 "},
      // Unsorted bucket 5 (16..31) narrower than 32: spread over the slots, equal priorities
      // keep their bucket order.
      {"spread", {17, 25, 20, 20}, "0:17 2:20 3:20 1:25 "},
      // Unsorted bucket 8 (128..255), too wide for the slots: scanned, then moved one by one.
      {"scanned", {150, 250, 170}, "0:150 2:170 1:250 "},
      // Bucket 12 (2048..4095) more than 256 above its minimum: each item to the highest fitting
      // bucket.
      {"wide", {2100, 4000, 3000}, "0:2100 2:3000 1:4000 "},
  };
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.what);
    queue q;
    int i = 0;
    for (int32_t p : c.prios) {
      s_items[i].prio = p;
      q.insert(&s_items[i++]);
    }
    EXPECT_EQ(drain_order(q), c.order);
  }
}

TEST_F(RQueue, SpreadRedistributionSetsTheNewBounds) {
  queue q;
  insert_all(q, {17, 25, 20, 22});
  ASSERT_FALSE(q.sorted(5));
  EXPECT_EQ(q.pop_min()->prio, 17);
  std::pair<int32_t, int32_t> bounds[] = {{17, 17}, {18, 18}, {19, 20}, {21, 24}, {25, 31}};
  for (int b = 0; b < 5; ++b) {
    EXPECT_EQ(q.low(b), bounds[b].first) << b;
    EXPECT_EQ(q.high(b), bounds[b].second) << b;
    EXPECT_TRUE(q.sorted(b)) << b;
  }
  EXPECT_EQ(q.low(5), RQUEUE_EMPTY_LOW);
  EXPECT_EQ(bucket_text(q, 2), "20 ");
  EXPECT_EQ(bucket_text(q, 3), "22 ");
  EXPECT_EQ(bucket_text(q, 4), "25 ");
  EXPECT_EQ(q.bucket_of(23), 3);
}

TEST_F(RQueue, WideRedistributionMarksOnlySingleItemBucketsSorted) {
  queue q;
  insert_all(q, {2100, 4000, 3000, 3900, 3200});
  EXPECT_EQ(q.pop_min()->prio, 2100);
  EXPECT_EQ(q.low(11), 3124);
  EXPECT_EQ(q.high(11), 4095);
  EXPECT_EQ(bucket_text(q, 11), "4000 3900 3200 ");
  EXPECT_FALSE(q.sorted(11));
  EXPECT_EQ(bucket_text(q, 10), "3000 ");
  EXPECT_TRUE(q.sorted(10));
  EXPECT_EQ(drain_order(q), "2:3000 4:3200 3:3900 1:4000 ");
}

TEST_F(RQueue, WideRedistributionKeepsTheHighestPriorityReachable) {
  // 2147483647 is also the lower bound of an empty range: the item must still land in the last
  // new bucket, where bucket_of finds it again.
  queue q;
  const int32_t top = 2147483647;
  const int32_t min = top - ((1 << 20) + 300);
  insert_all(q, {min, top});
  ASSERT_EQ(q.pop_min()->prio, min);
  ASSERT_EQ(q.bucket_of(top), 21);
  ASSERT_EQ(q.bucket(21).first(), &s_items[1]);
  s_items[1].prio = top - 1;
  EXPECT_TRUE(q.decrease_key(&s_items[1], top));
  EXPECT_EQ(drain_order(q), "1:2147483646 ");
}

TEST_F(RQueue, DecreaseKey) {
  queue q;
  insert_all(q, {40, 45, 50, 60});  // bucket 6 (32..63), sorted
  ASSERT_TRUE(q.sorted(6));

  // Within the bucket, below its first: moves to the front.
  s_items[2].prio = 35;
  EXPECT_TRUE(q.decrease_key(&s_items[2], 50));
  EXPECT_EQ(bucket_text(q, 6), "35 40 45 60 ");
  EXPECT_TRUE(q.sorted(6));

  // Within the bucket, between first and predecessor: the bucket is no longer sorted.
  s_items[3].prio = 42;
  EXPECT_TRUE(q.decrease_key(&s_items[3], 60));
  EXPECT_EQ(bucket_text(q, 6), "35 40 45 42 ");
  EXPECT_FALSE(q.sorted(6));

  // Into another bucket.
  s_items[1].prio = 9;
  EXPECT_TRUE(q.decrease_key(&s_items[1], 45));
  EXPECT_EQ(bucket_text(q, 4), "9 ");
  EXPECT_EQ(q.count(), 4);
  EXPECT_EQ(drain_order(q), "1:9 2:35 0:40 3:42 ");
}

TEST_F(RQueue, DecreaseKeyBelowTheBoundDropsTheItem) {
  queue q;
  insert_all(q, {100, 150, 200});
  EXPECT_EQ(q.pop_min()->prio, 100);
  s_items[2].prio = 99;
  EXPECT_FALSE(q.decrease_key(&s_items[2], 200));
  EXPECT_EQ(q.count(), 1);
  EXPECT_EQ(s_items[2].next, nullptr);
  EXPECT_EQ(drain_order(q), "1:150 ");
}

TEST_F(RQueue, InsertionBelowTheLastMinimumFails) {
  queue q;
  insert_all(q, {100});
  ASSERT_EQ(q.pop_min()->prio, 100);
  s_items[1].prio = 99;
  try {
    q.insert(&s_items[1]);
    FAIL() << "99 is below the last minimum";
  } catch (const failed_check& f) {
    EXPECT_EQ(f.expression, "p >= 0");
    EXPECT_STREQ(f.what(), "too low priority");
  }
  EXPECT_EQ(q.count(), 0);
}

TEST_F(RQueue, InsertionBelowTheLastMinimumWithoutHookPrintsBothValues) {
  set_assertion_handler(nullptr, 0);
  queue q;
  insert_all(q, {100});
  ASSERT_EQ(q.pop_min()->prio, 100);
  s_items[1].prio = 99;
  EXPECT_DEATH(q.insert(&s_items[1]),
               "^prio: 99 low\\[0\\]: 100\n.*: failed assertion 'p >= 0': too low priority\n");
}

TEST_F(RQueue, InsertingALinkedItemFails) {
  queue q;
  insert_all(q, {7});
  try {
    q.insert(&s_items[0]);
    FAIL();
  } catch (const failed_check& f) {
    EXPECT_STREQ(f.what(), "a already in list!");
  }
}

TEST_F(RQueue, MonotoneWorkloadComesOutSorted) {
  // A search-like run: pop the minimum, insert above it, lower some keys, and compare with a
  // sorted reference of the priorities.
  static qitem pool[2000];
  queue q;
  std::multiset<int32_t> reference;
  unsigned seed = 7;
  auto next = [&seed](unsigned range) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % range;
  };
  int used = 0;
  pool[used].prio = 0;
  q.insert(&pool[used++]);
  reference.insert(0);
  std::vector<qitem*> live;
  live.push_back(&pool[0]);
  int32_t last = 0;
  while (qitem* x = q.pop_min()) {
    ASSERT_FALSE(reference.empty());
    ASSERT_EQ(x->prio, *reference.begin());
    ASSERT_GE(x->prio, last);
    last = x->prio;
    reference.erase(reference.begin());
    for (size_t k = 0; k < live.size(); ++k)
      if (live[k] == x) live.erase(live.begin() + k);
    for (unsigned k = 1 + next(3); k > 0 && used < 2000; --k) {
      qitem* y = &pool[used++];
      y->prio = last + (int32_t)next(k == 1 ? 5000 : 40);
      q.insert(y);
      reference.insert(y->prio);
      live.push_back(y);
    }
    if (!live.empty() && next(3) == 0) {
      qitem* y = live[next((unsigned)live.size())];
      int32_t old = y->prio;
      y->prio = last + (int32_t)next((unsigned)(old - last) + 1);
      reference.erase(reference.find(old));
      reference.insert(y->prio);
      ASSERT_TRUE(q.decrease_key(y, old));
    }
  }
  EXPECT_TRUE(reference.empty());
  EXPECT_GT(used, 1000);
}

TEST_F(RQueue, DrainMovesEveryItemAndResets) {
  queue q;
  insert_all(q, {5, 70, 3, 1000});
  ASSERT_EQ(q.pop_min()->prio, 3);
  ilist<qitem> list;
  q.drain(list);
  EXPECT_EQ(list.count(), 3);
  EXPECT_EQ(q.count(), 0);
  EXPECT_EQ(q.low(0), 0);
  EXPECT_EQ(q.low(2), 2);
  for (int b = 0; b < RQUEUE_BUCKETS; ++b) EXPECT_TRUE(q.bucket(b).empty());
  list.clear();
}

TEST_F(RQueue, DestroyingAQueueUnlinksItsItems) {
  {
    queue q;
    insert_all(q, {5, 70, 3});
  }
  for (int i = 0; i < 3; ++i) EXPECT_EQ(s_items[i].next, nullptr);
}

TEST_F(RQueue, OwningFormDeletesQueuedPoppedAndSpareItems) {
  s_deleted = 0;
  {
    owning_queue q;
    for (int32_t p : {8, 3, 12, 3}) q.insert(mem_new<qitem>(MORVIK_SITE, p, 0));
    q.popped().append(q.pop_min());
    q.spare().append(mem_new<qitem>(MORVIK_SITE, 0, 0));
    EXPECT_EQ(q.count(), 3);
    q.destroy();
    EXPECT_EQ(s_deleted, 5);
    EXPECT_EQ(q.count(), 0);
    EXPECT_TRUE(q.popped().empty());
    EXPECT_EQ(q.low(0), 0);

    q.insert(mem_new<qitem>(MORVIK_SITE, 1, 0));
    q.insert(mem_new<qitem>(MORVIK_SITE, 40, 0));
    q.popped().append(q.pop_min());
    q.spare().append(mem_new<qitem>(MORVIK_SITE, 0, 0));
  }
  EXPECT_EQ(s_deleted, 8);
}

// A 64-bit priority: 64 buckets, the same order as the 32-bit queue below 2^31, and priorities
// beyond 2^31 that a 32-bit queue cannot hold.
namespace {

struct qitem64 : dlnk {
  int64_t prio;
  int id;
};

}  // namespace

TEST_F(RQueue, WidePrioritiesKeepTheOrderOfTheNarrowQueue) {
  typedef rqueue<qitem64, &qitem64::prio> wide_queue;
  EXPECT_EQ(64, wide_queue::BUCKETS);
  EXPECT_EQ(32, queue::BUCKETS);
  const int64_t prios[] = {5, 3, 9, 3, 700, 5, 70000, 2147483647, 3000000000, 9, 0, 3000000000};
  const int n = sizeof prios / sizeof prios[0];
  qitem64 wide[n];
  wide_queue wq;
  queue nq;
  for (int i = 0; i < n; ++i) {
    wide[i].prio = prios[i];
    wide[i].id = i;
    wq.insert(&wide[i]);
    if (prios[i] <= 2147483647) {
      s_items[i].prio = static_cast<int32_t>(prios[i]);
      nq.insert(&s_items[i]);
    }
  }
  // A key lowered in both queues the same way.
  wide[6].prio = 4;
  wq.decrease_key(&wide[6], 70000);
  s_items[6].prio = 4;
  nq.decrease_key(&s_items[6], 70000);
  std::string narrow;
  while (qitem* x = nq.pop_min()) narrow += std::to_string(x->id) + " ";
  std::string order;
  while (qitem64* x = wq.pop_min()) order += std::to_string(x->id) + " ";
  // Equal priorities at the front of a bucket: the newest leaves first.
  EXPECT_EQ(narrow + "11 8 ", order);
  EXPECT_EQ(0, wq.count());
}

// A search-like run mixed from a fixed seed: keys inserted at or above the last minimum (near it,
// far from it, and up to 2^31 - 1), keys lowered, items popped. Both queue widths must pop the same
// items in the same order and hold the same bucket bounds after every step.
TEST_F(RQueue, WidePrioritiesFollowTheNarrowQueueStepByStep) {
  typedef rqueue<qitem64, &qitem64::prio> wide_queue;
  const int n = 400;
  std::vector<qitem> narrow(n);
  std::vector<qitem64> wide(n);
  for (int i = 0; i < n; ++i) {
    narrow[i].id = i;
    wide[i].id = i;
  }
  for (uint32_t seed : {1u, 7u, 12345u}) {
    queue nq;
    wide_queue wq;
    std::vector<int> state(n, 0);  // 0 new, 1 queued, 2 popped
    int32_t low = 0;
    uint32_t x = seed;
    auto next = [&x]() {
      x = x * 1103515245u + 12345u;
      return (x >> 8) & 0xFFFFFF;
    };
    int inserted = 0;
    std::string narrow_order;
    std::string wide_order;
    for (int step = 0; step < 3000; ++step) {
      uint32_t r = next() % 10;
      if (r < 4 && inserted < n) {
        int i = inserted++;
        uint32_t kind = next() % 4;
        int64_t p = kind == 0 ? low : kind == 1 ? low + next() % 40
                  : kind == 2 ? low + next() % 5000 : 2147483647 - next() % 3;
        if (p > 2147483647) p = 2147483647;
        if (p < low) p = low;
        narrow[i].prio = static_cast<int32_t>(p);
        wide[i].prio = p;
        nq.insert(&narrow[i]);
        wq.insert(&wide[i]);
        state[i] = 1;
      } else if (r < 7 && inserted > 0) {
        int i = static_cast<int>(next() % inserted);
        if (state[i] != 1 || narrow[i].prio == low) continue;
        int32_t old = narrow[i].prio;
        int32_t p = low + static_cast<int32_t>(next() % static_cast<uint32_t>(old - low));
        narrow[i].prio = p;
        wide[i].prio = p;
        EXPECT_EQ(nq.decrease_key(&narrow[i], old), wq.decrease_key(&wide[i], old));
      } else {
        qitem* a = nq.pop_min();
        qitem64* b = wq.pop_min();
        ASSERT_EQ(a == nullptr, b == nullptr);
        if (!a) continue;
        narrow_order += std::to_string(a->id) + " ";
        wide_order += std::to_string(b->id) + " ";
        ASSERT_EQ(a->id, b->id) << "seed " << seed << " step " << step;
        state[a->id] = 2;
        low = a->prio;
      }
      for (int b = 0; b < RQUEUE_BUCKETS; ++b) {
        // An empty range is written with each width's largest value as its lower bound.
        bool empty = nq.high(b) == RQUEUE_EMPTY_HIGH;
        ASSERT_EQ(empty ? wide_queue::EMPTY_LOW : nq.low(b), wq.low(b)) << "bucket " << b;
        ASSERT_EQ(nq.high(b), wq.high(b));
        ASSERT_EQ(nq.sorted(b), wq.sorted(b));
      }
    }
    while (qitem* a = nq.pop_min()) narrow_order += std::to_string(a->id) + " ";
    while (qitem64* b = wq.pop_min()) wide_order += std::to_string(b->id) + " ";
    EXPECT_EQ(narrow_order, wide_order);
    EXPECT_GT(narrow_order.size(), 300u);
  }
}
