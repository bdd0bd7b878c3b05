// Shift-up, schedule check and clean-up. The shift-up computes latest times (m_pot) by sweeps
// that only lower them, deepest phases first, so that a phase can still lower the last entries
// of its ancestors before those are shifted. Besides the port order, the hop offsets and the
// room below the ancestors it keeps what compaction keeps: a fixed message's first hop and the
// port predecessor before it, the buffer limit of every switch, branches leaving a switch
// together, and one frame twice at a port (two trees of one sender) leaving once.
// Invariant: no latest time falls below the entry's compacted time, which meets all of these,
// so the sweeps end and the shifted schedule stays feasible.
#include "planner/schedule/scheduler_internal.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "Morvik/assertion.h"
#include "Morvik/index_sort.h"
#include "Morvik/memory.h"
#include "Morvik/radix_sort.h"
#include "Morvik/timer.h"
#include "planner/model/gui.h"
#include "planner/model/problem.h"

namespace {

struct Time0Key {
  int32_t operator()(MyMsgPrt* e) const { return e->time0(); }
};

// Whether the stable sort by time0() would leave l as it is: its keys never fall and none is
// negative (a negative key is left to the sort, which refuses it). Most lists of one port and
// phase hold a single frame or come in order already.
bool in_time0_order(PortEntries& l) {
  int32_t last = 0;
  for (MyMsgPrt* e : l) {
    int32_t k = e->time0();
    if (k < last) return false;
    last = k;
  }
  return true;
}

// Lowers e's latest time to t, never below the time compaction gave it.
bool lower(MyMsgPrt* e, int64_t t) {
  if (t >= e->m_pot) return false;
  int64_t floor = e->m_orig->m_time;
  if (t < floor) t = floor;
  if (t >= e->m_pot) return false;
  e->m_pot = sched_time(t);
  return true;
}

int compare_ports(const Port* a, const Port* b) {
  int c = a->m_switch->m_name.compare(b->m_switch->m_name);
  if (c != 0) return c;
  return a->m_nr < b->m_nr ? -1 : (a->m_nr > b->m_nr ? 1 : 0);
}

// One message port's clean-up keys, read once and kept side by side so that the sort compares
// without following pointers. The port's name and number are replaced by its rank among the
// ports (equal names and numbers share a rank), so every comparison comes out as on the records.
struct CleanUpKey {
  int32_t m_msg_id;
  int32_t m_port_rank;
  int32_t m_time;
  int16_t m_phase_nr;
  const Message* m_message;
};

struct CleanUpKeyOrder {
  const CleanUpKey* m_keys;
  bool operator()(int32_t i, int32_t j) const {
    const CleanUpKey* a = m_keys + i;
    const CleanUpKey* b = m_keys + j;
    if (a->m_msg_id != b->m_msg_id) return a->m_msg_id < b->m_msg_id;
    if (a->m_message != b->m_message) return false;
    if (a->m_port_rank != b->m_port_rank) return a->m_port_rank < b->m_port_rank;
    if (a->m_time != b->m_time) return a->m_time < b->m_time;
    return a->m_phase_nr < b->m_phase_nr;
  }
};

}  // namespace

// The keys are sorted by the list's merge sort on their indices, which meets every comparison
// the same way, so equal keys end exactly where sorting the records leaves them. The records
// come off the list on the walk that reads their keys, so that no second walk unlinks them.
CleanUpRecords take_in_clean_up_order(morvik::islist<MsgPort>& msgports, int32_t expected) {
  std::vector<SolPort*> ports;
  size_t total = static_cast<size_t>(msgports.count());
  std::vector<CleanUpKey> keys(total);
  CleanUpRecords taken;
  std::vector<MsgPort*>& records = taken.m_records;
  records.resize(total);
  size_t n = 0;
  int32_t msgport_count = 0;
  while (MsgPort* mp = msgports.pop_front()) {
    records[n] = mp;
    CleanUpKey& k = keys[n++];
    if (!mp->m_mess) continue;
    ++msgport_count;
    const Message* m = mp->m_mess->m_orig;
    k.m_msg_id = m->m_msg_id;
    k.m_message = m;
    k.m_time = mp->m_mess->m_time;
    k.m_phase_nr = mp->m_mess->m_phase ? mp->m_mess->m_phase->m_nr : 0;
    SolPort* sp = mp->m_port;
    k.m_port_rank = sp->m_index;  // the port's index until the ranks are known
    size_t index = static_cast<size_t>(sp->m_index);
    if (index >= ports.size()) ports.resize(index + 1, nullptr);
    ports[index] = sp;
  }
  if ((expected >= 0 && expected != msgport_count) ||
      msgport_count != static_cast<int32_t>(total)) {
    // Whoever handles the failure finds the list as it was.
    for (MsgPort* mp : records) msgports.append(mp);
  }
  if (expected >= 0)
    MORVIK_ASSERT_TEXT(expected == msgport_count, "mymsgprt_count == msgport_count",
                       "wrong counts");
  // Every record has its message here (the counts agree, or the caller counted nothing).
  MORVIK_ASSERT(msgport_count == static_cast<int32_t>(total), "message port without a message");
  std::vector<SolPort*> ranked;
  for (SolPort* sp : ports)
    if (sp) ranked.push_back(sp);
  std::sort(ranked.begin(), ranked.end(), [](const SolPort* a, const SolPort* b) {
    return compare_ports(a->orig(), b->orig()) < 0;
  });
  std::vector<int32_t> rank(ports.size(), 0);
  int32_t r = 0;
  for (size_t i = 0; i < ranked.size(); ++i) {
    if (i > 0 && compare_ports(ranked[i - 1]->orig(), ranked[i]->orig()) != 0) ++r;
    rank[static_cast<size_t>(ranked[i]->m_index)] = r;
  }
  std::vector<int32_t>& order = taken.m_order;
  order.resize(total);
  for (size_t i = 0; i < total; ++i) {
    keys[i].m_port_rank = rank[static_cast<size_t>(keys[i].m_port_rank)];
    order[i] = static_cast<int32_t>(i);
  }
  morvik::index_merge_sort(order, CleanUpKeyOrder{keys.data()});
  return taken;
}

