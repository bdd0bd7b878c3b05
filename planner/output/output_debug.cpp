// The <DebugInfo> section of the planning output, written when the input's DebugInfo asks for a
// receive or transmit listing: the redundancy conflicts of routing, then per switch and port the
// occupation per phase, summary periods and the frames grouped by reduction level and phase.
// The section consumes what it reports: the Bottleneck records move into the writer and are
// freed as they are written, and a listed direction's entries are freed after its listing.
// Invariant: nothing written after this section may need the entries or the conflicts.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "Morvik/array.h"
#include "Morvik/assertion.h"
#include "Morvik/list_sort.h"
#include "Morvik/listbase.h"
#include "planner/model/problem.h"
#include "planner/model/solution.h"
#include "planner/output/output_writer.h"

namespace {

const int32_t NO_START = 0x7fffffff;

int32_t frame_end(int32_t t, int32_t length) {
  return fit_int32(static_cast<int64_t>(t) + length, "output time out of the 32-bit range");
}

// Byte by byte as unsigned characters, a prefix first.
int name_compare(const morvik::string& a, const morvik::string& b) {
  size_t la = static_cast<size_t>(a.length());
  size_t lb = static_cast<size_t>(b.length());
  int c = memcmp(a.c_str(), b.c_str(), std::min(la, lb));
  if (c != 0) return c;
  return la < lb ? -1 : la > lb ? 1 : 0;
}

struct BottleneckLess {
  bool less_than(const Bottleneck* a, const Bottleneck* b) const {
    int c = name_compare(a->get_switch()->m_name, b->get_switch()->m_name);
    if (c != 0) return c < 0;
    int16_t ka = static_cast<int16_t>(a->m_kind);
    int16_t kb = static_cast<int16_t>(b->m_kind);
    if (ka != kb) return ka < kb;
    if (a->is_port()) return a->port()->m_nr < b->port()->m_nr;
    return false;
  }
};

struct BottleneckMsgLess {
  bool less_than(const Bottleneck* a, const Bottleneck* b) const {
    if (a->m_msg->m_msg_id != b->m_msg->m_msg_id) return a->m_msg->m_msg_id < b->m_msg->m_msg_id;
    const Switch* sa = a->get_switch();
    const Switch* sb = b->get_switch();
    if (sa == sb) return static_cast<int16_t>(a->m_kind) < static_cast<int16_t>(b->m_kind);
    return name_compare(sa->m_name, sb->m_name) < 0;
  }
};

struct PhaseGroupLess {
  bool less_than(const PhaseGroup* a, const PhaseGroup* b) const {
    return a->m_phase->m_index < b->m_phase->m_index;
  }
};

struct Span {
  int32_t start = NO_START;
  int32_t end = -1;
  void add(int32_t b, int32_t f) {
    start = std::min(start, b);
    end = std::max(end, f);
  }
};

void widen(int32_t& start, int32_t& end, int32_t s, int32_t e) {
  start = std::min(start, s);
  end = std::max(end, e);
}

}  // namespace

void PlanningOutputWriter::write_debug_info() {
  if (!show(SHOW_RX_PORT) && !show(SHOW_TX_PORT)) return;
  start_element("DebugInfo", CLOSED_TAG);
  write_bottlenecks();
  start_element("Switches", CLOSED_TAG);
  for (Switch* s : m_prob->m_switches) write_switch_debug(s);
  end_element();
  end_element(true);
}

