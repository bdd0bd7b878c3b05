// The frame of the planning output document and the sections that echo the input or list the
// messages: VersionInfo, Copy, Globals, the input's switch types and topology as they stand,
// Messages and Fingerprints; the other sections have files of their own. The echo sections read
// the input again from its first byte.
// Invariant: the echo is byte-equal to the input's text between the line after "<SwitchTypes>"
// and the line after "</Topology>"; nothing of it is parsed or escaped.
#include "planner/output/output.h"

#include <cstdio>
#include <cstring>

#include "Morvik/assertion.h"
#include "Morvik/file.h"
#include "Morvik/listbase.h"
#include "Morvik/timer.h"
#include "planner/model/problem.h"
#include "planner/model/solution.h"
#include "planner/model/version.h"
#include "planner/output/digests.h"
#include "planner/output/output_writer.h"


namespace {


const char* share_edges_text(int code) {
  switch (code) {
    case Problem::SHARE_BY_MESSAGE:
      return "ByMessage";
    case Problem::SHARE_ALWAYS:
      return "Always";
    case Problem::SHARE_NEVER:
      return "Never";
    default:
      MORVIK_FATAL("unknown ShareEdges code");
  }
}

void int_list(morvik::xml_writer& w, const char* name, const morvik::array<int>& a) {
  w.int_list_element(name, a.empty() ? nullptr : &a(a.low()), static_cast<int>(a.size()));
}

}  // namespace

std::vector<MsgPort*> solution_hops() {
  const Solution& solution = *Solution::instance();
  std::vector<MsgPort*> hops;
  hops.reserve(static_cast<size_t>(solution.m_msgports.count()));
  for (MsgPort* mp : solution.m_msgports) hops.push_back(mp);
  return hops;
}

void write_planning_output(char** text, int* len) {
  write_planning_output(text, len, std::vector<MsgPort*>());
}

void write_planning_output(char** text, int* len, std::vector<MsgPort*>&& hops) {
  Problem* prob = Problem::s_instance;
  MORVIK_ASSERT(prob, "the planning output needs a problem");
  Solution::instance();
  morvik::timer clock;
  Solution::s_in_xml_writer = true;
  PlanningOutputWriter writer(hops.empty() ? nullptr : &hops);
  writer.write_planning_root();
  if (text || len) writer.get_output(text, len);
  if (prob->m_log) clock.lap("cpu time for writing xml-output", prob->m_log);
}

void PlanningOutputWriter::write_planning_root() {
  start_element("IRT_PlanningOutput", OPEN_TAG);
  attribute("Name", m_prob->m_name.c_str());
  attribute("Description", m_prob->m_description.c_str());
  close_start_tag();
  write_version_info();
  write_copy();
  write_globals();
  write_switch_types();
  write_messages();
  write_switches();
  write_results();
  write_fingerprints();
  write_debug_info();
  end_element();
}

void PlanningOutputWriter::write_version_info() {
  newline();
  start_element("VersionInfo", OPEN_TAG);
  // The version line of the program and this element share one text, so a document always
  // names the build that printed its version.
  attribute("Version", IRT_VERSION);
  attribute("Compiled", compile_date());
  end_element();
}

void PlanningOutputWriter::rewind_input() {
  morvik::file* in = m_prob->m_input;
  MORVIK_ASSERT(in, "the output echo needs the input");
  // A mapped or in-memory input also gets back the character that the last line read was cut
  // at, so that the echo never carries a terminator.
  if (!in->rewind()) morvik::report_system_error("fseek: problem rewinding file", true);
}

void PlanningOutputWriter::write_copy() {
  if (m_prob->m_copy_first == 0) return;
  int32_t begin = m_prob->m_copy_begin;
  int32_t end = m_prob->m_copy_end;
  start_element("Copy", CLOSED_TAG);
  // The lines end in a line feed alone, as the copy has always written them.
  char last = echo_range(begin, end, true);
  if (end > begin && last != '\n') newline();
  end_element();
}

