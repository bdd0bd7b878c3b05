// Tree searches bounded to the part of the graph that can carry their paths: the bridges, the
// 2-edge-connected components and their forest (RouteBound, built once per job), and the bounded
// search with its proof that each extracted path is the one the full search would give. The
// bucket queue's order of equal priorities depends on everything queued, so a bounded search
// keeps its result only where no tie could have decided a predecessor; otherwise the full search
// runs, and the result is always the full search's. In the first pass a root that many
// messages share is searched once to the end and serves their tree searches, and a search
// towards a target that many messages share queues only the nodes of its shortest paths.
#include <cstdint>
#include <vector>

#include "Morvik/assertion.h"
#include "planner/route/router.h"

namespace {

bool s_bounded = true;
BoundedSearchCounts s_counts = {0, 0, 0, 0};
bool s_root_trees = true;
int64_t s_root_tree_searches = 0;
int64_t s_target_tree_searches = 0;

// Root searches, and targets' distances, kept at once: each holds a word per node.
const int32_t MOST_ROOT_TREES = 64;

// Above this a delay weighted by the load (at most twice it) could leave the 32-bit range, which
// the full search reports at an edge the bounded one may never look at.
const int32_t LARGEST_BOUNDED_DELAY = 1 << 29;

// As the full search puts w into the queue or lowers its item (costs are not negative here, so no
// item falls below the queue's bound and no insert fails its check).
void improve_in_bound(SearchQueue& queue, RouterNode* w, int64_t n) {
  QueueItem* item = w->item(0);
  if (!item) {
    queue.insert(queue.new_item(w, 0, n));
    return;
  }
  int64_t old = item->m_prio;
  item->m_prio = n;
  if (!queue.decrease_key(item, old)) queue.spare().append(item);
}

}  // namespace

bool router_bounded_search() { return s_bounded; }
void set_router_bounded_search(bool on) { s_bounded = on; }
BoundedSearchCounts router_bounded_counts() { return s_counts; }
bool router_root_trees() { return s_root_trees; }
void set_router_root_trees(bool on) { s_root_trees = on; }
int64_t router_root_tree_searches() { return s_root_tree_searches; }
int64_t router_target_tree_searches() { return s_target_tree_searches; }

// ---- components and forest ----

void RouteBound::build(const RouterGraph& graph) {
  m_usable = true;
  size_t n = 0;
  for (const RouterNode* v : graph.nodes()) {
    if (static_cast<size_t>(index(v)) + 1 > n) n = static_cast<size_t>(index(v)) + 1;
    for (const RouterEdge* e = RouterGraph::first_out_edge(v); e; e = RouterGraph::next_out_edge(e))
      if (e->m_delay_to_head < 0 || e->m_delay_to_tail < 0 ||
          e->m_delay_to_head > LARGEST_BOUNDED_DELAY || e->m_delay_to_tail > LARGEST_BOUNDED_DELAY)
        m_usable = false;
  }
  m_comp.assign(n, -1);
  m_node_mark.assign(n, 0);
  find_components(graph);
  build_forest(graph);
}

