// Routing of dynamically packed (DFP) frames: a non-redundant frame as one chain through all of its
// stations, a redundant one as two flow paths along the chain in both directions of a ring, and
// the Subframe records of each chain: their order (far end first), the switch each part of the
// frame leaves from, lengths, durations, padding and timeshifts. Only pass 0 routes DFP frames.
#include <cstdint>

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

Receiver* receiver_of(Station* s) { return s ? s->as_receiver() : nullptr; }

int32_t fit(int64_t v) { return fit_int32(v, "DFP frame length out of the 32-bit range"); }

void report_illegal_topology(const Message* m, const RouterNode* v) {
  ErrorList& errors = ErrorList::instance();
  errors.add_param("Msg", m->m_msg_id);
  errors.add_param("Switch", v->m_switch->m_name.c_str());
  errors.add(52);
}

}  // namespace

void MsgRouter::route_dfp_chain(RouterMsg* rm, PathListBase& paths) {
  Message* m = rm->m_msg;
  m_msg_id = m->m_msg_id;
  bool outbound = m->dfp_direction() == DfpSubframe::OUTBOUND;
  Switch* rs = outbound ? m->first_source_switch() : m->first_target_switch();
  MORVIK_ASSERT(rs, "DFP message without controller");
  RouterNode* root = node_of(rs);
  for (DfpSubframe* sf : m->m_subframes) {
    RouterNode* v = node_of(station_switch(sf));
    rm->m_subframes.append(morvik::mem_new<Subframe>(Subframe::SITE, sf, v));
    v->m_flags |= NODE_TARGET;
  }
  ++m_search;
  RouterNode* far = shortest_path_tree(root, rm->m_subframes.count());
  MORVIK_ASSERT_TEXT(far && far->pred(0), "far_away && far_away->back() != 0", "unreached target");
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
  for (DfpSubframe* sf : m->m_subframes)
    rm->m_subframes.append(
        morvik::mem_new<Subframe>(Subframe::SITE, sf, node_of(station_switch(sf))));
  for (DfpSubframe* sf : m->m_red_subframes)
    rm->m_red_subframes.append(
        morvik::mem_new<Subframe>(Subframe::SITE, sf, node_of(station_switch(sf))));
  rm->m_subframes.reverse();
  rm->m_red_subframes.reverse();
  m_msg_id = m->m_msg_id;
  ++m_search;
  if (rm->inbound_dfp())
    route_dfp_inbound(rm, paths);
  else
    route_dfp_outbound(rm, paths);
  keep_two_paths(m, paths);
  ring_check(rm, paths);
  set_subframe_senders(rm);
  flip_check(rm, paths);
  set_timeshift_and_lengths(rm);
}

// The conflict status goes to the message's last Receiver: for an inbound frame the stations are
// its senders, which have no receiver record.
void MsgRouter::route_dfp_inbound(RouterMsg* rm, PathListBase& paths) {
  Message* m = rm->m_msg;
  RouterNode* t = node_of(m->unique_end());
  Receiver* r = m->m_targets.last();
  Switch* last = m->last_source_switch();
  Switch* first = m->first_source_switch();
  MORVIK_ASSERT(last && first, "DFP subframe without station");
  NodeRefs from_last;
  from_last.append(node_of(last));
  k_paths(rm, from_last, t, r, 2, paths);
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
  k_paths(rm, source, node_of(first), receiver_of(m->first_receiver(true)), 2, paths);
}

void MsgRouter::keep_two_paths(Message* m, PathListBase& paths) {
  bool inbound = m->dfp_direction() == DfpSubframe::INBOUND;
  PathList kept;
  while (RoutePath* p = paths.pop_front()) {
    bool along;
    if (inbound)
      along = p->last_hop() && is_station_switch(m, p->last_hop()->m_node->m_switch);
    else
      along = p->m_hops.count() >= 2 && is_station_switch(m, p->m_hops.second()->m_node->m_switch);
    if (along)
      kept.append(p);
    else
      morvik::mem_delete(p);
  }
  MORVIK_ASSERT_TEXT(kept.count() == 2, "tmp_paths.size() == 2", "not exactly 2 paths");
  RoutePath* p1 = kept.first();
  RoutePath* p2 = kept.last();
  bool exchange;
  if (inbound) {
    const Switch* s = station_switch(m->m_subframes.first());
    exchange = p2->last_hop()->tx_port()->m_switch != s && p1->last_hop()->tx_port()->m_switch == s;
  } else {
    const Switch* s = station_switch(m->m_subframes.last());
    exchange =
        p1->first_hop()->rx_port()->m_switch != s && p2->first_hop()->rx_port()->m_switch == s;
  }
  if (exchange) kept.reverse();
  paths.concat(kept);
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
