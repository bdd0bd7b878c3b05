// The router's records, the routing graph, the edge cost and the hop traffic, and the routing
// driver: pass 0, the rip-up passes over the most loaded port, the merging of paths into trees and
// the Solution records made from the trees. Walks follow the problem's list order, the graph's
// newest-first order and the list sort; nothing here may stand in another order.
#include "planner/route/router.h"

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "Morvik/assertion.h"
#include "Morvik/list_sort.h"
#include "Morvik/memory.h"
#include "Morvik/timer.h"
#include "planner/model/error.h"
#include "planner/model/gui.h"

namespace {

// The maximum effective traffic T of the edge costs.
double s_max_traffic = 0.0;

const Problem& problem() {
  MORVIK_ASSERT(Problem::s_instance, "no problem exists");
  return *Problem::s_instance;
}

int32_t max_phases_at(const Problem& p, int level) { return p.m_max_phases(level); }

int32_t fit(int64_t v, const char* message) { return fit_int32(v, message); }

// Longest paths first.
struct MoreHops {
  bool less_than(const RoutePath* a, const RoutePath* b) const {
    return a->m_hops.count() > b->m_hops.count();
  }
};

}  // namespace

double router_max_traffic() { return s_max_traffic; }
void set_router_max_traffic(double t) { s_max_traffic = t; }

int32_t frame_time(const Problem& p, int64_t n) {
  int64_t d = (static_cast<int64_t>(p.m_frame_header) + p.m_frame_trailer + n) *
              static_cast<int64_t>(p.m_byte_length_factor);
  if (p.m_use_old_fso) d += static_cast<int64_t>(p.m_frame_preamble) * p.m_byte_length_factor;
  return fit(d, "frame duration out of the 32-bit range");
}

namespace {

int64_t wide_port_gap(const Problem& p, const Port* q) {
  int64_t g = static_cast<int64_t>(q->m_switch->m_type->m_additional_lsdu_gap) +
              p.m_min_inter_lsdu_gap;
  if (!p.m_use_old_fso) g += static_cast<int64_t>(p.m_frame_preamble) * p.m_byte_length_factor;
  return g;
}

}  // namespace

int32_t port_gap(const Problem& p, const Port* q) {
  return fit(wide_port_gap(p, q), "port gap out of the 32-bit range");
}

// ---- records ----

QueueItem::QueueItem(RouterNode* node, int mode, int64_t prio) : m_node(nullptr), m_prio(0) {
  attach(node, mode, prio);
}

void QueueItem::attach(RouterNode* node, int mode, int64_t prio) {
  m_node = node;
  m_prio = prio;
  node->m_items(mode) = this;
}

void QueueItem::detach() {
  if (!m_node) return;
  if (m_node->m_items(0) == this)
    m_node->m_items(0) = nullptr;
  else if (m_node->m_items(1) == this)
    m_node->m_items(1) = nullptr;
  m_node = nullptr;
}

QueueItem* SearchQueue::new_item(RouterNode* node, int mode, int64_t prio) {
  QueueItem* item = m_pool.pop_front();
  if (!item) return morvik::mem_new<QueueItem>(QueueItem::SITE, node, mode, prio);
  item->attach(node, mode, prio);
  return item;
}

void SearchQueue::destroy() {
  drain(m_spare);
  m_spare.concat(m_popped);
  // Detaching leaves the links alone: the items go back to the pool in one splice, in the order
  // they had.
  for (QueueItem* item : m_spare) item->detach();
  m_pool.concat(m_spare);
}

RouterNode::RouterNode(Switch* s)
    : m_flags(s->m_type->m_proxy ? NODE_PROXY : 0),
      m_index(s->m_index),
      m_switch(s),
      m_flow(0),
      m_tree_hop(nullptr) {
  m_items.fill(nullptr);
  m_pot.fill(0);
  m_pred.fill(nullptr);
}

RouterEdge::RouterEdge(Link* link, PortLoad* tail_load, PortLoad* head_load)
    : m_flags(0),
      m_link_ref(link),
      m_flow(0),
      m_word(0),
      m_tail_load(tail_load),
      m_head_load(head_load),
      m_delay_to_head(link->delay(link->m_target, false)),
      m_delay_to_tail(link->delay(link->m_source, false)) {}

RouterEdge::~RouterEdge() noexcept(false) {
  if (m_tail_load) {
    PortLoad* l = m_tail_load;
    m_tail_load = nullptr;
    morvik::mem_delete(l);
  }
  if (m_head_load) {
    PortLoad* l = m_head_load;
    m_head_load = nullptr;
    morvik::mem_delete(l);
  }
}