// Bridges by the low points of a depth-first search (iterative: lines run to thousands of
// switches); the tree edge to the parent is skipped as an edge, so a parallel link closes a cycle.
// The components are then the parts left connected without the bridges.
void RouteBound::find_components(const RouterGraph& graph) {
  size_t n = m_comp.size();
  std::vector<int32_t> order(n, -1);
  std::vector<int32_t> low(n, 0);
  std::vector<const RouterEdge*> parent_edge(n, nullptr);
  std::vector<const RouterEdge*> next_edge(n, nullptr);
  std::vector<const RouterNode*> stack;
  std::vector<const RouterNode*> done;
  int32_t counter = 0;
  for (const RouterNode* s : graph.nodes()) {
    if (order[index(s)] >= 0) continue;
    order[index(s)] = low[index(s)] = counter++;
    next_edge[index(s)] = graph.first_adj_edge(s);
    stack.push_back(s);
    while (!stack.empty()) {
      const RouterNode* v = stack.back();
      int32_t iv = index(v);
      const RouterEdge* e = next_edge[iv];
      if (e) {
        next_edge[iv] = graph.next_adj_edge(e, v);
        if (e == parent_edge[iv]) continue;
        const RouterNode* w = e->other(v);
        int32_t iw = index(w);
        if (order[iw] < 0) {
          order[iw] = low[iw] = counter++;
          parent_edge[iw] = e;
          next_edge[iw] = graph.first_adj_edge(w);
          stack.push_back(w);
        } else if (order[iw] < low[iv]) {
          low[iv] = order[iw];
        }
        continue;
      }
      stack.pop_back();
      done.push_back(v);
      if (!stack.empty()) {
        int32_t ip = index(stack.back());
        if (low[iv] < low[ip]) low[ip] = low[iv];
      }
    }
  }
  // The edge to the parent is a bridge exactly when nothing below v reaches above v.
  int32_t comps = 0;
  for (size_t k = done.size(); k-- > 0;) {
    const RouterNode* v = done[k];
    int32_t iv = index(v);
    const RouterEdge* e = parent_edge[iv];
    if (!e || low[iv] == order[iv])
      m_comp[iv] = comps++;
    else
      m_comp[iv] = m_comp[index(e->other(v))];
  }
  m_parent.assign(static_cast<size_t>(comps), -1);
  m_up_node.assign(m_parent.size(), -1);
  m_parent_node.assign(m_parent.size(), -1);
  m_full.assign(m_parent.size(), 0);
  m_on_root_side.assign(m_parent.size(), 0);
  m_root_node.assign(m_parent.size(), -1);
  m_root_pos.assign(m_parent.size(), 0);
  m_branch.assign(m_parent.size(), 0);
}

// Each tree of the forest hangs from its largest component, so that the walks towards the tree's
// top stay short where a backbone ring carries the lines.
void RouteBound::build_forest(const RouterGraph& graph) {
  size_t comps = m_parent.size();
  std::vector<int32_t> size(comps, 0);
  std::vector<std::vector<const RouterEdge*>> bridges(comps);
  for (const RouterNode* v : graph.nodes()) {
    ++size[static_cast<size_t>(m_comp[index(v)])];
    for (const RouterEdge* e = RouterGraph::first_out_edge(v); e;
         e = RouterGraph::next_out_edge(e)) {
      int32_t a = m_comp[index(e->tail_node())];
      int32_t b = m_comp[index(e->head_node())];
      if (a == b) continue;
      bridges[static_cast<size_t>(a)].push_back(e);
      bridges[static_cast<size_t>(b)].push_back(e);
    }
  }
  // Trees of the forest: first a label per tree, then each tree's top.
  std::vector<int32_t> tree(comps, -1);
  std::vector<int32_t> top;
  std::vector<int32_t> walk;
  for (size_t c = 0; c < comps; ++c) {
    if (tree[c] >= 0) continue;
    int32_t label = static_cast<int32_t>(top.size());
    int32_t best = static_cast<int32_t>(c);
    tree[c] = label;
    walk.assign(1, static_cast<int32_t>(c));
    for (size_t i = 0; i < walk.size(); ++i) {
      size_t x = static_cast<size_t>(walk[i]);
      if (size[x] > size[static_cast<size_t>(best)]) best = walk[i];
      for (const RouterEdge* e : bridges[x]) {
        int32_t a = m_comp[index(e->tail_node())];
        int32_t y = a == walk[i] ? m_comp[index(e->head_node())] : a;
        if (tree[static_cast<size_t>(y)] >= 0) continue;
        tree[static_cast<size_t>(y)] = label;
        walk.push_back(y);
      }
    }
    top.push_back(best);
  }
  std::vector<char> seen(comps, 0);
  for (int32_t t : top) {
    seen[static_cast<size_t>(t)] = 1;
    walk.assign(1, t);
    for (size_t i = 0; i < walk.size(); ++i) {
      int32_t x = walk[i];
      for (const RouterEdge* e : bridges[static_cast<size_t>(x)]) {
        int32_t it = index(e->tail_node());
        int32_t ih = index(e->head_node());
        bool tail_here = m_comp[it] == x;
        int32_t y = tail_here ? m_comp[ih] : m_comp[it];
        if (seen[static_cast<size_t>(y)]) continue;
        seen[static_cast<size_t>(y)] = 1;
        m_parent[static_cast<size_t>(y)] = x;
        m_up_node[static_cast<size_t>(y)] = tail_here ? ih : it;
        m_parent_node[static_cast<size_t>(y)] = tail_here ? it : ih;
        walk.push_back(y);
      }
    }
  }
  m_comp_size = size;
}

