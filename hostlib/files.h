// Files the package writes: whole documents, on disk before the call reports them written.
#pragma once

#include <filesystem>
#include <string>

namespace kor {

// Writes `text` to a temporary name beside `path`, flushes it to disk, renames it into place
// and flushes the folder, so neither a failure nor a power cut leaves an empty or partial
// document under the document's name once this returns. The folder must exist. On failure
// no temporary file is left; throws std::runtime_error naming the file and the cause.
void save_file(const std::filesystem::path& path, const std::string& text);

}  // namespace kor
