// Reader benchmark: the reader alone on the large document shapes that once took it quadratic
// time: a line of switches and messages, one long text value, one DFP frame of many subframes
// (outbound and inbound), a Proxy hub with many links, a switch with many synchronisation ports,
// and many <Messages> sections over many links. Each shape is generated in memory, read as a job
// reads it, and its wall time printed with the reader's result and the notices it gave.
// Usage: bench_reader [scale percent, 100 = the sizes below] [rounds] [shape number, 1 = the
// first; all without]. It measures only; nothing here decides a planning result.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Morvik/file.h"
#include "planner/input/xml_reader.h"
#include "planner/model/error.h"
#include "planner/model/problem.h"

namespace {

std::string globals(const std::string& max_phases = "1,2,4") {
  return "<?xml version=\"1.0\"?>\n"
         "<IRT_PlanningInput Name=\"bench\" Description=\"reader shapes\">\n<Globals>\n"
         "<MinInterLsduGap>960</MinInterLsduGap>\n<Reductions>1,2,4</Reductions>\n"
         "<MaxPhases>" +
         max_phases +
         "</MaxPhases>\n<ByteLengthFactor>80</ByteLengthFactor>\n"
         "<FramePreamble>8</FramePreamble>\n<FrameHeader>22</FrameHeader>\n"
         "<FrameTrailer>4</FrameTrailer>\n<FrameMinDataLength>40</FrameMinDataLength>\n"
         "<SFCRC16>2</SFCRC16>\n<SFEndDelimiter>1</SFEndDelimiter>\n"
         "<SFFrameAppendix>2</SFFrameAppendix>\n</Globals>\n";
}

std::string switch_types() {
  std::string s = "<SwitchTypes>\n<SwitchType Name=\"T\">\n";
  s += "<PeerToPeerJitter>0</PeerToPeerJitter>\n<SFCRC16>true</SFCRC16>\n";
  s += "<ForwardingMode>Absolute</ForwardingMode>\n<Ports>\n";
  for (int p = 0; p < 4; ++p)
    s += "<Port Nr=\"" + std::to_string(p) + "\" RxDelay=\"100\" TxDelay=\"50\"/>\n";
  s += "</Ports>\n</SwitchType>\n<SwitchType Name=\"P\">\n";
  s += "<PeerToPeerJitter>0</PeerToPeerJitter>\n<SFCRC16>true</SFCRC16>\n<Proxy>true</Proxy>\n";
  s += "<ForwardingMode>Relative</ForwardingMode>\n<Ports>\n</Ports>\n</SwitchType>\n";
  s += "</SwitchTypes>\n";
  return s;
}

std::string switch_line(const char* prefix, int n) {
  std::string s = "<Switches>\n";
  for (int i = 0; i < n; ++i)
    s += "<Switch Name=\"" + std::string(prefix) + std::to_string(i) +
         "\" Type=\"T\" BridgeDelay=\"2000\"/>\n";
  s += "</Switches>\n<Links>\n";
  for (int i = 1; i < n; ++i)
    s += "<Link From=\"" + std::string(prefix) + std::to_string(i - 1) + ",1\" To=\"" + prefix +
         std::to_string(i) + ",0\" LinkDelay=\"500\"/>\n";
  s += "</Links>\n";
  return s;
}

std::string message(int id, const std::string& from, const std::string& to) {
  return "<Message MsgId=\"" + std::to_string(id) + "\" MsgDetail=\"0\" Length=\"40\">\n" +
         "<Reduction>1</Reduction>\n<Sender Switch=\"" + from + "\"/>\n<Receiver Switch=\"" + to +
         "\"/>\n</Message>\n";
}

const char* const END = "</IRT_PlanningInput>\n";

// A line of n switches, listed in a scrambled order, and n messages between them.
std::string line(int n) {
  std::string s = globals() + switch_types() + "<Topology>\n<Switches>\n";
  for (int i = 0; i < n; ++i) {
    int k = (int)(((long long)i * 7919) % n);
    s += "<Switch Name=\"S" + std::to_string(k) + "\" Type=\"T\" BridgeDelay=\"2000\"/>\n";
  }
  s += "</Switches>\n<Links>\n";
  for (int i = 1; i < n; ++i)
    s += "<Link From=\"S" + std::to_string(i - 1) + ",1\" To=\"S" + std::to_string(i) +
         ",0\" LinkDelay=\"500\"/>\n";
  s += "</Links>\n</Topology>\n<Messages>\n";
  for (int m = 0; m < n; ++m) {
    int a = (int)(((long long)m * 131) % n);
    int b = (int)(((long long)m * 977 + 1) % n);
    if (a == b) b = (b + 1) % n;
    s += message(n - m, "S" + std::to_string(a), "S" + std::to_string(b));
  }
  return s + "</Messages>\n" + END;
}

// A MaxPhases text of about bytes bytes ("1,1,1,..."); the list is refused (notice 17), the
// reading goes on.
std::string long_text(size_t bytes) {
  std::string items;
  items.reserve(bytes + 2);
  while (items.size() < bytes) items += "1,";
  return globals(items) + END;
}

// One DFP frame of n subframes: outbound from D0 to one new receiver each, or inbound from one
// new sender each to D0.
std::string dfp_frame(int n, bool outbound) {
  std::string s = globals() + switch_types() + "<Topology>\n" + switch_line("D", n + 1) +
                  "</Topology>\n<Messages>\n";
  const char* direction = outbound ? "outbound" : "inbound";
  for (int k = 0; k < n; ++k) {
    std::string other = "D" + std::to_string(1 + (int)(((long long)k * 7919) % n));
    s += "<Message MsgId=\"9\" MsgDetail=\"0\" Length=\"4\" SFId=\"" + std::to_string(k + 1) +
         "\">\n<Reduction>1</Reduction>\n<Phase>1</Phase>\n<Direction>" + direction +
         "</Direction>\n";
    if (outbound)
      s += "<Sender Switch=\"D0\"/>\n<Receiver Switch=\"" + other + "\"/>\n</Message>\n";
    else
      s += "<Sender Switch=\"" + other + "\"/>\n<Receiver Switch=\"D0\"/>\n</Message>\n";
  }
  return s + "</Messages>\n" + END;
}

// A Proxy hub with n links, one on each of its port numbers.
std::string proxy_hub(int n) {
  std::string s = globals() + switch_types() + "<Topology>\n<Switches>\n";
  s += "<Switch Name=\"HUB\" Type=\"P\" BridgeDelay=\"0\"/>\n";
  for (int i = 0; i < n; ++i)
    s += "<Switch Name=\"E" + std::to_string(i) + "\" Type=\"T\" BridgeDelay=\"100\"/>\n";
  s += "</Switches>\n<Links>\n";
  for (int i = 0; i < n; ++i)
    s += "<Link From=\"HUB," + std::to_string(i) + "\" To=\"E" + std::to_string(i) +
         ",0\" LinkDelay=\"10\"/>\n";
  return s + "</Links>\n</Topology>\n" + END;
}

// A Proxy switch with n synchronisation ports.
std::string sync_ports(int n) {
  std::string numbers;
  for (int i = 0; i < n; ++i) numbers += (i ? "," : "") + std::to_string(i);
  return globals() + switch_types() + "<Topology>\n<Switches>\n<Switch Name=\"A\" Type=\"P\" " +
         "BridgeDelay=\"0\" AdditionalTxPortsSync=\"" + numbers + "\"/>\n</Switches>\n" +
         "</Topology>\n" + END;
}

// n <Messages> sections of one message each over a line of n switches.
std::string sections(int n) {
  std::string s = globals() + switch_types() + "<Topology>\n" + switch_line("L", n + 1) +
                  "</Topology>\n";
  for (int k = 0; k < n; ++k)
    s += "<Messages>\n" +
         message(k + 1, "L" + std::to_string(k), "L" + std::to_string((k + 5) % (n + 1))) +
         "</Messages>\n";
  return s + END;
}

struct outcome {
  int result;
  int notices;
  double seconds;
};

outcome read_once(const std::string& text) {
  FILE* sink = tmpfile();
  outcome o = {0, 0, 0};
  auto t0 = std::chrono::steady_clock::now();
  {
    ErrorList errors(sink, "bench");
    errors.start_root();
    morvik::file input;
    input.open_memory(text.data(), text.size());
    Problem problem(&input, nullptr, nullptr, nullptr, nullptr);
    try {
      o.result = read_planning_input();
    } catch (const char*) {
      o.result = 1;  // a terminating notice; no shape here should give one
    }
  }
  o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  fflush(sink);
  rewind(sink);
  char buffer[4096];
  size_t n;
  std::string document;
  while ((n = fread(buffer, 1, sizeof buffer, sink)) > 0) document.append(buffer, n);
  fclose(sink);
  for (size_t at = 0; (at = document.find("<Notice", at)) != std::string::npos; ++at) ++o.notices;
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  int scale = argc > 1 ? atoi(argv[1]) : 100;
  int rounds = argc > 2 ? atoi(argv[2]) : 3;
  int only = argc > 3 ? atoi(argv[3]) : 0;
  if (scale < 1 || rounds < 1) {
    fprintf(stderr, "usage: %s [scale percent >= 1] [rounds >= 1]\n", argv[0]);
    return 2;
  }
  auto sized = [scale](int n) { return n * scale / 100 > 2 ? n * scale / 100 : 2; };
  const struct {
    const char* name;
    std::string text;
    double target;  // seconds at scale 100; 0 when there is none
  } shapes[] = {
      {"line of switches and messages", line(sized(100000)), 1.0},
      {"one text value of 1 MB", long_text((size_t)sized(1000000)), 0.05},
      {"DFP frame, outbound subframes", dfp_frame(sized(40000), true), 1.0},
      {"DFP frame, inbound subframes", dfp_frame(sized(40000), false), 1.0},
      {"Proxy hub links", proxy_hub(sized(80000)), 0},
      {"synchronisation ports", sync_ports(sized(80000)), 0},
      {"Messages sections over links", sections(sized(40000)), 0},
  };
  printf("scale %d%%, best of %d rounds\n", scale, rounds);
  int number = 0;
  for (const auto& shape : shapes) {
    if (only && ++number != only) continue;
    outcome best = {0, 0, 1e9};
    for (int r = 0; r < rounds; ++r) {
      outcome o = read_once(shape.text);
      if (o.seconds < best.seconds) best = o;
    }
    printf("%-32s %9zu bytes  result %3d  notices %6d  %8.4f s", shape.name, shape.text.size(),
           best.result, best.notices, best.seconds);
    if (shape.target > 0 && scale == 100)
      printf("  (target %.3f s: %s)", shape.target, best.seconds < shape.target ? "met" : "MISSED");
    printf("\n");
  }
  return 0;
}
