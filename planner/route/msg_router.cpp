// The router's searches: shortest-path and Steiner trees for the receivers without redundancy,
// the minimum-cost flow of k units for redundant receivers and several senders (nodes split into
// an entry half, mode 0, and an exit half, mode 1), its decomposition into paths, the pairing of
// redundant paths into two sub-messages and the ring check. Among equal distances the bucket
// queue's order and the graph's newest-first edge order decide; an equal distance never replaces
// a predecessor.
#include <cstdint>
#include <vector>

#include "Morvik/assertion.h"
#include "Morvik/list_sort.h"
#include "Morvik/memory.h"
#include "Morvik/partition.h"
#include "planner/model/error.h"
#include "planner/model/gui.h"
#include "planner/route/router.h"

namespace {

// A distance sums 32-bit costs (and reuse costs) over a few times the number of nodes: it stays
// far below 2^62, so passing that bound means a broken search, never a wrap.
int64_t queue_distance(int64_t n) {
  MORVIK_ASSERT(n < (INT64_C(1) << 62), "path distance out of range");
  return n;
}

// Puts node w into the queue at n in the given mode, or lowers its item there to n.
void improve(SearchQueue& queue, RouterNode* w, int mode, int64_t n) {
  QueueItem* item = w->item(mode);
  if (!item) {
    item = queue.new_item(w, mode, n);
    // An insert that fails its check (a negative cost from negative delays) leaves the item with
    // the spare ones, so that the queue still frees it.
    try {
      queue.insert(item);
    } catch (...) {
      queue.spare().append(item);
      throw;
    }
    return;
  }
  int64_t old = item->m_prio;
  item->m_prio = n;
  // An item dropped below the queue's bound goes with the spare ones, back to the pool.
  if (!queue.decrease_key(item, old)) queue.spare().append(item);
}

int mode_of(const QueueItem* item) { return item->m_node->item(0) == item ? 0 : 1; }

bool contains(const NodeRefs& nodes, const RouterNode* v) {
  for (RouterNode* n : nodes)
    if (n == v) return true;
  return false;
}

void report_not_reachable(const Switch* s, int32_t msg_id) {
  ErrorList& errors = ErrorList::instance();
  errors.add_param("Switch", s->m_name.c_str());
  errors.add_param("Msg", msg_id);
  errors.add(39);
}

}  // namespace

// ---- trees ----

void MsgRouter::route_message(RouterMsg* rm, PathListBase& paths) {
  MORVIK_ASSERT_TEXT(paths.empty(), "paths.empty()", "paths not empty");
  Message* m = rm->m_msg;
  m_msg_id = m->m_msg_id;
  RouterNode* root = node_of(m->unique_end());
  ++m_search;
  if (m->m_sources.count() < 2) {
    int32_t count = 0;
    NodeRefs targets;
    for (Receiver* r : m->m_targets) {
      RouterNode* v = node_of(r->m_switch);
      if (r->m_redundancy == 1) {
        v->m_flags |= NODE_TARGET;
        targets.append(v);
        ++count;
      } else {
        NodeRefs sources;
        sources.append(root);
        k_paths(rm, sources, v, r, r->m_redundancy, paths);
      }
    }
    if (count > 0) {
      ++m_search;
      if (m_problem->m_steiner)
        steiner_tree(root, count);
      else
        path_tree(root, count, targets, false);
    }
    for (Receiver* r : m->m_targets) {
      RouterNode* v = node_of(r->m_switch);
      if (!v->is_target()) continue;
      if (v->pred(0)) {
        RoutePath* path = morvik::mem_new<RoutePath>(RoutePath::SITE, 0, 0);
        paths.append(path);
        augment_path(rm, v, 0, path);
        set_deltas(rm, path);
        link_hops(path);
      }
      v->m_flags &= ~NODE_TARGET;
    }
  } else {
    NodeRefs sources;
    for (Sender* s : m->m_sources) sources.append(node_of(s->m_switch));
    Station* first = m->first_receiver(true);
    k_paths(rm, sources, root, first ? first->as_receiver() : nullptr, m->m_sources.count(),
            paths);
  }
  if (paths.count() == 2) ring_check(rm, paths);
}

