// The router: route_messages builds the routing graph (one node per switch, one edge per link,
// one PortLoad per link end), routes every message as trees, redundant flow paths or DFP chains,
// reroutes in rip-up passes and leaves SolMsg, MsgPort, SolPort and Bottleneck records in the
// Solution. The router's records live only while route_messages runs. Ties among equal costs are
// decided by the bucket queue, the newest-first edge order of the graph and the list sort.
// Searches are in msg_router.cpp, DFP chains in dfp_router.cpp, the driver in router.cpp.
#ifndef PLANNER_ROUTER_H
#define PLANNER_ROUTER_H

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "Morvik/elist.h"
#include "Morvik/graph.h"
#include "Morvik/links.h"
#include "Morvik/listbase.h"
#include "Morvik/obj_array.h"
#include "Morvik/partition.h"
#include "Morvik/rqueue.h"
#include "Morvik/sarray.h"
#include "planner/model/problem.h"
#include "planner/model/solution.h"
#include "planner/route/route.h"

class RouterNode;
class RouterEdge;
class RouterMsg;
class RoutePath;
class PathHop;
class PortLoad;
class MsgRouter;

// The third singly linked record: a RouterEdge's link on the tree edges (the graph uses two).
typedef morvik::slnk_at<2> slnk3;

// A node's entry in one search mode: mode 0 is the node's entry half, mode 1 its exit half.
class QueueItem : public morvik::dlnk {
 public:
  static constexpr const char* SITE = "msg_router/159";

  QueueItem(RouterNode* node, int mode, int64_t prio);
  // Clears the node's reference to it before the link check.
  ~QueueItem() noexcept(false) { detach(); }

  void attach(RouterNode* node, int mode, int64_t prio);
  // Clears the node's reference to it (the one of its mode) and forgets the node.
  void detach();

  RouterNode* m_node;
  // 64 bits: a flow that must reuse many switches and links adds 2097151 for each of them, which
  // passes 2^31 on a long line.
  int64_t m_prio;
};

typedef morvik::ilist<QueueItem> ItemList;

// The bucket queue of one search. Its items come from the router's pool and go back to it when
// the search ends, each leaving its node as if it were deleted, so that a search allocates only
// what no earlier search has given back.
class SearchQueue : public morvik::rqueue<QueueItem, &QueueItem::m_prio> {
 public:
  explicit SearchQueue(ItemList& pool) : m_pool(pool) {}
  ~SearchQueue() noexcept(false) { destroy(); }

  // An item for node in the mode, not yet queued.
  QueueItem* new_item(RouterNode* node, int mode, int64_t prio);
  ItemList& popped() { return m_popped; }
  ItemList& spare() { return m_spare; }
  // Gives every queued, popped and spare item back to the pool and resets the queue.
  void destroy();

 private:
  ItemList& m_pool;
  ItemList m_popped;
  ItemList m_spare;
};

// The result of a flow search that did not reach its target.
const int32_t ROUTE_INFINITY = 2147483647;
// The distance of a node that the search at hand has not reached: above every real distance.
const int64_t NO_DISTANCE = INT64_MAX;
// Cost of using a switch or a link a second time in a flow.
const int32_t REUSE_COST = 2097151;

// Bits of RouterNode::m_flags.
const int32_t NODE_TARGET = 1;
const int32_t NODE_ON_CHAIN = 2;
// Set once from the switch type: the searches test it at every popped node.
const int32_t NODE_PROXY = 4;

// Bits of RouterEdge::m_flags.
const int32_t EDGE_USED = 1;
const int32_t EDGE_MARK_FORWARD = 2;
const int32_t EDGE_MARK_BACKWARD = 4;
const int32_t EDGE_SHARED_FORWARD = 8;
const int32_t EDGE_SHARED_BACKWARD = 16;

class RouterNode : public morvik::hgraph_node, public morvik::slnk2 {
 public:
  static constexpr const char* SITE = "hgraph_base/171";

  explicit RouterNode(Switch* s);
  ~RouterNode() noexcept(false) {}

  bool on_work_list() const { return morvik::slnk2::next != nullptr; }
  bool is_target() const { return (m_flags & NODE_TARGET) != 0; }
  QueueItem* item(int mode) const { return m_items(mode); }
  int64_t dist(int mode) const { return m_items(mode) ? m_items(mode)->m_prio : NO_DISTANCE; }
  RouterEdge* pred(int mode) const { return m_pred(mode); }
  void set_pred(int mode, RouterEdge* e) { m_pred(mode) = e; }
  int32_t flow() const { return m_flow; }
  // Potentials are kept in 64 bits: they grow by whole path lengths with every augmentation.
  int64_t pot(int mode) const { return m_pot(mode); }
  bool is_proxy() const { return (m_flags & NODE_PROXY) != 0; }

