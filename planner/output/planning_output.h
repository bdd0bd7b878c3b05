// The planning output document: write_planning_output writes a scheduled solution (state 5,
// after the solution's canonical order and the output fingerprint) as the IRT_PlanningOutput
// document through one PlanningOutputWriter, to the Problem's output stream or into memory.
// Invariant: once it has started, the scheduler's time accessors refuse to run for the rest of
// the job, and each switch's extra transmit ports stand on its port list.
#ifndef PLANNER_PLANNING_OUTPUT_H
#define PLANNER_PLANNING_OUTPUT_H

// text and len may be null; given, they receive a malloc'ed copy of the in-memory document
// without terminator and its length (empty when the document went to a stream).
void write_planning_output(char** text, int* len);

#endif
