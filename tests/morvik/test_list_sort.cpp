// Tests of list_sort and radix_sort: the placement of equal keys pinned on small tables (runs,
// insertion up to 20 elements, closing a run, merges), deep run stacks checked call by call
// against a vector model of the algorithm, every list kind, and the radix passes by key byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "Morvik/assertion.h"
#include "Morvik/list_sort.h"
#include "Morvik/listbase.h"
#include "Morvik/memory.h"
#include "Morvik/radix_sort.h"
#include "support/check_hook.h"

using namespace morvik;

namespace {

using morvik_test::failed_check;

struct Elem : slnk, slnk2, dlnk {
  int key;
  int id;
  Elem(int k, int i) : key(k), id(i) {}
};

// Every comparison the sorts make, as (id, id) pairs, for checking their order.
std::vector<std::pair<int, int>>* g_calls = nullptr;
int g_throw_after = -1;

struct by_key {
  bool less_than(const Elem* a, const Elem* b) const {
    if (g_calls) g_calls->emplace_back(a->id, b->id);
    if (g_throw_after >= 0 && g_throw_after-- == 0) throw failed_check("comparator", "stop");
    return a->key < b->key;
  }
};

struct by_key_or_equal {
  bool less_than(const Elem* a, const Elem* b) const { return a->key <= b->key; }
};

class SortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_calls = &calls;
    g_throw_after = -1;
  }
  void TearDown() override { g_calls = nullptr; }

  // Elements with the given keys and ids 0, 1, 2 ... in that order.
  void make(const std::vector<int>& keys) {
    elems.clear();
    elems.reserve(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) elems.emplace_back(keys[i], static_cast<int>(i));
  }

  template <class List>
  void fill(List& l) {
    for (Elem& e : elems) l.append(&e);
  }

  template <class List>
  static std::vector<int> ids(const List& l) {
    std::vector<int> out;
    for (Elem* e : l) out.push_back(e->id);
    return out;
  }

  std::vector<std::pair<int, int>> calls;
  std::vector<Elem> elems;
  morvik_test::scoped_throwing_hook m_hook;  // last: removed before the elements go
};

// --- the placement of equal keys, by hand from the sort's rules -----------------------------

struct tie_case {
  const char* name;
  std::vector<int> keys;
  std::vector<int> expected_ids;
};

TEST_F(SortTest, PlacesEqualKeysAsItsRulesSay) {
  std::vector<int> ascending_to_19, closing_at_20, closing_at_21;
  // 0 and 100, then keys 1 .. m strictly between, then a second 5 as the last element.
  auto between = [](int m) {
    std::vector<int> k = {0, 100};
    for (int i = 1; i <= m; ++i) k.push_back(i);
    k.push_back(5);
    return k;
  };
  // Element ids of the ascending output; the first 5 has id 6 (key i has id i + 1).
  auto sorted_ids = [](int m, bool new_first) {
    std::vector<int> out = {0};
    for (int i = 1; i <= m; ++i) {
      if (i == 5 && new_first) out.push_back(m + 2);
      out.push_back(i + 1);
      if (i == 5 && !new_first) out.push_back(m + 2);
    }
    out.push_back(1);
    return out;
  };
  const tie_case cases[] = {
      {"two in order", {1, 2}, {0, 1}},
      {"two reversed", {2, 1}, {1, 0}},
      {"two equal come out reversed", {7, 7}, {1, 0}},
      {"three equal", {5, 5, 5}, {2, 1, 0}},
      {"equal to the last goes behind it", {1, 3, 3}, {0, 1, 2}},
      {"equal to the first goes in front", {1, 3, 1}, {2, 0, 1}},
      {"equal to inner elements goes in front of them", {1, 9, 5, 5}, {0, 3, 2, 1}},
      {"equal inner keys stack up in front", {0, 9, 8, 8, 8}, {0, 4, 3, 2, 1}},
      {"insertion stops in front of the last", {0, 9, 1, 2, 5}, {0, 2, 3, 4, 1}},
      // The 20th element is still inserted, in front of its equal; the 21st closes the run of
      // 20 and is merged behind its equal, which came earlier in the input.
      {"20th element inserted", between(17), sorted_ids(17, true)},
      {"21st element closes the run", between(18), sorted_ids(18, false)},
  };
  for (const tie_case& c : cases) {
    SCOPED_TRACE(c.name);
    make(c.keys);
    islist<Elem> l;
    fill(l);
    list_sort(l, by_key());
    EXPECT_EQ(ids(l), c.expected_ids);
    EXPECT_EQ(l.count(), static_cast<int32_t>(c.keys.size()));
    l.clear();
  }
}