  int32_t m_flags;
  // The switch's index, copied so that the searches' per-node tables are reached without
  // loading the switch.
  int32_t m_index;
  Switch* m_switch;
  int32_t m_flow;
  PathHop* m_tree_hop;
  morvik::sarray<QueueItem*, 2> m_items;
  morvik::sarray<int64_t, 2> m_pot;
  morvik::sarray<RouterEdge*, 2> m_pred;
};

// The predecessor word of a node reached through its own internal arc.
RouterEdge* const INTERNAL_ARC = reinterpret_cast<RouterEdge*>(~static_cast<uintptr_t>(0));

// The traffic of one port: the hops that transmit through it and the sum of their contributions.
class PortLoad : public morvik::slnk {
 public:
  static constexpr const char* SITE = "router/51";

  explicit PortLoad(Port* port)
      : m_port(port), m_traffic(0.0), m_sol_port(nullptr), m_gap(0) {}
  ~PortLoad() noexcept(false) { m_hops.clear(); }

  Port* m_port;
  morvik::ilist<PathHop, morvik::dlnk2> m_hops;
  double m_traffic;
  // For the solution records, kept by note_port_gaps once routing is done: the port's SolPort
  // and its gap sum before the range check, so that the records' pass, which reaches this load
  // through the hop's edge, loads neither the link nor the port.
  SolPort* m_sol_port;
  int64_t m_gap;
};

class RouterEdge : public morvik::hgraph_edge, public slnk3 {
 public:
  static constexpr const char* SITE = "hgraph_base/123";

  RouterEdge(Link* link, PortLoad* tail_load, PortLoad* head_load);
  // Deletes both PortLoads (their hops are only unlinked).
  ~RouterEdge() noexcept(false);

  RouterNode* tail_node() const { return static_cast<RouterNode*>(tail); }
  RouterNode* head_node() const { return static_cast<RouterNode*>(head); }
  RouterNode* other(const RouterNode* v) const {
    return morvik::hgraph<RouterNode, RouterEdge>::opposite(v, this);
  }
  // The port through which v transmits on this edge, and the PortLoad of that port.
  Port* own_port(const RouterNode* v) const {
    return v == tail ? m_link_ref->m_source : m_link_ref->m_target;
  }
  PortLoad* own_load(const RouterNode* v) const { return v == tail ? m_tail_load : m_head_load; }
  PortLoad* far_load(const RouterNode* v) const { return v == tail ? m_head_load : m_tail_load; }
  bool in_tree() const { return slnk3::next != nullptr; }
  // Flow from v to the other end (flow counts positive from tail to head).
  int32_t flow_from(const RouterNode* v) const { return v == tail ? m_flow : -m_flow; }

  // Cost of crossing the edge away from v, weighted by the load of v's own port.
  int32_t cost(const RouterNode* v) const;

  int32_t m_flags;
  Link* m_link_ref;
  int32_t m_flow;
  int32_t m_word;
  PortLoad* m_tail_load;
  PortLoad* m_head_load;
  // Link::delay towards the head and towards the tail (without DFP): fixed while routing runs,
  // so the searches need not recompute them for every relaxation.
  int32_t m_delay_to_head;
  int32_t m_delay_to_tail;
};

typedef morvik::hgraph<RouterNode, RouterEdge> RouterGraph;

// One message crossing one edge, entering m_node. Linked on its path (dlnk) and on the PortLoad of
// its transmitting port (dlnk2), where it adds its contribution to the traffic while it lives.
class PathHop : public morvik::dlnk, public morvik::dlnk2 {
 public:
  static constexpr const char* SITE = "router/422";

  PathHop(RouterMsg* msg, RouterNode* node, RouterEdge* edge, int32_t stamp);
  ~PathHop() noexcept(false);

  PortLoad* load() const { return m_edge->far_load(m_node); }
  // The link ends: the receiving port is the one at m_node.
  Port* rx_port() const {
    return m_node == m_edge->head ? m_edge->m_link_ref->m_target : m_edge->m_link_ref->m_source;
  }
  Port* tx_port() const {
    return m_node == m_edge->head ? m_edge->m_link_ref->m_source : m_edge->m_link_ref->m_target;
  }
  RouterNode* from_node() const { return m_edge->other(m_node); }
  double contribution() const;

