// Scheduling benchmark: a plant of N switches (a backbone chain of a tenth of them, each with a
// line of nine devices; one controller per segment of switches, at the segment's start) and M
// messages between the controller and the devices over the reductions 1, 2, 4, 8, routed by hand
// as the routing driver records a tree path, then scheduled; prints the wall time of the
// scheduler. Usage: bench_schedule [switches] [messages] [rounds] [aligned 0/1] [segment]
// [rekey all 0/1] [sweeps only 0/1]; with 1 the initial schedule recomputes every waiting
// candidate's key after each acceptance, as before it re-keyed only those whose key can change,
// and compaction relaxes by whole sweeps only, as before its work list.
// The default segment of 100 switches gives ports of a few hundred frames; a segment as large
// as the plant sends every frame through the one controller's ports.
// It measures only; nothing here decides a planning result.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Morvik/md5.h"
#include "Morvik/memory.h"
#include "planner/model/problem.h"
#include "planner/model/solution.h"
#include "planner/schedule/schedule.h"
#include "planner/schedule/scheduler_internal.h"

namespace {

// Each backbone switch carries a line of this many devices.
const int LINE = 9;

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

void set_array(morvik::array<int>& a, const std::vector<int>& v) {
  a.init(0, static_cast<int32_t>(v.size()) - 1);
  for (size_t i = 0; i < v.size(); ++i) a(static_cast<int32_t>(i)) = v[i];
}

struct Plant {
  std::vector<Switch*> switches;
  std::vector<int> parent;  // switch index towards the controller, -1 at the root
  std::vector<Port*> up;    // port of a switch towards its parent
  std::vector<Port*> down;  // port of the parent towards the switch
};

void build(Problem& p, Plant& plant, int n) {
  SwitchType* t = morvik::mem_new<SwitchType>(MORVIK_SITE, morvik::string("T"), 2000, 0, 100, 0, -1,
                                              false, false, 0, false, 0, 0);
  for (int i = 0; i < 4; ++i) {
    t->m_rx_delay(i) = 100;
    t->m_tx_delay(i) = 50;
  }
  p.m_switch_types.append(t);
  for (int i = 0; i < n; ++i) {
    Switch* s =
        morvik::mem_new<Switch>(MORVIK_SITE, i, morvik::string::format("S%d", i), t, 0, 0, 2000);
    p.m_switches.append(s);
    plant.switches.push_back(s);
    // Backbone switches are the multiples of LINE + 1; a line hangs off each of them.
    int parent = i % (LINE + 1) == 0 ? i - (LINE + 1) : i - 1;
    plant.parent.push_back(i == 0 ? -1 : parent);
  }
  plant.up.assign(n, nullptr);
  plant.down.assign(n, nullptr);
  for (int i = 1; i < n; ++i) {
    Switch* a = plant.switches[plant.parent[i]];
    Switch* b = plant.switches[i];
    Link* l = morvik::mem_new<Link>(MORVIK_SITE, a, b, a->m_ports.count(), b->m_ports.count(), 500);
    p.m_links.append(l);
    plant.down[i] = l->m_source;
    plant.up[i] = l->m_target;
  }
}

SolPort* sol_port(Solution& sol, Port* q) {
  if (!q->m_sol_port)
    sol.m_solports.append(morvik::mem_new<SolPort>(MORVIK_SITE, q, sol.m_solports.count()));
  return q->m_sol_port;
}

void route(Problem& p, Solution& sol, Plant& plant, Message* m, int from, int to, int id) {
  // The transmit ports from the sender to the receiver through their common ancestor.
  std::vector<Port*> ports;
  std::vector<int> a;
  for (int x = from; x != -1; x = plant.parent[x]) a.push_back(x);
  std::vector<int> b;
  for (int x = to; x != -1; x = plant.parent[x]) b.push_back(x);
  while (a.size() > 1 && b.size() > 1 && a[a.size() - 2] == b[b.size() - 2]) {
    a.pop_back();
    b.pop_back();
  }
  for (size_t i = 0; i + 1 < a.size(); ++i) ports.push_back(plant.up[a[i]]);
  for (size_t i = b.size() - 1; i-- > 0;) ports.push_back(plant.down[b[i]]);
  SolMsg* sm = morvik::mem_new<SolMsg>(MORVIK_SITE, m, m->m_msg_id, id, -1, 0);
  sol.m_solmsgs.append(sm);
  int32_t delta = 0;
  MsgPort* prev = nullptr;
  int gap = p.m_min_inter_lsdu_gap + p.m_frame_preamble * p.m_byte_length_factor;
  for (Port* q : ports) {
    if (prev) {
      const Port* pq = prev->port()->orig();
      delta += pq->m_link->delay(pq->m_link->other_port(pq), false);
    }
    MsgPort* mp = morvik::mem_new<MsgPort>(MORVIK_SITE, sm, sol_port(sol, q), delta, 0, 0,
                                           m->m_duration + gap);
    mp->m_prev = prev;
    sol.m_msgports.append(mp);
    prev = mp;
  }
}

}  // namespace

