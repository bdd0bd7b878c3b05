// The canonical orders: right after reading, canonize_input sorts the switch types, switches,
// each switch's ports, the links, the messages and each message's senders and receivers by names,
// port numbers and message ids; before the output fingerprint and document, canonize_output
// sorts the solution's routed messages, used ports, message ports and conflicts. So fingerprints
// and every later walk over the lists do not depend on the order of the input document.
// Invariant: only the list sort relinks here; elements of equal keys stand as it leaves them.
#ifndef PLANNER_CANONICAL_H
#define PLANNER_CANONICAL_H

#include "planner/model/problem.h"

class Solution;
class SolMsg;
class SolPort;
class MsgPort;
class Bottleneck;

// The comparators of the canonical order; each is a strict order, as the list sort demands.
struct SwitchTypeLess {
  bool less_than(const SwitchType* a, const SwitchType* b) const;
};
struct SwitchLess {
  bool less_than(const Switch* a, const Switch* b) const;
};
struct PortLess {
  bool less_than(const Port* a, const Port* b) const;
};
// By source switch name, then target switch name, then source and target port numbers; the
// ends stay as the reader read them (From is the source).
struct LinkLess {
  bool less_than(const Link* a, const Link* b) const;
};
struct MessageLess {
  bool less_than(const Message* a, const Message* b) const;
};
// Senders and receivers, by the names of their switches.
struct StationLess {
  bool less_than(const Station* a, const Station* b) const;
};

// Sorts the problem's lists in place; creates, deletes and changes no element. With a log
// stream the CPU time goes to the log as "cpu time for canonizing input".
void canonize_input(Problem& problem);

// The solution's comparators. A message port sorts by its SolMsg's id, then by the port number
// of its port; a conflict by its message's MsgId, then by the name of its target switch.
bool msgport_less(const MsgPort* a, const MsgPort* b);
bool bottleneck_order_less(const Bottleneck* a, const Bottleneck* b);

// Sorts message ports under msgport_less, equal keys ending exactly where list_sort on the
// records puts them, but from a compact copy of the keys.
void sort_msgports(morvik::islist<MsgPort>& msgports);

// Sorts the solution's SolMsgs (by id), SolPorts (by port number), MsgPorts and Bottlenecks in
// place; the receivers and the phase lists keep their order. With a log stream the CPU time goes
// to the log as "cpu time for canonizing output".
void canonize_output(Solution& solution);

#endif
