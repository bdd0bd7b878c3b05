// The sections of the planning input document, as handlers of the XmlReader: the root, <Globals>,
// <DebugInfo>, <Copy>, <SwitchTypes>, <Topology> with <Switches> and <Links>, and <Messages>
// with the completion of frame lengths and link time lags at the end of each such section.
// Invariant: an element is linked into the Problem before any notice that may end the job, so
// the Problem owns everything built; a value that would overflow the model is refused first.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "Morvik/assertion.h"
#include "Morvik/file.h"
#include "Morvik/list_sort.h"
#include "Morvik/memory.h"
#include "Morvik/tokenizer.h"
#include "planner/input/xml_reader.h"
#include "planner/model/error.h"
#include "planner/model/gui.h"
#include "planner/model/problem.h"

namespace {

// The decimal number a text begins with (an optional sign, then digits), 0 when it begins with
// none; decides whether the reduction lists get their leading one.
int64_t leading_number(const char* text) {
  const char* p = text;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int64_t v = 0;
  for (; *p >= '0' && *p <= '9'; ++p)
    if (v < INT64_C(1) << 40) v = v * 10 + (*p - '0');
  return negative ? -v : v;
}

bool fits_int16(int v) { return v >= INT16_MIN && v <= INT16_MAX; }

bool same_values(const morvik::array<int>& a, const morvik::array<int>& b) {
  if (a.low() != b.low() || a.high() != b.high()) return false;
  for (int32_t i = a.low(); i <= a.high(); ++i)
    if (a(i) != b(i)) return false;
  return true;
}

// The phase tree holds Reductions[i] phases on every level i under one global 16-bit index.
const int64_t MAX_PHASE_COUNT = INT16_MAX + 1;

// Port numbers that the per-port tables of a switch type can hold; a link end beyond them has
// drawn notice 23 (or stands on a Proxy, whose delays are 0).
bool in_port_table(int nr) { return nr >= 0 && nr <= 3; }

morvik::string end_text(const Port* p) {
  return morvik::string::format("%s:%d", p->m_switch->m_name.c_str(), p->m_nr);
}

struct by_switch_name {
  bool less_than(const Station* a, const Station* b) const {
    return a->m_switch->m_name.compare(b->m_switch->m_name) < 0;
  }
};

struct by_sf_id {
  bool less_than(const DfpSubframe* a, const DfpSubframe* b) const {
    return a->m_sf_id < b->m_sf_id;
  }
};

// Sorts the senders or receivers by their switches' names and removes the first of every two
// neighbours on one switch, with a warning. Each element is taken off the front and put back at
// the end, except the last, so the list is left rotated: its last element first. A subframe whose
// station is removed takes the neighbour that stays, on the same switch, so that no station is
// left pointing at a freed entry.
template <class T>
void remove_duplicates(ErrorList& errors, Message* m, morvik::islist<T>& list, int nr) {
  morvik::list_sort(list, by_switch_name());
  int32_t n = list.count();
  for (int32_t k = 0; k + 1 < n; ++k) {
    T* a = list.pop_front();
    if (a->m_switch == list.first()->m_switch) {
      raise_error2(errors, nr, "Msg", m->m_msg_id, "Switch", a->m_switch->m_name.c_str());
      for (DfpSubframe* f : m->m_subframes)
        if (f->m_station == a) f->m_station = list.first();
      morvik::mem_delete(a);
    } else {
      list.append(a);
    }
  }
}

}  // namespace

// An end whose number drew notice 23 adds no port delay.
int64_t XmlReader::wide_transfer_delay(int additional_link_delay, const Link* link,
                                       const Port* p) {
  const Port* q = link->other_port(p);
  const SwitchType* tp = p->m_switch->m_type;
  const SwitchType* tq = q->m_switch->m_type;
  int64_t d = link->m_delay;
  if (!tp->m_absolute) d -= additional_link_delay;
  if (!tp->m_proxy && in_port_table(p->m_nr)) d += tp->m_rx_delay(p->m_nr);
  if (!tq->m_proxy && in_port_table(q->m_nr)) d += tq->m_tx_delay(q->m_nr);
  return d;
}

// ---- root, Globals, DebugInfo, Copy ----

void XmlReader::read_planning_root() {
  VariableList v;
  ReaderVariable* name = v.add_string("Name", nullptr, true);
  ReaderVariable* description = v.add_string("Description", nullptr, true);
  expect_next("<IRT_PlanningInput");
  read_attributes(v);
  m_problem->m_name = morvik::string(name->text());
  m_problem->m_description = morvik::string(description->text());
  read_sections("</IRT_PlanningInput>");
}

namespace {

// Which reader takes a <Globals> variable, and which requires it.
const uint8_t PLANNING = 1;
const uint8_t PREPLANNING = 2;
const uint8_t BOTH = PLANNING | PREPLANNING;

// One <Globals> variable of either reader: its kind (ReaderVariable::INT, BOOL, STRING or TEXT),
// its default, and the Problem field its value goes to (none where the caller or apply_globals
// takes it).
struct GlobalsVariable {
  const char* m_name;
  unsigned m_kind;
  int m_default;
  const char* m_default_text;
  uint8_t m_readers;
  uint8_t m_required;
  int Problem::*m_int_field;
  bool Problem::*m_bool_field;
};

const unsigned INT = ReaderVariable::INT;
const unsigned BOOL = ReaderVariable::BOOL;
const unsigned STRING = ReaderVariable::STRING;
const unsigned TEXT = ReaderVariable::TEXT;

// Restricted to one reader, the table's order is that reader's order of the variables, which is
// the order of its notices for missing required values.
const GlobalsVariable GLOBALS[] = {
    {"<MinInterLsduGap>", INT, 0, nullptr, BOTH, BOTH, &Problem::m_min_inter_lsdu_gap, nullptr},
    {"<Reductions>", TEXT, 0, "1", BOTH, BOTH, nullptr, nullptr},
    {"<MaxPhases>", TEXT, 0, "1", BOTH, BOTH, nullptr, nullptr},
    {"<ShortestPaths>", BOOL, false, nullptr, BOTH, 0, nullptr, &Problem::m_shortest_paths},
    {"<MaxTxRxTime>", INT, INT32_MAX, nullptr, BOTH, 0, &Problem::m_max_tx_rx_time, nullptr},
    {"<AdditionalLinkDelay>", INT, 0, nullptr, BOTH, 0, &Problem::m_additional_link_delay,
     nullptr},
    {"<StartAlignedBorder>", BOOL, true, nullptr, BOTH, 0, nullptr,
     &Problem::m_start_aligned_border},
    {"<SendSyncLast>", BOOL, false, nullptr, BOTH, 0, nullptr, &Problem::m_send_sync_last},
    {"<ByteLengthFactor>", INT, 0, nullptr, BOTH, BOTH, &Problem::m_byte_length_factor, nullptr},
    {"<StartTime>", INT, 0, nullptr, PLANNING, 0, &Problem::m_start_time, nullptr},
    {"<ShareEdges>", STRING, 0, "ByMessage", BOTH, 0, nullptr, nullptr},
    {"<RedShift>", BOOL, false, nullptr, BOTH, 0, nullptr, &Problem::m_red_shift},
    {"<RedShiftTxOffset>", INT, 0, nullptr, BOTH, 0, &Problem::m_red_shift_tx_offset, nullptr},
    {"<FramePreamble>", INT, 0, nullptr, PLANNING, PLANNING, &Problem::m_frame_preamble, nullptr},
    {"<MaxSizeRED>", INT, 0, nullptr, PREPLANNING, PREPLANNING, nullptr, nullptr},
    {"<FrameHeader>", INT, 0, nullptr, BOTH, BOTH, &Problem::m_frame_header, nullptr},
    {"<FrameTrailer>", INT, 0, nullptr, BOTH, BOTH, &Problem::m_frame_trailer, nullptr},
    {"<MaxTimeLag>", INT, 1000000, nullptr, BOTH, 0, &Problem::m_max_time_lag, nullptr},
    {"<AdaptTimeLag>", BOOL, false, nullptr, BOTH, 0, nullptr, &Problem::m_adapt_time_lag},
    {"<FrameMinDataLength>", INT, 0, nullptr, BOTH, BOTH, &Problem::m_frame_min_data_length,
     nullptr},
    {"<SFFrameAppendix>", INT, 0, nullptr, BOTH, PREPLANNING, &Problem::m_sf_frame_appendix,
     nullptr},
    {"<UseOldFso>", BOOL, false, nullptr, PLANNING, 0, nullptr, &Problem::m_use_old_fso},
    {"<SFCRC16>", INT, 0, nullptr, BOTH, PREPLANNING, &Problem::m_sf_crc16, nullptr},
    {"<SFEndDelimiter>", INT, 0, nullptr, BOTH, PREPLANNING, &Problem::m_sf_end_delimiter,
     nullptr},
    {"<InboundGrows>", BOOL, true, nullptr, PLANNING, 0, nullptr, &Problem::m_inbound_grows},
    {"<OutboundShrinks>", BOOL, true, nullptr, PLANNING, 0, nullptr,
     &Problem::m_outbound_shrinks},
    {"<WithTimeshift>", BOOL, true, nullptr, PLANNING, 0, nullptr, &Problem::m_with_timeshift},
    {"<WriteExtendedOutput>", BOOL, true, nullptr, PLANNING, 0, nullptr,
     &Problem::m_write_extended_output},
    {"<CheckForSingleRings>", BOOL, false, nullptr, BOTH, 0, nullptr,
     &Problem::m_check_for_single_rings},
    {"<ReportResourceConflicts>", BOOL, true, nullptr, BOTH, 0, nullptr,
     &Problem::m_report_resource_conflicts},
    {"<Reduction>", INT, 0, nullptr, BOTH, 0, nullptr, nullptr},
    {"<Redundancy>", INT, 0, nullptr, BOTH, 0, nullptr, nullptr},
    {"<MinRelativeForwarderChain>", INT, 60, nullptr, PLANNING, 0,
     &Problem::m_min_relative_forwarder_chain, nullptr},
    {"<MaxPackgroupSwitches>", INT, 0, nullptr, PREPLANNING, PREPLANNING, nullptr, nullptr},
};

void add_globals_variable(VariableList& v, const GlobalsVariable& g, bool required) {
  switch (g.m_kind) {
    case ReaderVariable::INT:
      v.add_int(g.m_name, g.m_default, required);
      break;
    case ReaderVariable::BOOL:
      v.add_bool(g.m_name, g.m_default != 0, required);
      break;
    case ReaderVariable::STRING:
      v.add_string(g.m_name, g.m_default_text, required);
      break;
    default:
      v.add_text(g.m_name, g.m_default_text, required);
      break;
  }
}

}  // namespace

