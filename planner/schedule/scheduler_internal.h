// The scheduler's private declarations (schedule.h is what the job calls): the working records
// (MyPort per used port, MyMsg per routed record, MyMsgPrt per message port, the components, the
// Scheduler owning them for one run), then the orders and constants of each pass, a member of
// Scheduler in the source named after it. Invariant: every SolMsg, MsgPort and SolPort worked on
// has its m_ext at its working record, except a message taken out by unschedule.
#ifndef PLANNER_SCHEDULER_INTERNAL_H
#define PLANNER_SCHEDULER_INTERNAL_H

#include <cstdint>
#include <string>
#include <vector>

#include "Morvik/array.h"
#include "Morvik/array2.h"
#include "Morvik/assertion.h"
#include "Morvik/links.h"
#include "Morvik/listbase.h"
#include "Morvik/sarray.h"
#include "Morvik/splay_tree.h"
#include "planner/model/solution.h"

class Problem;
class Port;
class MyMsg;
class MyPort;
class MyMsgPrt;
class PhaseCandidate;

// Times are 32-bit; every sum of input times is formed in 64 bits and must fit (notice 40 path).
int32_t sched_time(int64_t value);

// The process-wide visit stamp of the potential updates. It outlives a job; when it would wrap,
// the marks of the messages being walked are cleared and the counter starts again.
uint32_t visit_stamp();
void set_visit_stamp(uint32_t value);

// One message at one port. Link records: the message's m_msgports (and m_duplicates), the
// message's m_affected, the port's m_msgports (and the per-level entry lists).
class MyMsgPrt : public morvik::slnk, public morvik::slnk2, public morvik::dlnk {
 public:
  static constexpr const char* SITE = "scheduler/187";

  MyMsgPrt(MyMsg* mess, MyPort* port, MsgPort* mp);
  // A dummy's entry: no MsgPort, offset in both m_delta and m_end.
  MyMsgPrt(MyMsg* mess, MyPort* port, int32_t offset);
  ~MyMsgPrt() noexcept(false);

  MsgPort* orig() const { return m_orig; }
  bool dummy() const { return m_orig == nullptr; }
  MyMsg* mess() const { return m_mess; }
  int32_t delta() const { return m_delta; }
  int32_t pot() const { return m_pot; }
  int32_t length() const { return m_orig ? m_orig->m_length : 0; }
  int32_t timeshift() const { return m_orig ? m_orig->m_timeshift : 0; }
  int32_t mess_length() const { return m_orig ? m_orig->mess_length() : 0; }
  int32_t time0() const { return m_orig ? m_orig->m_time : dummy_time0(); }
  int32_t time2() const { return sched_time(static_cast<int64_t>(time0()) + length()); }
  // The entry of the previous hop of the same path, or null.
  MyMsgPrt* pred() const {
    return m_orig && m_orig->m_prev ? m_orig->m_prev->ext<MyMsgPrt>() : nullptr;
  }

  // The pointers first and the times after them: no padding between, one record of the
  // scheduler's largest kind is the smaller for it.
  MsgPort* m_orig;
  MyMsg* m_mess;
  MyPort* m_port;
  MyMsgPrt* m_dup_of;

  int32_t m_delta;
  int32_t m_end;
  int32_t m_pot;
  int32_t m_travel;
  // The initial schedule's place of the entry in its port's list: later entries have larger ones.
  int32_t m_seq;
  // Compaction's scratch: the entry's place among the phase's entries (-1 outside a compaction).
  int32_t m_work;

 private:
  // A dummy's entry: its message's send time plus its offset.
  int32_t dummy_time0() const;
};

// The entries init makes for the routed message ports lie side by side in one block of the
// Scheduler, taken at once and given back at once by its teardown: deleting one of them (a
// duplicate, or a message's entries at the teardown) only ends the record. Every other entry
// (the dummies') is a block of its own, freed as any record is.
namespace morvik {
template <>
void mem_delete<MyMsgPrt>(MyMsgPrt* e);
}  // namespace morvik

class MyPort : public morvik::slnk {
 public:
  static constexpr const char* SITE = "scheduler/229";

