// The initial schedule of one level of one component: every message is offered in each phase it
// may go to, as a candidate keyed by its earliest admissible send time; the splay queue hands out
// the best candidate, which is accepted unless a fixed message is in the way, and accepting raises
// the keys of the candidates that share a port with it in that phase.
// Invariant: a message's unfixed entries are in their ports' lists exactly while it is not
// accepted; m_last_at (port, phase) holds the accepted entry with the latest time there.
#include "planner/schedule/scheduler_internal.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Morvik/assertion.h"
#include "Morvik/list_sort.h"
#include "Morvik/memory.h"
#include "Morvik/timer.h"
#include "planner/model/gui.h"
#include "planner/model/problem.h"

namespace {

typedef morvik::splay_tree<PhaseCandidate, candidate_less> CandidateQueue;

bool s_rekeys_all = false;
std::vector<std::string>* s_trace = nullptr;

void trace(const char* what, const MyMsg* m, const MsgPhase* ph, int64_t t) {
  if (!s_trace) return;
  s_trace->push_back(std::string(what) + " " + std::to_string(m->solmsg()->m_msg_id) + " p" +
                     std::to_string(ph->m_nr) + " " + std::to_string(t));
}

// Marks the records of this level that carry the same frame as another one: their keys follow
// the frame-mate's send time, which a re-keying can raise or keep whatever else changed, so they
// are always recomputed in full.
void mark_frame_mates(MsgList& messages) {
  std::vector<std::pair<std::pair<int32_t, const Switch*>, MyMsg*>> frames;
  for (MyMsg* m : messages) {
    m->m_frame_mate = false;
    m->m_rekey_mark = 0;
    frames.push_back({{m->solmsg()->m_msg_id, m->m_sender}, m});
  }
  std::sort(frames.begin(), frames.end(),
            [](const std::pair<std::pair<int32_t, const Switch*>, MyMsg*>& a,
               const std::pair<std::pair<int32_t, const Switch*>, MyMsg*>& b) {
              if (a.first.first != b.first.first) return a.first.first < b.first.first;
              return std::less<const Switch*>()(a.first.second, b.first.second);
            });
  for (size_t k = 0; k + 1 < frames.size(); ++k)
    if (frames[k].first == frames[k + 1].first) {
      frames[k].second->m_frame_mate = true;
      frames[k + 1].second->m_frame_mate = true;
    }
}

// A waiting entry of an unfixed record as the walk over a port's waiting frames reads it: the
// record, its row of candidate keys, its offset at the port and whether it carries a frame that
// another record carries too. A port's entries stand in the order of its list.
struct WaitingEntry {
  MyMsg* msg;
  int32_t row;
  int32_t delta;
  bool mate;
};

// The key of a slot that holds no candidate: later than any end, so the walk passes it.
const int64_t NO_CANDIDATE = INT64_MAX;

bool is_sync(const MyMsg* m) { return m->m_sync; }

bool ignores_max_phases(const MyMsg* m) { return m->m_ignores_max_phases; }

void set_port_time(MsgPort* mp, bool with_timeshift) {
  int64_t t = static_cast<int64_t>(mp->m_mess->time()) + mp->m_delta;
  if (with_timeshift) t -= mp->m_timeshift;
  mp->m_time = sched_time(t);
}

// Numbers the ports of the level's entries in ByPort order; ports that compare equal share a
// number, so a walk comparing numbers steps exactly as one comparing names.
void number_ports_in_order(MsgList& messages) {
  std::vector<MyPort*> used;
  for (MyMsg* m : messages)
    for (MyMsgPrt* e : m->m_msgports) {
      if (e->m_port->m_order == -1) continue;
      e->m_port->m_order = -1;
      used.push_back(e->m_port);
    }
  auto less = [](const MyPort* a, const MyPort* b) {
    const Port* pa = a->orig();
    const Port* pb = b->orig();
    int c = pa->m_switch->m_name.compare(pb->m_switch->m_name);
    if (c != 0) return c < 0;
    return pa->m_nr < pb->m_nr;
  };
  std::sort(used.begin(), used.end(), less);
  int32_t n = 0;
  for (size_t k = 0; k < used.size(); ++k) {
    if (k > 0 && less(used[k - 1], used[k])) ++n;
    used[k]->m_order = n;
  }
}

// ByPort through the numbers number_ports_in_order gave the level's ports.
struct ByPortNumber {
  bool less_than(const MyMsgPrt* a, const MyMsgPrt* b) const {
    return a->m_port->m_order < b->m_port->m_order;
  }
};

}  // namespace

