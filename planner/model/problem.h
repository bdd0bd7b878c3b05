// The problem model of one job: the Problem single instance with the job's streams and input
// settings, and the network (switch types, switches with ports, links with bend points, messages
// with senders, receivers and DFP subframes). Readers fill it, the canonical order sorts it.
// Invariant: list heads only link; the holder of a list deletes its elements (Problem, Switch,
// Link, Message), and an element is off its list before it is deleted.
#ifndef PLANNER_PROBLEM_H
#define PLANNER_PROBLEM_H

#include <cstdint>
#include <cstdio>

#include "Morvik/array.h"
#include "Morvik/links.h"
#include "Morvik/listbase.h"
#include "Morvik/sarray.h"
#include "Morvik/string.h"

namespace morvik {
class file;
class md5;
class xml_writer;
}  // namespace morvik

// Records of the engine that the model points at without owning them.
class SolPort;
class SolReceiver;
class MsgPhase;
class PreplanSwitch;

class Problem;
class SwitchType;
class Switch;
class Port;
class Link;
class Corner;
class Message;
class Station;
class Sender;
class Receiver;
class DfpSubframe;

// The 32-bit value of a sum or product of input values computed in 64 bits. A value outside the
// 32-bit range comes from input values too large for the model: a failed check with the given
// message, never a wrapped time.
int32_t fit_int32(int64_t value, const char* message);

// The fingerprint feeders (the digest members below, and the solution's) feed every number as
// one 32-bit little-endian word, so the 32-bit and the 64-bit build give the same digests, and
// every text as its characters without terminator.
void digest_word(morvik::md5& context, int32_t value);
void digest_text(morvik::md5& context, const morvik::string& text);

// Gathers many small feeds and hands them to an MD5 context in large pieces: the context sees
// the same bytes in the same order, so the digest is the one of feeding them one by one. What is
// gathered reaches the context at flush and when the sink goes.
class DigestSink {
 public:
  explicit DigestSink(morvik::md5& context) : m_context(context) {}
  ~DigestSink() { flush(); }
  DigestSink(const DigestSink&) = delete;
  DigestSink& operator=(const DigestSink&) = delete;

  void word(int32_t value) {
    if (sizeof m_bytes - m_used < 4) flush();
    uint32_t u = static_cast<uint32_t>(value);
    m_bytes[m_used] = static_cast<unsigned char>(u);
    m_bytes[m_used + 1] = static_cast<unsigned char>(u >> 8);
    m_bytes[m_used + 2] = static_cast<unsigned char>(u >> 16);
    m_bytes[m_used + 3] = static_cast<unsigned char>(u >> 24);
    m_used += 4;
  }
  void text(const char* bytes, size_t n);
  void text(const morvik::string& s) { text(s.c_str(), static_cast<size_t>(s.length())); }
  void flush();

 private:
  morvik::md5& m_context;
  size_t m_used = 0;
  unsigned char m_bytes[4096];
};

class SwitchType : public morvik::slnk {
 public:
  // The per-port arrays start at 0 (the value of every port of a Proxy type); the readers fill
  // the delays or the short-preamble flags afterwards.
  SwitchType(const morvik::string& name, int max_buffer_time, int additional_lsdu_gap,
             int additional_reduction_gap, int max_rx_tx_end_groups, int start_time_tx, bool proxy,
             bool quobel_sync, int forwarding_mode, bool sf_crc16, int max_dfp_feed,
             int peer_to_peer_jitter);
  ~SwitchType() noexcept(false) {}

  // 0 for a Proxy type, whatever the port number.
  int rx_delay(int nr) const;
  // The forwarding mode itself and the short-preamble flags are not fed.
  void digest(morvik::md5& context) const;

