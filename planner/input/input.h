// What the job may call of reading: one entry per input document, each reading the job's input
// file into its Problem (and, for preplanning, its Preplanner) and returning the reader's result.
// The reader machinery they share is declared in xml_reader.h.
#ifndef PLANNER_INPUT_H
#define PLANNER_INPUT_H

// The planning entry: read_document with parse_planning_input.
int read_planning_input();

// The preplanning entry (preplanning_input.cpp): the planning reader with the preplanning
// handlers of <Globals>, <SwitchTypes>, <Topology> and <Messages>; needs the job's Preplanner.
int read_preplanning_input();
// For a document that read without a fault but had no <Globals>: notice 2 for every setting the
// reader (planning or preplanning) requires of <Globals>, in the order an empty <Globals> names
// them, raised after reading (no Line, no Token); the reader's result for the notices then.
int refuse_missing_globals(bool preplanning);

#endif
