// The channel dictionary shared by the encoders and the attribution models.
#ifndef QUORVEX_PATHS_CHANNEL_MAP_H
#define QUORVEX_PATHS_CHANNEL_MAP_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

/// Channel name to channel id.
using channel_map = std::map<std::string, std::uint32_t>;

/// The first n channel names keyed by squeeze_blanks, as per-path attribution looks
/// touchpoints up. Names that squeeze to one key share it by one rule: a name already
/// squeezed wins over one that only squeezes to it; otherwise the later id wins.
channel_map squeezed_channel_map(const std::vector<std::string>& names, std::size_t n);

#endif
