/*
 * Counts the channels, higher-order states and state groups of a path set in one pass without
 * building encoded texts. Each path is cut into names, interned to ids and fed to a
 * high_order_encoder, whose totals are read once all paths are in.
 */
#include "paths/complexity.h"

#include "paths/encoder.h"
#include "paths/high_order.h"
#include "paths/intern.h"
#include "paths/path_table.h"
#include "paths/split.h"
#include "util/stop.h"

void describe_complexity_cpp(const std::string_view* paths, std::size_t npaths,
                             std::uint32_t order, const std::string& sep,
                             std::uint32_t* nchannels, std::uint32_t* nstates,
                             std::vector<std::uint32_t>* group_sizes) {
  high_order_encoder encoder(order);
  intern_table channels;
  // "(start)" takes id 0 first, so the channels number from 1 as in encoding_channels_cpp.
  channels.id("(start)");
  const char c = sep_char(sep);
  std::vector<std::uint32_t> ids;
  for (std::size_t i = 0; i < npaths; ++i) {
    // Texts held by R lie scattered over its heap: ask for one a few rows ahead.
    if (i + 8 < npaths) prefetch(paths[i + 8].data());
    ids.clear();
    trim_token(paths[i], c, [&](std::string_view name) { ids.push_back(channels.id(name)); });
    encoder.add_path(ids.data(), ids.size());
    if ((i + 1) % stop_poll_paths == 0) throw_if_stopped();
  }
  *nchannels = channels.size() + 2;
  *nstates = encoder.nstates() + 3;
  const std::vector<std::uint32_t> sizes = encoder.group_sizes();
  group_sizes->insert(group_sizes->end(), sizes.begin(), sizes.end());
}
