// Output files of millions of rows, written through one large buffer.
#ifndef QUORVEX_UTIL_OUTPUT_FILE_H
#define QUORVEX_UTIL_OUTPUT_FILE_H

#include <fstream>
#include <string>
#include <vector>

struct buffered_output_file {
  /// Opens `name` for writing, truncating it; an empty name opens nothing. A file that
  /// cannot be opened silently receives nothing.
  explicit buffered_output_file(const std::string& name) {
    if (name.empty()) return;
    buffer.resize(1 << 20);
    stream.rdbuf()->pubsetbuf(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    stream.open(name, std::ios::out | std::ios::trunc);
  }

  // The buffer is declared first so that it outlives the stream, which flushes into it
  // while closing, also when an exception unwinds the writer.
  std::vector<char> buffer;
  std::ofstream stream;
};

#endif
