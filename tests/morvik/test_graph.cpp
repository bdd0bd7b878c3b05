// Graphs: newest-first node lists and incidence walks (directed and undirected), opposite ends,
// the self-loop and incidence checks, and what destroy and the graph's destruction delete,
// keep or report.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "Morvik/assertion.h"
#include "Morvik/graph.h"
#include "Morvik/memory.h"
#include "support/check_hook.h"

using namespace morvik;

namespace {

using morvik_test::failed_check;

// Destructions in order: "n<id>" for nodes, "e<id>" for edges.
std::string s_log;

struct node : hgraph_node {
  explicit node(int i) : id(i) {}
  // The entry is written before the base class destructor runs. noexcept(false) lets a check that
  // fails during destruction leave as an exception; out of a noexcept destructor it would end the
  // process.
  ~node() noexcept(false) { s_log += "n" + std::to_string(id) + " "; }
  int id;
};

struct edge : hgraph_edge {
  explicit edge(int i) : id(i) {}
  ~edge() noexcept(false) { s_log += "e" + std::to_string(id) + " "; }
  int id;
};

typedef hgraph<node, edge> graph;

class Graph : public ::testing::Test {
 protected:
  void SetUp() override { s_log.clear(); }

  // Lists the edge ids met around v, each followed by a space. next_adj_edge needs v as well as
  // the edge, because an edge can stand in the out-list of one end and the in-list of the other.
  static std::string walk(const graph& g, const node* v) {
    std::string s;
    for (edge* e = g.first_adj_edge(v); e; e = g.next_adj_edge(e, v))
      s += std::to_string(e->id) + " ";
    return s;
  }

  morvik_test::scoped_throwing_hook m_hook;
};

}  // namespace

TEST_F(Graph, NodesAndEdgesAreListedNewestFirst) {
  graph g;
  node* a = g.new_node(1);
  node* b = g.new_node(2);
  node* c = g.new_node(3);
  std::string order;
  for (node* v = g.first_node(); v; v = g.next_node(v)) order += std::to_string(v->id);
  EXPECT_EQ(order, "321");
  EXPECT_EQ(g.node_count(), 3);

  g.new_edge(a, b, 1);
  g.new_edge(a, c, 2);
  g.new_edge(a, b, 3);
  EXPECT_EQ(g.edge_count(), 3);
  std::string out;
  for (edge* e = graph::first_out_edge(a); e; e = graph::next_out_edge(e))
    out += std::to_string(e->id);
  EXPECT_EQ(out, "321");
  std::string in;
  for (edge* e = graph::first_in_edge(b); e; e = graph::next_in_edge(e))
    in += std::to_string(e->id);
  EXPECT_EQ(in, "31");
}

