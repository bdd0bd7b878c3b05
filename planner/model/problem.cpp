// Member operations of the problem model: building the Problem and the topology records, link
// delays, the end accessors of messages, the log prints and the statistics, and the teardown.
// Invariant: delays and durations are summed in 64 bits and must fit 32 bits (fit_int32), so an
// oversized input value ends the job with a notice that names the sum, never a wrapped time.
#include "planner/model/problem.h"

#include <cstdint>
#include <cstring>
#include <cstdlib>

#include "Morvik/assertion.h"
#include "Morvik/md5.h"
#include "Morvik/memory.h"
#include "Morvik/utils.h"
#include "Morvik/xml_writer.h"
#include "planner/model/error.h"
#include "planner/model/gui.h"

Problem* Problem::s_instance = nullptr;
int Port::s_counter = 0;

int32_t fit_int32(int64_t value, const char* message) {
  if (value >= INT32_MIN && value <= INT32_MAX) return static_cast<int32_t>(value);
  // Such a sum comes from input values too large for the model, wherever the job meets it: the
  // job ends with notice 15 naming the sum, the log naming the quantity. Outside a job (no error
  // list) it stays a failed check.
  if (ErrorList* errors = ErrorList::s_instance) {
    log_printf("%s: %lld\n", message, static_cast<long long>(value));
    char text[32];
    morvik::buffer_printf(text, sizeof text, "%lld", static_cast<long long>(value));
    errors->add_param("Val", text);
    errors->add(15);
  }
  MORVIK_ASSERT(value >= INT32_MIN && value <= INT32_MAX, message);
  return static_cast<int32_t>(value);
}

namespace {

const Problem& current_problem() {
  MORVIK_ASSERT(Problem::s_instance, "no problem exists");
  return *Problem::s_instance;
}

Switch* switch_of(const Station* s) { return s ? s->m_switch : nullptr; }

}  // namespace

// ---- SwitchType ----

SwitchType::SwitchType(const morvik::string& name, int max_buffer_time, int additional_lsdu_gap,
                       int additional_reduction_gap, int max_rx_tx_end_groups, int start_time_tx,
                       bool proxy, bool quobel_sync, int forwarding_mode, bool sf_crc16,
                       int max_dfp_feed, int peer_to_peer_jitter)
    : m_name(name),
      m_max_buffer_time(max_buffer_time),
      m_additional_lsdu_gap(additional_lsdu_gap),
      m_additional_reduction_gap(additional_reduction_gap),
      m_max_rx_tx_end_groups(max_rx_tx_end_groups),
      m_start_time_tx(start_time_tx),
      m_max_dfp_feed(max_dfp_feed),
      m_peer_to_peer_jitter(peer_to_peer_jitter),
      m_forwarding_mode(forwarding_mode),
      m_proxy(proxy),
      m_quobel_sync(quobel_sync),
      m_absolute(forwarding_mode == 0),
      m_sf_crc16(sf_crc16) {
  m_rx_delay.fill(0);
  m_tx_delay.fill(0);
  m_short_preamble.fill(false);
}

int SwitchType::rx_delay(int nr) const { return m_proxy ? 0 : m_rx_delay(nr); }

// ---- Switch and Port ----

Switch::Switch(int index, const morvik::string& name, SwitchType* type, int x, int y,
               int bridge_delay)
    : m_index(index),
      m_name(name),
      m_type(type),
      m_x(x),
      m_y(y),
      m_bridge_delay(bridge_delay),
      m_all_tx_short_preamble(true),
      m_preplan_switch(nullptr) {}

Switch::~Switch() noexcept(false) {
  m_ports.destroy();
  m_sync_ports.destroy();
}

Port* Switch::find_port(int nr) const {
  for (Port* p : m_ports)
    if (p->m_nr == nr) return p;
  return nullptr;
}

Port* Switch::find_sync_port(int nr) const {
  for (Port* p : m_sync_ports)
    if (p->m_nr == nr) return p;
  return nullptr;
}

void Switch::set_bridge_delay(int d) {
  MORVIK_ASSERT_TEXT(m_bridge_delay == 0, "m_bridge_delay==0", "BridgeDelay already set!\n");
  m_bridge_delay = d;
}

void Switch::print(const char* label) const {
  show_message("%s", label ? label : "");
  show_message("name = %s type = %s x = %d y = %d\n", m_name.c_str(),
               m_type ? m_type->m_name.c_str() : "", m_x, m_y);
  show_message("ports: ");
  for (Port* p : m_ports) show_message("%d(%d) ", p->m_index, p->m_nr);
  show_message("\nsync_ports: ");
  for (Port* p : m_sync_ports) show_message("%d(%d) ", p->m_index, p->m_nr);
  show_message("\n");
}