// ---- the part of one search ----

void RouteBound::mark_pair(int32_t comp, int32_t a, int32_t b) {
  m_node_mark[static_cast<size_t>(a)] = m_stamp;
  m_node_mark[static_cast<size_t>(b)] = m_stamp;
  if (a != b) {
    m_full[static_cast<size_t>(comp)] = m_stamp;
    m_full_mark = m_stamp;
  }
}

// The root's chain of components up to its tree's top, with the node of each through which the
// root is reached; each target then climbs until it meets the chain (the components in between
// lie on its path only) or a component an earlier target climbed through (whose way on is marked).
bool RouteBound::mark(const RouterNode* root, const NodeRefs& targets) {
  ++m_stamp;
  m_root_chain.clear();
  int32_t x = index(root);
  for (int32_t c = m_comp[static_cast<size_t>(x)]; c >= 0; c = m_parent[static_cast<size_t>(c)]) {
    size_t cc = static_cast<size_t>(c);
    m_on_root_side[cc] = m_stamp;
    m_root_node[cc] = x;
    m_root_pos[cc] = static_cast<int32_t>(m_root_chain.size());
    m_root_chain.push_back(c);
    x = m_parent_node[cc];
  }
  m_node_mark[static_cast<size_t>(index(root))] = m_stamp;
  int32_t highest = 0;
  for (const RouterNode* t : targets) {
    int32_t y = index(t);
    int32_t c = m_comp[static_cast<size_t>(y)];
    for (;;) {
      size_t cc = static_cast<size_t>(c);
      if (m_on_root_side[cc] == m_stamp) {
        mark_pair(c, y, m_root_node[cc]);
        if (m_root_pos[cc] > highest) highest = m_root_pos[cc];
        break;
      }
      if (m_branch[cc] == m_stamp) {
        mark_pair(c, y, m_up_node[cc]);
        break;
      }
      // The top of another tree: the target cannot be reached.
      if (m_parent[cc] < 0) return false;
      m_branch[cc] = m_stamp;
      mark_pair(c, y, m_up_node[cc]);
      y = m_parent_node[cc];
      c = m_parent[cc];
    }
  }
  for (int32_t i = 0; i < highest; ++i) {
    int32_t c = m_root_chain[static_cast<size_t>(i)];
    mark_pair(c, m_root_node[static_cast<size_t>(c)], m_up_node[static_cast<size_t>(c)]);
  }
  return true;
}

// ---- the searches ----

void MsgRouter::prepare_bound() {
  if (!m_checked.empty()) return;
  m_bound.build(m_graph);
  size_t n = static_cast<size_t>(m_problem->m_switches.count());
  m_checked.assign(n, 0);
  m_check_stamp = 0;
  m_pop_round.assign(n, 0);
  m_pop_dist.assign(n, 0);
  count_root_uses();
}