TEST_F(SortTest, EmptyAndSingleListsMakeNoComparison) {
  islist<Elem> l;
  list_sort(l, by_key());
  EXPECT_TRUE(l.empty());
  make({4});
  fill(l);
  list_sort(l, by_key());
  EXPECT_EQ(ids(l), (std::vector<int>{0}));
  EXPECT_TRUE(calls.empty());
  l.clear();
}

TEST_F(SortTest, ComparisonsOfTheFirstSteps) {
  // The self test on the first element, then one comparison to start the run, then for each
  // further element the first, then the last, then the inner elements in order.
  make({5, 1, 3, 2});
  islist<Elem> l;
  fill(l);
  list_sort(l, by_key());
  const std::vector<std::pair<int, int>> expected = {
      {0, 0}, {0, 1},          // run [1, 5]
      {1, 2}, {2, 0},          // 3 fits neither end: inserted
      {1, 3}, {3, 0}, {2, 3},  // 2: in front of 3, the first inner element not below it
  };
  EXPECT_EQ(calls, expected);
  EXPECT_EQ(ids(l), (std::vector<int>{1, 3, 2, 0}));
  l.clear();
}

TEST_F(SortTest, OrderedInputIsOneRunWithoutMerges) {
  struct row {
    const char* name;
    bool descending;
  };
  for (const row r : {row{"descending", true}, row{"ascending", false}}) {
    SCOPED_TRACE(r.name);
    std::vector<int> keys;
    for (int i = 0; i < 25; ++i) keys.push_back(r.descending ? 100 - i : i);
    make(keys);
    calls.clear();
    slist<Elem> l;
    fill(l);
    list_sort(l, by_key());
    // The self test, the start of the run, then one comparison per element: every element is
    // put at an end, so no run is closed and nothing is merged.
    EXPECT_EQ(calls.size(), 25u + (r.descending ? 0u : 23u));
    std::vector<int> expected;
    for (int i = 0; i < 25; ++i) expected.push_back(r.descending ? 24 - i : i);
    EXPECT_EQ(ids(l), expected);
    l.clear();
  }
}

// Takes the leak report at its first comparison after the run stack has been started.
struct reporting_by_key {
  std::string* report;
  int* calls_left;
  bool less_than(const Elem* a, const Elem* b) const {
    if ((*calls_left)-- == 0) {
      testing::internal::CaptureStderr();
      morvik_mem.report_leaks();
      *report = testing::internal::GetCapturedStderr();
    }
    return a->key < b->key;
  }
};

TEST_F(SortTest, RunRecordsCarryTheirAllocationSite) {
  make({3, 2, 1});
  islist<Elem> l;
  fill(l);
  void* probe = morvik_mem.allocate(sizeof(int), 0, "probe/7");
  std::string report;
  int calls_left = 2;  // the self test and the start of the run come before the bottom record
  list_sort(l, reporting_by_key{&report, &calls_left});
  morvik_mem.free(probe, sizeof(int));
  l.clear();
  if (report.find("allocated at probe on line 7\n") == std::string::npos)
    GTEST_SKIP() << "no allocation sites at this leak level";
  EXPECT_NE(report.find("allocated at list_sort on line 80\n"), std::string::npos) << report;
}

TEST_F(SortTest, IllegalLessThanStops) {
  make({1, 2});
  islist<Elem> l;
  fill(l);
  try {
    list_sort(l, by_key_or_equal());
    ADD_FAILURE();
  } catch (const failed_check& f) {
    EXPECT_EQ(f.expression, "! cmp.less_than(first,first)");
    EXPECT_EQ(f.message, "illegal less_than method");
  }
  EXPECT_EQ(ids(l), (std::vector<int>{0, 1}));
  l.clear();
  // Lists of fewer than two elements are not checked.
  make({1});
  fill(l);
  list_sort(l, by_key_or_equal());
  l.clear();
}

// --- deep run stacks, call by call against a model -----------------------------------------

// The sort's steps on vectors: runs as deques, the run stack as a vector of (elements, level).
struct model {
  std::vector<std::pair<int, int>> calls;

  bool less(const Elem* a, const Elem* b) {
    calls.emplace_back(a->id, b->id);
    return a->key < b->key;
  }

  std::deque<Elem*> merge(const std::deque<Elem*>& newer, const std::deque<Elem*>& older) {
    std::deque<Elem*> out;
    size_t i = 0, j = 0;
    for (;;) {
      if (less(newer[i], older[j])) {
        out.push_back(newer[i++]);
        if (i == newer.size()) {
          out.insert(out.end(), older.begin() + j, older.end());
          return out;
        }
      } else {
        out.push_back(older[j++]);
        if (j == older.size()) {
          out.insert(out.end(), newer.begin() + i, newer.end());
          return out;
        }
      }
    }
  }

