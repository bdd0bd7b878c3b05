// Routing of dynamically packed (DFP) frames: a non-redundant frame as one chain through all of its
// stations, a redundant one as two flow paths along the chain in both directions of a ring, and
// the Subframe records of each chain: their order (far end first), the switch each part of the
// frame leaves from, lengths, durations, padding and timeshifts. Only pass 0 routes DFP frames.
// Each of a redundant frame's two paths carries every subframe: a frame whose paths cannot all
// run along its chain is reported and left unrouted rather than planned with a station unserved.
#include <cstdint>
#include <vector>

#include "Morvik/assertion.h"
#include "Morvik/list_sort.h"
#include "Morvik/memory.h"
#include "planner/model/error.h"
#include "planner/route/router.h"

namespace {

const Problem& problem() {
  MORVIK_ASSERT(Problem::s_instance, "no problem exists");
  return *Problem::s_instance;
}

Switch* station_switch(const DfpSubframe* sf) {
  MORVIK_ASSERT(sf->m_station, "DFP subframe without station");
  return sf->m_station->m_switch;
}

bool is_station_switch(const Message* m, const Switch* s) {
  for (const DfpSubframe* sf : m->m_subframes)
    if (sf->m_station && sf->m_station->m_switch == s) return true;
  return false;
}

// Order numbers along the chain, kept in the nodes' flow words: the far end first.
struct NearerFarEnd {
  bool less_than(const Subframe* a, const Subframe* b) const {
    return a->m_node->m_flow < b->m_node->m_flow;
  }
};

// Whether the subframe is one of the redundant partner's copies.
bool is_copy(Message* m, const DfpSubframe* f) {
  for (DfpSubframe* c : m->m_red_subframes)
    if (c == f) return true;
  return false;
}

Receiver* receiver_of(Station* s) { return s ? s->as_receiver() : nullptr; }

int32_t fit(int64_t v) { return fit_int32(v, "DFP frame length out of the 32-bit range"); }

void report_frame(int nr, const Message* m, const Switch* s) {
  ErrorList& errors = ErrorList::instance();
  errors.add_param("Msg", m->m_msg_id);
  errors.add_param("Switch", s->m_name.c_str());
  errors.add(nr);
}

void report_illegal_topology(const Message* m, const RouterNode* v) {
  report_frame(52, m, v->m_switch);
}

// The chain search waits for one target per subframe, and a path serves a switch once: two
// subframes at one station can be neither routed nor timed.
const Switch* repeated_station(const Message* m) {
  for (DfpSubframe* a : m->m_subframes)
    for (DfpSubframe* b = m->m_subframes.succ(a); b; b = m->m_subframes.succ(b))
      if (station_switch(a) == station_switch(b)) return station_switch(a);
  return nullptr;
}

// The controller at the other end of the chain: an inbound frame of one subframe has a single
// sender, so Message::unique_end would name its station.
Switch* controller_of(Message* m) {
  if (m->dfp_direction() == DfpSubframe::INBOUND && m->m_sources.count() < 2)
    return m->m_targets.first()->m_switch;
  return m->unique_end();
}

int32_t distinct_stations(const Message* m) {
  int32_t n = 0;
  for (DfpSubframe* a : m->m_subframes) {
    bool seen = false;
    for (DfpSubframe* b = m->m_subframes.first(); b != a; b = m->m_subframes.succ(b))
      if (station_switch(a) == station_switch(b)) seen = true;
    if (!seen) ++n;
  }
  return n;
}

// The switches of a path from its station end (where an inbound frame starts and an outbound one
// ends) towards the controller, the controller left out.
std::vector<RouterNode*> from_station_end(const RoutePath* p, bool inbound) {
  std::vector<RouterNode*> nodes;
  if (inbound) {
    for (PathHop* h = p->m_hops.last(); h; h = p->m_hops.pred(h))
      nodes.push_back(h->from_node());
  } else {
    for (const PathHop* h : p->m_hops) nodes.push_back(h->m_node);
  }
  return nodes;
}

// The first station, in subframe order, that the path does not pass; null when it passes all.
// Only the chain of a non-redundant frame is held to an unbroken run of stations at its end: a
// redundant frame's path may cross a plain switch between two of them.
const Switch* unserved_station(Message* m, const RoutePath* p, bool inbound) {
  std::vector<RouterNode*> nodes = from_station_end(p, inbound);
  for (DfpSubframe* sf : m->m_subframes) {
    bool on_path = false;
    for (RouterNode* v : nodes)
      if (v->m_switch == station_switch(sf)) on_path = true;
    if (!on_path) return station_switch(sf);
  }
  return nullptr;
}


}  // namespace

