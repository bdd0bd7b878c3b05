// What the job may call of preplanning: on the job's single Preplanner (model/preplanner.h),
// check_reachability once after reading and run once after routing. The records they work on
// sit in model/ because the preplanning reader fills them and the output reads them.
#ifndef PLANNER_PREPLAN_H
#define PLANNER_PREPLAN_H

#include "planner/model/preplanner.h"

#endif
