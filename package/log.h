// NFCeDebug: the daily diagnostic log under the base directory.
#pragma once

#include <filesystem>
#include <string>

#include "hostlib/datetime.h"

namespace kor {

// LogsNFCeSAT<yyyy>/NFCeDebug<ddmm>.txt under the base directory, for the given moment.
std::filesystem::path NFCeDebugPath(const DateTime& when);

// Appends "dd/mm/yyyy hh:nn:ss - <text>" to the day's file, creating directories as needed,
// with any credential in the text masked. The file stays open until the day (or the base
// directory) changes. Throws std::system_error when the line cannot be written.
void NFCeDebug(const std::string& text);

// The line that closes a request's block in the log: 57 "=".
extern const std::string kNFCeDebugLinhaFim;

// An answer as one log line holds it: at most 256 KiB (cut at a character's start), then a
// note of its full size.
std::string NFCeDebugResposta(const std::string& resposta);

}  // namespace kor
