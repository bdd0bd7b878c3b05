// Period grouping: the cheapest split of a port's phases into at most k groups of one end
// time, with the tie rules that decide stored plans (earliest predecessor among equal costs,
// the list sort's order among equal ends), and the refusal of a limit without room.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Morvik/array.h"
#include "Morvik/assertion.h"
#include "planner/output/period_groups.h"

namespace {

struct check_failed : std::runtime_error {
  explicit check_failed(const char* m) : std::runtime_error(m) {}
};

void throwing_hook(const char*, unsigned, const char*, const char* message, uintptr_t) {
  throw check_failed(message);
}

struct GroupCase {
  const char* name;
  std::vector<int> values;  // phases 1 .. M
  int k;
  int groups;
  std::vector<int> counts;
  std::vector<int> assignment;
};

class PeriodGroups : public ::testing::TestWithParam<GroupCase> {};

TEST_P(PeriodGroups, SplitsAsTheProgrammeChooses) {
  const GroupCase& c = GetParam();
  morvik::array<int> values;
  values.init(1, static_cast<int32_t>(c.values.size()));
  for (size_t i = 0; i < c.values.size(); ++i) values(static_cast<int32_t>(i + 1)) = c.values[i];
  morvik::array<int> counts;
  counts.init(0, c.k - 1);
  morvik::array<int> assignment;
  assignment.init(0, static_cast<int32_t>(c.values.size()) - 1);
  int g = find_groups(values, c.k, counts, assignment);
  ASSERT_EQ(c.groups, g);
  std::vector<int> got_counts;
  int n = 0;
  for (int i = 0; i < g; ++i) {
    got_counts.push_back(counts(i));
    n += counts(i);
  }
  std::vector<int> got_assignment;
  for (int i = 0; i < n; ++i) got_assignment.push_back(assignment(i));
  EXPECT_EQ(c.counts, got_counts);
  EXPECT_EQ(c.assignment, got_assignment);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PeriodGroups,
    ::testing::Values(
        GroupCase{"no_phase_present", {-1, -1, -1}, 2, 0, {}, {}},
        // Splits cost 130, 120 and 130: the middle one.
        GroupCase{"four_phases_two_groups", {10, 20, 30, 40}, 2, 2, {2, 2}, {3, 4, 1, 2}},
        // {1}{2,3} and {1,2}{3} both cost 70: the earlier predecessor wins.
        GroupCase{"equal_costs_earlier_predecessor", {10, 20, 30}, 2, 2, {2, 1}, {2, 3, 1}},
        // The sort puts phase 2 first at equal ends, so phase 1 is the last node and group 0.
        GroupCase{"more_room_than_phases", {10, 10}, 4, 2, {1, 1}, {1, 2}},
        GroupCase{"one_group_ascending_end", {50, -1, 20}, 1, 1, {2}, {3, 1}},
        // The sort puts phase 2 before phase 1 at equal ends.
        GroupCase{"equal_ends_sort_order", {0, 0, 30}, 2, 2, {1, 2}, {3, 2, 1}},
        GroupCase{"single_phase", {-1, 7}, 3, 1, {1}, {2}},
        // Costs of 6000000004 either way: sums beyond 32 bits still keep the tie rule.
        GroupCase{"costs_beyond_32_bits", {2000000000, 2000000001, 2000000002}, 2, 2, {2, 1},
                  {2, 3, 1}},
        // {5,10}{20}{40,45} costs 130, below every other split into three.
        GroupCase{"three_groups_of_five", {5, 40, 10, 45, 20}, 3, 3, {2, 1, 2}, {2, 4, 5, 1, 3}}),
    [](const ::testing::TestParamInfo<GroupCase>& info) { return std::string(info.param.name); });

// A limit far above the number of present phases gives one group per phase; the output needs
// no more room than that.
TEST(PeriodGroupsLimit, ALimitAboveThePhasesGroupsEachPhaseAlone) {
  morvik::array<int> values;
  values.init(1, 4);
  values(1) = 30;
  values(2) = -1;
  values(3) = 10;
  values(4) = 20;
  morvik::array<int> counts;
  counts.init(0, 2);
  morvik::array<int> assignment;
  assignment.init(0, 2);
  ASSERT_EQ(3, find_groups(values, 2147483647, counts, assignment));
  for (int g = 0; g < 3; ++g) EXPECT_EQ(1, counts(g));
  EXPECT_EQ(1, assignment(0));
  EXPECT_EQ(4, assignment(1));
  EXPECT_EQ(3, assignment(2));
}

// The programme's tables outlive a call: a call on fewer phases and a smaller limit after a
// larger one must see none of the larger call's costs or predecessors.
TEST(PeriodGroupsLimit, ASmallPortAfterALargeOneSplitsAsItWouldAlone) {
  auto run = [](const std::vector<int>& ends, int k, std::vector<int>& out) {
    morvik::array<int> values;
    values.init(1, static_cast<int32_t>(ends.size()));
    for (size_t i = 0; i < ends.size(); ++i) values(static_cast<int32_t>(i + 1)) = ends[i];
    morvik::array<int> counts;
    counts.init(0, k - 1);
    morvik::array<int> assignment;
    assignment.init(0, static_cast<int32_t>(ends.size()) - 1);
    int g = find_groups(values, k, counts, assignment);
    out.clear();
    int n = 0;
    for (int i = 0; i < g; ++i) {
      out.push_back(counts(i));
      n += counts(i);
    }
    for (int i = 0; i < n; ++i) out.push_back(assignment(i));
    return g;
  };
  std::vector<int> alone;
  std::vector<int> after;
  std::vector<int> large;
  ASSERT_EQ(2, run({10, 20, 30}, 2, alone));
  ASSERT_EQ(4, run({5, 80, 10, 45, 20, 60, 70, 1}, 4, large));
  ASSERT_EQ(2, run({10, 20, 30}, 2, after));
  EXPECT_EQ(alone, after);
  EXPECT_EQ((std::vector<int>{2, 1, 2, 3, 1}), after);
}

TEST(PeriodGroupsLimit, NoRoomForAGroupIsAFailedCheck) {
  morvik::set_assertion_handler(throwing_hook, 0);
  morvik::array<int> values;
  values.init(1, 2);
  values(1) = 10;
  values(2) = 20;
  morvik::array<int> counts;
  counts.init(0, 0);
  morvik::array<int> assignment;
  assignment.init(0, 1);
  std::string message;
  try {
    find_groups(values, 0, counts, assignment);
  } catch (const check_failed& e) {
    message = e.what();
  }
  morvik::set_assertion_handler(nullptr, 0);
  EXPECT_EQ("no room for a period group", message);
}

// Every split the programme returns is a cheapest one: on ports of up to nine phases with many
// equal ends, the cost of the returned groups (each group's latest end times its size) equals
// the least over all splits of the ends in ascending order into that many runs, and each present
// phase stands in exactly one group.
TEST(PeriodGroupsLimit, EverySplitIsACheapestOne) {
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t range) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % range;
  };
  for (int round = 0; round < 400; ++round) {
    int32_t m = 1 + static_cast<int32_t>(next(9));
    int k = 1 + static_cast<int>(next(4));
    morvik::array<int> values;
    values.init(1, m);
    std::vector<int64_t> ends;
    for (int32_t ph = 1; ph <= m; ++ph) {
      values(ph) = next(4) == 0 ? -1 : static_cast<int>(next(6)) * 10;
      if (values(ph) != -1) ends.push_back(values(ph));
    }
    std::sort(ends.begin(), ends.end());
    int32_t n = static_cast<int32_t>(ends.size());
    morvik::array<int> counts;
    counts.init(0, k - 1);
    morvik::array<int> assignment;
    assignment.init(0, m - 1);
    int g = find_groups(values, k, counts, assignment);
    ASSERT_EQ(std::min(k, static_cast<int>(n)), g) << "round " << round;
    if (n == 0) continue;

    int64_t got = 0;
    int32_t at = 0;
    std::vector<int> seen(static_cast<size_t>(m) + 1, 0);
    for (int i = 0; i < g; ++i) {
      ASSERT_GT(counts(i), 0) << "round " << round;
      int64_t last = -1;
      for (int32_t j = 0; j < counts(i); ++j) {
        int phi = assignment(at + j);
        ASSERT_TRUE(phi >= 1 && phi <= m && values(phi) != -1) << "round " << round;
        ++seen[static_cast<size_t>(phi)];
        last = std::max<int64_t>(last, values(phi));
      }
      got += last * counts(i);
      at += counts(i);
    }
    ASSERT_EQ(n, at) << "round " << round;
    for (int32_t ph = 1; ph <= m; ++ph)
      EXPECT_EQ(values(ph) == -1 ? 0 : 1, seen[static_cast<size_t>(ph)]) << "round " << round;

    // Cuts after positions 0 .. n-2 of the ascending ends, exactly g - 1 of them.
    int64_t best = INT64_MAX;
    for (uint32_t cuts = 0; cuts < (1u << (n - 1)); ++cuts) {
      if (__builtin_popcount(cuts) != g - 1) continue;
      int64_t c = 0;
      int32_t begin = 0;
      for (int32_t i = 0; i < n; ++i)
        if (i == n - 1 || (cuts & (1u << i))) {
          c += ends[static_cast<size_t>(i)] * (i + 1 - begin);
          begin = i + 1;
        }
      best = std::min(best, c);
    }
    EXPECT_EQ(best, got) << "round " << round;
  }
}

