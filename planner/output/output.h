// What the job may call of writing: one entry per output document, each writing through one
// PlanningOutputWriter (output_writer.h) to the Problem's output stream or into memory. text and
// len may be null; given, they receive a malloc'ed copy of the in-memory document without
// terminator and its length (empty when the document went to a stream).
#ifndef PLANNER_OUTPUT_H
#define PLANNER_OUTPUT_H

#include <vector>

class MsgPort;

// The Solution's message ports in list order. The list's records lie scattered, so a walk of
// the list waits on each record in turn: the output fingerprint and the writer walk one copy,
// taken once after the canonical order.
std::vector<MsgPort*> solution_hops();

// A scheduled solution (state 5, after the solution's canonical order and the output
// fingerprint) as the IRT_PlanningOutput document. Invariant: once it has started, the
// scheduler's time accessors refuse to run for the rest of the job, and each switch's extra
// transmit ports stand on its port list.
void write_planning_output(char** text, int* len);
// The same, the writer taking over hops, the copy of solution_hops made for this solution.
void write_planning_output(char** text, int* len, std::vector<MsgPort*>&& hops);

// A preplanned solution (state 7, after the preplanning output fingerprint) as the
// IRT_PreplanningOutput document: the input's settings and messages echoed, the calculated
// values, per switch its bridge delay and the messages passing its ports, the switch groups, the
// DFP frames and the fingerprints. Invariant: the document shows which messages pass where,
// never when; no time is written.
void write_preplanning_output(char** text, int* len);

#endif