// The numbers order exactly as ByPort does (equal ports share one), and the merge sort takes the
// same steps on the same outcomes, so the entries end where ByPort puts them, without comparing
// switch names for every pair.
void sort_entries_by_port(MsgList& messages) {
  number_ports_in_order(messages);
  for (MyMsg* m : messages) morvik::list_sort(m->m_msgports, ByPortNumber());
}

bool initial_schedule_rekeys_all() { return s_rekeys_all; }
void set_initial_schedule_rekeys_all(bool on) { s_rekeys_all = on; }
void set_initial_schedule_trace(std::vector<std::string>* lines) { s_trace = lines; }

bool candidate_less(const PhaseCandidate* a, const PhaseCandidate* b) {
  const MyMsg* ma = a->m_msg;
  const MyMsg* mb = b->m_msg;
  if (g_sched_prob->m_send_sync_last) {
    bool sa = is_sync(ma);
    bool sb = is_sync(mb);
    if (sa != sb) return sb;
  }
  // Of two messages of equal duration the one with the longer path goes first, whatever the key;
  // not beside a fixed message, whose key is its time: taken out of time order, the later frame
  // would stand before the earlier one at a common port.
  if (ma->duration() == mb->duration() && ma->m_mess_length != mb->m_mess_length &&
      !ma->is_fixed() && !mb->is_fixed())
    return ma->m_mess_length > mb->m_mess_length;
  if (a->m_key != b->m_key) return a->m_key < b->m_key;
  bool ia = ignores_max_phases(ma);
  bool ib = ignores_max_phases(mb);
  if (ia != ib) return !ia;
  if (ma->m_mess_length != mb->m_mess_length) return ma->m_mess_length > mb->m_mess_length;
  return a->m_phase->m_nr < b->m_phase->m_nr;
}

bool ByPort::less_than(const MyMsgPrt* a, const MyMsgPrt* b) const {
  const Port* pa = a->m_port->orig();
  const Port* pb = b->m_port->orig();
  int c = pa->m_switch->m_name.compare(pb->m_switch->m_name);
  if (c != 0) return c < 0;
  return pa->m_nr < pb->m_nr;
}

