// Compaction of one phase: a relaxation of the entries' times (m_pot) in forward and backward
// sweeps until nothing changes, then the times written back into the MsgPorts and send times.
// Invariant: the start dummy's entry stands for the end of the ancestor phases at its port; a
// frame there starts no earlier than that offset (the dummy's time0), whatever its m_pot holds.
#include "planner/schedule/scheduler_internal.h"

#include <cstdint>
#include <deque>
#include <vector>

#include "Morvik/assertion.h"
#include "Morvik/list_sort.h"
#include "Morvik/timer.h"
#include "planner/model/gui.h"
#include "planner/model/problem.h"

int32_t travel_time(MyMsgPrt* e) {
  if (e->m_travel == -1) {
    if (!e->m_orig || !e->m_port->orig()->m_link) {
      e->m_travel = 0;
    } else {
      const Port* here = e->m_port->orig();
      const Link* link = here->m_link;
      e->m_travel = link->delay(link->other_port(here), e->m_orig->to_subframe_switch());
    }
  }
  return e->m_travel;
}

bool ByDelta::less_than(const MyMsgPrt* a, const MyMsgPrt* b) const {
  if (a->m_delta != b->m_delta) return a->m_delta < b->m_delta;
  return a->m_port->orig()->m_switch->m_name.compare(b->m_port->orig()->m_switch->m_name) < 0;
}

namespace {

Switch* source_of(const MyMsg* m) { return m->m_source; }

Switch* switch_of(const MyMsgPrt* e) { return e->m_port->m_switch; }

// The additional gap that e may start into before the end of its port predecessor q's
// occupation: kept only between two frames that e's source device sends from its own switch.
int64_t shared_gap(const MyMsgPrt* q, const MyMsgPrt* e) {
  int64_t gap = e->m_port->lsdu_gap();
  if (gap != 0 && switch_of(e) == source_of(e->m_mess) && q->m_orig &&
      source_of(q->m_mess) == switch_of(e))
    gap = 0;
  return gap;
}

// The first hop of a fixed message that its port predecessor, a frame of another message, still
// occupies at the fixed time; null when every fixed frame is clear. The relaxation never moves
// a fixed first hop, so only the order of that port can mend this.
MyMsgPrt* overrun_fixed_hop(MsgList& list) {
  for (MyMsg* m : list) {
    if (!m->is_fixed()) continue;
    for (MyMsgPrt* e : m->m_msgports) {
      if (e->pred()) continue;
      MyMsgPrt* q = port_pred(e);
      if (!q || q->dummy() || same_frame(q, e)) continue;
      if (static_cast<int64_t>(q->m_pot) + q->length() - shared_gap(q, e) > e->m_pot) return e;
    }
  }
  return nullptr;
}

// The first hop of the fixed message m, from `from` on (from its first hop when null) in offset
// order, whose port predecessor, a frame of another message (a free one with free_only), ends
// after the time that m's fixed send time gives the hop; null when none. Entry times only grow
// in the relaxation, so a frame found in the way stays there in this order.
MyMsgPrt* holding_hop(MyMsg* m, MyMsgPrt* from, bool free_only) {
  bool on = from == nullptr;
  for (MyMsgPrt* x : m->m_msgports) {
    if (x == from) on = true;
    if (!on) continue;
    MyMsgPrt* q = port_pred(x);
    if (!q || !q->m_orig || q->m_mess == m || same_frame(q, x)) continue;
    if (free_only && q->m_mess->is_fixed()) continue;
    int64_t due = static_cast<int64_t>(m->solmsg()->m_fixed) + x->m_delta - x->timeshift();
    int64_t after = static_cast<int64_t>(q->m_pot) + q->length() - shared_gap(q, x);
    int64_t reached = after + travel_time(q) - travel_time(x);
    if (after > due || reached > due) return x;
  }
  return nullptr;
}

// The hop to mend when the hop `held` of a fixed message waits beyond the buffer time. The
// waits add up backwards through the buffer limits, so the frame in the way can stand at a
// later hop than the one found waiting; and when that frame is another fixed one, late itself,
// the first fixed message (in the phase's order) that a free frame holds back goes before it.
// `held` itself when nothing is found, so that the notice names the hop.
MyMsgPrt* hop_to_mend(MsgList& list, MyMsgPrt* held) {
  MyMsgPrt* x = holding_hop(held->m_mess, held, false);
  if (x && !port_pred(x)->m_mess->is_fixed()) return x;
  for (MyMsg* f : list) {
    if (!f->is_fixed()) continue;
    if (MyMsgPrt* y = holding_hop(f, nullptr, true)) return y;
  }
  return x ? x : held;
}

bool s_sweeps_only = false;

// The entries of one relaxation with what each one's bound reads: its place, and the entries
// whose previous hop it is (the buffer rule pulls it up behind them).
class WorkList {
 public:
  // False when an entry, a neighbour or a hop lies outside the phase's entries, or two hops of
  // one path stand in the wrong order: the sweeps then meet it as they always did.
  bool build(MsgList& list) {
    for (MyMsg* m : list) {
      MyMsgPrt* f = nullptr;
      const bool fixed = m->is_fixed();
      for (MyMsgPrt* e : m->m_msgports) {
        e->m_work = static_cast<int32_t>(m_entries.size());
        m_entries.push_back(e);
        m_prev_of.push_back(f);
        m_next_of.push_back(nullptr);
        if (f) m_next_of[static_cast<size_t>(f->m_work)] = e;
        m_held.push_back(fixed && !e->pred() ? 1 : 0);
        f = e;
      }
    }
    m_first_child.assign(m_entries.size() + 1, 0);
    for (MyMsgPrt* e : m_entries) {
      if (!member(port_pred(e), true) || !member(port_succ(e), true)) return false;
      MyMsgPrt* h = e->pred();
      if (!h) continue;
      if (!member(h, false) || h->m_delta > e->m_delta) return false;
      ++m_first_child[static_cast<size_t>(h->m_work) + 1];
    }
    for (size_t k = 1; k < m_first_child.size(); ++k) m_first_child[k] += m_first_child[k - 1];
    m_children.assign(m_entries.size(), nullptr);
    std::vector<int32_t> fill(m_first_child.begin(), m_first_child.end() - 1);
    for (MyMsgPrt* e : m_entries)
      if (MyMsgPrt* h = e->pred()) {
        int32_t& at = fill[static_cast<size_t>(h->m_work)];
        m_children[static_cast<size_t>(at++)] = e;
      }
    return true;
  }

