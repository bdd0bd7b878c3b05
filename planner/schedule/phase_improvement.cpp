// The improvement of one phase: the dummies around the phase's messages, the overlap check of the
// initial schedule, merging, the moves of critical messages (unschedule, find_affected,
// best_position, then reschedule or restore_schedule), the sync message put last, compaction,
// and the phase's column of m_last_at for the deeper levels.
// Invariant: while a phase is worked on, every port of the component holds the start dummy's
// entry, the phase's entries in message order, then the end dummy's entry.
#include "planner/schedule/scheduler_internal.h"

#include <cstdint>
#include <cstdio>
#include <optional>

#include "Morvik/assertion.h"
#include "Morvik/memory.h"
#include "Morvik/radix_sort.h"
#include "Morvik/timer.h"
#include "planner/model/gui.h"
#include "planner/model/problem.h"

namespace {

const int32_t INFINITE_COST = INT32_MAX;

struct PositionKey {
  int32_t operator()(MyMsg* m) const { return m->pos(); }
};

// Whether the stable sort by position would leave l as it is: its positions never fall and none
// is negative (a negative one is left to the sort, which refuses it).
bool in_position_order(morvik::islist<MyMsg>& l) {
  int32_t last = 0;
  for (MyMsg* m : l) {
    int32_t k = m->pos();
    if (k < last) return false;
    last = k;
  }
  return true;
}

bool is_sync_message(const MyMsg* m) { return m->real() && m->solmsg()->m_orig->m_sync == 1; }

bool in_earliest(MyMsg* m) { return static_cast<morvik::dlnk2*>(m)->next != nullptr; }

// A phase without traffic or span has no ratio; it is shown as 0 rather than as not a number.
void report_spans(int32_t traffic, int32_t before, int32_t after) {
  int32_t gain = sched_time(static_cast<int64_t>(before) - after);
  status_printf("traffic: %d span: old %d now %d gain %d %.2f %% span/traffic %.3f", traffic,
                before, after, gain, before != 0 ? static_cast<double>(gain) * 100 / before : 0.0,
                traffic != 0 ? static_cast<double>(after) / traffic : 0.0);
}

// A step timer that only runs when the trace asks for the steps' CPU times. Off, it reads no
// clock at all: the improvement runs once per phase, and five idle timers per phase were most
// of the job's clock reads.
class StepTimer {
 public:
  explicit StepTimer(bool on) {
    if (on) m_timer.emplace(true, true);
  }
  void start() {
    if (m_timer) m_timer->resume();
  }
  void stop() {
    if (m_timer) m_timer->pause();
  }
  void report(const char* label) {
    if (m_timer && g_sched_prob->m_log) m_timer->lap(label, g_sched_prob->m_log);
  }

 private:
  std::optional<morvik::timer> m_timer;
};

}  // namespace

int32_t Scheduler::phase_offset(const MsgPhase* ph, const MyPort* port) const {
  int64_t steps = 1;
  for (const MsgPhase* a = ph->m_parent; a; a = a->m_parent, ++steps) {
    MyMsgPrt* z = m_last_at(port->index(), a->m_index);
    if (!z) continue;
    return sched_time(static_cast<int64_t>(z->time0()) + z->length() +
                      steps * port->reduction_gap());
  }
  return 0;
}

MyMsgPrt* Scheduler::ancestor_last(const MsgPhase* ph, const MyPort* port) const {
  for (const MsgPhase* a = ph->m_parent; a; a = a->m_parent)
    if (MyMsgPrt* z = m_last_at(port->index(), a->m_index)) return z;
  return nullptr;
}

void Scheduler::report_fixed_overlap(const MsgPhase* ph, MyMsgPrt* e, MyMsgPrt* p) const {
  MyMsg* em = e->m_mess;
  MyMsg* pm = p->m_mess;
  if (p->dummy()) {
    // Deeper phases start behind their ancestors at every port; a fixed frame inside the
    // ancestors' frames cannot move, and they were placed before it.
    MyMsgPrt* z = ancestor_last(ph, e->m_port);
    if (em->is_fixed()) report_unmet_fixed_time(em, z ? z->m_mess : nullptr, e->m_port);
    return;
  }
  if (em->is_fixed()) report_unmet_fixed_time(em, pm, e->m_port);
  if (pm->is_fixed()) report_unmet_fixed_time(pm, em, e->m_port);
}

