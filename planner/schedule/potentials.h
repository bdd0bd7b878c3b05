// Potentials and merging of one phase (members of Scheduler in potentials.cpp): the longest
// paths over the phase's message order, their incremental update with an undo stack, and the
// merging of neighbouring records of one message id. Invariant: after longest_paths the span is
// the head of the end dummy and the tail of the start dummy, and no message has negative slack.
#ifndef PLANNER_POTENTIALS_H
#define PLANNER_POTENTIALS_H

// The two potentials of a message: the head (earliest start) and the tail (the longest path
// from its send time to the end of the phase).
const int HEAD = 0;
const int TAIL = 1;

#endif
