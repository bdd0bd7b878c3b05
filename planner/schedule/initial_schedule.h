// The initial schedule of one reduction level of one component: a list scheduling through a
// splay-tree queue of phase candidates (Scheduler::initial_schedule). These are the two orders it
// depends on. Invariant: candidate_less is not a strict order; among equal candidates the one
// inserted last is taken first, so only the splay queue's exact steps give the schedule.
#ifndef PLANNER_INITIAL_SCHEDULE_H
#define PLANNER_INITIAL_SCHEDULE_H

class MyMsgPrt;
class PhaseCandidate;

// Candidate a is taken before b.
bool candidate_less(const PhaseCandidate* a, const PhaseCandidate* b);

// A message's entries by the name of the port's switch, then the port number.
struct ByPort {
  bool less_than(const MyMsgPrt* a, const MyMsgPrt* b) const;
};

#endif