  morvik::string m_name;
  morvik::sarray<int, 4> m_rx_delay;
  morvik::sarray<int, 4> m_tx_delay;
  morvik::sarray<bool, 4> m_short_preamble;
  int m_max_buffer_time;
  int m_additional_lsdu_gap;
  int m_additional_reduction_gap;
  int m_max_rx_tx_end_groups;
  int m_start_time_tx;  // relative to the Problem's StartTime; -1 when not given
  int m_max_dfp_feed;
  int m_peer_to_peer_jitter;
  int m_forwarding_mode;  // 0 Absolute; 1 Relative or both
  bool m_proxy;
  bool m_quobel_sync;
  bool m_absolute;
  bool m_sf_crc16;
};

class Switch : public morvik::slnk {
 public:
  Switch(int index, const morvik::string& name, SwitchType* type, int x, int y, int bridge_delay);
  // Deletes the ports of both port lists.
  ~Switch() noexcept(false);

  Port* find_port(int nr) const;
  Port* find_sync_port(int nr) const;
  // The preplanner computes the bridge delay once; a second setting is a failed check.
  void set_bridge_delay(int d);
  void print(const char* label) const;
  // Name, type name, bridge delay and every link port; neither index nor position.
  void digest(morvik::md5& context) const;

  int m_index;
  morvik::string m_name;
  SwitchType* m_type;
  morvik::islist<Port> m_ports;
  morvik::islist<Port> m_sync_ports;
  int m_x;
  int m_y;
  int m_bridge_delay;
  bool m_all_tx_short_preamble;
  PreplanSwitch* m_preplan_switch;
};

class Port : public morvik::slnk {
 public:
  // Takes the next job-wide port number. The caller puts the port on one of its switch's lists.
  Port(Switch* s, Link* link, int nr);
  ~Port() noexcept(false) {}

  // The switch's name, then the port number: the job-wide number depends on the input order
  // and is not fed. Shared by the switch, link and message-port feeders.
  void digest(morvik::md5& context) const;

  // The job-wide port counter: reset to 0 when a Problem is built, so after reading it is the
  // number of ports of the job (link ends and synchronisation ports alike).
  static int s_counter;

  int m_index;
  Switch* m_switch;
  Link* m_link;  // null for a synchronisation port
  int m_nr;
  bool m_short_preamble;
  SolPort* m_sol_port;
};

class Corner : public morvik::slnk {
 public:
  Corner(int x, int y) : m_x(x), m_y(y) {}
  ~Corner() noexcept(false) {}

  int m_x;
  int m_y;
};

class Link : public morvik::slnk {
 public:
  // Builds both ports (source first, so it takes the lower number) and appends each to its
  // switch's m_ports; both ports run with the short preamble only when both ends can.
  Link(Switch* source, Switch* target, int source_nr, int target_nr, int delay);
  // Deletes the corners; the ports belong to their switches.
  ~Link() noexcept(false);

  // Delay from the far end of the link to port p: link delay (less AdditionalLinkDelay into a
  // switch that forwards relative), receive delay at p, transmit delay at the far end.
  int transfer_delay(const Port* p) const;
  // transfer_delay plus the bridge delay of p's switch, or for a DFP hop its type's MaxDfpFeed and
  // PeerToPeerJitter.
  int delay(const Port* p, bool dfp) const;
  Port* other_port(const Port* p) const { return p == m_source ? m_target : m_source; }
  int lag_adjust(const Port* p) const;
  int min_lag(const Port* p) const;
  void print(const char* label) const;
  void digest(morvik::md5& context) const;

  Port* m_source;
  Port* m_target;
  int m_delay;
  int m_lag_adjust[2];  // source end first
  int m_min_lag[2];     // source end first
  morvik::islist<Corner> m_corners;

 private:
  int end_of(const Port* p) const;
};

// What a DFP subframe's station and the end accessors read of a Sender or a Receiver: the list
// link and the switch. The role says which of the two the entry is.
class Station : public morvik::slnk {
 public:
  Switch* m_switch;

  bool is_receiver() const { return m_receiver; }
  Sender* as_sender();
  Receiver* as_receiver();

 protected:
  Station(Switch* s, bool receiver) : m_switch(s), m_receiver(receiver) {}
  ~Station() noexcept(false) {}

 private:
  bool m_receiver;
};