// As route_message finds the root of a message with one sender; a message that k_paths routes
// first frees edges for its tree search, so its search is not the root's.
void MsgRouter::count_root_uses() {
  m_roots.reset(m_checked.size());
  m_targets.reset(m_checked.size());
  for (RouterMsg* rm : m_msgs) {
    const Message* m = rm->m_msg;
    if (m->has_subframes() || m->m_sources.count() != 1 || m->m_targets.empty()) continue;
    bool plain = true;
    for (const Receiver* r : m->m_targets)
      if (r->m_redundancy != 1) plain = false;
    if (!plain) continue;
    ++m_roots.uses[static_cast<size_t>(m->m_sources.first()->m_switch->m_index)];
    if (m->m_targets.count() == 1)
      ++m_targets.uses[static_cast<size_t>(m->m_targets.first()->m_switch->m_index)];
  }
}

bool MsgRouter::fixed_costs() const {
  if (router_max_traffic() >= 1.0) return false;
  for (const RouterEdge* e : m_flagged)
    if (e->m_flags & EDGE_USED) return false;
  return true;
}

// Backwards from t: a node x reaches t over an edge to y when x forwards (is no proxy), at the
// cost of the edge seen from x.
TargetTree* MsgRouter::target_tree(RouterNode* t) {
  size_t i = static_cast<size_t>(t->m_index);
  if (TargetTree* kept = m_targets.trees[i].get()) return kept;
  if (!m_targets.worth_keeping(i, m_bound.component_size(t),
                               static_cast<int64_t>(m_checked.size()), MOST_ROOT_TREES))
    return nullptr;
  std::unique_ptr<TargetTree> tree(new TargetTree);
  tree->to_target.assign(m_checked.size(), NO_DISTANCE);
  SearchQueue queue(m_item_pool);
  queue.insert(queue.new_item(t, 0, 0));
  while (QueueItem* item = queue.pop_min()) {
    queue.popped().append(item);
    RouterNode* y = item->m_node;
    int64_t d = item->m_prio;
    tree->to_target[static_cast<size_t>(y->m_index)] = d;
    for (RouterEdge* e = m_graph.first_adj_edge(y); e; e = m_graph.next_adj_edge(e, y)) {
      RouterNode* x = e->other(y);
      if (x->is_proxy()) continue;
      int64_t c = d + e->cost(x);
      if (c < x->dist(0)) improve_in_bound(queue, x, c);
    }
  }
  return m_targets.keep(i, std::move(tree));
}

// shortest_path_tree from root to t that queues only the nodes of some shortest path from root
// to t: every node of such a path is on one too, so they get their distances, and a node off
// them is no predecessor candidate of a node on them at the full search's distances either, so
// that paths_forced settles the ties as for a bounded search.
RouterNode* MsgRouter::target_tree_path(RouterNode* root, RouterNode* t) {
  size_t i = static_cast<size_t>(t->m_index);
  if (m_targets.uses[i] <= 0 || !fixed_costs()) return nullptr;
  TargetTree* tree = target_tree(t);
  RouterNode* last = nullptr;
  int64_t far =
      tree ? tree->to_target[static_cast<size_t>(root->m_index)] : NO_DISTANCE;
  if (far != NO_DISTANCE && root != t) {
    SearchQueue queue(m_item_pool);
    root->set_pred(0, nullptr);
    queue.insert(queue.new_item(root, 0, 0));
    while (QueueItem* item = queue.pop_min()) {
      queue.popped().append(item);
      RouterNode* v = item->m_node;
      if (v == t) {
        last = v;
        break;
      }
      if (v->is_proxy()) continue;
      int64_t d = item->m_prio;
      for (RouterEdge* e = m_graph.first_adj_edge(v); e; e = m_graph.next_adj_edge(e, v)) {
        RouterNode* w = e->other(v);
        int64_t rest = tree->to_target[static_cast<size_t>(w->m_index)];
        int64_t c = d + e->cost(v);
        if (rest == NO_DISTANCE || c + rest > far) continue;
        if (c < w->dist(0)) {
          improve_in_bound(queue, w, c);
          w->set_pred(0, e);
        }
      }
    }
    NodeRefs targets;
    targets.append(t);
    if (last && !paths_forced(root, targets, last, false)) last = nullptr;
  }
  if (last) ++s_target_tree_searches;
  m_targets.used(i);
  return last;
}

