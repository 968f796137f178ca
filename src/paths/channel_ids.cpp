/*
 * Numbers distinct channel texts by first appearance and looks texts up in such a map, polling the
 * stop hook once every stop_poll_paths texts.
 */
#include "paths/channel_ids.h"

#include "util/stop.h"

arma::Col<std::uint32_t> conv_vec_string_uli(const std::vector<std::string>* texts,
                                             channel_map* map) {
  arma::Col<std::uint32_t> ids(texts->size());
  for (std::size_t i = 0; i < texts->size(); ++i) {
    if (i % stop_poll_paths == 0) throw_if_stopped();
    ids(i) = (*map)[(*texts)[i]];
  }
  return ids;
}

channel_map unique_mp(const std::vector<std::string>* texts) {
  channel_map map;
  std::uint32_t next = 0;
  for (std::size_t i = 0; i < texts->size(); ++i) {
    if (i % stop_poll_paths == 0) throw_if_stopped();
    // emplace leaves an existing key alone and reports false, so next grows only for a new text
    // and the ids stay gapless.
    if (map.emplace((*texts)[i], next).second) ++next;
  }
  return map;
}
