/*
 * Gives the std::string forms of trim_token and the first-order encoder. Channel names get ids in
 * order of first appearance, each path is rewritten in place as its ids, and the special states
 * sit at both ends of the numbering.
 */
#include "paths/encoder.h"

#include <utility>

#include "paths/split.h"
#include "util/text_format.h"

void trim_token(const std::string& path, char sep, std::vector<std::string>& tokens) {
  std::size_t n = 0;
  trim_token(path, sep, [&](std::string_view t) {
    // Existing strings are overwritten so their buffers are reused; the resize after the loop
    // drops the leftovers of a longer earlier path.
    if (n < tokens.size()) {
      tokens[n].assign(t.data(), t.size());
    } else {
      tokens.emplace_back(t);
    }
    ++n;
  });
  tokens.resize(n);
}

std::vector<std::string> trim_token(const std::string& path, char sep) {
  std::vector<std::string> tokens;
  trim_token(path, sep, tokens);
  return tokens;
}

void encoding_channels_cpp(std::vector<std::string>* paths, std::string sep, channel_map* ids,
                           channel_names* names, std::uint32_t* nchannels, std::uint32_t* max_len) {
  const char c = sep_char(sep);
  (*ids)["(start)"] = 0;
  names->push_back("(start)");
  *nchannels = 1;
  *max_len = 0;

  std::vector<std::string> tokens;
  std::string encoded;
  for (std::string& path : *paths) {
    trim_token(path, c, tokens);
    encoded.clear();
    for (const std::string& t : tokens) {
      auto it = ids->find(t);
      if (it == ids->end()) {
        it = ids->emplace(t, *nchannels).first;
        names->push_back(t);
        ++*nchannels;
      }
      if (!encoded.empty()) encoded += ' ';
      append_count(encoded, it->second);
    }
    // swap hands the path its encoded text and keeps the old buffer in encoded for the next path.
    path.swap(encoded);
    const auto len = static_cast<std::uint32_t>(tokens.size());
    if (len > *max_len) *max_len = len;
  }

  (*ids)["(conversion)"] = *nchannels;
  // Names stay in id order: with three channels "(conversion)" is 4, "(null)" is 5 and nchannels
  // ends at 6.
  names->push_back("(conversion)");
  ++*nchannels;
  (*ids)["(null)"] = *nchannels;
  names->push_back("(null)");
  ++*nchannels;
}
