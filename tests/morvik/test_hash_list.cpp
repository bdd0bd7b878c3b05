// Hash lists: the fixed bucket rule (top bits of a 32-bit product), the runs of one bucket in the
// element list, lookup through the key probe, insertion after a lookup, borrowed element lists
// and what destroy leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Morvik/assertion.h"
#include "Morvik/hash_list.h"
#include "Morvik/listbase.h"
#include "Morvik/string.h"
#include "support/check_hook.h"

namespace {

using morvik::hash_list;
using morvik::islist;

struct named : morvik::slnk {
  morvik::string m_name;
  explicit named(const char* name) : m_name(name) {}
};

struct numbered : morvik::slnk {
  int m_id;
  explicit numbered(int id) : m_id(id) {}
};

// A key field in a base class, as model records inherit their names.
struct base_record {
  int m_id = 0;
};
struct derived_record : morvik::slnk, base_record {};

typedef hash_list<named, &named::m_name> name_table;
typedef hash_list<numbered, &numbered::m_id> id_table;

using check_failed = morvik_test::failed_check;
using morvik_test::failure_of;

class HashList : public ::testing::Test {
 protected:
  morvik_test::scoped_throwing_hook m_hook;
};

template <class List>
std::vector<int> ids_of(const List& list) {
  std::vector<int> ids;
  for (numbered* e : list) ids.push_back(e->m_id);
  return ids;
}

struct bucket_case {
  int id;
  size_t expected;
  size_t buckets;
};

// Expected buckets worked out by hand from ((h * 0x9E3779B8) mod 2^32) >> (32 - bits); a product
// taken in 64 bits (id 2 and up) would give other buckets, or ones beyond the table.
TEST_F(HashList, IdBucketsAreTheTopBitsOfA32BitProduct) {
  const bucket_case cases[] = {{1, 9, 10},      {2, 3, 10},      {3, 13, 10},     {1000, 0, 10},
                               {-5, 14, 10},    {2147483647, 6, 10}, {1, 1265, 1000}, {2, 483, 1000},
                               {-5, 1863, 1000}};
  for (const bucket_case& c : cases) {
    id_table table;
    numbered probe(0);
    table.init(c.buckets, nullptr, &probe);
    EXPECT_EQ(table.bucket_of(c.id), c.expected) << "id " << c.id << " in " << table.table_size();
  }
}

TEST_F(HashList, NameBucketsUseTheNameHash) {
  name_table table;
  named probe("foo");
  table.init(10, nullptr, &probe);
  ASSERT_EQ(table.table_size(), 16u);
  EXPECT_EQ(table.bucket_of(morvik::string("Switch1")), 7u);
  EXPECT_EQ(table.bucket_of(morvik::string("Switch2")), 1u);
  EXPECT_EQ(table.bucket_of(morvik::string("a very long switch name")), 11u);
}

TEST_F(HashList, TableSizeIsAtLeastFour) {
  for (size_t n : {0u, 1u, 2u, 3u}) {
    id_table table;
    table.init(n, nullptr, nullptr);
    EXPECT_EQ(table.table_size(), 4u) << n;
  }
  id_table table;
  table.init(130, nullptr, nullptr);
  EXPECT_EQ(table.table_size(), 256u);
}

// Ids 1, 6 and 9 share bucket 2 of a 4-bucket table: the bucket's first element goes to the
// front, the others directly after it.
TEST_F(HashList, ElementsOfOneBucketStandTogether) {
  numbered a(1), b(6), c(9), other(2), probe(0);
  id_table table;
  table.init(3, nullptr, &probe);
  table.insert(&a, false);
  table.insert(&b, false);
  table.insert(&c, false);
  EXPECT_EQ(ids_of(table.elements()), (std::vector<int>{1, 9, 6}));
  table.insert(&other, false);
  EXPECT_EQ(ids_of(table.elements()), (std::vector<int>{2, 1, 9, 6}));
  EXPECT_EQ(table.elements().count(), 4);
  for (numbered* e : {&a, &b, &c, &other}) {
    probe.m_id = e->m_id;
    EXPECT_EQ(table.lookup(), e) << e->m_id;
  }
  // 14 falls into bucket 2 too, 5 into the empty bucket 0.
  probe.m_id = 14;
  EXPECT_EQ(table.lookup(), nullptr);
  probe.m_id = 5;
  EXPECT_EQ(table.lookup(), nullptr);
  table.destroy();
}

// A miss that ran to the list's last element leaves m_index at the key's bucket, so an insert
// after the lookup puts the element into that bucket's run.
TEST_F(HashList, InsertAfterMissJoinsTheLookedUpBucket) {
  numbered a(1), b(6), fresh(9), probe(0);
  id_table table;
  table.init(3, nullptr, &probe);
  table.insert(&a, false);
  table.insert(&b, false);
  ASSERT_EQ(table.elements().last(), &b);
  probe.m_id = 9;
  ASSERT_EQ(table.lookup(), nullptr);
  EXPECT_EQ(table.index(), 2u);
  table.insert(&fresh, true);
  EXPECT_EQ(table.index(), (size_t)id_table::NO_INDEX);
  EXPECT_EQ(ids_of(table.elements()), (std::vector<int>{1, 9, 6}));
  EXPECT_EQ(table.lookup(), &fresh);
  table.destroy();
}

TEST_F(HashList, SecondInsertAfterOneLookupIsRefused) {
  numbered a(1), b(2), probe(1);
  id_table table;
  table.init(10, nullptr, &probe);
  ASSERT_EQ(table.lookup(), nullptr);
  table.insert(&a, true);
  probe.m_id = 2;
  check_failed c;
  try {
    table.insert(&b, true);
  } catch (const check_failed& f) {
    c = f;
  }
  EXPECT_EQ(c.expression, "m_index != 2147483647");
  EXPECT_EQ(c.message, "no preceeding lookup");
  EXPECT_EQ(table.elements().count(), 1);
  table.destroy();
}

TEST_F(HashList, NamesMatchByWholeTextCaseSensitive) {
  named s1("Switch1"), s11("Switch11"), lower("switch1"), probe("foo");
  name_table table;
  table.init(2, nullptr, &probe);
  for (named* e : {&s1, &s11, &lower}) {
    probe.m_name = e->m_name;
    ASSERT_EQ(table.lookup(), nullptr);
    table.insert(e, true);
  }
  for (named* e : {&s1, &s11, &lower}) {
    probe.m_name = morvik::string(e->m_name.c_str());
    EXPECT_EQ(table.lookup(), e) << e->m_name.c_str();
  }
  probe.m_name = "SWITCH1";
  EXPECT_EQ(table.lookup(), nullptr);
  probe.m_name = "Switch";
  EXPECT_EQ(table.lookup(), nullptr);
  table.destroy();
}

// Over a borrowed list the table links elements into that list and leaves them there on
// destroy; over its own list destroy unlinks them, so they can be destroyed afterwards.
TEST_F(HashList, BorrowedListKeepsItsElementsOwnListLetsThemGo) {
  numbered a(3), b(4), probe(0);
  islist<numbered> owner;
  {
    id_table table;
    table.init(10, &owner, &probe);
    table.insert(&a, false);
    table.insert(&b, false);
    EXPECT_EQ(&table.elements(), &owner);
  }
  EXPECT_EQ(owner.count(), 2);
  EXPECT_NE(a.next, nullptr);
  owner.clear();

  id_table own;
  own.init(10, nullptr, &probe);
  own.insert(&a, false);
  own.insert(&b, false);
  own.destroy();
  EXPECT_EQ(a.next, nullptr);
  EXPECT_EQ(b.next, nullptr);
  EXPECT_EQ(own.table_size(), 0u);
  // After destroy the table can be built again.
  own.init(10, nullptr, &probe);
  own.insert(&a, false);
  probe.m_id = 3;
  EXPECT_EQ(own.lookup(), &a);
}

TEST_F(HashList, InitTwiceAndUseBeforeInitAreRefused) {
  numbered probe(0), a(1);
  islist<numbered> other;
  id_table table;
  EXPECT_EQ(failure_of([&] { table.lookup(); }).message, "no hashtable, init first");
  EXPECT_EQ(failure_of([&] { table.insert(&a, false); }).message, "no hashtable, init first");
  table.init(10, nullptr, &probe);
  table.insert(&a, false);
  islist<numbered>* before = &table.elements();
  EXPECT_EQ(failure_of([&] { table.init(10, &other, &probe); }).message,
            "init too late use destroy first");
  // The refused init changed nothing: the element is still found in the same list.
  EXPECT_EQ(&table.elements(), before);
  probe.m_id = 1;
  EXPECT_EQ(table.lookup(), &a);
  EXPECT_EQ(other.count(), 0);
}

TEST_F(HashList, KeyFieldOfABaseClass) {
  derived_record r, probe;
  r.m_id = 77;
  hash_list<derived_record, &derived_record::m_id> table;
  table.init(4, nullptr, &probe);
  table.insert(&r, false);
  probe.m_id = 77;
  EXPECT_EQ(table.lookup(), &r);
}

}  // namespace

