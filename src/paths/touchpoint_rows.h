// Touchpoint rows, the output shared by the heuristic and the per-path attribution: one
// row per touchpoint of a path, led by the path id, the optional path text, the channel
// and its 0-based position, followed by each model's measures. Rows go either to a
// delimited file or to vectors, never to both. No entry point calls channel_texts or
// path_name_texts.
#ifndef QUORVEX_PATHS_TOUCHPOINT_ROWS_H
#define QUORVEX_PATHS_TOUCHPOINT_ROWS_H

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "paths/intern.h"
#include "util/large_vector.h"
#include "util/output_file.h"

/// How a model emits its touchpoint rows.
struct touchpoint_output {
  std::string out_file;          // "" = rows to the vectors
  bool emit_zero_paths = false;  // rows, all measures 0, for paths without conversions
  bool emit_path_name = false;   // the path text in every row
  bool make_rows = true;         // false: a pass for the local totals alone, no rows
};

/// The leading fields of the rows emitted to vectors. Channels and path texts are kept
/// once each and referred to by id, so that rows cost the same whatever the path length.
struct str_touchpoint_rows {
  large_vector<double> path_id;
  large_vector<std::uint32_t> path_name;  // per row, into path_names; only when emitted
  std::vector<std::string> path_names;    // the text of each path that has rows
  large_vector<std::uint32_t> channel;    // per row, into channel_names
  intern_table channel_names;
  large_vector<double> chpos;

  /// Starts the rows of a path: its text, kept once for all of them, or null when path
  /// texts are not emitted.
  void begin_path(const std::string_view* name);

  /// Appends one row's leading fields, for the path begun last; `channel_id` is the
  /// channel's id in channel_names.
  void add(std::uint32_t id, std::uint32_t channel_id, std::size_t position);

  /// The channel and the path text of every row, as texts.
  std::vector<std::string> channel_texts() const;
  std::vector<std::string> path_name_texts() const;

 private:
  bool named_ = false;
};

/// Appends a row's leading fields to a file line, each but the last followed by `sep`.
void append_touchpoint_fields(std::string& out, char sep, std::uint32_t path_id,
                              const std::string_view* path_name, std::string_view channel,
                              std::size_t position);

/// The file or the vectors that a model's touchpoint rows go to. With an output file it is
/// opened as a buffered_output_file and receives the header: "path_id", "path_name" when
/// path names are emitted, "channel", "channel_position", then `measures`, joined by the
/// whole `col_sep`.
/// Without make_rows nothing is opened and stream() is null. Throws buffered_output_file's
/// errors.
class touchpoint_sink {
 public:
  touchpoint_sink(const touchpoint_output& how, const std::string& col_sep,
                  const std::vector<std::string>& measures);

  /// True when rows do not go to the vectors: to the file, or nowhere without make_rows.
  bool to_file() const { return !make_rows_ || !file_.name.empty(); }
  std::ostream* stream() { return make_rows_ ? &file_.stream : nullptr; }

  /// Closes the file after the last row and puts it in place, reporting a failed write.
  void finish() { file_.finish(); }

 private:
  bool make_rows_;
  buffered_output_file file_;
};

#endif
