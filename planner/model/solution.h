// The solution of one job: routed messages (SolMsg), message ports (MsgPort), used ports
// (SolPort), receivers (SolReceiver), conflicts (Bottleneck), routed DFP subframes (Subframe) and
// the phase tree (MsgPhase). Routing, the scheduler and the preplanner fill it and move its state
// word; the writers and the fingerprints read it. Invariant: the Solution owns every record on its
// lists and every MsgPhase, and a record is off its list before it is destroyed.
#ifndef PLANNER_SOLUTION_H
#define PLANNER_SOLUTION_H

#include <cstddef>
#include <cstdint>

#include "Morvik/array.h"
#include "Morvik/int_set.h"
#include "Morvik/links.h"
#include "Morvik/listbase.h"
#include "Morvik/string.h"

namespace morvik {
class md5;
}

class Problem;
class DigestSink;
class Switch;
class Port;
class Message;
class Receiver;
class DfpSubframe;
class RouterNode;

class SolMsg;
class MsgPort;
class SolPort;
class Subframe;

// One node of the phase tree. Its first link word carries it on its level's list, the second on
// the list of all phases.
class MsgPhase : public morvik::slnk, public morvik::slnk2 {
 public:
  // The allocation site every record of a kind is made under; the leak report names it.
  static constexpr const char* SITE = "solution/74";

  // width: the number of phases of the last level, the range of m_last_phases.
  MsgPhase(int16_t index, int16_t nr, uint16_t level, unsigned width, MsgPhase* parent);
  ~MsgPhase() noexcept(false) {}

  int16_t m_index;  // global phase index 0 .. P-1
  int16_t m_nr;     // phase number within its level, from 1
  uint16_t m_level;
  int32_t m_word;  // reserved, 0
  // Numbers of the last-level phases below this phase (its own number on the last level).
  morvik::int_set m_last_phases;
  MsgPhase* m_parent;  // one level up; null on level 0
};

// A pointer-sized word that the pass at work owns: a record pointer while scheduling or
// writing, a scratch time while the planning output is written.
class ExtWord {
 public:
  ExtWord() : m_word(0) {}
  template <class T>
  T* ext() const {
    return reinterpret_cast<T*>(m_word);
  }
  void set_ext(const void* p) { m_word = reinterpret_cast<uintptr_t>(p); }
  int32_t tmp() const { return static_cast<int32_t>(static_cast<intptr_t>(m_word)); }
  void set_tmp(int32_t t) { m_word = static_cast<uintptr_t>(static_cast<intptr_t>(t)); }
  // A 32-bit port bit mask, zero-extended, so that a mask never reads as the time -1 nor a
  // time as a mask, in either build.
  uint32_t mask() const { return static_cast<uint32_t>(m_word); }
  void set_mask(uint32_t m) { m_word = m; }

 private:
  uintptr_t m_word;
};

// A routed DFP subframe. Constructed with every field behind m_node zero.
class Subframe : public morvik::slnk {
 public:
  static constexpr const char* SITE = "solution/348";

  Subframe(DfpSubframe* dfp, RouterNode* node);
  ~Subframe() noexcept(false) {}

  MsgPort* msgport() const { return m_msgport; }

  DfpSubframe* m_dfp;
  RouterNode* m_node;  // routing's node of the subframe's end switch
  int32_t m_duration;
  int32_t m_length;
  int32_t m_timeshift;
  int32_t m_word;  // reserved, 0
  int32_t m_padding;
  Switch* m_from;      // where the subframe's part of the chain begins
  MsgPort* m_msgport;  // the MsgPort that serves it; null until attached
};

// A routed message (sub-message 0) or its redundant partner (sub-message 1), or one of the
// scheduler's two dummies (no m_orig). Owns its Subframes.
class SolMsg : public morvik::slnk {
 public:
  static constexpr const char* SITE = "solution/484";  // the scheduler's dummies too

  // A routed tree: send time 0, no phase, dummy number 0.
  SolMsg(Message* orig, int32_t msg_id, int32_t id, int32_t fixed, uint16_t fix_mode);
  // A scheduler dummy: ids -1, every other field 0.
  explicit SolMsg(int16_t dummy);
  ~SolMsg() noexcept(false);