void MsgRouter::route_dfp_chain(RouterMsg* rm, PathListBase& paths) {
  Message* m = rm->m_msg;
  m_msg_id = m->m_msg_id;
  if (const Switch* s = repeated_station(m)) {
    report_frame(78, m, s);
    return;
  }
  bool outbound = m->dfp_direction() == DfpSubframe::OUTBOUND;
  // The chain grows from the controller. With a redundant partner the end accessors name a
  // station instead, and a search rooted at a station finds that station first: its chain would
  // end short of the controller, or be no chain at all for a frame of one subframe.
  Switch* rs = outbound ? m->first_source_switch()
                        : m->m_targets.empty() ? nullptr : m->m_targets.first()->m_switch;
  MORVIK_ASSERT(rs, "DFP message without controller");
  RouterNode* root = node_of(rs);
  NodeRefs stations;
  for (DfpSubframe* sf : m->m_subframes) {
    RouterNode* v = node_of(station_switch(sf));
    rm->m_subframes.append(morvik::mem_new<Subframe>(Subframe::SITE, sf, v));
    v->m_flags |= NODE_TARGET;
    stations.append(v);
  }
  ++m_search;
  // The chain starts at the station popped last: the search must name the same one.
  RouterNode* far = path_tree(root, rm->m_subframes.count(), stations, true);
  if (!far) {
    // Notice 39 has named each station out of reach: the frame stays unrouted.
    for (Subframe* ssf : rm->m_subframes) ssf->m_node->m_flags &= ~NODE_TARGET;
    return;
  }
  MORVIK_ASSERT_TEXT(far->pred(0), "far_away && far_away->back() != 0", "unreached target");
  // The stations must form one unbroken run at the far end of the chain.
  bool broken = false;
  for (RouterNode* v = far; v && v != root; v = v->pred(0)->other(v)) {
    v->m_flags |= NODE_ON_CHAIN;
    if (!v->is_target())
      broken = true;
    else if (broken)
      report_illegal_topology(m, v);
  }
  // A station on another branch is never reached by the chain either.
  for (Subframe* ssf : rm->m_subframes)
    if (!(ssf->m_node->m_flags & NODE_ON_CHAIN)) report_illegal_topology(m, ssf->m_node);
  int32_t number = 0;
  for (RouterNode* v = far; v; v = v->pred(0) ? v->pred(0)->other(v) : nullptr) {
    v->m_flags &= ~NODE_ON_CHAIN;
    v->m_flow = number++;
    if (v == root) break;
  }
  morvik::list_sort(rm->m_subframes, NearerFarEnd());
  for (RouterNode* v = far; v; v = v->pred(0) ? v->pred(0)->other(v) : nullptr) {
    v->m_flow = 0;
    if (v == root) break;
  }
  set_subframe_senders(rm);
  set_timeshift_and_lengths(rm);
  for (Subframe* ssf : rm->m_subframes) ssf->m_node->m_flags &= ~NODE_TARGET;
  if (!outbound) {
    // The walk must start at the controller: each node's predecessor becomes the edge towards far.
    RouterEdge* towards_far = nullptr;
    RouterNode* v = far;
    while (v) {
      RouterEdge* e = v == root ? nullptr : v->pred(0);
      v->set_pred(0, towards_far);
      towards_far = e;
      v = e ? e->other(v) : nullptr;
    }
  }
  RoutePath* path = morvik::mem_new<RoutePath>(RoutePath::SITE, 0, 0);
  paths.append(path);
  augment_path(rm, outbound ? far : root, 0, path);
  set_deltas(rm, path);
  link_hops(path);
}