void Scheduler::earliest_in_phases(MyMsg* m, int32_t level, morvik::array<int32_t>& earliest) {
  // A hop leaves at the send time plus its offset less its timeshift, never before the cycle
  // begins (compaction holds every hop there); a grown inbound frame so starts no earlier than
  // its largest timeshift beyond its offset.
  int64_t start = m->fix_mode() == 2 ? m->solmsg()->m_fixed : 0;
  for (MyMsgPrt* e : m->m_msgports) {
    int64_t t = static_cast<int64_t>(e->timeshift()) - e->m_delta;
    if (t > start) start = t;
  }
  earliest.fill(sched_time(start));
  if (level == 0) return;
  auto raise = [&](MsgPhase* ph) {
    int32_t& slot = earliest(ph->m_nr - 1);
    for (MyMsgPrt* e : m->m_msgports) {
      int64_t steps = 1;
      for (MsgPhase* a = ph->m_parent; a; a = a->m_parent, ++steps) {
        MyMsgPrt* c = m_last_at(e->m_port->index(), a->m_index);
        if (!c) continue;
        int64_t t = static_cast<int64_t>(c->time0()) + c->length() - e->m_delta +
                    steps * e->m_port->reduction_gap();
        if (t > slot) slot = sched_time(t);
        break;
      }
    }
  };
  MsgPhase* p = g_sched_sol->phase_of(m->solmsg());
  if (p) {
    raise(p);
    return;
  }
  // A phase's bound depends on its parent alone (the walk starts there), so of the phases that
  // share a parent only the first is walked and the others take its bound.
  const size_t phases = static_cast<size_t>(g_sched_sol->phase_count());
  if (m_parent_bound.size() < phases) {
    m_parent_bound.resize(phases);
    m_parent_round.resize(phases, 0);
  }
  if (++m_bound_round == 0) {
    std::fill(m_parent_round.begin(), m_parent_round.end(), 0);
    m_bound_round = 1;
  }
  for (MsgPhase* ph : g_sched_sol->m_level_phases(level)) {
    if (!ph->m_parent) {
      raise(ph);
      continue;
    }
    const size_t a = static_cast<size_t>(ph->m_parent->m_index);
    int32_t& slot = earliest(ph->m_nr - 1);
    if (m_parent_round[a] == m_bound_round) {
      slot = m_parent_bound[a];
      continue;
    }
    raise(ph);
    m_parent_round[a] = m_bound_round;
    m_parent_bound[a] = slot;
  }
}

int32_t Scheduler::fixed_conflict(MyMsg* m, int32_t t, MyMsg* f) const {
  int32_t fixed_time = f->solmsg()->time();
  MORVIK_ASSERT_TEXT(fixed_time != -1, "fixed_time != -1", "not really fixed");
  int64_t result = -1;
  MyMsgPrt* mf = m->m_msgports.first();
  MyMsgPrt* ff = f->m_msgports.first();
  while (mf && ff) {
    if (mf->m_port != ff->m_port) {
      if (mf->m_port->m_order < ff->m_port->m_order)
        mf = m->m_msgports.succ(mf);
      else
        ff = f->m_msgports.succ(ff);
      continue;
    }
    int64_t e = static_cast<int64_t>(ff->time0()) + ff->length() - mf->m_delta;
    int64_t m_end = static_cast<int64_t>(mf->time0()) + mf->length() - ff->m_delta;
    if (e > t && m_end > fixed_time && e > result) result = e;
    mf = m->m_msgports.succ(mf);
    ff = f->m_msgports.succ(ff);
  }
  return sched_time(result);
}

namespace {

// Whether some port common to a and b holds entries x of a and y of b with test(x, y): both
// entry lists run in the level's port order, so one merge-like walk visits every common port.
template <class Test>
bool at_some_common_port(MyMsg* a, MyMsg* b, Test test) {
  MyMsgPrt* x = a->m_msgports.first();
  MyMsgPrt* y = b->m_msgports.first();
  while (x && y) {
    if (x->m_port != y->m_port) {
      if (x->m_port->m_order < y->m_port->m_order)
        x = a->m_msgports.succ(x);
      else
        y = b->m_msgports.succ(y);
      continue;
    }
    if (test(x, y)) return true;
    x = a->m_msgports.succ(x);
    y = b->m_msgports.succ(y);
  }
  return false;
}

// m, placed at its trial time, starts at some common port no earlier than the fixed message f:
// there f must pass first, and the port order is the order of acceptance.
bool follows_fixed(MyMsg* m, MyMsg* f) {
  return at_some_common_port(
      m, f, [](MyMsgPrt* x, MyMsgPrt* y) { return x->time0() >= y->time0(); });
}

// a reaches some port it shares with b strictly before b does (times as placed now).
bool reaches_first(MyMsg* a, MyMsg* b) {
  return at_some_common_port(
      a, b, [](MyMsgPrt* x, MyMsgPrt* y) { return x->time0() < y->time0(); });
}

// The fixed message of pending that must be accepted before the fixed message m: the frames of
// a port pass it in the order of acceptance, and fixed frames cannot move, so one that reaches a
// common port earlier goes first, whatever the send times. Walks back to a frame that nothing
// pending precedes; null when m is such a frame, or when the walk runs in a circle (two frames
// whose order differs from port to port, which no order of the phase serves).
MyMsg* fixed_to_take_before(MyMsg* m, MsgList& pending) {
  MyMsg* x = m;
  for (int32_t steps = 0; steps <= pending.count(); ++steps) {
    MyMsg* before = nullptr;
    for (MyMsg* y : pending)
      if (y != x && reaches_first(y, x)) {
        before = y;
        break;
      }
    if (!before) return x == m ? nullptr : x;
    x = before;
  }
  return nullptr;
}

}  // namespace