  // The send time; refused once the planning output writer has set s_in_xml_writer.
  int32_t time() const;
  int32_t level() const;
  // "msg: %d sub_msg_id: %d id: %d", or "dummy_%d" for a dummy (debug traces only).
  morvik::string name() const;
  // Feeds the output fingerprint; a dummy feeds nothing.
  void digest(morvik::md5& context) const;
  void digest(DigestSink& sink) const;

  template <class T>
  T* ext() const {
    return m_ext.ext<T>();
  }
  void set_ext(const void* p) { m_ext.set_ext(p); }
  int32_t tmp() const { return m_ext.tmp(); }
  void set_tmp(int32_t t) { m_ext.set_tmp(t); }
  // The transmit ports of the message at one switch while <Switches> is written.
  uint32_t port_mask() const { return m_ext.mask(); }
  void set_port_mask(uint32_t m) { m_ext.set_mask(m); }

  ExtWord m_ext;
  Message* m_orig;
  int32_t m_msg_id;  // MsgId for sub-message 0, RedundantMsgId for 1, -1 for a dummy
  int32_t m_id;      // running number from 1 (PathId), -1 for a dummy
  int32_t m_fixed;   // fixed or earliest send time of the starting sender; -1 none
  int32_t m_time;
  MsgPhase* m_phase;
  int16_t m_dummy;
  uint16_t m_fix_mode;  // 0 none, 1 fixed, 2 earliest
  int32_t m_word;       // reserved, 0
  bool m_in_ring;
  bool m_split_first;
  bool m_split_last;
  morvik::islist<Subframe> m_subframes;  // chain order
};

// One SolMsg at one port.
class MsgPort : public morvik::slnk {
 public:
  static constexpr const char* SITE = "solution/218";

  MsgPort(SolMsg* mess, SolPort* port, int32_t delta, int32_t stamp, int32_t sub, int32_t length);
  ~MsgPort() noexcept(false) {}

  SolMsg* mess() const { return m_mess; }
  SolPort* port() const { return m_port; }
  int32_t time() const { return m_time; }
  // The frame's time on the wire without gap: the served Subframe's duration, else the
  // message's duration, else 0.
  int32_t mess_length() const;
  // Serves ssf at this port; a Subframe is served by one MsgPort only.
  void attach(Subframe* ssf);
  // "%s[%d] - %s[%d]": switch name and port number here and at the link's other end.
  morvik::string port_name() const;
  // Whether the hop's link delay is taken as a DFP feed (see solution.cpp).
  bool to_subframe_switch() const;
  void digest(morvik::md5& context) const;
  void digest(DigestSink& sink) const;

  template <class T>
  T* ext() const {
    return m_ext.ext<T>();
  }
  void set_ext(const void* p) { m_ext.set_ext(p); }

  ExtWord m_ext;
  SolMsg* m_mess;
  SolPort* m_port;
  MsgPort* m_prev;  // previous hop of the same path
  int32_t m_delta;  // offset from the send time
  int32_t m_time;
  int32_t m_stamp;   // routing search that made the hop
  int32_t m_sub;     // sub-message 0 or 1
  int32_t m_length;  // occupation of the port, gaps included
  int32_t m_timeshift;
  Subframe* m_subframe;
};

// A port that carries traffic; the Port points back at it while it lives.
class SolPort : public morvik::slnk {
 public:
  static constexpr const char* SITE = "solution/107";

  SolPort(Port* port, int32_t index);
  ~SolPort() noexcept(false);

  Port* orig() const { return m_orig; }
  template <class T>
  T* ext() const {
    return m_ext.ext<T>();
  }
  void set_ext(const void* p) { m_ext.set_ext(p); }

  int32_t m_index;
  Port* m_orig;
  ExtWord m_ext;
  double m_traffic;
};

// A message's receiver; the Receiver points back at it while it lives.
class SolReceiver : public morvik::slnk {
 public:
  static constexpr const char* SITE = "solution/136";

  explicit SolReceiver(Receiver* receiver);
  ~SolReceiver() noexcept(false);