RouterNode* MsgRouter::shortest_path_tree(RouterNode* root, int32_t k) {
  SearchQueue queue(m_item_pool);
  root->set_pred(0, nullptr);
  queue.insert(queue.new_item(root, 0, 0));
  while (QueueItem* item = queue.pop_min()) {
    queue.popped().append(item);
    RouterNode* v = item->m_node;
    if (v->is_target() && --k == 0) return v;
    if (v->is_proxy()) continue;
    int64_t d = item->m_prio;
    for (RouterEdge* e = m_graph.first_adj_edge(v); e; e = m_graph.next_adj_edge(e, v)) {
      RouterNode* w = e->other(v);
      int64_t n = d + e->cost(v);
      if (n < w->dist(0)) {
        improve(queue, w, 0, queue_distance(n));
        w->set_pred(0, e);
      }
    }
  }
  report_unreached();
  return nullptr;
}

void MsgRouter::steiner_tree(RouterNode* root, int32_t k) {
  // The tree list is emptied on every way out (its head only unlinks), so that the next search
  // finds the nodes free.
  NodeList tree;
  SearchQueue queue(m_item_pool);
  tree.append(root);
  root->set_pred(0, nullptr);
  queue.insert(queue.new_item(root, 0, 0));
  int32_t r = k;
  for (;;) {
    int32_t stage = r;
    RouterNode* far = nullptr;
    while (QueueItem* item = queue.pop_min()) {
      queue.popped().append(item);
      RouterNode* v = item->m_node;
      if (v->is_target() && !v->on_work_list() && --stage == 0) {
        far = v;
        break;
      }
      if (v->is_proxy()) continue;
      int64_t d = item->m_prio;
      for (RouterEdge* e = m_graph.first_adj_edge(v); e; e = m_graph.next_adj_edge(e, v)) {
        RouterNode* w = e->other(v);
        int64_t n = d + e->cost(v);
        if (n < w->dist(0)) {
          improve(queue, w, 0, queue_distance(n));
          w->set_pred(0, e);
        }
      }
    }
    if (!far) {
      report_unreached();
      return;
    }
    for (RouterNode* v = far; v && !v->on_work_list();) {
      tree.append(v);
      if (v->is_target()) --r;
      RouterEdge* e = v->pred(0);
      v = e ? e->other(v) : nullptr;
    }
    queue.destroy();
    if (r == 0) return;
    for (RouterNode* v : tree) queue.insert(queue.new_item(v, 0, 0));
  }
}

// Node list order: the reverse of the problem's switch order.
void MsgRouter::report_unreached() {
  for (RouterNode* v : m_graph.nodes()) {
    if (!v->is_target() || v->item(0)) continue;
    v->set_pred(0, nullptr);
    if (m_first_pass) report_not_reachable(v->m_switch, m_msg_id);
  }
}

RouterNode* MsgRouter::augment_path(RouterMsg* rm, RouterNode* t, int32_t delta,
                                     RoutePath* path) {
  int mode = 0;
  RouterNode* v = t;
  for (;;) {
    RouterEdge* e = v->pred(mode);
    if (!e) return v;
    if (e == INTERNAL_ARC) {
      v->m_flow += mode == 1 ? delta : -delta;
      MORVIK_ASSERT_TEXT(v->m_flow >= 0, "v->flow() >= 0", "internal edge should be forward");
      mode = 1 - mode;
      continue;
    }
    if (delta != 0) {
      int32_t change = v == e->tail ? -delta : delta;
      e->m_flow += change;
      if (delta == 1 && (e->m_flow > 1 || e->m_flow < -1))
        flag_edge(e, change < 0 ? EDGE_SHARED_BACKWARD : EDGE_SHARED_FORWARD);
      mode = 1 - mode;
    }
    if (path) path->m_hops.append(morvik::mem_new<PathHop>(PathHop::SITE, rm, v, e, m_search));
    v = e->other(v);
  }
}

// ---- flows ----