void PlanningOutputWriter::write_bottlenecks() {
  // A branch switch of the single-ring check has neither a conflict switch nor a port to show;
  // such records stay with the Solution, which frees them.
  morvik::islist<Bottleneck>& all = m_sol->m_bottlenecks;
  morvik::islist<Bottleneck> list;
  morvik::islist<Bottleneck> branches;
  while (Bottleneck* b = all.pop_front())
    (b->m_kind == Bottleneck::BRANCH_SWITCH ? branches : list).append(b);
  all.concat(branches);
  // Should a check fail below, the records not yet moved go back to the Solution.
  struct Restore {
    morvik::islist<Bottleneck>& from;
    morvik::islist<Bottleneck>& to;
    ~Restore() noexcept(false) { to.concat(from); }
  } restore{list, all};
  if (list.empty()) return;

  start_element("Bottlenecks", CLOSED_TAG);
  morvik::list_sort(list, BottleneckLess());
  int n_sw = 0;
  int n_port = 0;
  const Switch* cs = nullptr;
  const Port* cp = nullptr;
  while (Bottleneck* r = list.pop_front()) {
    bool at_switch = r->m_kind == Bottleneck::AT_SWITCH;
    if (at_switch) {
      ++n_sw;
      cs = r->get_switch();
    } else {
      ++n_port;
      cp = r->port();
    }
    m_switch_bottlenecks(r->m_target->m_index).append(r);
    const Bottleneck* next = list.first();
    bool closes = !next || next->m_kind != r->m_kind ||
                  (at_switch ? next->get_switch() != r->get_switch() : next->port() != r->port());
    if (!closes) continue;
    if (at_switch) {
      if (current_is("Switch")) end_element();
      start_element("Switch", OPEN_TAG);
      attribute("Name", cs->m_name.c_str());
      attribute("Msgs", n_sw);
      n_sw = 0;
    } else {
      if (r->get_switch() != cs) {
        cs = r->get_switch();
        if (current_is("Switch")) end_element();
        start_element("Switch", OPEN_TAG);
        attribute("Name", cs->m_name.c_str());
        attribute("Msgs", n_sw);
      }
      start_element(r->m_kind == Bottleneck::AT_RX_PORT ? "RxPort" : "TxPort", OPEN_TAG);
      attribute("Nr", cp->m_nr);
      attribute("Msgs", n_port);
      end_element();
      n_port = 0;
    }
  }
  if (current_is("Switch")) end_element();
  end_element(true);
}

void PlanningOutputWriter::write_non_disjunctive_messages(Switch* s) {
  morvik::islist<Bottleneck>& list = m_switch_bottlenecks(s->m_index);
  if (list.empty()) return;
  morvik::list_sort(list, BottleneckMsgLess());
  start_element("NonDisjunctiveMessages", CLOSED_TAG);
  const Message* cm = nullptr;
  const Switch* cs = nullptr;
  while (Bottleneck* r = list.pop_front()) {
    const Message* m = r->m_msg;
    const Switch* w = r->get_switch();
    bool quobel = w->m_type->m_quobel_sync && m->m_sync != 0;
    if (m != cm) {
      if (current_is("Switch")) end_element();
      if (current_is("Msg")) end_element();
      start_element("Msg", OPEN_TAG);
      attribute("MsgId", m->m_msg_id);
      cm = m;
      cs = nullptr;
    }
    if (w != cs) {
      if (current_is("Switch")) end_element();
      int u = r->m_kind == Bottleneck::AT_SWITCH ? static_cast<int16_t>(r->m_count) : 0;
      start_element("Switch", OPEN_TAG);
      attribute("Name", w->m_name.c_str());
      attribute("Used", u);
      if (quobel && u != 0) attribute("Quobel_Sync", static_cast<int>(m->m_sync));
      cs = w;
    }
    if (r->is_port()) {
      start_element(r->m_kind == Bottleneck::AT_RX_PORT ? "RxPort" : "TxPort", OPEN_TAG);
      attribute("Nr", r->port()->m_nr);
      attribute("Used", static_cast<int>(r->m_count));
      if (quobel) attribute("Quobel_Sync", static_cast<int>(m->m_sync));
      end_element();
    }
    morvik::mem_delete(r);
  }
  if (current_is("Switch")) end_element();
  if (current_is("Msg")) end_element();
  end_element();
}

void PlanningOutputWriter::write_summary_periods(Switch* s, Port* p) {
  Span rx;
  Span tx;
  Span local;
  for (Port* q : s->m_ports) {
    if (p && q != p) continue;
    for (PortTimeEntry* e : rx_times(q)) {
      int32_t f = frame_end(e->m_time, e->frame_length());
      rx.add(e->m_time, f);
      if (receiver_at(e->message(), s)) local.add(e->m_time, f);
    }
    for (PortTimeEntry* e : tx_times(q)) {
      int32_t f = frame_end(e->m_time, e->frame_length());
      tx.add(e->m_time, f);
      if (is_sender_at(e->message(), s)) local.add(e->m_time, f);
    }
  }
  write_period("LocalPeriod", local.start, local.end, SHOW_LOCAL_PERIOD);
  write_period("RxPeriod", rx.start, rx.end, SHOW_RX_PERIOD);
  write_period("TxPeriod", tx.start, tx.end, SHOW_TX_PERIOD);
  write_period("TxRxPeriod", std::min(rx.start, tx.start), std::max(rx.end, tx.end),
               SHOW_TXRX_PERIOD);
}