void sort_for_clean_up(morvik::islist<MsgPort>& msgports, int32_t expected) {
  CleanUpRecords taken = take_in_clean_up_order(msgports, expected);
  for (int32_t i : taken.m_order) msgports.append(taken.m_records[static_cast<size_t>(i)]);
}

bool CleanUpOrder::less_than(const MsgPort* a, const MsgPort* b) const {
  const Message* ma = a->m_mess->m_orig;
  const Message* mb = b->m_mess->m_orig;
  if (ma->m_msg_id != mb->m_msg_id) return ma->m_msg_id < mb->m_msg_id;
  if (ma != mb) return false;
  int c = compare_ports(a->m_port->orig(), b->m_port->orig());
  if (c != 0) return c < 0;
  if (a->m_mess->m_time != b->m_mess->m_time) return a->m_mess->m_time < b->m_mess->m_time;
  int16_t na = a->m_mess->m_phase ? a->m_mess->m_phase->m_nr : 0;
  int16_t nb = b->m_mess->m_phase ? b->m_mess->m_phase->m_nr : 0;
  return na < nb;
}

void Scheduler::shift_up_component(Component* c, int32_t total_span) {
  morvik::timer watch;
  morvik::array<PortEntries> lists;
  int32_t phases = g_sched_sol->phase_count();
  if (phases > 0) lists.init(0, phases - 1);
  for (MsgPhase* ph : g_sched_sol->m_all_phases)
    for (MyMsg* m : c->m_phase_msgs(ph->m_index)) {
      int64_t base;
      if (m->is_fixed()) {
        base = m->solmsg()->m_fixed;
      } else {
        int32_t largest = 0;
        for (MyMsgPrt* e : m->m_msgports)
          if (e->m_delta > largest) largest = e->m_delta;
        base = static_cast<int64_t>(total_span) - m->duration() - largest;
      }
      for (MyMsgPrt* e : m->m_msgports) {
        lists(ph->m_index).append(e);
        int64_t start = base + e->m_delta;
        if (start < e->m_orig->m_time) start = e->m_orig->m_time;
        e->m_pot = sched_time(start);
      }
    }
  g_sched_sol->m_all_phases.reverse();
  for (MsgPhase* ph : g_sched_sol->m_all_phases)
    if (!lists(ph->m_index).empty())
      shift_up(ph, lists(ph->m_index), c->m_phase_msgs(ph->m_index), c->m_ports);
  g_sched_sol->m_all_phases.reverse();
  for (int32_t i = lists.low(); i <= lists.high(); ++i)
    while (MyMsgPrt* e = lists(i).pop_front()) e->m_port->m_msgports.append(e);
  if (g_sched_prob->m_log) watch.lap("cpu time for shifting up", g_sched_prob->m_log);
}