Port::Port(Switch* s, Link* link, int nr)
    : m_index(s_counter++),
      m_switch(s),
      m_link(link),
      m_nr(nr),
      m_short_preamble(false),
      m_sol_port(nullptr) {}

// ---- Link ----

Link::Link(Switch* source, Switch* target, int source_nr, int target_nr, int delay)
    : m_source(nullptr), m_target(nullptr), m_delay(delay), m_lag_adjust{0, 0}, m_min_lag{0, 0} {
  m_source = morvik::mem_new<Port>(MORVIK_SITE, source, this, source_nr);
  source->m_ports.append(m_source);
  m_target = morvik::mem_new<Port>(MORVIK_SITE, target, this, target_nr);
  target->m_ports.append(m_target);
  // The flags of a Proxy end are never looked at, so its port number may lie beyond 0..3. A
  // number outside 0..3 at any other end has drawn a notice of the reader and has no place in the
  // per-port tables: such an end has no short preamble.
  const SwitchType* ts = source->m_type;
  const SwitchType* tt = target->m_type;
  bool source_in_table = source_nr >= 0 && source_nr <= 3;
  bool target_in_table = target_nr >= 0 && target_nr <= 3;
  if (!ts->m_proxy && source_in_table && ts->m_short_preamble(source_nr) && !tt->m_proxy &&
      target_in_table && tt->m_short_preamble(target_nr)) {
    m_source->m_short_preamble = true;
    m_target->m_short_preamble = true;
  }
}

Link::~Link() noexcept(false) { m_corners.destroy(); }

int Link::transfer_delay(const Port* p) const {
  const Port* q = other_port(p);
  const SwitchType* tp = p->m_switch->m_type;
  const SwitchType* tq = q->m_switch->m_type;
  int64_t d = m_delay;
  // A switch that forwards relative to the frame's arrival does not see the added link delay.
  if (!tp->m_absolute) d -= current_problem().m_additional_link_delay;
  if (!tp->m_proxy) d += tp->m_rx_delay(p->m_nr);
  if (!tq->m_proxy) d += tq->m_tx_delay(q->m_nr);
  return fit_int32(d, "link transfer delay out of the 32-bit range");
}

int Link::delay(const Port* p, bool dfp) const {
  int64_t d = transfer_delay(p);
  const Switch* s = p->m_switch;
  if (dfp)
    d += static_cast<int64_t>(s->m_type->m_max_dfp_feed) + s->m_type->m_peer_to_peer_jitter;
  else
    d += s->m_bridge_delay;
  return fit_int32(d, "link delay out of the 32-bit range");
}

int Link::end_of(const Port* p) const {
  MORVIK_ASSERT_TEXT((p == m_source) || (p == m_target), "((p==m_source) || (p==m_target))",
                     "Port not found on this link");
  return p == m_source ? 0 : 1;
}

int Link::lag_adjust(const Port* p) const { return m_lag_adjust[end_of(p)]; }

int Link::min_lag(const Port* p) const { return m_min_lag[end_of(p)]; }

void Link::print(const char* label) const {
  if (label) log_printf("%s", label);
  log_printf("from = %s,%d to = %s,%d delay = %d\n", m_source->m_switch->m_name.c_str(),
             m_source->m_nr, m_target->m_switch->m_name.c_str(), m_target->m_nr, m_delay);
}

// ---- Messages ----

DfpSubframe::DfpSubframe(int direction, int sf_id, int length, Message* message, int frame_id)
    : m_direction(static_cast<int8_t>(direction)),
      m_sf_id(sf_id),
      m_length(length),
      m_frame_id(frame_id),
      m_message(message),
      m_station(nullptr) {}

Message::Message(int index, int flags, int msg_id, int redundant_msg_id, int msg_detail, int level,
                 int phase, int watchdog_factor, int priority, int sync)
    : m_index(index),
      m_flags(flags),
      m_msg_id(msg_id),
      m_redundant_msg_id(redundant_msg_id),
      m_msg_detail(static_cast<int16_t>(msg_detail)),
      m_level(static_cast<int16_t>(level)),
      m_phase(static_cast<int16_t>(phase)),
      m_length(0),
      m_duration(0),
      m_padding(0),
      m_watchdog_factor(watchdog_factor),
      m_priority(static_cast<int16_t>(priority)),
      m_sync(static_cast<int16_t>(sync)),
      m_sched_phase(nullptr) {}

