// Reading benchmark: generates a plant of N switches (a chain with side branches) and M messages,
// then reads it from memory and puts it into canonical order, as a job does before routing, and
// prints the wall time of each step. Usage: bench_read_input [switches] [messages] [rounds].
// It measures only; nothing here decides a planning result.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Morvik/file.h"
#include "planner/input/xml_reader.h"
#include "planner/model/canonical.h"
#include "planner/model/error.h"
#include "planner/model/problem.h"
#include "bench/bench_plant.h"

namespace {

std::string plant(int switches, int messages) {
  std::string s;
  s.reserve((size_t)switches * 200 + (size_t)messages * 300);
  s += bench::planning_head("generated plant");
  s += bench::planning_switch_types(4);
  // Listed in a scrambled order, so that the canonical order has work to do.
  for (int i = 0; i < switches; ++i) {
    int k = (int)(((long long)i * 7919) % switches);
    s += "<Switch Name=\"S" + std::to_string(k) + "\" Type=\"T\" BridgeDelay=\"2000\"/>\n";
  }
  s += "</Switches>\n<Links>\n";
  // A chain over ports 0 and 1, and every fourth switch feeds a side branch on port 2.
  for (int i = 1; i < switches; ++i) {
    if (i % 4 == 0 && i >= 8)
      s += "<Link From=\"S" + std::to_string(i - 8) + ",2\" To=\"S" + std::to_string(i) +
           ",0\" LinkDelay=\"500\"/>\n";
    else
      s += "<Link From=\"S" + std::to_string(i - 1) + ",1\" To=\"S" + std::to_string(i) +
           ",0\" LinkDelay=\"500\"/>\n";
  }
  s += "</Links>\n</Topology>\n<Messages>\n";
  for (int m = 0; m < messages; ++m) {
    int from = (int)(((long long)m * 131) % switches);
    int to = (int)(((long long)m * 977 + 1) % switches);
    if (to == from) to = (to + 1) % switches;
    s += "<Message MsgId=\"" + std::to_string(messages - m) + "\" MsgDetail=\"0\" Length=\"40\">\n";
    s += "<Reduction>" + std::to_string(1 << (m % 4)) + "</Reduction>\n";
    s += "<Sender Switch=\"S" + std::to_string(from) + "\"/>\n";
    s += "<Receiver Switch=\"S" + std::to_string(to) + "\"/>\n</Message>\n";
  }
  s += "</Messages>\n</IRT_PlanningInput>\n";
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  bench::PlantArguments args;
  if (!bench::plant_arguments(argc, argv, 5, "", args)) return 2;
  std::string text = plant(args.switches, args.messages);
  bench::print_plant(args, text);
  for (int r = 0; r < args.rounds; ++r) {
    FILE* sink = fopen("/dev/null", "w");
    auto t0 = std::chrono::steady_clock::now();
    double read_s = 0, order_s = 0;
    int result = 0;
    {
      ErrorList errors(sink, "bench");
      errors.start_root();
      morvik::file input;
      input.open_memory(text.data(), text.size());
      Problem problem(&input, nullptr, nullptr, nullptr, nullptr);
      result = read_planning_input();
      read_s = bench::seconds_since(t0);
      auto t1 = std::chrono::steady_clock::now();
      canonize_input(problem);
      order_s = bench::seconds_since(t1);
    }
    fclose(sink);
    printf("round %d: result %d, read %.4f s, canonical order %.4f s, total %.4f s\n", r, result,
           read_s, order_s, bench::seconds_since(t0));
  }
  return 0;
}
