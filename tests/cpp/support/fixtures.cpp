/*
 * Test helpers: temporary files named per test, process and call and deleted when their TempFile
 * dies, plus converters that turn lists of table rows or key texts into the column vectors, chain
 * and coalition key set the code under test takes. A TempFile either writes given content when
 * built or, through name_only, holds just a name with no file. build_chain splits the rows into
 * columns first, then passes those vectors with ">" to the chain builder.
 */
#include "support/fixtures.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "paths/split.h"

namespace {

// The name joins the running test's suite and name, the process id and a counter shared by every
// call, so names differ between calls, processes and tests.
std::string fresh_name() {
  static std::atomic<unsigned> count{0};
  std::string test = "none";
  if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info()) {
    test = std::string(info->test_suite_name()) + "." + info->name();
    std::replace(test.begin(), test.end(), '/', '_');  // parameterised test names
  }
  return ::testing::TempDir() + "quorvex_" + test + "_" + std::to_string(::getpid()) + "_" +
         std::to_string(count++) + ".csv";
}

}  // namespace

TempFile::TempFile(const std::string& content) : path_(fresh_name()) {
  std::ofstream(path_, std::ios::binary) << content;
}

// A file left by a crashed process of the same id would otherwise pass for output.
TempFile::TempFile(no_file) : path_(fresh_name()) { std::remove(path_.c_str()); }

TempFile TempFile::name_only() { return TempFile(no_file{}); }

TempFile::~TempFile() { std::remove(path_.c_str()); }

std::string TempFile::read() const {
  std::ifstream in(path_, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

path_columns::path_columns(const std::vector<table_row>& rows, bool with_values) {
  for (const table_row& r : rows) {
    paths.push_back(r.path);
    convs.push_back(r.conv);
    nulls.push_back(r.nulls);
    if (with_values) values.push_back(r.value);
  }
}

str_chain build_chain(const std::vector<table_row>& rows, std::uint32_t order, bool verbose) {
  const path_columns table(rows);
  str_chain chain;
  build_simulation_matrix_from_vec_cpp(table.vectors(), ">", order, verbose, &chain);
  return chain;
}

coalition_keys keys_of(const std::vector<std::string>& texts) {
  coalition_keys keys;
  for (const std::string& t : texts) {
    // Each text is a space-separated list of ids, added as one key.
    const std::vector<std::uint32_t> ids = split2(t, ' ');
    keys.add(ids.data(), ids.size());
  }
  return keys;
}
