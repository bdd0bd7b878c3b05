// The pieces of the generated plants that the benchmark programs share: the document's head with
// the planning <Globals>, the one planning switch type, the backbone ring whose switches each feed
// a line of devices, the command line of switches, messages and rounds, and the wall-clock step
// time. Every piece returns exactly the text the programs wrote before it was shared, so the
// documents, their sizes and the digests the programs print stay comparable across changes.
#ifndef BENCH_PLANT_H
#define BENCH_PLANT_H

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace bench {

// Devices behind each backbone switch of a ring of lines.
const int LINE = 9;

inline std::string name(int i) { return "S" + std::to_string(i); }

// The XML declaration, <IRT_PlanningInput> and its <Globals>, which every planning plant shares.
inline std::string planning_head(const char* description) {
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  s += std::string("<IRT_PlanningInput Name=\"bench\" Description=\"") + description +
       "\">\n<Globals>\n";
  s += "<MinInterLsduGap>960</MinInterLsduGap>\n<Reductions>1,2,4,8</Reductions>\n";
  s += "<MaxPhases>1,2,4,8</MaxPhases>\n<ByteLengthFactor>80</ByteLengthFactor>\n";
  s += "<FramePreamble>8</FramePreamble>\n<FrameHeader>22</FrameHeader>\n";
  s += "<FrameTrailer>4</FrameTrailer>\n<FrameMinDataLength>40</FrameMinDataLength>\n";
  s += "</Globals>\n";
  return s;
}

// <SwitchTypes> with the one planning switch type "T" of ports 0 .. ports - 1, then the opening
// of <Topology> and <Switches>.
inline std::string planning_switch_types(int ports) {
  std::string s = "<SwitchTypes>\n<SwitchType Name=\"T\">\n";
  s += "<PeerToPeerJitter>0</PeerToPeerJitter>\n<SFCRC16>false</SFCRC16>\n";
  s += "<ForwardingMode>Absolute</ForwardingMode>\n<Ports>\n";
  for (int p = 0; p < ports; ++p)
    s += "<Port Nr=\"" + std::to_string(p) + "\" RxDelay=\"100\" TxDelay=\"50\"/>\n";
  s += "</Ports>\n</SwitchType>\n</SwitchTypes>\n<Topology>\n<Switches>\n";
  return s;
}

// The number of backbone switches of a ring of lines for about switches switches; at least 3.
inline int ring_size(int switches) {
  int ring = switches / (LINE + 1);
  return ring < 3 ? 3 : ring;
}

// The links of a ring of lines. Ring switch r is S(r * 10); its devices S(r * 10 + 1) ..
// S(r * 10 + 9) form a line. The ring link of switch r has the delay 400 + step * (r % 3).
inline std::string ring_of_lines_links(int ring, int step) {
  std::string s;
  for (int r = 0; r < ring; ++r) {
    int a = r * (LINE + 1);
    int b = ((r + 1) % ring) * (LINE + 1);
    s += "<Link From=\"" + name(a) + ",1\" To=\"" + name(b) + ",0\" LinkDelay=\"" +
         std::to_string(400 + step * (r % 3)) + "\"/>\n";
    s += "<Link From=\"" + name(a) + ",2\" To=\"" + name(a + 1) + ",0\" LinkDelay=\"500\"/>\n";
    for (int d = 1; d < LINE; ++d)
      s += "<Link From=\"" + name(a + d) + ",1\" To=\"" + name(a + d + 1) +
           ",0\" LinkDelay=\"500\"/>\n";
  }
  return s;
}

// [switches >= 2] [messages >= 1] [rounds >= 1], defaults 1000, 2000 and rounds; false after the
// usage line on standard error, which ends with more (the program's own arguments).
struct PlantArguments {
  int switches;
  int messages;
  int rounds;
};
inline bool plant_arguments(int argc, char** argv, int rounds, const char* more,
                            PlantArguments& a) {
  a.switches = argc > 1 ? atoi(argv[1]) : 1000;
  a.messages = argc > 2 ? atoi(argv[2]) : 2000;
  a.rounds = argc > 3 ? atoi(argv[3]) : rounds;
  if (a.switches < 2 || a.messages < 1 || a.rounds < 1) {
    fprintf(stderr, "usage: %s [switches >= 2] [messages >= 1] [rounds >= 1]%s\n", argv[0], more);
    return false;
  }
  return true;
}

// The line that names the plant a program measures.
inline void print_plant(const PlantArguments& a, const std::string& text) {
  printf("plant: %d switches, %d messages, %zu bytes\n", a.switches, a.messages, text.size());
}

inline double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace bench

#endif
