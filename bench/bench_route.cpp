// Routing benchmark: generates a plant of N switches (a backbone ring, each ring switch feeding a
// line of devices) and M messages (one receiver, two receivers, a redundant receiver, several
// senders), reads it, puts it into canonical order and routes it, and prints the wall time of
// routing with a summary of the result (trees, message ports, maximum traffic) that shows whether
// a change kept the routes. Usage: bench_route [switches] [messages] [rounds] [full|bounded];
// with "full" every tree search runs over the whole graph, as before the searches were bounded;
// with "bounded" no first-pass search is served from its root's search run to the end.
// bench_route --input FILE [rounds] [full|bounded] routes a planning input document instead.
// It measures only; nothing here decides a planning result.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Morvik/file.h"
#include "Morvik/md5.h"
#include "planner/input/xml_reader.h"
#include "planner/model/canonical.h"
#include "planner/model/error.h"
#include "planner/model/problem.h"
#include "planner/model/solution.h"
#include "planner/route/router.h"
#include "bench/bench_plant.h"

namespace {

using bench::LINE;
using bench::name;

std::string plant(int switches, int messages) {
  int ring = bench::ring_size(switches);
  std::string s;
  s.reserve((size_t)switches * 200 + (size_t)messages * 300);
  s += bench::planning_head("generated plant");
  s += bench::planning_switch_types(4);
  int total = ring * (LINE + 1);
  for (int i = 0; i < total; ++i)
    s += "<Switch Name=\"" + name(i) + "\" Type=\"T\" BridgeDelay=\"2000\"/>\n";
  s += "</Switches>\n<Links>\n";
  s += bench::ring_of_lines_links(ring, 50);
  s += "</Links>\n</Topology>\n<Messages>\n";
  for (int m = 0; m < messages; ++m) {
    int from = (int)(((long long)m * 131) % total);
    int to = (int)(((long long)m * 977 + 1) % total);
    if (to == from) to = (to + 1) % total;
    int other = (int)(((long long)m * 389 + 7) % total);
    if (other == from || other == to) other = (other + 2) % total;
    if (other == from || other == to) other = (other + 2) % total;
    int kind = m % 10;
    std::string id = std::to_string(messages - m);
    std::string head = "<Message MsgId=\"" + id + "\"";
    if (kind == 3) head += " RedundantMsgId=\"" + std::to_string(messages + 1 + m) + "\"";
    s += head + " MsgDetail=\"0\" Length=\"40\">\n";
    s += "<Reduction>" + std::to_string(1 << (m % 4)) + "</Reduction>\n";
    if (kind == 5) s += "<ShareEdges>true</ShareEdges>\n";
    s += "<Sender Switch=\"" + name(from) + "\"/>\n";
    if (kind == 7) s += "<Sender Switch=\"" + name(other) + "\"/>\n";
    if (kind == 3)
      s += "<Receiver Switch=\"" + name(to) + "\" Redundancy=\"2\"/>\n";
    else
      s += "<Receiver Switch=\"" + name(to) + "\"/>\n";
    if (kind == 1 || kind == 5) s += "<Receiver Switch=\"" + name(other) + "\"/>\n";
    s += "</Message>\n";
  }
  s += "</Messages>\n</IRT_PlanningInput>\n";
  return s;
}

// A digest of every MsgPort's message, port and offset: equal digests, equal routes.
std::string route_digest(const Solution& solution) {
  morvik::md5 context;
  for (const MsgPort* x : solution.m_msgports) {
    int32_t words[4] = {x->mess()->m_msg_id, x->mess()->m_id, x->port()->orig()->m_index,
                        x->m_delta};
    context.update(words, sizeof words);
  }
  return context.hex_digest();
}

// The whole document, or false when it cannot be read.
bool read_document(const char* name, std::string& text) {
  FILE* f = fopen(name, "rb");
  if (!f) return false;
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  bool ok = ferror(f) == 0;
  fclose(f);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  bench::PlantArguments args;
  std::string text;
  bool full = false;
  bool root_trees = true;
  if (argc > 2 && std::string(argv[1]) == "--input") {
    args.rounds = argc > 3 ? atoi(argv[3]) : 3;
    full = argc > 4 && std::string(argv[4]) == "full";
    root_trees = !(argc > 4 && std::string(argv[4]) == "bounded");
    if (args.rounds < 1 || !read_document(argv[2], text)) {
      fprintf(stderr, "usage: %s --input FILE [rounds >= 1] [full|bounded]\n", argv[0]);
      return 2;
    }
    printf("input: %s, %zu bytes\n", argv[2], text.size());
  } else {
    full = argc > 4 && std::string(argv[4]) == "full";
    root_trees = !(argc > 4 && std::string(argv[4]) == "bounded");
    if (!bench::plant_arguments(argc, argv, 3,
                                " [full|bounded] | --input FILE [rounds] [full|bounded]", args))
      return 2;
    text = plant(args.switches, args.messages);
    bench::print_plant(args, text);
  }
  set_router_bounded_search(!full);
  set_router_root_trees(!full && root_trees);
  for (int r = 0; r < args.rounds; ++r) {
    FILE* sink = fopen("/dev/null", "w");
    double route_s = 0;
    int result = 0;
    {
      ErrorList errors(sink, "bench");
      errors.start_root();
      morvik::file input;
      input.open_memory(text.data(), text.size());
      Problem problem(&input, nullptr, nullptr, nullptr, nullptr);
      result = read_planning_input();
      canonize_input(problem);
      Solution solution;
      auto t0 = std::chrono::steady_clock::now();
      route_messages();
      route_s = bench::seconds_since(t0);
      BoundedSearchCounts counts = router_bounded_counts();
      printf("searches so far: trees from a root's search %lld, towards a shared target %lld, "
             "bounded %lld, in full %lld; flows bounded %lld, in full %lld\n",
             static_cast<long long>(router_root_tree_searches()),
             static_cast<long long>(router_target_tree_searches()),
             static_cast<long long>(counts.kept), static_cast<long long>(counts.full),
             static_cast<long long>(counts.flow_kept), static_cast<long long>(counts.flow_full));
      printf("round %d: read %d, state %d, trees %d, msgports %d, bottlenecks %d, max traffic "
             "%.1f, routes %s, routing %.4f s\n",
             r, result, solution.m_state, solution.m_solmsgs.count(),
             solution.m_msgports.count(), solution.m_bottlenecks.count(),
             solution.m_max_traffic, route_digest(solution).c_str(), route_s);
    }
    fclose(sink);
  }
  return 0;
}