// A root's search pays where its messages' bounded searches together would pop more than the
// whole graph: their bound holds at least the root's component.
RootTree* MsgRouter::root_tree(RouterNode* root) {
  size_t i = static_cast<size_t>(root->m_index);
  if (RootTree* kept = m_roots.trees[i].get()) return kept;
  if (!m_roots.worth_keeping(i, m_bound.component_size(root),
                             static_cast<int64_t>(m_checked.size()), MOST_ROOT_TREES))
    return nullptr;
  std::unique_ptr<RootTree> tree(new RootTree);
  tree->pred.assign(m_checked.size(), nullptr);
  tree->order.assign(m_checked.size(), 0);
  int32_t pops = 0;
  SearchQueue queue(m_item_pool);
  root->set_pred(0, nullptr);
  queue.insert(queue.new_item(root, 0, 0));
  while (QueueItem* item = queue.pop_min()) {
    queue.popped().append(item);
    RouterNode* v = item->m_node;
    size_t iv = static_cast<size_t>(v->m_index);
    tree->order[iv] = ++pops;
    tree->pred[iv] = v->pred(0);
    if (v->is_proxy()) continue;
    int64_t d = item->m_prio;
    for (RouterEdge* e = m_graph.first_adj_edge(v); e; e = m_graph.next_adj_edge(e, v)) {
      RouterNode* w = e->other(v);
      int64_t c = d + e->cost(v);
      if (c < w->dist(0)) {
        improve_in_bound(queue, w, c);
        w->set_pred(0, e);
      }
    }
  }
  return m_roots.keep(i, std::move(tree));
}

RouterNode* MsgRouter::root_tree_paths(RouterNode* root, const NodeRefs& targets) {
  size_t i = static_cast<size_t>(root->m_index);
  // Only the searches counted for the root, with every edge at its fixed cost.
  if (m_roots.uses[i] <= 0 || !fixed_costs()) return nullptr;
  RootTree* tree = root_tree(root);
  // The target popped last, where the search stops.
  RouterNode* last = nullptr;
  int32_t last_order = 0;
  // A receiver listed twice on one switch counts twice but is popped once: that search never
  // stops early and ends as an unreached one.
  ++m_check_stamp;
  if (tree) {
    for (RouterNode* t : targets) {
      size_t it = static_cast<size_t>(t->m_index);
      int32_t o = tree->order[it];
      bool again = m_checked[it] == m_check_stamp;
      m_checked[it] = m_check_stamp;
      if (o == 0 || again) {
        last = nullptr;
        break;
      }
      if (o > last_order) {
        last_order = o;
        last = t;
      }
    }
  }
  if (last) {
    ++m_check_stamp;
    root->set_pred(0, nullptr);
    for (RouterNode* t : targets)
      for (RouterNode* w = t; w != root;) {
        size_t iw = static_cast<size_t>(w->m_index);
        if (m_checked[iw] == m_check_stamp) break;
        m_checked[iw] = m_check_stamp;
        w->set_pred(0, tree->pred[iw]);
        w = tree->pred[iw]->other(w);
      }
    ++s_root_tree_searches;
  }
  m_roots.used(i);
  return last;
}

