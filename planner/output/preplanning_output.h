// The preplanning output document: write_preplanning_output writes a preplanned solution (state 7,
// after the preplanning output fingerprint) as the IRT_PreplanningOutput document through one
// PlanningOutputWriter, to the Problem's output stream or into memory: the input's settings and
// messages echoed, the calculated values, per switch its bridge delay and the messages passing
// its ports, the switch groups, the DFP frames and the fingerprints.
// Invariant: the document shows which messages pass where, never when; no time is written.
#ifndef PLANNER_PREPLANNING_OUTPUT_H
#define PLANNER_PREPLANNING_OUTPUT_H

// text and len may be null; when both are given they receive a malloc'ed copy of the in-memory
// document without terminator and its length (empty when the document went to a stream).
void write_preplanning_output(char** text, int* len);

#endif