void XmlReader::read_globals_variables(bool preplanning, VariableList& v) {
  const uint8_t reader = preplanning ? PREPLANNING : PLANNING;
  for (const GlobalsVariable& g : GLOBALS)
    if (g.m_readers & reader) add_globals_variable(v, g, (g.m_required & reader) != 0);
  read_element_variables(v, "</Globals>");
  Problem& p = *m_problem;
  for (const GlobalsVariable& g : GLOBALS) {
    if (!(g.m_readers & reader)) continue;
    if (g.m_int_field) p.*g.m_int_field = v.find(g.m_name)->int_value();
    if (g.m_bool_field) p.*g.m_bool_field = v.find(g.m_name)->bool_value();
  }
}

int refuse_missing_globals(bool preplanning) {
  ErrorList& errors = ErrorList::instance();
  const uint8_t reader = preplanning ? PREPLANNING : PLANNING;
  VariableList v;
  for (const GlobalsVariable& g : GLOBALS)
    if (g.m_readers & reader) add_globals_variable(v, g, (g.m_required & reader) != 0);
  for (ReaderVariable* var : v.list()) {
    if (!var->is_required()) break;
    raise_error1(errors, 2, "Var", var->name());
  }
  return reader_result(errors.m_flags);
}

void XmlReader::apply_globals(VariableList& v) {
  apply_globals(v.find("<Reductions>")->text(), v.find("<MaxPhases>")->text(),
                v.find("<ShareEdges>")->text(), v.find("<Reduction>")->int_value(),
                v.find("<Redundancy>")->int_value(), v.find("<ByteLengthFactor>")->int_value());
}

void XmlReader::read_globals() {
  VariableList v;
  read_globals_variables(false, v);
  apply_globals(v);
}

void XmlReader::apply_globals(const char* reductions, const char* max_phases,
                              const char* share_edges, int reduction_override,
                              int redundancy_override, int byte_length_factor) {
  Problem& p = *m_problem;
  morvik::array<int> old_reductions(p.m_reductions);
  morvik::array<int> old_max_phases(p.m_max_phases);
  // Both lists get a leading one when Reductions does not begin with 1, so "2,4" is 1, 2, 4.
  bool leading_one = leading_number(reductions) != 1;
  read_int_list(p.m_reductions, reductions, leading_one);
  read_int_list(p.m_max_phases, max_phases, leading_one);
  // The messages read so far index the arrays just replaced; unless these stand as they were,
  // the messages are placed again once the document is read. Arrays as they were place nothing
  // again, so an identical <Globals> repeats no notice.
  if (!same_values(old_reductions, p.m_reductions) || !same_values(old_max_phases, p.m_max_phases))
    m_messages_before_globals = p.m_messages.count();

  if (strcmp(share_edges, "ByMessage") == 0)
    p.m_share_edges = Problem::SHARE_BY_MESSAGE;
  else if (strcmp(share_edges, "Always") == 0)
    p.m_share_edges = Problem::SHARE_ALWAYS;
  else if (strcmp(share_edges, "Never") == 0)
    p.m_share_edges = Problem::SHARE_NEVER;
  else
    raise_error1(*m_errors, 15, "Val", share_edges);

  m_reduction_override = reduction_override;
  m_redundancy_override = redundancy_override;

  morvik::array<int>& red = p.m_reductions;
  morvik::array<int>& mp = p.m_max_phases;
  if (red.empty() || red(0) != 1) m_errors->add(16);
  bool same_count = red.size() == mp.size();
  if (!same_count) m_errors->add(17);
  for (int32_t i = red.low(); i <= red.high(); ++i) {
    // A predecessor below 1 is refused below; dividing by it would divide by zero.
    if (i > 0 && red(i - 1) >= 1 && red(i) % red(i - 1) != 0) m_errors->add(18);
    if (same_count && mp(i) > red(i)) m_errors->add(19);
  }

  // Values the engine divides by, indexes 16-bit phase numbers with, or runs in cycles on. The
  // first entry whose phases no longer fit the tree's index (counted over all levels) is refused.
  int64_t phases = 0;
  for (int32_t i = red.low(); i <= red.high(); ++i) {
    phases += red(i);
    if (red(i) < 1 || red(i) > INT16_MAX || phases > MAX_PHASE_COUNT)
      raise_error1(*m_errors, 29, "Val", red(i));
  }
  for (int32_t i = mp.low(); i <= mp.high(); ++i)
    if (mp(i) < 1) raise_error1(*m_errors, 15, "Val", mp(i));
  if (byte_length_factor < 1) raise_error1(*m_errors, 15, "Val", byte_length_factor);
}

void XmlReader::read_debug_info() {
  static const char* const SHOW[] = {
      "<ShowDuration>",      "<ShowRxPort>",       "<ShowTxPort>",      "<ShowPortSummary>",
      "<ShowSwitchSummary>", "<ShowPhaseSummary>", "<ShowPathSummary>", "<ShowLocalPeriod>",
      "<ShowRxPeriod>",      "<ShowTxPeriod>",     "<ShowTxRxPeriod>"};
  const int N = (int)(sizeof SHOW / sizeof SHOW[0]);
  VariableList v;
  ReaderVariable* show[N];
  for (int b = 0; b < N; ++b) show[b] = v.add_bool(SHOW[b], false);
  ReaderVariable* show_all = v.add_bool("<ShowAll>", false);
  read_element_variables(v, "</DebugInfo>");
  unsigned mask = 0;
  for (int b = 0; b < N; ++b)
    if (show_all->bool_value() || show[b]->bool_value()) mask |= 1u << b;
  m_problem->m_debug_mask = mask;
}