  // Relaxes to the least times that meet every rule of the sweeps, from the times the entries
  // hold. False, with the times left part way, when that would move a fixed first hop or take
  // a time past initial_span: the sweeps then meet it where they always did.
  bool relax(int64_t initial_span) {
    std::deque<MyMsgPrt*> queue(m_entries.begin(), m_entries.end());
    // Bytes, not std::vector<bool>: the flags are read and written on every wake, where the
    // packed vector's bit arithmetic showed in the profile.
    std::vector<uint8_t> queued(m_entries.size(), 1);
    while (!queue.empty()) {
      MyMsgPrt* x = queue.front();
      queue.pop_front();
      queued[static_cast<size_t>(x->m_work)] = 0;
      const int64_t b = bound(x);
      if (b <= x->m_pot) continue;
      if (held(x) || b + x->mess_length() > initial_span || b > INT32_MAX) return false;
      x->m_pot = static_cast<int32_t>(b);
      auto wake = [&](MyMsgPrt* y) {
        if (!y || y->dummy() || queued[static_cast<size_t>(y->m_work)]) return;
        queued[static_cast<size_t>(y->m_work)] = 1;
        queue.push_back(y);
      };
      for (MyMsgPrt* c : children(x)) wake(c);
      wake(port_succ(x));
      wake(port_pred(x));
      wake(m_prev_of[static_cast<size_t>(x->m_work)]);
      wake(m_next_of[static_cast<size_t>(x->m_work)]);
      wake(x->pred());
    }
    for (MyMsgPrt* e : m_entries)
      if (static_cast<int64_t>(e->m_pot) + e->mess_length() > initial_span) return false;
    return true;
  }

