// Channel dictionary of a path set and the first-order path encoder, with the token rule
// by which encoders and path filters cut a path into channel names. No entry point reaches
// encoding_channels_cpp or the std::string forms of trim_token.
#ifndef QUORVEX_PATHS_ENCODER_H
#define QUORVEX_PATHS_ENCODER_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "paths/channel_map.h"

/// Channel names in id order.
using channel_names = std::vector<std::string>;

/// Calls on_token(std::string_view) for each channel name of `path`, cut at `sep`: every
/// piece between separators (and after the last) is stripped of blanks ' ' at both ends,
/// inner blanks kept; pieces that are empty or all blank are skipped. Tabs are not blanks.
/// The views point into `path`.
template <class OnToken>
void trim_token(std::string_view path, char sep, OnToken&& on_token) {
  const std::size_t len = path.size();
  std::size_t pos = 0;
  while (pos <= len) {
    std::size_t end = path.find(sep, pos);
    if (end == std::string_view::npos) end = len;
    std::size_t first = pos, last = end;
    while (first < last && path[first] == ' ') ++first;
    while (last > first && path[last - 1] == ' ') --last;
    if (first < last) on_token(std::string_view(path.data() + first, last - first));
    pos = end + 1;
  }
}

/// Replaces the contents of `tokens` by the channel names of `path` (rule above). The
/// strings already in `tokens` are reused, so a vector kept across paths saves allocations.
void trim_token(const std::string& path, char sep, std::vector<std::string>& tokens);

/// The channel names of `path` (rule above).
std::vector<std::string> trim_token(const std::string& path, char sep);

/// Builds the dictionary of `paths` and replaces each path by its channel ids in decimal,
/// joined by one blank ("3 1 3"; "" for a path without names). Paths are cut by trim_token
/// at the first character of `sep` (NUL when empty: the whole path is one name).
/// `ids` and `names` get "(start)" = 0, the channels in order of first appearance, then
/// "(conversion)" and "(null)"; `nchannels` counts all of them, `max_len` is the largest
/// number of names in one path. The caller passes `ids` and `names` empty.
void encoding_channels_cpp(std::vector<std::string>* paths, std::string sep, channel_map* ids,
                           channel_names* names, std::uint32_t* nchannels, std::uint32_t* max_len);

#endif