// Among equally cheap splits the earliest predecessor wins, cell by cell: on ports of up to 16
// phases with distinct ends drawn from a few multiples of ten (so that equal costs are common
// and the order of the ends is unique), the groups are exactly those of the plain programme
// that walks each node's predecessors in ascending position and keeps the first strictly
// cheaper split for every group count.
TEST(PeriodGroupsLimit, EqualCostsKeepTheEarliestPredecessor) {
  uint32_t seed = 777;
  auto next = [&seed](uint32_t range) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % range;
  };
  int ties = 0;
  for (int round = 0; round < 600; ++round) {
    int32_t m = 1 + static_cast<int32_t>(next(16));
    int k = 1 + static_cast<int>(next(5));
    // Distinct ends: a shuffled choice of m of the values 0, 10, ..., 10 * (m + 3).
    std::vector<int> pool;
    for (int v = 0; v < m + 4; ++v) pool.push_back(10 * v);
    for (size_t i = pool.size(); i > 1; --i) std::swap(pool[i - 1], pool[next(static_cast<uint32_t>(i))]);
    morvik::array<int> values;
    values.init(1, m);
    std::vector<std::pair<int64_t, int>> nodes;  // (end, phase)
    for (int32_t ph = 1; ph <= m; ++ph) {
      values(ph) = next(5) == 0 ? -1 : pool[static_cast<size_t>(ph - 1)];
      if (values(ph) != -1) nodes.push_back({values(ph), ph});
    }
    std::sort(nodes.begin(), nodes.end());
    const int32_t n = static_cast<int32_t>(nodes.size());
    morvik::array<int> counts;
    counts.init(0, k - 1);
    morvik::array<int> assignment;
    assignment.init(0, m - 1);
    int g = find_groups(values, k, counts, assignment);
    if (n == 0) {
      EXPECT_EQ(0, g);
      continue;
    }

    // The plain programme: cost[j][c] the cheapest split of the first j ends into c + 1 groups.
    const int w = std::min(k, static_cast<int>(n));
    const int64_t none = INT64_MAX;
    std::vector<std::vector<int64_t>> cost(static_cast<size_t>(n) + 1,
                                           std::vector<int64_t>(static_cast<size_t>(w), none));
    std::vector<std::vector<int>> pred(static_cast<size_t>(n) + 1,
                                       std::vector<int>(static_cast<size_t>(w), -1));
    for (int32_t j = 1; j <= n; ++j) {
      const int64_t v = nodes[static_cast<size_t>(j - 1)].first;
      cost[j][0] = v * j;
      pred[j][0] = 0;
      for (int32_t y = 1; y < j; ++y)
        for (int c = 0; c + 1 < w; ++c) {
          if (cost[y][c] == none) break;
          int64_t candidate = v * (j - y) + cost[y][c];
          if (candidate < cost[j][c + 1]) {
            cost[j][c + 1] = candidate;
            pred[j][c + 1] = y;
          } else if (candidate == cost[j][c + 1]) {
            ++ties;
          }
        }
    }
    std::vector<int> want_counts;
    std::vector<int> want_assignment;
    for (int32_t x = n, c = w - 1; x != 0; --c) {
      int32_t at = pred[x][c];
      for (int32_t q = at + 1; q <= x; ++q) want_assignment.push_back(nodes[static_cast<size_t>(q - 1)].second);
      want_counts.push_back(x - at);
      x = at;
    }
    ASSERT_EQ(w, g) << "round " << round;
    std::vector<int> got_counts;
    std::vector<int> got_assignment;
    for (int i = 0; i < g; ++i) got_counts.push_back(counts(i));
    for (int32_t i = 0; i < n; ++i) got_assignment.push_back(assignment(i));
    EXPECT_EQ(want_counts, got_counts) << "round " << round;
    EXPECT_EQ(want_assignment, got_assignment) << "round " << round;
  }
  // The rounds meet equal costs, or they would not show the tie rule.
  EXPECT_GT(ties, 100);
}

}  // namespace
