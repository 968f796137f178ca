// Fixtures shared by the C++ tests: temporary files, and small path tables given as rows.
#ifndef QUORVEX_TESTS_FIXTURES_H
#define QUORVEX_TESTS_FIXTURES_H

#include <cstdint>
#include <string>
#include <vector>

#include "attribution/coalition_keys.h"
#include "markov/chain.h"
#include "paths/path_table.h"

/// A file in the test temporary directory, removed when the object goes. ctest runs the
/// tests as parallel processes, so the name holds the process id and a count, and the
/// test's name for whoever finds a leftover.
class TempFile {
 public:
  /// A new file holding `content`.
  explicit TempFile(const std::string& content = "");
  /// A fresh name and no file: for outputs, so that a test sees what the code wrote.
  static TempFile name_only();
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::string& path() const { return path_; }
  /// The file's bytes; "" when there is no file.
  std::string read() const;

 private:
  struct no_file {};
  explicit TempFile(no_file);
  std::string path_;
};

/// One row of a small path table; columns left out are 0.
struct table_row {
  std::string path;
  std::uint32_t conv = 0;
  std::uint32_t nulls = 0;
  double value = 0.0;
};

/// The columns of some rows, as a data frame hands them over. Every column is filled;
/// `with_values` false leaves the value column empty, which readers take as absent.
struct path_columns {
  explicit path_columns(const std::vector<table_row>& rows, bool with_values = true);

  std::vector<std::string> paths;
  std::vector<std::uint32_t> convs;
  std::vector<std::uint32_t> nulls;
  std::vector<double> values;

  /// Points into this object: keep it alive while the vectors are read.
  path_table_vectors vectors() const { return {&paths, &convs, &values, &nulls}; }
};

/// The Markov chain of the rows, paths split at '>'.
str_chain build_chain(const std::vector<table_row>& rows, std::uint32_t order = 1,
                      bool verbose = false);

/// Coalition keys given as texts, one key per text even when two list one set: ids joined
/// by single blanks, "" for no ids.
coalition_keys keys_of(const std::vector<std::string>& texts);

#endif
