// The writer of the output documents: an XML writer on the job's output stream (or in memory)
// that carries, per port, the frames leaving it and the frames reaching it in the output's time
// base, the port group table that <RedBeginEndGroup> fills and <TxRxPeriodsByPhase> reads, the
// debug section's phase groups and bottleneck lists, and the MD5 context of the group data that
// the output fingerprint folds in. write_planning_output and the preplanning output create one
// per document. Invariant: while an entry lives its MsgPort's m_ext points at the last entry made
// for that MsgPort; every entry is on exactly one per-port list (or a debug phase group).
#ifndef PLANNER_OUTPUT_WRITER_H
#define PLANNER_OUTPUT_WRITER_H

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Morvik/array.h"
#include "Morvik/elist.h"
#include "Morvik/links.h"
#include "Morvik/listbase.h"
#include "Morvik/md5.h"
#include "Morvik/obj_array.h"
#include "Morvik/xml_writer.h"
#include "planner/model/problem.h"
#include "planner/model/solution.h"

class Solution;
class SolMsg;
class MsgPort;
class MsgPhase;
class Bottleneck;

// One frame at one port. An entry names neither its port nor its MsgPort: every walk reaches it
// through its port's list, and the MsgPorts' words are cleared through the writer's hop copy.
class PortTimeEntry : public morvik::slnk {
 public:
  static constexpr const char* SITE = "xml_writer/entry";

  // Points mp's m_ext at the entry.
  PortTimeEntry(MsgPort* mp, int32_t time, int32_t tx, int32_t delay);
  PortTimeEntry(const PortTimeEntry&) = delete;
  PortTimeEntry& operator=(const PortTimeEntry&) = delete;

  SolMsg* mess() const;
  // The SolMsg's Message, through the SolMsg: an entry keeps no pointer of its own to it.
  Message* message() const;
  // RedundantMsgId for sub-message 1 of a redundant pair, else MsgId.
  int32_t msg_id() const;
  // The frame's time on the wire at this port: the Subframe's duration, else the message's.
  int32_t frame_length() const;
  // The MsgPort's Subframe, as the entry was made.
  const Subframe* subframe() const { return m_subframe; }
  // The m_index of the SolMsg's MsgPhase, -1 without one.
  int32_t phase_index() const { return m_sm && m_sm->m_phase ? m_sm->m_phase->m_index : -1; }
  // The Message's reduction level, -1 for an entry of a dummy message.
  int32_t level() const { return m_level; }
  // Whether the Message has DFP subframes, and whether the first of them is inbound; asked of
  // the entry of a dummy message, they fail as message() does.
  bool has_subframes() const;
  bool first_subframe_inbound() const;

  int32_t m_time;   // output time base
  int32_t m_delay;  // the hop's link delay; m_time - m_delay is the send time of an arrival
  int8_t m_tx;      // 1 the frame leaves the port, 0 it arrives

 private:
  // The MsgPort's message records and frame length, read once: the sections walk every entry
  // several times, and these never change while the document is written. The fields are
  // ordered so that an entry of a 64-bit build takes 40 bytes without padding.
  enum : uint8_t { SUB_ONE = 1, HAS_SUBFRAMES = 2, FIRST_INBOUND = 4 };
  static uint8_t flags_of(const MsgPort* mp);
  uint8_t m_flags;  // of the MsgPort's sub-message and its Message's subframes
  int16_t m_level;
  int32_t m_length;
  SolMsg* m_sm;
  const Subframe* m_subframe;
};

// A run of phase numbers, walked in ascending order.
struct PhaseNumbers {
  const int32_t* first;
  const int32_t* last;
  const int32_t* begin() const { return first; }
  const int32_t* end() const { return last; }
};

// The writer's entries, laid out port by port in the order the sections walk them (every
// section walks the entries of each port, switch by switch, several times): each port's transmit
// and receive entries stand together in one array, in the order they are made. An entry beyond
// a port's counted share comes from blocks of the memory manager. A per-port list only borrows
// its entries; all are destroyed together.
class EntryPool {
 public:
  static constexpr const char* SITE = "xml_writer/entries";

  EntryPool() = default;
  ~EntryPool() noexcept(false) { release(); }
  EntryPool(const EntryPool&) = delete;
  EntryPool& operator=(const EntryPool&) = delete;