void MsgRouter::route_dfp_redundant(RouterMsg* rm, PathListBase& paths) {
  Message* m = rm->m_msg;
  m_msg_id = m->m_msg_id;
  if (const Switch* s = repeated_station(m)) {
    report_frame(78, m, s);
    return;
  }
  for (DfpSubframe* sf : m->m_subframes)
    rm->m_subframes.append(
        morvik::mem_new<Subframe>(Subframe::SITE, sf, node_of(station_switch(sf))));
  for (DfpSubframe* sf : m->m_red_subframes)
    rm->m_red_subframes.append(
        morvik::mem_new<Subframe>(Subframe::SITE, sf, node_of(station_switch(sf))));
  rm->m_subframes.reverse();
  rm->m_red_subframes.reverse();
  ++m_search;
  PathList found;
  if (rm->inbound_dfp())
    route_dfp_inbound(rm, found);
  else
    route_dfp_outbound(rm, found);
  if (!keep_two_paths(m, found)) {
    // Named by the first station that a path along the chain leaves out.
    const Switch* s = nullptr;
    for (RoutePath* p : found)
      if (!s) s = unserved_station(m, p, rm->inbound_dfp());
    found.destroy();
    if (!route_dfp_around_run(rm, found)) {
      rm->m_bottlenecks.destroy();
      report_frame(79, m, s ? s : station_switch(m->m_subframes.first()));
      return;
    }
  }
  paths.concat(found);
  ring_check(rm, paths);
  set_subframe_senders(rm);
  flip_check(rm, paths);
  order_along_paths(rm, paths);
  set_timeshift_and_lengths(rm);
}

// The conflict status goes to the message's last Receiver: for an inbound frame the stations are
// its senders, which have no receiver record. A frame of one station needs one flow only.
void MsgRouter::route_dfp_inbound(RouterMsg* rm, PathListBase& paths) {
  Message* m = rm->m_msg;
  RouterNode* t = node_of(controller_of(m));
  Receiver* r = m->m_targets.last();
  Switch* last = m->last_source_switch();
  Switch* first = m->first_source_switch();
  MORVIK_ASSERT(last && first, "DFP subframe without station");
  NodeRefs from_last;
  from_last.append(node_of(last));
  k_paths(rm, from_last, t, r, 2, paths);
  if (first == last) return;
  NodeRefs from_first;
  from_first.append(node_of(first));
  k_paths(rm, from_first, t, r, 2, paths);
}

void MsgRouter::route_dfp_outbound(RouterMsg* rm, PathListBase& paths) {
  Message* m = rm->m_msg;
  NodeRefs source;
  source.append(node_of(m->unique_end()));
  Switch* last = m->last_target_switch();
  Switch* first = m->first_target_switch();
  MORVIK_ASSERT(last && first, "DFP subframe without station");
  k_paths(rm, source, node_of(last), receiver_of(m->last_receiver()), 2, paths);
  if (first == last) return;
  k_paths(rm, source, node_of(first), receiver_of(m->first_receiver(true)), 2, paths);
}

namespace {

// The pair in its order: inbound, the second path starts at the station of the first subframe;
// outbound, the first path ends at the station of the last; each when the other path does not.
void order_pair(const Message* m, PathListBase& two) {
  RoutePath* p1 = two.first();
  RoutePath* p2 = two.last();
  bool exchange;
  if (m->dfp_direction() == DfpSubframe::INBOUND) {
    const Switch* s = station_switch(m->m_subframes.first());
    exchange = p2->last_hop()->tx_port()->m_switch != s && p1->last_hop()->tx_port()->m_switch == s;
  } else {
    const Switch* s = station_switch(m->m_subframes.last());
    exchange =
        p1->first_hop()->rx_port()->m_switch != s && p2->first_hop()->rx_port()->m_switch == s;
  }
  if (exchange) two.reverse();
}

}  // namespace

bool MsgRouter::keep_two_paths(Message* m, PathListBase& paths) {
  bool inbound = m->dfp_direction() == DfpSubframe::INBOUND;
  PathList kept;
  bool one_station = distinct_stations(m) == 1;
  if (one_station) {
    // With one station every path runs along the chain: the two of the only flow.
    while (kept.count() < 2 && !paths.empty()) kept.append(paths.pop_front());
  }
  while (RoutePath* p = paths.pop_front()) {
    bool along;
    if (inbound)
      along = p->last_hop() && is_station_switch(m, p->last_hop()->m_node->m_switch);
    else
      along = p->m_hops.count() >= 2 && is_station_switch(m, p->m_hops.second()->m_node->m_switch);
    if (along && !one_station)
      kept.append(p);
    else
      morvik::mem_delete(p);
  }
  bool along = kept.count() == 2;
  for (RoutePath* p : kept)
    if (unserved_station(m, p, inbound)) along = false;
  if (!along) {
    paths.concat(kept);
    return false;
  }
  order_pair(m, kept);
  paths.concat(kept);
  return true;
}

