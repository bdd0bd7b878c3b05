// The <Switches> section of the planning output: per switch the frames arriving at each port,
// the messages it sends (or, for DFP frames, consumes), the frame counts, its busy periods and
// the port groups of the red phase. The port groups also fill the writer's port group table and
// feed its MD5 context, which the output fingerprint folds in.
// Invariant: a SolMsg's m_ext word holds its transmit port mask at the current switch and is 0
// between switches.
#include <algorithm>
#include <cstdint>
#include <vector>
#include <cstring>
#include <string>

#include "Morvik/array.h"
#include "Morvik/assertion.h"
#include "Morvik/elist.h"
#include "planner/model/problem.h"
#include "planner/model/solution.h"
#include "planner/output/attribute_text.h"
#include "planner/output/output_writer.h"
#include "planner/output/period_groups.h"

namespace {

const int32_t NO_START = 0x7fffffff;

int32_t end_of_frame(int32_t start, int32_t length) {
  return fit_int32(static_cast<int64_t>(start) + length, "output time out of the 32-bit range");
}

// Appends the decimal digits of a phase number (never negative).
void append_number(std::string& text, int32_t v) {
  char digits[12];
  char* at = digits + sizeof digits;
  uint32_t u = static_cast<uint32_t>(v);
  do {
    *--at = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u);
  text.append(at, static_cast<size_t>(digits + sizeof digits - at));
}

// The bit of a port number in a transmit mask: the shift of the 32-bit reference, whatever the
// word size, so that TxPorts reads the same in every build.
uint32_t port_bit(int nr) { return 1u << (static_cast<unsigned>(nr) & 31u); }

struct Span {
  int32_t start = NO_START;
  int32_t end = -1;
  void add(int32_t b, int32_t f) {
    start = std::min(start, b);
    end = std::max(end, f);
  }
};

// The send time of an entry in a transmit list: a receive-marked sync entry left its previous
// port a link delay earlier.
int32_t send_time(const PortTimeEntry* e) {
  return e->m_tx ? e->m_time
                 : fit_int32(static_cast<int64_t>(e->m_time) - e->m_delay,
                             "output time out of the 32-bit range");
}

}  // namespace

void PlanningOutputWriter::write_switches() {
  for (SolMsg* sm : m_sol->m_solmsgs) sm->set_port_mask(0);
  start_element("Switches", CLOSED_TAG);
  for (Switch* s : m_prob->m_switches) write_switch(s);
  end_element();
}

