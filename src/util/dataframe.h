// A small in-memory table of doubles with named columns, a 32-bit key per row and a row
// order. No entry point uses it; its console output goes to std::cout, not to R.
//
// Every operation taking a column name looks it up with the map's subscript, so a name the
// table lacks is added to col_index with column 0 and from then on means column 0.
// Index checks are Armadillo's and throw its texts.
#ifndef QUORVEX_UTIL_DATAFRAME_H
#define QUORVEX_UTIL_DATAFRAME_H

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "util/arma.h"

class dataframe {
 public:
  /// n_row x n_col, column j named col_names[j].
  arma::Mat<double> data;
  std::unordered_map<std::string, std::uint32_t> col_index;
  std::vector<std::string> col_names;
  /// One key per row (set_index); 0 .. n_row - 1 after loading.
  arma::Col<std::uint32_t> row_key;
  /// A sequence of row numbers (set_order); 0 .. n_row - 1 after loading.
  arma::Col<unsigned long long> row_order;
  std::uint32_t n_col = 0;
  std::uint32_t n_row = 0;
  /// Kept for layout; nothing reads or writes it.
  std::unordered_map<std::string, std::uint32_t> aux_index;

  /// Writes "(n_row,n_col)" and a line end.
  void dim() const;
  /// Writes "---", the column names one a line, then "---".
  void colnames() const;

  /// Fills the table from a file of sep-delimited lines, the first dropped when `header`;
  /// field j of a line is column `names[j]`, later fields are ignored. The name map is not
  /// cleared first. A field that does not parse throws std::stod's exception, a line with
  /// fewer fields than names std::invalid_argument; values not read stay 0. A file that
  /// cannot be opened gives names.size() columns and no rows.
  void load_data(std::string file, std::vector<std::string> names, bool header, char sep);
  /// Copies m; names needs at least m->n_cols entries, else std::out_of_range saying how
  /// many are short, thrown before the table changes.
  void from_mat(const arma::Mat<double>* m, const std::vector<std::string>* names);

  arma::Col<double> get_col(std::string name);
  double get_value(std::uint32_t row, std::string name);
  void set_value(std::uint32_t row, std::string name, double v);
  /// Appends v as the last column; a name already present is redirected to it. A v of the
  /// wrong length throws after the zero column and its name were added.
  void add_col(std::string name, arma::Col<double> v);
  /// Armadillo's csv_ascii, without names; a failed write is not reported.
  void save_data(std::string file) const;

  /// The rows whose value in `name` passes `op` v (">", "<", "==", ">=", "<="), in row
  /// number order; a table without rows or columns for any other op.
  dataframe uni_filter(std::string name, std::string op, double v);
  /// row_key = the decimal concatenation of the shifted integer parts of the key columns,
  /// the first most significant, wrapping modulo 2^32. Non-finite values count as the
  /// column's smallest value. Warns "uli limit exceeded" on std::cout when keys can wrap.
  void set_index(std::vector<std::string> cols);
  /// row_order = row numbers by ascending row_key (not stable).
  void set_order();
  /// Puts data and row_key in row_order's sequence, then resets row_order.
  void reorder();
  /// One row per run of equal keys along row_order: the kept columns from the run's last
  /// row, then each aggregated column folded with its op ("sum", "min", "max"). Unknown
  /// ops throw std::invalid_argument, fewer ops or agg_names than agg_cols std::out_of_range
  /// saying which is short, both before anything is read or a name is added.
  dataframe group_by(std::vector<std::string> agg_cols, std::vector<std::string> keep_cols,
                     std::vector<std::string> ops, std::vector<std::string> agg_names);
  /// Writes the first and last n rows (by row_order) with column numbers and names.
  void print(std::uint32_t n);
};

/// One aggregation step: "sum" adds, "min" and "max" keep the extreme, x alone when first.
/// Other ops throw std::invalid_argument.
double apply(double acc, double x, std::string op, bool first);

#endif
