// Compaction, the last step of a phase's improvement (Scheduler::compaction in compaction.cpp):
// every hop of every frame moves to the earliest time its previous hop, its predecessor at the
// port and the buffer limit of its switch allow, keeping the order at every port.
// Invariant: compaction only ever moves a time later, and never past the phase's initial span.
#ifndef PLANNER_COMPACTION_H
#define PLANNER_COMPACTION_H

#include <cstdint>

class MyMsgPrt;

// The travel time from an entry's port to the next switch, computed once and cached.
int32_t travel_time(MyMsgPrt* e);

// A message's entries before compaction: the offset, then the name of the port's switch.
struct ByDelta {
  bool less_than(const MyMsgPrt* a, const MyMsgPrt* b) const;
};

#endif
