// The reachability check of a preplanning job, run before routing: for every message the number
// of simple paths (no switch twice, parallel links counted apart) from its first sender's switch
// to its first receiver's switch, capped at the two paths the hardware can pair. An unreachable
// receiver is notice 39; the count becomes the first receiver's redundancy, the largest count the
// Preplanner's m_max_redundancy.
// Invariant: the counts are exact up to the cap. Two distinct simple paths exist exactly when
// some link of one path is not a bridge of the topology, so one pass finds the bridges and each
// message needs only one search for a path; enumerating the paths would grow exponentially. A
// receiver on the sending switch itself counts every walk that leaves the switch (each holds the
// receiver from the start), which one walk along the switch's chain decides.
#include <cstdint>

#include "Morvik/array.h"
#include "Morvik/assertion.h"
#include "Morvik/h_array.h"
#include "planner/model/error.h"
#include "planner/model/preplanner.h"
#include "planner/model/problem.h"

namespace {

// The topology as an undirected multigraph: switches 0 .. n-1, links 0 .. m-1, and per switch
// its incident link ends in one array (adjacency offsets, CSR form).
class Topology {
 public:
  explicit Topology(const Problem& p) : m_index(0) {
    int32_t n = p.m_switches.count();
    int32_t m = p.m_links.count();
    m_index.init((size_t)n + 1);
    m_switches.init(0, n - 1);
    int32_t i = 0;
    for (Switch* s : p.m_switches) {
      m_switches(i) = s;
      *m_index[s] = i++;
    }
    m_ends.init(0, 2 * m - 1);
    m_first.init(0, n);
    m_first.fill(0);
    m_bridge.init(0, m - 1);
    m_bridge.fill(false);
    m_link_ends.init(0, 2 * m - 1);
    int32_t k = 0;
    for (Link* l : p.m_links) {
      m_link_ends(2 * k) = node_of(l->m_source->m_switch);
      m_link_ends(2 * k + 1) = node_of(l->m_target->m_switch);
      ++k;
    }
    for (int32_t e = 0; e < 2 * m; ++e)
      if (m_link_ends(e) >= 0) ++m_first(m_link_ends(e) + 1);
    for (int32_t v = 0; v < n; ++v) m_first(v + 1) += m_first(v);
    morvik::array<int32_t> fill;
    fill.init(0, n - 1);
    for (int32_t v = 0; v < n; ++v) fill(v) = m_first(v);
    for (int32_t e = 0; e < 2 * m; ++e)
      if (m_link_ends(e) >= 0) m_ends(fill(m_link_ends(e))++) = e;
    find_bridges();
  }

  // -1 for a switch that is not on the Problem's list.
  int32_t node_of(const Switch* s) {
    int32_t* v = m_index.lookup(s);
    return v ? *v : -1;
  }

  // Paths from a to b, counted up to MAX_PATH_COUNT.
  int32_t count_paths(int32_t a, int32_t b) {
    if (a < 0 || b < 0) return 0;
    if (a == b) return count_walks(a);
    int32_t n = m_switches.high() + 1;
    morvik::array<int32_t> via;  // link end by which a switch was reached, -1 not yet
    via.init(0, n - 1);
    via.fill(-1);
    morvik::array<int32_t> queue;
    queue.init(0, n - 1);
    int32_t head = 0;
    int32_t tail = 0;
    queue(tail++) = a;
    via(a) = -2;
    while (head < tail && via(b) == -1) {
      int32_t v = queue(head++);
      for (int32_t i = m_first(v); i < m_first(v + 1); ++i) {
        int32_t w = far_end(m_ends(i));
        if (w < 0 || via(w) != -1) continue;
        via(w) = m_ends(i);
        queue(tail++) = w;
      }
    }
    if (via(b) == -1) return 0;
    for (int32_t v = b; v != a;) {
      int32_t e = via(v);
      if (!m_bridge(e / 2)) return MAX_PATH_COUNT;
      v = m_link_ends(e);
    }
    return 1;
  }

