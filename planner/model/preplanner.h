// The preplanner of a preplanning job: its records of the switch types and switches (filled by the
// preplanning reader), of the routed paths (hops) and of the messages that may travel in DFP
// frames, the branches of IO devices, the switch groups and the DFP frames, and the calculated
// values that the preplanning output reports. The job drivers build the single instance before
// reading and destroy it at the end. Invariant: the Preplanner owns every record on its seven
// lists; groups, branches and frames only link or point to switches and messages.
#ifndef PLANNER_PREPLANNER_H
#define PLANNER_PREPLANNER_H

#include <cstdint>

#include "Morvik/array.h"
#include "Morvik/elist.h"
#include "Morvik/links.h"
#include "Morvik/listbase.h"
#include "Morvik/string.h"

namespace morvik {
class md5;
}

class Problem;
class SwitchType;
class Switch;
class SolMsg;
class MsgPort;

class Preplanner;
class PreplanSwitchType;
class PreplanSwitch;
class PreplanMessage;
class PreplanHop;
class PreplanBranch;
class SwitchGroup;
class DfpFrame;

// Startup mode codes of a switch type and of the common mode.
const int32_t STARTUP_UNSET = -1;
const int32_t STARTUP_NONE = 0;
const int32_t STARTUP_LEGACY = 1;
const int32_t STARTUP_ADVANCED = 2;
const int32_t STARTUP_BOTH = 3;

// The largest path count the hardware can pair: two paths per receiver.
const int32_t MAX_PATH_COUNT = 2;

class PreplanSwitchType : public morvik::slnk {
 public:
  static constexpr const char* SITE = "preplanner/222";

  PreplanSwitchType(SwitchType* type, int32_t dwd_restart_factor, bool supports_dfp_in_ring,
                    int32_t max_dfp_frames, int32_t startup_mode, int32_t max_bridge_delay,
                    int32_t max_bridge_delay_ffw, int32_t min_fso);
  ~PreplanSwitchType() noexcept(false) {}

  void digest(morvik::md5& context) const;

  SwitchType* m_type;
  int32_t m_dwd_restart_factor;
  bool m_supports_dfp_in_ring;
  int32_t m_max_dfp_frames;
  int32_t m_startup_mode;
  int32_t m_max_bridge_delay;
  int32_t m_max_bridge_delay_ffw;
  int32_t m_min_fso;
};

// The first link pair carries it on the Preplanner's list, the second on one branch's switch list
// or one group's member list at a time.
class PreplanSwitch : public morvik::dlnk, public morvik::dlnk2 {
 public:
  static constexpr const char* SITE = "preplanner/311";

  PreplanSwitch(Switch* s, PreplanSwitchType* type, bool is_iod, bool is_ioc, bool align);
  ~PreplanSwitch() noexcept(false) {}

  SwitchGroup* group() const { return m_group; }
  // An IO device that has a controller: only such devices join branches, groups and frames.
  bool is_device() const { return m_is_iod && m_controller; }
  bool in_chain() const { return static_cast<const morvik::dlnk2*>(this)->next != nullptr; }

  Switch* m_switch;
  SwitchGroup* m_group;
  int32_t m_pos;
  int32_t m_remaining;
  bool m_is_iod;
  bool m_is_ioc;
  bool m_align;
  bool m_visited;
  PreplanSwitch* m_controller;
  PreplanSwitchType* m_type;
  // The candidate group being evaluated that holds this switch; null outside the evaluation.
  SwitchGroup* m_candidate;
  // The DFP messages whose IO device this is, in the message list's order, so that a candidate
  // looks only at its members' messages.
  morvik::elist<PreplanMessage*> m_io_messages;
};

// The first link pair carries it on the Preplanner's list, the second on its message's list.
class PreplanHop : public morvik::dlnk, public morvik::dlnk2 {
 public:
  static constexpr const char* SITE = "preplanner/hop";

  PreplanHop(MsgPort* msgport, PreplanSwitch* from, PreplanSwitch* to)
      : m_msgport(msgport), m_from(from), m_to(to) {}
  ~PreplanHop() noexcept(false) {}

  MsgPort* m_msgport;
  PreplanSwitch* m_from;
  PreplanSwitch* m_to;
};

// The first link word carries it on the Preplanner's list, the second on one frame's subframes.
class PreplanMessage : public morvik::slnk, public morvik::slnk2 {
 public:
  static constexpr const char* SITE = "preplanner/489";

  // Ids copied from the message; the hops are appended by the caller (see Preplanner::init).
  PreplanMessage(SolMsg* solmsg, PreplanSwitch* source, PreplanSwitch* dest);
  // Unlinks the hop list; the hops belong to the Preplanner.
  ~PreplanMessage() noexcept(false);

  bool is_inbound() const;
  bool is_redundant() const;
  bool split_flag() const;
  int32_t subframe_size() const;
  // The same in 64 bits: a message whose subframe cannot be held in 32 bits fits no frame.
  int64_t wide_subframe_size() const;
  bool same_ids(const PreplanMessage* other) const;
  // The IO device end: the source of an inbound message, else the destination.
  PreplanSwitch* io_end() const { return is_inbound() ? m_source : m_dest; }
  int32_t length() const;
  int32_t hop_count() const { return m_hops.count(); }
  void digest(morvik::md5& context) const;

  SolMsg* m_solmsg;
  SwitchGroup* m_group;
  int32_t m_align;
  int32_t m_sf_id;
  int32_t m_msg_id;
  int32_t m_redundant_msg_id;
  int32_t m_frame_length;
  int32_t m_propagation;
  PreplanSwitch* m_source;
  PreplanSwitch* m_dest;
  PreplanMessage* m_shadow;
  morvik::ilist<PreplanHop, morvik::dlnk2> m_hops;  // receiver end first
  bool m_branch_built;
  // Position in the Preplanner's message list once it is in its final order.
  int32_t m_order;
};

