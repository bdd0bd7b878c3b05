// Test support of sorts that must not depend on the order in which they meet their records: the
// layouts a test puts a list into before it sorts it again, the list's records as a vector, and
// the comparison of a sort under test with the sort whose order counts.
#ifndef MORVIK_TESTS_LAYOUTS_H
#define MORVIK_TESTS_LAYOUTS_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace planner_test {

// As they stand, reversed, the odd places before the even ones, turned by a third, and in runs
// of seven taken back to front.
enum class Layout { AS_IS, REVERSED, ODD_FIRST, TURNED, SEVENS_REVERSED };

template <class T>
std::vector<T*> laid_out(const std::vector<T*>& v, Layout layout) {
  std::vector<T*> out;
  size_t n = v.size();
  switch (layout) {
    case Layout::AS_IS: out = v; break;
    case Layout::REVERSED: out.assign(v.rbegin(), v.rend()); break;
    case Layout::ODD_FIRST:
      for (size_t i = 1; i < n; i += 2) out.push_back(v[i]);
      for (size_t i = 0; i < n; i += 2) out.push_back(v[i]);
      break;
    case Layout::TURNED:
      for (size_t i = 0; i < n; ++i) out.push_back(v[(i + n / 3) % n]);
      break;
    case Layout::SEVENS_REVERSED:
      for (size_t start = 0; start < n; start += 7)
        for (size_t i = std::min(n, start + 7); i > start; --i) out.push_back(v[i - 1]);
      break;
  }
  return out;
}

// The list holds exactly the records of order, in that order.
template <class List, class T>
void refill(List& list, const std::vector<T*>& order) {
  list.clear();
  for (T* x : order) list.append(x);
}

template <class T, class List>
std::vector<T*> contents(List& list) {
  std::vector<T*> v;
  for (T* x : list) v.push_back(x);
  return v;
}

// From each layout of the list's records, sorts them with reference and with sorted (the sort
// under test) and expects the same order and count; the list ends as it began.
template <class T, class List, class Reference, class Sorted>
void expect_same_order(List& list, std::initializer_list<Layout> layouts, Reference reference,
                       Sorted sorted) {
  std::vector<T*> given = contents<T>(list);
  ASSERT_FALSE(given.empty());
  for (Layout layout : layouts) {
    std::vector<T*> start = laid_out(given, layout);
    refill(list, start);
    reference(list);
    std::vector<T*> expected = contents<T>(list);
    refill(list, start);
    sorted(list);
    EXPECT_EQ(contents<T>(list), expected) << "layout " << static_cast<int>(layout);
    EXPECT_EQ(list.count(), static_cast<int32_t>(given.size()));
  }
  refill(list, given);
}

}  // namespace planner_test

#endif
