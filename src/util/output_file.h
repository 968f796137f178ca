// Output files of millions of rows, written through one large buffer.
#ifndef QUORVEX_UTIL_OUTPUT_FILE_H
#define QUORVEX_UTIL_OUTPUT_FILE_H

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

/// Throws std::runtime_error "could not open the output file '<name>' for writing: <why>"
/// (a folder, no such folder, no permission, a read-only file system) when `name` could not
/// be written; "" passes. Nothing is made, changed or cut off: an existing file is opened to
/// append, and a new one is tried as a file made and removed next to it. For a check
/// before the work.
void check_output_file(const std::string& name);

/// The rows go to a new file next to `name`, which replaces `name` only in finish(): a call
/// that fails or is interrupted before then leaves the old file as it was, and the
/// destructor removes the new one. Files that cannot be replaced that way (devices such as
/// /dev/null, a link to a file not yet there, an existing file in a folder where no new
/// file can be made) are written in place.
struct buffered_output_file {
  /// Opens the file for `name`; an empty name opens nothing. Throws check_output_file's
  /// error when it cannot be written (a folder, a missing folder, a read-only file).
  explicit buffered_output_file(const std::string& name);
  ~buffered_output_file();

  buffered_output_file(const buffered_output_file&) = delete;
  buffered_output_file& operator=(const buffered_output_file&) = delete;

  /// Writes out the buffer, closes the file and puts it in place of `name`. Throws
  /// std::runtime_error naming `name` when a write failed (a full disk). Call after the
  /// last row.
  void finish();

  std::string name;
  // The buffer is declared first so that it outlives the stream, which flushes into it
  // while closing, also when an exception unwinds the writer.
  std::vector<char> buffer;
  std::ofstream stream;

 private:
  void open_stream(const std::string& path);
  void discard_temp() noexcept;

  std::string temp_;    // the new file while it is written; "" when written in place
  std::string target_;  // what it replaces: `name`, or the file a link to it points at
};

#endif