RouterNode* MsgRouter::path_tree(RouterNode* root, int32_t k, const NodeRefs& targets,
                                 bool need_last) {
  if (s_bounded) {
    prepare_bound();
    if (s_root_trees && m_first_pass && !need_last && m_bound.usable() && !targets.empty()) {
      if (RouterNode* last = root_tree_paths(root, targets)) return last;
      if (k == 1 && targets.count() == 1)
        if (RouterNode* last = target_tree_path(root, *targets.begin())) return last;
    }
    if (m_bound.usable() && m_bound.mark(root, targets)) {
      if (RouterNode* last = tree_bound_paths(root, k, need_last)) {
        ++s_counts.kept;
        return last;
      }
      bool kept = false;
      RouterNode* last = bounded_path_tree(root, k, targets, need_last, kept);
      if (kept) {
        ++s_counts.kept;
        return last;
      }
    }
    ++s_counts.full;
  }
  return shortest_path_tree(root, k);
}

// shortest_path_tree with the neighbours outside the bound left out. A target not reached, or a
// path that a tie may have decided, leaves kept false and the caller runs the full search (which
// also reports what it does not reach, in its order).
RouterNode* MsgRouter::bounded_path_tree(RouterNode* root, int32_t k, const NodeRefs& targets,
                                         bool need_last, bool& kept) {
  SearchQueue queue(m_item_pool);
  root->set_pred(0, nullptr);
  queue.insert(queue.new_item(root, 0, 0));
  RouterNode* last = nullptr;
  while (QueueItem* item = queue.pop_min()) {
    queue.popped().append(item);
    RouterNode* v = item->m_node;
    if (v->is_target() && --k == 0) {
      last = v;
      break;
    }
    if (v->is_proxy()) continue;
    int64_t d = item->m_prio;
    for (RouterEdge* e = m_graph.first_adj_edge(v); e; e = m_graph.next_adj_edge(e, v)) {
      RouterNode* w = e->other(v);
      if (!m_bound.contains(w)) continue;
      int64_t n = d + e->cost(v);
      MORVIK_ASSERT(n < (INT64_C(1) << 62), "path distance out of range");
      if (n < w->dist(0)) {
        improve_in_bound(queue, w, n);
        w->set_pred(0, e);
      }
    }
  }
  kept = last && paths_forced(root, targets, last, need_last);
  return last;
}

// In a tree of bridges every node of the bound lies on the way from the root to a target and is
// reached by one edge of the bound only. When every such edge costs something and the walk meets
// just the k targets, the search pops every node of the bound before it pops its last target
// (each node lies nearer than a target), each over its edge of the tree, and nothing else gets a
// predecessor; its tie check passes (no other candidate has the predecessor's distance), and the
// last target is the farthest. A free step, a proxy with more of the bound behind it, the root
// among the targets, another count of targets or, where the caller needs the last one, two
// farthest targets leave the decision to the search.
RouterNode* MsgRouter::tree_bound_paths(RouterNode* root, int32_t k, bool need_last) {
  if (!m_bound.is_tree() || root->is_proxy() || root->is_target()) return nullptr;
  ++m_check_stamp;
  m_checked[static_cast<size_t>(root->m_index)] = m_check_stamp;
  m_tree_walk.clear();
  m_tree_walk.push_back(TreeStep{root, nullptr, 0});
  RouterNode* last = nullptr;
  int64_t far = -1;
  bool tie = false;
  int32_t found = 0;
  for (size_t i = 0; i < m_tree_walk.size(); ++i) {
    TreeStep step = m_tree_walk[i];
    RouterNode* v = step.node;
    if (v->is_target()) {
      ++found;
      if (step.dist > far) {
        far = step.dist;
        last = v;
        tie = false;
      } else if (step.dist == far) {
        tie = true;
      }
    }
    for (RouterEdge* e = m_graph.first_adj_edge(v); e; e = m_graph.next_adj_edge(e, v)) {
      if (e == step.edge) continue;
      RouterNode* w = e->other(v);
      if (!m_bound.contains(w)) continue;
      size_t iw = static_cast<size_t>(w->m_index);
      if (v->is_proxy() || m_checked[iw] == m_check_stamp) return nullptr;
      m_checked[iw] = m_check_stamp;
      int32_t c = e->cost(v);
      if (c <= 0) return nullptr;
      m_tree_walk.push_back(TreeStep{w, e, step.dist + c});
    }
  }
  if (found != k || !last || (need_last && tie)) return nullptr;
  root->set_pred(0, nullptr);
  for (size_t i = 1; i < m_tree_walk.size(); ++i)
    m_tree_walk[i].node->set_pred(0, m_tree_walk[i].edge);
  return last;
}

