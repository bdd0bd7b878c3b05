// The DFP frames of the preplanner: every valid switch group becomes an inbound frame (each member
// adds its subframe on the way to the controller) and an outbound frame (each member takes its
// subframe out), with dense SFIds that follow the members' positions and the length of the frame
// as it stands at each subframe. Invariant: a frame never changes after construction; its
// subframes stay owned by the Preplanner's message list.
#include <cstdint>

#include "Morvik/assertion.h"
#include "Morvik/list_sort.h"
#include "Morvik/memory.h"
#include "planner/model/preplanner.h"
#include "planner/model/problem.h"

namespace {

const Problem& problem() {
  MORVIK_ASSERT(Problem::s_instance, "no problem exists");
  return *Problem::s_instance;
}

// Ascending SFId; ids are distinct after the renumbering, but the first sort sees the members'
// positions, which several subframes of one member could share.
struct by_sf_id {
  bool less_than(const PreplanMessage* a, const PreplanMessage* b) const {
    return a->m_sf_id < b->m_sf_id;
  }
};

}  // namespace

void Preplanner::create_dfp_frames() {
  for (SwitchGroup* g : m_groups) {
    if (!g->m_valid) continue;
    m_frames.append(morvik::mem_new<DfpFrame>(DfpFrame::SITE, g, DfpFrame::DIR_INBOUND));
    m_frames.append(morvik::mem_new<DfpFrame>(DfpFrame::SITE, g, DfpFrame::DIR_OUTBOUND));
  }
}

DfpFrame::DfpFrame(SwitchGroup* group, int a_dir)
    : m_sf_crc16(false),
      m_inbound(a_dir == DIR_INBOUND),
      m_length(0),
      m_msg_count(0),
      m_group(group),
      m_id(0) {
  MORVIK_ASSERT_TEXT(a_dir == DIR_INBOUND || a_dir == DIR_OUTBOUND,
                     "a_dir == DIR_INBOUND || a_dir == DIR_OUTBOUND",
                     "direction must either be in or outbound!");
  const Problem& p = problem();
  m_id = Preplanner::next_frame_id();
  int64_t length = (int64_t)p.m_sf_end_delimiter + p.m_sf_crc16;
  morvik::array<PreplanMessage*> messages(m_inbound ? group->inbound_messages()
                                                    : group->outbound_messages());
  if (m_inbound) {
    m_sf_crc16 = true;
    length += group->m_in_size;
    m_msg_count = group->m_in_count;
  } else {
    m_sf_crc16 = group->m_ioc->m_type->m_type->m_sf_crc16;
    length += group->m_out_size;
    m_msg_count = group->m_out_count;
  }
  m_length = fit_int32(length, "frame length out of range");
  for (int32_t i = 0; i < m_msg_count; ++i) m_subframes.append(messages(i));

  for (PreplanSwitch* s : group->m_member_list) {
    for (PreplanMessage* m : m_subframes)
      if ((m_inbound ? m->m_source : m->m_dest) == s) m->m_sf_id = s->m_pos;
    if (!m_inbound && !s->m_type->m_type->m_sf_crc16) m_sf_crc16 = false;
  }
  morvik::list_sort(m_subframes, by_sf_id());
  int32_t id = 0;
  for (PreplanMessage* m : m_subframes) m->m_sf_id = ++id;
  if (!m_inbound) m_subframes.reverse();
  set_frame_lengths();
  morvik::list_sort(m_subframes, by_sf_id());
  if (!m_inbound) m_subframes.reverse();
}

void DfpFrame::set_frame_lengths() {
  const Problem& p = problem();
  if (m_inbound) m_subframes.reverse();
  if (m_inbound || m_sf_crc16) {
    int64_t running = (int64_t)p.m_sf_end_delimiter + p.m_sf_crc16;
    for (PreplanMessage* m : m_subframes) {
      running += m->subframe_size();
      m->m_frame_length = fit_int32(running, "frame length out of range");
    }
  } else {
    for (PreplanMessage* m : m_subframes) m->m_frame_length = m_length;
  }
}