int32_t Scheduler::unschedule(MsgList& list, MyMsg* c) {
  c->solmsg()->set_ext(nullptr);
  MyMsg* next = list.succ(c);
  MyMsg* prev = list.pred(c);
  list.remove(c);
  if (in_earliest(c)) m_earliest.remove(c);
  const uint32_t stamp = fresh_stamp(list, c, 2);
  PotentialWalker forward = {&list, next, 0, true};
  PotentialWalker backward = {&list, prev, 0, false};
  for (MyMsgPrt* e : c->m_msgports) {
    MyPort* port = e->m_port;
    MyMsgPrt* p = port_pred(e);
    MyMsgPrt* s = port_succ(e);
    port->m_saved_pred = p;
    port->m_msgports.remove(e);
    if (s && s->m_mess->m_stamp != stamp) {
      s->m_mess->m_stamp = stamp;
      ++forward.pending;
    }
    if (p && p->m_mess->m_stamp != stamp) {
      p->m_mess->m_stamp = stamp;
      ++backward.pending;
    }
  }
  int32_t old = m_dummy(1)->pot(HEAD);
  update_potentials(forward, HEAD, true);
  update_potentials(backward, TAIL, true);
  return sched_time(static_cast<int64_t>(old) - m_dummy(1)->pot(HEAD));
}

void Scheduler::find_affected(MyMsg* c, morvik::islist<MyMsg>& affected) {
  for (MyMsgPrt* e : c->m_msgports)
    for (MyMsgPrt* y : e->m_port->m_msgports) {
      MyMsg* x = y->m_mess;
      if (!x->real()) continue;
      if (!static_cast<morvik::slnk*>(x)->next) affected.append(x);
      x->m_affected.append(y);
    }
  if (in_position_order(affected)) return;
  morvik::radix_sort<morvik::islist<MyMsg>, PositionKey> sorter;
  sorter.sort(affected);
}

MyMsg* Scheduler::best_position(MyMsg* c, morvik::islist<MyMsg>& affected, int32_t& out_cost,
                                bool& out_merge) {
  int64_t bound = INT32_MAX;
  int64_t head = 0;
  const int64_t span = m_dummy(1)->pot(HEAD);
  for (MyMsgPrt* e : c->m_msgports) {
    MyPort* port = e->m_port;
    MyMsgPrt* first = port->m_msgports.first();
    port->m_best_pred = first;
    port->m_msgports.insert(e, first, morvik::insert_mode::after);
    int64_t h = static_cast<int64_t>(first->m_end) - e->m_delta;
    if (h > head) head = h;
  }
  if (c->fix_mode() == 2 && c->solmsg()->m_fixed > head) head = c->solmsg()->m_fixed;
  int64_t cost = static_cast<int64_t>(potential(c, TAIL, nullptr)) + head - span;
  if (cost < 0) cost = 0;
  out_merge = false;
  if (cost == 0) {
    out_cost = 0;
    return m_dummy(0);
  }
  MyMsg* best = m_dummy(0);
  int64_t best_cost = cost;
  bool best_merge = false;
  for (MyMsg* x : affected) {
    for (MyMsgPrt* y : x->m_affected) {
      MyMsgPrt* above = inner_pred(y);
      MORVIK_ASSERT_TEXT(above && above->m_mess == c, "above->mess() == cand",
                         "should be cand's MyMsgPrt");
      y->m_port->m_msgports.swap_with_pred(y);
      int64_t h = static_cast<int64_t>(y->m_end) - above->m_delta + x->pot(HEAD);
      if (h > head) head = h;
    }
    int64_t tail = 0;
    int64_t sum = head;
    for (MyMsgPrt* e : c->m_msgports) {
      MyMsgPrt* s = inner_succ(e);
      int64_t t = static_cast<int64_t>(s->m_mess->pot(TAIL)) - s->m_delta + e->m_end;
      if (t > tail) tail = t;
      sum = head + tail;
      if (sum >= bound) break;
    }
    cost = sum - span;
    if (cost < 0) cost = 0;
    if (g_sched_prob->m_send_sync_last && is_sync_message(x)) cost = INFINITE_COST;
    bool merge = false;
    if (cost > 0 && cost < INFINITE_COST) {
      bound = sum;
      int32_t r = merge_slack(c, x, sched_time(sum));
      if (r >= 0) {
        int64_t merged = sum - r - span;
        if (merged < 0) merged = 0;
        if (merged < best_cost) {
          cost = merged;
          merge = true;
        }
      }
    }
    if (cost < best_cost) {
      for (MyMsgPrt* e : c->m_msgports) e->m_port->m_best_pred = port_pred(e);
      best = x;
      best_cost = cost;
      best_merge = merge;
      if (cost == 0) break;
    }
  }
  out_cost = sched_time(best_cost);
  out_merge = best_merge;
  return best;
}