// Every node with a distance below the last target's has been popped, so a predecessor u at the
// distance of v is known exactly; one at a greater distance is popped after v in any order and
// never replaces it (an equal distance never does). A node outside the bound is reached only
// through the node of the bound beside it, so it is no candidate either. The full search pops
// the targets at the last one's distance in its own order: when the caller needs the last one,
// it must be the only target at that distance.
bool MsgRouter::paths_forced(const RouterNode* root, const NodeRefs& targets,
                             const RouterNode* last, bool need_last) {
  int64_t far = last->dist(0);
  ++m_check_stamp;
  for (RouterNode* t : targets) {
    if (need_last && t != last && t->dist(0) == far) return false;
    for (RouterNode* w = t; w != root;) {
      int32_t iw = w->m_index;
      if (m_checked[static_cast<size_t>(iw)] == m_check_stamp) break;
      m_checked[static_cast<size_t>(iw)] = m_check_stamp;
      RouterEdge* e = w->pred(0);
      if (!e || !w->item(0)) return false;
      RouterNode* v = e->other(w);
      int64_t dv = v->dist(0);
      int64_t dw = w->dist(0);
      if (dw - dv <= 0) return false;
      for (RouterEdge* f = m_graph.first_adj_edge(w); f; f = m_graph.next_adj_edge(f, w)) {
        RouterNode* u = f->other(w);
        if (u == v || u->is_proxy()) continue;
        if (u->dist(0) == dv && dv + f->cost(u) == dw) return false;
      }
      w = v;
    }
  }
  return true;
}

// ---- flow searches ----

// The bound of t and the sources holds every flow unit: a residual path that leaves it crosses
// into a part hanging at one node x and must come back to x's entry half, which costs at least
// the internal arc of a node out there, while x's own backward internal arc (x carries flow when
// its exit half is reached first) costs less. So the halves inside keep their distances and
// potentials, and no half outside ties with one inside. Only the queue's tie order can differ;
// each search checks it, and the record order is checked once the units are sent.
bool MsgRouter::send_bounded(RouterMsg* rm, const NodeRefs& sources, int start, RouterNode* t,
                             int32_t k, NodeList& touched, NodeRefs& sent) {
  if (!s_bounded) return false;
  prepare_bound();
  if (!m_bound.usable() || !m_bound.mark(t, sources)) {
    ++s_counts.flow_full;
    return false;
  }
  m_keep_flags = true;
  m_old_flags.clear();
  bool kept = send_units(rm, sources, start, t, k, touched, sent, true) &&
              first_pops_ordered(touched);
  m_keep_flags = false;
  if (kept) {
    ++s_counts.flow_kept;
    return true;
  }
  ++s_counts.flow_full;
  // Back to the state before the first unit: every flow and potential lies on a touched node or
  // its edges; the edge flags are put back newest first. An edge left on the flagged list with
  // no flags is cleared again at the end of the message, which changes nothing.
  while (RouterNode* n = touched.pop_front()) {
    n->m_flow = 0;
    n->m_pot(0) = 0;
    n->m_pot(1) = 0;
    for (RouterEdge* e = m_graph.first_adj_edge(n); e; e = m_graph.next_adj_edge(e, n))
      e->m_flow = 0;
  }
  for (size_t i = m_old_flags.size(); i-- > 0;)
    m_old_flags[i].first->m_flags = m_old_flags[i].second;
  m_old_flags.clear();
  sent.clear();
  return false;
}

