// Longest paths over a phase seen as a precedence graph (a message starts only after every
// message before it at a common port has left that port), their incremental update guided by
// visit stamps, the undo stack of rejected moves, and the merging of neighbouring records of the
// same message id into one frame. Invariant: an update visits messages in position order, so a
// message is recomputed only after all of its marked predecessors (heads) or successors (tails).
#include "planner/schedule/scheduler_internal.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Morvik/assertion.h"
#include "Morvik/memory.h"
#include "Morvik/timer.h"
#include "planner/model/gui.h"
#include "planner/model/problem.h"

int32_t Scheduler::potential(MyMsg* m, int mode, MyMsg* skip) const {
  int64_t v = 0;
  // Only the start dummy's entries open their ports and only the end dummy's close them.
  if (mode == HEAD) {
    const bool inner = m != m_dummy(0);
    for (MyMsgPrt* e : m->m_msgports) {
      MyMsgPrt* p = inner ? inner_pred(e) : port_pred(e);
      if (p && p->m_mess == skip) p = port_pred(p);
      if (!p) continue;
      int64_t t = static_cast<int64_t>(p->m_mess->pot(HEAD)) + p->m_end - e->m_delta;
      if (t > v) v = t;
    }
    if (m->fix_mode() == 2 && m->solmsg()->m_fixed > v) v = m->solmsg()->m_fixed;
  } else {
    const bool inner = m != m_dummy(1);
    for (MyMsgPrt* e : m->m_msgports) {
      MyMsgPrt* s = inner ? inner_succ(e) : port_succ(e);
      if (s && s->m_mess == skip) s = port_succ(s);
      if (!s) continue;
      int64_t t = static_cast<int64_t>(s->m_mess->pot(TAIL)) - s->m_delta + e->m_end;
      if (t > v) v = t;
    }
  }
  return sched_time(v);
}

int32_t Scheduler::start_tail() const {
  int64_t v = m_dummy(0)->pot(TAIL);
  for (MyMsg* m : m_earliest) {
    int64_t t = static_cast<int64_t>(m->solmsg()->m_fixed) + m->pot(TAIL);
    if (t > v) v = t;
  }
  return sched_time(v);
}

int32_t Scheduler::one_way_longest(MsgList& list, int mode) {
  if (mode == HEAD) {
    MyMsg* d = list.first();
    d->pot(HEAD) = 0;
    for (MyMsg* m = list.succ(d); m; m = list.succ(m)) m->pot(HEAD) = potential(m, HEAD, nullptr);
    return list.last()->pot(HEAD);
  }
  MyMsg* d = list.last();
  d->pot(TAIL) = 0;
  for (MyMsg* m = list.pred(d); m; m = list.pred(m)) m->pot(TAIL) = potential(m, TAIL, nullptr);
  list.first()->pot(TAIL) = start_tail();
  return list.first()->pot(TAIL);
}

int32_t Scheduler::longest_paths(MsgList& list) {
  int32_t h0 = one_way_longest(list, HEAD);
  int32_t h1 = one_way_longest(list, TAIL);
  if (h0 != h1) {
    show_message("\nafter longest paths: h0 %d h1 %d\n", h0, h1);
    MORVIK_FATAL("inconsistent longest paths");
  }
  return h0;
}

void Scheduler::update_potentials(PotentialWalker& w, int mode, bool record) {
  const uint32_t stamp = visit_stamp();
  while (w.pending-- >= 1) {
    MyMsg* x = w.next_stamped(stamp);
    int32_t now = (x == m_dummy(0) && mode == TAIL) ? start_tail() : potential(x, mode, nullptr);
    if (now == x->pot(mode)) continue;
    if (record)
      m_undo.prepend(morvik::mem_new<UndoRecord>(UndoRecord::SITE, x, mode, x->pot(mode)));
    x->pot(mode) = now;
    if (!x->real()) continue;
    for (MyMsgPrt* e : x->m_msgports) {
      MyMsgPrt* y = mode == HEAD ? inner_succ(e) : inner_pred(e);
      if (y->m_mess->m_stamp == stamp) continue;
      y->m_mess->m_stamp = stamp;
      ++w.pending;
    }
  }
}

