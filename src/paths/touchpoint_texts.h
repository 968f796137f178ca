// The texts a table's touchpoint rows would write to an output file, judged before the
// file is opened.
#ifndef QUORVEX_PATHS_TOUCHPOINT_TEXTS_H
#define QUORVEX_PATHS_TOUCHPOINT_TEXTS_H

#include "paths/path_table.h"
#include "paths/touchpoint_rows.h"

/// Throws std::invalid_argument (as check_output_field, naming the column and the 1-based
/// row, or the file and its line) at the first path of the table whose rows in
/// how.out_file would hold the first character of src.col_sep, a line break or a double
/// quote in a field: its text when path names are emitted, else one of its cleaned
/// touchpoints. Only rows that are written count: paths with conversions, or every path with
/// emit_zero_paths, that have a touchpoint. Does nothing without an output file. A table
/// read from a file (src.from_file) is read for it, only for double quotes: its reader
/// already splits lines at that character and at every line end. Throws as
/// read_path_table_vec, or as path_table_file and parse_data_line for the path and
/// conversion columns.
void check_touchpoint_texts(const path_table_source& src, const touchpoint_output& how,
                            const path_table_vectors& table);

#endif