namespace {

// Follows the markup of the Copy section's lines, so that an end tag inside a comment, a CDATA
// section or a quoted attribute value is not taken for the section's end; the state goes on
// from line to line.
class copy_scanner {
 public:
  // The "</Copy>" that stands in markup's text in line, or null.
  const char* find_end(const char* line) {
    for (const char* p = line; *p; ++p) {
      switch (m_state) {
        case TEXT:
          if (*p != '<') break;
          if (strncmp(p, "</Copy>", 7) == 0) return p;
          if (strncmp(p, "<!--", 4) == 0) {
            m_state = COMMENT;
            p += 3;
          } else if (strncmp(p, "<![CDATA[", 9) == 0) {
            m_state = CDATA;
            p += 8;
          } else {
            m_state = TAG;
          }
          break;
        case TAG:
          if (*p == '"' || *p == '\'') {
            m_state = QUOTE;
            m_quote = *p;
          } else if (*p == '>') {
            m_state = TEXT;
          }
          break;
        case QUOTE:
          if (*p == m_quote) m_state = TAG;
          break;
        case COMMENT:
          if (strncmp(p, "-->", 3) == 0) {
            m_state = TEXT;
            p += 2;
          }
          break;
        case CDATA:
          if (strncmp(p, "]]>", 3) == 0) {
            m_state = TEXT;
            p += 2;
          }
          break;
      }
    }
    return nullptr;
  }

 private:
  enum { TEXT, TAG, QUOTE, COMMENT, CDATA } m_state = TEXT;
  char m_quote = 0;
};

bool only_blanks(const char* from, const char* to) {
  for (; from != to; ++from)
    if (*from != ' ' && *from != '\t') return false;
  return true;
}

// Whether text holds a tag outside comments: comments on the "<Copy>" line stay with that line,
// as they always did, whatever stands around them; a comment left open goes on with the copy.
bool holds_tag(const char* text) {
  for (const char* p = strchr(text, '<'); p; p = strchr(p, '<')) {
    if (strncmp(p, "<!--", 4) != 0) return true;
    const char* close = strstr(p + 4, "-->");
    if (!close) return true;
    p = close + 3;
  }
  return false;
}

}  // namespace

// The copy is cut at its tags as the other echoes are: it begins right behind "<Copy>" when
// the rest of that line holds markup anywhere, else with the next line, and ends at a line whose first
// token is "</Copy>" (that line is left out) or right before an end tag that follows markup
// on its line. Reading goes on right behind "</Copy>" when markup follows it; otherwise the
// rest of its line is left out.
void XmlReader::read_copy() {
  int begin = echo_position();
  const char* rest = m_line.rest_of_line();
  bool begins_here = begin < input_position() && rest;
  // A section written on one line is copied whatever it holds, and so is a first line with a
  // tag behind text: left out, its tags would be missing from the copy, whose later lines may
  // close them.
  if (!begins_here && rest && m_line_text && rest >= m_line_text && !m_pending &&
      holds_tag(rest)) {
    begins_here = true;
    begin = m_line_start + (int)(rest - m_line_text);
  }
  int first = m_line.line_number();
  m_line.clear_line();
  copy_scanner scan;
  const char* end_tag = nullptr;
  int end = begin;
  if (begins_here) {
    end_tag = scan.find_end(rest);
    if (end_tag) end = only_blanks(rest, end_tag) ? begin : begin + (int)(end_tag - rest);
  }
  morvik::tokenizer lines;
  lines.xml_mode();
  int taken = 0;
  const char* line = m_line_text;
  int line_start = m_line_start;
  while (!end_tag) {
    line_start = input_position();
    char* next = m_input->get_line();
    if (!next) {
      lines.clear_line();
      m_errors->add(14);
      return;
    }
    line = next;
    lines.set_line(line, true);
    ++taken;
    const char* t = lines.next();
    if (t && strcmp(t, "</Copy>") == 0) {
      end_tag = lines.rest_of_line() - 7;
      end = line_start;
    } else if ((end_tag = scan.find_end(line)) != nullptr) {
      end = line_start + (int)(end_tag - line);
    }
  }
  lines.clear_line();
  m_line.add_line_number(taken);
  m_problem->m_copy_first = first;
  m_problem->m_copy_last = m_line.line_number() - 2;
  m_problem->m_copy_begin = begin;
  m_problem->m_copy_end = end;
  const char* after = end_tag + 7;
  if (holds_markup(after)) {
    m_line.set_line(after, false);
    m_line_text = line;
    m_line_start = line_start;
  }
}

// ---- SwitchTypes ----

void XmlReader::read_switch_types() {
  if (m_problem->m_echo_begin == 0) m_problem->m_echo_begin = echo_position();
  register_tag("<SwitchType", [](XmlReader& r) { r.read_switch_type(); });
  read_sections("</SwitchTypes>");
  withdraw_tag("<SwitchType");
}

int XmlReader::parse_forwarding_mode(const char* text) {
  size_t n = strlen(text);
  if (n == 8) {
    if (strcmp(text, "Relative") == 0) return 1;
    if (strcmp(text, "Absolute") == 0) return 0;
    return -1;
  }
  // A type that can do both is handled as Relative.
  if (n == 17 && strstr(text, "Absolute") && strstr(text, "Relative")) return 1;
  return -1;
}

void XmlReader::read_switch_type() {
  VariableList head;
  ReaderVariable* name = head.add_string("Name", nullptr, true);
  read_attributes(head);

  VariableList v;
  ReaderVariable* quobel_sync = v.add_bool("<QuobelSync>", false);
  ReaderVariable* max_buffer_time = v.add_int("<MaxBufferTime>", 0);
  ReaderVariable* additional_lsdu_gap = v.add_int("<AdditionalLsduGap>", 0);
  ReaderVariable* additional_reduction_gap = v.add_int("<AdditionalReductionGap>", 0);
  ReaderVariable* max_rx_tx_end_groups = v.add_int("<MaxRxTxEndGroups>", 4);
  ReaderVariable* start_time_tx = v.add_int("<StartTimeTx>", -1);
  ReaderVariable* proxy = v.add_bool("<Proxy>", false);
  ReaderVariable* max_dfp_feed = v.add_int("<MaxDfpFeed>", 0);
  ReaderVariable* peer_to_peer_jitter = v.add_int("<PeerToPeerJitter>", 0, true);
  ReaderVariable* sf_crc16 = v.add_bool("<SFCRC16>", false, true);
  ReaderVariable* forwarding_mode = v.add_string("<ForwardingMode>", nullptr, true);
  read_element_variables(v, "<Ports>");

  int rx[4] = {-1, -1, -1, -1};
  int tx[4] = {-1, -1, -1, -1};
  bool seen[4] = {false, false, false, false};
  bool is_proxy = proxy->bool_value();
  if (!is_proxy) {
    VariableList port;
    ReaderVariable* nr = port.add_int("Nr", 0, true);
    ReaderVariable* rx_delay = port.add_int("RxDelay", 0, true);
    ReaderVariable* tx_delay = port.add_int("TxDelay", 0, true);
    const char* t = next_token();
    while (strcmp(t, "</Ports>") != 0) {
      expect_token("<Port", t);
      read_attributes(port);
      int n = nr->int_value();
      if (n < 0 || n > 3) {
        m_errors->add(20);
      } else {
        if (seen[n])
          m_errors->add(21);
        else
          seen[n] = true;
        rx[n] = rx_delay->int_value();
        tx[n] = tx_delay->int_value();
      }
      t = next_token();
    }
  } else {
    expect_next("</Ports>");
  }

  int start_tx = start_time_tx->int_value();
  if (start_tx != -1) {
    start_tx = fit_or_refuse((int64_t)start_tx - m_problem->m_start_time);
    if (start_tx < 0) m_errors->add(51);
  }
  // A negative buffer limit makes the scheduler's compaction cycle.
  if (max_buffer_time->int_value() < 0)
    raise_error1(*m_errors, 15, "Val", max_buffer_time->int_value());
  int mode = parse_forwarding_mode(forwarding_mode->text());
  if (mode < 0) m_errors->add(76);

  find_switch_type(name->text(), false);
  SwitchType* type = morvik::mem_new<SwitchType>(
      MORVIK_SITE, morvik::string(name->text()), max_buffer_time->int_value(),
      additional_lsdu_gap->int_value(), additional_reduction_gap->int_value(),
      max_rx_tx_end_groups->int_value(), start_tx, is_proxy, quobel_sync->bool_value(), mode,
      sf_crc16->bool_value(), max_dfp_feed->int_value(), peer_to_peer_jitter->int_value());
  enter_switch_type(type);
  if (!is_proxy) {
    for (int i = 0; i < 4; ++i) {
      type->m_rx_delay(i) = rx[i];
      type->m_tx_delay(i) = tx[i];
    }
    for (int i = 0; i < 4; ++i)
      if (seen[i] && (rx[i] == -1 || tx[i] == -1)) m_errors->add(22);
  }
  expect_next("</SwitchType>");
}