int32_t RouterEdge::cost(const RouterNode* v) const {
  if (m_flags & EDGE_USED) return 0;
  int32_t c = v == tail ? m_delay_to_head : m_delay_to_tail;
  double t_max = s_max_traffic;
  double t = own_load(v)->m_traffic;
  if (t_max >= 1.0 && t < t_max) {
    double weighted = c / (1.0 - t * 0.5 / t_max) + 0.5;
    MORVIK_ASSERT(weighted < 2147483648.0 && weighted > -2147483649.0,
                  "edge cost out of the 32-bit range");
    c = static_cast<int32_t>(weighted);
  }
  return c;
}

// The tail of the edge decides which Subframe a DFP hop is charged with, whichever way it runs.
double PathHop::contribution() const {
  const Problem& p = problem();
  const Message* m = m_msg->m_msg;
  int32_t mp = max_phases_at(p, m->m_level);
  if (!m->has_subframes()) return static_cast<double>(m->m_duration) / static_cast<double>(mp);
  const RouterNode* tail = m_edge->tail_node();
  for (const Subframe* ssf : m_msg->m_subframes) {
    if (ssf->m_node != tail) continue;
    MORVIK_ASSERT(mp != 0, "MaxPhases of 0");
    int64_t c = static_cast<int64_t>(ssf->m_duration / mp) +
                tx_port()->m_switch->m_type->m_additional_lsdu_gap + p.m_min_inter_lsdu_gap;
    if (!p.m_use_old_fso) c += static_cast<int64_t>(p.m_frame_preamble) * p.m_byte_length_factor;
    return static_cast<double>(c);
  }
  return -1.0;
}

PathHop::PathHop(RouterMsg* msg, RouterNode* node, RouterEdge* edge, int32_t stamp)
    : m_msg(msg),
      m_node(node),
      m_edge(edge),
      m_delta(0),
      m_stamp(stamp),
      m_prev_hop(nullptr) {
  PortLoad* l = load();
  l->m_hops.append(this);
  l->m_traffic += contribution();
}

PathHop::~PathHop() noexcept(false) {
  PortLoad* l = load();
  l->m_hops.remove(this);
  l->m_traffic -= contribution();
}

RoutePath::~RoutePath() noexcept(false) { m_hops.destroy(); }

void destroy_paths(PathListBase& paths) { paths.destroy(); }

RouterMsg::RouterMsg(Message* m)
    : m_msg(m),
      m_in_ring(false),
      m_redundant(false),
      m_split_first(false),
      m_split_last(false),
      m_shrink(false) {
  for (Receiver* r : m->m_targets)
    if (r->m_redundancy > 1) m_redundant = true;
}

RouterMsg::~RouterMsg() noexcept(false) {
  m_trees.destroy();
  m_bottlenecks.destroy();
  m_subframes.destroy();
  m_red_subframes.destroy();
}

// ---- router ----

void route_messages() {
  Solution::instance();
  MsgRouter router;
  router.release();
}

MsgRouter::MsgRouter()
    : m_nodes(problem().m_switches.count()),
      m_first_pass(false),
      m_msg_id(-1),
      m_search(-1),
      m_check_stamp(0),
      m_flow_round(0),
      m_keep_flags(false),
      m_problem(Problem::s_instance),
      m_solution(Solution::instance()) {
  s_max_traffic = 0.0;
  gui_begin();
  m_solution->m_state = Solution::ROUTING;
  // A failed check leaves the constructor without the destructor: release here.
  try {
    init_messages();
    build_graph();
    route_all();
  } catch (...) {
    release();
    throw;
  }
  gui_end();
}

MsgRouter::~MsgRouter() noexcept(false) { release(); }

void MsgRouter::release() {
  while (RouterMsg* rm = m_msgs.pop_front()) morvik::mem_delete(rm);
  m_port_loads.clear();
  m_msgs.clear();
  m_tree_edges.clear();
  m_tree_nodes.clear();
  m_flagged.clear();
  m_item_pool.destroy();
  m_graph.destroy();
}

void MsgRouter::init_messages() {
  for (Message* m : m_problem->m_messages) {
    m_msgs.append(morvik::mem_new<RouterMsg>(RouterMsg::SITE, m));
    for (Receiver* r : m->m_targets)
      m_solution->m_solreceivers.append(morvik::mem_new<SolReceiver>(SolReceiver::SITE, r));
  }
  int32_t index = 0;
  for (Switch* s : m_problem->m_switches)
    for (Port* q : s->m_ports)
      m_solution->m_solports.append(morvik::mem_new<SolPort>(SolPort::SITE, q, index++));
}