void MsgRouter::k_paths(RouterMsg* rm, const NodeRefs& sources, RouterNode* t, Receiver* r,
                        int32_t k, PathListBase& paths) {
  Message* m = rm->m_msg;
  NodeList touched;
  // One sender sends all k units from its exit half. Several senders each send one unit from
  // their entry half: a sender whose unit has reached t starts no later search, so a sender
  // behind another one routes through that one's switch instead of finding its entry taken at
  // distance 0 and leaving its unit to it.
  bool several = sources.count() > 1;
  int start = several ? 0 : 1;
  NodeRefs sent;
  if (!send_bounded(rm, sources, start, t, k, touched, sent))
    send_units(rm, sources, start, t, k, touched, sent, false);
  int32_t used = 0;
  int32_t conflicts = 0;
  NodeRefs branches;
  // Everything the flow touched, so that no flow outlives the message, whatever decomposition
  // took apart.
  NodeRefs scanned;
  bool single_rings = m_problem->m_check_for_single_rings;
  // A shared element is a redundancy conflict only for a redundant message. The paths of a
  // message with several senders and no redundancy are frames of their own: one sender behind
  // another has to send through that one's switch, and nothing is lost by it.
  bool record = rm->m_redundant;
  Switch* target = t->m_switch;
  while (RouterNode* n = touched.pop_front()) {
    scanned.append(n);
    n->m_pot(0) = 0;
    n->m_pot(1) = 0;
    if (n->m_flow != 0) ++used;
    if (n->m_flow > 1) {
      ++conflicts;
      if (record)
        rm->m_bottlenecks.append(morvik::mem_new<Bottleneck>(
            Bottleneck::SITE, target, m, Bottleneck::AT_SWITCH, static_cast<uint16_t>(n->m_flow),
            n->m_switch));
      if (m_first_pass)
        log_printf("switch conflict msg: %d target: %s switch: %s flow: %d\n", m->m_msg_id,
                   target->m_name.c_str(), n->m_switch->m_name.c_str(), n->m_flow);
      if (single_rings) {
        int32_t away = 0;
        for (RouterEdge* e = m_graph.first_adj_edge(n); e; e = m_graph.next_adj_edge(e, n))
          if (e->flow_from(n) > 0) ++away;
        if (away > 1) branches.append(n);
      }
    }
    for (RouterEdge* e = RouterGraph::first_out_edge(n); e; e = RouterGraph::next_out_edge(e)) {
      if (e->m_flow == 0) continue;
      ++used;
      int32_t f = e->m_flow > 0 ? e->m_flow : -e->m_flow;
      if (f <= 1) continue;
      ++conflicts;
      const Link* link = e->m_link_ref;
      Port* tx = e->m_flow > 0 ? link->m_source : link->m_target;
      Port* rx = link->other_port(tx);
      if (m_first_pass) {
        log_printf("  port conflict: msg %d switch %s txport %d flow %d\n", m->m_msg_id,
                   tx->m_switch->m_name.c_str(), tx->m_nr, f);
        log_printf("  port conflict: msg %d switch %s rxport %d flow %d\n", m->m_msg_id,
                   rx->m_switch->m_name.c_str(), rx->m_nr, f);
      }
      if (!record) continue;
      rm->m_bottlenecks.append(morvik::mem_new<Bottleneck>(
          Bottleneck::SITE, target, m, Bottleneck::AT_TX_PORT, static_cast<uint16_t>(f), tx));
      rm->m_bottlenecks.append(morvik::mem_new<Bottleneck>(
          Bottleneck::SITE, target, m, Bottleneck::AT_RX_PORT, static_cast<uint16_t>(f), rx));
    }
  }
  if (r && r->m_sol_receiver)
    r->m_sol_receiver->m_conflict = conflicts == 0 ? 0 : conflicts == used ? 2 : 1;
  if (record && single_rings && branches.count() >= 2) {
    uint16_t number = 0;
    for (RouterNode* n : branches)
      rm->m_bottlenecks.append(morvik::mem_new<Bottleneck>(
          Bottleneck::SITE, target, m, Bottleneck::BRANCH_SWITCH, ++number, n->m_switch));
  }
  if (sources.count() == 1) {
    RouterNode* s = *sources.begin();
    for (int32_t i = 0; i < k; ++i) {
      RoutePath* path = decompose_flow(rm, s, t);
      if (!path) continue;
      paths.append(path);
      for (PathHop* h : path->m_hops) {
        MORVIK_ASSERT_TEXT(h->m_edge, "e", "e zero");
        flag_edge(h->m_edge, EDGE_USED);
      }
    }
  } else {
    for (RouterNode* s : sources) {
      if (!contains(sent, s)) {
        // No unit left this sender: it cannot reach t. When another sender's unit did, t is
        // reachable and the switch to name is the sender's.
        if (m_first_pass) report_not_reachable(sent.empty() ? t->m_switch : s->m_switch, m_msg_id);
        continue;
      }
      // The sender's own unit passes its internal arc; units of senders behind it pass there too
      // and stay for their own decomposition.
      int32_t through = s->m_flow - 1;
      RoutePath* path = decompose_flow(rm, s, t);
      s->m_flow = through;
      if (path) paths.append(path);
    }
  }
  for (RouterNode* n : scanned) {
    n->m_flow = 0;
    for (RouterEdge* e = m_graph.first_adj_edge(n); e; e = m_graph.next_adj_edge(e, n))
      e->m_flow = 0;
  }
}

