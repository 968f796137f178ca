// The channel dictionary shared by the encoders and the attribution models.
#ifndef QUORVEX_PATHS_CHANNEL_MAP_H
#define QUORVEX_PATHS_CHANNEL_MAP_H

#include <cstdint>
#include <map>
#include <string>

/// Channel name to channel id.
using channel_map = std::map<std::string, std::uint32_t>;

#endif