// ---- Topology ----

void XmlReader::read_topology() {
  register_tag("<Switches>", [](XmlReader& r) { r.read_switches(); });
  register_tag("<Links>", [](XmlReader& r) { r.read_links(); });
  read_sections("</Topology>");
  withdraw_tag("<Switches>");
  withdraw_tag("<Links>");
  m_problem->m_echo_end = echo_position();
}

void XmlReader::read_sync_ports(Switch* s, const char* text) {
  morvik::array<int> numbers;
  read_int_list(numbers, text, false);
  for (int32_t i = numbers.low(); i <= numbers.high(); ++i) {
    int p = numbers(i);
    // The switch is new: it has no link ports yet, so a number in use is a synchronisation port.
    if (m_port_index.uses(s, p))
      raise_error2(*m_errors, 25, "Switch", s->m_name.c_str(), "Port", p);
    if (p < 0 || p > 3) raise_error2(*m_errors, 23, "Switch", s->m_name.c_str(), "Port", p);
    s->m_sync_ports.append(morvik::mem_new<Port>(MORVIK_SITE, s, nullptr, p));
    m_port_index.added(s, p);
  }
}

void XmlReader::read_switches() {
  // Declared once for the section: a required attribute that a later switch lacks keeps the
  // previous switch's value.
  VariableList v;
  ReaderVariable* name = v.add_string("Name", nullptr, true);
  ReaderVariable* type_name = v.add_string("Type", nullptr, true);
  ReaderVariable* x = v.add_int("X", 0);
  ReaderVariable* y = v.add_int("Y", 0);
  ReaderVariable* bridge_delay = v.add_int("BridgeDelay", 0, true);
  ReaderVariable* sync_ports = v.add_string("AdditionalTxPortsSync", nullptr);
  // Indexes go on counting across sections: the router takes a switch's index for its node.
  int index = m_problem->m_switches.count();
  const char* t = next_token();
  while (strcmp(t, "</Switches>") != 0) {
    expect_token("<Switch", t);
    read_attributes(v);
    SwitchType* type = find_switch_type(type_name->text(), true);
    if (!type) return;
    find_switch(name->text(), false);
    Switch* s = morvik::mem_new<Switch>(MORVIK_SITE, index++, morvik::string(name->text()), type,
                                        x->int_value(), y->int_value(), bridge_delay->int_value());
    enter_switch(s);
    // The time from receiving a frame to sending it on: a negative one would send the frame
    // before it arrived, and the router's searches take it as a negative cost.
    if (bridge_delay->int_value() < 0) raise_error1(*m_errors, 15, "Val", bridge_delay->int_value());
    if (sync_ports->is_set()) read_sync_ports(s, sync_ports->text());
    t = next_token();
  }
}

// Splits one end of a link at its first comma: the switch (notice 11 ends the job when there is
// none of that name) and the port number (notice 38 when it is missing or not a number).
bool XmlReader::read_link_end(morvik::tokenizer& parts, const char* text, Switch*& s, int& nr,
                              morvik::string& name) {
  parts.set_line(text, false);
  const char* first = parts.next();
  name = morvik::string(first ? first : "");
  s = find_switch(name.c_str(), true);
  if (!s) return false;
  nr = parts.next_int();
  if (parts.failed()) raise_error1(*m_errors, 38, "Val", parts.token());
  parts.clear_line();
  return true;
}

void XmlReader::check_link_end(Switch* s, const morvik::string& name, int nr) {
  const SwitchType* type = s->m_type;
  if (nr < 0 || (nr > 3 && !type->m_proxy)) {
    raise_error2(*m_errors, 23, "Switch", name.c_str(), "Port", nr);
    return;
  }
  if (!type->m_proxy && type->m_rx_delay(nr) == -1)
    raise_error2(*m_errors, 24, "Switch", name.c_str(), "Port", nr);
  if (m_port_index.uses(s, nr)) raise_error2(*m_errors, 25, "Switch", name.c_str(), "Port", nr);
}

void XmlReader::read_links() {
  morvik::tokenizer parts;
  parts.set_delimiters(",", true);
  parts.skip_delimiters();
  VariableList v;
  ReaderVariable* from = v.add_string("From", nullptr, true);
  ReaderVariable* to = v.add_string("To", nullptr, true);
  ReaderVariable* link_delay = v.add_int("LinkDelay", 0, true);
  VariableList corner;
  ReaderVariable* cx = corner.add_int("X", 0);
  ReaderVariable* cy = corner.add_int("Y", 0);
  const char* t = next_token();
  while (strcmp(t, "</Links>") != 0) {
    expect_token("<Link", t);
    bool self_closed = read_attributes(v);
    Switch* source;
    Switch* target;
    int source_nr = 0;
    int target_nr = 0;
    morvik::string source_name;
    morvik::string target_name;
    if (!read_link_end(parts, from->text(), source, source_nr, source_name)) return;
    check_link_end(source, source_name, source_nr);
    if (!read_link_end(parts, to->text(), target, target_nr, target_name)) return;
    check_link_end(target, target_name, target_nr);
    if (source == target) raise_error1(*m_errors, 28, "Switch", target_name.c_str());
    // A link never has a source name that sorts after its target name.
    if (target->m_name.compare(source->m_name) < 0) {
      show_message("swapping %s and %s\n", source->m_name.c_str(), target->m_name.c_str());
      Switch* s = source;
      source = target;
      target = s;
      int n = source_nr;
      source_nr = target_nr;
      target_nr = n;
    }
    int delay =
        fit_or_refuse((int64_t)m_problem->m_additional_link_delay + link_delay->int_value());
    // Also an end whose number drew notice 23 is built: the link and the time lags skip the
    // per-port tables for it.
    Link* link = morvik::mem_new<Link>(MORVIK_SITE, source, target, source_nr, target_nr, delay);
    m_problem->m_links.append(link);
    m_port_index.added(source, source_nr);
    m_port_index.added(target, target_nr);
    if (!self_closed) {
      t = next_token();
      while (strcmp(t, "</Link>") != 0) {
        expect_token("<Corner", t);
        read_attributes(corner);
        link->m_corners.append(
            morvik::mem_new<Corner>(MORVIK_SITE, cx->int_value(), cy->int_value()));
        t = next_token();
      }
    }
    t = next_token();
  }
}

// ---- Messages ----

// What one message element has built so far, for the sender, receiver and end checks.
struct XmlReader::message_element {
  Message* message = nullptr;
  DfpSubframe* subframe = nullptr;  // made by this element; null for an ordinary message
  int msg_id = 0;
  int redundant_msg_id = -1;
  int phase = 0;
  // An element that extends a DFP frame read before, and the frame's lists before it.
  bool extends = false;
  int32_t sources_before = 0;
  int32_t targets_before = 0;
  Sender* sources_last = nullptr;
  Receiver* targets_last = nullptr;
  const message_variables* vars = nullptr;
};

// The variables of the four lists of a <Messages> section, found once for the section.
struct XmlReader::message_variables {
  ReaderVariable* msg_id;
  ReaderVariable* redundant_msg_id;
  ReaderVariable* msg_detail;
  ReaderVariable* length;
  ReaderVariable* sync;
  ReaderVariable* sf_id;
  ReaderVariable* frame_id;
  ReaderVariable* watchdog_factor;
  ReaderVariable* share_edges;
  ReaderVariable* ignore_max_phases;
  ReaderVariable* reduction;
  ReaderVariable* phase;
  ReaderVariable* direction;
  ReaderVariable* sender_switch;
  ReaderVariable* time;
  ReaderVariable* receiver_switch;
  ReaderVariable* redundancy;
  ReaderVariable* priority;
};

