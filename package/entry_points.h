// Helpers shared by the C entry points: the error reaching the host, malloc'd strings.
#pragma once

#include <string>

namespace kor {

// Records the message that kor94000_last_error() gives on this thread.
void set_last_error(const std::string& message);
// A malloc'd copy for an out string; the host frees it with FreeMemAndNil.
char* dup_for_host(const std::string& s);
// Assigns an out string: frees nothing the caller owns (the host frees its own).
void set_out(char** out, const std::string& value);
// nullptr reads as "".
inline std::string arg(const char* s) { return s ? s : ""; }

}  // namespace kor
