// The canonical order of the problem: one list sort per list, each ascending under its
// comparator. The switches and messages are sorted before their own lists are walked, so the
// walks themselves run in the new order (which matters only for the time they take).
// Invariant: names compare with string::compare, case not ignored, and ids and port numbers as
// signed 32-bit values; the fingerprints of stored plans depend on exactly this order.
#include "planner/model/canonical.h"

#include <cstdint>
#include <vector>

#include "Morvik/index_sort.h"
#include "Morvik/list_sort.h"
#include "Morvik/string.h"
#include "Morvik/timer.h"
#include "planner/model/solution.h"

namespace {

bool name_less(const morvik::string& a, const morvik::string& b) { return a.compare(b) < 0; }

struct SolMsgLess {
  bool less_than(const SolMsg* a, const SolMsg* b) const { return a->m_id < b->m_id; }
};

struct SolPortLess {
  bool less_than(const SolPort* a, const SolPort* b) const {
    return a->orig()->m_nr < b->orig()->m_nr;
  }
};

// A message port's keys copied beside it, so that the sort compares within one compact block and
// not through two records per side. The SolMsg is kept as well as its id: two hops of different
// SolMsgs compare by id alone, even where the ids are equal, exactly as msgport_less does.
// A record's canonical keys, read once and kept side by side.
struct MsgPortKey {
  const SolMsg* m_mess;
  int32_t m_id;
  int32_t m_port_nr;
};

struct MsgPortKeyOrder {
  const MsgPortKey* m_keys;
  bool operator()(int32_t i, int32_t j) const {
    const MsgPortKey* a = m_keys + i;
    const MsgPortKey* b = m_keys + j;
    if (a->m_mess != b->m_mess) return a->m_id < b->m_id;
    return a->m_port_nr < b->m_port_nr;
  }
};

struct BottleneckLess {
  bool less_than(const Bottleneck* a, const Bottleneck* b) const {
    return bottleneck_order_less(a, b);
  }
};

}  // namespace

bool SwitchTypeLess::less_than(const SwitchType* a, const SwitchType* b) const {
  return name_less(a->m_name, b->m_name);
}

bool SwitchLess::less_than(const Switch* a, const Switch* b) const {
  return name_less(a->m_name, b->m_name);
}

bool PortLess::less_than(const Port* a, const Port* b) const { return a->m_nr < b->m_nr; }

bool LinkLess::less_than(const Link* a, const Link* b) const {
  const Switch* as = a->m_source->m_switch;
  const Switch* bs = b->m_source->m_switch;
  if (as != bs) return name_less(as->m_name, bs->m_name);
  const Switch* at = a->m_target->m_switch;
  const Switch* bt = b->m_target->m_switch;
  if (at != bt) return name_less(at->m_name, bt->m_name);
  if (a->m_source->m_nr != b->m_source->m_nr) return a->m_source->m_nr < b->m_source->m_nr;
  return a->m_target->m_nr < b->m_target->m_nr;
}

bool MessageLess::less_than(const Message* a, const Message* b) const {
  return a->m_msg_id < b->m_msg_id;
}

bool StationLess::less_than(const Station* a, const Station* b) const {
  return name_less(a->m_switch->m_name, b->m_switch->m_name);
}

// Elements with equal keys (two senders on one switch, two ports with one number) keep no
// reading order: they stand where the list sort's tie rules put them.
void canonize_input(Problem& problem) {
  morvik::timer watch(false, false);
  morvik::list_sort(problem.m_switch_types, SwitchTypeLess());
  morvik::list_sort(problem.m_switches, SwitchLess());
  for (Switch* s : problem.m_switches) morvik::list_sort(s->m_ports, PortLess());
  morvik::list_sort(problem.m_links, LinkLess());
  morvik::list_sort(problem.m_messages, MessageLess());
  for (Message* m : problem.m_messages) {
    morvik::list_sort(m->m_sources, StationLess());
    morvik::list_sort(m->m_targets, StationLess());
  }
  if (problem.m_log) watch.lap("cpu time for canonizing input", problem.m_log);
}

bool msgport_less(const MsgPort* a, const MsgPort* b) {
  if (a->mess() != b->mess()) return a->mess()->m_id < b->mess()->m_id;
  return a->port()->orig()->m_nr < b->port()->orig()->m_nr;
}

bool bottleneck_order_less(const Bottleneck* a, const Bottleneck* b) {
  if (a->m_msg != b->m_msg) return a->m_msg->m_msg_id < b->m_msg->m_msg_id;
  return name_less(a->m_target->m_name, b->m_target->m_name);
}

// The keys are sorted on their indices by the list's merge sort done on arrays, which meets every
// comparison the same way, so equal keys end exactly where sorting the records leaves them. The
// records come off the list on the walk that reads their keys and go back in one pass.
void sort_msgports(morvik::islist<MsgPort>& msgports) {
  if (msgports.count() < 2) return;
  const size_t total = static_cast<size_t>(msgports.count());
  std::vector<MsgPortKey> keys(total);
  std::vector<MsgPort*> records(total);
  size_t n = 0;
  while (MsgPort* mp = msgports.pop_front()) {
    records[n] = mp;
    MsgPortKey& k = keys[n++];
    k.m_mess = mp->mess();
    k.m_id = mp->mess()->m_id;
    k.m_port_nr = mp->port()->orig()->m_nr;
  }
  std::vector<int32_t> order(total);
  for (size_t i = 0; i < total; ++i) order[i] = static_cast<int32_t>(i);
  morvik::index_merge_sort(order, MsgPortKeyOrder{keys.data()});
  for (int32_t i : order) msgports.append(records[static_cast<size_t>(i)]);
}

// Equal keys are frequent (ports of one number on many switches, two hops of one message at one
// port number): they stand where the list sort's tie rules put them, and the output fingerprint
// and the order of the written messages depend on that.
void canonize_output(Solution& solution) {
  Problem* problem = Problem::s_instance;
  morvik::timer watch(false, false);
  morvik::list_sort(solution.m_solmsgs, SolMsgLess());
  morvik::list_sort(solution.m_solports, SolPortLess());
  sort_msgports(solution.m_msgports);
  morvik::list_sort(solution.m_bottlenecks, BottleneckLess());
  if (problem && problem->m_log) watch.lap("cpu time for canonizing output", problem->m_log);
}