bool MsgRouter::send_units(RouterMsg* rm, const NodeRefs& sources, int start, RouterNode* t,
                           int32_t k, NodeList& touched, NodeRefs& sent, bool bounded) {
  bool several = sources.count() > 1;
  NodeRefs idle;
  for (RouterNode* s : sources) idle.append(s);
  for (int32_t i = 0; i < k && !idle.empty(); ++i) {
    bool forced = true;
    RouterNode* from = augment(rm, idle, start, t, touched, bounded, forced);
    if (!forced) return false;
    if (!several || !from) continue;
    sent.append(from);
    NodeRefs rest;
    for (RouterNode* s : idle)
      if (s != from) rest.append(s);
    idle.clear();
    for (RouterNode* s : rest) idle.append(s);
  }
  return true;
}

RouterNode* MsgRouter::augment(RouterMsg* rm, const NodeRefs& sources, int start, RouterNode* t,
                               NodeList& touched, bool bounded, bool& forced) {
  SearchQueue queue(m_item_pool);
  for (RouterNode* s : sources) {
    s->set_pred(start, nullptr);
    queue.insert(queue.new_item(s, start, 0));
  }
  int64_t target_dist = ROUTE_INFINITY;
  bool reached = false;
  while (QueueItem* item = queue.pop_min()) {
    RouterNode* v = item->m_node;
    int m = mode_of(item);
    queue.popped().append(item);
    int64_t d = item->m_prio;
    int o = 1 - m;
    if (v == t) {
      target_dist = d;
      reached = true;
      MORVIK_ASSERT_TEXT(m == 0, "mode == 0", "target reached with wrong mode");
      break;
    }
    if (v->is_proxy()) continue;
    for (RouterEdge* e = m_graph.first_adj_edge(v); e; e = m_graph.next_adj_edge(e, v)) {
      RouterNode* w = e->other(v);
      if (bounded && !m_bound.contains(w)) continue;
      int64_t cost;
      if (m == 0) {
        int32_t back = e->flow_from(w);
        if (back <= 0) continue;
        cost = back == 1 ? -static_cast<int64_t>(e->cost(w)) : -static_cast<int64_t>(REUSE_COST);
      } else {
        cost = e->flow_from(v) > 0 ? REUSE_COST : e->cost(v);
      }
      int64_t n = w->pot(o) - v->pot(m) + cost + d;
      MORVIK_ASSERT_TEXT(n - d >= 0, "h - v_dist >= 0", "negative arc cost");
      if (n < w->dist(o)) {
        improve(queue, w, o, queue_distance(n));
        w->set_pred(o, e);
      }
    }
    if (m == 0 || v->m_flow > 0) {
      int64_t cost;
      if (m == 0)
        cost = v->m_flow == 0 ? 1 : REUSE_COST;
      else
        cost = v->m_flow == 1 ? -1 : -static_cast<int64_t>(REUSE_COST);
      int64_t n = v->pot(o) - v->pot(m) + cost + d;
      MORVIK_ASSERT_TEXT(n - d >= 0, "h - v_dist >= 0", "negative arc cost");
      if (n < v->dist(o)) {
        improve(queue, v, o, queue_distance(n));
        v->set_pred(o, INTERNAL_ARC);
      }
    }
  }
  if (bounded) {
    forced = reached && flow_search_forced(queue, t);
    if (!forced) return nullptr;
    ++m_flow_round;
  }
  for (QueueItem* item : queue.popped()) {
    RouterNode* u = item->m_node;
    int m = mode_of(item);
    u->m_pot(m) += target_dist - item->m_prio;
    if (!u->on_work_list()) {
      touched.append(u);
      if (bounded) note_first_pop(u, item->m_prio);
    }
  }
  return reached ? augment_path(rm, t, 1, nullptr) : nullptr;
}