  explicit MyPort(SolPort* sp);
  ~MyPort() noexcept(false);

  Port* orig() const { return m_orig; }
  morvik::ilist<MyMsgPrt, morvik::dlnk>& msgports() { return m_msgports; }
  int32_t index() const { return m_sol_port->m_index; }
  int32_t reduction_gap() const { return m_reduction_gap; }
  int32_t lsdu_gap() const { return m_lsdu_gap; }
  int32_t buffer_time() const { return m_buffer_time; }

  Port* m_orig;
  SolPort* m_sol_port;
  // The switch and its type's limits, read in the inner loops of every pass.
  Switch* m_switch;
  int32_t m_reduction_gap;
  int32_t m_lsdu_gap;
  int32_t m_buffer_time;
  morvik::ilist<MyMsgPrt, morvik::dlnk> m_msgports;
  MyMsgPrt* m_best_pred;
  MyMsgPrt* m_saved_pred;
  int32_t m_load;
  // The initial schedule's scratch: the port's place in the accepted message's list while
  // m_rank_mark holds that acceptance's mark, its slot of waiting frame-mate entries (-1), and
  // its row of waiting entries as the walk over them reads them.
  uint32_t m_rank_mark;
  int32_t m_rank;
  int32_t m_mates;
  int32_t m_waiting;
  // Its place among the level's ports by switch name, then port number (equal places for ports
  // that compare equal), so the walks along two messages' sorted entries compare integers.
  int32_t m_order;
  // Its place in the list of ports init makes (0, 1, ...), which numbers it in the arrays of the
  // component search.
  int32_t m_slot;
};

typedef morvik::ilist<MyMsg, morvik::dlnk> MsgList;
typedef morvik::ilist<MyMsgPrt, morvik::dlnk> PortEntries;

// Link records: level, phase and position-order lists (dlnk); m_earliest (dlnk2); m_my_msgs and
// the affected lists (slnk); the improvement's candidate list and the component search (slnk2).
class MyMsg : public morvik::dlnk, public morvik::dlnk2, public morvik::slnk, public morvik::slnk2 {
 public:
  static constexpr const char* SITE = "scheduler/361";

  explicit MyMsg(SolMsg* sm);
  ~MyMsg() noexcept(false);

  SolMsg* solmsg() const { return m_solmsg; }
  bool is_fixed() const { return m_solmsg && m_solmsg->m_fix_mode == 1; }
  uint16_t fix_mode() const { return m_solmsg ? m_solmsg->m_fix_mode : 0; }
  bool real() const { return m_solmsg && m_solmsg->m_orig; }
  int32_t& pot(int i) { return m_pot(i); }
  int32_t pot(int i) const { return m_pot(i); }
  int32_t pos() const { return m_pos; }
  // The problem Message's duration, 0 for a record without one.
  int32_t duration() const { return m_duration; }

  SolMsg* m_solmsg;
  int32_t m_slots;  // first slot of its row in m_slot_pool; -1 without a row
  morvik::sarray<int32_t, 2> m_pot;
  int32_t m_pos;
  int32_t m_mess_length;
  uint32_t m_stamp;
  // While m_stamp holds a raising walk's stamp: the largest value its raised neighbours push.
  int64_t m_push = 0;
  // Its place in the list of records init makes (0, 1, ...), which numbers it in the arrays of
  // the component search.
  int32_t m_number;
  morvik::islist<MyMsgPrt, morvik::slnk2> m_affected;
  morvik::islist<MyMsgPrt, morvik::slnk> m_msgports;
  // What the passes read of the problem Message, taken once (a dummy has none of it).
  int32_t m_duration;
  Switch* m_source;
  // The switch its frame leaves first: the sender of its tree (null for a dummy). Records of one
  // message id from different senders are different frames, so they never merge.
  Switch* m_sender;
  bool m_sync;
  bool m_ignores_max_phases;
  // The initial schedule's scratch: another record of its level carries the same frame, and,
  // while m_rekey_mark holds an acceptance's mark, the key it is raised to and where the walk of
  // the accepted message's ports met it first (rank of the port, place in its list).
  bool m_frame_mate;
  uint32_t m_rekey_mark;
  int64_t m_rekey_to;
  int32_t m_rekey_rank;
  int32_t m_rekey_seq;
};