// The full search pops every half nearer than t, in either order, and then those at t's distance
// in its own order: only t may lie there. A half at t's distance other than t is either popped
// already or still queued (one reached over a step of no cost from a queued one is queued later,
// so the first such is queued now).
bool MsgRouter::flow_search_forced(SearchQueue& queue, const RouterNode* t) {
  int64_t far = t->dist(0);
  for (QueueItem* item : queue.popped())
    if (item->m_prio >= far && item->m_node != t) return false;
  if (QueueItem* next = queue.pop_min()) {
    queue.spare().append(next);
    if (next->m_prio <= far) return false;
  }
  int o = 0;
  for (const RouterNode* w = t;;) {
    RouterEdge* e = w->pred(o);
    if (!e) return true;
    if (!flow_pred_forced(w, o)) return false;
    if (e != INTERNAL_ARC) w = e->other(w);
    o = 1 - o;
  }
}

// Half (w, o) took its predecessor from the first popped half that reached its distance. That is
// decided whatever the tie order when the predecessor is the only half at its distance that
// reaches w's distance over an arc of the residual graph (halves nearer than it would have been
// popped before it and taken w first).
bool MsgRouter::flow_pred_forced(const RouterNode* w, int o) {
  RouterEdge* p = w->pred(o);
  int m = 1 - o;
  const RouterNode* pu = p == INTERNAL_ARC ? w : p->other(w);
  int64_t du = pu->dist(m);
  int64_t dw = w->dist(o);
  if (du > dw) return false;
  // The internal arc: forward from the entry half always, backward when the node carries flow.
  if (p != INTERNAL_ARC && (o == 1 || w->m_flow > 0) && w->item(m) && w->dist(m) == du) {
    int64_t cost;
    if (o == 1)
      cost = w->m_flow == 0 ? 1 : REUSE_COST;
    else
      cost = w->m_flow == 1 ? -1 : -static_cast<int64_t>(REUSE_COST);
    if (w->pot(o) - w->pot(m) + cost + du == dw) return false;
  }
  for (RouterEdge* f = m_graph.first_adj_edge(w); f; f = m_graph.next_adj_edge(f, w)) {
    if (f == p) continue;
    const RouterNode* u = f->other(w);
    if (u->is_proxy() || !m_bound.contains(u) || !u->item(m) || u->dist(m) != du) continue;
    int64_t cost;
    if (m == 0) {
      int32_t back = f->flow_from(w);
      if (back <= 0) continue;
      cost = back == 1 ? -static_cast<int64_t>(f->cost(w)) : -static_cast<int64_t>(REUSE_COST);
    } else {
      cost = f->flow_from(u) > 0 ? REUSE_COST : f->cost(u);
    }
    if (w->pot(o) - u->pot(m) + cost + du == dw) return false;
  }
  return true;
}

void MsgRouter::note_first_pop(const RouterNode* u, int64_t d) {
  size_t i = static_cast<size_t>(u->m_index);
  m_pop_round[i] = m_flow_round;
  m_pop_dist[i] = d;
}

// The records and log lines follow the touched list, the order of first pop. Within the bound
// the same nodes are first popped in the same search at the same distance as in the full search;
// only nodes at one point may come in another order, so the nodes that give records must not
// share one.
bool MsgRouter::first_pops_ordered(const NodeList& touched) {
  bool have = false;
  int32_t round = 0;
  int64_t dist = 0;
  for (const RouterNode* n : touched) {
    bool gives = n->m_flow > 1;
    for (RouterEdge* e = RouterGraph::first_out_edge(n); e && !gives;
         e = RouterGraph::next_out_edge(e))
      if (e->m_flow > 1 || e->m_flow < -1) gives = true;
    if (!gives) continue;
    size_t i = static_cast<size_t>(n->m_index);
    if (have && m_pop_round[i] == round && m_pop_dist[i] == dist) return false;
    have = true;
    round = m_pop_round[i];
    dist = m_pop_dist[i];
  }
  return true;
}