Message::~Message() noexcept(false) {
  m_sources.destroy();
  m_targets.destroy();
  m_subframes.destroy();
  m_red_subframes.destroy();
}

void Message::set_length(const Problem& p, int length) {
  m_length = length;
  int64_t bytes = static_cast<int64_t>(p.m_frame_header) + p.m_frame_trailer + length;
  int64_t d = bytes * p.m_byte_length_factor;
  if (p.m_use_old_fso) d += static_cast<int64_t>(p.m_frame_preamble) * p.m_byte_length_factor;
  m_duration = fit_int32(d, "frame duration out of the 32-bit range");
}

void Message::add_length(const Problem& p, int bytes) {
  m_length = fit_int32(static_cast<int64_t>(m_length) + bytes,
                       "frame length out of the 32-bit range");
  m_duration = fit_int32(
      static_cast<int64_t>(m_duration) + static_cast<int64_t>(p.m_byte_length_factor) * bytes,
      "frame duration out of the 32-bit range");
}

int Message::dfp_direction() const {
  if (!has_subframes()) return NO_DFP;
  return m_subframes.first()->m_direction == DfpSubframe::INBOUND ? DfpSubframe::INBOUND
                                                                  : DfpSubframe::OUTBOUND;
}

void Message::copy_subframes() {
  for (DfpSubframe* f : m_subframes) {
    DfpSubframe* c = morvik::mem_new<DfpSubframe>(MORVIK_SITE, f->m_direction, f->m_sf_id,
                                                  f->m_length, f->m_message, f->m_frame_id);
    c->m_station = f->m_station;
    m_red_subframes.append(c);
  }
}

Sender* Message::find_sender(const Switch* s) const {
  for (Sender* tp : m_sources)
    if (tp->m_switch == s) return tp;
  // Without a handler the process ends here, so the two records are shown first.
  if (!morvik::assertion_handler()) {
    print("message ");
    if (s) s->print("switch ");
  }
  MORVIK_ASSERT_TEXT(false, "tp", "source not found");
  return nullptr;
}

Switch* Message::unique_end() const {
  if (m_sources.count() == 1) return m_sources.first()->m_switch;
  MORVIK_ASSERT_TEXT(m_targets.count() == 1, "m_targets.size() == 1",
                     "neither source nor target is unique");
  return m_targets.first()->m_switch;
}

Switch* Message::first_source_switch() const {
  if (reads_stations() && m_subframes.first()->m_direction == DfpSubframe::INBOUND)
    return switch_of(m_subframes.first()->m_station);
  return switch_of(m_sources.first());
}

Switch* Message::last_source_switch() const {
  if (reads_stations()) return switch_of(m_subframes.last()->m_station);
  return switch_of(m_sources.last());
}

Switch* Message::first_target_switch() const {
  if (reads_stations()) return switch_of(m_subframes.first()->m_station);
  return switch_of(m_targets.first());
}

Switch* Message::last_target_switch() const {
  if (reads_stations()) return switch_of(m_subframes.last()->m_station);
  return switch_of(m_targets.last());
}

Station* Message::first_receiver(bool use_subframes) const {
  if (use_subframes && reads_stations()) return m_subframes.first()->m_station;
  return m_targets.first();
}

Station* Message::last_receiver() const {
  if (reads_stations()) return m_subframes.last()->m_station;
  return m_targets.last();
}

void Message::print(const char* label) const {
  if (label) log_printf("%s", label);
  log_printf("msg_id = (%d/%d) level = %d phase_nr = %d bytes %d length %d broadcast = %d\n",
             m_msg_id, m_redundant_msg_id, m_level, m_phase, m_length, m_duration,
             broadcast() ? 1 : 0);
  for (Sender* s : m_sources)
    log_printf("  source: %s time = %d\n", s->m_switch->m_name.c_str(), s->m_time);
  for (Receiver* r : m_targets)
    log_printf("  target: %s redundancy = %d\n", r->m_switch->m_name.c_str(), r->m_redundancy);
}

// ---- Problem ----

Problem::Problem(const char* base_name, morvik::file* input, FILE* output, FILE* error, FILE* log,
                 int trace) {
  claim_instance();
  init_settings();
  m_base_name = base_name ? morvik::str_dup(base_name) : nullptr;
  m_input = input;
  m_output = output;
  m_error = error;
  m_log = log;
  m_trace = trace;
  s_instance = this;
}

Problem::Problem(morvik::file* input, char** output_xml, int* output_len, char** error_xml,
                 int* error_len) {
  claim_instance();
  init_settings();
  m_input = input;
  m_output_xml = output_xml;
  m_output_len = output_len;
  m_error_xml = error_xml;
  m_error_len = error_len;
  s_instance = this;
}

