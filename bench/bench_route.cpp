// Routing benchmark: generates a plant of N switches (a backbone ring, each ring switch feeding a
// line of devices) and M messages (one receiver, two receivers, a redundant receiver, several
// senders), reads it, puts it into canonical order and routes it, and prints the wall time of
// routing with a summary of the result (trees, message ports, maximum traffic) that shows whether
// a change kept the routes. Usage: bench_route [switches] [messages] [rounds] [full]; with "full"
// every tree search runs over the whole graph, as before the searches were bounded.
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

namespace {

const int LINE = 9;  // devices behind each backbone switch

std::string name(int i) { return "S" + std::to_string(i); }

std::string plant(int switches, int messages) {
  int ring = switches / (LINE + 1);
  if (ring < 3) ring = 3;
  std::string s;
  s.reserve((size_t)switches * 200 + (size_t)messages * 300);
  s += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  s += "<IRT_PlanningInput Name=\"bench\" Description=\"generated plant\">\n<Globals>\n";
  s += "<MinInterLsduGap>960</MinInterLsduGap>\n<Reductions>1,2,4,8</Reductions>\n";
  s += "<MaxPhases>1,2,4,8</MaxPhases>\n<ByteLengthFactor>80</ByteLengthFactor>\n";
  s += "<FramePreamble>8</FramePreamble>\n<FrameHeader>22</FrameHeader>\n";
  s += "<FrameTrailer>4</FrameTrailer>\n<FrameMinDataLength>40</FrameMinDataLength>\n";
  s += "</Globals>\n<SwitchTypes>\n<SwitchType Name=\"T\">\n";
  s += "<PeerToPeerJitter>0</PeerToPeerJitter>\n<SFCRC16>false</SFCRC16>\n";
  s += "<ForwardingMode>Absolute</ForwardingMode>\n<Ports>\n";
  for (int p = 0; p < 4; ++p)
    s += "<Port Nr=\"" + std::to_string(p) + "\" RxDelay=\"100\" TxDelay=\"50\"/>\n";
  s += "</Ports>\n</SwitchType>\n</SwitchTypes>\n<Topology>\n<Switches>\n";
  int total = ring * (LINE + 1);
  for (int i = 0; i < total; ++i)
    s += "<Switch Name=\"" + name(i) + "\" Type=\"T\" BridgeDelay=\"2000\"/>\n";
  s += "</Switches>\n<Links>\n";
  // Ring switch r is S(r * 10); its devices S(r * 10 + 1) .. S(r * 10 + 9) form a line.
  for (int r = 0; r < ring; ++r) {
    int a = r * (LINE + 1);
    int b = ((r + 1) % ring) * (LINE + 1);
    s += "<Link From=\"" + name(a) + ",1\" To=\"" + name(b) + ",0\" LinkDelay=\"" +
         std::to_string(400 + 50 * (r % 3)) + "\"/>\n";
    s += "<Link From=\"" + name(a) + ",2\" To=\"" + name(a + 1) + ",0\" LinkDelay=\"500\"/>\n";
    for (int d = 1; d < LINE; ++d)
      s += "<Link From=\"" + name(a + d) + ",1\" To=\"" + name(a + d + 1) +
           ",0\" LinkDelay=\"500\"/>\n";
  }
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

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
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

}  // namespace

int main(int argc, char** argv) {
  int switches = argc > 1 ? atoi(argv[1]) : 1000;
  int messages = argc > 2 ? atoi(argv[2]) : 2000;
  int rounds = argc > 3 ? atoi(argv[3]) : 3;
  bool full = argc > 4 && std::string(argv[4]) == "full";
  set_router_bounded_search(!full);
  if (switches < 2 || messages < 1 || rounds < 1) {
    fprintf(stderr, "usage: %s [switches >= 2] [messages >= 1] [rounds >= 1] [full]\n", argv[0]);
    return 2;
  }
  std::string text = plant(switches, messages);
  printf("plant: %d switches, %d messages, %zu bytes\n", switches, messages, text.size());
  for (int r = 0; r < rounds; ++r) {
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
      route_s = seconds_since(t0);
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