int main(int argc, char** argv) {
  int switches = argc > 1 ? atoi(argv[1]) : 1000;
  int messages = argc > 2 ? atoi(argv[2]) : 2000;
  int rounds = argc > 3 ? atoi(argv[3]) : 3;
  bool aligned = argc > 4 ? atoi(argv[4]) != 0 : true;
  int segment = argc > 5 ? atoi(argv[5]) : 100;
  set_initial_schedule_rekeys_all(argc > 6 && atoi(argv[6]) != 0);
  set_compaction_sweeps_only(argc > 7 && atoi(argv[7]) != 0);
  if (switches < 2 || messages < 1 || rounds < 1 || segment < 2) {
    fprintf(
        stderr,
        "usage: %s [switches >= 2] [messages >= 1] [rounds >= 1] [aligned 0/1] [segment >= 2] "
        "[rekey all 0/1] [sweeps only 0/1]\n",
        argv[0]);
    return 2;
  }
  for (int r = 0; r < rounds; ++r) {
    Problem* p = morvik::mem_new<Problem>(MORVIK_SITE, nullptr, nullptr, nullptr, nullptr, nullptr);
    set_array(p->m_reductions, {1, 2, 4, 8});
    set_array(p->m_max_phases, {1, 2, 4, 8});
    p->m_min_inter_lsdu_gap = 960;
    p->m_frame_preamble = 8;
    p->m_byte_length_factor = 80;
    p->m_start_aligned_border = aligned;
    Plant plant;
    build(*p, plant, switches);
    Solution* sol = morvik::mem_new<Solution>(MORVIK_SITE);
    for (int i = 0; i < messages; ++i) {
      int device = 1 + (int)(((long long)i * 7919) % (switches - 1));
      bool inbound = i % 2 == 0;
      int controller = device / segment * segment;
      if (controller == device) device = device + 1 < switches ? device + 1 : device - 1;
      Message* m = morvik::mem_new<Message>(MORVIK_SITE, i, 0, i + 1, -1, 0, i % 4, 0, 0, 0, 0);
      m->m_duration = 80 * (40 + 26 + (i % 5) * 10);
      m->m_sources.append(morvik::mem_new<Sender>(
          MORVIK_SITE, plant.switches[inbound ? device : controller], -1, 0));
      m->m_targets.append(
          morvik::mem_new<Receiver>(MORVIK_SITE, plant.switches[inbound ? controller : device], 1));
      p->m_messages.append(m);
      route(*p, *sol, plant, m, inbound ? device : controller, inbound ? controller : device,
            i + 1);
    }
    sol->m_state = Solution::ROUTED;
    auto t0 = std::chrono::steady_clock::now();
    run_scheduler();
    double s = seconds_since(t0);
    // The times of every record, so that a change that must keep the schedule can show it did.
    morvik::md5 times;
    for (const MsgPort* x : sol->m_msgports) {
      int32_t words[4] = {x->mess()->m_id, x->port()->orig()->m_index, x->m_time,
                          x->mess()->m_time};
      times.update(words, sizeof words);
    }
    printf(
        "round %d: %d switches, %d messages, %d message ports, state %d, schedule %.4f s, "
        "times %s\n",
        r, switches, messages, sol->m_msgports.count(), sol->m_state, s, times.hex_digest());
    morvik::mem_delete(sol);
    morvik::mem_delete(p);
  }
  return 0;
}