// Nodes go to the front of the node list and edges to the front of their incidence lists, so
// every walk over them runs newest first.
void MsgRouter::build_graph() {
  for (Switch* s : m_problem->m_switches) {
    RouterNode* v = m_graph.new_node(s);
    m_nodes(s->m_index) = v;
  }
  for (Link* link : m_problem->m_links) {
    RouterNode* v = node_of(link->m_source->m_switch);
    RouterNode* w = node_of(link->m_target->m_switch);
    // Checked before the PortLoads exist: no edge would own them.
    MORVIK_ASSERT_TEXT(v != w, "v != w", "self-loop not allowed !");
    PortLoad* tail_load = morvik::mem_new<PortLoad>(PortLoad::SITE, link->m_source);
    PortLoad* head_load = morvik::mem_new<PortLoad>(PortLoad::SITE, link->m_target);
    // The edge owns its loads once it exists; an edge whose delays fail their check never does.
    try {
      m_graph.new_edge(v, w, link, tail_load, head_load);
    } catch (...) {
      morvik::mem_delete(tail_load);
      morvik::mem_delete(head_load);
      throw;
    }
    m_port_loads.append(tail_load);
    m_port_loads.append(head_load);
  }
}

void MsgRouter::set_deltas(RouterMsg* rm, RoutePath* path) {
  const Message* m = rm->m_msg;
  bool inbound = rm->inbound_dfp();
  int64_t s = 0;
  for (PathHop* h = path->m_hops.last(); h; h = path->m_hops.pred(h)) {
    h->m_delta = fit(s, "path delay out of the 32-bit range");
    bool dfp = false;
    if (inbound) {
      for (const DfpSubframe* sf : m->m_subframes)
        if (sf->m_station && sf->m_station->m_switch == h->m_node->m_switch) {
          dfp = true;
          break;
        }
    }
    // Without DFP the edge holds the link's delay into either end.
    const RouterEdge* e = h->m_edge;
    if (dfp)
      s += e->m_link_ref->delay(h->rx_port(), true);
    else
      s += h->m_node == e->head ? e->m_delay_to_head : e->m_delay_to_tail;
  }
}

void MsgRouter::link_hops(RoutePath* path) {
  for (PathHop* h : path->m_hops) h->m_prev_hop = path->m_hops.succ(h);
}

void MsgRouter::flag_edge(RouterEdge* e, int32_t bits) {
  if (m_keep_flags) m_old_flags.emplace_back(e, e->m_flags);
  if (e->m_flags == 0) m_flagged.append(e);
  e->m_flags |= bits;
}

// Every edge whose flags the message set, which covers every edge of its trees and also those of
// paths that merging cut away: a flag left behind would make the edge free for later messages.
void MsgRouter::reset_edge_flags() {
  for (RouterEdge* e : m_flagged) e->m_flags = 0;
  m_flagged.clear();
}

// ---- driver ----

void MsgRouter::route_one(RouterMsg* rm, PathListBase& paths) {
  if (!rm->m_msg->has_subframes())
    route_message(rm, paths);
  else if (!rm->m_redundant)
    route_dfp_chain(rm, paths);
  else
    route_dfp_redundant(rm, paths);
}