  RouterMsg* m_msg;
  RouterNode* m_node;
  RouterEdge* m_edge;
  // The two counts side by side: on 64 bits each alone would take a padded word of every hop.
  int32_t m_delta;
  // The search that made the hop; once the hop's MsgPort is made, the record's place among its
  // tree's records (the stamp is copied into the record first).
  int32_t m_stamp;
  PathHop* m_prev_hop;
};

// The solution's MsgPorts are made tree by tree, each in the block of the hop it is made from:
// a hop's block is one of a record's size.
template <>
struct morvik::block_bytes<PathHop> {
  static constexpr size_t value =
      sizeof(MsgPort) > sizeof(PathHop) ? sizeof(MsgPort) : sizeof(PathHop);
};

typedef morvik::ilist<PathHop> HopList;

// A path of one message (hops from the target end to the source end), or a tree of merged paths.
class RoutePath : public morvik::dlnk, public morvik::partition {
 public:
  static constexpr const char* SITE = "router/502";

  RoutePath(int32_t flow_path, int32_t sub)
      : m_flow_path(flow_path), m_sub(sub), m_number(0), m_source_switch(nullptr) {}
  // Destroys every hop.
  ~RoutePath() noexcept(false);

  PathHop* first_hop() const { return m_hops.first(); }
  PathHop* last_hop() const { return m_hops.last(); }
  // The node entered by the first hop: the path's target.
  RouterNode* target() const { return m_hops.empty() ? nullptr : m_hops.first()->m_node; }

  HopList m_hops;
  int32_t m_flow_path;
  int32_t m_sub;
  int32_t m_number;
  // For a tree: the switch its first path left, so that a merged tree still names its sender.
  Switch* m_source_switch;
};

typedef morvik::ilist<RoutePath> PathListBase;

// A list of paths that deletes whatever it still holds when it goes out of scope, also while a
// failed check passes.
class PathList : public PathListBase {
 public:
  PathList() {}
  ~PathList() noexcept(false) { destroy(); }
};

// Deletes every path of the list.
void destroy_paths(PathListBase& paths);

// The routing state of one problem message.
class RouterMsg : public morvik::slnk, public morvik::slnk2 {
 public:
  static constexpr const char* SITE = "router/114";

  explicit RouterMsg(Message* m);
  // Destroys its trees, Bottlenecks and Subframes.
  ~RouterMsg() noexcept(false);

  bool on_rip_list() const { return morvik::slnk2::next != nullptr; }
  bool inbound_dfp() const { return m_msg->dfp_direction() == DfpSubframe::INBOUND; }

  Message* m_msg;
  PathListBase m_trees;
  morvik::islist<Bottleneck> m_bottlenecks;
  morvik::islist<Subframe> m_subframes;
  morvik::islist<Subframe> m_red_subframes;
  bool m_in_ring;
  bool m_redundant;
  bool m_split_first;
  bool m_split_last;
  bool m_shrink;
};

typedef morvik::islist<RouterNode, morvik::slnk2> NodeList;
typedef morvik::elist<RouterNode*> NodeRefs;

// The part of the graph that a tree search from one root to its targets can use: built once per
// job from the bridges of the topology (a parallel link is never a bridge), its 2-edge-connected
// components and the forest of components joined by bridges. Every simple path from the root to
// a target crosses the bridges on the forest path between their components and enters and leaves
// each component there at fixed nodes; a component entered and left at one node adds only that
// node. Distances of the nodes in the part are those of the whole graph (costs are non-negative).
class RouteBound {
 public:
  // False when costs may be negative or pass the 32-bit range: every search then runs in full.
  bool usable() const { return m_usable; }
  void build(const RouterGraph& graph);
  // Marks the part for root and targets; false when a target lies in another tree of the forest.
  bool mark(const RouterNode* root, const NodeRefs& targets);
  // Whether the part marked last holds no component entered and left at two nodes: then it is a
  // tree of bridges, one node of each component it touches.
  bool is_tree() const { return m_full_mark != m_stamp; }
  bool contains(const RouterNode* v) const {
    int32_t i = index(v);
    return m_node_mark[i] == m_stamp || m_full[m_comp[i]] == m_stamp;
  }
  // The number of nodes of v's 2-edge-connected component.
  int32_t component_size(const RouterNode* v) const {
    return m_comp_size[static_cast<size_t>(m_comp[static_cast<size_t>(index(v))])];
  }

