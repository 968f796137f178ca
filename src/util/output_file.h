// Output files of millions of rows, written through one large buffer.
#ifndef QUORVEX_UTIL_OUTPUT_FILE_H
#define QUORVEX_UTIL_OUTPUT_FILE_H

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

struct buffered_output_file {
  /// Opens `name` for writing, truncating it; an empty name opens nothing. Throws
  /// std::runtime_error naming the file when it cannot be opened.
  explicit buffered_output_file(const std::string& name) : name(name) {
    if (name.empty()) return;
    buffer.resize(1 << 20);
    stream.rdbuf()->pubsetbuf(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    stream.open(name, std::ios::out | std::ios::trunc);
    if (!stream.is_open()) {
      throw std::runtime_error("could not open the output file '" + name + "' for writing");
    }
  }

  /// Writes out the buffer and closes the file. Throws std::runtime_error naming the file
  /// when a write failed (a full disk). Call after the last row; a writer that ends by an
  /// exception just lets the destructor close the file.
  void finish() {
    if (!stream.is_open()) return;
    stream.close();
    if (stream.fail()) throw std::runtime_error("could not write the output file '" + name + "'");
  }

  std::string name;
  // The buffer is declared first so that it outlives the stream, which flushes into it
  // while closing, also when an exception unwinds the writer.
  std::vector<char> buffer;
  std::ofstream stream;
};

#endif