void XmlReader::read_messages() {
  VariableList attributes;
  message_variables mv;
  mv.msg_id = attributes.add_int("MsgId", 0, true);
  mv.redundant_msg_id = attributes.add_int("RedundantMsgId", -1);
  mv.msg_detail = attributes.add_int("MsgDetail", 0, true);
  mv.length = attributes.add_int("Length", 0, true);
  mv.sync = attributes.add_int("Sync", 0);
  mv.sf_id = attributes.add_int("SFId", 0);
  mv.frame_id = attributes.add_int("PreplanFrameId", 0);
  mv.watchdog_factor = attributes.add_int("WatchdogFactor", 0);
  VariableList settings;
  mv.share_edges = settings.add_bool("<ShareEdges>", false);
  mv.ignore_max_phases = settings.add_bool("<IgnoreMaxPhases>", false);
  mv.reduction = settings.add_int("<Reduction>", 1);
  mv.phase = settings.add_int("<Phase>", 0);
  mv.direction = settings.add_string("<Direction>", nullptr);
  VariableList senders;
  mv.sender_switch = senders.add_string("Switch", nullptr, true);
  mv.time = senders.add_int("Time", -1);
  VariableList receivers;
  mv.receiver_switch = receivers.add_string("Switch", nullptr, true);
  mv.redundancy = receivers.add_int("Redundancy", 1);
  mv.priority = receivers.add_int("Priority", 0);

  // Any token in this place starts a message element.
  const char* t = next_token();
  while (strcmp(t, "</Messages>") != 0) {
    read_message(attributes, settings, senders, receivers, mv);
    t = next_token();
  }
  if (!m_problem->m_preplan) complete_messages();
}

void XmlReader::check_frame_ids(int32_t msg_id, int32_t redundant_msg_id) {
  // A redundant message sends its second half under its RedundantMsgId: two frames of one id
  // would be written as two messages of that id, which no switch can tell apart.
  if (m_redundant_ids.count(msg_id)) raise_error1(*m_errors, 13, "Msg", msg_id);
  if (redundant_msg_id == -1) return;
  if (redundant_msg_id == msg_id || find_message(redundant_msg_id) ||
      !m_redundant_ids.insert(redundant_msg_id).second)
    raise_error1(*m_errors, 13, "Msg", redundant_msg_id);
}

void XmlReader::read_message(VariableList& attributes, VariableList& settings,
                             VariableList& senders, VariableList& receivers,
                             const message_variables& mv) {
  Problem& p = *m_problem;
  read_attributes(attributes);
  int msg_id = mv.msg_id->int_value();
  int redundant_msg_id = mv.redundant_msg_id->int_value();
  int msg_detail = mv.msg_detail->int_value();
  int length = mv.length->int_value();
  int sync = mv.sync->int_value();
  ReaderVariable* sf_id = mv.sf_id;
  ReaderVariable* frame_id = mv.frame_id;
  int watchdog_factor = mv.watchdog_factor->int_value();
  bool dfp = sf_id->is_set();
  if (frame_id->is_set() && !dfp) raise_error1(*m_errors, 72, "Msg", msg_id);
  // The detail code is kept in 16 bits.
  if (!fits_int16(msg_detail)) raise_error1(*m_errors, 15, "Val", msg_detail);

  read_element_variables(settings, "<Sender");
  bool share_edges = mv.share_edges->bool_value();
  bool ignore_max_phases = mv.ignore_max_phases->bool_value();
  int reduction = mv.reduction->int_value();
  const char* direction_text = mv.direction->text();

  int r = m_reduction_override != 0 ? m_reduction_override : reduction;
  int level = 0;
  int phase = mv.phase->int_value();
  place_message(r, ignore_max_phases, level, phase);

  bool shared = p.m_share_edges == Problem::SHARE_ALWAYS  ? true
                : p.m_share_edges == Problem::SHARE_NEVER ? false
                                                          : share_edges;
  if (sync < 0 || sync > 2) raise_error1(*m_errors, 34, "Val", sync);

  Message* existing = find_message(msg_id);
  if (dfp) {
    if (sync != 0) raise_error1(*m_errors, 59, "Val", sync);
    // A subframe joins a DFP frame, not a plain message of its id: no subframe would carry the
    // plain message's own data, yet the frame would be timed with its length.
    if (existing && existing->m_subframes.empty()) raise_error1(*m_errors, 13, "Msg", msg_id);
  } else if (existing) {
    raise_error1(*m_errors, 13, "Msg", msg_id);
  }

  // The Priority a message carries is the receiver variable's value when its settings are read:
  // the last receiver of the previous message element (0 for the first).
  int priority = mv.priority->int_value();
  int flags =
      (shared ? Message::BROADCAST : 0) | (ignore_max_phases ? Message::IGNORE_MAX_PHASES : 0);

  message_element e;
  e.vars = &mv;
  e.msg_id = msg_id;
  e.redundant_msg_id = redundant_msg_id;
  e.phase = phase;
  if (!dfp || !existing) {
    check_frame_ids(msg_id, redundant_msg_id);
    int64_t bytes = (int64_t)p.m_frame_header + p.m_frame_trailer + length;
    int64_t duration = bytes * p.m_byte_length_factor;
    if (p.m_use_old_fso) duration += (int64_t)p.m_frame_preamble * p.m_byte_length_factor;
    fit_or_refuse(duration);
    Message* m =
        morvik::mem_new<Message>(MORVIK_SITE, p.m_messages.count(), flags, msg_id, redundant_msg_id,
                                 msg_detail, level, phase, watchdog_factor, priority, sync);
    enter_message(m);
    m_message_reductions.append(r);
    m->set_length(p, length);
    e.message = m;
  } else {
    e.message = existing;
    // A frame that an earlier section completed; consecutive elements of it are noted once.
    if (existing->m_index < m_completed_messages &&
        (m_reopened.empty() || m_reopened.last()->item != existing))
      m_reopened.append(existing);
  }
  Message* m = e.message;

  if (dfp) {
    if (p.m_sf_crc16 == 0) raise_error1(*m_errors, 66, "Msg", m->m_msg_id);
    if (p.m_sf_end_delimiter == 0) raise_error1(*m_errors, 69, "Msg", m->m_msg_id);
    if (p.m_sf_frame_appendix == 0) raise_error1(*m_errors, 67, "Msg", m->m_msg_id);
    int direction = DfpSubframe::INBOUND;
    if (strcmp(direction_text, "outbound") == 0)
      direction = DfpSubframe::OUTBOUND;
    else if (strcmp(direction_text, "inbound") != 0)
      raise_error1(*m_errors, 15, "Val", direction_text);
    if (sf_id->int_value() == 0) raise_error1(*m_errors, 70, "Msg", m->m_msg_id);
    if (existing) {
      fit_or_refuse((int64_t)m->m_length + length);
      fit_or_refuse((int64_t)m->m_duration + (int64_t)p.m_byte_length_factor * length);
    }
    // A message without subframes counts as inbound for the group checks.
    int group_direction =
        m->dfp_direction() == Message::NO_DFP ? DfpSubframe::INBOUND : m->dfp_direction();
    m_dfp_read = true;
    e.subframe = morvik::mem_new<DfpSubframe>(MORVIK_SITE, direction, sf_id->int_value(), length, m,
                                              frame_id->int_value());
    m->m_subframes.append(e.subframe);
    if (existing) {
      m->add_length(p, length);
      if (group_direction != direction) raise_error1(*m_errors, 53, "Val", direction_text);
      if (msg_detail != m->m_msg_detail) raise_error1(*m_errors, 54, "Val", msg_detail);
      if (level != m->m_level) raise_error1(*m_errors, 55, "Val", reduction);
      if (phase != m->m_phase) raise_error1(*m_errors, 56, "Val", phase);
      if (priority != m->m_priority) raise_error1(*m_errors, 57, "Val", priority);
      if (ignore_max_phases != ((m->m_flags & Message::IGNORE_MAX_PHASES) != 0))
        raise_error1(*m_errors, 58, "Val", ignore_max_phases ? 1 : 0);
    }
  }

  e.extends = dfp && existing;
  e.sources_before = m->m_sources.count();
  e.targets_before = m->m_targets.count();
  e.sources_last = m->m_sources.last();
  e.targets_last = m->m_targets.last();
  read_senders(e, senders);
  read_receivers(e, receivers);
  check_message_ends(e);
  if (m->m_duration < INT32_MAX) m_reference_message = m;
}

void XmlReader::place_message(int reduction, bool ignore_max_phases, int& level, int& phase) {
  Problem& p = *m_problem;
  level = -1;
  for (int32_t i = p.m_reductions.low(); i <= p.m_reductions.high(); ++i)
    if (p.m_reductions(i) == reduction) {
      level = i;
      break;
    }
  // The level is kept in 16 bits as well.
  if (level < 0 || level > INT16_MAX) raise_error1(*m_errors, 29, "Val", reduction);
  if (level == 0 && phase == 0) phase = 1;
  // With fewer MaxPhases than Reductions (notice 17) the level's own ratio is the limit.
  int limit = ignore_max_phases || level > p.m_max_phases.high() ? p.m_reductions(level)
                                                                 : p.m_max_phases(level);
  if (phase != 0 && (phase < 1 || phase > limit))
    raise_error2(*m_errors, 30, "Val", phase, "Limit", limit);
}