class PreplanBranch : public morvik::slnk {
 public:
  static constexpr const char* SITE = "preplanner/186";

  PreplanBranch() {}
  ~PreplanBranch() noexcept(false) { m_switches.clear(); }

  morvik::ilist<PreplanSwitch, morvik::dlnk2> m_switches;
};

class SwitchGroup : public morvik::dlnk {
 public:
  static constexpr const char* SITE = "preplanner/644";

  // Builds the candidate of the n switches from s to e along the branch and evaluates it against
  // the messages; a valid candidate claims its switches and messages at once.
  SwitchGroup(PreplanSwitch* s, PreplanSwitch* e, int32_t n, PreplanBranch* branch,
              morvik::islist<PreplanMessage>& messages);
  ~SwitchGroup() noexcept(false);

  void add_switch(PreplanSwitch* s);
  bool contains(const PreplanSwitch* s) const { return s->m_candidate == this; }
  bool rejects(const PreplanMessage* m);
  bool fits(const PreplanMessage* m, int32_t a) const;
  bool commit();
  void assign(PreplanMessage* m);
  void digest(morvik::md5& context) const;

  morvik::array<PreplanMessage*> inbound_messages() const { return m_in_msgs; }
  morvik::array<PreplanMessage*> outbound_messages() const { return m_out_msgs; }

  int32_t m_in_size;
  int32_t m_out_size;
  int32_t m_count;
  int32_t m_in_count;
  int32_t m_out_count;
  int32_t m_phase_key;
  int32_t m_level_key;
  int32_t m_id;
  int32_t m_dwd_factor;
  int32_t m_dwd_restart_factor;
  int32_t m_sync_key;
  bool m_valid;
  bool m_align;
  int32_t m_redundant;
  PreplanSwitch* m_ioc;
  morvik::array<PreplanMessage*> m_in_msgs;
  morvik::array<PreplanMessage*> m_out_msgs;
  morvik::array<PreplanSwitch*> m_members;
  morvik::ilist<PreplanSwitch, morvik::dlnk2> m_member_list;

 private:
  void accept(PreplanMessage* m);
  bool one_message_per_member() const;
};

class DfpFrame : public morvik::slnk {
 public:
  static constexpr const char* SITE = "preplanner/749";
  static constexpr int DIR_INBOUND = 1;
  static constexpr int DIR_OUTBOUND = 2;

  DfpFrame(SwitchGroup* group, int a_dir);
  // Unlinks the subframes; the messages belong to the Preplanner.
  ~DfpFrame() noexcept(false) { m_subframes.clear(); }

  void set_frame_lengths();
  void digest(morvik::md5& context) const;

  bool m_sf_crc16;
  bool m_inbound;
  int32_t m_length;
  int32_t m_msg_count;
  morvik::islist<PreplanMessage, morvik::slnk2> m_subframes;
  SwitchGroup* m_group;
  int32_t m_id;
};

class Preplanner {
 public:
  static Preplanner* s_instance;

  Preplanner();
  // Frames first (they link messages), then branches left over by an unwinding failure, groups,
  // messages, hops, switches and switch types.
  ~Preplanner() noexcept(false);
  Preplanner(const Preplanner&) = delete;
  Preplanner& operator=(const Preplanner&) = delete;

  // The single instance; without one the failed check "not yet instanciated".
  static Preplanner& instance();
  // Both id counters back to 1; the drivers call it when they build the Preplanner.
  static void reset_numbering();
  static int32_t next_group_id();
  static int32_t next_frame_id();

  void add_switch_type(PreplanSwitchType* t);
  // The first record whose problem switch type is type, or null.
  PreplanSwitchType* find_switch_type(const SwitchType* type) const;

  void check_reachability();
  void run();
  void init();
  void compute_propagation();
  void build_branches();
  void release_branches();
  void select_groups();
  void create_dfp_frames();

  PreplanMessage* find_shadow(const PreplanMessage* m) const;
  int32_t preamble_correction(const PreplanSwitch* s) const;

  morvik::ilist<SwitchGroup> m_groups;
  morvik::ilist<PreplanSwitch> m_switches;
  morvik::islist<PreplanSwitchType> m_switch_types;
  morvik::islist<PreplanMessage> m_messages;
  morvik::islist<DfpFrame> m_frames;
  morvik::islist<PreplanBranch> m_branches;
  morvik::ilist<PreplanHop> m_hops;
  int32_t m_max_packgroup_switches;
  int32_t m_max_size_red;
  int32_t m_messages_pos[2];
  int32_t m_globals_pos[2];
  int32_t m_start_time;
  int32_t m_max_redundancy;
  int32_t m_startup_mode;
  bool m_fast_forwarding;
  bool m_short_preamble;

 private:
  void build_branch(PreplanMessage* m, PreplanMessage* shadow);
  PreplanSwitch* find_divergence(const PreplanMessage* m, const PreplanMessage* shadow) const;
  void build_group_candidates(PreplanBranch* branch);
  void collect_messages();
};

// The text of a startup mode code: "None", "Legacy", "Advanced" (also for both) or "Invalid".
const char* startup_mode_text(int32_t mode);
// The code of a StartupMode text (preplanning_input.cpp): "Legacy" 1, "Advanced" 2, a text of
// 15 characters holding both words 3, anything else 0.
int32_t parse_startup_mode(const char* text);
// Padding bytes of a subframe of the given length (see preplanner.cpp).
int32_t align_bytes(int32_t length, bool align);

#endif
