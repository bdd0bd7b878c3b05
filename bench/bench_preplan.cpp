// Preplanning benchmark: generates a plant of N switches (a backbone ring of IO controllers, each
// feeding a line of IO devices assigned to it) and M messages (an inbound and an outbound message
// per device, the rest between backbone switches with a redundant receiver), reads it, puts it
// into canonical order, checks reachability, routes it, preplans it and writes the preplanning
// document, and prints the wall time of each step with a summary (groups, frames, the document's
// digest) that shows whether a change kept the result. Usage: bench_preplan [switches] [messages]
// [rounds]. It measures only; nothing here decides a planning result.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Morvik/file.h"
#include "Morvik/md5.h"
#include "planner/input/xml_reader.h"
#include "planner/model/canonical.h"
#include "planner/model/error.h"
#include "planner/model/preplanner.h"
#include "planner/model/problem.h"
#include "planner/model/solution.h"
#include "planner/output/digests.h"
#include "planner/output/output.h"
#include "planner/route/router.h"
#include "bench/bench_plant.h"

namespace {

using bench::LINE;
using bench::name;

// Builds one message with one sender and one receiver. A redundant one gets a second id 1000000
// higher, so id 5 is paired with 1000005; the two ranges stay apart while ids do not exceed
// 1000000.
std::string message(int id, int from, int to, int length, bool redundant) {
  std::string s = "<Message MsgId=\"" + std::to_string(id) + "\"";
  if (redundant) s += " RedundantMsgId=\"" + std::to_string(id + 1000000) + "\"";
  s += " MsgDetail=\"0\" Length=\"" + std::to_string(length) + "\" WatchdogFactor=\"3\">\n";
  s += "<Sender Switch=\"" + name(from) + "\"/>\n<Receiver Switch=\"" + name(to) + "\"" +
       (redundant ? " Redundancy=\"2\"" : "") + "/>\n</Message>\n";
  return s;
}

std::string plant(int switches, int messages) {
  int ring = bench::ring_size(switches);
  int total = ring * (LINE + 1);
  std::string s;
  s.reserve((size_t)switches * 200 + (size_t)messages * 300);
  s += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  s += "<IRT_PreplanningInput Name=\"bench\" Description=\"generated plant\">\n<Globals>\n";
  s += "<MinInterLsduGap>960</MinInterLsduGap>\n<Reductions>1,2,4,8</Reductions>\n";
  s += "<MaxPhases>1,2,4,8</MaxPhases>\n<ByteLengthFactor>80</ByteLengthFactor>\n";
  s += "<MaxSizeRED>1000000</MaxSizeRED>\n<FrameHeader>22</FrameHeader>\n";
  s += "<FrameTrailer>4</FrameTrailer>\n<FrameMinDataLength>40</FrameMinDataLength>\n";
  s += "<SFFrameAppendix>2</SFFrameAppendix>\n<SFCRC16>2</SFCRC16>\n";
  s += "<SFEndDelimiter>2</SFEndDelimiter>\n<MaxPackgroupSwitches>4</MaxPackgroupSwitches>\n";
  s += "</Globals>\n<SwitchTypes>\n";
  for (const char* type : {"Ctrl", "Dev"}) {
    s += std::string("<SwitchType Name=\"") + type + "\">\n<SFCRC16>true</SFCRC16>\n";
    s += "<SupportsDfpInRing>true</SupportsDfpInRing>\n<MaxDfpFrames>64</MaxDfpFrames>\n";
    s += "<StartupMode>Advanced</StartupMode>\n<MaxBridgeDelay>3000</MaxBridgeDelay>\n";
    s += "<MaxBridgeDelayFFW>2000</MaxBridgeDelayFFW>\n<ForwardingMode>Absolute</ForwardingMode>\n";
    s += "<MinFSO>1000</MinFSO>\n<Ports>\n";
    for (int p = 0; p < 4; ++p)
      s += "<Port Nr=\"" + std::to_string(p) + "\" RxDelay=\"100\" TxDelay=\"50\"/>\n";
    s += "</Ports>\n</SwitchType>\n";
  }
  s += "</SwitchTypes>\n<Topology>\n<Switches>\n";
  for (int i = 0; i < total; ++i) {
    int controller = i - i % (LINE + 1);
    if (i == controller)
      s += "<Switch Name=\"" + name(i) + "\" Type=\"Ctrl\" DfpController=\"true\"/>\n";
    else
      s += "<Switch Name=\"" + name(i) + "\" Type=\"Dev\" DfpDevice=\"true\" AssignedController=\"" +
           name(controller) + "\"/>\n";
  }
  s += "</Switches>\n<Links>\n";
  s += bench::ring_of_lines_links(ring, 0);
  s += "</Links>\n</Topology>\n<Messages>\n";
  int id = 1;
  for (int i = 0; i < total && id <= messages; ++i) {
    int controller = i - i % (LINE + 1);
    if (i == controller) continue;
    s += message(id++, i, controller, 10 + i % 20, false);
    if (id <= messages) s += message(id++, controller, i, 12 + i % 17, false);
  }
  for (int k = 0; id <= messages; ++k) {
    int from = (k % ring) * (LINE + 1);
    int to = ((k * 7 + 1) % ring) * (LINE + 1);
    if (to == from) to = ((k + 1) % ring) * (LINE + 1);
    s += message(id++, from, to, 40, true);
  }
  s += "</Messages>\n</IRT_PreplanningInput>\n";
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  bench::PlantArguments args;
  if (!bench::plant_arguments(argc, argv, 3, "", args)) return 2;
  std::string text = plant(args.switches, args.messages);
  bench::print_plant(args, text);
  for (int r = 0; r < args.rounds; ++r) {
    FILE* sink = fopen("/dev/null", "w");
    {
      Digests digests;
      digests.options_digest(false, 1, 'd');
      ErrorList errors(sink, "bench");
      errors.start_root();
      morvik::file input;
      input.open_memory(text.data(), text.size());
      Problem problem(&input, nullptr, nullptr, nullptr, nullptr);
      problem.m_preplan = true;
      Preplanner preplanner;
      Preplanner::reset_numbering();
      int result = read_preplanning_input();
      canonize_input(problem);
      digests.compute_input_digest();
      Solution solution;
      auto t0 = std::chrono::steady_clock::now();
      preplanner.check_reachability();
      double reach_s = bench::seconds_since(t0);
      t0 = std::chrono::steady_clock::now();
      route_messages();
      double route_s = bench::seconds_since(t0);
      t0 = std::chrono::steady_clock::now();
      if (solution.m_state == Solution::ROUTED) preplanner.run();
      double run_s = bench::seconds_since(t0);
      t0 = std::chrono::steady_clock::now();
      char* document = nullptr;
      int length = 0;
      if (solution.m_state == Solution::PREPLANNED) {
        digests.preplanner_output_digest();
        write_preplanning_output(&document, &length);
      }
      double write_s = bench::seconds_since(t0);
      morvik::md5 context;
      if (document) context.update(document, (size_t)length);
      free(document);
      int groups = 0;
      for (SwitchGroup* g : preplanner.m_groups) groups += g->m_valid ? 1 : 0;
      printf("round %d: read %d, state %d, dfp messages %d, groups %d, frames %d, document %s; "
             "reachability %.4f s, routing %.4f s, preplanning %.4f s, writing %.4f s\n",
             r, result, solution.m_state, preplanner.m_messages.count(), groups,
             preplanner.m_frames.count(), context.hex_digest(), reach_s, route_s, run_s, write_s);
    }
    fclose(sink);
  }
  return 0;
}