void XmlReader::place_messages_again() {
  // Each message created so far left its reduction here, in creation order.
  MORVIK_ASSERT(m_message_reductions.count() == m_problem->m_messages.count(),
                "a message without its reduction");
  // The Problem's list stands in the name table's order; the messages are placed in creation
  // order, as they were read.
  int32_t n = m_messages_before_globals;
  morvik::array<Message*> by_index;
  by_index.init(0, n - 1);
  for (Message* m : m_problem->m_messages)
    if (m->m_index < n) by_index(m->m_index) = m;
  int32_t i = 0;
  for (int reduction : m_message_reductions) {
    if (i == n) break;
    Message* m = by_index(i++);
    int level = 0;
    int phase = m->m_phase;
    place_message(reduction, (m->m_flags & Message::IGNORE_MAX_PHASES) != 0, level, phase);
    m->m_level = static_cast<int16_t>(level);
    m->m_phase = static_cast<int16_t>(phase);
  }
}

void XmlReader::take_station(message_element& e, Station* station) {
  // A subframe serves one station; routing carries the frame past stations only, so a second
  // one named in the same element would be in the message without any path reaching it. The
  // same switch twice is a duplicate end, which notice 44 or 45 drops after the element.
  Station* before = e.subframe->m_station;
  if (before && before->m_switch != station->m_switch)
    raise_error2(*m_errors, 81, "Msg", e.msg_id, "Switch", station->m_switch->m_name.c_str());
  e.subframe->m_station = station;
}

void XmlReader::read_senders(message_element& e, VariableList& senders) {
  Problem& p = *m_problem;
  Message* m = e.message;
  bool outbound = e.subframe && e.subframe->m_direction == DfpSubframe::OUTBOUND;
  ReaderVariable* name = e.vars->sender_switch;
  ReaderVariable* time_var = e.vars->time;
  // The first "<Sender" ended the settings.
  for (;;) {
    read_attributes(senders);
    Switch* s = find_switch(name->text(), true);
    if (!s) return;
    int kind = Sender::NO_TIME;
    int time = -1;
    int start_tx = s->m_type->m_start_time_tx;
    if (start_tx != -1) {
      kind = Sender::EARLIEST_TIME;
      time = start_tx;
    }
    int given = time_var->int_value();
    if (given != -1) {
      time = fit_or_refuse((int64_t)given - p.m_start_time);
      if (e.phase == 0) m_errors->add(31);
      if (given < p.m_start_time) m_errors->add(50);
      if (start_tx != -1 && time < start_tx) m_errors->add(49);
      kind = Sender::FIXED_TIME;
    }
    if (outbound && !m->m_sources.empty()) {
      // An outbound frame has one sender, named by its first element.
      if (m->m_sources.first()->m_switch != s) raise_error1(*m_errors, 60, "Val", name->text());
    } else {
      Sender* sender = morvik::mem_new<Sender>(MORVIK_SITE, s, time, kind);
      m->m_sources.append(sender);
      if (e.subframe && !outbound) take_station(e, sender);
    }
    const char* t = next_token();
    if (strcmp(t, "<Sender") != 0) {
      push_back();
      return;
    }
  }
}

void XmlReader::read_receivers(message_element& e, VariableList& receivers) {
  Message* m = e.message;
  bool inbound = e.subframe && e.subframe->m_direction == DfpSubframe::INBOUND;
  ReaderVariable* name = e.vars->receiver_switch;
  ReaderVariable* redundancy_var = e.vars->redundancy;
  ReaderVariable* priority = e.vars->priority;
  const char* t = next_token();
  while (strcmp(t, "</Message>") != 0) {
    expect_token("<Receiver", t);
    read_attributes(receivers);
    // The next message carries this Priority in 16 bits.
    if (!fits_int16(priority->int_value()))
      raise_error1(*m_errors, 15, "Val", priority->int_value());
    int redundancy =
        m_redundancy_override != 0 ? m_redundancy_override : redundancy_var->int_value();
    // A receiver asks for at least one path: routing finds none for less, and the message would
    // be left out of the plan without a word. Preplanning sets every redundancy itself.
    if (redundancy < 1 && !m_problem->m_preplan) raise_error1(*m_errors, 15, "Val", redundancy);
    Switch* s = find_switch(name->text(), true);
    if (!s) return;
    if (inbound && !m->m_targets.empty()) {
      // An inbound frame has one receiver, named by its first element.
      if (m->m_targets.first()->m_switch != s) raise_error1(*m_errors, 61, "Val", name->text());
    } else {
      Receiver* receiver = morvik::mem_new<Receiver>(MORVIK_SITE, s, redundancy);
      m->m_targets.append(receiver);
      if (e.subframe && !inbound) take_station(e, receiver);
    }
    if (redundancy > 2) {
      m_errors->add_param("Message", e.msg_id);
      m_errors->add_param("Receiver", name->text());
      m_errors->add_param("Redundancy", redundancy);
      m_errors->add(48);
    }
    if (redundancy > 1 && e.redundant_msg_id == -1)
      raise_error2(*m_errors, 47, "Message", e.msg_id, "Receiver", name->text());
    t = next_token();
  }
}

void XmlReader::check_message_ends(message_element& e) {
  Message* m = e.message;
  if (m->m_sources.empty()) raise_error1(*m_errors, 42, "Msg", m->m_msg_id);
  if (m->m_targets.empty()) raise_error1(*m_errors, 43, "Msg", m->m_msg_id);
  // An outbound subframe's station is the receiver of its own element; without one it would
  // have none.
  if (e.subframe && e.subframe->m_direction == DfpSubframe::OUTBOUND && !e.subframe->m_station)
    raise_error1(*m_errors, 43, "Msg", m->m_msg_id);
  if (e.extends && check_frame_ends(e)) return;
  if (e.extends) {
    // The lists change below in ways the frame's index does not follow.
    frame_index& index = m_frames[m];
    index.sources.built = false;
    index.targets.built = false;
    index.pointing_valid = false;
    index.pointing.clear();
  }
  if (m->m_sources.count() == 1) {
    Switch* s = m->m_sources.first()->m_switch;
    for (Receiver* r : m->m_targets)
      if (r->m_switch == s) raise_error1(*m_errors, 32, "Msg", m->m_msg_id);
  } else if (m->m_targets.count() == 1) {
    Switch* s = m->m_targets.first()->m_switch;
    for (Sender* x : m->m_sources)
      if (x->m_switch == s) raise_error1(*m_errors, 32, "Msg", m->m_msg_id);
  } else {
    raise_error1(*m_errors, 33, "Msg", m->m_msg_id);
  }
  remove_duplicates(*m_errors, m, m->m_sources, 44);
  remove_duplicates(*m_errors, m, m->m_targets, 45);
}

// How the stations this element appended to list (those after last_before) fit the order: the
// index of the side is first brought up to the list as it stood before them. With a name of its
// own each, they can be placed; a single new station that repeats the switch of an old one of its
// name (repeated) leaves one of the two to the duplicate check; any other shared name needs the
// sort.
template <class T>
XmlReader::fit XmlReader::side_takes_new(frame_side& side, morvik::islist<T>& list, int32_t before,
                                         T* last_before, T*& repeated) {
  repeated = nullptr;
  if (side.tied || before == 0) return fit::none;
  if (!side.built || (int32_t)side.stations.size() != before ||
      side.stations.rbegin()->second != list.first()) {
    side.stations.clear();
    side.built = true;
    int32_t k = 0;
    for (T* x : list) {
      if (k++ == before) break;
      if (!side.stations.emplace(&x->m_switch->m_name, x).second) {
        side.tied = true;
        side.stations.clear();
        side.built = false;
        return fit::none;
      }
    }
  }
  int32_t added = list.count() - before;
  if (added == 1) {
    T* y = list.succ(last_before);
    auto at = side.stations.find(&y->m_switch->m_name);
    if (at == side.stations.end()) return fit::fresh;
    if (at->second->m_switch != y->m_switch) return fit::none;
    repeated = static_cast<T*>(at->second);
    return fit::repeat;
  }
  std::map<const morvik::string*, Station*, by_name> fresh;
  for (T* y = list.succ(last_before); y; y = list.succ(y))
    if (side.stations.count(&y->m_switch->m_name) || !fresh.emplace(&y->m_switch->m_name, y).second)
      return fit::none;
  return fit::fresh;
}