void Scheduler::shift_up(MsgPhase* ph, PortEntries& entries, MsgList& messages,
                         morvik::islist<MyPort>& ports) {
  while (MyMsgPrt* e = entries.pop_front()) {
    PortEntries& l = e->m_port->m_msgports;
    if (MyMsgPrt* z = l.last())
      MORVIK_ASSERT_TEXT(z->time0() < e->time0() || same_frame(z, e),
                         "below->time0() < mp->time0()", "wrong order");
    l.append(e);
  }
  bool changed = true;
  while (changed) {
    changed = false;
    show_message("-------------- shift_up cycle ------------------\n");
    int64_t old_pos = INT64_MAX;
    for (MyMsg* m = messages.last(); m; m = messages.pred(m)) {
      MORVIK_ASSERT_TEXT(m->pos() < old_pos, "m->pos() < old_pos", "wrong order");
      old_pos = m->pos();
      MyMsgPrt* f = nullptr;
      for (MyMsgPrt* e : m->m_msgports) {
        MyMsgPrt* h = e->pred();
        if (h) {
          // A frame waits in a switch at most MaxBufferTime beyond its routed offset.
          int64_t limit = static_cast<int64_t>(h->m_pot) + h->timeshift() + e->m_delta -
                          h->m_delta + e->m_port->buffer_time() - e->timeshift();
          if (lower(e, limit)) changed = true;
        }
        if (f && f->m_port->orig()->m_switch == e->m_port->orig()->m_switch &&
            f->m_pot != e->m_pot) {
          // Branches of one frame leave a switch together.
          int32_t earlier = f->m_pot < e->m_pot ? f->m_pot : e->m_pot;
          if (lower(f, earlier)) changed = true;
          if (lower(e, earlier)) changed = true;
        }
        f = e;
        // The hop rule of compaction, on the times the timeshifts align.
        if (h && lower(h, static_cast<int64_t>(h->m_delta) - e->m_delta + e->m_pot +
                              e->timeshift() - h->timeshift()))
          changed = true;
        // The predecessor of a fixed message's first hop must end before it as well.
        MyMsgPrt* q = port_pred(e);
        if (q) {
          MORVIK_ASSERT_TEXT(!q->dummy(), "! below->dummy()", "unexpected dummy");
          if (same_frame(q, e)) {
            // One frame twice stays one send.
            if (lower(q, e->m_pot)) changed = true;
            if (lower(e, q->m_pot)) changed = true;
          } else if (lower(q, static_cast<int64_t>(e->m_pot) - q->length())) {
            changed = true;
          }
        }
      }
    }
  }
  for (MyMsg* m : messages) adopt_entry_times(m);
  for (MyPort* port : ports) {
    PortEntries& l = port->m_msgports;
    if (l.empty()) continue;
    MyMsgPrt* first = l.first();
    int64_t steps = 1;
    for (MsgPhase* a = ph->m_parent; a; a = a->m_parent, ++steps) {
      MyMsgPrt* z = m_last_at(port->index(), a->m_index);
      if (!z) continue;
      lower(z, static_cast<int64_t>(first->m_pot) - steps * port->reduction_gap() - z->length());
      break;
    }
    l.clear();
  }
}

void Scheduler::check_schedule() {
  morvik::timer watch;
  morvik::array<PortEntries> lists;
  int32_t phases = g_sched_sol->phase_count();
  lists.init(-1, phases);
  // The phases a port's entries fall in, ascending: the global index follows the order of
  // m_all_phases, so walking these alone visits the non-empty lists in that order.
  std::vector<int32_t> used;
  for (MyPort* port : m_my_ports) {
    used.clear();
    while (MyMsgPrt* e = port->m_msgports.pop_front()) {
      MsgPhase* ph = e->m_mess->solmsg()->m_phase;
      int32_t index = ph ? ph->m_index : -1;
      PortEntries& l = lists(index);
      if (index >= 0 && l.empty()) used.push_back(index);
      l.append(e);
    }
    std::sort(used.begin(), used.end());
    for (int32_t index : used) {
      MsgPhase* ph = g_sched_sol->m_phases(index);
      PortEntries& l = lists(index);
      if (!in_time0_order(l)) {
        morvik::radix_sort<PortEntries, Time0Key> sorter;
        sorter.sort(l);
      }
      if (ph->m_level >= 1) {
        int64_t steps = 1;
        for (MsgPhase* a = ph->m_parent; a; a = a->m_parent, ++steps) {
          PortEntries& above = lists(a->m_index);
          if (above.empty()) continue;
          MyMsgPrt* z = above.last();
          int64_t need =
              static_cast<int64_t>(z->time0()) + z->length() + steps * port->reduction_gap();
          MORVIK_ASSERT_TEXT(l.first()->time0() >= need, "msgports.first()->time0() >= need",
                             "illegal overlap with predecessor in phase tree");
          break;
        }
      }
      MyMsgPrt* last = l.first();
      for (MyMsgPrt* y = l.succ(last); y; y = l.succ(y)) {
        if (y->m_orig && last->m_orig && one_frame(y->m_mess, last->m_mess) &&
            y->m_orig->m_time == last->m_orig->m_time)
          continue;
        // Compaction lets a frame start into the additional gap of the one before it, except
        // between two frames that their source device sends from its own switch.
        int64_t gap = port->lsdu_gap();
        if (gap != 0 && port->m_switch == y->m_mess->m_source && last->m_orig &&
            last->m_mess->m_source == port->m_switch)
          gap = 0;
        MORVIK_ASSERT_TEXT(y->time0() >= static_cast<int64_t>(last->time2()) - gap,
                           "mp->time0() >= last->time2()", "illegal overlap");
        last = y;
      }
    }
    for (int32_t index : used) port->m_msgports.concat(lists(index));
    port->m_msgports.concat(lists(-1));
    // The last walk takes each entry off its port's list as it checks it: the ports' lists end
    // empty, as the clean-up needs them, without a second walk through the scattered entries.
    while (MyMsgPrt* y = port->m_msgports.pop_front()) {
      MyMsgPrt* h = y->pred();
      if (!h) continue;
      // On the times the timeshifts align, as compaction and shift-up keep them.
      int64_t arrival = static_cast<int64_t>(h->time0()) + h->timeshift() - h->m_delta +
                        y->m_delta - y->timeshift();
      MORVIK_ASSERT_TEXT(y->time0() >= arrival, "mp->time0() >= arrival",
                         "too early, below traveltime");
      MORVIK_ASSERT_TEXT(y->time0() <= arrival + port->buffer_time(),
                         "mp->time0() <= arrival + port->buffer_time()",
                         "too late, exceeds buffer time");
    }
  }
  if (g_sched_prob->m_log) watch.lap("cpu time for checking schedule", g_sched_prob->m_log);
}