void Scheduler::initial_schedule(int32_t level, morvik::islist<MyPort>& ports, MsgList& messages,
                                 PortEntries& entries, int32_t component_id) {
  const int32_t R = g_sched_prob->m_reductions(level);
  const int32_t M = g_sched_prob->m_max_phases(level);
  const int32_t messages_of_level = messages.count();
  log_printf("\n ---- scheduling level %d max phases: %d all phases: %d sol_messages: %d ----\n",
             level, M, R, messages_of_level);
  morvik::timer watch;

  sort_entries_by_port(messages);

  int32_t row = 0;
  for (MyMsg* m : messages) {
    m_slot_pool.data();
    m->m_slots = row;
    for (int32_t i = 0; i < R; ++i) m_slot_pool(row + i) = nullptr;
    row = sched_time(static_cast<int64_t>(row) + R);
  }
  auto slot = [&](MyMsg* m, int32_t i) -> PhaseCandidate*& { return m_slot_pool(m->m_slots + i); };
  // Each slot's candidate key (NO_CANDIDATE while the slot is empty), beside the slots, so that
  // a walk over a port's waiting entries reads one small array and not every candidate.
  std::vector<int64_t> keys(static_cast<size_t>(row), NO_CANDIDATE);
  auto key_of = [&](MyMsg* m, int32_t i) -> int64_t& {
    return keys[static_cast<size_t>(m->m_slots) + static_cast<size_t>(i)];
  };
  auto copy_key = [&](MyMsg* m, int32_t i) {
    PhaseCandidate* d = slot(m, i);
    key_of(m, i) = d ? d->m_key : NO_CANDIDATE;
  };

  mark_frame_mates(messages);
  // The walk that finds only the candidates whose key can change holds while every key is at
  // least the end of the latest accepted frame at each of its ports: true at the start when no
  // phase of the level has accepted a frame at a port yet.
  bool find_changed = !s_rekeys_all;
  for (MyPort* p : ports) {
    p->m_load = 0;
    p->m_rank_mark = 0;
    p->m_mates = -1;
    for (MsgPhase* ph : g_sched_sol->m_level_phases(level))
      if (m_last_at(p->index(), ph->m_index)) find_changed = false;
  }
  std::vector<std::vector<MyMsgPrt*>> mates_at;
  // The waiting entries of each port of the component, and how many of them still wait.
  std::vector<std::vector<WaitingEntry>> waiting;
  std::vector<int32_t> still_waiting;
  {
    int32_t rows = 0;
    for (MyPort* p : ports) p->m_waiting = rows++;
    waiting.resize(static_cast<size_t>(rows));
    still_waiting.assign(static_cast<size_t>(rows), 0);
  }
  auto waiting_at = [&](MyPort* port) -> size_t {
    MORVIK_ASSERT(port->m_waiting >= 0 && static_cast<size_t>(port->m_waiting) < waiting.size(),
                  "a port outside the component");
    return static_cast<size_t>(port->m_waiting);
  };
  int32_t seq = 0;
  while (MyMsgPrt* e = entries.pop_front()) {
    e->m_seq = seq++;
    if (!e->m_mess->is_fixed() && e->m_mess->m_frame_mate) {
      MyPort* port = e->m_port;
      if (port->m_mates < 0) {
        port->m_mates = static_cast<int32_t>(mates_at.size());
        mates_at.emplace_back();
      }
      mates_at[static_cast<size_t>(port->m_mates)].push_back(e);
    }
    if (!e->m_mess->is_fixed()) {
      e->m_port->m_msgports.append(e);
      const size_t w = waiting_at(e->m_port);
      waiting[w].push_back({e->m_mess, e->m_mess->m_slots, e->m_delta, e->m_mess->m_frame_mate});
      ++still_waiting[w];
    }
    e->m_port->m_load = sched_time(static_cast<int64_t>(e->m_port->m_load) + e->length());
  }
  int32_t max_load = 0;
  for (MyPort* p : ports)
    if (p->m_load > max_load) max_load = p->m_load;
  double traffic = M != 0 ? static_cast<double>(max_load) / M : 0.0;

  PhaseCandidate header;
  CandidateQueue queue(&header);
  int32_t in_queue = 0;
  morvik::array<int32_t> earliest;
  morvik::array<MsgList> fixed_msgs;
  if (R > 0) {
    earliest.init(0, R - 1);
    fixed_msgs.init(0, R - 1);
  }
  auto offer = [&](MyMsg* m, MsgPhase* ph, int32_t key) {
    PhaseCandidate* c = morvik::mem_new<PhaseCandidate>(PhaseCandidate::SITE, m, ph, key);
    slot(m, ph->m_nr - 1) = c;
    key_of(m, ph->m_nr - 1) = key;
    queue.insert(c, true);
    ++in_queue;
  };
  // The number of phases a free message may use, counted by phase number.
  auto phase_limit = [&](MyMsg* m) { return ignores_max_phases(m) ? R : M; };

  while (MyMsg* m = messages.pop_front()) {
    MsgPhase* p = g_sched_sol->phase_of(m->solmsg());
    if (m->is_fixed()) {
      MORVIK_ASSERT(p, "a fixed message without phase");
      SolMsg* sm = m->solmsg();
      fixed_msgs(p->m_nr - 1).append(m);
      sm->m_time = sm->m_fixed;
      for (MyMsgPrt* e : m->m_msgports) set_port_time(e->orig(), false);
      offer(m, p, sm->m_fixed);
      continue;
    }
    earliest_in_phases(m, level, earliest);
    if (p) {
      offer(m, p, earliest(p->m_nr - 1));
      continue;
    }
    // Phases of the level in index order whose number the user allows; from level 2 on the
    // index order is not the number order, so the first k by index could exceed MaxPhases.
    int32_t k = phase_limit(m);
    for (MsgPhase* q : g_sched_sol->m_level_phases(level))
      if (q->m_nr <= k) offer(m, q, earliest(q->m_nr - 1));
  }

  morvik::islist<MyMsg> affected;
  // The key of a's candidate in phase q from the latest accepted frame at each of its ports.
  auto rekey_in_full = [&](MyMsg* a, MsgPhase* q) {
    const int32_t i = q->m_nr - 1;
    MORVIK_ASSERT_TEXT(!a->is_fixed(), "! msg->is_fixed()", "fixed ones should not be affected");
    MORVIK_ASSERT_TEXT(i < R, "i < g_prob->all_phases(level())", "illegal index");
    PhaseCandidate* d = slot(a, i);
    int64_t key = d->m_key;
    int64_t pinned = 0;  // 0 stands for none
    int64_t same_end = 0;
    for (MyMsgPrt* x : a->m_msgports) {
      MyMsgPrt* z = m_last_at(x->m_port->index(), q->m_index);
      if (!z) continue;
      int64_t e = static_cast<int64_t>(z->time0()) + z->length() - x->m_delta + z->timeshift();
      SolMsg* zs = z->m_mess->solmsg();
      if (one_frame(z->m_mess, a) && key <= zs->time() && z->m_delta == x->m_delta) {
        // The same frame at the same offset: the record shares its send time.
        key = zs->time();
        if (pinned == 0) pinned = key;
        if (e > same_end) same_end = e;
      } else if (e > key) {
        key = e;
      }
    }
    if (key != pinned && same_end > key) key = same_end;
    if (key != d->m_key) {
      d->m_key = sched_time(key);
      queue.remove(d);
      queue.insert(d, true);
      trace("rekey", a, q, d->m_key);
    }
  };
  // After m's acceptance in q: every candidate of q waiting at one of m's ports, in the order the
  // ports and their lists meet them, gets its key recomputed.
  auto rekey_every_waiting = [&](MyMsg* m, MsgPhase* q) {
    const int32_t i = q->m_nr - 1;
    for (MyMsgPrt* e : m->m_msgports) {
      MyPort* port = e->m_port;
      if (!m->is_fixed()) port->m_msgports.remove(e);
      MyMsgPrt*& last = m_last_at(port->index(), q->m_index);
      if (!last || last->time0() < e->time0()) last = e;
      for (MyMsgPrt* y : port->m_msgports) {
        MyMsg* a = y->m_mess;
        if (slot(a, i) && !static_cast<morvik::slnk*>(a)->next) affected.append(a);
      }
    }
    while (MyMsg* a = affected.pop_front()) {
      rekey_in_full(a, q);
      copy_key(a, i);
    }
  };
  // The same re-keying, visiting only what can change. A candidate's key is at least the end of
  // the latest accepted frame at each of its ports (every change of one re-keys the candidates
  // waiting there), so only the ports whose latest frame is now m's can raise it: their waiting
  // lists are walked, of the others only the frame-mate entries. The candidates found are
  // re-keyed in the order of the port where the full walk meets them first (m's port order, then
  // the port list's), since the queue's steps, not only its order, decide among equal keys.
  uint32_t mark = 0;
  std::vector<MyMsgPrt*> before;
  std::vector<MyMsg*> found;
  auto note = [&](MyMsg* a, int64_t to) {
    if (a->m_rekey_mark != mark) {
      a->m_rekey_mark = mark;
      a->m_rekey_to = to;
      found.push_back(a);
    } else if (to > a->m_rekey_to) {
      a->m_rekey_to = to;
    }
  };
  auto rekey_changed = [&](MyMsg* m, MsgPhase* q) {
    const int32_t i = q->m_nr - 1;
    ++mark;
    before.clear();
    found.clear();
    int32_t rank = 0;
    for (MyMsgPrt* e : m->m_msgports) {
      MyPort* port = e->m_port;
      if (!m->is_fixed()) port->m_msgports.remove(e);
      MyMsgPrt*& last = m_last_at(port->index(), q->m_index);
      if (port->m_rank_mark != mark) {
        port->m_rank_mark = mark;
        port->m_rank = rank;
      }
      before.push_back(last);
      if (!last || last->time0() < e->time0()) last = e;
      ++rank;
    }
    rank = 0;
    for (MyMsgPrt* e : m->m_msgports) {
      MyPort* port = e->m_port;
      const int32_t k = rank++;
      if (port->m_rank != k) continue;  // m's second entry at the port
      MyMsgPrt* z = m_last_at(port->index(), q->m_index);
      if (z != before[static_cast<size_t>(k)]) {
        const int64_t end = static_cast<int64_t>(z->time0()) + z->length() + z->timeshift();
        for (const WaitingEntry& y : waiting[waiting_at(port)]) {
          const int64_t key = keys[static_cast<size_t>(y.row) + static_cast<size_t>(i)];
          if (key == NO_CANDIDATE) continue;
          if (y.mate)
            note(y.msg, 0);
          else if (end - y.delta > key)
            note(y.msg, end - y.delta);
        }
      } else if (port->m_mates >= 0) {
        for (MyMsgPrt* y : mates_at[static_cast<size_t>(port->m_mates)])
          if (slot(y->m_mess, i)) note(y->m_mess, 0);
      }
    }
    // a's entries and m's run in the level's port order, so m's ranks rise along a's entries:
    // the first of a's ports that m passes has the least rank (ports of one place in that order
    // are looked at together).
    for (MyMsg* a : found) {
      a->m_rekey_rank = INT32_MAX;
      const MyPort* first = nullptr;
      for (MyMsgPrt* x : a->m_msgports) {
        MyPort* port = x->m_port;
        if (first && port->m_order != first->m_order) break;
        if (port->m_rank_mark == mark && port->m_rank < a->m_rekey_rank) {
          if (!first) first = port;
          a->m_rekey_rank = port->m_rank;
          a->m_rekey_seq = x->m_seq;
        }
      }
    }
    std::sort(found.begin(), found.end(), [](const MyMsg* a, const MyMsg* b) {
      if (a->m_rekey_rank != b->m_rekey_rank) return a->m_rekey_rank < b->m_rekey_rank;
      return a->m_rekey_seq < b->m_rekey_seq;
    });
    for (MyMsg* a : found) {
      if (a->m_frame_mate) {
        rekey_in_full(a, q);
        copy_key(a, i);
        continue;
      }
      PhaseCandidate* d = slot(a, i);
      d->m_key = sched_time(a->m_rekey_to);
      key_of(a, i) = d->m_key;
      queue.remove(d);
      queue.insert(d, true);
      trace("rekey", a, q, d->m_key);
    }
  };
  // A fixed candidate to take before the queue's least one (see below), or null.
  PhaseCandidate* taken_first = nullptr;
  for (;;) {
    PhaseCandidate* c = taken_first;
    if (c) {
      queue.remove(c);
      taken_first = nullptr;
    } else {
      c = queue.pop_min();
      if (!c) break;
    }
    --in_queue;
    MyMsg* m = c->m_msg;
    MsgPhase* q = c->m_phase;
    const int32_t i = q->m_nr - 1;
    SolMsg* sm = m->solmsg();
    Message* msg = sm->m_orig;
    if (msg->m_sched_phase && msg->m_sched_phase != q) {
      slot(m, i) = nullptr;
      key_of(m, i) = NO_CANDIDATE;
      morvik::mem_delete(c);
      continue;
    }
    if (m->is_fixed()) {
      if (MyMsg* g = fixed_to_take_before(m, fixed_msgs(i))) {
        taken_first = slot(g, i);
        queue.insert(c, true);
        ++in_queue;
        continue;
      }
      fixed_msgs(i).remove(m);
    } else {
      sm->m_time = c->m_key;
      for (MyMsgPrt* e : m->m_msgports) set_port_time(e->orig(), true);
    }
    if (!m->is_fixed() && !fixed_msgs(i).empty()) {
      bool requeued = false;
      for (MyMsg* f : fixed_msgs(i)) {
        int32_t r = fixed_conflict(m, c->m_key, f);
        // A message pushed behind a fixed one keeps a send time that can be earlier than the
        // fixed one's; taken first it would stand before it at their common port. It waits
        // until the fixed one is taken (compaction gives it its time anyway).
        if (r == -1 && c->m_key <= f->solmsg()->m_fixed && follows_fixed(m, f))
          r = sched_time(static_cast<int64_t>(f->solmsg()->m_fixed) + 1);
        if (r == -1) continue;
        c->m_key = r;
        key_of(m, i) = r;
        queue.insert(c, true);
        ++in_queue;
        requeued = true;
        break;
      }
      if (requeued) continue;
      // The candidate order is not transitive (the longer-path rule, through a third, free
      // message), so the queue can hand out a message pushed behind a fixed one before that
      // fixed one; accepted now it would stand before it at their common port although it is
      // later there. The least fixed message of the phase (fixed ones go in time order among
      // themselves) is taken first, and this message goes back unchanged; the acceptance raises
      // its key where they share a port.
      for (MyMsg* f : fixed_msgs(i)) {
        if (!follows_fixed(m, f)) continue;
        for (MyMsg* g : fixed_msgs(i)) {
          PhaseCandidate* d = slot(g, i);
          if (d && (!taken_first || candidate_less(d, taken_first))) taken_first = d;
        }
        break;
      }
      if (taken_first) {
        queue.insert(c, true);
        ++in_queue;
        continue;
      }
    }
    sm->m_phase = q;
    msg->m_sched_phase = q;
    slot(m, i) = nullptr;
    key_of(m, i) = NO_CANDIDATE;
    morvik::mem_delete(c);
    messages.append(m);

    MsgPhase* p = g_sched_sol->phase_of(sm);
    int32_t from = p ? p->m_nr - 1 : 0;
    int32_t to = p ? p->m_nr : phase_limit(m);
    for (int32_t j = from; j < to; ++j) {
      MORVIK_ASSERT_TEXT(j < R, "i < g_prob->all_phases(level())", "illegal index");
      PhaseCandidate*& d = slot(m, j);
      if (!d) continue;
      queue.remove(d);
      --in_queue;
      morvik::mem_delete(d);
      d = nullptr;
      key_of(m, j) = NO_CANDIDATE;
    }
    // The accepted record's entries wait no more; a port's walk list drops such entries once
    // they are the greater part of it, keeping the order of the others.
    if (!m->is_fixed())
      for (MyMsgPrt* e : m->m_msgports) {
        const size_t w = waiting_at(e->m_port);
        std::vector<WaitingEntry>& at = waiting[w];
        if (static_cast<size_t>(--still_waiting[w]) * 2 + 16 >= at.size()) continue;
        size_t kept = 0;
        for (const WaitingEntry& y : at) {
          bool waits = false;
          for (int32_t j = 0; j < R && !waits; ++j)
            waits = keys[static_cast<size_t>(y.row) + static_cast<size_t>(j)] != NO_CANDIDATE;
          if (waits) at[kept++] = y;
        }
        at.resize(kept);
      }

    trace("accept", m, q, sm->m_time);
    if (find_changed)
      rekey_changed(m, q);
    else
      rekey_every_waiting(m, q);
  }

  for (int32_t j = 0; j < R; ++j)
    MORVIK_ASSERT_TEXT(fixed_msgs(j).empty(), "fixed_msgs(i).empty()",
                       "unscheduled fixed messages");
  for (MyPort* p : ports)
    MORVIK_ASSERT_TEXT(p->m_msgports.empty(), "port->msgports().empty()", "non empty port");

  int64_t span = 0;
  for (MyMsg* m : messages)
    for (MyMsgPrt* e : m->m_msgports) {
      set_port_time(e->orig(), true);
      int64_t v = static_cast<int64_t>(e->time0()) + e->mess_length();
      if (v > span) span = v;
    }
  // A level without traffic has no ratio; it is shown as 0 rather than as not a number.
  double ratio = traffic != 0 ? static_cast<double>(span) / traffic : 0.0;
  status_printf("traffic: %.1f span: %d span/traffic %.3f", traffic, static_cast<int32_t>(span),
                ratio);
  MORVIK_ASSERT_TEXT(messages_of_level == messages.count(), "messages_of_level == messages.size()",
                     "messages lost");
  if (g_sched_prob->m_log) watch.lap("cpu time for initial scheduling", g_sched_prob->m_log);
  if (messages_of_level > 0) {
    gui_refresh();
    gui_show_step_format("initial schedule for component %d level %d done", component_id, level);
  }
  queue.clear();
  (void)in_queue;
}