 private:
  static int32_t index(const RouterNode* v) { return v->m_index; }
  void mark_pair(int32_t comp, int32_t a, int32_t b);
  void find_components(const RouterGraph& graph);
  void build_forest(const RouterGraph& graph);

  bool m_usable = false;
  int32_t m_stamp = 0;
  // The stamp of the last search that marked a component whole.
  int32_t m_full_mark = 0;
  // Per node (switch index): its component and the stamp of the search that marked it alone.
  std::vector<int32_t> m_comp;
  std::vector<int32_t> m_node_mark;
  // Per component: the forest parent (-1 at a root), the node of this component and the node of
  // the parent at the bridge between them, and the stamps of the search at hand.
  std::vector<int32_t> m_parent;
  std::vector<int32_t> m_up_node;
  std::vector<int32_t> m_parent_node;
  std::vector<int32_t> m_full;
  std::vector<int32_t> m_on_root_side;
  std::vector<int32_t> m_root_node;
  std::vector<int32_t> m_root_pos;
  std::vector<int32_t> m_branch;
  std::vector<int32_t> m_root_chain;
  std::vector<int32_t> m_comp_size;
};

// The search of the first routing pass from one root, run until its queue is empty: each node's
// predecessor and place in the order of pops (from 1; 0 for a node never reached). Costs are fixed
// in that pass and no edge is free for a message without redundant receivers, and a search that
// stops at its last target pops a prefix of the same nodes in the same order, so its paths are
// these predecessors.
struct RootTree {
  std::vector<RouterEdge*> pred;
  std::vector<int32_t> order;
};

// The first pass's distances of every node to one target, at the same fixed costs: a node off
// every shortest path from a root to the target is one whose distance from the root plus this
// one exceeds the root's own; NO_DISTANCE where the target cannot be reached.
struct TargetTree {
  std::vector<int64_t> to_target;
};

// The searches of one kind (from a root, or to a target) kept for the first-pass tree searches
// still to come, per switch index: how many are still to come at each switch, and its search
// once it is kept. A kept search goes with the last of them.
template <class Tree>
struct KeptSearches {
  std::vector<int32_t> uses;
  std::vector<std::unique_ptr<Tree>> trees;
  int32_t live = 0;

  void reset(size_t switches) {
    uses.assign(switches, 0);
    trees.clear();
    trees.resize(switches);
    live = 0;
  }
  // A search pays where the searches still to come at i together would pop more than the whole
  // graph of nodes: their bound holds at least the component of i, of component nodes.
  bool worth_keeping(size_t i, int64_t component, int64_t nodes, int32_t most) const {
    int64_t u = uses[i];
    return u >= 2 && u * component >= nodes && live < most;
  }
  Tree* keep(size_t i, std::unique_ptr<Tree> tree) {
    trees[i] = std::move(tree);
    ++live;
    return trees[i].get();
  }
  // One of the searches at i is done.
  void used(size_t i) {
    if (--uses[i] == 0 && trees[i]) {
      trees[i].reset();
      --live;
    }
  }
};

// Whether the tree searches run bounded (with the full search wherever the bounded one cannot
// show that its paths are the full search's); on unless switched off, as the tests do to compare.
bool router_bounded_search();
void set_router_bounded_search(bool on);
// Tree searches since the job began that kept their bounded result, and those that ran in full.
// The flow counts are per k_paths call: its units are sent all bounded or all in full.
struct BoundedSearchCounts {
  int64_t kept;
  int64_t full;
  int64_t flow_kept;
  int64_t flow_full;
};
BoundedSearchCounts router_bounded_counts();
// Whether the first routing pass serves the tree searches of roots that many messages share
// from one search per root run to its end, and searches towards a target that many messages
// share over the shortest paths to it; on unless switched off, as the tests do to compare.
bool router_root_trees();
void set_router_root_trees(bool on);
// Tree searches since the job began that were served from such a root's search.
int64_t router_root_tree_searches();
// First-pass searches of one target that many messages share which kept their result searching
// only the nodes on shortest paths to it (the tie check as for bounded searches).
int64_t router_target_tree_searches();

class MsgRouter {
 public:
  // Does all the work: builds the graph, routes and fills the Solution.
  MsgRouter();
  // Releases whatever release() has not yet released (after a failed check).
  ~MsgRouter() noexcept(false);
  MsgRouter(const MsgRouter&) = delete;
  MsgRouter& operator=(const MsgRouter&) = delete;

