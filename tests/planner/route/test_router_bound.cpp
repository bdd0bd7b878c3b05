// Bounded tree and flow searches against the full search: generated networks (rings and meshes
// with redundant receivers or several senders, combs, trees, a plant of lines with DFP frames, a
// tie-heavy ring, a comb whose lines all hang off one controller, a tie-heavy grid) are routed
// three times, with every search in full, with the bounded searches, and with the bounded
// searches and the first pass's searches served from their root's search run to its end or run
// over the shortest paths to a target that many messages share, and
// every route, delay, sub-message, stamp, port load, Bottleneck and notice must agree. Each
// network must also have kept some bounded results (and, where a root serves many messages,
// some from its root's search), so that the comparison is not between two full searches.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "planner/model/solution.h"
#include "planner/route/router.h"
#include "tests/planner/support/route_job.h"

namespace {

using route_test::RouteJob;
typedef std::vector<std::string> lines;

struct Routed {
  lines routes;
  lines hops;
  lines ports;
  lines bottlenecks;
  lines notices;
  BoundedSearchCounts counts;
  int64_t root_searches;
  int64_t target_searches;
};

enum class Searches { FULL, BOUNDED, ROOT_TREES };

// Every MsgPort in list order with what the scheduler and the writer take from it.
lines hop_details(Solution& s) {
  lines out;
  for (MsgPort* x : s.m_msgports)
    out.push_back(std::to_string(x->mess()->m_msg_id) + " " + x->port_name().c_str() + " d" +
                  std::to_string(x->m_delta) + " s" + std::to_string(x->m_sub) + " t" +
                  std::to_string(x->m_stamp) + " l" + std::to_string(x->m_length) +
                  (x->m_prev ? " p" + std::string(x->m_prev->port_name().c_str()) : ""));
  return out;
}

Routed route_with(const std::string& fixture, Searches searches) {
  set_router_bounded_search(searches != Searches::FULL);
  set_router_root_trees(searches == Searches::ROOT_TREES);
  BoundedSearchCounts before = router_bounded_counts();
  int64_t root_before = router_root_tree_searches();
  int64_t target_before = router_target_tree_searches();
  Routed r;
  {
    RouteJob job(fixture);
    job.route();
    r.routes = job.routes();
    r.hops = hop_details(job.solution());
    r.ports = job.ports();
    r.bottlenecks = job.bottlenecks();
    r.notices = job.notices();
  }
  BoundedSearchCounts after = router_bounded_counts();
  r.counts = {after.kept - before.kept, after.full - before.full,
              after.flow_kept - before.flow_kept, after.flow_full - before.flow_full};
  r.root_searches = router_root_tree_searches() - root_before;
  r.target_searches = router_target_tree_searches() - target_before;
  set_router_bounded_search(true);
  set_router_root_trees(true);
  return r;
}

struct BoundCase {
  const char* fixture;
  // A tie that the bounded search cannot settle: some search must run in full.
  bool tie;
  // Redundant receivers or several senders whose flow searches must have kept bounded results.
  bool flows;
  // A root or a target with so many first-pass messages that their searches are served from
  // the root's search or run over the shortest paths to the target.
  bool root_trees;
  // Searches towards a shared target that the tie check must leave to the full search.
  bool target_tie;
};

void PrintTo(const BoundCase& c, std::ostream* os) { *os << c.fixture; }

class BoundedSearch : public ::testing::TestWithParam<BoundCase> {};

void expect_same_routes(const Routed& full, const Routed& other) {
  EXPECT_FALSE(full.routes.empty());
  EXPECT_EQ(full.routes, other.routes);
  EXPECT_EQ(full.hops, other.hops);
  EXPECT_EQ(full.ports, other.ports);
  EXPECT_EQ(full.bottlenecks, other.bottlenecks);
  EXPECT_EQ(full.notices, other.notices);
}

TEST_P(BoundedSearch, GivesTheFullSearchesRoutes) {
  const BoundCase& c = GetParam();
  Routed full = route_with(c.fixture, Searches::FULL);
  Routed bounded = route_with(c.fixture, Searches::BOUNDED);
  Routed root = route_with(c.fixture, Searches::ROOT_TREES);
  EXPECT_EQ(0, full.counts.flow_kept);
  if (c.flows) {
    EXPECT_GT(bounded.counts.flow_kept, 0);
  }
  EXPECT_EQ(0, full.counts.kept);
  EXPECT_EQ(0, full.root_searches);
  EXPECT_EQ(0, bounded.root_searches);
  EXPECT_EQ(0, full.target_searches);
  EXPECT_EQ(0, bounded.target_searches);
  EXPECT_GT(bounded.counts.kept, 0);
  if (c.tie) {
    EXPECT_GT(bounded.counts.full, 0);
  }
  if (c.root_trees) {
    EXPECT_GT(root.root_searches, 0);
    EXPECT_GT(root.target_searches, 0);
  }
  if (c.target_tie) {
    EXPECT_EQ(0, root.target_searches);
    EXPECT_GT(root.counts.full, 0);
  }
  expect_same_routes(full, bounded);
  expect_same_routes(full, root);
}

// A device beside the root, nearer than both ways round the ring but in the same bucket as their
// first hops, changes which of the two the queue pops first: listed before or after the ring's
// links, the full search takes one way, a search without the device the other.
INSTANTIATE_TEST_SUITE_P(
    Ties, BoundedSearch,
    ::testing::Values(BoundCase{"bound_ring_tie_device_first.xml", true, false, false, false},
                      BoundCase{"bound_ring_tie_device_last.xml", true, false, false, false}));

// The same ring with R and D sending to T: the search from R over the shortest paths to T
// leaves D out, as a bounded search does, and must not keep the way that its own queue order
// picks.
INSTANTIATE_TEST_SUITE_P(
    TargetTies, BoundedSearch,
    ::testing::Values(BoundCase{"bound_target_tie_device_first.xml", true, false, false, true},
                      BoundCase{"bound_target_tie_device_last.xml", true, false, false, true}));

// Every switch of the grid is reached over several ways of equal cost, so the pop order alone
// picks each path (and most searches towards the controller fall back); a receiver listed twice
// and two that cannot be reached leave the root's search to the search of their own message
// (and notice 39 to its order).
INSTANTIATE_TEST_SUITE_P(
    RootTrees, BoundedSearch,
    ::testing::Values(BoundCase{"bound_root_tree_tie_grid.xml", true, false, true, false},
                      BoundCase{"sched_rekey_one_controller_comb.xml", false, true, true, false}));

// Bounds that are trees of bridges are walked without the queue: a Proxy with more of the bound
// behind it (the search stops there and reports the switch behind), a Proxy as the target, two
// targets at one distance, and a way beside the Proxy.
INSTANTIATE_TEST_SUITE_P(
    TreeWalk, BoundedSearch,
    ::testing::Values(BoundCase{"bound_tree_walk_proxy.xml", false, false, false, false}));

INSTANTIATE_TEST_SUITE_P(
    Generated, BoundedSearch,
    ::testing::Values(BoundCase{"bound_ring_redundant.xml", false, true, false, false},
                      BoundCase{"bound_comb_cells.xml", false, false, false, false},
                      BoundCase{"bound_tree_branches.xml", false, false, false, false},
                      BoundCase{"bound_mesh_redundant.xml", false, true, false, false},
                      BoundCase{"bound_plant_dfp.xml", false, false, false, false},
                      BoundCase{"bound_tie_ring.xml", false, true, false, false},
                      BoundCase{"bound_mixed_dfp.xml", false, true, false, false},
                      BoundCase{"bound_ring_multi_sender.xml", false, true, false, false},
                      BoundCase{"bound_mesh_multi_sender.xml", false, true, false, false}));

}  // namespace