void PlanningOutputWriter::write_switch(Switch* s) {
  start_element_attr("Switch", "Name", s->m_name.c_str(), CLOSED_TAG);
  int32_t rx_count = 0;
  int32_t rx_local = 0;
  int32_t tx_local = 0;
  int32_t tx_senders = 0;
  Span local;
  Span local_no_sync;
  Span all;
  std::vector<SolMsg*>& sent = m_sent;
  PortMaskReset mask_reset{sent};

  for (Port* p : s->m_ports)
    for (PortTimeEntry* e : tx_times(p)) {
      SolMsg* sm = e->mess();
      Message* m = e->message();
      int32_t b = send_time(e);
      int32_t f = end_of_frame(b, e->frame_length());
      bool snd = is_sender_at(m, s);
      if (sm->port_mask() == 0) {
        if (snd) ++tx_senders;
        sent.push_back(sm);
      }
      sm->set_port_mask(sm->port_mask() | port_bit(p->m_nr));
      if (snd) local.add(b, f);
      all.add(b, f);
    }

  const bool extended = m_prob->m_write_extended_output;
  for (Port* p : s->m_ports) {
    morvik::islist<PortTimeEntry>& list = rx_times(p);
    if (list.empty()) continue;
    start_element_attr("RxPort", "Nr", p->m_nr, CLOSED_TAG);
    {
      AttributeText attrs(*this, "LineRxDelay");
      attrs.add("Delay", p->m_link ? p->m_link->transfer_delay(p) : 0);
    }
    for (PortTimeEntry* e : list) {
      SolMsg* sm = e->mess();
      Message* m = e->message();
      Station* rec = receiver_at(m, s);
      bool is_local = rec != nullptr;
      int32_t length = e->frame_length();
      AttributeText attrs(*this, "Msg");
      attrs.add("MsgId", e->msg_id());
      int sf_id = e->subframe() ? e->subframe()->m_dfp->m_sf_id : -1;
      if (is_local && m->has_subframes() && sf_id == -1) sf_id = 1;
      if (extended && sf_id != -1 && is_local) attrs.add("SFId", sf_id);
      attrs.add("PathId", sm->m_id);
      attrs.add("Time", e->m_time);
      attrs.add("Local", is_local);
      if (rec && rec->is_receiver()) {
        const Receiver* r = rec->as_receiver();
        if (r->m_redundancy >= 2) {
          MORVIK_ASSERT(r->m_sol_receiver, "a redundant receiver without its solution record");
          int32_t conflict = r->m_sol_receiver->m_conflict;
          attrs.add_text("RedundancyLevel",
                         conflict == 0 ? "full" : conflict == 1 ? "partial" : "none");
        }
      }
      uint32_t mask = sm->port_mask();
      if (mask != 0 && (!is_local || !m->has_subframes()))
        attrs.add_text("TxPorts", port_mask_text(mask));
      if (is_local) {
        int32_t valid = end_of_frame(e->m_time, length);
        if (m->has_subframes()) {
          bool inbound = m->m_subframes.first()->m_direction == DfpSubframe::INBOUND;
          const Sender* first = m->m_sources.first();
          bool crc = inbound ? s->m_type->m_sf_crc16
                             : first && first->m_switch->m_type->m_sf_crc16;
          if (crc) {
            const Problem& pr = *m_prob;
            int64_t padding = e->subframe() ? e->subframe()->m_padding : m->m_padding;
            int64_t bytes = padding + pr.m_frame_trailer + pr.m_sf_end_delimiter;
            if (pr.m_use_old_fso) bytes += pr.m_frame_preamble;
            valid = fit_int32(valid - static_cast<int64_t>(pr.m_byte_length_factor) * bytes,
                              "output time out of the 32-bit range");
          }
        }
        attrs.add("ValidFrom", valid);
      }
      attrs.end();

      int32_t b = e->m_time;
      int32_t f = end_of_frame(b, length);
      if (is_local) {
        local.add(b, f);
        ++rx_local;
        if (m->m_sync == 0) local_no_sync.add(b, f);
      }
      ++rx_count;
      all.add(b, f);
    }
    end_element();
  }

  if (tx_senders > 0) {
    start_element("TxLocal", CLOSED_TAG);
    for (Port* p : s->m_ports)
      for (PortTimeEntry* e : tx_times(p)) {
        SolMsg* sm = e->mess();
        Message* m = e->message();
        if (sm->port_mask() == 0) continue;
        if (!is_sender_at(m, s) && !(receiver_at(m, s) && m->has_subframes())) continue;
        int ports = 0;
        {
          AttributeText attrs(*this, "Msg");
          attrs.add("MsgId", e->msg_id());
          const Subframe* sf = e->subframe();
          if (extended && m->has_subframes() && sf && sf->m_dfp->m_sf_id != -1)
            attrs.add("SFId", sf->m_dfp->m_sf_id);
          attrs.add("PathId", sm->m_id);
          attrs.add("Time", send_time(e));
          attrs.add_text("TxPorts", port_mask_text(sm->port_mask(), &ports));
        }
        tx_local += ports;
        sm->set_port_mask(0);
      }
    end_element();
  }

  write_red_begin_end_group(s);
  {
    AttributeText attrs(*this, "MsgCount");
    attrs.add("Rx", rx_count);
    attrs.add("RxLocal", rx_local);
    attrs.add("TxLocal", tx_local);
  }
  write_period("LocalPeriod", local.start, local.end);
  write_period("LocalRxPeriodNoSync", local_no_sync.start, local_no_sync.end);
  write_period("TxRxPeriod", all.start, all.end);
  end_element();
}