class Component : public morvik::slnk {
 public:
  static constexpr const char* SITE = "scheduler/586";

  Component(int32_t id, int32_t levels, int32_t phases);
  ~Component() noexcept(false);

  int32_t m_id;
  morvik::array<MsgList> m_level_msgs;
  morvik::islist<MyPort> m_ports;
  morvik::array<MsgList> m_phase_msgs;
  // The span of its phase lists once scheduled: no later component touches its entries, so the
  // total make span reads it here in place of walking every entry again.
  int32_t m_span = 0;
};

// A node of the initial schedule's queue.
class PhaseCandidate : public morvik::splay_base {
 public:
  static constexpr const char* SITE = "scheduler/544";

  PhaseCandidate() : m_msg(nullptr), m_phase(nullptr), m_key(0) {}
  PhaseCandidate(MyMsg* m, MsgPhase* ph, int32_t key) : m_msg(m), m_phase(ph), m_key(key) {}
  ~PhaseCandidate() noexcept(false) {}

  MyMsg* m_msg;
  MsgPhase* m_phase;
  int32_t m_key;
};

class UndoRecord : public morvik::slnk {
 public:
  static constexpr const char* SITE = "scheduler/464";

  UndoRecord(MyMsg* m, int mode, int32_t old) : m_msg(m), m_mode(mode), m_old(old) {}
  ~UndoRecord() noexcept(false) {}

  MyMsg* m_msg;
  int m_mode;
  int32_t m_old;
};

// The state of one incremental update of potentials: where the search for the next marked
// message goes on, how many marked messages are still to visit, and the direction.
struct PotentialWalker {
  MsgList* list;
  MyMsg* current;
  int32_t pending;
  bool forward;

  // The next message from current on that carries stamp; current moves past it.
  MyMsg* next_stamped(uint32_t stamp) {
    MyMsg* x = current;
    while (x && x->m_stamp != stamp) x = forward ? list->succ(x) : list->pred(x);
    if (!x) MORVIK_FATAL("shouldn't be empty");
    current = forward ? list->succ(x) : list->pred(x);
    return x;
  }
};

// What the component search reads in place of the scattered entries and ports: for each port
// (by MyPort::m_slot) the messages of its entries and for each message (by MyMsg::m_number)
// the slots of its entries' ports, both in the order of the lists of entries as init makes
// them; those of port i from m_port_begin[i] to m_port_begin[i + 1], of message j likewise.
struct ComponentGraph {
  std::vector<MyPort*> m_ports;
  std::vector<MyMsg*> m_msgs;
  std::vector<int32_t> m_port_begin;
  std::vector<MyMsg*> m_port_msgs;
  std::vector<int32_t> m_msg_begin;
  std::vector<int32_t> m_msg_ports;

  // Fills both groupings from the counts in m_port_begin[i + 1] and m_msg_begin[j + 1] and each
  // entry's port slot and message number in the order the entries were made.
  void group(const std::vector<int32_t>& entry_port, const std::vector<int32_t>& entry_msg);
  void clear();
};

class Scheduler {
 public:
  Scheduler();
  // Frees every working record and the two dummies.
  ~Scheduler() noexcept(false);
  void unlink_all();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Model.
  void init();
  void find_components();
  SolMsg* make_dummy(int16_t i);
  void make_dummies();
  MyMsg* dummy_msg(int i) const { return m_dummy(i); }
  void end_dummy_time();
  // The dummies' entries of one phase, one pair per port: made again for every phase, so the
  // records of the phase before are taken back (kept whole, rebuilt in place) rather than
  // freed and allocated for each port of each phase.
  MyMsgPrt* make_dummy_entry(MyMsg* dummy, MyPort* port, int32_t offset);
  void release_dummy_entries(MyMsg* dummy);
  int32_t max_span(const MsgList& list) const;
  // The entries' working times (m_pot) become the MsgPort times, and the earliest of them, which
  // must be the first hop's, the send time and the head.
  void adopt_entry_times(MyMsg* m);