void PlanningOutputWriter::write_globals() {
  const Problem& p = *m_prob;
  newline();
  start_element("Globals", CLOSED_TAG);
  text_element("FramePreamble", p.m_frame_preamble);
  text_element("FrameHeader", p.m_frame_header);
  text_element("FrameTrailer", p.m_frame_trailer);
  text_element("ByteLengthFactor", p.m_byte_length_factor);
  text_element("MinInterLsduGap", p.m_min_inter_lsdu_gap);
  text_element("StartTime", p.m_start_time);
  int_list(*this, "Reductions", p.m_reductions);
  int_list(*this, "MaxPhases", p.m_max_phases);
  if (p.m_max_tx_rx_time != 0x7fffffff) text_element("MaxTxRxTime", p.m_max_tx_rx_time);
  text_element("AdditionalLinkDelay", p.m_additional_link_delay);
  text_element("ShortestPaths", p.m_shortest_paths);
  text_element("StartAlignedBorder", p.m_start_aligned_border);
  text_element("ShareEdges", share_edges_text(p.m_share_edges));
  text_element("SendSyncLast", p.m_send_sync_last);
  text_element("RedShiftTxOffset", p.m_red_shift_tx_offset);
  text_element("RedShift", p.m_red_shift);
  text_element("MaxTimeLag", p.m_max_time_lag);
  text_element("AdaptTimeLag", p.m_adapt_time_lag);
  text_element("CheckForSingleRing", p.m_check_for_single_rings);
  text_element("ReportResourceConflicts", p.m_report_resource_conflicts);
  text_element("FrameMinDataLength", p.m_frame_min_data_length);
  text_element("SFCRC16", p.m_sf_crc16);
  text_element("SFEndDelimiter", p.m_sf_end_delimiter);
  text_element("SFFrameAppendix", p.m_sf_frame_appendix);
  end_element(true);
}

void PlanningOutputWriter::write_switch_types() {
  int begin = m_prob->m_echo_begin;
  int end = m_prob->m_echo_end;
  MORVIK_ASSERT(m_prob->m_input, "the output echo needs the input");
  // The positions come from the reader; a range outside the text would copy foreign bytes.
  MORVIK_ASSERT(begin > 0 && begin <= end && static_cast<size_t>(end) <= m_prob->m_input->size(),
                "echo range outside the input");
  newline();
  echo_input("  <SwitchTypes>\n", begin, end);
}

void PlanningOutputWriter::echo_input(const char* start_line, int32_t begin, int32_t end) {
  puts(start_line);
  // An echo cut behind a tag (the rest of its line held markup) ends its line here.
  if (echo_range(begin, end, false) != '\n') puts("\n");
  newline();
}

namespace {

void put_raw(void* writer, const char* bytes, size_t n) {
  static_cast<morvik::xml_writer*>(writer)->write(bytes, 1, n);
}

bool continuation_byte(unsigned char b) { return (b & 0xC0) == 0x80; }

// Bytes a UTF-8 sequence with this first byte declares, 1 for any other byte.
size_t declared_length(unsigned char b) {
  if (b >= 0xF0) return 4;
  if (b >= 0xE0) return 3;
  if (b >= 0xC0) return 2;
  return 1;
}

}  // namespace

// Everything but the bytes of characters beyond ASCII goes out as it stands; those take the
// writer's rule for values, so that a byte that is no part of valid UTF-8 (a Latin-1 name, say)
// becomes its character reference and the document stays well-formed. A piece that ends inside
// a sequence or on a carriage return keeps those bytes back for the next piece.
size_t PlanningOutputWriter::echo_piece(const char* p, size_t n, bool last_piece, bool drop_cr) {
  size_t i = 0;
  while (i < n) {
    size_t j = i;
    while (j < n && (unsigned char)p[j] < 0x80 && !(drop_cr && p[j] == '\r')) ++j;
    write(p + i, 1, j - i);
    i = j;
    if (i == n) break;
    if (p[i] == '\r') {
      if (i + 1 == n && !last_piece) return 1;
      if (i + 1 == n || p[i + 1] != '\n') write(p + i, 1, 1);
      ++i;
      continue;
    }
    while (j < n && (unsigned char)p[j] >= 0x80) ++j;
    size_t held = 0;
    if (j == n && !last_piece) {
      size_t k = j;
      while (k > i && j - k < 3 && continuation_byte((unsigned char)p[k - 1])) --k;
      if (k > i && declared_length((unsigned char)p[k - 1]) > j - k + 1) held = j - k + 1;
    }
    morvik::xml_writer::escape_value(p + i, j - i - held, false, &put_raw, this);
    if (held) return held;
    i = j;
  }
  return 0;
}

