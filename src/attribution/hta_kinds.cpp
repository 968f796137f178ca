/*
 * Builds the refusal text for a simulation that kept no converting paths, or no non-converting
 * ones. missing_kind_text returns "" when both kinds were kept. Otherwise it states the two counts
 * and adds one cause. no_journey_cause is used when no converting path was kept, and no_null_cause
 * when only the non-converting kind is missing. Each checks its causes in the order a simulation
 * meets them and reports only the first one that applies.
 */
#include "attribution/hta_kinds.h"

#include <algorithm>

#include "util/text_format.h"

namespace {

template <class V>
bool all_zero(const V& v) {
  // std::all_of is true on an empty range, so empty traffic also counts as holding no unit.
  return std::all_of(v.begin(), v.end(), [](auto x) { return x == 0; });
}

// No converting journey: the first cause that leaves none, in the order a simulation runs.
std::string no_journey_cause(const str_hta_input& in, const simulation_yield& y) {
  if (all_zero(in.traffic)) return "traffic holds no unit; give the channels traffic";
  if (all_zero(in.conversions_per_period)) {
    return "every period has 0 conversions, and journeys are made only in periods with "
           "conversions";
  }
  if (all_zero(in.p_effective)) {
    return "every p_effective is 0, so no traffic unit becomes a touch; give a channel a "
           "chance above 0";
  }
  // Units existed and could become touches, but none of them landed in a period with conversions.
  if (y.reached == 0) {
    if (in.delay_scale > 0) {
      return "no traffic reached a period with conversions after the delays (delay_scale " +
             number_text(in.delay_scale) +
             " moves units past the last period or into periods without conversions); use a "
             "smaller delay_scale";
    }
    return "no traffic is in a period with conversions; give those periods traffic";
  }
  // p_converter_touch is used only when a conversion_rate is given, so it is suggested only in
  // that case.
  return std::string("no touch joined a converting journey; raise p_effective") +
         (in.conversion_rate != 0 ? " or p_converter_touch" : "") + ", or give more traffic";
}

std::string no_null_cause(const str_hta_input& in, const simulation_yield& y) {
  const bool given = in.conversion_rate != 0;
  if (y.null_users == 0) {
    if (given) {
      return "with conversion_rate " + number_text(in.conversion_rate) +
             " no non-converting user was drawn; give a rate below it";
    }
    return "each period's rate derived from its traffic is 1 or more (its conversions reach "
           "its effective traffic), so no non-converting user was drawn; give more traffic or "
           "a conversion_rate below 1";
  }
  // Any chance of 1 or more counts as 1 here.
  if (given && std::all_of(in.p_converter_touch.begin(), in.p_converter_touch.end(),
                           [](double p) { return p >= 1; })) {
    return "every p_converter_touch is 1, so every touch joins a converting journey; give a "
           "channel a chance below 1";
  }
  return std::string("no touch joined a non-converting journey; raise p_effective") +
         (given ? " or lower p_converter_touch" : "") + ", or give more traffic";
}

}  // namespace

std::string missing_kind_text(const str_hta_input& in, std::uint32_t s, const simulation_yield& y) {
  // Both kinds were kept, so a curve can be drawn and there is no message.
  if (y.kept_converting > 0 && y.kept_null > 0) return "";
  const auto paths = [](std::uint64_t n, const char* kind) {
    // For example "1 converting path" but "0 non-converting paths".
    return std::to_string(n) + " " + kind + (n == 1 ? " path" : " paths");
  };
  // `s` is 0-based; adding a 64-bit 1 turns 0 into "simulation 1" and cannot wrap at the 32-bit
  // maximum.
  return "simulation " + std::to_string(s + std::uint64_t(1)) + " of " +
         std::to_string(in.n_simulations) + " kept " + paths(y.kept_converting, "converting") +
         " and " + paths(y.kept_null, "non-converting") + "; a curve needs both kinds: " +
         (y.kept_converting == 0 ? no_journey_cause(in, y) : no_null_cause(in, y));
}
