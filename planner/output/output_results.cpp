// The <Results> section of the planning output: used phases per reduction level, the busy
// periods per level and per phase of the finest level, the overall period with the largest
// activity of one port, and warning 41 when the overall end passes MaxTxRxTime. It reads the
// port group table that <Switches> filled, so it is written after that section.
// Invariant: the SolMsg list is left sorted by phase index; the canonical order no longer holds.
#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "Morvik/array.h"
#include "Morvik/assertion.h"
#include "Morvik/list_sort.h"
#include "planner/model/error.h"
#include "planner/model/problem.h"
#include "planner/model/solution.h"
#include "planner/output/output_writer.h"

namespace {

const int32_t NO_START = 0x7fffffff;

struct PhaseIndexLess {
  bool less_than(const SolMsg* a, const SolMsg* b) const {
    return a->m_phase->m_index < b->m_phase->m_index;
  }
};

int32_t frame_end(int32_t t, int32_t length) {
  return fit_int32(static_cast<int64_t>(t) + length, "output time out of the 32-bit range");
}

}  // namespace

void PlanningOutputWriter::write_results() {
  for (const SolMsg* sm : m_sol->m_solmsgs)
    MORVIK_ASSERT(sm->m_phase, "a message without a phase reached the planning results");
  // Phase indexes run level by level, so each level's messages come together, equal phases
  // next to each other; messages of one phase stand as the list sort leaves them.
  morvik::list_sort(m_sol->m_solmsgs, PhaseIndexLess());

  const morvik::array<int>& r = m_prob->m_reductions;
  int32_t levels = static_cast<int32_t>(r.size());
  morvik::array<int> used;
  morvik::array<int> min_nr;
  morvik::array<int> max_nr;
  if (levels > 0) {
    used.init(0, levels - 1);
    min_nr.init(0, levels - 1);
    max_nr.init(0, levels - 1);
    used.fill(0);
    min_nr.fill(0);
    max_nr.fill(0);
  }
  int count = 0;
  int prev = 0;
  int mn = NO_START;
  int mx = 0;
  for (SolMsg* sm : m_sol->m_solmsgs) {
    int32_t lv = sm->level();
    int nr = sm->m_phase->m_nr;
    if (nr != prev) {
      ++count;
      mn = std::min(mn, nr);
      mx = std::max(mx, nr);
      prev = nr;
    }
    SolMsg* next = m_sol->m_solmsgs.succ(sm);
    int32_t next_level = next ? next->level() : levels;
    if (next_level != lv) {
      used(lv) = count;
      min_nr(lv) = mn;
      max_nr(lv) = mx;
      count = 0;
      mx = 0;
      prev = 0;
      mn = NO_START;
    }
  }

  start_element("Results", CLOSED_TAG);
  int n = static_cast<int>(levels);
  int_list_element("UsedPhases", levels ? &used(0) : nullptr, n);
  int_list_element("MinPhaseNumber", levels ? &min_nr(0) : nullptr, n);
  int_list_element("MaxPhaseNumber", levels ? &max_nr(0) : nullptr, n);
  int32_t activity = write_txrx_periods();
  write_period("TxRxPeriod", m_min_start, m_max_end, 0, activity);
  if (m_max_end > m_prob->m_max_tx_rx_time) {
    ErrorList& errors = ErrorList::instance();
    errors.add_param("Limit", m_prob->m_max_tx_rx_time);
    errors.add_param("Val", m_max_end);
    errors.add(41);
  }
  end_element(true);
}

