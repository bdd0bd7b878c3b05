// The canonical order of the problem: right after reading, canonize_input sorts the switch types,
// switches, each switch's ports, the links, the messages and each message's senders and receivers
// by names, port numbers and message ids, so that fingerprints and every later walk over the
// lists do not depend on the order of the input document.
// Invariant: only the list sort relinks here; elements of equal keys stand as it leaves them.
#ifndef PLANNER_CANONICAL_H
#define PLANNER_CANONICAL_H

#include "planner/problem.h"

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

#endif