  // Deletes every router record: messages, then the graph with its edges' PortLoads.
  void release();

  RouterNode* node_of(const Switch* s) { return m_nodes(s->m_index); }

  // ---- model (router.cpp) ----
  void init_messages();
  void build_graph();
  void set_deltas(RouterMsg* rm, RoutePath* path);
  void link_hops(RoutePath* path);

  // ---- driver (router.cpp) ----
  void route_all();
  void route_one(RouterMsg* rm, PathListBase& paths);
  void build_trees(RouterMsg* rm, PathListBase& paths);
  void make_trees(bool share, PathListBase& paths, PathListBase& trees);
  // A redundant receiver whose trees share what its flow paths did not gets its conflicts.
  void judge_tree_redundancy(RouterMsg* rm);
  void merge_path(RoutePath* tree, RoutePath* p);
  int32_t tree_overlap(RoutePath* q, bool strict);
  void max_traffic();
  int32_t relative_chain();
  void reset_edge_flags();
  // Each PortLoad's SolPort and gap sum before its range check.
  void note_port_gaps();
  // Also sums each used port's traffic, record by record in the solution's order.
  void make_solution_records(int32_t chain);
  void drop_unused_ports();
  void report_bottlenecks();

  // ---- trees and flows (msg_router.cpp) ----
  void route_message(RouterMsg* rm, PathListBase& paths);
  RouterNode* shortest_path_tree(RouterNode* root, int32_t k);
  // The tree search of shortest_path_tree for the given targets (the nodes marked as targets),
  // bounded where that gives the same paths; returns what shortest_path_tree returns.
  RouterNode* path_tree(RouterNode* root, int32_t k, const NodeRefs& targets, bool need_last);
  // The search inside the bound; kept tells whether its result stands for the full search's.
  RouterNode* bounded_path_tree(RouterNode* root, int32_t k, const NodeRefs& targets,
                                bool need_last, bool& kept);
  // Whether every node on the targets' paths was reached from its predecessor alone: the one
  // candidate at the predecessor's distance over a step of positive cost.
  bool paths_forced(const RouterNode* root, const NodeRefs& targets, const RouterNode* last,
                    bool need_last);
  // bounded_path_tree's kept result where the bound is a tree, found by one walk of it without
  // the queue; null where the search must run.
  RouterNode* tree_bound_paths(RouterNode* root, int32_t k, bool need_last);
  void steiner_tree(RouterNode* root, int32_t k);
  void report_unreached();
  // Returns the node where the walk ended: the source that sent the unit.
  RouterNode* augment_path(RouterMsg* rm, RouterNode* t, int32_t delta, RoutePath* path);
  void k_paths(RouterMsg* rm, const NodeRefs& sources, RouterNode* t, Receiver* r, int32_t k,
               PathListBase& paths);
  // Sends up to k units from the sources to t, one augment each, naming in sent the senders
  // whose unit arrived when there are several. Bounded, it stops with false at the first search
  // that cannot show its result is the full search's.
  bool send_units(RouterMsg* rm, const NodeRefs& sources, int start, RouterNode* t, int32_t k,
                  NodeList& touched, NodeRefs& sent, bool bounded);
  // send_units inside the bound of t and the sources; false, with flows, potentials, edge flags
  // and touched as they were, when the full searches must run instead.
  bool send_bounded(RouterMsg* rm, const NodeRefs& sources, int start, RouterNode* t, int32_t k,
                    NodeList& touched, NodeRefs& sent);
  // Sources start in the given mode; returns the source whose unit reached t, or null. Bounded,
  // forced tells whether the search stands for the full one (when not, nothing was changed).
  RouterNode* augment(RouterMsg* rm, const NodeRefs& sources, int start, RouterNode* t,
                      NodeList& touched, bool bounded, bool& forced);
  // Whether the bounded flow search just ended at t popped what the full one pops (every half
  // nearer than t, nothing else at t's distance) and reached t along the same predecessors.
  bool flow_search_forced(SearchQueue& queue, const RouterNode* t);
  bool flow_pred_forced(const RouterNode* w, int o);
  // The search and distance at which a node was first popped, for the order of the records.
  void note_first_pop(const RouterNode* u, int64_t d);
  // Whether the nodes that give records or log lines were first popped at distinct points.
  bool first_pops_ordered(const NodeList& touched);
  // Builds the bound and the per-node records on the first bounded search of a job.
  void prepare_bound();
  // The paths of a first-pass tree search from a root's search run to its end, returning the
  // target popped last; null when the root has none worth keeping or a target was not reached
  // there. Predecessors it leaves elsewhere are stale, as any search leaves them: the next
  // search overwrites those its paths use.
  RouterNode* root_tree_paths(RouterNode* root, const NodeRefs& targets);
  // The tree searches of the first pass per root and per single target: messages with one
  // sender and no redundant receiver.
  void count_root_uses();
  RootTree* root_tree(RouterNode* root);
  // The search from root to its one target t over the nodes of the shortest paths only; null
  // when t has no distances worth keeping or the tie check leaves the path to another search
  // (which overwrites the predecessors its paths use).
  RouterNode* target_tree_path(RouterNode* root, RouterNode* t);
  TargetTree* target_tree(RouterNode* t);
  // Whether this first-pass tree search sees every edge at its fixed cost.
  bool fixed_costs() const;
  RoutePath* decompose_flow(RouterMsg* rm, RouterNode* s, RouterNode* t);
  // by_target: a pair holds two paths to one receiver (every message without DFP subframes).
  void split_pairs(PathListBase& paths, PathListBase& a, PathListBase& b, bool by_target);
  void ring_check(RouterMsg* rm, PathListBase& paths);
  // Remembers an edge whose flag word the message at work has set.
  void flag_edge(RouterEdge* e, int32_t bits);

