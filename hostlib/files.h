// Files the package writes: whole documents, never left half-written.
#pragma once

#include <filesystem>
#include <string>

namespace kor {

// Writes `text` to a temporary name beside `path` and renames it into place, so a failure
// never leaves a partial document under the document's name. The folder must exist.
// Throws std::runtime_error naming the file.
void save_file(const std::filesystem::path& path, const std::string& text);

}  // namespace kor
