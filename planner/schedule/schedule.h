// The scheduler's entry: turns the routed Solution (state 3) into a timed one (state 5), giving
// every SolMsg its phase and send time and every MsgPort its time. The job driver calls it once
// per planning job; every failure inside is a failed check (notice 40), leaving state 4.
#ifndef PLANNER_SCHEDULE_H
#define PLANNER_SCHEDULE_H

void run_scheduler();

#endif
