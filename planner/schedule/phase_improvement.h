// The improvement of one phase after its level's initial schedule (Scheduler::improve_phase and
// its steps in phase_improvement.cpp): critical messages are taken out and put back where the
// phase grows least, or merged with a record of the same id, as long as the phase gets shorter.
// Invariant: a rejected move is rolled back exactly (entries at their saved places, potentials
// from the undo stack).
#ifndef PLANNER_PHASE_IMPROVEMENT_H
#define PLANNER_PHASE_IMPROVEMENT_H

#include <cstdint>

// Positions of the message order are spaced by this much, so that a message can be put back
// at a midpoint without renumbering.
const int32_t POSITION_STEP = 8;

// Bit of the problem's trace level that times each step of the improvement separately.
const int TRACE_STEP_TIMERS = 16;

#endif