class Sender : public Station {
 public:
  // Kinds of send time.
  static constexpr int NO_TIME = 0;
  static constexpr int FIXED_TIME = 1;
  static constexpr int EARLIEST_TIME = 2;

  Sender(Switch* s, int time, int kind) : Station(s, false), m_time(time), m_kind(kind) {}
  ~Sender() noexcept(false) {}

  void digest(morvik::md5& context) const;

  int m_time;  // relative to the Problem's StartTime; -1 when there is none
  int m_kind;
};

class Receiver : public Station {
 public:
  Receiver(Switch* s, int redundancy)
      : Station(s, true), m_redundancy(redundancy), m_sol_receiver(nullptr) {}
  ~Receiver() noexcept(false) {}

  void digest(morvik::md5& context) const;

  int m_redundancy;
  SolReceiver* m_sol_receiver;
};

inline Sender* Station::as_sender() { return m_receiver ? nullptr : static_cast<Sender*>(this); }
inline Receiver* Station::as_receiver() {
  return m_receiver ? static_cast<Receiver*>(this) : nullptr;
}

class DfpSubframe : public morvik::slnk {
 public:
  static constexpr int INBOUND = 0;
  static constexpr int OUTBOUND = 1;

  DfpSubframe(int direction, int sf_id, int length, Message* message, int frame_id);
  ~DfpSubframe() noexcept(false) {}

  void digest(morvik::md5& context) const;

  int8_t m_direction;
  int m_sf_id;
  int m_length;
  int m_frame_id;
  Message* m_message;
  // The Sender of an inbound subframe, the Receiver of an outbound one; null when its element
  // named none. Not owned: it stands on the message's sender or receiver list.
  Station* m_station;
};

class Message : public morvik::slnk {
 public:
  // Bits of m_flags.
  static constexpr int BROADCAST = 2;
  static constexpr int IGNORE_MAX_PHASES = 4;
  // dfp_direction of a message without subframes.
  static constexpr int NO_DFP = 2;

  // Lists empty, length and duration 0 until set_length.
  Message(int index, int flags, int msg_id, int redundant_msg_id, int msg_detail, int level,
          int phase, int watchdog_factor, int priority, int sync);
  // Deletes the senders, the receivers and the subframes of both subframe lists (the second list
  // holds copies made by copy_subframes, which the message owns as well).
  ~Message() noexcept(false);

  void set_length(const Problem& p, int length);
  // Adds bytes to the frame and ByteLengthFactor times as much to the duration, as the reader
  // does for a further subframe and for the appendices of a DFP frame.
  void add_length(const Problem& p, int bytes);

  bool has_subframes() const { return !m_subframes.empty(); }
  bool has_redundant_partner() const { return m_redundant_msg_id != -1; }
  bool broadcast() const { return (m_flags & BROADCAST) != 0; }

  int dfp_direction() const;
  void copy_subframes();
  Sender* find_sender(const Switch* s) const;
  Switch* unique_end() const;

  // End switches for routing; with DFP subframes and a redundant partner some are read from the
  // subframes' stations (null when that station is missing).
  Switch* first_source_switch() const;
  Switch* last_source_switch() const;
  Switch* first_target_switch() const;
  Switch* last_target_switch() const;
  // The first (last) Receiver, or with DFP subframes and a redundant partner the first (last)
  // subframe's station, which is a Sender for an inbound frame: callers that need a Receiver
  // check is_receiver().
  Station* first_receiver(bool use_subframes) const;
  Station* last_receiver() const;

  void print(const char* label) const;
  // The message's own values, then its senders, receivers and first-list subframes.
  void digest(morvik::md5& context) const;

  int m_index;
  int m_flags;
  int m_msg_id;
  int m_redundant_msg_id;
  int16_t m_msg_detail;
  int16_t m_level;
  int16_t m_phase;
  int m_length;
  int m_duration;
  int m_padding;
  int m_watchdog_factor;
  int16_t m_priority;
  int16_t m_sync;
  morvik::islist<Sender> m_sources;
  morvik::islist<Receiver> m_targets;
  morvik::islist<DfpSubframe> m_subframes;
  morvik::islist<DfpSubframe> m_red_subframes;
  MsgPhase* m_sched_phase;