  ~WorkList() {
    for (MyMsgPrt* e : m_entries) e->m_work = -1;
  }

 private:
  struct Children {
    MyMsgPrt* const* from;
    MyMsgPrt* const* to;
    MyMsgPrt* const* begin() const { return from; }
    MyMsgPrt* const* end() const { return to; }
  };

  bool member(MyMsgPrt* e, bool dummy_allowed) const {
    if (!e) return true;
    if (e->dummy()) return dummy_allowed;
    return e->m_work >= 0 && static_cast<size_t>(e->m_work) < m_entries.size() &&
           m_entries[static_cast<size_t>(e->m_work)] == e;
  }
  // A fixed message's first hop: no forward rule moves it.
  bool held(const MyMsgPrt* e) const { return m_held[static_cast<size_t>(e->m_work)] != 0; }
  Children children(const MyMsgPrt* e) const {
    const size_t k = static_cast<size_t>(e->m_work);
    MyMsgPrt* const* base = m_children.data();
    return {base + m_first_child[k], base + m_first_child[k + 1]};
  }

  // The largest time any rule of a sweep gives x, from the times its neighbours hold now.
  int64_t bound(MyMsgPrt* x) const {
    int64_t b = x->m_pot;
    if (!held(x)) {
      if (b < 0) b = 0;
      if (MyMsgPrt* h = x->pred()) {
        int64_t t = static_cast<int64_t>(h->m_pot) + x->m_delta - h->m_delta + h->timeshift() -
                    x->timeshift();
        if (t > b) b = t;
      }
      MyMsgPrt* q = port_pred(x);
      if (q && same_frame(q, x)) {
        if (q->m_pot > b) b = q->m_pot;
      } else if (q && q->dummy()) {
        int64_t t = q->time0();
        if (t > b) b = t;
      } else if (q) {
        int64_t t = static_cast<int64_t>(q->m_pot) + q->length() - shared_gap(q, x);
        if (t > b) b = t;
        t += static_cast<int64_t>(travel_time(q)) - travel_time(x);
        if (t > b) b = t;
      }
    }
    // One frame twice leaves together: the later copy raises the earlier one.
    MyMsgPrt* s = port_succ(x);
    if (s && !s->dummy() && !held(s) && same_frame(x, s) && s->m_pot > b) b = s->m_pot;
    // Branches of one frame leave a switch together (a pair whose later entry is held is not
    // looked at by the sweeps).
    MyMsgPrt* f = m_prev_of[static_cast<size_t>(x->m_work)];
    if (f && !held(x) && switch_of(f) == switch_of(x) && f->m_pot > b) b = f->m_pot;
    MyMsgPrt* g = m_next_of[static_cast<size_t>(x->m_work)];
    if (g && !held(g) && switch_of(g) == switch_of(x) && g->m_pot > b) b = g->m_pot;
    // The buffer rule: a frame waits in a switch at most its buffer time beyond the routed offset
    // difference, so each next hop pulls this one later.
    for (MyMsgPrt* c : children(x)) {
      int64_t t = static_cast<int64_t>(c->m_pot) + c->timeshift() - c->m_port->buffer_time() -
                  c->m_delta + x->m_delta - x->timeshift();
      if (t > b) b = t;
    }
    return b;
  }

  std::vector<MyMsgPrt*> m_entries;
  std::vector<MyMsgPrt*> m_prev_of;
  std::vector<MyMsgPrt*> m_next_of;
  std::vector<uint8_t> m_held;
  std::vector<int32_t> m_first_child;
  std::vector<MyMsgPrt*> m_children;
};

}  // namespace

bool compaction_sweeps_only() { return s_sweeps_only; }
void set_compaction_sweeps_only(bool on) { s_sweeps_only = on; }