void MsgRouter::route_all() {
  FILE* log = m_problem->m_log;
  morvik::timer total;
  morvik::timer phase;
  int32_t passes = m_problem->m_shortest_paths ? 0 : m_problem->m_rip_ups;
  char mode = m_problem->m_rip_mode;
  log_printf("***************** router pass %d *****************\n", 0);
  m_first_pass = true;
  for (RouterMsg* rm : m_msgs) {
    if (rm->m_msg->m_targets.empty()) continue;
    PathList paths;
    route_one(rm, paths);
    build_trees(rm, paths);
    reset_edge_flags();
  }
  max_traffic();
  log_printf("maximum effective traffic: %.1f\n", s_max_traffic);
  phase.lap("cpu time for pass 0", log);
  if (s_max_traffic < 0.1) {
    m_solution->m_state = Solution::ROUTING_FAILED;
    return;
  }
  m_first_pass = false;
  for (int32_t pass = 1; pass <= passes; ++pass) {
    log_printf("***************** router pass %d *****************\n", pass);
    morvik::islist<RouterMsg, morvik::slnk2> rip;
    if (mode == 'a') {
      for (RouterMsg* rm : m_msgs)
        if (!rm->m_msg->has_subframes()) rip.append(rm);
    } else if (mode == 'd') {
      // The first of equal maxima in the order of creation wins.
      PortLoad* worst = nullptr;
      double most = 0.0;
      for (PortLoad* l : m_port_loads)
        if (l->m_traffic > most) {
          most = l->m_traffic;
          worst = l;
        }
      if (worst)
        for (PathHop* h : worst->m_hops) {
          RouterMsg* rm = h->m_msg;
          if (!rm->m_msg->has_subframes() && !rm->on_rip_list()) rip.append(rm);
        }
    } else {
      MORVIK_FATAL("illegal rip_mode");
    }
    while (RouterMsg* rm = rip.pop_front()) {
      rm->m_trees.destroy();
      rm->m_bottlenecks.destroy();
      PathList paths;
      route_message(rm, paths);
      build_trees(rm, paths);
      reset_edge_flags();
    }
    max_traffic();
    log_printf("maximum effective traffic: %.1f\n", s_max_traffic);
  }
  phase.lap("cpu time for rip/up reroute", log);
  int32_t chain = relative_chain();
  note_port_gaps();
  make_solution_records(chain);
  drop_unused_ports();
  report_bottlenecks();
  total.lap("cpu time for routing: ", log);
  m_solution->m_state = Solution::ROUTED;
}

void MsgRouter::build_trees(RouterMsg* rm, PathListBase& paths) {
  const Message* m = rm->m_msg;
  bool share = (m->m_flags & Message::BROADCAST) != 0;
  if (m->m_sources.count() >= 2 && !m->has_subframes() && !rm->m_redundant) {
    // The flow paths come without a sub-message; as trees of their own they are sub-message 0.
    for (RoutePath* t : paths) {
      t->m_sub = 0;
      if (t->last_hop()) t->m_source_switch = t->last_hop()->from_node()->m_switch;
    }
    rm->m_trees.concat(paths);
    return;
  }
  if (rm->m_redundant) {
    PathList a;
    PathList b;
    split_pairs(paths, a, b, !m->has_subframes());
    make_trees(share, a, rm->m_trees);
    make_trees(share, b, rm->m_trees);
    if (m->m_sources.count() < 2 && !m->has_subframes()) judge_tree_redundancy(rm);
  } else {
    make_trees(share, paths, rm->m_trees);
  }
}

namespace {

int32_t hop_direction(const PathHop* h) {
  return h->m_node == h->m_edge->head ? EDGE_MARK_FORWARD : EDGE_MARK_BACKWARD;
}

// The first tree from first on that p crosses on one of its links in the other direction.
RoutePath* tree_against(PathListBase& trees, RoutePath* first, const RoutePath* p) {
  for (RoutePath* t = first; t; t = trees.succ(t)) {
    for (PathHop* h : t->m_hops) h->m_edge->m_flags |= hop_direction(h);
    bool against = false;
    for (const PathHop* h : p->m_hops) {
      int32_t other = hop_direction(h) == EDGE_MARK_FORWARD ? EDGE_MARK_BACKWARD : EDGE_MARK_FORWARD;
      if (h->m_edge->m_flags & other) against = true;
    }
    for (PathHop* h : t->m_hops) h->m_edge->m_flags &= ~(EDGE_MARK_FORWARD | EDGE_MARK_BACKWARD);
    if (against) return t;
  }
  return nullptr;
}

// The hops of a tree from its hop into the receiver back to the sender (receiver end first),
// empty when the tree does not reach the receiver. A tree reaches each switch at most once.
std::vector<const PathHop*> tree_route(const RoutePath* tree, const Switch* receiver) {
  std::vector<const PathHop*> route;
  for (const PathHop* h : tree->m_hops) {
    if (h->m_node->m_switch != receiver) continue;
    for (const PathHop* g = h; g; g = g->m_prev_hop) route.push_back(g);
    break;
  }
  return route;
}

// What a route uses: the switches other than its two ends (the nodes entered by every hop but
// the first) and its links in either direction (a frame that crosses a link both ways is lost
// with it both ways). Sets, so that comparing two routes is linear in their lengths.
struct RouteElements {
  std::unordered_set<const RouterNode*> switches;
  std::unordered_set<const RouterEdge*> links;
  explicit RouteElements(const std::vector<const PathHop*>& route) {
    for (size_t i = 0; i < route.size(); ++i) {
      if (i > 0) switches.insert(route[i]->m_node);
      links.insert(route[i]->m_edge);
    }
  }
  bool passes_switch(const RouterNode* n) const { return switches.count(n) != 0; }
  bool crosses_link(const RouterEdge* e) const { return links.count(e) != 0; }
};

// The elements of route a (intermediate switches and links) that route b also uses.
int32_t shared_elements(const std::vector<const PathHop*>& a, const RouteElements& b) {
  int32_t shared = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    if (i > 0 && b.passes_switch(a[i]->m_node)) ++shared;
    if (b.crosses_link(a[i]->m_edge)) ++shared;
  }
  return shared;
}

}  // namespace