// Puts the new stations where the sort and the duplicate check would leave them: the list sorted
// by name with its last element first.
template <class T>
void XmlReader::place_new(frame_side& side, morvik::islist<T>& list, int32_t before,
                          T* last_before) {
  int32_t k = list.count() - before;
  morvik::islist<T> fresh;
  for (int32_t i = 0; i < k; ++i) fresh.append(list.remove_after(last_before));
  while (T* y = fresh.pop_front()) {
    auto at = side.stations.emplace(&y->m_switch->m_name, y).first;
    if (std::next(at) == side.stations.end()) {
      // The new last: the old last goes to its place at the end, the new one in front.
      list.append(list.pop_front());
      list.prepend(y);
    } else if (at == side.stations.begin()) {
      list.insert_after(y, list.first());
    } else {
      list.insert_after(y, static_cast<T*>(std::prev(at)->second));
    }
  }
}

bool XmlReader::repeat_goes_first(int32_t n, int32_t j) {
  // The sort meets the list as its last element, the others in order, then the new one. How it
  // places two equal elements depends only on where the old one stands: among the first ones that
  // its first run takes by insertion, among the last ones of the long run that follows, or in
  // between, so a list of 64 with the old one in the same place decides as the real one does.
  const int32_t SHORT = 64;
  const int32_t EDGE = 26;
  if (n > SHORT) {
    j = j <= EDGE ? j : j > n - EDGE ? j - n + SHORT : SHORT / 2;
    n = SHORT;
  }
  struct item : morvik::slnk {
    int32_t key = 0;
    bool repeat = false;
  };
  struct by_key {
    bool less_than(const item* a, const item* b) const { return a->key < b->key; }
  };
  item items[SHORT + 1];
  morvik::islist<item> list;
  items[0].key = n;
  list.append(&items[0]);
  for (int32_t i = 1; i < n; ++i) {
    items[i].key = i;
    list.append(&items[i]);
  }
  items[n].key = j;
  items[n].repeat = true;
  list.append(&items[n]);
  morvik::list_sort(list, by_key());
  bool first = false;
  for (item* x : list)
    if (x->key == j) {
      first = x->repeat;
      break;
    }
  list.clear();
  return first;
}

void XmlReader::note_station(frame_index& index, DfpSubframe* f) {
  if (index.pointing_valid && f && f->m_station) index.pointing[f->m_station].push_back(f);
}

// The duplicate check on a list that holds, besides stations of names of their own, an old
// station and the one new station of the same switch after it: the first of the two in the
// sort's order goes, with its notice, and the subframes that named it name the other.
template <class T>
void XmlReader::drop_repeat(frame_index& index, frame_side& side, message_element& e,
                            morvik::islist<T>& list, int32_t before, T* last_before, T* old,
                            int nr) {
  Message* m = e.message;
  T* y = list.remove_after(last_before);
  auto at = side.stations.find(&old->m_switch->m_name);
  // The old one's place from the small end; far from both ends only "in between" matters.
  const int32_t EDGE = 26;
  int32_t j = 0;
  int32_t steps = 0;
  for (auto i = side.stations.begin(); i != side.stations.end() && (before <= 64 || steps < EDGE);
       ++i) {
    ++steps;
    if (i == at) j = steps;
  }
  if (j == 0) {
    steps = 0;
    for (auto i = side.stations.rbegin(); i != side.stations.rend() && steps < EDGE; ++i) {
      if (i->second == old) j = before - steps;
      ++steps;
    }
  }
  if (j == 0) j = EDGE + 1;
  bool new_first = repeat_goes_first(before, j);
  T* gone = new_first ? y : old;
  T* kept = new_first ? old : y;
  raise_error2(*m_errors, nr, "Msg", m->m_msg_id, "Switch", gone->m_switch->m_name.c_str());
  if (gone == y) {
    // Only this element's own subframe can name the station it just made.
    if (e.subframe && e.subframe->m_station == y) e.subframe->m_station = old;
  } else {
    if (!index.pointing_valid) {
      index.pointing.clear();
      for (DfpSubframe* f : m->m_subframes)
        if (f != e.subframe && f->m_station) index.pointing[f->m_station].push_back(f);
      index.pointing_valid = true;
    }
    auto named = index.pointing.find(old);
    if (named != index.pointing.end()) {
      std::vector<DfpSubframe*> moved;
      moved.swap(named->second);
      index.pointing.erase(named);
      for (DfpSubframe* f : moved) f->m_station = kept;
      std::vector<DfpSubframe*>& to = index.pointing[kept];
      if (to.empty())
        to.swap(moved);
      else
        to.insert(to.end(), moved.begin(), moved.end());
    }
    // The new one takes the old one's place in the order.
    if (old == list.first()) {
      list.pop_front();
      list.prepend(y);
    } else {
      T* pred = at == side.stations.begin() ? list.first() : static_cast<T*>(std::prev(at)->second);
      T* removed = list.remove_after(pred);
      MORVIK_ASSERT(removed == old, "frame order lost");
      list.insert_after(y, pred);
    }
    at->second = y;
  }
  morvik::mem_delete(gone);
}

// The end checks of an element that extends a DFP frame whose stations have names of their own:
// the same notices, in the same order, and the same lists as the loops and sorts over the whole
// frame, in constant time on average. False, with nothing changed, when names are shared in any
// other way; the whole frame is then checked.
bool XmlReader::check_frame_ends(message_element& e) {
  Message* m = e.message;
  frame_index& index = m_frames[m];
  Sender* old_sender;
  Receiver* old_receiver;
  fit sources = side_takes_new(index.sources, m->m_sources, e.sources_before, e.sources_last,
                               old_sender);
  if (sources == fit::none) return false;
  fit targets = side_takes_new(index.targets, m->m_targets, e.targets_before, e.targets_last,
                               old_receiver);
  if (targets == fit::none) return false;
  // The senders on the one receiver's switch or the receivers on the one sender's: with every
  // name standing once, a switch stands there at most once, or twice with a repeat.
  // The old stations through the index, the new ones at the end of their list.
  auto on_switch = [](frame_side& side, auto& list, Station* last_before, Switch* s) {
    int n = 0;
    auto at = side.stations.find(&s->m_name);
    if (at != side.stations.end() && at->second->m_switch == s) ++n;
    for (Station* y = list.succ(static_cast<decltype(list.first())>(last_before)); y;
         y = list.succ(static_cast<decltype(list.first())>(y)))
      if (y->m_switch == s) ++n;
    return n;
  };
  int identical = 0;
  if (m->m_sources.count() == 1)
    identical = on_switch(index.targets, m->m_targets, e.targets_last,
                          m->m_sources.first()->m_switch);
  else if (m->m_targets.count() == 1)
    identical = on_switch(index.sources, m->m_sources, e.sources_last,
                          m->m_targets.first()->m_switch);
  else
    raise_error1(*m_errors, 33, "Msg", m->m_msg_id);
  for (int i = 0; i < identical; ++i) raise_error1(*m_errors, 32, "Msg", m->m_msg_id);
  if (sources == fit::fresh)
    place_new(index.sources, m->m_sources, e.sources_before, e.sources_last);
  else
    drop_repeat(index, index.sources, e, m->m_sources, e.sources_before, e.sources_last,
                old_sender, 44);
  if (targets == fit::fresh)
    place_new(index.targets, m->m_targets, e.targets_before, e.targets_last);
  else
    drop_repeat(index, index.targets, e, m->m_targets, e.targets_before, e.targets_last,
                old_receiver, 45);
  note_station(index, e.subframe);
  return true;
}

