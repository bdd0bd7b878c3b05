// What the job may call of routing: route_messages, run once per job after reading. The
// router's own records and passes are declared in router.h, beside its sources.
#ifndef PLANNER_ROUTE_H
#define PLANNER_ROUTE_H

// Routes every message of the Problem into the Solution (state 3, or 2 when nothing was routed).
void route_messages();

#endif