// The flow gave a redundant receiver two paths that share nothing, but a tree may reach the
// receiver by another way than its flow path did: a path that crosses a link of an earlier tree
// of its sub-message the other way joins that tree, and the receiver is then served through the
// tree. Its redundancy is what the trees give: when no route of sub-message 0 and no route of
// sub-message 1 to it are apart, the shared switches and links become bottlenecks as the flow's
// would, and the receiver's conflict is judged again. Receivers whose flow already shared
// elements keep the flow's judgement.
void MsgRouter::judge_tree_redundancy(RouterMsg* rm) {
  Message* m = rm->m_msg;
  for (Receiver* r : m->m_targets) {
    if (r->m_redundancy < 2 || !r->m_sol_receiver || r->m_sol_receiver->m_conflict != 0) continue;
    std::vector<std::vector<const PathHop*>> routes[2];
    for (const RoutePath* t : rm->m_trees) {
      if (t->m_sub != 0 && t->m_sub != 1) continue;
      std::vector<const PathHop*> route = tree_route(t, r->m_switch);
      if (!route.empty()) routes[t->m_sub].push_back(route);
    }
    if (routes[0].empty() || routes[1].empty()) continue;
    // The pair that shares least; the first of equal pairs (sub-message 0's trees outer).
    std::vector<RouteElements> elements;
    for (const std::vector<const PathHop*>& y : routes[1]) elements.emplace_back(y);
    const std::vector<const PathHop*>* a = nullptr;
    const std::vector<const PathHop*>* b = nullptr;
    const RouteElements* b_elements = nullptr;
    int32_t least = -1;
    for (const std::vector<const PathHop*>& x : routes[0]) {
      for (size_t k = 0; k < routes[1].size(); ++k) {
        const std::vector<const PathHop*>& y = routes[1][k];
        int32_t shared = shared_elements(x, elements[k]);
        if (least < 0 || shared < least) {
          least = shared;
          a = &x;
          b = &y;
          b_elements = &elements[k];
        }
      }
      if (least == 0) break;
    }
    if (least == 0) continue;
    // Used elements of both routes, each once: those of a, then those of b that a lacks.
    int32_t used = static_cast<int32_t>(a->size() - 1 + a->size()) +
                   static_cast<int32_t>(b->size() - 1 + b->size()) - least;
    r->m_sol_receiver->m_conflict = least == used ? 2 : 1;
    // From the sender to the receiver along a: each link, then the switch it enters.
    for (size_t i = a->size(); i-- > 0;) {
      const PathHop* h = (*a)[i];
      if (b_elements->crosses_link(h->m_edge)) {
        rm->m_bottlenecks.append(morvik::mem_new<Bottleneck>(
            Bottleneck::SITE, r->m_switch, m, Bottleneck::AT_TX_PORT, uint16_t{2}, h->tx_port()));
        rm->m_bottlenecks.append(morvik::mem_new<Bottleneck>(
            Bottleneck::SITE, r->m_switch, m, Bottleneck::AT_RX_PORT, uint16_t{2}, h->rx_port()));
      }
      if (i > 0 && b_elements->passes_switch(h->m_node))
        rm->m_bottlenecks.append(morvik::mem_new<Bottleneck>(
            Bottleneck::SITE, r->m_switch, m, Bottleneck::AT_SWITCH, uint16_t{2},
            h->m_node->m_switch));
    }
  }
}