char PlanningOutputWriter::echo_range(int32_t begin, int32_t end, bool drop_cr) {
  rewind_input();
  morvik::file* in = m_prob->m_input;
  MORVIK_ASSERT(begin >= 0 && begin <= end && static_cast<size_t>(end) <= in->size(),
                "echo range outside the input");
  size_t n = static_cast<size_t>(end - begin);
  if (n == 0) return '\n';
  if (const char* text = in->text()) {
    echo_piece(text + begin, n, true, drop_cr);
    return text[begin + n - 1];
  }
  // A stream input is copied in pieces from the echo's first byte; what a piece keeps back
  // goes in front of the next one.
  char buf[4096 + 4];
  size_t held = 0;
  int64_t at = begin;
  char last = '\n';
  while (n) {
    size_t k = n < 4096 ? n : 4096;
    if (!in->get(buf + held, k, at)) morvik::report_system_error("fseek: problem rewinding file", true);
    last = buf[held + k - 1];
    at += static_cast<int64_t>(k);
    n -= k;
    size_t total = held + k;
    held = echo_piece(buf, total, n == 0, drop_cr);
    memmove(buf, buf + total - held, held);
  }
  return last;
}

void PlanningOutputWriter::write_messages() {
  const morvik::array<int>& r = m_prob->m_reductions;
  bool duration = show(SHOW_DURATION);
  start_element("Messages", CLOSED_TAG);
  for (SolMsg* sm : m_sol->m_solmsgs) {
    Message* m = sm->m_orig;
    MORVIK_ASSERT(m, "a dummy message in the solution");
    start_element("Message", OPEN_TAG);
    attribute("MsgId", sm->m_msg_id);
    int partner = sm->m_msg_id == m->m_redundant_msg_id ? m->m_msg_id : m->m_redundant_msg_id;
    if (partner != -1) attribute("RedundantMsgId", partner);
    attribute("PathId", sm->m_id);
    attribute("MsgDetail", static_cast<int>(m->m_msg_detail));
    attribute("Length", m->m_length);
    if (duration) attribute("Duration", m->m_duration);
    attribute("Reduction", r(r.low() + m->m_level));
    attribute("Phase", sm->m_phase ? static_cast<int>(sm->m_phase->m_nr) : -1);
    attribute("Padding", m->m_padding);
    if (m->m_sync != 0) attribute("Sync", static_cast<int>(m->m_sync));
    if (m_prob->m_write_extended_output && m->has_subframes()) {
      // Routing leaves a chain far end first; an outbound frame is listed from the controller
      // outwards, and the ring partner of a redundant outbound frame runs the other way. The
      // list keeps the new order.
      if (m->dfp_direction() == DfpSubframe::OUTBOUND) sm->m_subframes.reverse();
      if (sm->m_in_ring && sm->m_msg_id == m->m_redundant_msg_id) sm->m_subframes.reverse();
      for (Subframe* sf : sm->m_subframes) {
        start_element("DfpFrame", OPEN_TAG);
        attribute("SFId", sf->m_dfp->m_sf_id);
        attribute("Length", sf->m_length);
        attribute("SFLength", sf->m_dfp->m_length);
        attribute("Padding", sf->m_padding);
        if (duration) attribute("Duration", sf->m_duration);
        if (sf->m_dfp->m_frame_id != 0) attribute("PreplanFrameId", sf->m_dfp->m_frame_id);
        end_element();
      }
    }
    end_element();
  }
  end_element(true);
}

void PlanningOutputWriter::write_fingerprints() {
  MORVIK_ASSERT_TEXT(Digests::s_instance, "Digests::s_instance", "not yet calculated");
  Digests& d = *Digests::s_instance;
  d.fold_output_digest(m_md5);
  start_element("Fingerprints", CLOSED_TAG);
  text_element("InputFingerprint", d.input_digest());
  text_element("OptionsFingerprint", d.options_digest());
  text_element("OutputFingerprint", d.output_digest());
  end_element(true);
}