RoutePath* MsgRouter::decompose_flow(RouterMsg* rm, RouterNode* s, RouterNode* t) {
  s->m_flow = 0;
  s->set_pred(1, nullptr);
  NodeList queue;
  NodeList visited;
  queue.append(s);
  bool reached = false;
  while (RouterNode* v = queue.pop_front()) {
    if (v == t) {
      reached = true;
      break;
    }
    visited.append(v);
    if (v != s) {
      if (v->m_flow == 0) continue;
      v->set_pred(1, INTERNAL_ARC);
    }
    for (RouterEdge* e = m_graph.first_adj_edge(v); e; e = m_graph.next_adj_edge(e, v)) {
      RouterNode* w = e->other(v);
      if (w->on_work_list() || e->flow_from(v) <= 0) continue;
      queue.append(w);
      w->set_pred(0, e);
    }
  }
  queue.clear();
  visited.clear();
  if (!reached) {
    if (m_first_pass) report_not_reachable(t->m_switch, m_msg_id);
    return nullptr;
  }
  ++m_search;
  // Held by a list of its own until it is handed over, so that a failed check frees it.
  PathList made;
  RoutePath* path = made.append(morvik::mem_new<RoutePath>(RoutePath::SITE, 1, -1));
  augment_path(rm, t, -1, path);
  set_deltas(rm, path);
  link_hops(path);
  made.remove(path);
  return path;
}

// ---- pairing of redundant paths ----

namespace {

typedef morvik::ipartition<RoutePath> PathClasses;

RoutePath* root_of(RoutePath* p) { return PathClasses::find(p); }

int32_t edge_direction(const PathHop* h) {
  return h->m_node == h->m_edge->head ? EDGE_MARK_FORWARD : EDGE_MARK_BACKWARD;
}

// Whether q crosses an edge that p marked, in p's direction, where the flow did not share it.
bool shares_direction(const RoutePath* q) {
  for (const PathHop* h : q->m_hops) {
    int32_t dir = edge_direction(h);
    int32_t shared = dir == EDGE_MARK_FORWARD ? EDGE_SHARED_FORWARD : EDGE_SHARED_BACKWARD;
    int32_t flags = h->m_edge->m_flags;
    if ((flags & dir) && !(flags & shared)) return true;
  }
  return false;
}

// Two flow paths to different receivers that cross one edge in one direction, in the order the
// unions were made.
struct SharedWay {
  RoutePath* p;
  RoutePath* q;
};

typedef std::vector<SharedWay> SharedWays;

// Two at a time from the front, both to one target: the paths of one receiver follow each
// other. A path without a partner to its own target (a receiver that got one path, or three
// when a preplanning job's path count asks for them) is placed like a pair of one; pairing it
// with the next receiver's first path would keep that receiver's two paths apart no longer and
// could leave both in one sub-message. A DFP frame's only two paths run to the two ends of its
// chain and are its pair.
bool take_pair(PathListBase& from, bool by_target, RoutePath*& p1, RoutePath*& p2) {
  p1 = from.pop_front();
  RoutePath* next = p1 ? from.first() : nullptr;
  p2 = next && (!by_target || next->target() == p1->target()) ? from.pop_front() : nullptr;
  return p1 != nullptr;
}

void seed(RoutePath* p1, RoutePath* p2) {
  p1->m_sub = 0;
  root_of(p1)->m_sub = 0;
  if (p2) {
    p2->m_sub = 1;
    root_of(p2)->m_sub = 1;
  }
}

void take_both(PathListBase& to, RoutePath* p1, RoutePath* p2) {
  to.append(p1);
  if (p2) to.append(p2);
}

struct ByNumber {
  bool less_than(const RoutePath* a, const RoutePath* b) const { return a->m_number < b->m_number; }
};

// Union-find over path numbers in which each element also knows whether it lies in the same
// sub-message as its parent (0) or in the other one (1).
class SubRelations {
 public:
  explicit SubRelations(int32_t n) : m_parent(static_cast<size_t>(n) + 1), m_other(m_parent.size()) {
    for (size_t i = 0; i < m_parent.size(); ++i) m_parent[i] = static_cast<int32_t>(i);
  }

