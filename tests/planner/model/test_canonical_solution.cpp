// Canonical order of the solution: routed messages by id, used ports by port number, message
// ports by message id and port number, conflicts by message id and target name; ties as the list
// sort leaves them; the receivers untouched; one output fingerprint whatever order routing made
// the records in; the log line.
#include <gtest/gtest.h>

#include "tests/morvik/support/scratch_file.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "Morvik/memory.h"
#include "planner/model/canonical.h"
#include "planner/model/problem.h"
#include "planner/model/solution.h"
#include "planner/output/digests.h"

namespace {

// A buffer job's Problem with one level and the switches A, B, C, a: links A,0-B,2, B,1-C,0,
// C,1-a,3 and A,1-a,0, so that every switch has ports of several numbers.
class SolutionJob : public ::testing::Test {
 protected:
  SolutionJob()
      : m_problem(
            *morvik::mem_new<Problem>(MORVIK_SITE, nullptr, nullptr, nullptr, nullptr, nullptr)) {
    m_problem.m_reductions.init(0, 0);
    m_problem.m_reductions(0) = 1;
    m_problem.m_max_phases.init(0, 0);
    m_problem.m_max_phases(0) = 1;
    SwitchType* t = m_problem.m_switch_types.append(morvik::mem_new<SwitchType>(
        MORVIK_SITE, morvik::string("T"), 0, 0, 0, 0, -1, false, false, 0, false, 0, 0));
    for (const char* name : {"A", "B", "C", "a"})
      m_problem.m_switches.append(morvik::mem_new<Switch>(MORVIK_SITE, m_problem.m_switches.count(),
                                                          morvik::string(name), t, 0, 0, 0));
    link("A", 0, "B", 2);
    link("B", 1, "C", 0);
    link("C", 1, "a", 3);
    link("A", 1, "a", 0);
    for (int id : {7, 5}) {
      Message* m = m_problem.m_messages.append(morvik::mem_new<Message>(
          MORVIK_SITE, m_problem.m_messages.count(), 0, id, -1, 0, 0, 1, 0, 0, 0));
      m->m_targets.append(morvik::mem_new<Receiver>(MORVIK_SITE, sw("B"), 1));
      m->m_targets.append(morvik::mem_new<Receiver>(MORVIK_SITE, sw("a"), 1));
    }
  }
  ~SolutionJob() override {
    delete m_solution;
    morvik::mem_delete(&m_problem);
  }

  void link(const char* a, int pa, const char* b, int pb) {
    m_problem.m_links.append(morvik::mem_new<Link>(MORVIK_SITE, sw(a), sw(b), pa, pb, 10));
  }
  Switch* sw(const char* name) {
    for (Switch* s : m_problem.m_switches)
      if (s->m_name.compare(morvik::string(name)) == 0) return s;
    ADD_FAILURE() << "no switch " << name;
    return nullptr;
  }
  Port* port(const char* name, int nr) {
    Port* p = sw(name)->find_port(nr);
    EXPECT_NE(p, nullptr) << name << "," << nr;
    return p;
  }
  Message* message(int id) {
    for (Message* m : m_problem.m_messages)
      if (m->m_msg_id == id) return m;
    return nullptr;
  }

  Solution& solution() {
    if (!m_solution) m_solution = new Solution;
    return *m_solution;
  }
  SolMsg* solmsg(int id) {
    for (SolMsg* sm : solution().m_solmsgs)
      if (sm->m_id == id) return sm;
    Message* m = message(id % 2 ? 7 : 5);
    SolMsg* sm = morvik::mem_new<SolMsg>(SolMsg::SITE, m, m->m_msg_id, id, -1, 0);
    sm->m_time = 100 * id;
    return solution().m_solmsgs.append(sm);
  }
  SolPort* solport(const char* name, int nr) {
    Port* p = port(name, nr);
    if (p->m_sol_port) return p->m_sol_port;
    return solution().m_solports.append(
        morvik::mem_new<SolPort>(SolPort::SITE, p, solution().m_solports.count()));
  }
  MsgPort* msgport(int id, const char* name, int nr) {
    MsgPort* mp =
        morvik::mem_new<MsgPort>(MsgPort::SITE, solmsg(id), solport(name, nr), 0, 1, 0, 0);
    mp->m_time = 10 * nr;
    return solution().m_msgports.append(mp);
  }
  Bottleneck* bottleneck(int id, const char* target) {
    return solution().m_bottlenecks.append(morvik::mem_new<Bottleneck>(
        Bottleneck::SITE, sw(target), message(id), Bottleneck::AT_SWITCH, 1, sw(target)));
  }

  std::string solmsgs() {
    std::string out;
    for (const SolMsg* sm : solution().m_solmsgs) out += std::to_string(sm->m_id) + " ";
    return out;
  }
  std::string solports() {
    std::string out;
    for (const SolPort* sp : solution().m_solports)
      out += std::string(sp->orig()->m_switch->m_name.c_str()) + "," +
             std::to_string(sp->orig()->m_nr) + " ";
    return out;
  }
  std::string msgports() {
    std::string out;
    for (const MsgPort* mp : solution().m_msgports)
      out += std::to_string(mp->mess()->m_id) + ":" + mp->port()->orig()->m_switch->m_name.c_str() +
             "," + std::to_string(mp->port()->orig()->m_nr) + " ";
    return out;
  }
  std::string bottlenecks() {
    std::string out;
    for (const Bottleneck* b : solution().m_bottlenecks)
      out += std::to_string(b->m_msg->m_msg_id) + ":" + b->m_target->m_name.c_str() + " ";
    return out;
  }

