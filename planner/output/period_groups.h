// Period grouping of one port: the phases in which a port is used are split into at most k
// groups that share one end time (the latest end among them), so that the sum over the groups of
// end times phase count is as small as possible. The port group writer of the planning output
// is the only caller. Invariant: the nodes of one call are linked only during it.
#ifndef PLANNER_PERIOD_GROUPS_H
#define PLANNER_PERIOD_GROUPS_H

#include "Morvik/array.h"

// values: per phase number 1 .. M the latest end, -1 where the port is not used. On return
// counts(0 .. G-1) hold the group sizes and assignment the phase numbers group by group, group 0
// holding the largest ends. Returns G, the largest feasible number of groups, min(k, n); 0 when
// no phase is present. k must be at least 1.
int find_groups(const morvik::array<int>& values, int k, morvik::array<int>& counts,
                morvik::array<int>& assignment);

#endif