namespace {

// The element that the walk along a key's bucket run finds: the run's first when it has the key,
// else the first after it, the newest; computed here by that walk over the list itself.
numbered* walk_find(const id_table& table, const islist<numbered>& list, int id) {
  size_t b = table.bucket_of(id);
  bool in_run = false;
  for (numbered* e : list) {
    if (table.bucket_of(e->m_id) != b) {
      if (in_run) return nullptr;
      continue;
    }
    in_run = true;
    if (e->m_id == id) return e;
  }
  return nullptr;
}

TEST_F(HashList, ManyMoreElementsThanTheTableWasMadeFor) {
  // A table made for 10 holds thousands, with repeated ids: each lookup finds what the walk
  // along the bucket's run finds, the list keeps the order of the fixed buckets, and
  // stands_before tells that order.
  id_table table;
  islist<numbered> list;
  numbered probe(0);
  table.init(10, &list, &probe);
  std::vector<numbered*> all;
  unsigned seed = 1;
  for (int k = 0; k < 3000; ++k) {
    seed = seed * 1103515245u + 12345u;
    int id = (int)((seed >> 8) % 2000u) - 100;
    probe.m_id = id;
    table.lookup();
    numbered* e = new numbered(id);
    table.insert(e, true);
    all.push_back(e);
  }
  EXPECT_EQ(16u, table.table_size());
  for (int id = -150; id < 2000; ++id) {
    probe.m_id = id;
    EXPECT_EQ(walk_find(table, list, id), table.lookup()) << id;
  }
  // The runs of the buckets, in the reverse order of their first use.
  std::vector<size_t> runs;
  for (numbered* e : list)
    if (runs.empty() || runs.back() != table.bucket_of(e->m_id))
      runs.push_back(table.bucket_of(e->m_id));
  EXPECT_EQ(table.table_size(), runs.size());
  auto rank = [&all](const numbered* e) {
    return (int)(std::find(all.begin(), all.end(), e) - all.begin());
  };
  std::vector<numbered*> in_list;
  for (numbered* e : list) in_list.push_back(e);
  for (size_t i = 0; i + 1 < in_list.size(); i += 7) {
    EXPECT_TRUE(table.stands_before(in_list[i], in_list[i + 1], rank));
    EXPECT_FALSE(table.stands_before(in_list[i + 1], in_list[i], rank));
  }
  table.destroy();
  list.clear();
  for (numbered* e : all) delete e;
}

}  // namespace