  // Driver.
  void schedule();
  void schedule_component(Component* c);

  // Initial schedule.
  void initial_schedule(int32_t level, morvik::islist<MyPort>& ports, MsgList& messages,
                        PortEntries& entries, int32_t component_id);
  void earliest_in_phases(MyMsg* m, int32_t level, morvik::array<int32_t>& earliest);
  int32_t fixed_conflict(MyMsg* m, int32_t t, MyMsg* f) const;

  // Phase improvement.
  void improve_phase(MsgPhase* ph, morvik::islist<MyPort>& ports, MsgList& list);
  int32_t unschedule(MsgList& list, MyMsg* c);
  void find_affected(MyMsg* c, morvik::islist<MyMsg>& affected);
  MyMsg* best_position(MyMsg* c, morvik::islist<MyMsg>& affected, int32_t& cost, bool& merge);
  void reschedule(MyMsg* c, MyMsg* cand, MsgList& list);
  void restore_schedule(MyMsg* c, MyMsg* prev, MsgList& list, bool placed);
  void renumber(MsgList& list);
  // The sync message's records go last at every port of theirs, the records of one frame
  // merged into one.
  void put_sync_back(MsgList& list);
  // Merges s into r when both are records of one frame that agree in their offsets at every
  // port they share; false leaves both as they are.
  bool absorb_sync_record(MyMsg* r, MyMsg* s);
  void check_sequence(morvik::islist<MyPort>& ports) const;
  // The start dummy's offset at a port of a phase: the end of the nearest ancestor phase's last
  // frame there plus the reduction gap once per level in between.
  int32_t phase_offset(const MsgPhase* ph, const MyPort* port) const;
  // The entry whose end gives that offset: the last of the nearest ancestor phase that used the
  // port, or null.
  MyMsgPrt* ancestor_last(const MsgPhase* ph, const MyPort* port) const;
  // The initial schedule left e overlapping p, its predecessor at their port: when a fixed frame
  // is one of them (or e is fixed and p the end of its ancestor phases), its time cannot be met.
  void report_fixed_overlap(const MsgPhase* ph, MyMsgPrt* e, MyMsgPrt* p) const;

  // Potentials and merging.
  int32_t potential(MyMsg* m, int mode, MyMsg* skip) const;
  int32_t start_tail() const;
  int32_t one_way_longest(MsgList& list, int mode);
  int32_t longest_paths(MsgList& list);
  void update_potentials(PotentialWalker& w, int mode, bool record);
  // The walk after first is put in: values only rise, and only first's is recomputed in full.
  void raise_potentials(PotentialWalker& w, int mode, MyMsg* first);
  void undo_potentials();
  // The comparison of set_improvement_potential_check after one move.
  void check_potentials(MsgList& list);
  int32_t merge_messages(MsgList& list);
  int32_t merge_slack(MyMsg* a, MyMsg* b, int32_t span) const;
  void merge_into(MyMsg* t, MyMsg* s);
  void delete_duplicates(MsgList& list);
  // A fresh stamp value (advanced by step); clears the marks of list and extra first when the
  // counter would wrap.
  uint32_t fresh_stamp(MsgList& list, MyMsg* extra, uint32_t step);

  // Compaction.
  int32_t compaction(MsgList& list);
  // Moves the fixed message m before p in the phase order and at every port m passes.
  void put_fixed_before(MsgList& list, MyMsg* m, MyMsg* p);

  // Shift-up, check and clean-up.
  void shift_up_component(Component* c, int32_t total_span);
  void shift_up(MsgPhase* ph, PortEntries& entries, MsgList& messages,
                morvik::islist<MyPort>& ports);
  void check_schedule();
  void clean_up();