void Scheduler::reschedule(MyMsg* c, MyMsg* cand, MsgList& list) {
  c->solmsg()->set_ext(c);
  int32_t p0 = cand->pos();
  int32_t p1 = list.succ(cand)->pos();
  while (static_cast<int64_t>(p1) - p0 < 2) {
    MORVIK_ASSERT_TEXT(p1 > p0, "p1 > p0", "out of order");
    renumber(list);
    p0 = cand->pos();
    p1 = list.succ(cand)->pos();
  }
  c->m_pos = p0 + (p1 - p0) / 2;
  list.insert(c, cand, morvik::insert_mode::after);
  if (c->fix_mode() == 2) m_earliest.append(c);
  for (MyMsgPrt* e : c->m_msgports) {
    MyPort* port = e->m_port;
    port->m_msgports.remove(e);
    port->m_msgports.insert(e, port->m_best_pred, morvik::insert_mode::after);
  }
  while (UndoRecord* u = m_undo.pop_front()) morvik::mem_delete(u);
  for (int mode = HEAD; mode <= TAIL; ++mode) {
    c->pot(mode) = -1;
    uint32_t stamp = fresh_stamp(list, nullptr, 1);
    PotentialWalker w = {&list, c, c->m_stamp == stamp ? 0 : 1, mode == HEAD};
    c->m_stamp = stamp;
    raise_potentials(w, mode, c);
  }
}

void Scheduler::restore_schedule(MyMsg* c, MyMsg* prev, MsgList& list, bool placed) {
  c->solmsg()->set_ext(c);
  list.insert(c, prev, morvik::insert_mode::after);
  if (c->fix_mode() == 2) m_earliest.append(c);
  for (MyMsgPrt* e : c->m_msgports) {
    MyPort* port = e->m_port;
    if (placed) port->m_msgports.remove(e);
    port->m_msgports.insert(e, port->m_saved_pred, morvik::insert_mode::after);
  }
  undo_potentials();
}

void Scheduler::renumber(MsgList& list) {
  int32_t pos = 0;
  for (MyMsg* m : list) {
    m->m_pos = pos;
    pos = sched_time(static_cast<int64_t>(pos) + POSITION_STEP);
  }
  MORVIK_ASSERT_TEXT(m_dummy(0)->pos() == 0, "dummy_msg(0)->pos() == 0", "wrong position");
  int64_t max_pos = static_cast<int64_t>(POSITION_STEP) * (list.count() - 1);
  MORVIK_ASSERT_TEXT(m_dummy(1)->pos() == max_pos, "dummy_msg(1)->pos() == max_pos",
                     "wrong position");
}

void Scheduler::check_sequence(morvik::islist<MyPort>& ports) const {
  for (MyPort* port : ports) {
    MyMsgPrt* below = nullptr;
    for (MyMsgPrt* e : port->m_msgports) {
      if (below)
        MORVIK_ASSERT_TEXT(below->m_mess->pos() < e->m_mess->pos(),
                           "below->mess()->pos() < msg->pos()", "wrong sequence");
      below = e;
    }
  }
}