void PlanningOutputWriter::write_red_begin_end_group(Switch* s) {
  const int32_t phases = m_max_phases;
  // A limit of 0 or less leaves no room for a group; such a port is grouped as with one. A
  // port never has more groups than phases, so a limit above that groups exactly as the number
  // of phases does, and no table is sized by an input value beyond it.
  const int limit = std::max(1, std::min(s->m_type->m_max_rx_tx_end_groups, phases));
  morvik::array<int> begin;
  morvik::array<int> end;
  morvik::array<int> assignment;
  morvik::array<int> counts;
  if (phases > 0) {
    begin.init(1, phases);
    end.init(1, phases);
    assignment.init(0, phases - 1);
  }
  counts.init(0, limit - 1);

  DigestSink sink(m_md5);
  sink.text(s->m_name);
  std::string& text = m_phase_text;
  start_element("RedBeginEndGroup", CLOSED_TAG);
  for (Port* p : s->m_ports) {
    int k = limit;
    if (p->m_link) {
      int other = p->m_link->other_port(p)->m_switch->m_type->m_max_rx_tx_end_groups;
      if (other < k) k = std::max(1, other);
    }
    morvik::islist<PortTimeEntry>& rx = rx_times(p);
    morvik::islist<PortTimeEntry>& tx = tx_times(p);
    if (rx.empty() && tx.empty()) continue;
    start_element_attr("Port", "Nr", p->m_nr, CLOSED_TAG);
    for (int d = 0; d <= 1; ++d) {
      morvik::islist<PortTimeEntry>& list = d == 0 ? rx : tx;
      if (list.empty()) continue;
      if (phases > 0) {
        begin.fill(NO_START);
        end.fill(-1);
      }
      PhaseIndexSpans& spans = m_index_spans;
      PhaseIndexSpans::ForgetOnExit forget{spans};
      for (PortTimeEntry* e : list) {
        int32_t b = entry_begin_time(e, p, d == 1);
        int32_t f = entry_end_time(e, p, d == 1);
        int32_t ph = e->phase_index();
        MORVIK_ASSERT(ph >= 0, "a scheduled message without a phase");
        last_phases(ph);  // checks the index where the entry stands
        spans.add(ph, b, f);
      }
      spread_spans(spans, begin, end);
      int groups = find_groups(end, k, counts, assignment);
      int32_t n = 0;
      for (int g = 0; g < groups; ++g) n += counts(g);
      int32_t start = NO_START;
      for (int32_t i = 0; i < n; ++i) start = std::min(start, begin(assignment(i)));
      const char* name = d == 0 ? "RxPeriodGroup" : "TxPeriodGroup";
      int32_t at = 0;
      for (int g = 0; g < groups; ++g) {
        text.clear();
        int32_t last = -1;
        for (int32_t i = 0; i < counts(g); ++i) {
          int phi = assignment(at + i);
          if (i) text += ',';
          append_number(text, phi);
          last = std::max(last, end(phi));
        }
        {
          AttributeText attrs(*this, name);
          attrs.add("Nr", g);
          attrs.add("Start", start);
          attrs.add("End", last);
          attrs.add_text("Phase", text.data(), text.size());
        }
        for (int32_t i = 0; i < counts(g); ++i) {
          int phi = assignment(at + i);
          port_group_time(p, phi, d, 0) = start;
          port_group_time(p, phi, d, 1) = last;
        }
        sink.word(g);
        sink.word(start);
        sink.word(last);
        sink.text(text.data(), text.size());
        at += counts(g);
      }
    }
    end_element();
  }
  end_element();
}