// Putting a message in only adds constraints (a path through the new entry is at least as long
// as the one it cuts, an entry ending no earlier than it starts): a value becomes the larger of
// its old one and what its raised neighbours push to it, so only the first message, whose value
// is new, walks its entries.
void Scheduler::raise_potentials(PotentialWalker& w, int mode, MyMsg* first) {
  const uint32_t stamp = visit_stamp();
  while (w.pending-- >= 1) {
    MyMsg* x = w.next_stamped(stamp);
    int32_t now;
    if (x == m_dummy(0) && mode == TAIL)
      now = start_tail();
    else if (x == first)
      now = potential(x, mode, nullptr);
    else
      now = sched_time(x->m_push > x->pot(mode) ? x->m_push : x->pot(mode));
    if (now == x->pot(mode)) continue;
    x->pot(mode) = now;
    if (!x->real()) continue;
    for (MyMsgPrt* e : x->m_msgports) {
      MyMsgPrt* y = mode == HEAD ? inner_succ(e) : inner_pred(e);
      MyMsg* ym = y->m_mess;
      int64_t t = mode == HEAD ? static_cast<int64_t>(now) + e->m_end - y->m_delta
                               : static_cast<int64_t>(now) - e->m_delta + y->m_end;
      if (ym->m_stamp == stamp) {
        if (t > ym->m_push) ym->m_push = t;
        continue;
      }
      ym->m_stamp = stamp;
      ym->m_push = t;
      ++w.pending;
    }
  }
}

namespace {
std::vector<std::string>* s_check_mismatches = nullptr;
int64_t* s_check_count = nullptr;
}  // namespace

void set_improvement_potential_check(std::vector<std::string>* mismatches, int64_t* checks) {
  s_check_mismatches = mismatches;
  s_check_count = checks;
}

// The start dummy's tail is left out: start_tail keeps its old value as a floor, so the moves
// never lower it.
void Scheduler::check_potentials(MsgList& list) {
  if (!s_check_mismatches) return;
  std::vector<std::array<int32_t, 2>> kept;
  for (MyMsg* m : list) kept.push_back({m->pot(HEAD), m->pot(TAIL)});
  longest_paths(list);
  size_t k = 0;
  for (MyMsg* m : list) {
    for (int mode = HEAD; mode <= TAIL; ++mode) {
      if (m == m_dummy(0) && mode == TAIL) continue;
      if (s_check_count) ++*s_check_count;
      if (kept[k][mode] == m->pot(mode)) continue;
      std::string who = m->real() ? m->solmsg()->name().c_str() : "dummy";
      s_check_mismatches->push_back(who + (mode == HEAD ? " head " : " tail ") +
                                    std::to_string(kept[k][mode]) + " fresh " +
                                    std::to_string(m->pot(mode)));
    }
    m->pot(HEAD) = kept[k][HEAD];
    m->pot(TAIL) = kept[k][TAIL];
    ++k;
  }
}

void Scheduler::undo_potentials() {
  while (UndoRecord* u = m_undo.pop_front()) {
    u->m_msg->pot(u->m_mode) = u->m_old;
    morvik::mem_delete(u);
  }
}

namespace {

// The switch at the far end of the link an entry is sent on (null for a dummy or a sync port).
const Switch* far_switch(const MyMsgPrt* e) {
  const Port* p = e->m_port->m_orig;
  return e->m_orig && p && p->m_link ? p->m_link->other_port(p)->m_switch : nullptr;
}

}  // namespace

bool reach_one_switch_apart(const MyMsg* a, const MyMsg* b) {
  for (const MyMsgPrt* e : a->m_msgports) {
    const Switch* s = far_switch(e);
    if (!s) continue;
    for (const MyMsgPrt* f : b->m_msgports)
      if (f->m_port != e->m_port && far_switch(f) == s) return true;
  }
  return false;
}