void Problem::claim_instance() {
  MORVIK_ASSERT_TEXT(!s_instance, "! s_instance", "a problem already exists");
}

void Problem::init_settings() {
  m_base_name = nullptr;
  m_input = nullptr;
  m_output = nullptr;
  m_error = nullptr;
  m_log = nullptr;
  m_output_xml = nullptr;
  m_output_len = nullptr;
  m_error_xml = nullptr;
  m_error_len = nullptr;
  m_frame_preamble = 0;
  m_frame_header = 0;
  m_frame_trailer = 0;
  m_byte_length_factor = 0;
  m_min_inter_lsdu_gap = 0;
  m_start_time = 0;
  m_max_tx_rx_time = 0;
  m_additional_link_delay = 0;
  m_red_shift_tx_offset = 0;
  m_debug_mask = 0;
  m_trace = 0;
  m_start_aligned_border = true;
  m_red_shift = false;
  m_shortest_paths = false;
  m_send_sync_last = false;
  m_share_edges = SHARE_UNSET;
  m_max_time_lag = 0;
  m_adapt_time_lag = false;
  m_check_for_single_rings = false;
  m_frame_min_data_length = 0;
  m_sf_frame_appendix = 0;
  m_sf_crc16 = 0;
  m_sf_end_delimiter = 0;
  m_min_relative_forwarder_chain = 60;
  m_inbound_grows = false;
  m_outbound_shrinks = false;
  m_with_timeshift = false;
  m_write_extended_output = false;
  m_preplan = false;
  m_use_old_fso = false;
  m_rip_ups = 1;
  m_rip_mode = 'd';
  m_steiner = false;
  m_copy_first = 0;
  m_copy_last = 0;
  m_copy_begin = 0;
  m_copy_end = 0;
  m_echo_begin = 0;
  m_echo_end = 0;
  m_report_resource_conflicts = true;
  m_delivered_output = nullptr;
  m_delivered_error = nullptr;
  // Every job numbers its ports from 0.
  Port::s_counter = 0;
}

Problem::~Problem() noexcept(false) {
  // Runs also when a failed link check leaves the body early, so that no later job or log line
  // meets a pointer to a dead Problem.
  struct release_guard {
    Problem* p;
    ~release_guard() {
      free(p->m_delivered_output);
      free(p->m_delivered_error);
      p->m_delivered_output = nullptr;
      p->m_delivered_error = nullptr;
      p->m_output_xml = nullptr;
      p->m_output_len = nullptr;
      p->m_error_xml = nullptr;
      p->m_error_len = nullptr;
      Problem::s_instance = nullptr;
      morvik::str_free(p->m_base_name);
      p->m_base_name = nullptr;
    }
  } guard{this};
  m_messages.destroy();
  m_switch_types.destroy();
  m_switches.destroy();
  m_links.destroy();
}

namespace {

// Replaces the block this job handed out before (unreachable for the caller once its variable
// holds the new one) by a fresh copy of the writer's text. The old block goes only after the new
// one exists, so a copy that fails never leaves the caller's variable on freed memory.
void deliver(const morvik::xml_writer& writer, char** text, int* length, char*& delivered) {
  if (!text || !length) return;
  char* previous = delivered;
  writer.get_output(text, length);
  delivered = *text;
  free(previous);
}

}  // namespace

void Problem::deliver_output_document(const morvik::xml_writer& writer) {
  deliver(writer, m_output_xml, m_output_len, m_delivered_output);
}

void Problem::deliver_error_document(const morvik::xml_writer& writer) {
  deliver(writer, m_error_xml, m_error_len, m_delivered_error);
}

void Problem::problem_statistics() const {
  log_printf("problem statistics: \n");
  log_printf("  SwitchTypes: %d\n", m_switch_types.count());
  log_printf("  Switches:    %d\n", m_switches.count());
  log_printf("  Links:       %d\n", m_links.count());
  log_printf("  Ports:       %d\n", Port::s_counter);
  log_printf("  Messages:    %d\n\n", m_messages.count());
}

void problem_statistics() { current_problem().problem_statistics(); }

// ---- Fingerprint feeders ----

void digest_word(morvik::md5& context, int32_t value) {
  uint32_t u = static_cast<uint32_t>(value);
  unsigned char bytes[4] = {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
                            static_cast<unsigned char>(u >> 16),
                            static_cast<unsigned char>(u >> 24)};
  context.update(bytes, sizeof bytes);
}

