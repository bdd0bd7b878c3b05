// Period grouping as a dynamic programme over the present phases sorted by their end: the cost
// of g+1 groups ending at a node is the best over the earlier nodes y of y's cost with g groups
// plus this node's end times the nodes after y. Only a strictly smaller candidate replaces a
// stored one, so among equally cheap splits the earliest predecessor wins; the stored plans
// depend on that rule and on the list sort's order of equal ends.
#include "planner/output/period_groups.h"

#include <cstdint>

#include "Morvik/assertion.h"
#include "Morvik/links.h"
#include "Morvik/list_sort.h"
#include "Morvik/listbase.h"
#include "Morvik/memory.h"

namespace {

// Costs are kept in 64 bits: a sum of ends times phase counts passes 32 bits long before any
// end does, and a wrapped cost would choose a wrong split.
const int64_t UNREACHABLE = INT64_MAX;

struct PhaseNode : morvik::slnk {
  PhaseNode(int32_t ph, int32_t v, int k) : phase(ph), value(v) {
    pred.init(0, k - 1);
    pred.fill(nullptr);
    cost.init(0, k - 1);
    cost.fill(UNREACHABLE);
  }
  ~PhaseNode() noexcept(false) {}

  int32_t phase;
  int32_t value;
  morvik::array<PhaseNode*> pred;
  morvik::array<int64_t> cost;
};

// Frees the nodes of one call however it ends.
struct NodeList : morvik::islist<PhaseNode> {
  ~NodeList() noexcept(false) {
    while (PhaseNode* q = pop_front()) morvik::mem_delete(q);
  }
};

struct ValueLess {
  bool less_than(const PhaseNode* a, const PhaseNode* b) const { return a->value < b->value; }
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
  NodeList work;
  for (int32_t ph = values.low(); ph <= values.high(); ++ph)
    if (values(ph) != -1) work.append(morvik::mem_new<PhaseNode>(MORVIK_SITE, ph, values(ph), k));
  // Equal ends stand as the list sort leaves nodes that enter in ascending phase number.
  if (n >= 2) morvik::list_sort(static_cast<morvik::islist<PhaseNode>&>(work), ValueLess());

  // The source stands outside the list until the programme is done; a failed check in between
  // must not lose it.
  PhaseNode* source = morvik::mem_new<PhaseNode>(MORVIK_SITE, 0, 0, k);
  struct SourceGuard {
    PhaseNode*& node;
    ~SourceGuard() noexcept(false) { morvik::mem_delete(node); }
  } source_guard{source};
  source->cost(0) = 0;
  int32_t j = 0;
  for (PhaseNode* x : work) {
    ++j;
    x->cost(0) = group_cost(x->value, j, 0);
    x->pred(0) = source;
    int32_t pos = 0;
    for (PhaseNode* y : work) {
      if (y == x) break;
      ++pos;
      int32_t c = j - pos;
      for (int g = 0; g <= k - 2; ++g) {
        if (y->cost(g) == UNREACHABLE) break;
        int64_t candidate = group_cost(x->value, c, y->cost(g));
        if (candidate < x->cost(g + 1)) {
          x->cost(g + 1) = candidate;
          x->pred(g + 1) = y;
        }
      }
    }
  }
  work.prepend(source);
  PhaseNode* const first = source;
  source = nullptr;  // the list owns it now

  PhaseNode* x = work.last();
  int b = k - 1;
  while (b >= 0 && x->cost(b) == UNREACHABLE) --b;
  MORVIK_ASSERT_TEXT(b >= 0, "best_ind >= 0", "no valid solution");
  int groups = b + 1;

  // Walk back from the last node; each group is the run of nodes after its predecessor, in
  // list order (ascending end).
  int32_t written = 0;
  int group = 0;
  while (x != first) {
    PhaseNode* p = x->pred(b);
    MORVIK_ASSERT(p, "period group without predecessor");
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