  Problem& m_problem;
  Solution* m_solution = nullptr;
};

TEST_F(SolutionJob, SolMsgsSortById) {
  for (int id : {3, 1, 2}) solmsg(id);
  canonize_output(solution());
  EXPECT_EQ(solmsgs(), "1 2 3 ");
}

TEST_F(SolutionJob, SolPortsSortByPortNumberOnly) {
  solport("B", 2);
  solport("a", 3);
  solport("C", 1);
  solport("A", 0);
  canonize_output(solution());
  EXPECT_EQ(solports(), "A,0 C,1 B,2 a,3 ");
}

TEST_F(SolutionJob, MsgPortsSortByMessageThenPortNumber) {
  msgport(2, "B", 2);
  msgport(1, "a", 3);
  msgport(2, "A", 0);
  msgport(1, "C", 1);
  canonize_output(solution());
  EXPECT_EQ(msgports(), "1:C,1 1:a,3 2:A,0 2:B,2 ");
}

TEST_F(SolutionJob, BottlenecksSortByMessageThenTargetNameWithCase) {
  bottleneck(7, "A");
  bottleneck(5, "a");
  bottleneck(5, "B");
  bottleneck(5, "A");
  canonize_output(solution());
  EXPECT_EQ(bottlenecks(), "5:A 5:B 5:a 7:A ");
}

// Equal keys keep no creation order: two equal elements met at the front of a run come out in
// reverse order, and the output depends on exactly that.
TEST_F(SolutionJob, EqualKeysStandAsTheListSortLeavesThem) {
  msgport(1, "C", 1);
  msgport(1, "B", 1);
  solport("a", 3);
  bottleneck(5, "B");
  bottleneck(5, "B");
  Bottleneck* first = solution().m_bottlenecks.first();
  canonize_output(solution());
  EXPECT_EQ(msgports(), "1:B,1 1:C,1 ");
  EXPECT_EQ(solports(), "B,1 C,1 a,3 ");
  EXPECT_EQ(solution().m_bottlenecks.last(), first);
}

TEST_F(SolutionJob, ReceiversAndShortListsKeepTheirOrder) {
  for (Message* m : m_problem.m_messages)
    for (Receiver* r : m->m_targets)
      solution().m_solreceivers.append(morvik::mem_new<SolReceiver>(SolReceiver::SITE, r));
  std::vector<const SolReceiver*> before;
  for (const SolReceiver* r : solution().m_solreceivers) before.push_back(r);
  solmsg(4);
  canonize_output(solution());
  std::vector<const SolReceiver*> after;
  for (const SolReceiver* r : solution().m_solreceivers) after.push_back(r);
  EXPECT_EQ(after, before);
  EXPECT_EQ(solmsgs(), "4 ");
  EXPECT_EQ(msgports(), "");
  EXPECT_EQ(bottlenecks(), "");
}

// Routing creates the records in an order of its own; with distinct keys every order gives one
// canonical order and so one output fingerprint.
struct Hop {
  int id;
  const char* name;
  int nr;
};

const Hop HOPS[] = {{1, "A", 0}, {1, "B", 1}, {1, "a", 3}, {2, "a", 3}, {2, "C", 1},
                    {3, "B", 2}, {3, "a", 0}, {4, "A", 1}, {4, "C", 0}, {4, "a", 3}};

class SolutionOrder : public SolutionJob, public ::testing::WithParamInterface<unsigned> {};

std::string output_digest_of(Solution& solution) {
  Digests d;
  d.compute_input_digest();
  canonize_output(solution);
  d.solution_output_digest();
  return d.output_digest();
}

TEST_P(SolutionOrder, AnyCreationOrderGivesOneOutputDigest) {
  std::vector<Hop> hops(std::begin(HOPS), std::end(HOPS));
  std::vector<int> ids = {4, 2, 3, 1};
  std::mt19937 rng(GetParam());
  std::shuffle(hops.begin(), hops.end(), rng);
  std::shuffle(ids.begin(), ids.end(), rng);
  for (int id : ids) solmsg(id);
  for (const Hop& h : hops) msgport(h.id, h.name, h.nr);
  static std::string reference;
  std::string digest = output_digest_of(solution());
  EXPECT_EQ(msgports(), "1:A,0 1:B,1 1:a,3 2:C,1 2:a,3 3:a,0 3:B,2 4:C,0 4:A,1 4:a,3 ");
  if (reference.empty()) reference = digest;
  EXPECT_EQ(digest, reference);
}

INSTANTIATE_TEST_SUITE_P(Seeds, SolutionOrder, ::testing::Values(0u, 1u, 2u, 5u, 42u));

TEST(CanonicalSolutionLog, LapLineGoesToTheLogStream) {
  FILE* log = morvik_test::scratch_file();
  ASSERT_NE(log, nullptr);
  {
    Problem p(nullptr, nullptr, nullptr, nullptr, log, 0);
    p.m_reductions.init(0, 0);
    p.m_reductions(0) = 1;
    Solution s;
    canonize_output(s);
  }
  rewind(log);
  char line[128] = {};
  ASSERT_NE(fgets(line, sizeof line, log), nullptr);
  const std::string label = "cpu time for canonizing output ";
  EXPECT_EQ(std::string(line).compare(0, label.size(), label), 0) << line;
  EXPECT_EQ(fgets(line, sizeof line, log), nullptr) << "one line only";
  fclose(log);
}

}  // namespace