  // Room for count[k] entries of key k, the keys laid out in the order given.
  void lay_out(const std::vector<int32_t>& count, const std::vector<int32_t>& order);
  PortTimeEntry* make(int32_t key, MsgPort* mp, int32_t time, int32_t tx, int32_t delay);
  // Where make would put the next entry of key in the laid out storage (a hint for fetching
  // ahead: null for a key without room left or outside the layout).
  const void* next_slot(int32_t key) const {
    size_t k = static_cast<size_t>(key);
    if (key < 0 || k >= m_next.size() || m_next[k] >= m_end[k]) return nullptr;
    return m_array + m_next[k];
  }
  // Frees the storage. The entries must be off every list (or their lists dropped unwalked);
  // the MsgPorts' words that point at them are the caller's to clear.
  void release();
  // Calls f(key, entry) on every entry made: key by key in the order of the layout, each key's
  // entries in the order they were made, then the entries beyond the counted shares in the order
  // they were made. Each key's entries are thus met in the order they were made, and the laid
  // out ones in the order of the storage.
  // Calls f(key, entry) on the laid out entries of the keys at positions [from, to) of the
  // layout, in the order for_each_keyed meets them.
  template <class F>
  void for_each_laid_out(size_t from, size_t to, F f) {
    for (size_t at = from; at < to && at < m_order.size(); ++at) {
      int32_t k = m_order[at];
      size_t key = static_cast<size_t>(k);
      for (size_t i = m_begin[key]; i < m_next[key]; ++i) f(k, m_array + i);
    }
  }
  // Whether an entry lies beyond the counted shares.
  bool has_block_entries() const { return m_first != nullptr; }
  size_t key_count() const { return m_order.size(); }
  template <class F>
  void for_each_keyed(F f) {
    for (int32_t k : m_order) {
      size_t key = static_cast<size_t>(k);
      for (size_t i = m_begin[key]; i < m_next[key]; ++i) f(k, m_array + i);
    }
    size_t at = 0;
    for (Block* b = m_first; b; b = b->next)
      for (int32_t i = 0; i < b->used; ++i) f(m_block_keys[at++], entries(b) + i);
  }

 private:
  struct Block {
    Block* next;
    int32_t used;
  };
  static PortTimeEntry* entries(Block* b);
  void* block_slot();

  PortTimeEntry* m_array = nullptr;
  void* m_storage = nullptr;  // what m_array lies in, as the memory manager gave it
  size_t m_storage_bytes = 0;
  std::vector<size_t> m_begin;  // per key: first slot, next free slot, end
  std::vector<size_t> m_next;
  std::vector<size_t> m_end;
  std::vector<int32_t> m_order;       // the keys as laid out
  std::vector<int32_t> m_block_keys;  // the key of each entry in the blocks, in their order
  Block* m_first = nullptr;
  Block* m_last = nullptr;
};

// The frames of one port and direction whose SolMsg lies in one phase (debug listing).
class PhaseGroup : public morvik::slnk {
 public:
  static constexpr const char* SITE = "xml_writer/group";

  PhaseGroup(PhaseGroup* parent, MsgPhase* phase);
  // Frees the entries still held.
  ~PhaseGroup() noexcept(false);

  PhaseGroup* m_parent;
  MsgPhase* m_phase;
  int16_t m_leaf;
  morvik::islist<PortTimeEntry> m_entries;
  int32_t m_txrx_start;
  int32_t m_txrx_end;
  int32_t m_local_start;
  int32_t m_local_end;
};

// Pairs of (switch, message) with a value, sorted switch first, for the lookups of the sections,
// which ask about one switch at a time: the rows of the switch asked last are kept, so a frame
// costs a search among that switch's rows only. Of rows with equal pairs the first added wins.
template <class V>
class SwitchTable {
 public:
  void add(const Switch* s, const Message* m, V v) { m_rows.push_back({{s, m}, v}); }
  void seal();
  const V* find(const Message* m, const Switch* s) const;

 private:
  typedef std::pair<const Switch*, const Message*> Key;
  std::vector<std::pair<Key, V>> m_rows;
  mutable const Switch* m_switch = nullptr;
  mutable bool m_known = false;
  mutable size_t m_lo = 0;
  mutable size_t m_hi = 0;
};

// The span of one port list's entries per phase index, spread over the last-level phase numbers
// once the list is done: a list holds many frames of few phases, and a phase of an early level
// covers many phase numbers. Min and max give the same spans in either order of the work.
class PhaseIndexSpans {
 public:
  void add(int32_t index, int32_t begin, int32_t end) {
    size_t i = static_cast<size_t>(index);
    if (i >= m_seen.size()) {
      m_seen.resize(i + 1, 0);
      m_begin.resize(i + 1);
      m_end.resize(i + 1);
    }
    if (!m_seen[i]) {
      m_seen[i] = 1;
      m_begin[i] = begin;
      m_end[i] = end;
      m_touched.push_back(index);
      return;
    }
    if (begin < m_begin[i]) m_begin[i] = begin;
    if (end > m_end[i]) m_end[i] = end;
  }
  // Calls f(index, begin, end) for every index added since the last drain, and forgets them.
  template <class F>
  void drain(F f) {
    for (int32_t index : m_touched) {
      size_t i = static_cast<size_t>(index);
      m_seen[i] = 0;
      f(index, m_begin[i], m_end[i]);
    }
    m_touched.clear();
  }
  // Forgets what was added without a drain (a list given up part way).
  void forget() {
    for (int32_t index : m_touched) m_seen[static_cast<size_t>(index)] = 0;
    m_touched.clear();
  }
  // Forgets what one list added when the list's walk ends, drained or not (a failed check).
  struct ForgetOnExit {
    PhaseIndexSpans& spans;
    ~ForgetOnExit() { spans.forget(); }
  };