 private:
  bool reads_stations() const { return has_subframes() && has_redundant_partner(); }
};

class Problem {
 public:
  // ShareEdges codes.
  static constexpr int SHARE_BY_MESSAGE = 0;
  static constexpr int SHARE_ALWAYS = 1;
  static constexpr int SHARE_NEVER = 2;
  static constexpr int SHARE_UNSET = 3;

  static Problem* s_instance;

  // A file job: the base name is copied; output is null when no output file was named, log is
  // standard output when no log file was named.
  Problem(const char* base_name, morvik::file* input, FILE* output, FILE* error, FILE* log,
          int trace);
  // A buffer job: no streams, no log; the documents go back through the caller's variables.
  Problem(morvik::file* input, char** output_xml, int* output_len, char** error_xml,
          int* error_len);
  // Deletes messages, switch types, switches and links in that order, then the documents this job
  // handed to the caller.
  ~Problem() noexcept(false);
  Problem(const Problem&) = delete;
  Problem& operator=(const Problem&) = delete;

  // A buffer job hands a copy of the finished document to the caller's variables; the Problem
  // owns the copy until it is destroyed. Without the caller's variables nothing happens.
  void deliver_output_document(const morvik::xml_writer& writer);
  void deliver_error_document(const morvik::xml_writer& writer);

  void problem_statistics() const;
  // The settings that decide a plan, then Reductions and MaxPhases through their storage (an
  // array never sized, as without a <Globals> section, fails its check).
  void digest_globals(morvik::md5& context) const;

  char* m_base_name;
  morvik::file* m_input;
  FILE* m_output;
  FILE* m_error;
  FILE* m_log;
  char** m_output_xml;
  int* m_output_len;
  char** m_error_xml;
  int* m_error_len;
  morvik::string m_name;
  morvik::string m_description;
  int m_frame_preamble;
  int m_frame_header;
  int m_frame_trailer;
  int m_byte_length_factor;
  int m_min_inter_lsdu_gap;
  int m_start_time;
  int m_max_tx_rx_time;
  int m_additional_link_delay;
  int m_red_shift_tx_offset;
  unsigned int m_debug_mask;
  int m_trace;
  bool m_start_aligned_border;
  bool m_red_shift;
  bool m_shortest_paths;
  bool m_send_sync_last;
  int m_share_edges;
  int m_max_time_lag;
  bool m_adapt_time_lag;
  bool m_check_for_single_rings;
  int m_frame_min_data_length;
  int m_sf_frame_appendix;
  int m_sf_crc16;
  int m_sf_end_delimiter;
  int m_min_relative_forwarder_chain;
  bool m_inbound_grows;
  bool m_outbound_shrinks;
  bool m_with_timeshift;
  bool m_write_extended_output;
  bool m_preplan;
  bool m_use_old_fso;
  int m_rip_ups;
  char m_rip_mode;
  bool m_steiner;
  morvik::islist<SwitchType> m_switch_types;
  morvik::islist<Message> m_messages;
  morvik::islist<Switch> m_switches;
  morvik::islist<Link> m_links;
  morvik::array<int> m_reductions;
  morvik::array<int> m_max_phases;
  int m_copy_first;
  int m_copy_last;
  // The copied bytes of the input: from m_copy_begin up to m_copy_end.
  int m_copy_begin;
  int m_copy_end;
  int m_echo_begin;
  int m_echo_end;
  bool m_report_resource_conflicts;

 private:
  void init_settings();
  void claim_instance();

  // The blocks handed to the caller, which are the only ones the destructor frees (the caller's
  // variables may hold anything before a job returns a document).
  char* m_delivered_output;
  char* m_delivered_error;
};

// The Problem's statistics, for callers that reach it through its single instance.
void problem_statistics();

#endif
