/*
 * Reads the journal file back at construction and then appends to it. The constructor walks every
 * newline-terminated line through `apply`, trims a trailing partial line off the file, and only
 * then opens it for appending. `append` writes each line immediately, and the destructor closes
 * the file.
 */
#include "journal.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace kor::sandbox {

Journal::Journal(std::filesystem::path path,
                 const std::function<void(const std::string &line, size_t number)> &apply)
    : path_(std::move(path)) {
  std::filesystem::create_directories(path_.parent_path());
  {
    std::ifstream in(path_, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t start = 0, number = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
      apply(text.substr(start, nl - start), ++number);
    // `start` is the offset just past the last newline. Any bytes after it form an unterminated
    // line, which is cut off so the next append starts a fresh line. For example, "a\nb" is cut to
    // 2 bytes.
    if (start < text.size()) std::filesystem::resize_file(path_, start);
  }
  out_ = std::fopen(path_.c_str(), "ab");
  if (!out_) throw std::runtime_error("cannot open " + path_.string() + ": " + std::strerror(errno));
}

Journal::~Journal() {
  if (out_) std::fclose(out_);
}

void Journal::append(const std::string &line) {
  if (std::fputs((line + "\n").c_str(), out_) < 0 || std::fflush(out_) != 0)
    throw std::runtime_error("cannot write " + path_.string() + ": " + std::strerror(errno));
}

std::vector<std::string> split_tabs(const std::string &line) {
  std::vector<std::string> fields;
  for (size_t start = 0;;) {
    const size_t tab = line.find('\t', start);
    // On the last field `tab` is npos, and substr clamps the length to the rest of the line. An
    // empty line therefore yields one empty field.
    fields.push_back(line.substr(start, tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

}  // namespace kor::sandbox