void PlanningOutputWriter::write_phase_periods(PhaseGroup* g) {
  write_period("LocalPeriod", g->m_local_start, g->m_local_end);
  write_period("TxRxPeriod", g->m_txrx_start, g->m_txrx_end);
}

void PlanningOutputWriter::write_path_periods(PhaseGroup* g) {
  for (const PhaseGroup* a = g->m_parent; a; a = a->m_parent) {
    widen(g->m_local_start, g->m_local_end, a->m_local_start, a->m_local_end);
    widen(g->m_txrx_start, g->m_txrx_end, a->m_txrx_start, a->m_txrx_end);
  }
  write_period("PathLocalPeriod", g->m_local_start, g->m_local_end);
  write_period("PathTxRxPeriod", g->m_txrx_start, g->m_txrx_end);
}

PhaseGroup* PlanningOutputWriter::group_of(MsgPhase* ph) {
  PhaseGroup*& slot = m_group_of_phase(ph->m_index);
  if (slot) return slot;
  PhaseGroup* parent = nullptr;
  if (ph->m_parent) {
    parent = group_of(ph->m_parent);
    parent->m_leaf = 0;
  }
  PhaseGroup* g = morvik::mem_new<PhaseGroup>(PhaseGroup::SITE, parent, ph);
  m_group_of_phase(ph->m_index) = g;
  m_phase_groups.append(g);
  return g;
}

void PlanningOutputWriter::group_entries(morvik::islist<PortTimeEntry>& list, Switch* s, int d) {
  while (PortTimeEntry* e = list.pop_front()) {
    MsgPhase* ph = e->mess()->m_phase;
    if (!ph) {
      list.prepend(e);
      MORVIK_FATAL("a scheduled message without a phase");
    }
    PhaseGroup* g = group_of(ph);
    const Message* m = e->message();
    bool local = d == 1 ? is_sender_at(m, s) : receiver_at(m, s) != nullptr;
    g->m_entries.append(e);
    int32_t f = frame_end(e->m_time, e->frame_length());
    widen(g->m_txrx_start, g->m_txrx_end, e->m_time, f);
    if (local) widen(g->m_local_start, g->m_local_end, e->m_time, f);
  }
  // Phase indexes are unique among the groups, so ties cannot arise.
  morvik::list_sort(m_phase_groups, PhaseGroupLess());
}

// kind 0: the red begin and end of each phase; 1: the frames' own span; 2: the red activity,
// the frames' span widened by the port's groups.
void PlanningOutputWriter::write_port_phase_periods(Port* p, const char* name, int kind) {
  const int32_t phases = m_max_phases;
  start_element(name, CLOSED_TAG);
  morvik::array<int32_t> lo;
  morvik::array<int32_t> hi;
  if (phases > 0) {
    lo.init(1, phases);
    hi.init(1, phases);
  }
  for (int d = 0; d <= 1 && phases > 0; ++d) {
    morvik::islist<PortTimeEntry>& list = d == 0 ? rx_times(p) : tx_times(p);
    if (list.empty()) continue;
    lo.fill(NO_START);
    hi.fill(-1);
    for (PortTimeEntry* e : list) {
      const MsgPhase* ph = e->mess()->m_phase;
      MORVIK_ASSERT(ph, "a scheduled message without a phase");
      int32_t b0 = kind == 0 ? entry_begin_time(e, p, d == 1) : e->m_time;
      int32_t f0 =
          kind == 0 ? entry_end_time(e, p, d == 1) : frame_end(e->m_time, e->frame_length());
      for (int32_t phi : ph->m_last_phases) {
        int32_t b = kind == 2 ? std::min(b0, port_group_time(p, phi, d, 0)) : b0;
        int32_t f = kind == 2 ? std::max(f0, port_group_time(p, phi, d, 1)) : f0;
        widen(lo(phi), hi(phi), b, f);
      }
    }
    for (int32_t phi = 1; phi <= phases; ++phi) {
      if (hi(phi) == -1) continue;
      start_element(d == 0 ? "RxPeriod" : "TxPeriod", OPEN_TAG);
      attribute("Phase", phi);
      attribute("Start", lo(phi));
      attribute("End", hi(phi));
      attribute("Duration", fit_int32(static_cast<int64_t>(hi(phi)) - lo(phi), "period overflows"));
      end_element();
    }
  }
  end_element();
}