bool Scheduler::absorb_sync_record(MyMsg* r, MyMsg* s) {
  if (!one_frame(r, s) || reach_one_switch_apart(r, s)) return false;
  for (MyMsgPrt* e : s->m_msgports)
    for (MyMsgPrt* x : r->m_msgports)
      if (x->m_port == e->m_port && x->m_delta != e->m_delta) return false;
  // Neither record's entries are at their ports now: an entry of s at a port of r repeats r's.
  while (MyMsgPrt* e = s->m_msgports.pop_front()) {
    MyMsgPrt* x = nullptr;
    for (MyMsgPrt* y : r->m_msgports)
      if (y->m_port == e->m_port) x = y;
    if (x) {
      e->m_orig->m_mess = nullptr;
      e->m_dup_of = x;
      m_duplicates.append(e);
      continue;
    }
    r->m_msgports.append(e);
    e->m_mess = r;
    e->m_orig->m_mess = r->solmsg();
    if (e->m_end > r->m_mess_length) r->m_mess_length = e->m_end;
  }
  return true;
}

void Scheduler::put_sync_back(MsgList& list) {
  MORVIK_ASSERT_TEXT(list.last() == m_dummy(1), "messages.last() == m_dummy(1)", "dummy expected");
  // Records of one frame (the trees of a multicast) become one record, as merging makes them in
  // any other phase: the frame leaves its sender once.
  MsgList records;
  while (MyMsg* r = m_sync_msgs.pop_front()) {
    for (MyMsg* s = m_sync_msgs.first(); s;) {
      MyMsg* next = m_sync_msgs.succ(s);
      if (absorb_sync_record(r, s)) {
        m_sync_msgs.remove(s);
        morvik::mem_delete(s);
      }
      s = next;
    }
    records.append(r);
  }
  // Each record then starts after the last frame before it at every port of its own.
  while (MyMsg* m = records.pop_front()) {
    for (MyMsgPrt* e : m->m_msgports) {
      PortEntries& l = e->m_port->m_msgports;
      l.insert(e, l.last(), morvik::insert_mode::before);
    }
    int64_t t = 0;
    for (MyMsgPrt* e : m->m_msgports) {
      MyMsgPrt* p = port_pred(e);
      int64_t v = static_cast<int64_t>(p->time0()) + p->length() - e->m_delta;
      if (v > t) t = v;
    }
    // Nor before its fixed or earliest send time: compaction starts it there, and bounds its
    // relaxation by the times given here.
    const uint16_t mode = m->fix_mode();
    if ((mode == 1 || mode == 2) && m->solmsg()->m_fixed > t) t = m->solmsg()->m_fixed;
    m->solmsg()->m_time = sched_time(t);
    for (MyMsgPrt* e : m->m_msgports) e->m_orig->m_time = sched_time(t + e->m_delta);
    list.insert(m, m_dummy(1), morvik::insert_mode::before);
  }
  if (!m_duplicates.empty()) delete_duplicates(list);
}