int32_t Scheduler::merge_slack(MyMsg* a, MyMsg* b, int32_t span) const {
  // The dummies never merge: both carry id -1, and once a phase holds nothing but them (its only
  // message, the sync message, taken out) the id test alone would merge and free the end dummy.
  if (a == m_dummy(0) || a == m_dummy(1) || b == m_dummy(0) || b == m_dummy(1)) return -1;
  if (!one_frame(a, b)) return -1;
  const int32_t id = a->solmsg()->m_msg_id;
  for (MyMsgPrt* e : a->m_msgports) {
    MyMsgPrt* p = port_pred(e);
    if (p && p->m_mess->solmsg()->m_msg_id == id && p->m_delta != e->m_delta) return -1;
    // An entry of a right behind a third record of its frame would repeat that record's entry,
    // and the hops of a behind it would then hang from a hop that b does not hold: the merged
    // record would be no tree of its own, and its first hop need not be its earliest.
    if (p && p->m_mess != b && p->m_mess->real() && one_frame(p->m_mess, a)) return -1;
  }
  if (reach_one_switch_apart(a, b)) return -1;
  int32_t h = potential(b, HEAD, a);
  int32_t h2 = potential(a, HEAD, b);
  if (h2 > h) h = h2;
  int32_t t = potential(b, TAIL, a);
  int32_t t2 = potential(a, TAIL, b);
  if (t2 > t) t = t2;
  return sched_time(static_cast<int64_t>(span) - t - h);
}

void Scheduler::merge_into(MyMsg* t, MyMsg* s) {
  while (MyMsgPrt* e = s->m_msgports.pop_front()) {
    MyMsgPrt* p = port_pred(e);
    if (e->m_orig && p && p->m_orig && frame_id(e) == frame_id(p) &&
        p->m_mess->m_sender == t->m_sender) {
      // The same frame right behind itself at this port: e only repeats p.
      e->m_port->m_msgports.remove(e);
      e->m_orig->m_mess = nullptr;
      m_duplicates.append(e);
      e->m_dup_of = p;
      continue;
    }
    t->m_msgports.append(e);
    e->m_mess = t;
    if (e->m_orig) e->m_orig->m_mess = t->solmsg();
  }
}

int32_t Scheduler::merge_messages(MsgList& list) {
  morvik::timer watch;
  int32_t count = 0;
  int32_t span = m_dummy(1)->pot(HEAD);
  MyMsg* a = list.first();
  MyMsg* b = a ? list.succ(a) : nullptr;
  while (b) {
    MyMsg* n = list.succ(b);
    // Potentials stay those of the last longest_paths for every test of this walk.
    if (merge_slack(b, a, span) >= 0) {
      merge_into(a, b);
      if (static_cast<morvik::dlnk2*>(b)->next) m_earliest.remove(b);
      list.remove(b);
      morvik::mem_delete(b);
      ++count;
    } else {
      a = b;
    }
    b = n;
  }
  log_printf("mergers: %d\n", count);
  delete_duplicates(list);
  span = longest_paths(list);
  if (g_sched_prob->m_log) watch.lap("cpu time for merging messages:", g_sched_prob->m_log);
  return span;
}

void Scheduler::delete_duplicates(MsgList& list) {
  for (MyMsg* m : list)
    for (MyMsgPrt* e : m->m_msgports) {
      MyMsgPrt* h = e->pred();
      while (h && h->m_dup_of) {
        MyMsgPrt* p = h->m_dup_of;
        MORVIK_ASSERT_TEXT(e->m_orig && p->m_orig, "m_orig && p->m_orig",
                           "no predecessor for dummy");
        e->m_orig->m_prev = p->m_orig;
        MORVIK_ASSERT_TEXT(e->pred() == p, "pred() == p", "wrong setting");
        h = p;
      }
    }
  int32_t deleted = m_duplicates.count();
  log_printf("deleting duplicates, size = %d\n", deleted);
  while (MyMsgPrt* d = m_duplicates.pop_front()) {
    d->m_orig->set_ext(nullptr);
    log_printf("deleting duplicate\n");
    morvik::mem_delete(d);
  }
  // Only the duplicates just deleted leave a MsgPort without message, so without any the walk
  // over all message ports would find nothing.
  if (deleted > 0) {
    morvik::islist<MsgPort>& ports = g_sched_sol->m_msgports;
    MsgPort* before = nullptr;
    MsgPort* mp = ports.first();
    while (mp) {
      MsgPort* next = ports.succ(mp);
      if (!mp->m_mess) {
        ports.remove_after(before);
        // A subframe must not keep pointing at a freed port record.
        if (mp->m_subframe && mp->m_subframe->m_msgport == mp) mp->m_subframe->m_msgport = nullptr;
        morvik::mem_delete(mp);
      } else {
        before = mp;
      }
      mp = next;
    }
  }
  log_printf("deleting duplicates done\n");
}
