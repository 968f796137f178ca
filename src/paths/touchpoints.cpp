#include "paths/touchpoints.h"

#include "paths/split.h"

namespace {

// Most touchpoints are clean already; only these are copied and cleaned.
bool needs_cleaning(std::string_view t) {
  if (t.empty()) return false;
  if (t.front() == ' ' || t.back() == ' ') return true;
  char previous = '\0';
  for (const char c : t) {
    if ((c == ' ' && previous == ' ') || c == '\n' || c == '\r' || c == '\f') return true;
    previous = c;
  }
  return false;
}

}  // namespace

const std::vector<std::string_view>& touchpoint_reader::read(std::string_view path,
                                                             char delim) {
  split_views(path, delim, tokens_);
  // Cleaning never lengthens a touchpoint, so with this much room the cleaned texts are
  // never moved and the views into them stay put.
  cleaned_.clear();
  cleaned_.reserve(path.size());
  for (std::string_view& t : tokens_) {
    if (!needs_cleaning(t)) continue;
    const std::string clean = squeeze_blanks(std::string(t));
    const std::size_t at = cleaned_.size();
    cleaned_ += clean;
    t = std::string_view(cleaned_).substr(at, clean.size());
  }
  return tokens_;
}