int32_t PlanningOutputWriter::write_txrx_periods() {
  const morvik::array<int>& r = m_prob->m_reductions;
  int32_t levels = static_cast<int32_t>(r.size());
  const int32_t phases = m_max_phases;
  char name[48];

  // One walk over every entry, port by port, gathers both lists: per level the network's span,
  // per phase the network's span and the largest span of one port and direction. Min and max
  // do not depend on the order of the walk. The checks of the phase part wait until the level
  // list is written, so that a time out of range anywhere is reported before them, the first of
  // them in walk order is the one reported, and a failed check leaves the document as far as
  // it got when each list had a walk of its own.
  start_element("TxRxPeriodsByReduction", CLOSED_TAG);
  morvik::array<int32_t> lo;
  morvik::array<int32_t> hi;
  if (levels > 0) {
    lo.init(0, levels - 1);
    hi.init(0, levels - 1);
    lo.fill(NO_START);
    hi.fill(static_cast<int32_t>(0x80000001));
  }
  morvik::array<int32_t> gmin;
  morvik::array<int32_t> gmax;
  morvik::array<int32_t> act;
  morvik::array<int32_t> pmin;
  morvik::array<int32_t> pmax;
  if (phases > 0) {
    for (morvik::array<int32_t>* a : {&gmin, &gmax, &act, &pmin, &pmax}) a->init(1, phases);
    gmin.fill(NO_START);
    gmax.fill(-1);
    act.fill(0);
  }
  enum { NO_FAULT, NO_PHASE, ACTIVITY_OVERFLOW } fault = NO_FAULT;
  for (Switch* s : m_prob->m_switches)
    for (Port* p : s->m_ports)
      for (int d = 0; d <= 1; ++d) {
        morvik::islist<PortTimeEntry>& list = d == 0 ? rx_times(p) : tx_times(p);
        if (list.empty()) continue;
        if (phases > 0) {
          pmin.fill(NO_START);
          pmax.fill(-1);
        }
        bool phase_missing = false;
        PhaseIndexSpans& spans = m_index_spans;
        PhaseIndexSpans::ForgetOnExit forget{spans};
        for (PortTimeEntry* e : list) {
          int32_t b = e->m_time;
          int32_t f = frame_end(b, e->frame_length());
          if (levels > 0) {
            int32_t lv = e->level();
            if (lv < 0) lv = e->message()->m_level;
            // The start is the hop's own scheduled time, the end the entry's shifted or fixed
            // time: stored plans carry exactly these values. Every hop's transmit entry has the
            // level and hop time of its receive entry, so the transmit lists give every start.
            if (d == 1) lo(lv) = std::min(lo(lv), hop_time(e));
            hi(lv) = std::max(hi(lv), f);
          }
          if (phases <= 0 || fault != NO_FAULT || phase_missing) continue;
          int32_t ph = e->phase_index();
          if (ph < 0) {
            phase_missing = true;
            continue;
          }
          last_phases(ph);  // checks the index where the entry stands
          spans.add(ph, b, f);
        }
        spread_spans(spans, pmin, pmax);
        if (phases <= 0 || fault != NO_FAULT) continue;
        if (phase_missing) {
          fault = NO_PHASE;
          continue;
        }
        const int32_t* group_start = port_group_row(p, d, 0);
        const int32_t* group_end = port_group_row(p, d, 1);
        for (int32_t phi = 1; phi <= phases; ++phi) {
          int32_t plo = std::min(pmin(phi), group_start[phi - 1]);
          int32_t plast = std::max(pmax(phi), group_end[phi - 1]);
          if (plo == NO_START) continue;
          int64_t span = static_cast<int64_t>(plast) - plo;
          if (span < INT32_MIN || span > INT32_MAX) {
            fault = ACTIVITY_OVERFLOW;
            break;
          }
          act(phi) = std::max(act(phi), static_cast<int32_t>(span));
          gmin(phi) = std::min(gmin(phi), plo);
          gmax(phi) = std::max(gmax(phi), plast);
        }
      }
  for (int32_t lv = 0; lv < levels; ++lv) {
    if (lo(lv) == NO_START) continue;
    snprintf(name, sizeof name, "TxRxPeriod Reduction=\"%d\"", r(r.low() + lv));
    write_period(name, lo(lv), hi(lv));
  }
  end_element();

  start_element("TxRxPeriodsByPhase", CLOSED_TAG);
  MORVIK_ASSERT(fault != NO_PHASE, "a scheduled message without a phase");
  if (fault == ACTIVITY_OVERFLOW)
    fit_int32(static_cast<int64_t>(INT32_MAX) + 1, "port activity overflows");
  int32_t best = 0;
  for (int32_t phi = 1; phi <= phases; ++phi) {
    if (gmin(phi) == NO_START) continue;
    m_min_start = std::min(m_min_start, gmin(phi));
    m_max_end = std::max(m_max_end, gmax(phi));
    snprintf(name, sizeof name, "TxRxPeriod Phase=\"%d\"", phi);
    write_period(name, gmin(phi), gmax(phi), 0, act(phi));
    best = std::max(best, act(phi));
  }
  end_element();
  return best;
}