  // The root of x's class; other tells whether x lies in the root's sub-message (0) or not (1).
  int32_t find(int32_t x, int32_t& other) {
    other = 0;
    int32_t r = x;
    while (m_parent[r] != r) {
      other ^= m_other[r];
      r = m_parent[r];
    }
    // Every element on the way then points at the root with its own relation to it.
    int32_t rel = other;
    while (m_parent[x] != r && x != r) {
      int32_t next = m_parent[x];
      int32_t next_rel = rel ^ m_other[x];
      m_parent[x] = r;
      m_other[x] = rel;
      x = next;
      rel = next_rel;
    }
    return r;
  }

  // Puts x and y in relation rel unless their classes already hold the other one: false then.
  bool relate(int32_t x, int32_t y, int32_t rel) {
    int32_t ox;
    int32_t oy;
    int32_t rx = find(x, ox);
    int32_t ry = find(y, oy);
    if (rx == ry) return (ox ^ oy) == rel;
    m_parent[ry] = rx;
    m_other[ry] = ox ^ oy ^ rel;
    return true;
  }

 private:
  std::vector<int32_t> m_parent;
  std::vector<int32_t> m_other;
};

// Paths to different targets that cross an edge in the same direction, except where the flow
// shared it, are united: they are meant to travel in the same sub-message.
SharedWays unite_sharing_paths(PathListBase& flows) {
  SharedWays ways;
  for (RoutePath* p : flows) {
    for (PathHop* h : p->m_hops) h->m_edge->m_flags |= edge_direction(h);
    for (RoutePath* q = flows.succ(p); q; q = flows.succ(q))
      if (q->target() != p->target() && shares_direction(q)) {
        PathClasses::unite(p, q, true);
        ways.push_back(SharedWay{p, q});
      }
    for (PathHop* h : p->m_hops) h->m_edge->m_flags &= ~(EDGE_MARK_FORWARD | EDGE_MARK_BACKWARD);
  }
  return ways;
}

// Whether p crosses, in the other direction, an edge that a flow path of sub-message sub crosses.
bool runs_against(PathListBase& paths, int32_t sub, const RoutePath* p) {
  for (RoutePath* q : paths)
    if (q->m_flow_path != 0 && q->m_sub == sub)
      for (PathHop* h : q->m_hops) h->m_edge->m_flags |= edge_direction(h);
  bool against = false;
  for (const PathHop* h : p->m_hops) {
    int32_t other = edge_direction(h) == EDGE_MARK_FORWARD ? EDGE_MARK_BACKWARD : EDGE_MARK_FORWARD;
    if (h->m_edge->m_flags & other) against = true;
  }
  for (RoutePath* q : paths)
    if (q->m_flow_path != 0 && q->m_sub == sub)
      for (PathHop* h : q->m_hops) h->m_edge->m_flags &= ~(EDGE_MARK_FORWARD | EDGE_MARK_BACKWARD);
  return against;
}

// Colours the classes of the unions, pair by pair, into result. Fails when the unions leave the
// two paths of a receiver in one class or colour them alike; every path is then back on flows
// in its original order.
bool colour_by_classes(PathListBase& flows, PathListBase& result, bool by_target) {
  RoutePath* p1;
  RoutePath* p2;
  if (take_pair(flows, by_target, p1, p2)) {
    seed(p1, p2);
    take_both(result, p1, p2);
  }
  PathList deferred;
  while (!flows.empty()) {
    bool progress = false;
    while (take_pair(flows, by_target, p1, p2)) {
      RoutePath* r1 = root_of(p1);
      RoutePath* r2 = p2 ? root_of(p2) : nullptr;
      int32_t s1 = r1->m_sub;
      int32_t s2 = r2 ? r2->m_sub : -1;
      if (s1 == -1 && s2 == -1) {
        take_both(deferred, p1, p2);
        continue;
      }
      if (s1 == -1) {
        r1->m_sub = 1 - s2;
      } else if (r2) {
        if (s2 == s1) {
          take_both(result, p1, p2);
          result.concat(deferred);
          result.concat(flows);
          flows.concat(result);
          morvik::list_sort(flows, ByNumber());
          return false;
        }
        if (s2 == -1) r2->m_sub = 1 - s1;
      }
      p1->m_sub = r1->m_sub;
      if (p2) p2->m_sub = r2->m_sub;
      take_both(result, p1, p2);
      progress = true;
    }
    if (deferred.empty()) break;
    if (!progress) {
      take_pair(deferred, by_target, p1, p2);
      seed(p1, p2);
      take_both(result, p1, p2);
    }
    deferred.concat(flows);
    flows.concat(deferred);
  }
  return true;
}

// The pairs alone can always be coloured: each path has one partner. The unions are added in
// the order they were found, each only while it keeps every receiver's two paths apart; a union
// that would not is left out, and those two paths travel in different sub-messages. The first
// pair of each class takes sub-message 0 for its first path, as the seeding above does.
void colour_by_relations(PathListBase& flows, PathListBase& result, const SharedWays& ways,
                         int32_t numbers, bool by_target) {
  SubRelations relations(numbers);
  PathList pairs;
  RoutePath* p1;
  RoutePath* p2;
  while (take_pair(flows, by_target, p1, p2)) {
    if (p2) relations.relate(p1->m_number, p2->m_number, 1);
    take_both(pairs, p1, p2);
  }
  for (const SharedWay& w : ways) relations.relate(w.p->m_number, w.q->m_number, 0);
  std::vector<int32_t> colour(static_cast<size_t>(numbers) + 1, -1);
  while (take_pair(pairs, by_target, p1, p2)) {
    for (RoutePath* p : {p1, p2}) {
      if (!p) continue;
      int32_t other;
      int32_t r = relations.find(p->m_number, other);
      if (colour[r] == -1) colour[r] = other;
      p->m_sub = colour[r] ^ other;
    }
    take_both(result, p1, p2);
  }
}

}  // namespace