// Quadratic in the number of paths by design: each tree looks at every remaining path.
void MsgRouter::make_trees(bool share, PathListBase& paths, PathListBase& trees) {
  if (paths.empty()) return;
  morvik::list_sort(paths, MoreHops());
  // The trees this call made: all of one sub-message.
  RoutePath* first_tree = nullptr;
  while (RoutePath* p = paths.pop_front()) {
    // A path that crosses a link of an earlier tree of this sub-message the other way would make
    // a tree that reaches the switches on the way by a second way: it joins that tree instead,
    // where it first meets it from its target end (or is dropped when that is its target).
    if (RoutePath* t = first_tree ? tree_against(trees, first_tree, p) : nullptr) {
      for (PathHop* h : t->m_hops) {
        m_tree_nodes.append(h->m_node);
        h->m_node->m_tree_hop = h;
        m_tree_edges.append(h->m_edge);
      }
      merge_path(t, p);
      while (RouterNode* v = m_tree_nodes.pop_front()) v->m_tree_hop = nullptr;
      m_tree_edges.clear();
      continue;
    }
    RoutePath* tree = morvik::mem_new<RoutePath>(RoutePath::SITE, p->m_flow_path, p->m_sub);
    if (!first_tree) first_tree = tree;
    trees.append(tree);
    if (p->last_hop()) tree->m_source_switch = p->last_hop()->from_node()->m_switch;
    merge_path(tree, p);
    if (share) {
      for (;;) {
        // A strictly greater overlap replaces the candidate: the first of equal counts wins.
        RoutePath* best = nullptr;
        int32_t most = 0;
        for (RoutePath* q : paths) {
          int32_t o = tree_overlap(q, false);
          if (o > most) {
            most = o;
            best = q;
          }
        }
        if (!best) break;
        paths.remove(best);
        merge_path(tree, best);
      }
    } else {
      int32_t n = paths.count();
      for (int32_t i = 0; i < n; ++i) {
        RoutePath* q = paths.pop_front();
        if (tree_overlap(q, true) != 0)
          morvik::mem_delete(q);
        else
          paths.append(q);
      }
    }
    while (RouterNode* v = m_tree_nodes.pop_front()) v->m_tree_hop = nullptr;
    m_tree_edges.clear();
  }
  MORVIK_ASSERT_TEXT(paths.empty(), "paths.empty()", "still paths");
}

void MsgRouter::merge_path(RoutePath* tree, RoutePath* p) {
  PathHop* first = p->m_hops.first();
  if (first && !first->m_node->on_work_list()) {
    PathHop* moved = nullptr;
    while (PathHop* h = p->m_hops.first()) {
      if (h->m_node->on_work_list()) {
        if (moved) moved->m_prev_hop = h->m_node->m_tree_hop;
        break;
      }
      p->m_hops.remove(h);
      m_tree_nodes.append(h->m_node);
      h->m_node->m_tree_hop = h;
      m_tree_edges.append(h->m_edge);
      tree->m_hops.append(h);
      moved = h;
    }
  }
  morvik::mem_delete(p);
}

int32_t MsgRouter::tree_overlap(RoutePath* q, bool strict) {
  int32_t count = 0;
  for (PathHop* h : q->m_hops) {
    bool in = h->m_edge->in_tree();
    if (in != h->m_node->on_work_list()) return 0;
    if (in) {
      ++count;
    } else {
      if (strict || count > 0) return 0;
    }
  }
  return count;
}

void MsgRouter::max_traffic() {
  double t = -1.0;
  for (PortLoad* l : m_port_loads)
    if (l->m_traffic > t) t = l->m_traffic;
  s_max_traffic = t;
}

int32_t MsgRouter::relative_chain() {
  if (!m_problem->m_adapt_time_lag) return 0;
  if (m_problem->m_switches.count() < m_problem->m_min_relative_forwarder_chain) return 0;
  int32_t longest = 0;
  for (RouterMsg* rm : m_msgs)
    for (RoutePath* t : rm->m_trees) {
      int32_t run = 0;
      for (PathHop* h = t->m_hops.second(); h; h = t->m_hops.succ(h)) {
        if (h->m_node->m_switch->m_type->m_forwarding_mode == 1) {
          ++run;
          if (run > longest) longest = run;
        } else {
          run = 0;
        }
      }
    }
  return longest;
}

void MsgRouter::note_port_gaps() {
  for (PortLoad* l : m_port_loads) {
    l->m_sol_port = l->m_port->m_sol_port;
    l->m_gap = wide_port_gap(*m_problem, l->m_port);
  }
}

// The hop's block holds its record from here on: a block of one size passes from the one to the
// other without the free lists. A hop whose link check fails still gives its block back.
static_assert(morvik::block_bytes<PathHop>::value == morvik::block_bytes<MsgPort>::value,
              "a hop's block is a record's block");