void PlanningOutputWriter::write_listing(Switch* s, Port* p, int d) {
  morvik::islist<PortTimeEntry>& list = d == 0 ? rx_times(p) : tx_times(p);
  if (list.empty()) return;
  start_element(d == 0 ? "RxPort" : "TxPort", CLOSED_TAG);
  group_entries(list, s, d);
  const morvik::array<int>& r = m_prob->m_reductions;
  const bool extended = m_prob->m_write_extended_output;
  bool reduction_open = false;
  int prev_level = -1;
  for (PhaseGroup* g : m_phase_groups) {
    int lv = g->m_phase->m_level;
    if (lv != prev_level) {
      if (reduction_open) end_element();
      start_element_attr("Reduction", "Nr", r(r.low() + lv), CLOSED_TAG);
      reduction_open = true;
      prev_level = lv;
    }
    if (g->m_entries.empty()) continue;
    start_element("Phase", OPEN_TAG);
    attribute("Nr", static_cast<int>(g->m_phase->m_nr));
    attribute("Leaf", g->m_leaf == 1);
    close_start_tag();
    if (show(SHOW_PHASE_SUMMARY)) write_phase_periods(g);
    if (g->m_leaf == 1 && show(SHOW_PATH_SUMMARY)) write_path_periods(g);
    for (PortTimeEntry* e : g->m_entries) {
      const Message* m = e->message();
      start_element("Msg", OPEN_TAG);
      attribute("MsgId", e->msg_id());
      attribute("PathId", e->mess()->m_id);
      const Subframe* sf = e->subframe();
      if (extended && m->has_subframes() && sf && sf->m_dfp->m_sf_id != -1)
        attribute("SFId", sf->m_dfp->m_sf_id);
      int64_t t = e->m_time;
      if (d == 0 && e->m_tx) t += e->m_delay;
      if (d == 1 && !e->m_tx) t -= e->m_delay;
      attribute("Time", fit_int32(t, "output time out of the 32-bit range"));
      end_element();
    }
    end_element();
  }
  while (PhaseGroup* g = m_phase_groups.pop_front()) {
    m_group_of_phase(g->m_phase->m_index) = nullptr;
    morvik::mem_delete(g);
  }
  if (reduction_open) end_element();
  end_element();
}

void PlanningOutputWriter::write_switch_debug(Switch* s) {
  start_element_attr("Switch", "Name", s->m_name.c_str(), CLOSED_TAG);
  if (show(SHOW_SWITCH_SUMMARY)) {
    write_non_disjunctive_messages(s);
    write_summary_periods(s, nullptr);
  }
  for (Port* p : s->m_ports) {
    if (rx_times(p).empty() && tx_times(p).empty()) continue;
    start_element_attr("Port", "Nr", p->m_nr, CLOSED_TAG);
    // An extra transmit port has no link whose delay could bound the lag.
    start_element("MinTimeLag", OPEN_TAG);
    attribute("Value", p->m_link ? p->m_link->transfer_delay(p) : 0);
    end_element();
    write_port_phase_periods(p, "RedBeginEndByPhase", 0);
    write_port_phase_periods(p, "TxRxPeriodsByPhase", 1);
    write_port_phase_periods(p, "RedActivityByPhase", 2);
    if (show(SHOW_PORT_SUMMARY)) write_summary_periods(s, p);
    if (show(SHOW_RX_PORT)) write_listing(s, p, 0);
    if (show(SHOW_TX_PORT)) write_listing(s, p, 1);
    end_element();
  }
  end_element();
}