void Scheduler::put_fixed_before(MsgList& list, MyMsg* m, MyMsg* p) {
  // Positions are those of the order before the move; at each of m's ports its entry goes before
  // the first frame of p or of a message after p (before the end dummy when there is none).
  for (MyMsgPrt* x : m->m_msgports) {
    PortEntries& at = x->m_port->m_msgports;
    at.remove(x);
    MyMsgPrt* y = at.first();
    while (y && (y->m_mess == m_dummy(0) ||
                 (y->m_mess != m_dummy(1) && y->m_mess->pos() < p->pos())))
      y = at.succ(y);
    at.insert(x, y, morvik::insert_mode::before);
  }
  list.remove(m);
  list.insert(m, p, morvik::insert_mode::before);
  list.prepend(m_dummy(0));
  list.append(m_dummy(1));
  renumber(list);
  list.remove(m_dummy(0));
  list.remove(m_dummy(1));
}

int32_t Scheduler::compaction(MsgList& list) {
  morvik::timer watch;
  MyMsg* d0 = list.pop_front();
  MyMsg* d1 = list.pop_back();
  MORVIK_ASSERT(d0 == m_dummy(0) && d1 == m_dummy(1), "dummies expected at the ends");

  // A fixed frame that a free frame before it at a port still occupies, or whose later hop that
  // frame holds beyond the switch's buffer time: the fixed message goes before that frame's
  // message and the relaxation starts again. Each move takes a fixed message to an earlier
  // position, so the moves end; one behind another fixed frame cannot be mended.
  int64_t moves_left = static_cast<int64_t>(list.count()) * list.count();
  for (;;) {
    // The later hop of a fixed message that the frame before it holds too long, once found.
    MyMsgPrt* held = nullptr;
    int64_t initial_span = 0;
    int64_t largest_timeshift = 0;
    int64_t occupations = 0;
    for (MyMsg* m : list) {
      uint16_t mode = m->fix_mode();
      int64_t base = (mode == 1 || mode == 2) ? m->solmsg()->m_fixed : 0;
      for (MyMsgPrt* e : m->m_msgports) {
        e->m_pot = sched_time(static_cast<int64_t>(e->m_delta) - e->timeshift() + base);
        int64_t v = static_cast<int64_t>(e->time0()) + e->mess_length() + travel_time(e);
        if (v > initial_span) initial_span = v;
        if (e->timeshift() > largest_timeshift) largest_timeshift = e->timeshift();
        occupations += e->length();
      }
      morvik::list_sort(m->m_msgports, ByDelta());
    }
    // The times compaction starts from ignore timeshifts; a frame whose timeshift shrinks along its
    // path (an inbound frame around a ring) is pushed later by that much to keep its hops apart.
    // And the initial schedule times the frames after a grown inbound DFP frame from a frame it
    // ends after (it starts earlier by its timeshift), so they may stand over it until compaction
    // puts them behind it: each can then be pushed by at most the occupations before it. The
    // bound only ends a relaxation that would never stop.
    initial_span += largest_timeshift + occupations;

    // Every rule only raises times, so any order of applying them that goes on until none
    // applies ends at the same least times; the work list applies them where a neighbour moved.
    // Where it cannot finish (a fixed first hop pulled later, or a time past the bound), the
    // sweeps start again from the same times and meet it where they always did: what follows
    // reads their times at that point.
    bool changed = true;
    if (!s_sweeps_only) {
      WorkList work;
      if (work.build(list) && work.relax(initial_span)) changed = false;
      if (changed)
        for (MyMsg* m : list) {
          uint16_t mode = m->fix_mode();
          int64_t base = (mode == 1 || mode == 2) ? m->solmsg()->m_fixed : 0;
          for (MyMsgPrt* e : m->m_msgports)
            e->m_pot = sched_time(static_cast<int64_t>(e->m_delta) - e->timeshift() + base);
        }
    }
    while (changed && !held) {
      changed = false;
      for (MyMsg* m : list) {
        MyMsgPrt* f = nullptr;
        Switch* source = source_of(m);
        for (MyMsgPrt* e : m->m_msgports) {
          MyMsgPrt* h = e->pred();
          if (m->is_fixed() && !h) {
            // A fixed message's first hop stays at its fixed time.
            f = e;
            continue;
          }
          int64_t old = e->m_pot;
          int64_t b = old > 0 ? old : 0;
          if (h) {
            int64_t t = static_cast<int64_t>(h->m_pot) + e->m_delta - h->m_delta + h->timeshift() -
                        e->timeshift();
            if (t > b) b = t;
          }
          MyMsgPrt* q = port_pred(e);
          bool copy = q && same_frame(q, e);
          if (copy) {
            // One frame twice: the copies leave together, so that clean-up keeps one send.
            if (q->m_pot > b) b = q->m_pot;
          } else if (q && q->dummy()) {
            // The start dummy's entry is no frame: the phase begins at its offset.
            int64_t t = q->time0();
            if (t > b) b = t;
          } else if (q) {
            int64_t gap = e->m_port->lsdu_gap();
            if (gap != 0 && switch_of(e) == source && source_of(q->m_mess) == switch_of(e)) gap = 0;
            int64_t t = static_cast<int64_t>(q->m_pot) + q->length() - gap;
            if (t > b) b = t;
            t += static_cast<int64_t>(travel_time(q)) - travel_time(e);
            if (t > b) b = t;
          }
          if (old < b) {
            e->m_pot = sched_time(b);
            changed = true;
          }
          if (copy && q->m_pot < e->m_pot) {
            q->m_pot = e->m_pot;
            changed = true;
          }
          // Branches of one frame leave a switch together.
          if (f && switch_of(f) == switch_of(e) && f->m_pot != e->m_pot) {
            int32_t later = f->m_pot > e->m_pot ? f->m_pot : e->m_pot;
            f->m_pot = later;
            e->m_pot = later;
            changed = true;
          }
          f = e;
        }
      }
      for (MyMsg* m = list.last(); m && !held; m = list.pred(m))
        for (MyMsgPrt* e : m->m_msgports) {
          MyMsgPrt* h = e->pred();
          if (h) {
            MORVIK_ASSERT_TEXT(h->m_delta <= e->m_delta, "pred->delta() <= mp->delta()",
                               "wrong order");
            // Measured like the hop rule, on the times the timeshifts align: the wait beyond the
            // routed offset difference.
            int64_t t = static_cast<int64_t>(e->m_pot) + e->timeshift() - e->m_port->buffer_time() -
                        e->m_delta + h->m_delta - h->timeshift();
            if (h->m_pot < t) {
              // A fixed message's first hop stays at its fixed time here as in the forward pass;
              // its next hop held beyond the buffer time (behind the frame before it there) is a
              // plan no switch can keep in this order. Times only grow in the relaxation, so the
              // order must change: the fixed message goes before the frame that holds it.
              if (h->m_mess->is_fixed() && !h->pred()) {
                held = e;
                break;
              }
              h->m_pot = sched_time(t);
              changed = true;
            }
          }
          if (static_cast<int64_t>(e->m_pot) + e->mess_length() > initial_span) {
            show_message("pot %d length %d total %d initial_span %d\n", e->m_pot, e->mess_length(),
                         e->m_pot + e->mess_length(), static_cast<int32_t>(initial_span));
            MORVIK_ASSERT_TEXT(false, "mp->pot() + mp->orig()->mess_length() <= initial_span",
                               "pot too high");
          }
        }
    }
    MyMsgPrt* overrun = held ? hop_to_mend(list, held) : overrun_fixed_hop(list);
    if (!overrun) break;
    MyMsgPrt* q = port_pred(overrun);
    // Behind the start dummy (the ancestor phases' frames) or a copy of its own frame no move
    // of this phase's order helps.
    if (!q->m_orig || q->m_mess->is_fixed() || q->m_mess == overrun->m_mess ||
        moves_left-- <= 0)
      report_unmet_fixed_time(overrun->m_mess, q->m_mess, overrun->m_port);
    put_fixed_before(list, overrun->m_mess, q->m_mess);
  }

  int64_t span = 0;
  for (MyMsg* m : list) {
    for (MyMsgPrt* e : m->m_msgports) {
      int64_t v = static_cast<int64_t>(e->m_pot) + e->mess_length();
      if (v > span) span = v;
    }
    adopt_entry_times(m);
  }

  list.prepend(d0);
  list.append(d1);
  end_dummy_time();
  if (g_sched_prob->m_log) watch.lap("cpu time for compaction:", g_sched_prob->m_log);
  return sched_time(span);
}