static_assert((alignof(PathHop) > 4) == (alignof(MsgPort) > 4), "hops and records align alike");
static MsgPort* record_in_hop_block(PathHop* h, SolMsg* sm, SolPort* port, int32_t delta,
                                    int32_t stamp, int32_t sub, int32_t length) {
  void* block = h;
  try {
    h->~PathHop();
  } catch (...) {
    morvik::morvik_mem.free(block, morvik::block_bytes<PathHop>::value);
    throw;
  }
  morvik::morvik_mem.reassign(block, morvik::block_bytes<MsgPort>::value, MsgPort::SITE);
  return new (block) MsgPort(sm, port, delta, stamp, sub, length);
}

void MsgRouter::make_solution_records(int32_t chain) {
  const Problem& p = *m_problem;
  int32_t messages = 0;
  int32_t targets = 0;
  int32_t redundant = 0;
  int32_t trees = 0;
  int64_t lag = 100 * static_cast<int64_t>(chain);
  // What the records of one tree take from its hops, gathered before a hop's block becomes its
  // record, in the tree's hop order: the record's predecessor as an index into the tree's
  // records (-1 for none), and the ends the time lag adjusts.
  struct Record {
    const PathHop* hop;
    const PortLoad* load;
    const Port* rx;
    const Link* link;
    MsgPort* record;
    int32_t prev;
    int32_t delta;
    int32_t stamp;
    int32_t gap;
  };
  std::vector<Record> records;
  for (RouterMsg* rm : m_msgs) {
    Message* m = rm->m_msg;
    ++messages;
    targets += m->m_targets.count();
    for (Receiver* r : m->m_targets) redundant += r->m_redundancy;
    // The tree stays on the message until it is done, so that a failed check still deletes it.
    while (RoutePath* t = rm->m_trees.first()) {
      Sender* sender = m->m_sources.first();
      if (m->m_sources.count() >= 2) {
        // A merged tree's last hop may end at a switch of its tree; the tree remembers the
        // switch its first path left, which is a sender's.
        Switch* from = t->m_source_switch;
        if (!from && t->last_hop()) from = t->last_hop()->from_node()->m_switch;
        sender = m->find_sender(from);
      }
      int32_t sub = t->m_sub;
      MORVIK_ASSERT_TEXT(sub == 0 || sub == 1, "subind == 0 || subind == 1",
                         "only two SubMsgs allowed");
      SolMsg* sm = morvik::mem_new<SolMsg>(SolMsg::SITE, m,
                                           sub == 0 ? m->m_msg_id : m->m_redundant_msg_id,
                                           ++trees, sender ? sender->m_time : -1,
                                           static_cast<uint16_t>(sender ? sender->m_kind : 0));
      m_solution->m_solmsgs.append(sm);
      sm->m_subframes.concat(sub == 0 ? rm->m_subframes : rm->m_red_subframes);
      // The router's nodes are gone after routing; a Subframe keeps no pointer to them.
      for (Subframe* f : sm->m_subframes) f->m_node = nullptr;
      sm->m_in_ring = rm->m_redundant && rm->m_in_ring;
      sm->m_split_first = rm->m_split_first;
      sm->m_split_last = rm->m_split_last;
      records.clear();
      int32_t index = 0;
      for (PathHop* h : t->m_hops) {
        bool lagged = p.m_adapt_time_lag;
        records.push_back(Record{h, h->load(), lagged ? h->rx_port() : nullptr,
                                 lagged ? h->m_edge->m_link_ref : nullptr, nullptr, -1, h->m_delta,
                                 h->m_stamp, 0});
        h->m_stamp = index++;
      }
      // A previous hop outside this tree has no record yet: the record then has no predecessor.
      for (Record& rec : records) {
        const PathHop* g = rec.hop->m_prev_hop;
        if (!g) continue;
        size_t i = static_cast<size_t>(g->m_stamp);
        if (i < records.size() && records[i].hop == g) rec.prev = static_cast<int32_t>(i);
      }
      // Each hop's block becomes its record (the two take blocks of one size), so the records
      // of the tree lie where its hops lay and no block goes through the free lists.
      for (Record& rec : records) {
        const PortLoad* l = rec.load;
        const Port* q = l->m_port;
        // The range check is made where the gap is used, as port_gap makes it.
        int32_t gap = fit(l->m_gap, "port gap out of the 32-bit range");
        int32_t length =
            fit(static_cast<int64_t>(m->m_duration) + gap, "port occupation out of range");
        PathHop* h = t->m_hops.pop_front();
        MORVIK_ASSERT(h == rec.hop, "records out of the tree's hop order");
        MsgPort* x = record_in_hop_block(h, sm, l->m_sol_port, rec.delta, rec.stamp, sub, length);
        m_solution->m_msgports.append(x);
        Subframe* ssf = nullptr;
        for (Subframe* f : sm->m_subframes)
          if (f->m_from == q->m_switch) {
            ssf = f;
            break;
          }
        if (ssf) {
          x->m_length = fit(static_cast<int64_t>(ssf->m_duration) + gap,
                            "port occupation out of range");
          x->m_timeshift = ssf->m_timeshift;
          x->attach(ssf);
        } else if (m->dfp_direction() == DfpSubframe::INBOUND && !sm->m_subframes.empty()) {
          x->m_timeshift = sm->m_subframes.last()->m_timeshift;
        }
        rec.record = x;
        rec.gap = gap;
      }
      // Every hop routed the message at this level already, which took its MaxPhases.
      int32_t mp = max_phases_at(p, sm->level());
      MORVIK_ASSERT(mp > 0, "MaxPhases of 0");
      for (size_t i = 0; i < records.size(); ++i) {
        const Record& rec = records[i];
        MsgPort* x = rec.record;
        x->m_prev = rec.prev >= 0 ? records[static_cast<size_t>(rec.prev)].record : nullptr;
        if (p.m_adapt_time_lag) {
          const Port* r = rec.rx;
          const Link* link = rec.link;
          int64_t a = i == 0 ? 0 : link->lag_adjust(r);
          int64_t b = lag - link->min_lag(r);
          if (b > a) a = b;
          if (a != 0) {
            x->m_length = fit(x->m_length + a, "port occupation out of range");
            if (x->m_prev) {
              const Port* pp = x->m_prev->port()->orig();
              const Port* other = pp->m_link->other_port(pp);
              int32_t d = pp->m_link->transfer_delay(other);
              if (d > x->m_length) x->m_length = d;
            }
          }
        }
        // The port's traffic in the order of the solution's records: a port used n times
        // carries n - 1 gaps.
        SolPort* sp = x->port();
        if (sp->m_traffic > 0) sp->m_traffic += rec.gap;
        sp->m_traffic += x->m_length / mp;
      }
      rm->m_trees.remove(t);
      morvik::mem_delete(t);
    }
    while (Bottleneck* b = rm->m_bottlenecks.pop_front()) m_solution->m_bottlenecks.append(b);
  }
  log_printf("messages %d targets %d redundant %d trees %d\n", messages, targets, redundant, trees);
}