void digest_text(morvik::md5& context, const morvik::string& text) {
  context.update(text.c_str(), static_cast<size_t>(text.length()));
}

void DigestSink::text(const char* bytes, size_t n) {
  if (n > sizeof m_bytes - m_used) {
    flush();
    if (n > sizeof m_bytes) {
      m_context.update(bytes, n);
      return;
    }
  }
  if (n) memcpy(m_bytes + m_used, bytes, n);
  m_used += n;
}

void DigestSink::flush() {
  if (m_used) m_context.update(m_bytes, m_used);
  m_used = 0;
}

namespace {

// Elements in index order, nothing before or after them. The storage accessor is called for its
// check alone: an array never sized (no <Globals> section) fails "m_row" instead of feeding
// nothing.
void digest_array(morvik::md5& context, const morvik::array<int>& a) {
  const_cast<morvik::array<int>&>(a).data();
  for (int32_t i = a.low(); i <= a.high(); ++i) digest_word(context, a(i));
}

}  // namespace

void SwitchType::digest(morvik::md5& context) const {
  digest_text(context, m_name);
  for (int nr = 0; nr < 4; ++nr) digest_word(context, m_rx_delay(nr));
  for (int nr = 0; nr < 4; ++nr) digest_word(context, m_tx_delay(nr));
  digest_word(context, m_max_buffer_time);
  digest_word(context, m_additional_lsdu_gap);
  digest_word(context, m_additional_reduction_gap);
  digest_word(context, m_max_rx_tx_end_groups);
  digest_word(context, m_start_time_tx);
  digest_word(context, m_max_dfp_feed);
  digest_word(context, m_peer_to_peer_jitter);
  digest_word(context, m_proxy);
  digest_word(context, m_quobel_sync);
  digest_word(context, m_absolute);
  digest_word(context, m_sf_crc16);
}

void Port::digest(morvik::md5& context) const {
  digest_text(context, m_switch->m_name);
  digest_word(context, m_nr);
}

void Switch::digest(morvik::md5& context) const {
  digest_text(context, m_name);
  digest_text(context, m_type->m_name);
  digest_word(context, m_bridge_delay);
  for (const Port* p : m_ports) p->digest(context);
}

void Link::digest(morvik::md5& context) const {
  m_source->digest(context);
  m_target->digest(context);
  digest_word(context, m_delay);
}

void Sender::digest(morvik::md5& context) const {
  m_switch->digest(context);
  digest_word(context, m_time);
  digest_word(context, m_kind);
}

void Receiver::digest(morvik::md5& context) const {
  m_switch->digest(context);
  digest_word(context, m_redundancy);
}

// The direction byte goes in unsigned, as every other byte of the fingerprint does.
void DfpSubframe::digest(morvik::md5& context) const {
  digest_word(context, static_cast<uint8_t>(m_direction));
  digest_word(context, m_sf_id);
  digest_word(context, m_length);
  digest_word(context, m_message->m_msg_id);
}

// The 16-bit fields go in sign-extended.
void Message::digest(morvik::md5& context) const {
  digest_word(context, m_msg_id);
  digest_word(context, m_redundant_msg_id);
  digest_word(context, m_msg_detail);
  digest_word(context, m_level);
  digest_word(context, m_phase);
  digest_word(context, m_length);
  digest_word(context, m_duration);
  digest_word(context, m_priority);
  digest_word(context, m_sync);
  for (const Sender* s : m_sources) s->digest(context);
  for (const Receiver* r : m_targets) r->digest(context);
  for (const DfpSubframe* sf : m_subframes) sf->digest(context);
}

// MaxTimeLag goes in twice; stored fingerprints depend on exactly these 22 words.
void Problem::digest_globals(morvik::md5& context) const {
  const int32_t words[] = {m_frame_preamble,
                           m_frame_header,
                           m_frame_trailer,
                           m_byte_length_factor,
                           m_min_inter_lsdu_gap,
                           m_start_time,
                           m_max_tx_rx_time,
                           m_additional_link_delay,
                           m_red_shift_tx_offset,
                           m_start_aligned_border,
                           m_red_shift,
                           m_check_for_single_rings,
                           m_shortest_paths,
                           m_send_sync_last,
                           m_share_edges,
                           m_max_time_lag,
                           m_adapt_time_lag,
                           m_max_time_lag,
                           m_frame_min_data_length,
                           m_sf_crc16,
                           m_sf_end_delimiter,
                           m_sf_frame_appendix};
  for (int32_t w : words) digest_word(context, w);
  digest_array(context, m_reductions);
  digest_array(context, m_max_phases);
}
