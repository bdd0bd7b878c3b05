// The fingerprint computations: which feeders run in which order. The feeders themselves stand
// with the records they read (problem.cpp, solution.cpp, preplanner.cpp), so a field added to a
// record is added to its feeder in the same place. Invariant: each fingerprint is a fresh
// context; only the output fingerprint is folded once more, by the writer.
#include "planner/output/digests.h"

#include <cstring>
#include <vector>

#include "Morvik/assertion.h"
#include "Morvik/md5.h"
#include "planner/model/preplanner.h"
#include "planner/model/problem.h"
#include "planner/model/solution.h"
#include "planner/output/output.h"

Digests* Digests::s_instance = nullptr;

namespace {

const size_t DIGITS = 32;

void store(char* text, morvik::md5& context) { memcpy(text, context.hex_digest(), DIGITS + 1); }

}  // namespace

Digests::Digests() {
  MORVIK_ASSERT_TEXT(s_instance == 0, "s_instance == 0", "attempt to instantiate again");
  m_input_digest[0] = '\0';
  m_output_digest[0] = '\0';
  m_options_digest[0] = '\0';
  s_instance = this;
}

Digests::~Digests() noexcept(false) { s_instance = nullptr; }

void Digests::compute_input_digest() {
  MORVIK_ASSERT_TEXT(m_input_digest[0] == 0, "m_input_digest[0] == 0", "already calculated");
  MORVIK_ASSERT(Problem::s_instance, "no problem exists");
  const Problem& p = *Problem::s_instance;
  morvik::md5 context;
  p.digest_globals(context);
  for (const SwitchType* t : p.m_switch_types) t->digest(context);
  for (const Switch* s : p.m_switches) s->digest(context);
  for (const Link* l : p.m_links) l->digest(context);
  for (const Message* m : p.m_messages) m->digest(context);
  store(m_input_digest, context);
}

void Digests::options_digest(bool steiner, int rip_ups, char rip_mode) {
  MORVIK_ASSERT_TEXT(m_options_digest[0] == 0, "m_options_digest[0] == 0", "already calculated");
  morvik::md5 context;
  digest_word(context, steiner);
  digest_word(context, rip_ups);
  digest_word(context, static_cast<signed char>(rip_mode));
  store(m_options_digest, context);
}

void Digests::solution_output_digest() {
  MORVIK_ASSERT_TEXT(m_output_digest[0] == 0, "m_output_digest[0] == 0", "already calculated");
  solution_output_digest(solution_hops());
}

void Digests::solution_output_digest(const std::vector<MsgPort*>& hops) {
  MORVIK_ASSERT_TEXT(m_output_digest[0] == 0, "m_output_digest[0] == 0", "already calculated");
  const Solution& solution = *Solution::instance();
  morvik::md5 context;
  context.update(input_digest(), DIGITS);
  {
    DigestSink sink(context);
    for (const SolMsg* m : solution.m_solmsgs) m->digest(sink);
    // The hops' records lie scattered: their words, and the message and port records behind
    // them, are fetched a few hops ahead.
    const size_t AHEAD = 16;
    for (size_t i = 0; i < hops.size(); ++i) {
      if (i + AHEAD < hops.size()) __builtin_prefetch(hops[i + AHEAD]);
      if (i + AHEAD / 2 < hops.size()) {
        __builtin_prefetch(hops[i + AHEAD / 2]->mess());
        __builtin_prefetch(hops[i + AHEAD / 2]->port());
      }
      if (i + AHEAD / 4 < hops.size()) {
        __builtin_prefetch(hops[i + AHEAD / 4]->mess()->m_orig);
        __builtin_prefetch(hops[i + AHEAD / 4]->port()->orig());
      }
      hops[i]->digest(sink);
    }
  }
  store(m_output_digest, context);
}

morvik::string startup_mode_name(const Preplanner& preplanner) {
  return morvik::string(startup_mode_text(preplanner.m_startup_mode));
}

morvik::string bool_name(const Preplanner& preplanner) {
  return morvik::string(preplanner.m_fast_forwarding ? "true" : "false");
}

// The preplanning result: first the input fingerprint is extended by the preplanner's own
// settings (so the one written covers them), then the groups and frames follow it.
void Digests::preplanner_output_digest() {
  MORVIK_ASSERT_TEXT(m_output_digest[0] == 0, "m_output_digest[0] == 0", "already calculated");
  const Preplanner& pp = Preplanner::instance();
  morvik::md5 input;
  input.update(input_digest(), DIGITS);
  digest_word(input, pp.m_max_size_red);
  for (const PreplanSwitchType* t : pp.m_switch_types) t->digest(input);
  memcpy(m_input_digest, input.hex_digest(), DIGITS + 1);
  morvik::md5 output;
  output.update(m_input_digest, DIGITS);
  for (const SwitchGroup* g : pp.m_groups) g->digest(output);
  for (const DfpFrame* f : pp.m_frames) f->digest(output);
  digest_text(output, startup_mode_name(pp));
  digest_text(output, bool_name(pp));
  memcpy(m_output_digest, output.hex_digest(), DIGITS + 1);
}

void Digests::fold_output_digest(morvik::md5& context) {
  char written[DIGITS + 1];
  store(written, context);
  morvik::md5 fold;
  fold.update(output_digest(), DIGITS);
  fold.update(written, DIGITS);
  store(m_output_digest, fold);
}

const char* Digests::input_digest() const {
  MORVIK_ASSERT_TEXT(m_input_digest[0] != 0, "m_input_digest[0] != 0", "not yet calculated");
  return m_input_digest;
}

const char* Digests::output_digest() const {
  MORVIK_ASSERT_TEXT(m_output_digest[0] != 0, "m_output_digest[0] != 0", "not yet calculated");
  return m_output_digest;
}

const char* Digests::options_digest() const {
  MORVIK_ASSERT_TEXT(m_options_digest[0] != 0, "m_options_digest[0] != 0", "not yet calculated");
  return m_options_digest;
}