 private:
  std::vector<char> m_seen;
  std::vector<int32_t> m_begin;
  std::vector<int32_t> m_end;
  std::vector<int32_t> m_touched;
};

// Clears the port masks of the messages on list when it goes, also after a failed check, so
// that the next switch, or the next writer of the job, starts from masks of 0.
struct PortMaskReset {
  std::vector<SolMsg*>& list;
  ~PortMaskReset() noexcept(false) {
    for (SolMsg* sm : list) sm->set_port_mask(0);
    list.clear();
  }
};

class PlanningOutputWriter : public morvik::xml_writer {
 public:
  // Bits of the Problem's DebugInfo mask.
  static constexpr int SHOW_DURATION = 0;
  static constexpr int SHOW_RX_PORT = 1;
  static constexpr int SHOW_TX_PORT = 2;
  static constexpr int SHOW_PORT_SUMMARY = 3;
  static constexpr int SHOW_SWITCH_SUMMARY = 4;
  static constexpr int SHOW_PHASE_SUMMARY = 5;
  static constexpr int SHOW_PATH_SUMMARY = 6;
  static constexpr int SHOW_LOCAL_PERIOD = 7;
  static constexpr int SHOW_RX_PERIOD = 8;
  static constexpr int SHOW_TX_PERIOD = 9;
  static constexpr int SHOW_TXRX_PERIOD = 10;

  static constexpr int32_t GUARD = -4711;

  // On the Problem's output stream, in memory without one; computes the port times at once.
  // hops, when given, is the Solution's solution_hops copy, which the writer takes over.
  explicit PlanningOutputWriter(std::vector<MsgPort*>* hops = nullptr);
  ~PlanningOutputWriter() noexcept(false);
  PlanningOutputWriter(const PlanningOutputWriter&) = delete;
  PlanningOutputWriter& operator=(const PlanningOutputWriter&) = delete;

  // ---- machinery ----
  int32_t& port_group_time(const Port* p, int phase, int rxtx, int which);
  // The cells of port_group_time for phases 1 to m_max_phases of one port, direction and kind:
  // cell phase - 1 of the row.
  const int32_t* port_group_row(const Port* p, int rxtx, int which);
  // link->delay(p, dfp), kept per port and kind for p's own link: every hop through p asks.
  int32_t link_delay(const Link* link, const Port* p, bool dfp) const;
  // The m_last_phases of the MsgPhase of index i (an entry's phase_index), read once.
  PhaseNumbers last_phases(int32_t i) const;
  // Drains spans into the last-level phase numbers of each of its phase indexes: first keeps the
  // earliest begin of each phase number, last the latest end.
  void spread_spans(PhaseIndexSpans& spans, morvik::array<int32_t>& first,
                    morvik::array<int32_t>& last) const;
  // The scheduled time of the MsgPort of e, an entry of a transmit list: its time less the
  // common shift, and for an arrival at an extra port less the hop's delay as well. A receive
  // entry's time may have been fixed; its hop's time is that of the hop's transmit entry.
  int32_t hop_time(const PortTimeEntry* e) const;
  // The occupation of port p by e, an entry of one of p's lists (tx: its transmit list).
  int32_t entry_begin_time(const PortTimeEntry* e, const Port* p, bool tx) const;
  int32_t entry_end_time(const PortTimeEntry* e, const Port* p, bool tx) const;
  // The record through which s receives m (a Receiver, or the station of an inbound subframe).
  Station* receiver_at(const Message* m, const Switch* s) const;
  bool is_sender_at(const Message* m, const Switch* s) const;
  // Whether one of m's DFP subframes has its station at s.
  bool station_at(const Message* m, const Switch* s) const;
  morvik::islist<PortTimeEntry>& tx_times(const Port* p) { return m_tx_times(p->m_index); }
  morvik::islist<PortTimeEntry>& rx_times(const Port* p) { return m_rx_times(p->m_index); }
  // Set bits 0 to 3 as "0,2"; count gets their number. One static buffer, overwritten by the
  // next call.
  static const char* port_mask_text(uint32_t mask, int* count = nullptr);
  // An empty period element; skipped (0) when end is -1 or the DebugInfo bit (0: none) is off.
  int32_t write_period(const char* name, int32_t start, int32_t end, int bit = 0,
                       int32_t activity = -1);
  bool show(int bit) const;

