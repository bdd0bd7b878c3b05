// The merge sort on indices against the list sort whose order counts: on lists of every length
// around the insertion limit and beyond, in many orders and with few distinct keys (so most
// comparisons tie), and with a comparison under which keys of different groups with one id are
// incomparable, as the clean-up's messages of one id are, it leaves every index where the list
// sort leaves the element of the same key.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "Morvik/index_sort.h"
#include "Morvik/list_sort.h"
#include "Morvik/listbase.h"

namespace {

struct Key {
  int32_t id;
  int32_t group;  // keys of one id and different groups are neither less than the other
  int32_t value;
};

bool key_less(const Key& a, const Key& b, bool groups) {
  if (a.id != b.id) return a.id < b.id;
  if (groups && a.group != b.group) return false;
  return a.value < b.value;
}

struct Node : morvik::slnk {
  Key key;
  int32_t index;
};

struct NodeOrder {
  bool groups;
  bool less_than(const Node* a, const Node* b) const { return key_less(a->key, b->key, groups); }
};

struct IndexOrder {
  const std::vector<Key>* keys;
  bool groups;
  bool operator()(int32_t i, int32_t j) const {
    return key_less((*keys)[static_cast<size_t>(i)], (*keys)[static_cast<size_t>(j)], groups);
  }
};

enum class Shape { RANDOM, ASCENDING, DESCENDING, SAWTOOTH, NEARLY_SORTED };

// Keys in the given shape over ids 0..ids-1; values come from a small range so that ties abound.
std::vector<Key> make_keys(size_t n, Shape shape, int32_t ids, std::mt19937& rng) {
  std::uniform_int_distribution<int32_t> id(0, ids - 1), group(0, 1), value(0, 3);
  std::vector<Key> keys(n);
  for (size_t i = 0; i < n; ++i) {
    int32_t position = static_cast<int32_t>(i);
    switch (shape) {
      case Shape::RANDOM:
        keys[i] = Key{id(rng), group(rng), value(rng)};
        break;
      case Shape::ASCENDING:
        keys[i] = Key{position * ids / static_cast<int32_t>(n + 1), 0, value(rng)};
        break;
      case Shape::DESCENDING:
        keys[i] =
            Key{ids - 1 - position * ids / static_cast<int32_t>(n + 1), group(rng), value(rng)};
        break;
      case Shape::SAWTOOTH:
        keys[i] = Key{position % 27 % ids, group(rng), position % 5};
        break;
      case Shape::NEARLY_SORTED:
        keys[i] = Key{position * ids / static_cast<int32_t>(n + 1), group(rng), value(rng)};
        if (i % 50 == 49) keys[i].id = id(rng);
        break;
    }
  }
  return keys;
}

std::vector<int32_t> list_sorted(const std::vector<Key>& keys, bool groups) {
  std::vector<Node> nodes(keys.size());
  morvik::islist<Node> list;
  for (size_t i = 0; i < keys.size(); ++i) {
    nodes[i].key = keys[i];
    nodes[i].index = static_cast<int32_t>(i);
    list.append(&nodes[i]);
  }
  morvik::list_sort(list, NodeOrder{groups});
  std::vector<int32_t> out;
  while (Node* x = list.pop_front()) out.push_back(x->index);
  return out;
}

std::vector<int32_t> index_sorted(const std::vector<Key>& keys, bool groups) {
  std::vector<int32_t> order(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) order[i] = static_cast<int32_t>(i);
  morvik::index_merge_sort(order, IndexOrder{&keys, groups});
  return order;
}

TEST(IndexMergeSort, LeavesEveryIndexWhereTheListSortLeavesItsElement) {
  const size_t lengths[] = {0, 1, 2, 3, 4, 7, 19, 20, 21, 22, 23, 41, 64, 100, 257, 1000, 4099};
  const Shape shapes[] = {Shape::RANDOM, Shape::ASCENDING, Shape::DESCENDING, Shape::SAWTOOTH,
                          Shape::NEARLY_SORTED};
  const int32_t id_counts[] = {1, 3, 50, 100000};
  std::mt19937 rng(25);
  for (size_t n : lengths)
    for (Shape shape : shapes)
      for (int32_t ids : id_counts)
        for (bool groups : {false, true})
          for (int round = 0; round < 3; ++round) {
            std::vector<Key> keys = make_keys(n, shape, ids, rng);
            ASSERT_EQ(index_sorted(keys, groups), list_sorted(keys, groups))
                << "length " << n << ", shape " << static_cast<int>(shape) << ", ids " << ids
                << ", groups " << groups << ", round " << round;
          }
}

}  // namespace
