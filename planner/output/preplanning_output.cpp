// The preplanning output document, written through the PlanningOutputWriter whose constructor
// builds the per-port entries of the routed messages: VersionInfo, Copy, the echoed Globals,
// switch types, topology and Messages, CalculatedValues, Switches, SwitchGroups, DfpFrames and
// Fingerprints. Invariant: a SolMsg's m_ext word holds its transmit port mask at the switch being
// written and is 0 between switches; the echoes are byte-equal to the input's sections.
#include "planner/output/output.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "Morvik/assertion.h"
#include "Morvik/elist.h"
#include "Morvik/file.h"
#include "Morvik/timer.h"
#include "planner/model/preplanner.h"
#include "planner/model/problem.h"
#include "planner/model/solution.h"
#include "planner/output/digests.h"
#include "planner/output/output_writer.h"

namespace {

// The preplanning document's sections, on one writer.
class PreplanningDocument {
 public:
  PreplanningDocument(PlanningOutputWriter& w, Problem& p, Solution& s, Preplanner& pp)
      : m_w(w), m_prob(p), m_sol(s), m_pp(pp) {}

  void write_pp_root();

 private:
  void echo(const char* start_line, const int32_t* pos);
  void echo_globals() { echo("  <Globals>\n", m_pp.m_globals_pos); }
  void echo_messages() { echo("  <Messages>\n", m_pp.m_messages_pos); }
  void write_calculated_values();
  void write_pp_switches();
  void write_pp_switch(Switch* s);
  void write_switch_groups();
  void write_dfp_frames();

