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

// A present phase; its costs and predecessors per group count stand in the call's tables at
// slot * k, so that a call allocates nothing once its tables have grown to the port's size.
struct PhaseNode : morvik::slnk {
  int32_t phase = 0;
  int32_t value = 0;
  int32_t slot = 0;
};

struct ValueLess {
  bool less_than(const PhaseNode* a, const PhaseNode* b) const { return a->value < b->value; }
};

// The tables of one call, kept between calls (one port direction after another).
struct Programme {
  std::vector<PhaseNode> nodes;   // the present phases, then the source
  std::vector<int64_t> cost;      // slot * k + g: the cheapest split into g + 1 groups
  std::vector<int32_t> pred;      // slot * k + g: the predecessor's slot of that split, or -1
};

// Unlinks the nodes however the call ends, so that the next call may reuse them.
struct NodeList : morvik::islist<PhaseNode> {
  ~NodeList() noexcept(false) { clear(); }
};

int64_t group_cost(int32_t value, int32_t count, int64_t before) {
  return static_cast<int64_t>(value) * count + before;
}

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
  nodes.clear();
  nodes.resize(slots);
  programme.cost.assign(slots * static_cast<size_t>(k), UNREACHABLE);
  programme.pred.assign(slots * static_cast<size_t>(k), -1);
  auto cost = [&](const PhaseNode* x, int g) -> int64_t& {
    return programme.cost[static_cast<size_t>(x->slot) * static_cast<size_t>(k) +
                          static_cast<size_t>(g)];
  };
  auto pred = [&](const PhaseNode* x, int g) -> int32_t& {
    return programme.pred[static_cast<size_t>(x->slot) * static_cast<size_t>(k) +
                          static_cast<size_t>(g)];
  };

  NodeList work;
  int32_t made = 0;
  for (int32_t ph = values.low(); ph <= values.high(); ++ph) {
    if (values(ph) == -1) continue;
    PhaseNode& x = nodes[static_cast<size_t>(made)];
    x.phase = ph;
    x.value = values(ph);
    x.slot = made++;
    work.append(&x);
  }
  // Equal ends stand as the list sort leaves nodes that enter in ascending phase number.
  if (n >= 2) morvik::list_sort(static_cast<morvik::islist<PhaseNode>&>(work), ValueLess());

  // The source stands outside the list until the programme is done.
  PhaseNode* source = &nodes[static_cast<size_t>(n)];
  source->slot = n;
  cost(source, 0) = 0;
  int32_t j = 0;
  for (PhaseNode* x : work) {
    ++j;
    cost(x, 0) = group_cost(x->value, j, 0);
    pred(x, 0) = source->slot;
    int32_t pos = 0;
    for (PhaseNode* y : work) {
      if (y == x) break;
      ++pos;
      int32_t c = j - pos;
      for (int g = 0; g <= k - 2; ++g) {
        if (cost(y, g) == UNREACHABLE) break;
        int64_t candidate = group_cost(x->value, c, cost(y, g));
        if (candidate < cost(x, g + 1)) {
          cost(x, g + 1) = candidate;
          pred(x, g + 1) = y->slot;
        }
      }
    }
  }
  work.prepend(source);

  PhaseNode* x = work.last();
  int b = k - 1;
  while (b >= 0 && cost(x, b) == UNREACHABLE) --b;
  MORVIK_ASSERT_TEXT(b >= 0, "best_ind >= 0", "no valid solution");
  int groups = b + 1;

  // Walk back from the last node; each group is the run of nodes after its predecessor, in
  // list order (ascending end).
  int32_t written = 0;
  int group = 0;
  while (x != source) {
    int32_t at = pred(x, b);
    MORVIK_ASSERT(at >= 0, "period group without predecessor");
    PhaseNode* p = &nodes[static_cast<size_t>(at)];
    int32_t size = 0;
    for (PhaseNode* q = work.succ(p); q; q = work.succ(q)) {
      assignment(written++) = q->phase;
      ++size;
      if (q == x) break;
    }
    counts(group++) = size;
    --b;
    x = p;
  }
  MORVIK_ASSERT_TEXT(written == n, "phase_ind == nr_of_phases", "wrong assignment");
  return groups;
}