  // ---- document sections (the preplanning document shares the first four) ----
  void write_version_info();
  void write_copy();
  void write_switch_types();
  // Copies the input's bytes [begin, end) after start_line and ends their line; both documents'
  // echoes go through here, so they stay byte-equal to the input in the same way.
  void echo_input(const char* start_line, int32_t begin, int32_t end);
  // Writes the input's bytes from begin up to end as echoes carry them (with drop_cr, a line
  // end as a line feed alone) and returns the last byte of the range ('\n' for none).
  char echo_range(int32_t begin, int32_t end, bool drop_cr);
  // One piece of an echo; returns how many bytes at its end it kept back for the next piece.
  size_t echo_piece(const char* p, size_t n, bool last_piece, bool drop_cr);
  void write_fingerprints();
  void write_planning_root();
  void write_globals();
  void write_messages();
  void write_switches();
  void write_switch(Switch* s);
  void write_red_begin_end_group(Switch* s);
  void write_results();
  int32_t write_txrx_periods();
  void write_debug_info();
  void write_bottlenecks();
  void write_switch_debug(Switch* s);
  void write_non_disjunctive_messages(Switch* s);
  void write_summary_periods(Switch* s, Port* p);
  void write_phase_periods(PhaseGroup* g);
  void write_path_periods(PhaseGroup* g);
  void group_entries(morvik::islist<PortTimeEntry>& list, Switch* s, int d);

  int32_t m_min_start;
  int32_t m_max_end;
  int32_t m_max_phases;
  morvik::array<int32_t> m_port_group_times;
  morvik::array<morvik::islist<PortTimeEntry>> m_tx_times;
  morvik::array<morvik::islist<PortTimeEntry>> m_rx_times;
  morvik::islist<PhaseGroup> m_phase_groups;
  morvik::array<PhaseGroup*> m_group_of_phase;
  morvik::obj_array<morvik::islist<Bottleneck>> m_switch_bottlenecks;
  morvik::md5 m_md5;
  EntryPool m_entries;
  // The job's instances, bound by the constructor; the preplanning sections read them too.
  Problem* m_prob;
  Solution* m_sol;

 private:
  void build_end_tables();
  void compute_port_times();
  void lay_out_entries(const std::vector<MsgPort*>& hops);
  void release_entries();
  void drop_entry_lists();
  void fix_receive_times(Switch* s, bool dump);
  // fix_receive_times without its refusals: false, with nothing changed, where it would refuse.
  bool try_fix_receive_times(Switch* s);
  // Per switch of the job's list, the layout position after its last key.
  std::vector<size_t> m_switch_keys_end;
  // Per hop counted by lay_out_entries, its transmit and its receive key (-1 for a port out of
  // range), so that the walk that makes the entries can fetch their slots ahead.
  std::vector<int32_t> m_hop_keys;
  void dump_entry(const char* kind, const PortTimeEntry* e);
  // With the trace of the port times only: the MsgPort of each entry, whose port the dump names.
  std::unordered_map<const PortTimeEntry*, const MsgPort*> m_dump_hops;
  void rewind_input();
  PhaseGroup* group_of(MsgPhase* ph);
  void write_port_phase_periods(Port* p, const char* name, int kind);
  void write_listing(Switch* s, Port* p, int d);

  void build_phase_lists();
  void clear_hop_words();

  int32_t m_port_count;
  // What every entry's time was shifted by.
  int32_t m_shift = 0;
  // The hops in the Solution's list order, and how many of them have entries: the entries'
  // MsgPort words are cleared through this copy, one hop after another.
  std::vector<MsgPort*> m_hops;
  size_t m_hops_made = 0;
  // link_delay's values by 2 * port index + dfp, and whether each is known yet; a delay is
  // computed only when first asked, so a port that no frame crosses is never checked.
  mutable std::vector<int32_t> m_link_delays;
  mutable std::vector<char> m_link_delay_known;
  // Per phase index, where its numbers start in m_phase_numbers (one more slot at the end).
  std::vector<size_t> m_phase_first;
  std::vector<int32_t> m_phase_numbers;
  // The messages that a switch sends on, kept between switches so that no switch allocates.
  std::vector<SolMsg*> m_sent;
  // The phase text of one port group, kept between groups so that no group allocates.
  std::string m_phase_text;
  // The per-phase-index spans of the list that a port group or the results walk is at.
  PhaseIndexSpans m_index_spans;
  // The messages whose send time fix_receive_times holds at the current switch.
  std::vector<SolMsg*> m_remembered;
  // Lookup tables of receiver_at, is_sender_at and station_at, one row per (switch, message)
  // pair, so that a broadcast's many receivers cost a search, not a walk, per frame.
  SwitchTable<Station*> m_receivers;
  SwitchTable<bool> m_senders;
  SwitchTable<bool> m_stations;
};

#endif
