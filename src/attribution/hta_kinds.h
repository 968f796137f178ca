// Why a simulation of the traffic model kept no non-converting journey (or none at all),
// so that the curve's refusal gives advice that fits the cause rather than asking for a
// test_share that cannot help.
#ifndef QUORVEX_ATTRIBUTION_HTA_KINDS_H
#define QUORVEX_ATTRIBUTION_HTA_KINDS_H

#include <cstdint>
#include <string>

#include "attribution/hta_model.h"

/// What one simulation made.
struct simulation_yield {
  std::uint64_t reached = 0;     // periods with conversions that traffic reached
  std::uint64_t null_users = 0;  // non-converting users drawn
  std::uint64_t kept_converting = 0, kept_null = 0;  // paths kept for attribution
};

/// Why simulation s (0-based) can draw no curve when it kept no path of a kind, naming the
/// counts and the cause, for
/// instance "simulation 1 of 5 kept 0 converting and 0 non-converting paths; a curve needs
/// both kinds: every p_effective is 0, so no traffic unit becomes a touch; give a channel a
/// chance above 0"; "" when it kept both kinds.
std::string missing_kind_text(const str_hta_input& in, std::uint32_t s, const simulation_yield& y);

#endif