void XmlReader::complete_frame(Message* m) {
  Problem& p = *m_problem;
  int direction = m->dfp_direction();
  bool pad = true;
  if (m->has_subframes()) {
    int64_t extra = (int64_t)p.m_sf_frame_appendix * m->m_subframes.count() + p.m_sf_end_delimiter +
                    p.m_sf_crc16;
    int bytes = fit_or_refuse(extra);
    fit_or_refuse((int64_t)m->m_length + bytes);
    fit_or_refuse((int64_t)m->m_duration + (int64_t)p.m_byte_length_factor * bytes);
    m->add_length(p, bytes);
    pad = (!p.m_inbound_grows && direction == DfpSubframe::INBOUND) ||
          (!p.m_outbound_shrinks && direction == DfpSubframe::OUTBOUND);
  }
  int64_t missing = (int64_t)p.m_frame_min_data_length - m->m_length;
  // A DFP frame that is not padded here is padded hop by hop where routing shortens it, so the
  // duration of a padded frame must fit the model for it too.
  if ((pad && missing > 0) || m->has_subframes()) {
    int64_t bytes = (int64_t)p.m_frame_header + p.m_frame_trailer + p.m_frame_min_data_length;
    int64_t duration = bytes * p.m_byte_length_factor;
    if (p.m_use_old_fso) duration += (int64_t)p.m_frame_preamble * p.m_byte_length_factor;
    fit_or_refuse(duration);
  }
  if (pad) {
    if (missing > 0) {
      m->m_padding = fit_or_refuse(missing);
      m->set_length(p, p.m_frame_min_data_length);
    }
  }
  if (m->has_subframes()) {
    morvik::list_sort(m->m_subframes, by_sf_id());
    if (m->has_redundant_partner()) m->copy_subframes();
  }
}

// Back to the state before completion: the bare sum of the subframes, no padding, no copies. So
// completing it again counts every subframe's appendix once, however often it was completed.
void XmlReader::reopen_frame(Message* m) {
  Problem& p = *m_problem;
  int64_t sum = 0;
  for (DfpSubframe* f : m->m_subframes) sum += f->m_length;
  int length = fit_or_refuse(sum);
  int64_t duration =
      ((int64_t)p.m_frame_header + p.m_frame_trailer + length) * p.m_byte_length_factor;
  if (p.m_use_old_fso) duration += (int64_t)p.m_frame_preamble * p.m_byte_length_factor;
  fit_or_refuse(duration);
  m->set_length(p, length);
  m->m_padding = 0;
  m->m_red_subframes.destroy();
}

void XmlReader::complete_messages() {
  // A section given twice is read twice, but each message is completed once: a later section
  // completes the messages it created and the earlier frames it extended, and reports notice 46
  // only for links that no earlier section derived.
  for (Message* m : m_reopened) {
    reopen_frame(m);
    complete_frame(m);
  }
  m_reopened.clear();
  // The new messages in the order of the Problem's list, without walking the messages that
  // earlier sections completed.
  int32_t n = m_new_messages.count();
  if (n > 0 && n >= m_problem->m_messages.count() / 4) {
    // Most of the list is new: one walk along it is the cheaper way.
    m_new_messages.clear();
    for (Message* m : m_problem->m_messages)
      if (m->m_index >= m_completed_messages) complete_frame(m);
  } else if (n > 0) {
    morvik::array<Message*> fresh;
    fresh.init(0, n - 1);
    int32_t i = 0;
    for (Message* m : m_new_messages) fresh(i++) = m;
    m_new_messages.clear();
    std::sort(&fresh(0), &fresh(0) + n, [this](const Message* a, const Message* b) {
      return m_message_table.stands_before(a, b, [](const Message* m) { return m->m_index; });
    });
    for (i = 0; i < n; ++i) complete_frame(fresh(i));
  }
  m_completed_messages = m_problem->m_messages.count();
  // Without any message there is no reference duration, and no time lag to derive from it.
  if (m_reference_message) derive_time_lags();
}

// The time lags of each link end follow the latest <Messages> section's reference duration, and
// each end is checked against MaxTimeLag once, in the first section after its link. A section
// derives again the lags of the links that earlier sections derived only when it must: when a
// later <Globals> changed what they depend on, or when one of them no longer fits the model's
// 32 bits, which ends the job with the first such link in list order, as a pass over all of them
// would. Otherwise they are brought up to the latest reference once, when the document is read
// (refresh_time_lags); a job of many sections over many links stays linear.
void XmlReader::derive_time_lags() {
  Problem& p = *m_problem;
  lag_parameters q;
  q.reference = m_reference_message->m_duration;
  if (!p.m_use_old_fso) q.preamble_time = (int64_t)p.m_frame_preamble * p.m_byte_length_factor;
  q.reference += q.preamble_time;
  q.additional_link_delay = p.m_additional_link_delay;
  q.min_inter_lsdu_gap = p.m_min_inter_lsdu_gap;
  q.max_time_lag = p.m_max_time_lag;
  q.adapt_time_lag = p.m_adapt_time_lag;
  q.dfp = m_dfp_read;

  bool all = m_lagged_links == 0 || !q.same_settings(m_lag_parameters) || old_lags_overflow(q);
  if (all) {
    refresh_time_lags();
    m_lag_bounds = lag_bounds();
  } else if (q.reference != m_lag_parameters.reference) {
    // The links derived before keep an older reference until they are refreshed.
    m_stale_links = m_lagged_links;
  }
  m_lag_parameters = q;
  Link* link = all || !m_last_lagged ? p.m_links.first() : p.m_links.succ(m_last_lagged);
  int32_t k = all ? 0 : m_lagged_links;
  for (; link; link = p.m_links.succ(link)) derive_link_lags(link, q, k++ < m_lagged_links);
  m_lagged_links = p.m_links.count();
  m_last_lagged = p.m_links.last();
}

void XmlReader::derive_link_lags(Link* link, const lag_parameters& q, bool reported) {
  Port* ends[2] = {link->m_target, link->m_source};
  for (Port* r : ends) {
    Port* f = link->other_port(r);
    int index = r == link->m_source ? 0 : 1;
    // The model's delays into R must fit its 32 bits: the transfer delay, with the bridge
    // delay, and for a DFP hop with the type's MaxDfpFeed and PeerToPeerJitter.
    const Switch* rs = r->m_switch;
    int64_t transfer = fit_or_refuse(wide_transfer_delay(q.additional_link_delay, link, r));
    int64_t dfp_delay =
        fit_or_refuse(transfer + rs->m_type->m_max_dfp_feed + rs->m_type->m_peer_to_peer_jitter);
    int64_t max_lag = fit_or_refuse(transfer + rs->m_bridge_delay);
    // Both are costs of the router's hops; the DFP one only where a DFP frame is routed.
    refuse_outside(max_lag, 0, MAX_LINK_END_DELAY);
    if (q.dfp) refuse_outside(dfp_delay, 0, MAX_LINK_END_DELAY);
    int64_t gap = f->m_switch->m_type->m_additional_lsdu_gap;
    int64_t min_lag = q.reference + gap + q.min_inter_lsdu_gap;
    // The gap the sending end keeps behind each frame: a negative one lets frames overlap on the
    // wire, and a frame then occupies its port for no time at all or less.
    int64_t port_gap = gap + q.min_inter_lsdu_gap + q.preamble_time;
    refuse_outside(port_gap, 0, INT64_MAX);
    link->m_min_lag[index] = fit_or_refuse(min_lag);
    int64_t adjust = 0;
    if (max_lag >= q.max_time_lag) {
      if (q.adapt_time_lag) {
        if (max_lag - min_lag > 0) adjust = max_lag - min_lag;
      } else if (!reported) {
        char lag[32];
        morvik::buffer_printf(lag, sizeof lag, "%lld", (long long)max_lag);
        m_errors->add_param("Sender", end_text(f).c_str());
        m_errors->add_param("Receiver", end_text(r).c_str());
        m_errors->add_param("MinTimeLag", lag);
        m_errors->add(46);
      }
    }
    link->m_lag_adjust[index] = fit_or_refuse(adjust);
    m_lag_bounds.note(gap, max_lag >= q.max_time_lag ? max_lag - gap : INT64_MIN);
  }
}

bool XmlReader::old_lags_overflow(const lag_parameters& q) const {
  const lag_bounds& b = m_lag_bounds;
  if (!b.any) return false;
  int64_t base = q.reference + q.min_inter_lsdu_gap;
  if (base + b.max_gap > INT32_MAX || base + b.min_gap < INT32_MIN) return true;
  return q.adapt_time_lag && b.max_lag_over_gap != INT64_MIN &&
         b.max_lag_over_gap - base > INT32_MAX;
}

void XmlReader::refresh_time_lags() {
  if (m_stale_links == 0) return;
  int32_t n = m_stale_links;
  m_stale_links = 0;
  int32_t k = 0;
  // Every value was checked to fit when these links were derived under the same settings, and
  // against the latest reference before it was taken, so nothing here is reported.
  for (Link* link : m_problem->m_links) {
    if (k++ == n) break;
    derive_link_lags(link, m_lag_parameters, true);
  }
}