 private:
  // A receiver on the sending switch itself: every walk that leaves the switch holds it from
  // the start, so each one counts, from the walk over each linked port of the switch to every
  // further walk forked where a switch offers more than one way on; a walk ends at a switch it
  // has passed. Counted up to MAX_PATH_COUNT, so only one walk is ever followed.
  int32_t count_walks(int32_t a) {
    int32_t degree = m_first(a + 1) - m_first(a);
    if (degree == 0) return 0;
    if (degree > 1) return MAX_PATH_COUNT;
    int32_t n = m_switches.high() + 1;
    morvik::array<bool> passed;
    passed.init(0, n - 1);
    passed.fill(false);
    passed(a) = true;
    int32_t e = m_ends(m_first(a));  // the end the walk leaves by
    for (;;) {
      int32_t w = far_end(e);
      if (w < 0 || passed(w)) return 1;
      passed(w) = true;
      // Ways on: every link end of w but the one the walk came in by.
      int32_t ways = m_first(w + 1) - m_first(w) - 1;
      if (ways == 0) return 1;
      if (ways > 1) return MAX_PATH_COUNT;
      int32_t in = e ^ 1;
      for (int32_t i = m_first(w); i < m_first(w + 1); ++i)
        if (m_ends(i) != in) e = m_ends(i);
    }
  }

  // The switch at the other end of link end e (the end's own switch is m_link_ends(e)).
  int32_t far_end(int32_t e) const { return m_link_ends(e ^ 1); }

  // Lowpoints by an iterative depth-first search that skips only the link it came by, so that
  // parallel links are no bridges and self-loops change nothing.
  void find_bridges() {
    int32_t n = m_switches.high() + 1;
    if (n <= 0) return;
    morvik::array<int32_t> order;
    morvik::array<int32_t> low;
    morvik::array<int32_t> next;    // next adjacency slot to look at
    morvik::array<int32_t> parent;  // link end by which the switch was entered, -1 for a root
    morvik::array<int32_t> stack;
    order.init(0, n - 1);
    low.init(0, n - 1);
    next.init(0, n - 1);
    parent.init(0, n - 1);
    stack.init(0, n - 1);
    order.fill(-1);
    int32_t counter = 0;
    for (int32_t root = 0; root < n; ++root) {
      if (order(root) != -1) continue;
      int32_t depth = 0;
      stack(depth++) = root;
      order(root) = low(root) = counter++;
      next(root) = m_first(root);
      parent(root) = -1;
      while (depth > 0) {
        int32_t v = stack(depth - 1);
        if (next(v) < m_first(v + 1)) {
          int32_t e = m_ends(next(v)++);
          if (parent(v) >= 0 && (e ^ 1) == parent(v)) continue;
          int32_t w = far_end(e);
          if (w < 0) continue;
          if (order(w) == -1) {
            order(w) = low(w) = counter++;
            next(w) = m_first(w);
            parent(w) = e;
            stack(depth++) = w;
          } else if (order(w) < low(v)) {
            low(v) = order(w);
          }
          continue;
        }
        --depth;
        if (parent(v) >= 0) {
          int32_t u = m_link_ends(parent(v));
          if (low(v) < low(u)) low(u) = low(v);
          if (low(v) > order(u)) m_bridge(parent(v) / 2) = true;
        }
      }
    }
  }

  morvik::h_array<const Switch*, int32_t> m_index;
  morvik::array<Switch*> m_switches;
  morvik::array<int32_t> m_link_ends;  // 2k: switch of link k's source end, 2k+1: of its target
  morvik::array<int32_t> m_first;      // adjacency offsets, n + 1 entries
  morvik::array<int32_t> m_ends;       // link ends leaving each switch, grouped by switch
  morvik::array<bool> m_bridge;
};

}  // namespace

void Preplanner::check_reachability() {
  ErrorList& errors = ErrorList::instance();
  MORVIK_ASSERT(Problem::s_instance, "no problem exists");
  const Problem& p = *Problem::s_instance;
  Topology topology(p);
  for (Message* m : p.m_messages) {
    if (m->m_sources.empty() || m->m_targets.empty()) continue;
    Switch* from = m->m_sources.first()->m_switch;
    Receiver* receiver = m->m_targets.first();
    Switch* target = receiver->m_switch;
    int32_t count = topology.count_paths(topology.node_of(from), topology.node_of(target));
    if (count == 0) {
      errors.add_param("Switch", target->m_name.c_str());
      errors.add_param("Msg", m->m_msg_id);
      errors.add(39);
    }
    if (count > m_max_redundancy) m_max_redundancy = count;
    if (receiver->m_redundancy != count) receiver->m_redundancy = count;
  }
}
