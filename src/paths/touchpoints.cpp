#include "paths/touchpoints.h"

#include "paths/split.h"

namespace {

// Blanks at both ends come off the view; a copy is cleaned only for a run of blanks
// inside, or for a line break (which the cleaning rule treats apart).
bool trim_in_view(std::string_view& t) {
  if (has_line_break(t)) return false;
  std::size_t first = 0, last = t.size();
  while (first < last && t[first] == ' ') ++first;
  while (last > first && t[last - 1] == ' ') --last;
  const std::string_view inner = t.substr(first, last - first);
  if (inner.find("  ") != std::string_view::npos) return false;
  t = inner;
  return true;
}

}  // namespace

const std::vector<std::string_view>& touchpoint_reader::read(std::string_view path,
                                                             char delim) {
  // One pass splits the path as split() does, takes the blanks off both ends of each
  // touchpoint and notes whether any may need more: most paths hold no run of blanks and
  // no line break.
  tokens_.clear();
  const char* const p = path.data();
  const std::size_t n = path.size();
  bool unusual = false;  // set, on the safe side, by any control character too
  bool previous_blank = false;
  std::size_t first = 0, end = 0;  // the touchpoint without its end blanks
  bool seen = false;               // a character other than a blank in this touchpoint
  for (std::size_t i = 0; i < n; ++i) {
    const char c = p[i];
    if (c == delim) {
      tokens_.emplace_back(p + (seen ? first : i), seen ? end - first : 0);
      seen = false;
      previous_blank = false;
      continue;
    }
    const bool blank = c == ' ';
    unusual |= (blank & previous_blank) | (static_cast<unsigned char>(c) < 0x20);
    previous_blank = blank;
    if (!blank) {
      if (!seen) first = i;
      seen = true;
      end = i + 1;
    }
  }
  // The last touchpoint, unless the path ends with its separator (or is empty) or it is
  // only blanks: "a > b > " reads as "a > b >".
  const bool last_piece = n > 0 && p[n - 1] != delim;
  if (last_piece && seen) tokens_.emplace_back(p + first, end - first);
  if (!unusual) return tokens_;

  split_views(path, delim, tokens_);
  if (last_piece && tokens_.back().find_first_not_of(' ') == std::string_view::npos) {
    tokens_.pop_back();
  }
  // Cleaning never lengthens a touchpoint, so with this much room the cleaned texts are
  // never moved and the views into them stay put.
  cleaned_.clear();
  cleaned_.reserve(path.size());
  for (std::string_view& t : tokens_) {
    if (trim_in_view(t)) continue;
    const std::string clean = squeeze_blanks(std::string(t));
    const std::size_t at = cleaned_.size();
    cleaned_ += clean;
    t = std::string_view(cleaned_).substr(at, clean.size());
  }
  return tokens_;
}
