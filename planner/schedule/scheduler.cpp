// The scheduler driver: builds the working records, splits them into components and runs the
// passes in order: per component the initial schedule of each level and the improvement of each
// of its phases, then over all components the shift-up, the check and the clean-up.
// Invariant: levels are scheduled from the lowest reduction upwards, and all phases of a level
// are improved before the next level is scheduled, since deeper levels start below them.
#include "planner/schedule/schedule.h"

#include <cstdint>
#include <cstdio>

#include "Morvik/assertion.h"
#include "Morvik/timer.h"
#include "planner/model/gui.h"
#include "planner/model/problem.h"
#include "planner/model/solution.h"
#include "planner/schedule/scheduler_internal.h"

void run_scheduler() {
  g_sched_prob = Problem::s_instance;
  MORVIK_ASSERT(g_sched_prob, "no problem exists");
  g_sched_sol = Solution::instance();
  Scheduler scheduler;
  g_sched_sol->m_state = Solution::SCHEDULING;
  scheduler.init();
  scheduler.make_dummies();
  scheduler.find_components();
  scheduler.schedule();
  g_sched_sol->m_state = Solution::SCHEDULED;
  gui_refresh();
}

namespace {

int32_t levels_of_problem() {
  return g_sched_prob->m_reductions.high() - g_sched_prob->m_reductions.low() + 1;
}

int32_t span_of_phases(Component* c) {
  int64_t span = 0;
  for (MsgPhase* ph : g_sched_sol->m_all_phases)
    for (MyMsg* m : c->m_phase_msgs(ph->m_index))
      for (MyMsgPrt* e : m->m_msgports) {
        int64_t v = static_cast<int64_t>(e->time0()) + e->mess_length();
        if (v > span) span = v;
      }
  return sched_time(span);
}

}  // namespace

void Scheduler::schedule() {
  morvik::timer watch;
  int32_t levels = levels_of_problem();
  int64_t n = 0;
  for (Component* c : m_components)
    for (int32_t l = 0; l < levels; ++l) {
      int64_t v = static_cast<int64_t>(c->m_level_msgs(l).count()) * g_sched_prob->m_reductions(l);
      if (v > n) n = v;
    }
  int32_t slots = fit_int32(n, "too many phase candidates");
  log_printf("maximum needed MsgPhase pointers: %d\n", slots);
  m_slot_pool.init(0, slots - 1);
  // Every slot holds a live candidate or null, so a failed run can free what is left.
  m_slot_pool.fill(nullptr);
  for (Component* c : m_components) {
    schedule_component(c);
    log_printf("scheduling component done\n");
  }
  int32_t total = 0;
  for (Component* c : m_components)
    if (c->m_span > total) total = c->m_span;
  status_printf("total make span: %d", total);
  if (!g_sched_prob->m_start_aligned_border) {
    gui_refresh();
    gui_show_step("before shiftup");
    for (Component* c : m_components) shift_up_component(c, total);
    gui_refresh();
    gui_show_step("after shiftup");
  }
  for (Component* c : m_components) m_my_ports.concat(c->m_ports);
  // The passes empty the ports' lists they fill; the check examines every entry again.
  for (Component* c : m_components)
    for (MsgPhase* ph : g_sched_sol->m_all_phases)
      for (MyMsg* m : c->m_phase_msgs(ph->m_index))
        for (MyMsgPrt* e : m->m_msgports) e->m_port->m_msgports.append(e);
  // The check leaves every port's list empty.
  check_schedule();
  log_printf("cleaning up\n");
  clean_up();
  if (g_sched_prob->m_log) watch.lap("cpu time for scheduling", g_sched_prob->m_log);
  gui_refresh();
}

void Scheduler::schedule_component(Component* c) {
  int32_t levels = levels_of_problem();
  log_printf("levels: %d\n", levels);
  morvik::array<PortEntries> entries;
  if (levels > 0) entries.init(0, levels - 1);
  for (int32_t l = 0; l < levels; ++l)
    for (MyMsg* m : c->m_level_msgs(l))
      for (MyMsgPrt* e : m->m_msgports) {
        e->m_port->m_msgports.remove(e);
        entries(l).append(e);
      }
  for (int32_t l = 0; l < levels; ++l) {
    MsgList& level_list = c->m_level_msgs(l);
    initial_schedule(l, c->m_ports, level_list, entries(l), c->m_id);
    while (MyMsg* m = level_list.pop_front())
      c->m_phase_msgs(m->solmsg()->m_phase->m_index).append(m);
    for (MsgPhase* ph : g_sched_sol->m_level_phases(l)) {
      MsgList& list = c->m_phase_msgs(ph->m_index);
      if (!list.empty()) improve_phase(ph, c->m_ports, list);
      log_printf("    improvement level %d phase %d messages %d done\n", l, ph->m_nr, list.count());
      fflush(stdout);
    }
  }
  c->m_span = span_of_phases(c);
  log_printf("maximum span in component: %d\n", c->m_span);
}
