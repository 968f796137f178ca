#include "util/output_file.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <system_error>

#include "util/files.h"

namespace fs = std::filesystem;

namespace {

[[noreturn]] void cannot_open(const std::string& name, const std::string& why) {
  throw std::runtime_error("could not open the output file '" + name + "' for writing: " + why);
}

// The folder a new file `target` goes to, as a message names it.
std::string folder_text(const fs::path& target) {
  return target.has_parent_path() ? "folder '" + target.parent_path().string() + "'"
                                  : "the working folder";
}

// Why a file could not be written, from the error number of an attempt; `exists` tells
// whether the attempt was on the file itself or on a new file next to it. Numbers whose
// words do not depend on writing are told as for reading.
std::string write_error_text(int err, const fs::path& target, bool exists) {
  switch (err) {
    case ENOENT: {
      std::error_code ec;
      const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
      // A folder that is there and still says so (/proc) takes no new files.
      return fs::is_directory(folder, ec) ? "no such file or folder"
                                          : "no such " + folder_text(target);
    }
    case EACCES:
    case EPERM:
      return exists ? "no permission to write it"
                    : "no permission to make a file in " + folder_text(target);
    case EROFS: return "it is on a read-only file system";
    default: return open_error_text(err);
  }
}

std::string hex(unsigned long long x) {
  static const char digits[] = "0123456789abcdef";
  std::string s(16, '0');
  for (int i = 15; i >= 0; --i, x >>= 4) s[i] = digits[x & 15];
  return s;
}

// Made with exclusive creation, so two calls (or two processes) never share one; the
// name is hidden and short enough for any folder that holds the target's own name.
std::string create_temp_next_to(const fs::path& target, int* err = nullptr) {
  static std::atomic<unsigned long long> counter{0};
  std::string base = target.filename().string();
  if (base.size() > 200) base.resize(200);
  const unsigned long long seed =
      static_cast<unsigned long long>(
          std::chrono::steady_clock::now().time_since_epoch().count()) ^
      std::hash<std::string>()(target.string());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const unsigned long long n = seed + 0x9E3779B97F4A7C15ULL * ++counter;
    const fs::path temp = target.parent_path() / ("." + base + "." + hex(n) + ".tmp");
    errno = 0;
    // "x": created anew with the permissions of any new file (0666 less the umask)
    if (std::FILE* f = std::fopen(temp.c_str(), "wx")) {
      std::fclose(f);
      return temp.string();
    }
    if (errno != EEXIST) break;
  }
  if (err) *err = errno;
  return "";
}

// A file that cannot be written would otherwise be found only once the rows are ready.
std::string why_not_writable(const std::string& name) {
  std::error_code ec;
  const fs::path given(name);
  const fs::file_status st = fs::status(given, ec);
  if (fs::is_directory(st)) return "it is a folder";
  if (fs::exists(st)) {
    // Devices and pipes are opened only to be written: a pipe would wait for a reader.
    if (!fs::is_regular_file(st)) return "";
    // Opened to append: nothing is cut off or written.
    errno = 0;
    if (std::FILE* f = std::fopen(given.c_str(), "a")) {
      std::fclose(f);
      return "";
    }
    return write_error_text(errno, given, true);
  }
  // A link to a file not there yet makes that file when written.
  if (fs::is_symlink(fs::symlink_status(given, ec))) return "";
  int err = 0;
  const std::string temp = create_temp_next_to(given, &err);
  if (temp.empty()) return write_error_text(err, given, false);
  std::remove(temp.c_str());
  return "";
}

[[noreturn]] void cannot_open(const std::string& name) {
  const std::string why = why_not_writable(name);
  cannot_open(name, why.empty() ? "the reason is not known" : why);
}

}  // namespace

void check_output_file(const std::string& name) {
  if (name.empty()) return;
  const std::string why = why_not_writable(name);
  if (!why.empty()) cannot_open(name, why);
}

buffered_output_file::buffered_output_file(const std::string& name) : name(name) {
  if (name.empty()) return;
  buffer.resize(1 << 20);
  stream.rdbuf()->pubsetbuf(buffer.data(), static_cast<std::streamsize>(buffer.size()));

  std::error_code ec;
  const fs::path given(name);
  const fs::file_status st = fs::status(given, ec);  // through links
  if (fs::is_directory(st)) cannot_open(name);
  const bool exists = fs::exists(st);
  if (exists && !fs::is_regular_file(st)) {
    open_stream(name);
    return;
  }
  fs::path target = given;
  if (fs::is_symlink(fs::symlink_status(given, ec))) {
    // the link stays, the file it names is replaced
    if (exists) target = fs::canonical(given, ec);
    if (!exists || ec) {
      open_stream(name);
      return;
    }
  }
  if (exists) {
    // A file the user may not write stays refused, as opening it would be.
    std::ofstream probe(target, std::ios::app);
    if (!probe.is_open()) cannot_open(name);
  }
  temp_ = create_temp_next_to(target);
  if (temp_.empty()) {
    if (!exists) cannot_open(name);
    open_stream(name);
    return;
  }
  target_ = target.string();
  if (exists) fs::permissions(temp_, fs::status(target, ec).permissions(), ec);
  stream.open(temp_, std::ios::out | std::ios::trunc);
  if (!stream.is_open()) {
    discard_temp();
    cannot_open(name);
  }
}

void buffered_output_file::open_stream(const std::string& path) {
  stream.open(path, std::ios::out | std::ios::trunc);
  if (!stream.is_open()) cannot_open(name);
}

buffered_output_file::~buffered_output_file() { discard_temp(); }

void buffered_output_file::discard_temp() noexcept {
  if (temp_.empty()) return;
  if (stream.is_open()) stream.close();
  std::remove(temp_.c_str());
  temp_.clear();
}

void buffered_output_file::finish() {
  if (!stream.is_open()) return;
  stream.close();
  if (stream.fail()) throw std::runtime_error("could not write the output file '" + name + "'");
  if (temp_.empty()) return;
  std::error_code ec;
  fs::rename(temp_, target_, ec);
  if (ec) throw std::runtime_error("could not write the output file '" + name + "'");
  temp_.clear();
}
