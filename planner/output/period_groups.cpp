// Period grouping as a dynamic programme over the present phases sorted by their end: the cost
// of g+1 groups ending at a node is the best over the earlier nodes y of y's cost with g groups
// plus this node's end times the nodes after y. Only a strictly smaller candidate replaces a
// stored one, so among equally cheap splits the earliest predecessor wins; the stored plans
// depend on that rule and on the list sort's order of equal ends.
#include "planner/output/period_groups.h"

#include <cstdint>
#include <vector>

#include "Morvik/assertion.h"
#include "Morvik/links.h"
#include "Morvik/list_sort.h"
#include "Morvik/listbase.h"

namespace {

// Costs are kept in 64 bits: a sum of ends times phase counts passes 32 bits long before any
// end does, and a wrapped cost would choose a wrong split.
const int64_t UNREACHABLE = INT64_MAX;

// A present phase on the list that the sort orders.
struct PhaseNode : morvik::slnk {
  int32_t phase = 0;
  int32_t value = 0;
};

struct ValueLess {
  bool less_than(const PhaseNode* a, const PhaseNode* b) const { return a->value < b->value; }
};

// The tables of one call, kept between calls (one port direction after another), so that a call
// allocates nothing once they have grown to the port's size. After the sort the programme runs
// on plain arrays in sorted order: position i + 1 holds the i-th node, position 0 the source.
struct Programme {
  std::vector<PhaseNode> nodes;  // the present phases, in phase order
  std::vector<int32_t> phase;    // by position
  std::vector<int32_t> value;    // by position
  std::vector<int64_t> cost;     // position * k + g: the cheapest split into g + 1 groups
  std::vector<int32_t> pred;     // position * k + g: the predecessor's position, or -1
};

// Unlinks the nodes however the call ends, so that the next call may reuse them.
struct NodeList : morvik::islist<PhaseNode> {
  ~NodeList() noexcept(false) { clear(); }
};

}  // namespace

int find_groups(const morvik::array<int>& values, int k, morvik::array<int>& counts,
                morvik::array<int>& assignment) {
  MORVIK_ASSERT(k >= 1, "no room for a period group");
  int32_t n = 0;
  for (int32_t ph = values.low(); ph <= values.high(); ++ph)
    if (values(ph) != -1) ++n;
  if (n == 0) return 0;
  // No split has more groups than nodes: a larger limit gives the same programme, and the
  // node tables are sized by what can be reached, not by the limit.
  if (k > n) k = n;
  thread_local Programme programme;
  std::vector<PhaseNode>& nodes = programme.nodes;
  const size_t slots = static_cast<size_t>(n) + 1;
  const size_t width = static_cast<size_t>(k);
  nodes.clear();
  nodes.resize(static_cast<size_t>(n));
  {
    NodeList work;
    size_t made = 0;
    for (int32_t ph = values.low(); ph <= values.high(); ++ph) {
      if (values(ph) == -1) continue;
      PhaseNode& x = nodes[made++];
      x.phase = ph;
      x.value = values(ph);
      work.append(&x);
    }
    // Equal ends stand as the list sort leaves nodes that enter in ascending phase number.
    if (n >= 2) morvik::list_sort(static_cast<morvik::islist<PhaseNode>&>(work), ValueLess());
    programme.phase.resize(slots);
    programme.value.resize(slots);
    size_t at = 1;
    for (const PhaseNode* x : work) {
      programme.phase[at] = x->phase;
      programme.value[at] = x->value;
      ++at;
    }
  }
  const int32_t* value = programme.value.data();
  programme.cost.assign(slots * width, UNREACHABLE);
  programme.pred.assign(slots * width, -1);
  int64_t* cost = programme.cost.data();
  int32_t* pred = programme.pred.data();

  // Position j (from 1) is the j-th node in ascending end. A split of the first y nodes into
  // g + 1 groups exists exactly when g < y, so the predecessors y of a node are walked in
  // ascending position and, for each, the group counts it can reach; the first strictly
  // cheaper candidate is kept.
  cost[0] = 0;
  for (int32_t j = 1; j <= n; ++j) {
    int64_t* cx = cost + static_cast<size_t>(j) * width;
    int32_t* px = pred + static_cast<size_t>(j) * width;
    const int64_t v = value[j];
    cx[0] = v * j;
    px[0] = 0;
    for (int32_t y = 1; y < j; ++y) {
      const int64_t* cy = cost + static_cast<size_t>(y) * width;
      const int64_t c = j - y;
      for (int g = 0; g <= k - 2; ++g) {
        if (cy[g] == UNREACHABLE) break;
        int64_t candidate = v * c + cy[g];
        if (candidate < cx[g + 1]) {
          cx[g + 1] = candidate;
          px[g + 1] = y;
        }
      }
    }
  }

  int32_t x = n;
  int b = k - 1;
  while (b >= 0 && cost[static_cast<size_t>(x) * width + static_cast<size_t>(b)] == UNREACHABLE)
    --b;
  MORVIK_ASSERT_TEXT(b >= 0, "best_ind >= 0", "no valid solution");
  int groups = b + 1;

  // Walk back from the last node; each group is the run of nodes after its predecessor, in
  // ascending end.
  int32_t written = 0;
  int group = 0;
  while (x != 0) {
    int32_t at = pred[static_cast<size_t>(x) * width + static_cast<size_t>(b)];
    MORVIK_ASSERT(at >= 0 && at < x, "period group without predecessor");
    for (int32_t q = at + 1; q <= x; ++q)
      assignment(written++) = programme.phase[static_cast<size_t>(q)];
    counts(group++) = x - at;
    --b;
    x = at;
  }
  MORVIK_ASSERT_TEXT(written == n, "phase_ind == nr_of_phases", "wrong assignment");
  return groups;
}
