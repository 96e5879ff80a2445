#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kor::sandbox {

// An append-only journal of tab-separated lines in the state folder: read back at start
// and written through line by line, so a restarted sandbox remembers what it answered.
class Journal {
 public:
  // Creates the folder when missing and hands every whole line to `apply` (numbered from
  // 1). A last line cut by a crash is dropped from the file, so the next line starts clean.
  // Throws std::runtime_error when the file cannot be opened, or what `apply` throws.
  Journal(std::filesystem::path path, const std::function<void(const std::string &line, size_t number)> &apply);
  ~Journal();
  Journal(const Journal &) = delete;
  Journal &operator=(const Journal &) = delete;

  // Writes the line and its newline through. Throws std::runtime_error.
  void append(const std::string &line);
  const std::filesystem::path &file() const { return path_; }

 private:
  std::filesystem::path path_;
  std::FILE *out_ = nullptr;
};

std::vector<std::string> split_tabs(const std::string &line);

}  // namespace kor::sandbox