void MsgRouter::drop_unused_ports() {
  morvik::islist<SolPort>& ports = m_solution->m_solports;
  double largest = 0.0;
  double smallest = 2147483647.0;
  int32_t index = 0;
  SolPort* prev = nullptr;
  SolPort* sp = ports.first();
  while (sp) {
    SolPort* next = ports.succ(sp);
    if (sp->m_traffic <= 0) {
      ports.remove_after(prev);
      morvik::mem_delete(sp);
    } else {
      sp->m_index = index++;
      if (sp->m_traffic > largest) largest = sp->m_traffic;
      if (sp->m_traffic < smallest) smallest = sp->m_traffic;
      prev = sp;
    }
    sp = next;
  }
  m_solution->m_max_traffic = largest;
  morvik::string text = morvik::string::format("min/max traffic: %.1f/%.1f", smallest, largest);
  StatusMessage(text.c_str());
  log_printf("%s\n", text.c_str());
}

// A branch switch of the single-ring check (kind 1) has no port: it stays a record only.
void MsgRouter::report_bottlenecks() {
  if (!m_problem->m_report_resource_conflicts) return;
  ErrorList& errors = ErrorList::instance();
  for (Bottleneck* b : m_solution->m_bottlenecks) {
    if (b->m_kind == Bottleneck::BRANCH_SWITCH) continue;
    int32_t id = b->m_msg->m_msg_id;
    Switch* s = b->get_switch();
    if (b->m_kind == Bottleneck::AT_SWITCH) {
      errors.add_param("Msg", id);
      errors.add_param("Switch", s->m_name.c_str());
      errors.add(35);
      continue;
    }
    int nr = b->port()->m_nr;
    errors.add_param("Msg", id);
    errors.add_param("Switch", s->m_name.c_str());
    errors.add_param(b->m_kind == Bottleneck::AT_RX_PORT ? "RxPort" : "TxPort", nr);
    errors.add(36);
    if (b->m_kind == Bottleneck::AT_TX_PORT && s->m_type->m_quobel_sync && b->m_msg->m_sync > 0) {
      errors.add_param("Msg", id);
      errors.add_param("Switch", s->m_name.c_str());
      errors.add_param("TxPort", nr);
      errors.add(37);
    }
  }
}
