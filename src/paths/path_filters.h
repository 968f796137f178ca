// Preparing a path table for the models without encoding it: dropping paths without
// conversions or with one channel only, and counting in how many converting journeys each
// channel occurs. Touchpoints follow trim_token; only the first character of a separator
// string is used. No entry point calls these.
#ifndef QUORVEX_PATHS_PATH_FILTERS_H
#define QUORVEX_PATHS_PATH_FILTERS_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

/// Sets *mono to whether every touchpoint of *path is the same channel (also when it has
/// none). Appends the separator character to *path, and the change stays: the filters
/// return their paths so.
void is_mono_path_cpp(std::string* path, std::string* path_sep, bool* mono);

/// Appends to the outputs the rows of a path-table file with conversions whose path
/// touches more than one channel, each path with one separator character appended. Values
/// are read only when `col_value` is not empty, nulls only when `col_null` is not empty.
/// Reads through the shared path-table reader and throws as it does: a file that cannot
/// be opened, a missing column, a short line or a bad number.
void subset_non_mono_non_null_paths_from_file_cpp(
    std::string file, std::string col_path, std::string col_conv, std::string col_value,
    std::string col_null, std::string col_sep, std::string path_sep,
    std::vector<std::string>* out_paths, std::vector<std::uint32_t>* out_convs,
    std::vector<double>* out_values, std::vector<std::uint32_t>* out_nulls);

/// The same over table columns; an empty `values` or `nulls` is an absent column, and
/// the others must be at least as long as `paths` (std::invalid_argument). `col_sep` is
/// not used.
void subset_non_mono_non_null_paths_from_vec_cpp(
    std::vector<std::string>* paths, std::vector<std::uint32_t>* convs,
    std::vector<double>* values, std::vector<std::uint32_t>* nulls, std::string col_sep,
    std::string path_sep, std::vector<std::string>* out_paths,
    std::vector<std::uint32_t>* out_convs, std::vector<double>* out_values,
    std::vector<std::uint32_t>* out_nulls);

/// The file variant when from_file != 0, else the vector variant.
void subset_non_mono_non_null_paths_cpp(
    int from_file, std::string file, std::string col_path, std::string col_conv,
    std::string col_value, std::string col_null, std::string col_sep, std::string path_sep,
    std::vector<std::string>* paths, std::vector<std::uint32_t>* convs,
    std::vector<double>* values, std::vector<std::uint32_t>* nulls,
    std::vector<std::string>* out_paths, std::vector<std::uint32_t>* out_convs,
    std::vector<double>* out_values, std::vector<std::uint32_t>* out_nulls);

/// Adds to counts[channel], once per path that touches the channel, the integer part of
/// the sum with the path's conversions, which the file gives as reals; rows with
/// conversions not above 0 are skipped. Counts wrap at 2^32. The first argument is not
/// used. Throws like the shared reader on an unopenable file, a missing column or a short
/// line, and on a conversion that is not a finite number (parse_value).
void count_presence_channel_from_file_cpp(std::uint32_t unused, std::string file,
                                          std::string col_path, std::string col_conv,
                                          std::string path_sep, std::string col_sep,
                                          std::map<std::string, std::uint32_t>* counts);

/// The same over table columns; `convs` must be at least as long as `paths`.
void count_presence_channel_from_vec_cpp(std::vector<std::string>* paths,
                                         std::vector<std::uint32_t>* convs,
                                         std::string path_sep,
                                         std::map<std::string, std::uint32_t>* counts);

#endif