  void start(std::deque<Elem*>& r, Elem* f) {
    if (less(r.front(), f))
      r.push_back(f);
    else
      r.push_front(f);
  }

  std::vector<int> sort(const std::vector<Elem*>& in) {
    std::vector<int> out;
    if (in.size() < 2) {
      for (Elem* e : in) out.push_back(e->id);
      return out;
    }
    less(in[0], in[0]);
    size_t pos = 0;
    std::deque<Elem*> r = {in[pos++]};
    start(r, in[pos++]);
    std::vector<std::pair<std::deque<Elem*>, int>> stack;
    if (pos < in.size()) {
      stack.push_back({{}, 0});
      int n = 2;
      while (pos < in.size()) {
        Elem* e = in[pos++];
        ++n;
        if (!less(r.front(), e)) {
          r.push_front(e);
        } else if (!less(e, r.back())) {
          r.push_back(e);
        } else if (n <= 20) {
          size_t x = 0;
          while (x + 1 != r.size() - 1 && less(r[x + 1], e)) ++x;
          r.insert(r.begin() + x + 1, e);
        } else {
          stack.push_back({r, 1});
          while (stack.back().second == stack[stack.size() - 2].second) {
            int level = stack.back().second;
            std::deque<Elem*> m = merge(stack.back().first, stack[stack.size() - 2].first);
            stack.pop_back();
            stack.pop_back();
            stack.push_back({m, 2 * level});
          }
          r = {e};
          if (pos == in.size()) break;
          start(r, in[pos++]);
          n = 2;
        }
      }
      stack.push_back({r, 1});
      while (stack.size() > 2) {
        std::deque<Elem*> m = merge(stack.back().first, stack[stack.size() - 2].first);
        stack.pop_back();
        stack.pop_back();
        stack.push_back({m, 1});
      }
      r = stack.back().first;
    }
    for (Elem* e : r) out.push_back(e->id);
    return out;
  }
};

// Runs of 20 and more with disorder inside them, closed by elements inside their range, so
// that the run stack grows several levels and merges both by level and at the end.
std::vector<int> stack_input(uint32_t seed, int size, int key_range) {
  std::mt19937 gen(seed);
  std::vector<int> keys;
  for (int i = 0; i < size; ++i) {
    uint32_t r = gen();
    if (i % 23 == 0)
      keys.push_back(0);
    else if (i % 23 == 1)
      keys.push_back(key_range);
    else
      keys.push_back(1 + static_cast<int>(r % static_cast<uint32_t>(key_range - 1)));
  }
  return keys;
}

TEST_F(SortTest, DeepRunStacksMatchTheModelCallByCall) {
  struct row {
    uint32_t seed;
    int size;
    int key_range;
  };
  const row rows[] = {{1, 21, 5},  {2, 42, 5},  {3, 90, 3},   {4, 200, 6},
                      {5, 500, 4}, {6, 777, 50}, {7, 1000, 2}, {8, 333, 1000}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.size);
    make(stack_input(r.seed, r.size, r.key_range));
    std::vector<Elem*> in;
    for (Elem& e : elems) in.push_back(&e);
    model m;
    std::vector<int> expected = m.sort(in);
    calls.clear();
    ilist<Elem> l;
    fill(l);
    list_sort(l, by_key());
    EXPECT_EQ(ids(l), expected);
    EXPECT_EQ(calls, m.calls);
    EXPECT_EQ(l.count(), r.size);
    for (Elem* e = l.first(); e && l.succ(e); e = l.succ(e)) ASSERT_LE(e->key, l.succ(e)->key);
    // The doubly linked circle stays whole: walking back visits every element.
    int back = 0;
    for (Elem* e = l.last(); e; e = l.pred(e)) ++back;
    EXPECT_EQ(back, r.size);
    l.clear();
  }
}

TEST_F(SortTest, EveryListKindSortsAlike) {
  make(stack_input(11, 150, 7));
  slist<Elem> s;
  islist<Elem, slnk2> is;
  dlist<Elem> d;
  for (Elem& e : elems) {
    s.append(&e);
    is.append(&e);
    d.append(&e);
  }
  list_sort(s, by_key());
  list_sort(is, by_key());
  list_sort(d, by_key());
  EXPECT_EQ(ids(s), ids(is));
  EXPECT_EQ(ids(s), ids(d));
  EXPECT_EQ(is.count(), 150);
  s.clear();
  is.clear();
  d.clear();
}

