// Bounded tree and flow searches against the full search: generated networks (rings and meshes
// with redundant receivers or several senders, combs, trees, a plant of lines with DFP frames, a
// tie-heavy ring) are routed twice, with the bounded searches and with every search in full, and
// every route, delay, sub-message, stamp, port load, Bottleneck and notice must agree. Each
// network must also have kept some bounded results, so that the comparison is not between two
// full searches.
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
};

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

Routed route_with(const std::string& fixture, bool bounded) {
  set_router_bounded_search(bounded);
  BoundedSearchCounts before = router_bounded_counts();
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
  set_router_bounded_search(true);
  return r;
}

struct BoundCase {
  const char* fixture;
  // A tie that the bounded search cannot settle: some search must run in full.
  bool tie;
  // Redundant receivers or several senders whose flow searches must have kept bounded results.
  bool flows;
};

void PrintTo(const BoundCase& c, std::ostream* os) { *os << c.fixture; }

class BoundedSearch : public ::testing::TestWithParam<BoundCase> {};

TEST_P(BoundedSearch, GivesTheFullSearchesRoutes) {
  const BoundCase& c = GetParam();
  Routed full = route_with(c.fixture, false);
  Routed bounded = route_with(c.fixture, true);
  EXPECT_EQ(0, full.counts.flow_kept);
  if (c.flows) {
    EXPECT_GT(bounded.counts.flow_kept, 0);
  }
  EXPECT_EQ(0, full.counts.kept);
  EXPECT_GT(bounded.counts.kept, 0);
  if (c.tie) {
    EXPECT_GT(bounded.counts.full, 0);
  }
  EXPECT_FALSE(full.routes.empty());
  EXPECT_EQ(full.routes, bounded.routes);
  EXPECT_EQ(full.hops, bounded.hops);
  EXPECT_EQ(full.ports, bounded.ports);
  EXPECT_EQ(full.bottlenecks, bounded.bottlenecks);
  EXPECT_EQ(full.notices, bounded.notices);
}

// A device beside the root, nearer than both ways round the ring but in the same bucket as their
// first hops, changes which of the two the queue pops first: listed before or after the ring's
// links, the full search takes one way, a search without the device the other.
INSTANTIATE_TEST_SUITE_P(Ties, BoundedSearch,
                         ::testing::Values(BoundCase{"bound_ring_tie_device_first.xml", true, false},
                                           BoundCase{"bound_ring_tie_device_last.xml", true, false}));

INSTANTIATE_TEST_SUITE_P(
    Generated, BoundedSearch,
    ::testing::Values(BoundCase{"bound_ring_redundant.xml", false, true},
                      BoundCase{"bound_comb_cells.xml", false, false},
                      BoundCase{"bound_tree_branches.xml", false, false},
                      BoundCase{"bound_mesh_redundant.xml", false, true},
                      BoundCase{"bound_plant_dfp.xml", false, false}, BoundCase{"bound_tie_ring.xml", false, true},
                      BoundCase{"bound_mixed_dfp.xml", false, true},
                      BoundCase{"bound_ring_multi_sender.xml", false, true},
                      BoundCase{"bound_mesh_multi_sender.xml", false, true}));

}  // namespace