void Scheduler::improve_phase(MsgPhase* ph, morvik::islist<MyPort>& ports, MsgList& list) {
  gui_begin();
  morvik::timer watch;
  const bool step_times = (g_sched_prob->m_trace & TRACE_STEP_TIMERS) != 0;
  StepTimer t_unschedule(step_times), t_affected(step_times), t_best(step_times),
      t_reschedule(step_times), t_restore(step_times);

  // The sync message stays out of merging and improvement and is put last at the end. It may
  // have been routed as several records (trees of one multicast, or its redundant pair): they
  // all leave the list; a record of another message with the sync mark ends the job (notice 80).
  m_sync_msgs.clear();
  if (g_sched_prob->m_send_sync_last) {
    const Message* sync_message = nullptr;
    for (MyMsg* m = list.first(); m;) {
      MyMsg* next = list.succ(m);
      if (is_sync_message(m)) {
        const Message* msg = m->solmsg()->m_orig;
        if (sync_message && sync_message != msg) report_two_sync_messages(sync_message, msg, ph);
        sync_message = msg;
        list.remove(m);
        m_sync_msgs.append(m);
        m->solmsg()->m_time = -1;
        for (MyMsgPrt* e : m->m_msgports)
          e->m_orig->m_time = sched_time(static_cast<int64_t>(-1) + e->m_delta);
      }
      m = next;
    }
  }

  m_earliest.clear();
  bool fixed = false;
  for (MyMsg* m : list) {
    if (m->fix_mode() == 1) fixed = true;
    if (m->fix_mode() == 2) m_earliest.append(m);
  }

  for (MyPort* p : ports) p->m_load = 0;
  for (MyMsg* m : list)
    for (MyMsgPrt* e : m->m_msgports) {
      e->m_port->m_msgports.append(e);
      e->m_port->m_load = sched_time(static_cast<int64_t>(e->m_port->m_load) + e->length());
    }
  int32_t traffic = 0;
  for (MyPort* p : ports)
    if (p->m_load > traffic) traffic = p->m_load;

  for (int i = 0; i < 2; ++i) {
    SolMsg* sm = m_dummy(i)->solmsg();
    sm->m_phase = ph;
    g_sched_sol->m_solmsgs.prepend(sm);
  }
  list.prepend(m_dummy(0));
  list.append(m_dummy(1));
  for (MyPort* port : ports) {
    MyMsgPrt* e0 = make_dummy_entry(m_dummy(0), port, phase_offset(ph, port));
    m_dummy(0)->m_msgports.append(e0);
    port->m_msgports.prepend(e0);
    MyMsgPrt* e1 = make_dummy_entry(m_dummy(1), port, 0);
    m_dummy(1)->m_msgports.append(e1);
    port->m_msgports.append(e1);
  }

  // The end dummy's entries close the ports and carry no frame, so the check ends before it.
  for (MyMsg* m = list.second(); m && m != m_dummy(1); m = list.succ(m))
    for (MyMsgPrt* e : m->m_msgports) {
      MyMsgPrt* p = port_pred(e);
      int64_t end =
          p->m_orig ? static_cast<int64_t>(p->m_orig->m_time) + p->m_orig->m_length : p->time0();
      if (m->real() && p->m_mess->real() && frame_id(e) == frame_id(p) &&
          m->m_sender == p->m_mess->m_sender && e->m_delta == p->m_delta &&
          e->time0() == p->time0())
        continue;
      if (e->time0() < end &&
          static_cast<int64_t>(e->time0()) + e->timeshift() < end - p->timeshift()) {
        show_message("mp %p id %s time0 %d below %p id %s time0 %d time2 %d\n",
                     static_cast<void*>(e), m->solmsg()->name().c_str(), e->time0(),
                     static_cast<void*>(p), p->m_mess->solmsg()->name().c_str(), p->time0(),
                     static_cast<int32_t>(end));
        report_fixed_overlap(ph, e, p);
        MORVIK_FATAL("illegal overlap");
      }
    }

  int32_t span0 = longest_paths(list);
  int32_t span1 = merge_messages(list);
  report_spans(traffic, span0, span1);
  gui_refresh();
  gui_show_step_format("initial merging done level %d phase %d", ph->m_level, ph->m_nr);

  int32_t critical = 0;
  for (MyMsg* m : list) {
    if (!m->real()) continue;
    int64_t s = static_cast<int64_t>(span1) - m->pot(TAIL) - m->pot(HEAD);
    MORVIK_ASSERT_TEXT(s >= 0, "s >= 0", "negative slack");
    if (s == 0) ++critical;
  }
  log_printf("%d of %d messages in critical path\n", critical, list.count() - 2);

  renumber(list);
  check_sequence(ports);

  if (!fixed) {
    morvik::islist<MyMsg, morvik::slnk2> candidates;
    for (MyMsg* m : list)
      if (m->real()) candidates.append(m);
    int32_t n = candidates.count();
    morvik::islist<MyMsg> affected;
    for (int32_t iteration = 0; iteration < n; ++iteration) {
      candidates.rotate();
      MyMsg* c = candidates.first();
      if (g_sched_prob->m_send_sync_last && is_sync_message(c))
        MORVIK_FATAL("message should have been removed");
      int64_t slack = static_cast<int64_t>(m_dummy(1)->pot(HEAD)) - c->pot(TAIL) - c->pot(HEAD);
      MORVIK_ASSERT_TEXT(slack >= 0, "s >= 0", "negative slack");
      if (slack != 0) continue;
      MyMsg* prev = list.pred(c);
      t_unschedule.start();
      int32_t gain = unschedule(list, c);
      t_unschedule.stop();
      if (gain == 0) {
        t_restore.start();
        restore_schedule(c, prev, list, false);
        t_restore.stop();
        check_potentials(list);
        continue;
      }
      t_affected.start();
      find_affected(c, affected);
      t_affected.stop();
      int32_t cost = 0;
      bool merge = false;
      t_best.start();
      MyMsg* cand = best_position(c, affected, cost, merge);
      t_best.stop();
      while (MyMsg* a = affected.pop_front()) a->m_affected.clear();
      if (cost >= gain) {
        t_restore.start();
        restore_schedule(c, prev, list, true);
        t_restore.stop();
        check_potentials(list);
        continue;
      }
      t_reschedule.start();
      reschedule(c, cand, list);
      if (merge) {
        merge_into(cand, c);
        MyMsg* h = candidates.pop_front();
        MORVIK_ASSERT_TEXT(h == c, "h == cand", "should have been on top");
        if (in_earliest(c)) m_earliest.remove(c);
        list.remove(c);
        morvik::mem_delete(c);
        for (int mode = HEAD; mode <= TAIL; ++mode) {
          cand->pot(mode) = -1;
          uint32_t stamp = fresh_stamp(list, nullptr, 1);
          cand->m_stamp = stamp;
          PotentialWalker w = {&list, cand, 1, mode == HEAD};
          update_potentials(w, mode, false);
        }
      }
      t_reschedule.stop();
      check_potentials(list);
    }
  }

  delete_duplicates(list);

  if (!fixed) {
    int32_t span2 = longest_paths(list);
    report_spans(traffic, span1, span2);
    for (MyMsg* m : list) {
      if (!m->real()) continue;
      m->solmsg()->m_time = m->pot(HEAD);
      for (MyMsgPrt* e : m->m_msgports)
        e->m_orig->m_time = sched_time(static_cast<int64_t>(m->pot(HEAD)) + e->m_delta);
    }
    log_printf("max_span: %d\n", max_span(list));
    end_dummy_time();
    gui_end();
    gui_refresh();
    gui_show_step("improvement iteration done");
  }

  if (!m_sync_msgs.empty()) {
    put_sync_back(list);
    end_dummy_time();
    gui_refresh();
    gui_show_step("sync message back in");
  }

  renumber(list);
  check_sequence(ports);
  int32_t span3 = compaction(list);
  check_sequence(ports);
  report_spans(traffic, span1, span3);
  for (MyMsg* m : list)
    if (m->real()) m->solmsg()->m_time = m->pot(HEAD);
  gui_refresh();
  gui_show_step("compaction done");

  for (MyPort* port : ports) {
    PortEntries& l = port->m_msgports;
    MORVIK_ASSERT_TEXT(l.count() >= 2, "size >= 2", "should have at least dummies");
    m_last_at(port->index(), ph->m_index) = l.count() >= 3 ? l.pred(l.last()) : nullptr;
    l.clear();
  }

  for (int i = 0; i < 2; ++i) {
    SolMsg* sm = g_sched_sol->m_solmsgs.pop_front();
    MORVIK_ASSERT_TEXT(sm, "tail", "list empty!");
    MORVIK_ASSERT(!sm->m_orig, "dummy record expected first");
    MyMsg* d = m_dummy(i);
    release_dummy_entries(d);
    list.remove(d);
  }

  t_affected.report("cpu time for find_affected");
  t_best.report("cpu time for best position");
  t_unschedule.report("cpu time for unschedule");
  t_reschedule.report("cpu time for reschedule");
  t_restore.report("cpu time for old schedule");
  if (g_sched_prob->m_log) watch.lap("cpu time for improvement", g_sched_prob->m_log);
}
