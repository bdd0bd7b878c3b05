// Graphs of intrusive nodes and edges (the router's routing graph): every node holds the lists of
// its out-edges and in-edges, every edge its tail and head, so walking the edges around a node
// only follows links. The application derives its node and edge records from hgraph_node and
// hgraph_edge; the graph owns them and deletes them all in destroy or its destructor.
// Invariant: new nodes and edges go to the front of their lists, so every walk runs newest first.
#ifndef MORVIK_GRAPH_H
#define MORVIK_GRAPH_H

#include <cstddef>
#include <cstdint>
#include <utility>

#include "Morvik/assertion.h"
#include "Morvik/links.h"
#include "Morvik/listbase.h"
#include "Morvik/memory.h"

namespace morvik {

class hgraph_node;

// Base of every edge: slnk links it into its tail's out-edge list, slnk2 into its head's in-edge
// list. Both must be unlinked before the edge is destroyed (checked by the link records, the
// in-edge link first).
class hgraph_edge : public slnk, public slnk2 {
 public:
  hgraph_edge() : tail(nullptr), head(nullptr) {}
  ~hgraph_edge() noexcept(false) {}

  hgraph_node* tail;
  hgraph_node* head;
};

// Base of every node: slnk links it into the graph's node list.
class hgraph_node : public slnk {
 public:
  typedef slist<hgraph_edge, slnk> out_list;
  typedef slist<hgraph_edge, slnk2> in_list;

  hgraph_node() {}
  // The edges are only unlinked here (the graph deletes them); the node itself must be off the
  // node list, which its link record checks after this body.
  ~hgraph_node() noexcept(false) {
    m_in.clear();
    m_out.clear();
  }

  out_list m_out;
  in_list m_in;
};

static_assert(sizeof(void*) != 4 || (sizeof(hgraph_node) == 12 && sizeof(hgraph_edge) == 16),
              "graph records of three and four words on 32-bit");

// N and E are the application's node and edge records, derived from hgraph_node and hgraph_edge.
template <class N, class E>
class hgraph {
 public:
  // Sizes accepted by destroy: the records' own size, or KEEP_NODES to leave nodes allocated.
  static const int DEFAULT_SIZE = 0;
  static const int KEEP_NODES = -1;

  explicit hgraph(bool directed = false) : m_edge_count(0), m_directed(directed), m_reserved(0) {}
  hgraph(const hgraph&) = delete;
  hgraph& operator=(const hgraph&) = delete;
  // Also while an exception passes, every node and edge still held is deleted.
  ~hgraph() noexcept(false) {
    destroy(DEFAULT_SIZE, DEFAULT_SIZE);
    m_nodes.clear();
  }

  bool directed() const { return m_directed; }
  int32_t node_count() const { return m_nodes.count(); }
  int32_t edge_count() const { return m_edge_count; }
  const islist<N>& nodes() const { return m_nodes; }
  N* first_node() const { return m_nodes.first(); }
  N* next_node(N* v) const { return m_nodes.succ(v); }

  // Allocates a node record and puts it at the front of the node list (newest first).
  template <class... Args>
  N* new_node(Args&&... args) {
    N* v = mem_new<N>(MORVIK_SITE, std::forward<Args>(args)...);
    m_nodes.prepend(v);
    return v;
  }

  // Allocates an edge from v to w and puts it at the front of v's out-edges and w's in-edges.
  template <class... Args>
  E* new_edge(N* v, N* w, Args&&... args) {
    MORVIK_ASSERT(v != w, "self-loop not allowed !");
    E* e = mem_new<E>(MORVIK_SITE, std::forward<Args>(args)...);
    e->tail = v;
    e->head = w;
    // At the front of both lists: the edges around a node are walked newest first.
    v->m_out.prepend(e);
    w->m_in.prepend(e);
    ++m_edge_count;
    return e;
  }

  static N* tail(const E* e) { return static_cast<N*>(e->tail); }
  static N* head(const E* e) { return static_cast<N*>(e->head); }

  // The other end of e seen from v.
  static N* opposite(const N* v, const E* e) {
    if (e->tail == v) return static_cast<N*>(e->head);
    if (e->head == v) return static_cast<N*>(e->tail);
    MORVIK_FATAL("e not incident to v");
  }

  static E* first_out_edge(const N* v) { return static_cast<E*>(v->m_out.first()); }
  static E* first_in_edge(const N* v) { return static_cast<E*>(v->m_in.first()); }
  static E* next_out_edge(const E* e) {
    const hgraph_node* v = e->tail;
    return static_cast<E*>(v->m_out.succ(const_cast<E*>(e)));
  }
  static E* next_in_edge(const E* e) {
    const hgraph_node* w = e->head;
    return static_cast<E*>(w->m_in.succ(const_cast<E*>(e)));
  }

  // Edges around v: its out-edges, then (undirected) its in-edges, each list newest first.
  E* first_adj_edge(const N* v) const {
    E* e = first_out_edge(v);
    if (!e && !m_directed) e = first_in_edge(v);
    return e;
  }
  E* next_adj_edge(const E* e, const N* v) const {
    if (e->tail == v) {
      E* n = next_out_edge(e);
      if (!n && !m_directed) n = first_in_edge(v);
      return n;
    }
    if (e->head == v) return next_in_edge(e);
    MORVIK_FATAL("e not incident to v");
  }

  // Empties the graph: every node is unlinked and deleted (or only unlinked with KEEP_NODES),
  // then every edge is deleted. A size other than the record's own would free the wrong amount.
  void destroy(int node_size = DEFAULT_SIZE, int edge_size = DEFAULT_SIZE) {
    MORVIK_ASSERT(node_size == DEFAULT_SIZE || node_size == KEEP_NODES ||
                      node_size == (int)sizeof(N),
                  "wrong node record size");
    MORVIK_ASSERT(edge_size == DEFAULT_SIZE || edge_size == (int)sizeof(E),
                  "wrong edge record size");
    // Each edge is on exactly one out-edge list, so collecting those gathers every edge once.
    hgraph_node::out_list edges;
    while (N* v = m_nodes.pop_front()) {
      edges.concat(v->m_out);
      v->m_in.clear();
      if (node_size != KEEP_NODES) mem_delete(v);
    }
    while (hgraph_edge* e = edges.try_pop_front()) mem_delete(static_cast<E*>(e));
    m_edge_count = 0;
  }

 private:
  islist<N> m_nodes;
  int32_t m_edge_count;
  bool m_directed;
  uintptr_t m_reserved;
};

}  // namespace morvik

#endif
