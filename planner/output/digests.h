// The three fingerprints of a job: of the input (taken after the canonical order of the problem),
// of the options that steer routing, and of the result (after the canonical order of the
// solution), each kept as 32 lower-case hexadecimal digits in the job's single Digests instance.
// The drivers call each computation once; a text empty in its first character is not computed.
#ifndef PLANNER_DIGESTS_H
#define PLANNER_DIGESTS_H

#include <vector>

#include "Morvik/string.h"

namespace morvik {
class md5;
}

class MsgPort;
class Preplanner;

class Digests {
 public:
  static Digests* s_instance;

  Digests();
  ~Digests() noexcept(false);
  Digests(const Digests&) = delete;
  Digests& operator=(const Digests&) = delete;

  // The problem of the job's single instance: its globals, switch types, switches, links and
  // messages, in list order.
  void compute_input_digest();
  // Three words: steiner, rip_ups and rip_mode's code sign-extended.
  void options_digest(bool steiner, int rip_ups, char rip_mode);
  // The input fingerprint's digits, then every SolMsg and every MsgPort of the solution; hops
  // is the solution_hops copy (output.h), made here without it.
  void solution_output_digest();
  void solution_output_digest(const std::vector<MsgPort*>& hops);
  // The preplanner's settings, groups and frames (after preplanning).
  void preplanner_output_digest();
  // Replaces the output fingerprint by the digest of its digits and those of the writer's context.
  void fold_output_digest(morvik::md5& context);

  // Each asserts that its text has been computed.
  const char* input_digest() const;
  const char* output_digest() const;
  const char* options_digest() const;

  char m_input_digest[33];
  char m_output_digest[33];
  char m_options_digest[33];
};

// The names of the preplanner's startup mode and fast-forwarding flag, as the preplanning
// fingerprint and document give them.
morvik::string startup_mode_name(const Preplanner& preplanner);
morvik::string bool_name(const Preplanner& preplanner);

#endif
