// Channel ids of texts through a dictionary, as Armadillo vectors.
#ifndef QUORVEX_PATHS_CHANNEL_IDS_H
#define QUORVEX_PATHS_CHANNEL_IDS_H

#include <cstdint>
#include <string>
#include <vector>

#include "paths/channel_map.h"
#include "util/arma.h"

/// The ids of `texts` in `map`. Like the map's operator[], a text the map lacks is added to
/// the caller's map with id 0, and gets 0.
arma::Col<std::uint32_t> conv_vec_string_uli(const std::vector<std::string>* texts,
                                             channel_map* map);

/// The distinct texts numbered 0, 1, 2, ... in the order they first appear.
channel_map unique_mp(const std::vector<std::string>* texts);

#endif