namespace {

// The stations in the order of the line of links that joins them, from one end to the other, and
// the link between each two; empty when they form no such line (a station off the run, a branch,
// a circle).
struct StationLine {
  std::vector<RouterNode*> nodes;
  std::vector<RouterEdge*> edges;
};

bool is_station_node(const Message* m, const RouterNode* v) { return is_station_switch(m, v->m_switch); }

StationLine station_line(RouterGraph& g, Message* m, MsgRouter& r) {
  StationLine line;
  // An end: the first station, in subframe order, with at most one station beside it.
  RouterNode* end = nullptr;
  for (DfpSubframe* sf : m->m_subframes) {
    RouterNode* v = r.node_of(station_switch(sf));
    int32_t beside = 0;
    for (RouterEdge* e = g.first_adj_edge(v); e; e = g.next_adj_edge(e, v))
      if (is_station_node(m, e->other(v))) ++beside;
    if (beside <= 1) {
      end = v;
      break;
    }
  }
  if (!end) return line;
  RouterNode* v = end;
  RouterNode* before = nullptr;
  while (v) {
    line.nodes.push_back(v);
    RouterNode* next = nullptr;
    RouterEdge* via = nullptr;
    for (RouterEdge* e = g.first_adj_edge(v); e; e = g.next_adj_edge(e, v)) {
      RouterNode* w = e->other(v);
      if (w == before || !is_station_node(m, w)) continue;
      if (next && w != next) return StationLine();  // a branch
      if (!next) {
        next = w;
        via = e;
      }
    }
    for (RouterNode* seen : line.nodes)
      if (seen == next) return StationLine();  // a circle
    if (next) line.edges.push_back(via);
    before = v;
    v = next;
  }
  if (static_cast<int32_t>(line.nodes.size()) != distinct_stations(m)) return StationLine();
  return line;
}

// The path through the nodes in order (from its source to its target) over the edges between
// them: each node's predecessor is set along it and the hops are taken as a search would.
RoutePath* path_along(MsgRouter& r, RouterMsg* rm, const std::vector<RouterNode*>& nodes,
                      const std::vector<RouterEdge*>& edges) {
  nodes.front()->set_pred(0, nullptr);
  for (size_t i = 1; i < nodes.size(); ++i) nodes[i]->set_pred(0, edges[i - 1]);
  ++r.m_search;
  RoutePath* path = morvik::mem_new<RoutePath>(RoutePath::SITE, 1, -1);
  r.augment_path(rm, nodes.back(), 0, path);
  r.set_deltas(rm, path);
  r.link_hops(path);
  return path;
}

}  // namespace

