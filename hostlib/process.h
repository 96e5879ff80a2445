// Starting a helper program (a print command) without waiting for it.
#pragma once

#include <string>
#include <vector>

namespace kor {

// The words of a command line: split at blanks, no shell syntax; each word "{file}" in it
// becomes `file` whole (appended as the last word when no word names it), so a file name
// with blanks or shell characters stays one argument.
std::vector<std::string> command_words(const std::string& command, const std::string& file);

// Starts argv[0] (searched in PATH) with `argv`, detached: the call neither waits for it nor
// leaves it as a child to reap. Throws std::runtime_error when it cannot start.
void start_detached(const std::vector<std::string>& argv);

}  // namespace kor