  // ---- DFP chains (dfp_router.cpp) ----
  void route_dfp_chain(RouterMsg* rm, PathListBase& paths);
  void route_dfp_redundant(RouterMsg* rm, PathListBase& paths);
  void route_dfp_inbound(RouterMsg* rm, PathListBase& paths);
  void route_dfp_outbound(RouterMsg* rm, PathListBase& paths);
  // False, with paths left empty, when not two of the flow paths run along the whole chain.
  bool keep_two_paths(Message* m, PathListBase& paths);
  // The two paths built around the run of stations when the flows give none: false when the
  // stations form no line of links or the controller cannot reach both of its ends.
  bool route_dfp_around_run(RouterMsg* rm, PathListBase& paths);
  void set_subframe_senders(RouterMsg* rm);
  void flip_check(RouterMsg* rm, PathListBase& paths);
  // Puts each path's Subframes in the order in which the path meets their stations.
  void order_along_paths(RouterMsg* rm, PathListBase& paths);
  void set_timeshift_and_lengths(RouterMsg* rm);

  morvik::obj_array<RouterNode*> m_nodes;
  RouterGraph m_graph;
  NodeList m_tree_nodes;
  morvik::islist<RouterEdge, slnk3> m_tree_edges;
  morvik::islist<RouterMsg> m_msgs;
  morvik::islist<PortLoad> m_port_loads;
  bool m_first_pass;
  int32_t m_msg_id;
  int32_t m_search;
  // Edges whose flag word the message at work has set; all are cleared when it is done.
  morvik::elist<RouterEdge*> m_flagged;
  // Queue items that finished searches gave back.
  ItemList m_item_pool;
  RouteBound m_bound;
  // Stamps of paths_forced: a node shared by two targets' paths is checked once.
  std::vector<int32_t> m_checked;
  int32_t m_check_stamp;
  // tree_bound_paths' walk: each node with the edge it was reached by and its distance.
  struct TreeStep {
    RouterNode* node;
    RouterEdge* edge;
    int64_t dist;
  };
  std::vector<TreeStep> m_tree_walk;
  // Flow searches kept so far in the job and each node's first pop among them.
  int32_t m_flow_round;
  std::vector<int32_t> m_pop_round;
  std::vector<int64_t> m_pop_dist;
  // While a bounded flow may still be undone: each edge flag word as it was before it changed.
  bool m_keep_flags;
  std::vector<std::pair<RouterEdge*, int32_t>> m_old_flags;
  // First-pass tree searches still to come from each root and their kept search; the same for
  // the single targets of first-pass tree searches, with their distances.
  KeptSearches<RootTree> m_roots;
  KeptSearches<TargetTree> m_targets;
  Problem* m_problem;
  Solution* m_solution;
};

// The maximum effective traffic that weights the edge costs: 0 until pass 0 is done.
double router_max_traffic();
void set_router_max_traffic(double t);

// Time on the wire of a frame of n data bytes.
int32_t frame_time(const Problem& p, int64_t n);
// The gap that follows a frame at port q.
int32_t port_gap(const Problem& p, const Port* q);

#endif