  morvik::islist<Component> m_components;
  morvik::islist<MyPort> m_my_ports;
  morvik::islist<MyMsg> m_my_msgs;
  morvik::array2<MyMsgPrt*> m_last_at;
  morvik::array<PhaseCandidate*> m_slot_pool;
  morvik::sarray<MyMsg*, 2> m_dummy;
  morvik::islist<UndoRecord> m_undo;
  morvik::islist<MyMsgPrt> m_duplicates;
  std::vector<MyMsgPrt*> m_spare_dummy_entries;
  // The block of init's entries (see mem_delete<MyMsgPrt>) and how many it holds.
  MyMsgPrt* m_entry_block = nullptr;
  int32_t m_entry_capacity = 0;
  // Made by init, read and freed by the component search.
  ComponentGraph m_search;
  // earliest_in_phases: the bound each parent phase gave in the current round (one round per
  // call), by the parent's global index.
  std::vector<int32_t> m_parent_bound;
  std::vector<uint32_t> m_parent_round;
  uint32_t m_bound_round = 0;
  morvik::ilist<MyMsg, morvik::dlnk2> m_earliest;
  // The records of the sync message of the phase being improved while they are out of the list
  // (SendSyncLast).
  MsgList m_sync_msgs;
};

// The scheduler's copies of the single instances, set by run_scheduler.
extern Problem* g_sched_prob;
extern Solution* g_sched_sol;

// The identity of an entry's frame for merging: RedundantMsgId for sub-message 1, else MsgId.
int32_t frame_id(const MyMsgPrt* e);

// The records of a and b carry one frame: the same message id sent by the same sender.
bool one_frame(const MyMsg* a, const MyMsg* b);

// Trees a and b of one frame enter one switch over different links: as one record they would
// bring that switch the frame twice under one path (over one link the later entry only repeats
// the earlier, and merging drops it). In potentials.cpp.
bool reach_one_switch_apart(const MyMsg* a, const MyMsg* b);

// q and e are one frame twice at their port: records of one frame at the same offset and time,
// as two trees of one sender that share a link leave them until clean-up keeps one.
bool same_frame(const MyMsgPrt* q, const MyMsgPrt* e);

// The fixed frame of message fixed cannot be scheduled at port: the job ends with notice 77
// naming it, the frame in its way (other, when there is one) and the port. Never returns.
[[noreturn]] void report_unmet_fixed_time(const MyMsg* fixed, const MyMsg* other,
                                          const MyPort* port);

// With SendSyncLast each phase has room for one sync frame, after every other frame: the job
// ends with notice 80 naming the two sync messages (MsgIds) that share phase ph of a component.
// Never returns.
[[noreturn]] void report_two_sync_messages(const Message* first, const Message* second,
                                           const MsgPhase* ph);

// An entry's predecessor and successor at its port (null at the ends).

inline MyMsgPrt* port_pred(MyMsgPrt* e) { return e->m_port->m_msgports.pred(e); }
inline MyMsgPrt* port_succ(MyMsgPrt* e) { return e->m_port->m_msgports.succ(e); }
// The same for an entry that is neither its port list's first nor its last, as every entry is
// while a phase is improved except the start dummy's (first) and the end dummy's (last): read
// off the entry's own links, without its port.
inline MyMsgPrt* inner_pred(MyMsgPrt* e) {
  return static_cast<MyMsgPrt*>(static_cast<morvik::dlnk*>(e)->prev);
}
inline MyMsgPrt* inner_succ(MyMsgPrt* e) {
  return static_cast<MyMsgPrt*>(static_cast<morvik::dlnk*>(e)->next);
}

// ---- initial schedule (initial_schedule.cpp) ----
// The initial schedule of one reduction level of one component: a list scheduling through a
// splay-tree queue of phase candidates (Scheduler::initial_schedule). These are the two orders it
// depends on. Invariant: candidate_less is not a strict order; among equal candidates the one
// inserted last is taken first, so only the splay queue's exact steps give the schedule.

// Candidate a is taken before b.
bool candidate_less(const PhaseCandidate* a, const PhaseCandidate* b);

// A message's entries by the name of the port's switch, then the port number.
struct ByPort {
  bool less_than(const MyMsgPrt* a, const MyMsgPrt* b) const;
};

// Sorts every message's entries as list_sort with ByPort does, ties and all, through numbers
// given once to the ports of these messages (their m_order, which the level's walks read).
void sort_entries_by_port(MsgList& messages);

// Whether an acceptance recomputes the key of every candidate waiting at its ports (the plain
// walk). Off (the default), only the candidates whose key can change are found and re-keyed, in
// the order the plain walk meets them; the tests switch it on to compare the two.
bool initial_schedule_rekeys_all();
void set_initial_schedule_rekeys_all(bool on);

