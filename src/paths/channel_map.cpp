/*
 * Builds the squeezed-name dictionary over the first n channel names, settling clashes in one
 * pass.
 */
#include "paths/channel_map.h"

#include "paths/split.h"

channel_map squeezed_channel_map(const std::vector<std::string>& names, std::size_t n) {
  channel_map m;
  for (std::size_t i = 0; i < n; ++i) {
    std::string key = squeeze_blanks(names[i]);
    const bool own = key == names[i];
    const auto [it, added] = m.emplace(std::move(key), static_cast<std::uint32_t>(i));
    // The holder keeps the key only when its own name is the squeezed key and name i is not;
    // otherwise i takes it.
    if (!added && (own || names[it->second] != it->first)) it->second = static_cast<std::uint32_t>(i);
  }
  return m;
}