// The frame enters the run of stations at either end and crosses it to the other: the ways from
// both ends to the controller are one flow from two sources, through no station inside the run.
bool MsgRouter::route_dfp_around_run(RouterMsg* rm, PathListBase& paths) {
  Message* m = rm->m_msg;
  bool inbound = rm->inbound_dfp();
  StationLine line = station_line(m_graph, m, *this);
  if (line.nodes.size() < 2) return false;
  // The flows that gave no chain leave their Bottlenecks and free edges behind.
  rm->m_bottlenecks.destroy();
  reset_edge_flags();
  RouterNode* ends[2] = {line.nodes.front(), line.nodes.back()};
  std::vector<RouterNode*> inside;
  for (size_t i = 1; i + 1 < line.nodes.size(); ++i)
    if (!line.nodes[i]->is_proxy()) inside.push_back(line.nodes[i]);
  for (RouterNode* v : inside) v->m_flags |= NODE_PROXY;
  NodeRefs sources;
  sources.append(ends[0]);
  sources.append(ends[1]);
  PathList ways;
  ++m_search;
  k_paths(rm, sources, node_of(controller_of(m)), m->m_targets.last(), 2, ways);
  for (RouterNode* v : inside) v->m_flags &= ~NODE_PROXY;
  // Each way: its nodes from the end of the run to the controller, and the edges between.
  std::vector<RouterNode*> way_nodes[2];
  std::vector<RouterEdge*> way_edges[2];
  for (RoutePath* w : ways) {
    RouterNode* start = w->last_hop() ? w->last_hop()->from_node() : nullptr;
    int i = start == ends[0] ? 0 : start == ends[1] ? 1 : -1;
    if (i < 0 || !way_nodes[i].empty()) return false;
    for (PathHop* h = w->m_hops.last(); h; h = w->m_hops.pred(h)) {
      way_nodes[i].push_back(h->from_node());
      way_edges[i].push_back(h->m_edge);
    }
    way_nodes[i].push_back(w->first_hop()->m_node);
    for (size_t j = 1; j < way_nodes[i].size(); ++j)
      if (is_station_node(m, way_nodes[i][j])) return false;
  }
  if (way_nodes[0].empty() || way_nodes[1].empty()) return false;
  // Path i crosses the run towards end i and leaves it there (inbound), or reaches end 1 - i and
  // crosses the run from there (outbound); either way its frame passes every station.
  for (int i = 0; i < 2; ++i) {
    std::vector<RouterNode*> nodes;
    std::vector<RouterEdge*> edges;
    if (inbound) {
      std::vector<RouterNode*> run = line.nodes;
      std::vector<RouterEdge*> links = line.edges;
      if (i == 0) {
        run.assign(line.nodes.rbegin(), line.nodes.rend());
        links.assign(line.edges.rbegin(), line.edges.rend());
      }
      nodes = run;
      edges = links;
      nodes.insert(nodes.end(), way_nodes[i].begin() + 1, way_nodes[i].end());
      edges.insert(edges.end(), way_edges[i].begin(), way_edges[i].end());
    } else {
      int e = 1 - i;
      nodes.assign(way_nodes[e].rbegin(), way_nodes[e].rend());
      edges.assign(way_edges[e].rbegin(), way_edges[e].rend());
      if (e == 0) {
        nodes.insert(nodes.end(), line.nodes.begin() + 1, line.nodes.end());
        edges.insert(edges.end(), line.edges.begin(), line.edges.end());
      } else {
        nodes.insert(nodes.end(), line.nodes.rbegin() + 1, line.nodes.rend());
        edges.insert(edges.end(), line.edges.rbegin(), line.edges.rend());
      }
    }
    paths.append(path_along(*this, rm, nodes, edges));
  }
  order_pair(m, paths);
  return true;
}

void MsgRouter::set_subframe_senders(RouterMsg* rm) {
  const Message* m = rm->m_msg;
  bool outbound = m->dfp_direction() == DfpSubframe::OUTBOUND;
  morvik::islist<Subframe>* lists[2] = {&rm->m_subframes, &rm->m_red_subframes};
  int count = m->has_redundant_partner() ? 2 : 1;
  for (int i = 0; i < count; ++i) {
    morvik::islist<Subframe>& list = *lists[i];
    if (!outbound) {
      for (Subframe* ssf : list) ssf->m_from = station_switch(ssf->m_dfp);
      continue;
    }
    // Each subframe leaves the switch of the device before it along the chain.
    list.reverse();
    Switch* from = m->first_source_switch();
    for (Subframe* ssf : list) {
      ssf->m_from = from;
      from = station_switch(ssf->m_dfp);
    }
    list.reverse();
  }
}

void MsgRouter::flip_check(RouterMsg* rm, PathListBase& paths) {
  if (!rm->m_in_ring) return;
  Subframe* s0 = rm->m_subframes.first();
  RoutePath* p1 = paths.first();
  if (!s0 || !p1 || p1->m_hops.empty()) return;
  // The first list serves the first path when its far end is where that path starts (inbound:
  // the frame grows from the first Subframe on) or ends (outbound: the list runs far end first).
  // Only a first path that does neither takes the other list; exchanging on a match would hand
  // each path the Subframes of the other direction: lengths and timeshifts reversed along the
  // path and, outbound, a Subframe left without a MsgPort.
  bool serves;
  if (rm->inbound_dfp())
    serves = p1->last_hop()->tx_port()->m_switch == s0->m_from;
  else
    serves = p1->first_hop()->rx_port()->m_switch == s0->m_node->m_switch;
  if (serves) return;
  morvik::islist<Subframe> held;
  held.concat(rm->m_subframes);
  rm->m_subframes.concat(rm->m_red_subframes);
  rm->m_red_subframes.concat(held);
}