namespace {

// The lookup the index replaced, kept word for word as the reference: the walk along the key's
// bucket run in the element list.
template <class Table, class T, class Key>
T* bucket_walk(const Table& table, const islist<T>& list, const Key& key, Key T::*field) {
  size_t index = table.bucket_of(key);
  T* e = list.first();
  // The run's first element is the first of the list with that bucket.
  while (e && table.bucket_of(e->*field) != index) e = list.succ(e);
  if (!e) return nullptr;
  for (;;) {
    if (morvik::hash_utils::hash_equal(e->*field, key)) return e;
    if (e == list.last()) return nullptr;
    e = list.succ(e);
    if (table.bucket_of(e->*field) != index) return nullptr;
  }
}

TEST_F(HashList, EveryLookupFindsWhatTheBucketWalkFinds) {
  // Names from small families that share bucket hashes, repeated often, in tables of several
  // first sizes; every lookup between the inserts, hit or miss, is compared with the walk, and
  // so is the list order with a table that never grows.
  unsigned seed = 12345;
  auto next = [&seed](unsigned n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  for (size_t first_size : {1u, 10u, 130u, 1300u}) {
    name_table table;
    islist<named> list;
    named probe("");
    table.init(first_size, &list, &probe);
    std::vector<named*> all;
    for (int k = 0; k < 4000; ++k) {
      char text[16];
      snprintf(text, sizeof text, "%c%u", "SMQ"[next(3)], next(k < 2000 ? 300u : 3000u));
      probe.m_name = morvik::string(text);
      named* found = table.lookup();
      ASSERT_EQ(bucket_walk(table, list, probe.m_name, &named::m_name), found) << text;
      named* e = new named(text);
      bool after = next(2) == 0;
      if (!after) probe.m_name = morvik::string("");
      table.insert(e, after);
      all.push_back(e);
      // A key just entered is found as the walk finds it.
      probe.m_name = e->m_name;
      ASSERT_EQ(bucket_walk(table, list, probe.m_name, &named::m_name), table.lookup()) << text;
    }
    for (unsigned v = 0; v < 3000; ++v)
      for (char c : {'S', 'M', 'Q', 'X'}) {
        char text[16];
        snprintf(text, sizeof text, "%c%u", c, v);
        probe.m_name = morvik::string(text);
        EXPECT_EQ(bucket_walk(table, list, probe.m_name, &named::m_name), table.lookup()) << text;
      }
    table.destroy();
    list.clear();
    for (named* e : all) delete e;
  }
}

}  // namespace