// Quadratic by design: every flow path is compared with every later one. The lists own the
// paths they hold, so that a failed check on the way frees them.
void MsgRouter::split_pairs(PathListBase& paths, PathListBase& a, PathListBase& b,
                            bool by_target) {
  int32_t number = 0;
  for (RoutePath* p : paths) p->m_number = ++number;
  PathList side;
  PathList flows;
  while (RoutePath* p = paths.pop_front()) (p->m_flow_path == 0 ? side : flows).append(p);
  SharedWays ways = unite_sharing_paths(flows);
  for (RoutePath* p : flows) p->m_sub = -1;
  PathList result;
  if (!colour_by_classes(flows, result, by_target))
    colour_by_relations(flows, result, ways, number, by_target);
  paths.concat(result);
  // A path of a receiver without redundancy is never united: it joins sub-message 0, unless it
  // runs against a flow path of sub-message 0 on one of its links and against none of
  // sub-message 1. Two trees of one sub-message that cross a link in both directions reach the
  // switches on the way by two ways, which no single frame can take.
  while (RoutePath* p = side.pop_front()) {
    RoutePath* r = root_of(p);
    if (r->m_sub == -1) r->m_sub = 0;
    p->m_sub = r->m_sub;
    if (runs_against(paths, 0, p) && !runs_against(paths, 1, p)) p->m_sub = 1;
    paths.append(p);
  }
  while (RoutePath* p = paths.pop_front()) (p->m_sub == 0 ? a : b).append(p);
}

void MsgRouter::ring_check(RouterMsg* rm, PathListBase& paths) {
  if (!rm->m_redundant) return;
  MORVIK_ASSERT_TEXT(paths.count() == 2, "paths.size() == 2", "not exactly 2 paths");
  RoutePath* p1 = paths.first();
  RoutePath* p2 = paths.succ(p1);
  const Message* m = rm->m_msg;
  if (m->has_subframes()) {
    const Switch* s1;
    const Switch* s2;
    if (rm->inbound_dfp()) {
      s1 = p1->last_hop()->tx_port()->m_switch;
      s2 = p2->last_hop()->tx_port()->m_switch;
    } else {
      s1 = p1->first_hop()->rx_port()->m_switch;
      s2 = p2->first_hop()->rx_port()->m_switch;
    }
    rm->m_in_ring = s1 != s2;
    if (rm->m_in_ring) {
      int32_t id = 0;
      for (Subframe* ssf : rm->m_red_subframes) ssf->m_dfp->m_sf_id = ++id;
      rm->m_red_subframes.reverse();
    }
    return;
  }
  rm->m_split_first = p1->last_hop()->m_node->m_switch != p2->last_hop()->m_node->m_switch;
  rm->m_split_last =
      p1->first_hop()->tx_port()->m_switch != p2->first_hop()->tx_port()->m_switch;
}