  PlanningOutputWriter& m_w;
  Problem& m_prob;
  Solution& m_sol;
  Preplanner& m_pp;
};

uint32_t port_bit(int nr) { return 1u << (static_cast<unsigned>(nr) & 31u); }

void PreplanningDocument::write_pp_root() {
  m_w.start_element("IRT_PreplanningOutput", morvik::xml_writer::OPEN_TAG);
  m_w.attribute("Name", m_prob.m_name.c_str());
  m_w.attribute("Description", m_prob.m_description.c_str());
  m_w.close_start_tag();
  m_w.write_version_info();
  m_w.write_copy();
  echo_globals();
  m_w.write_switch_types();
  echo_messages();
  write_calculated_values();
  write_pp_switches();
  write_switch_groups();
  write_dfp_frames();
  m_w.write_fingerprints();
  m_w.end_element();
}

void PreplanningDocument::echo(const char* start_line, const int32_t* pos) {
  MORVIK_ASSERT(m_prob.m_input, "the output echo needs the input");
  m_w.echo_input(start_line, pos[0], pos[1]);
}

void PreplanningDocument::write_calculated_values() {
  m_w.newline();
  m_w.start_element("CalculatedValues", morvik::xml_writer::OPEN_TAG);
  m_w.attribute("StartupMode", startup_mode_name(m_pp).c_str());
  m_w.attribute("FastForwarding", bool_name(m_pp).c_str());
  m_w.attribute("FramePreamble", m_pp.m_short_preamble ? 2 : 8);
  m_w.attribute("StartTime", m_pp.m_start_time);
  m_w.attribute("RedundancyExists", m_pp.m_max_redundancy >= 2);
  m_w.end_element();
  m_w.newline();
}

void PreplanningDocument::write_pp_switches() {
  for (SolMsg* sm : m_sol.m_solmsgs) sm->set_port_mask(0);
  m_w.start_element("Switches", morvik::xml_writer::CLOSED_TAG);
  for (Switch* s : m_prob.m_switches) write_pp_switch(s);
  m_w.end_element();
}

void PreplanningDocument::write_pp_switch(Switch* s) {
  m_w.start_element("Switch", morvik::xml_writer::OPEN_TAG);
  m_w.attribute("Name", s->m_name.c_str());
  m_w.attribute("AllTxPortsUsingShortPreamble", s->m_all_tx_short_preamble);
  m_w.attribute("CalculatedBridgeDelay", s->m_bridge_delay);
  m_w.attribute("ForwardingMode", s->m_type->m_absolute ? "Absolute" : "Relative");
  m_w.close_start_tag();
  int32_t rx_count = 0;
  int32_t tx_local = 0;
  int32_t tx_senders = 0;
  std::vector<SolMsg*> sent;
  PortMaskReset mask_reset{sent};

  for (Port* p : s->m_ports)
    for (PortTimeEntry* e : m_w.tx_times(p)) {
      SolMsg* sm = e->mess();
      if (sm->port_mask() == 0) {
        if (m_w.is_sender_at(e->message(), s)) ++tx_senders;
        sent.push_back(sm);
      }
      sm->set_port_mask(sm->port_mask() | port_bit(p->m_nr));
    }

  m_w.start_element("Ports", morvik::xml_writer::CLOSED_TAG);
  for (Port* p : s->m_ports) {
    m_w.start_element("Port", morvik::xml_writer::OPEN_TAG);
    m_w.attribute("Nr", p->m_nr);
    m_w.attribute("UsingShortPreamble", p->m_short_preamble);
    m_w.end_element();
  }
  m_w.end_element();

  for (Port* p : s->m_ports) {
    morvik::islist<PortTimeEntry>& list = m_w.rx_times(p);
    if (list.empty()) continue;
    m_w.start_element_attr("RxPort", "Nr", p->m_nr, morvik::xml_writer::CLOSED_TAG);
    for (PortTimeEntry* e : list) {
      SolMsg* sm = e->mess();
      Message* m = e->message();
      Station* rec = m_w.receiver_at(m, s);
      m_w.start_element("Msg", morvik::xml_writer::OPEN_TAG);
      m_w.attribute("MsgId", e->msg_id());
      m_w.attribute("PathId", sm->m_id);
      m_w.attribute("Local", rec != nullptr);
      if (rec && rec->is_receiver()) {
        const Receiver* r = rec->as_receiver();
        if (r->m_redundancy >= 2) {
          MORVIK_ASSERT(r->m_sol_receiver, "a redundant receiver without its solution record");
          int32_t conflict = r->m_sol_receiver->m_conflict;
          m_w.attribute("RedundancyLevel",
                        conflict == 0 ? "full" : conflict == 1 ? "partial" : "none");
        }
      }
      if (sm->port_mask() != 0)
        m_w.attribute("TxPorts", PlanningOutputWriter::port_mask_text(sm->port_mask()));
      m_w.end_element();
      ++rx_count;
    }
    m_w.end_element();
  }

  if (tx_senders > 0) {
    m_w.start_element("TxLocal", morvik::xml_writer::CLOSED_TAG);
    for (Port* p : s->m_ports)
      for (PortTimeEntry* e : m_w.tx_times(p)) {
        SolMsg* sm = e->mess();
        if (sm->port_mask() == 0 || !m_w.is_sender_at(e->message(), s)) continue;
        m_w.start_element("Msg", morvik::xml_writer::OPEN_TAG);
        m_w.attribute("MsgId", e->msg_id());
        m_w.attribute("PathId", sm->m_id);
        int ports = 0;
        m_w.attribute("TxPorts", PlanningOutputWriter::port_mask_text(sm->port_mask(), &ports));
        m_w.end_element();
        tx_local += ports;
        sm->set_port_mask(0);
      }
    m_w.end_element();
  }

  m_w.start_element("MsgCount", morvik::xml_writer::OPEN_TAG);
  m_w.attribute("Rx", rx_count);
  m_w.attribute("RxLocal", 0);
  m_w.attribute("TxLocal", tx_local);
  m_w.end_element();
  m_w.end_element();
}

void PreplanningDocument::write_switch_groups() {
  m_w.newline();
  m_w.start_element("SwitchGroups", morvik::xml_writer::OPEN_TAG);
  for (SwitchGroup* g : m_pp.m_groups) {
    if (!g->m_valid) continue;
    m_w.start_element_attr("SwitchGroup", "Id", g->m_id, morvik::xml_writer::CLOSED_TAG);
    for (PreplanSwitch* s : g->m_member_list) {
      m_w.start_element("Switch", morvik::xml_writer::OPEN_TAG);
      m_w.attribute("Name", s->m_switch->m_name.c_str());
      m_w.attribute("Pos", s->m_pos);
      m_w.end_element();
    }
    m_w.end_element();
  }
  m_w.end_element();
}

void PreplanningDocument::write_dfp_frames() {
  const int32_t min_length = m_prob.m_frame_min_data_length;
  const int32_t appendix = m_prob.m_sf_frame_appendix;
  m_w.newline();
  m_w.start_element("DfpFrames", morvik::xml_writer::OPEN_TAG);
  for (DfpFrame* f : m_pp.m_frames) {
    m_w.start_element("DfpFrame", morvik::xml_writer::OPEN_TAG);
    m_w.attribute("Id", f->m_id);
    m_w.attribute("SwitchGroup", f->m_group->m_id);
    m_w.attribute("Direction", f->m_inbound ? "inbound" : "outbound");
    m_w.attribute("SFCRC16", f->m_sf_crc16);
    m_w.attribute("DWD_Factor", f->m_group->m_dwd_factor);
    m_w.attribute("DWD_RestartFactor", f->m_group->m_dwd_restart_factor);
    m_w.close_start_tag();
    for (PreplanMessage* m : f->m_subframes) {
      m_w.start_element("Message", morvik::xml_writer::OPEN_TAG);
      m_w.attribute("MsgId", m->m_msg_id);
      if (m->m_redundant_msg_id != -1) m_w.attribute("RedundantMsgId", m->m_redundant_msg_id);
      m_w.attribute("SFId", m->m_sf_id);
      int64_t padding = (int64_t)min_length - m->m_frame_length;
      if (padding > 0) m_w.attribute("Padding", fit_int32(padding, "Padding out of range"));
      m_w.attribute("Length", m->m_frame_length > min_length ? m->m_frame_length : min_length);
      m_w.attribute("SFLength",
                    fit_int32((int64_t)m->subframe_size() - appendix, "SFLength out of range"));
      m_w.attribute("AlignBytes", m->m_align);
      m_w.end_element();
    }
    m_w.end_element();
  }
  m_w.end_element();
}

}  // namespace

void write_preplanning_output(char** text, int* len) {
  Preplanner& pp = Preplanner::instance();
  Solution& sol = *Solution::instance();
  MORVIK_ASSERT(Problem::s_instance, "the preplanning output needs a problem");
  Problem& prob = *Problem::s_instance;
  morvik::timer clock;
  // Unlike the planning document, the send times stay readable: none is written here.
  PlanningOutputWriter writer;
  PreplanningDocument(writer, prob, sol, pp).write_pp_root();
  if (text && len) writer.get_output(text, len);
  if (prob.m_log) clock.lap("cpu time for writing preplanner xml-output", prob.m_log);
}
