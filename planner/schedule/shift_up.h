// The last passes of the scheduler (members of Scheduler in shift_up.cpp): the shift-up of every
// frame to its latest time when StartAlignedBorder is false, the final schedule check and the
// clean-up of the solution's records. Invariant: the shift-up never moves an entry before the
// time compaction gave it, so every constraint compaction met still holds.
#ifndef PLANNER_SHIFT_UP_H
#define PLANNER_SHIFT_UP_H

class MsgPort;

// The clean-up order of the solution's message ports: the message's MsgId; for one message the
// port (switch name, port number), then the send time, then the phase number.
struct CleanUpOrder {
  bool less_than(const MsgPort* a, const MsgPort* b) const;
};

#endif