TEST_F(Graph, UndirectedWalkVisitsOutEdgesThenInEdges) {
  // Seen from v, 20 and 10 are out-edges, newest first, and 30 is an in-edge; from w the roles are
  // swapped. A directed graph walks the out-edges only, so 30 drops out for v, and 20 and 10 for
  // w.
  struct { bool directed; const char* around_v; const char* around_w; } cases[] = {
      {false, "20 10 30 ", "30 20 10 "},
      {true, "20 10 ", "30 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.directed ? "directed" : "undirected");
    graph g(c.directed);
    node* v = g.new_node(1);
    node* w = g.new_node(2);
    node* lone = g.new_node(3);
    g.new_edge(v, w, 10);  // out-edge a of v
    g.new_edge(v, w, 20);  // out-edge b of v
    g.new_edge(w, v, 30);  // in-edge c of v
    EXPECT_EQ(walk(g, v), c.around_v);
    EXPECT_EQ(walk(g, w), c.around_w);
    EXPECT_EQ(walk(g, lone), "");
  }
}

TEST_F(Graph, OppositeEnds) {
  graph g;
  node* a = g.new_node(1);
  node* b = g.new_node(2);
  node* c = g.new_node(3);
  edge* e = g.new_edge(a, b, 1);
  EXPECT_EQ(graph::opposite(a, e), b);
  EXPECT_EQ(graph::opposite(b, e), a);
  EXPECT_EQ(graph::tail(e), a);
  EXPECT_EQ(graph::head(e), b);
  try {
    graph::opposite(c, e);
    FAIL();
  } catch (const failed_check& f) {
    EXPECT_EQ(f.expression, "terminated");
    EXPECT_STREQ(f.what(), "e not incident to v");
  }
}

TEST_F(Graph, SelfLoopIsRefused) {
  graph g;
  node* a = g.new_node(1);
  try {
    g.new_edge(a, a, 1);
    FAIL();
  } catch (const failed_check& f) {
    EXPECT_EQ(f.expression, "v != w");
    EXPECT_STREQ(f.what(), "self-loop not allowed !");
  }
  // The refusal comes before anything is linked: no edge is counted and a has nothing around it.
  EXPECT_EQ(g.edge_count(), 0);
  EXPECT_EQ(walk(g, a), "");
}

TEST_F(Graph, DestructionDeletesEveryNodeThenEveryEdge) {
  {
    graph g;
    node* a = g.new_node(1);
    node* b = g.new_node(2);
    node* c = g.new_node(3);
    // Each node has one out-edge, numbered like its tail, so edges gathered in node order 3, 2, 1
    // come out as e3 e2 e1.
    g.new_edge(a, b, 1);
    g.new_edge(b, c, 2);
    g.new_edge(c, a, 3);
  }
  // Nodes from the front of the node list; edges gathered from each node's out-edges in turn.
  EXPECT_EQ(s_log, "n3 n2 n1 e3 e2 e1 ");
}

TEST_F(Graph, DestroyEmptiesTheGraphForReuse) {
  graph g;
  node* a = g.new_node(1);
  node* b = g.new_node(2);
  g.new_edge(a, b, 1);
  g.destroy();
  EXPECT_EQ(s_log, "n2 n1 e1 ");
  EXPECT_EQ(g.node_count(), 0);
  EXPECT_EQ(g.edge_count(), 0);
  EXPECT_EQ(g.first_node(), nullptr);
  node* c = g.new_node(3);
  EXPECT_EQ(g.first_node(), c);
}

TEST_F(Graph, DestroyCanKeepTheNodes) {
  graph g;
  node* a = g.new_node(1);
  node* b = g.new_node(2);
  g.new_edge(a, b, 1);
  // The edges are deleted, but the nodes are only taken off the list and now belong to the caller,
  // who must free them with mem_delete. Their next is null again, as deletion demands.
  g.destroy(graph::KEEP_NODES);
  EXPECT_EQ(s_log, "e1 ");
  EXPECT_EQ(a->next, nullptr);
  EXPECT_TRUE(a->m_out.empty());
  EXPECT_TRUE(b->m_in.empty());
  EXPECT_EQ(g.node_count(), 0);
  mem_delete(a);
  mem_delete(b);
  EXPECT_EQ(s_log, "e1 n1 n2 ");
}

TEST_F(Graph, DestroyRefusesAForeignRecordSize) {
  graph g;
  try {
    g.destroy((int)sizeof(node) + 4);
    FAIL();
  } catch (const failed_check& f) {
    EXPECT_STREQ(f.what(), "wrong node record size");
  }
}

TEST_F(Graph, DestructionWhileAnExceptionPassesStillDeletesEverything) {
  try {
    graph g;
    node* a = g.new_node(1);
    node* b = g.new_node(2);
    g.new_edge(a, b, 1);
    // Unwinding runs the graph's destructor with an exception under way, when a second one leaving
    // it would end the process. The order is the same as in an ordinary destruction.
    throw std::runtime_error("leaving");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(s_log, "n2 n1 e1 ");
}

TEST_F(Graph, NodeWithEdgesOnlyUnlinksThem) {
  node* a = mem_new<node>(MORVIK_SITE, 1);
  node* b = mem_new<node>(MORVIK_SITE, 2);
  edge* e = mem_new<edge>(MORVIK_SITE, 1);
  e->tail = a;
  e->head = b;
  a->m_out.prepend(e);
  b->m_in.prepend(e);
  mem_delete(a);
  // An edge has two links, both named next, and the cast chooses: slnk holds it in its tail's
  // m_out, slnk2 in its head's m_in. Each node frees only its own link, so the edge can be deleted
  // once both nodes are gone.
  EXPECT_EQ(static_cast<slnk*>(e)->next, nullptr);
  mem_delete(b);
  EXPECT_EQ(static_cast<slnk2*>(e)->next, nullptr);
  mem_delete(e);
  EXPECT_EQ(s_log, "n1 n2 e1 ");
}

TEST_F(Graph, LinkedRecordsReportTheirDestruction) {
  // Without a hook the failed check ends the process; a list would otherwise keep pointing at
  // the freed record.
  set_assertion_handler(nullptr, 0);
  node* a = mem_new<node>(MORVIK_SITE, 1);
  node* b = mem_new<node>(MORVIK_SITE, 2);
  edge* e = mem_new<edge>(MORVIK_SITE, 1);
  e->tail = a;
  e->head = b;
  a->m_out.prepend(e);
  // The death test's statement runs in a child process, so e stays alive here and no entry reaches
  // this process's log. That is why the log at the end shows each record just once.
  EXPECT_DEATH(mem_delete(e), "failed assertion '! next': attempt to delete active slist element");
  a->m_out.clear();
  b->m_in.prepend(e);
  EXPECT_DEATH(mem_delete(e), "failed assertion '! next': attempt to delete active slist element");
  b->m_in.clear();

  // A sole element also has a next that is not null, so the check catches even a list of one.
  islist<node> nodes;
  nodes.prepend(b);
  EXPECT_DEATH(mem_delete(b), "failed assertion '! next': attempt to delete active slist element");
  nodes.clear();
  mem_delete(e);
  mem_delete(a);
  mem_delete(b);
  EXPECT_EQ(s_log, "e1 n1 n2 ");
}
