// Output benchmark: generates a chain of N switches with M messages (each over a few hops, and
// every hundredth a broadcast from the chain's head to every switch), builds the scheduled
// solution records by hand as the scheduler leaves them, and prints the wall times of the
// solution's fingerprint, of writing the planning output document and of the teardown of the
// solution and the problem, with the output fingerprint (equal fingerprints, equal documents'
// port groups and solution). Usage: bench_output [switches] [messages] [rounds].
// It measures only; nothing here decides a planning result.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <string>
#include <vector>

#include "Morvik/file.h"
#include "Morvik/memory.h"
#include "planner/input/xml_reader.h"
#include "planner/model/canonical.h"
#include "planner/model/error.h"
#include "planner/model/problem.h"
#include "planner/model/solution.h"
#include "planner/output/digests.h"
#include "planner/output/output.h"
#include "bench/bench_plant.h"

namespace {

// Equals the delays plant() writes for one hop: TxDelay 50 + LinkDelay 500 + RxDelay 100 +
// BridgeDelay 2000 = 2650. Change them together.
const int HOP = 2650;

std::string plant(int switches, int messages) {
  std::string s;
  s += bench::planning_head("generated chain");
  s += bench::planning_switch_types(2);
  for (int i = 0; i < switches; ++i)
    s += "<Switch Name=\"S" + std::to_string(i) + "\" Type=\"T\" BridgeDelay=\"2000\"/>\n";
  s += "</Switches>\n<Links>\n";
  for (int i = 1; i < switches; ++i)
    s += "<Link From=\"S" + std::to_string(i - 1) + ",1\" To=\"S" + std::to_string(i) +
         ",0\" LinkDelay=\"500\"/>\n";
  s += "</Links>\n</Topology>\n<Messages>\n";
  for (int m = 0; m < messages; ++m) {
    s += "<Message MsgId=\"" + std::to_string(m + 1) + "\" MsgDetail=\"0\" Length=\"40\">\n";
    s += "<Reduction>" + std::to_string(1 << (m % 4)) + "</Reduction>\n";
    if (m % 100 == 0) {
      s += "<Sender Switch=\"S0\"/>\n";
      for (int r = 1; r < switches; ++r) s += "<Receiver Switch=\"S" + std::to_string(r) + "\"/>\n";
    } else {
      int from = (m * 131) % (switches - 8);
      s += "<Sender Switch=\"S" + std::to_string(from) + "\"/>\n";
      s += "<Receiver Switch=\"S" + std::to_string(from + 1 + m % 7) + "\"/>\n";
    }
    s += "</Message>\n";
  }
  s += "</Messages>\n</IRT_PlanningInput>\n";
  return s;
}

// Skips the leading letter, so "S12" gives 12. This works only for names in the form plant()
// generates.
int index_of(const Switch* s) { return std::atoi(s->m_name.c_str() + 1); }

// One tree per message along the chain, from its sender to its farthest receiver.
void schedule(Problem& p, Solution& sol) {
  // Indexed by the number in the name, so the walk below does not depend on the order of
  // m_switches. The numbers must run from 0 to count - 1.
  std::vector<Switch*> chain(static_cast<size_t>(p.m_switches.count()));
  for (Switch* s : p.m_switches) chain[static_cast<size_t>(index_of(s))] = s;
  int32_t id = 0;
  for (Message* m : p.m_messages) {
    SolMsg* sm = morvik::mem_new<SolMsg>(SolMsg::SITE, m, m->m_msg_id, ++id, -1, 0);
    // Start times repeat every 50 messages: id 1 gives 100, id 49 gives 4900, id 50 gives 0.
    sm->m_time = 100 * (id % 50);
    sm->m_phase = sol.m_phases(sol.m_first_phase(m->m_level) + sol.phase_index(1, m->m_level));
    sol.m_solmsgs.append(sm);
    // Taking the first source is enough, as plant() writes one sender per message.
    int from = index_of(m->m_sources.first()->m_switch);
    int to = from;
    for (Receiver* r : m->m_targets) to = std::max(to, index_of(r->m_switch));
    // One message port for each link crossed, on port 1 of the sending side. The last switch only
    // receives, so a broadcast over 1000 switches gives 999 records.
    for (int k = from; k < to; ++k) {
      Port* port = chain[static_cast<size_t>(k)]->find_port(1);
      SolPort* sp = port->m_sol_port;
      // Messages that cross the same link share one SolPort. A new one is numbered with the count
      // before it is appended, so numbers start at 0.
      if (!sp) sp = sol.m_solports.append(morvik::mem_new<SolPort>(SolPort::SITE, port, sol.m_solports.count()));
      MsgPort* mp = morvik::mem_new<MsgPort>(MsgPort::SITE, sm, sp, 0, 0, 0, m->m_duration);
      // Two hops after the sender the offset is 2 * 2650 = 5300.
      mp->m_time = sm->m_time + HOP * (k - from);
      sol.m_msgports.append(mp);
    }
  }
}

double ms_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

int main(int argc, char** argv) {
  int switches = argc > 1 ? std::atoi(argv[1]) : 1000;
  int messages = argc > 2 ? std::atoi(argv[2]) : 2000;
  int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
  if (switches < 16 || messages < 1 || rounds < 1) {
    std::fprintf(stderr, "usage: bench_output [switches >= 16] [messages] [rounds]\n");
    return 2;
  }
  std::string text = plant(switches, messages);
  for (int round = 0; round < rounds; ++round) {
    ErrorList errors;
    errors.start_root();
    morvik::file input;
    input.open_memory(text.data(), text.size());
    Problem* problem = morvik::mem_new<Problem>(MORVIK_SITE, &input, nullptr, nullptr, nullptr, nullptr);
    int result = read_planning_input();
    if (result != 0 && result != -7) {
      std::fprintf(stderr, "reading failed with %d\n", result);
      return 1;
    }
    canonize_input(*problem);
    Solution* solution = morvik::mem_new<Solution>(MORVIK_SITE);
    schedule(*problem, *solution);
    solution->m_state = Solution::SCHEDULED;
    Digests* digests = morvik::mem_new<Digests>(MORVIK_SITE);
    digests->compute_input_digest();
    digests->options_digest(false, 1, 'd');
    canonize_output(*solution);
    auto t0 = std::chrono::steady_clock::now();
    digests->solution_output_digest();
    double digest_ms = ms_since(t0);
    t0 = std::chrono::steady_clock::now();
    char* out = nullptr;
    int len = 0;
    write_planning_output(&out, &len);
    double write_ms = ms_since(t0);
    int hops = solution->m_msgports.count();
    std::string fingerprint = digests->output_digest();
    std::free(out);
    morvik::mem_delete(digests);
    t0 = std::chrono::steady_clock::now();
    morvik::mem_delete(solution);
    morvik::mem_delete(problem);
    double teardown_ms = ms_since(t0);
    std::printf("round %d: %d message ports, fingerprint %.1f ms, %d bytes written in %.1f ms, "
                "teardown %.1f ms, output fingerprint %s\n",
                round + 1, hops, digest_ms, len, write_ms, teardown_ms, fingerprint.c_str());
  }
  return 0;
}
