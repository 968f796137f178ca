// A path's touchpoints as the models read them: split and cleaned, without a string per
// touchpoint.
#ifndef QUORVEX_PATHS_TOUCHPOINTS_H
#define QUORVEX_PATHS_TOUCHPOINTS_H

#include <string>
#include <string_view>
#include <vector>

class touchpoint_reader {
 public:
  /// The touchpoints of `path`, split on `delim` as split() does and cleaned by
  /// squeeze_blanks; the piece after the last separator (the whole path when it has none)
  /// is dropped when it holds only blanks, as an empty one is. Each is a view into `path` or, when cleaning changes it, into storage
  /// of the reader; the views stay valid until the next call and while `path` lives.
  const std::vector<std::string_view>& read(std::string_view path, char delim);

 private:
  std::vector<std::string_view> tokens_;
  std::string cleaned_;  // the touchpoints that cleaning changed, one after another
};

#endif