TEST_F(SortTest, FailingComparisonLeavesEveryElementOnTheList) {
  // Stops at comparisons spread over run building, closing merges and the final merges.
  for (int stop = 0; stop < 700; stop += 13) {
    SCOPED_TRACE(stop);
    make(stack_input(21, 120, 9));
    islist<Elem> l;
    fill(l);
    g_throw_after = stop;
    EXPECT_THROW(list_sort(l, by_key()), failed_check);
    g_throw_after = -1;
    EXPECT_EQ(l.count(), 120);
    std::vector<int> got = ids(l);
    std::sort(got.begin(), got.end());
    for (int i = 0; i < 120; ++i) ASSERT_EQ(got[static_cast<size_t>(i)], i);
    l.clear();
  }
}

TEST_F(SortTest, MergeTakesTheOlderRunFirstOnTies) {
  make({1, 2, 2, 3, 2, 2, 4});
  slist<Elem> newer, older, result;
  older.append(&elems[0]);
  older.append(&elems[1]);
  older.append(&elems[2]);
  older.append(&elems[3]);
  newer.append(&elems[4]);
  newer.append(&elems[5]);
  newer.append(&elems[6]);
  by_key cmp;
  list_sort_merge(result, newer, older, cmp);
  EXPECT_EQ(ids(result), (std::vector<int>{0, 1, 2, 4, 5, 3, 6}));
  EXPECT_TRUE(newer.empty());
  EXPECT_TRUE(older.empty());
  result.clear();
}

// --- radix sort -----------------------------------------------------------------------------

int g_key_calls = 0;

struct key_of {
  int32_t operator()(const Elem* e) const {
    ++g_key_calls;
    return e->key;
  }
};

TEST_F(SortTest, RadixSortByBytes) {
  struct row {
    const char* name;
    std::vector<int> keys;
    std::vector<int> expected_ids;
    int passes;
  };
  const row rows[] = {
      {"two bytes", {256, 1, 255, 0}, {3, 1, 2, 0}, 2},
      {"equal keys keep their order", {7, 3, 7, 3, 7}, {1, 3, 0, 2, 4}, 1},
      {"one byte", {200, 0, 17}, {1, 2, 0}, 1},
      {"three bytes", {65536, 65535, 1}, {2, 1, 0}, 3},
      {"four bytes", {0x7fffffff, 0x01000000, 0x00ffffff}, {2, 1, 0}, 4},
      {"all zero", {0, 0}, {0, 1}, 1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    make(r.keys);
    islist<Elem> l;
    fill(l);
    g_key_calls = 0;
    radix_sort<islist<Elem>, key_of> sorter;
    sorter.sort(l);
    EXPECT_EQ(ids(l), r.expected_ids);
    EXPECT_EQ(l.count(), static_cast<int32_t>(r.keys.size()));
    EXPECT_EQ(g_key_calls, r.passes * static_cast<int>(r.keys.size()));
    l.clear();
  }
}

TEST_F(SortTest, RadixSortOfManyElementsIsAscendingAndStable) {
  std::mt19937 gen(5);
  std::vector<int> keys;
  for (int i = 0; i < 1500; ++i) {
    uint32_t r = gen();
    // Few distinct keys spread over all four bytes, so that every pass sees ties.
    keys.push_back(static_cast<int>((r % 40) * 0x01020304u % 0x7fffffffu));
  }
  make(keys);
  dlist<Elem> l;
  fill(l);
  radix_sort<dlist<Elem>, key_of> sorter;
  sorter.sort(l);
  std::vector<int> expected(keys.size());
  for (size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<int>(i);
  std::stable_sort(expected.begin(), expected.end(),
                   [&](int a, int b) { return keys[static_cast<size_t>(a)] < keys[static_cast<size_t>(b)]; });
  EXPECT_EQ(ids(l), expected);
  int back = 0;
  for (Elem* e = l.last(); e; e = l.pred(e)) ++back;
  EXPECT_EQ(back, 1500);
  l.clear();
}

TEST_F(SortTest, RadixSortRejectsANegativeKeyAndKeepsTheElements) {
  make({3, 300, -1, 5});
  islist<Elem> l;
  fill(l);
  radix_sort<islist<Elem>, key_of> sorter;
  try {
    sorter.sort(l);
    ADD_FAILURE();
  } catch (const failed_check& f) {
    EXPECT_EQ(f.expression, "p >= 0");
    EXPECT_EQ(f.message, "key must not be negative");
  }
  std::vector<int> got = ids(l);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(l.count(), 4);
  l.clear();
}

}  // namespace