// When set, every acceptance and every re-keying of the initial schedule is appended as a line.
void set_initial_schedule_trace(std::vector<std::string>* lines);

// ---- phase improvement (phase_improvement.cpp) ----
// The improvement of one phase after its level's initial schedule (Scheduler::improve_phase and
// its steps in phase_improvement.cpp): critical messages are taken out and put back where the
// phase grows least, or merged with a record of the same id, as long as the phase gets shorter.
// Invariant: a rejected move is rolled back exactly (entries at their saved places, potentials
// from the undo stack).

// Positions of the message order are spaced by this much, so that a message can be put back
// at a midpoint without renumbering.
const int32_t POSITION_STEP = 8;

// Bit of the problem's trace level that times each step of the improvement separately.
const int TRACE_STEP_TIMERS = 16;

// With a list given, each move of the improvement (kept or rolled back) is followed by longest
// paths computed afresh, and every potential the moves left that differs is noted in it (the
// fresh values are thrown away again); checks counts the comparisons made. Null turns it off.
void set_improvement_potential_check(std::vector<std::string>* mismatches, int64_t* checks);

// ---- potentials (potentials.cpp) ----
// Potentials and merging of one phase (members of Scheduler in potentials.cpp): the longest
// paths over the phase's message order, their incremental update with an undo stack, and the
// merging of neighbouring records of one message id. Invariant: after longest_paths the span is
// the head of the end dummy and the tail of the start dummy, and no message has negative slack.

// The two potentials of a message: the head (earliest start) and the tail (the longest path
// from its send time to the end of the phase).
const int HEAD = 0;
const int TAIL = 1;

// ---- compaction (compaction.cpp) ----
// Compaction, the last step of a phase's improvement (Scheduler::compaction in compaction.cpp):
// every hop of every frame moves to the earliest time its previous hop, its predecessor at the
// port and the buffer limit of its switch allow, keeping the order at every port.
// Invariant: compaction only ever moves a time later, and never past the phase's initial span.

// The travel time from an entry's port to the next switch, computed once and cached.
int32_t travel_time(MyMsgPrt* e);

// Whether compaction relaxes by whole sweeps only (the plain relaxation). Off (the default), the
// entries whose bounds can rise are relaxed from a work list, which reaches the same least times;
// the tests switch it on to compare the two.
bool compaction_sweeps_only();
void set_compaction_sweeps_only(bool on);

// A message's entries before compaction: the offset, then the name of the port's switch.
struct ByDelta {
  bool less_than(const MyMsgPrt* a, const MyMsgPrt* b) const;
};

// ---- shift up (shift_up.cpp) ----
// The last passes of the scheduler (members of Scheduler in shift_up.cpp): the shift-up of every
// frame to its latest time when StartAlignedBorder is false, the final schedule check and the
// clean-up of the solution's records. Invariant: the shift-up never moves an entry before the
// time compaction gave it, so every constraint compaction met still holds.

// The clean-up order of the solution's message ports: the message's MsgId; for one message the
// port (switch name, port number), then the send time, then the phase number.
struct CleanUpOrder {
  bool less_than(const MsgPort* a, const MsgPort* b) const;
};

// The message ports taken off the solution's list, in the list's order, and the clean-up order
// as indices into them.
struct CleanUpRecords {
  std::vector<MsgPort*> m_records;
  std::vector<int32_t> m_order;
};

// Takes the solution's message ports off the list and gives the order list_sort with
// CleanUpOrder leaves them in, equal keys included, sorted from a compact copy of the keys.
// expected: the number of records with a message the caller counted through the entries; the
// sort asserts that as many records have one before it sorts (-1: nothing to compare), and a
// failed assertion leaves the list as it was.
CleanUpRecords take_in_clean_up_order(morvik::islist<MsgPort>& msgports, int32_t expected = -1);

// Relinks the list in the order of take_in_clean_up_order.
void sort_for_clean_up(morvik::islist<MsgPort>& msgports, int32_t expected = -1);

#endif