  Receiver* orig() const { return m_orig; }

  Receiver* m_orig;
  int32_t m_conflict;  // 0 paths share nothing, 1 some, 2 all
};

// A redundancy conflict at a switch (kinds 0 and 1) or a port (kinds 2 and 3).
class Bottleneck : public morvik::slnk {
 public:
  static constexpr const char* SITE = "solution/276";
  static constexpr uint16_t AT_SWITCH = 0;
  static constexpr uint16_t BRANCH_SWITCH = 1;
  static constexpr uint16_t AT_RX_PORT = 2;
  static constexpr uint16_t AT_TX_PORT = 3;

  Bottleneck(Switch* target, Message* msg, uint16_t kind, uint16_t count, Switch* where);
  Bottleneck(Switch* target, Message* msg, uint16_t kind, uint16_t count, Port* where);
  ~Bottleneck() noexcept(false) {}

  bool is_port() const { return m_kind == AT_RX_PORT || m_kind == AT_TX_PORT; }
  Switch* get_switch() const;
  Port* port() const;

  Switch* m_target;  // the switch by which the output groups the conflict
  Message* m_msg;
  uint16_t m_kind;
  uint16_t m_count;
  void* m_where;  // a Switch for kinds 0 and 1, a Port for kinds 2 and 3
};

class Solution {
 public:
  // Values of the state word.
  static constexpr int32_t BUILT = 0;
  static constexpr int32_t ROUTING = 1;
  static constexpr int32_t ROUTING_FAILED = 2;
  static constexpr int32_t ROUTED = 3;
  static constexpr int32_t SCHEDULING = 4;
  static constexpr int32_t SCHEDULED = 5;
  static constexpr int32_t PREPLANNING = 6;
  static constexpr int32_t PREPLANNED = 7;

  static Solution* s_instance;
  // Set by the planning output writer; from then on send times may not be read.
  static bool s_in_xml_writer;

  // Builds the phase tree from the Reductions of the Problem's single instance.
  Solution();
  ~Solution() noexcept(false);
  Solution(const Solution&) = delete;
  Solution& operator=(const Solution&) = delete;

  static Solution* instance();

  int32_t levels() const { return m_first_phase.high() + 1; }
  int32_t phase_count() const { return m_phases.high() + 1; }
  // Phase number of the phase with index i within level l, and its inverse.
  int32_t phase_nr(int32_t i, int32_t l) const;
  int32_t phase_index(int32_t nr, int32_t l) const;
  // The phase of a routed message from its Message's level and phase number; null for phase 0.
  MsgPhase* phase_of(const SolMsg* m) const;

  // A large block of the memory manager that one step has done with, left for a later step whose
  // first touch then finds its pages mapped already (the scheduler leaves its entries' block, the
  // writer takes it for its own). One block is kept; a second one parked frees the first. The
  // Solution frees what nobody took.
  void park_block(void* block, size_t bytes);
  // The parked block when it holds at least bytes, its size in got; the caller then owns it and
  // frees it with that size. Null (got 0) otherwise.
  void* take_block(size_t bytes, size_t& got);

  int32_t m_state;
  double m_max_traffic;
  morvik::array<morvik::islist<MsgPhase, morvik::slnk>> m_level_phases;
  morvik::array<int32_t> m_first_phase;
  morvik::array<MsgPhase*> m_phases;
  morvik::islist<MsgPhase, morvik::slnk2> m_all_phases;
  morvik::islist<SolMsg> m_solmsgs;
  morvik::islist<SolPort> m_solports;
  morvik::islist<SolReceiver> m_solreceivers;
  morvik::islist<MsgPort> m_msgports;
  morvik::islist<Bottleneck> m_bottlenecks;
  // Subframes of SolMsgs that clean-up deleted after merging moved their MsgPorts to a record of
  // the same frame id: the moved MsgPorts still serve them, so they live as long as the MsgPorts.
  morvik::islist<Subframe> m_kept_subframes;

 private:
  void build_phases();
  void destroy_phases();
  int32_t reduction(int32_t l) const;

  void* m_parked = nullptr;
  size_t m_parked_bytes = 0;
};

#endif