void MsgRouter::order_along_paths(RouterMsg* rm, PathListBase& paths) {
  Message* m = rm->m_msg;
  bool inbound = rm->inbound_dfp();
  morvik::islist<Subframe>* lists[2] = {&rm->m_subframes, &rm->m_red_subframes};
  bool moved = false;
  int i = 0;
  for (RoutePath* p : paths) {
    if (i > 1) break;
    morvik::islist<Subframe>& list = *lists[i++];
    // Order numbers from the station end; a list that already follows them stays as it is.
    std::vector<RouterNode*> nodes = from_station_end(p, inbound);
    for (size_t k = 0; k < nodes.size(); ++k) nodes[k]->m_flow = static_cast<int32_t>(k);
    bool in_order = true;
    for (Subframe* x = list.first(); x && list.succ(x); x = list.succ(x))
      if (x->m_node->m_flow > list.succ(x)->m_node->m_flow) in_order = false;
    if (!in_order) {
      morvik::list_sort(list, NearerFarEnd());
      moved = true;
      // The partner's copies are numbered from the controller along its own path, as the ring
      // check numbers them for a frame whose ids follow the ring.
      if (rm->m_in_ring && is_copy(m, list.first()->m_dfp)) {
        int32_t id = list.count();
        for (Subframe* x : list) x->m_dfp->m_sf_id = id--;
      }
    }
    for (RouterNode* v : nodes) v->m_flow = 0;
  }
  if (moved) set_subframe_senders(rm);
}

void MsgRouter::set_timeshift_and_lengths(RouterMsg* rm) {
  const Problem& p = problem();
  Message* m = rm->m_msg;
  bool outbound = m->dfp_direction() == DfpSubframe::OUTBOUND;
  morvik::islist<Subframe>* lists[2] = {&rm->m_subframes, &rm->m_red_subframes};
  int count = m->has_redundant_partner() ? 2 : 1;
  int64_t min_length = p.m_frame_min_data_length;
  auto pad = [&](Subframe* x) {
    int64_t d = min_length - x->m_length;
    if (d >= 1) {
      x->m_padding = fit(d);
      x->m_length = fit(x->m_length + d);
      x->m_duration = fit(x->m_duration + static_cast<int64_t>(p.m_byte_length_factor) * d);
    }
  };
  if (outbound) {
    Switch* controller = m->first_source_switch();
    rm->m_shrink = controller && controller->m_type->m_sf_crc16 && p.m_outbound_shrinks;
    for (int i = 0; i < count && rm->m_shrink; ++i)
      for (Subframe* x : *lists[i])
        if (!x->m_node->m_switch->m_type->m_sf_crc16) rm->m_shrink = false;
    for (int i = 0; i < count; ++i) {
      morvik::islist<Subframe>& list = *lists[i];
      list.reverse();
      Subframe* prev = nullptr;
      for (Subframe* x : list) {
        if (!prev || !rm->m_shrink)
          x->m_length = m->m_length;
        else
          x->m_length = fit(static_cast<int64_t>(prev->m_length) - p.m_sf_frame_appendix -
                            prev->m_dfp->m_length - prev->m_padding);
        x->m_duration = frame_time(p, x->m_length);
        pad(x);
        prev = x;
      }
      list.reverse();
    }
  } else {
    for (int i = 0; i < count; ++i) {
      Subframe* prev = nullptr;
      for (Subframe* x : *lists[i]) {
        int64_t a = prev ? static_cast<int64_t>(prev->m_length) - prev->m_padding
                         : static_cast<int64_t>(p.m_sf_crc16) + p.m_sf_end_delimiter;
        if (p.m_inbound_grows)
          x->m_length = fit(a + x->m_dfp->m_length + p.m_sf_frame_appendix);
        else
          x->m_length = m->m_length;
        x->m_duration = frame_time(p, x->m_length);
        pad(x);
        if (p.m_with_timeshift) {
          int64_t ts = (static_cast<int64_t>(p.m_sf_frame_appendix) + x->m_dfp->m_length) *
                           p.m_byte_length_factor +
                       (prev ? prev->m_timeshift : 0);
          x->m_timeshift = ts > 0 ? fit(ts) : 0;
        }
        prev = x;
      }
    }
  }
  int64_t d = min_length - m->m_length;
  if (d > 0) {
    m->m_padding = fit(d);
    m->m_length = fit(m->m_length + d);
    m->m_duration = frame_time(p, m->m_length);
  }
}