// Merging joins records by frame id alone, so a record of another message (a plain frame whose
// redundant id is that of a DFP group, say) may take over MsgPorts that serve this record's
// subframes; those subframes must outlive the record that clean-up deletes.
namespace {

void keep_served_subframes(Solution& sol, SolMsg* sm) {
  morvik::islist<Subframe> unserved;
  while (Subframe* ssf = sm->m_subframes.pop_front()) {
    if (ssf->msgport())
      sol.m_kept_subframes.append(ssf);
    else
      unserved.append(ssf);
  }
  sm->m_subframes.concat(unserved);
}

}  // namespace

void Scheduler::clean_up() {
  Solution& sol = *g_sched_sol;
  int32_t mymsgprt_count = 0;
  for (SolMsg* sm : sol.m_solmsgs) {
    MyMsg* m = sm->ext<MyMsg>();
    if (!m) continue;
    for (MyMsgPrt* e : m->m_msgports) {
      MORVIK_ASSERT_TEXT(e->m_orig && e->m_orig->ext<MyMsgPrt>() == e, "mp->orig()->ext() == mp",
                         "wrong pointers");
      ++mymsgprt_count;
    }
  }
  // The sort counts the records that have a message as it reads their keys, and sorts only
  // when the counts agree.
  CleanUpRecords taken = take_in_clean_up_order(sol.m_msgports, mymsgprt_count);

  // The list is relinked in sorted order on the one visit of each record, which keeps the
  // first of a run of records of one phase, message, port and time, deletes the others and
  // clears the survivor's previous hop, which nothing after this reads.
  MsgPort* kept = nullptr;
  for (int32_t i : taken.m_order) {
    MsgPort* next = taken.m_records[static_cast<size_t>(i)];
    if (kept && next->m_mess->m_phase == kept->m_mess->m_phase &&
        next->m_mess->m_orig == kept->m_mess->m_orig && next->m_port == kept->m_port &&
        next->m_time == kept->m_time) {
      if (MyMsgPrt* e = next->ext<MyMsgPrt>()) e->m_orig = nullptr;
      if (next->m_subframe && next->m_subframe->m_msgport == next)
        next->m_subframe->m_msgport = nullptr;
      morvik::mem_delete(next);
      continue;
    }
    sol.m_msgports.append(next);
    kept = next;
    kept->m_prev = nullptr;
    if (MyMsg* m = kept->m_mess->ext<MyMsg>()) m->m_pos = -1;
  }

  for (int32_t n = sol.m_solmsgs.count(); n > 0; --n) {
    SolMsg* sm = sol.m_solmsgs.pop_front();
    MyMsg* m = sm->ext<MyMsg>();
    if (m && m->m_pos == -1) {
      sol.m_solmsgs.append(sm);
      continue;
    }
    if (m) {
      m->m_solmsg = nullptr;
      sm->set_ext(nullptr);
    }
    keep_served_subframes(sol, sm);
    morvik::mem_delete(sm);
  }
}
