// Whether a walk can end in a conversion at all, and how soon.
#ifndef QUORVEX_MARKOV_CONVERSION_REACH_H
#define QUORVEX_MARKOV_CONVERSION_REACH_H

#include <cstdint>

#include "markov/chain.h"

/// The fewest draws a walk from "(start)" needs to end in "(conversion)" having touched a
/// channel on the way, following the transitions a draw can take (a state without one
/// leads back to "(start)"). 0 when no walk can, however long it runs. Call on a built
/// chain, after the store's cum().
std::uint64_t fewest_draws_to_conversion(const str_chain& chain);

#endif
