// Small text and file helpers of the path toolbox: distinct names of a text cut at several
// separator characters, distinct ids of an encoded path, strings picked by index, a
// dash-separated date and time in seconds, and a delimited file of numbers as a matrix.
// No entry point calls these.
#ifndef QUORVEX_PATHS_TEXT_HELPERS_H
#define QUORVEX_PATHS_TEXT_HELPERS_H

#include <cstdint>
#include <string>
#include <vector>

#include "util/arma.h"

/// The pieces of `text` between runs of the apostrophe and the characters of `sep`, which
/// keep their meaning inside an ECMAScript bracket expression ("a-c" is a range), with
/// leading and trailing spaces removed; sorted byte-wise, duplicates dropped. Text without
/// a run is one piece, also when empty. Throws std::regex_error when `sep` makes the
/// pattern invalid.
std::vector<std::string> string_split_no_dup(std::string text, std::string sep);

/// The distinct pieces of an encoded path between single blanks, in order of first
/// appearance, each read as by atol (0 without digits) and kept in 32 bits. Distinctness
/// is by text: "3 03" gives 3, 3, and "3  1" gives 3, 0, 1.
std::vector<std::uint32_t> unq_channels_from_path(const std::string& path);

/// v[idx[0]], v[idx[1]], ...; throws std::out_of_range on an index not below v.size().
std::vector<std::string> subvector(std::vector<std::string> v, arma::Col<std::uint32_t> idx);

/// "Y-M-D-h-m-s" (fields after the sixth ignored) in seconds since 1-1-1-0-0-0, with years
/// of 365 days and no leap days; computed in 32-bit unsigned arithmetic and returned with
/// the same bits. Throws std::invalid_argument with fewer than six fields, std::stoi's
/// exceptions on a bad field and Armadillo's index error on a month outside 1..12.
int f_conv_to_time(std::string date_time);

/// The first `ncols` fields of each line of `file` split on `sep` as numbers (std::stod,
/// NaN for an empty field), one matrix row per line, the first line skipped when `header`
/// is set. A file that cannot be opened or has no data line gives no rows. Throws
/// std::invalid_argument naming the file and line when a line has fewer than ncols fields.
arma::Mat<double> read_mat(std::string file, std::uint32_t ncols, bool header, char sep);

#endif
