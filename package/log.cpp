#include "package/log.h"

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "hostlib/settings.h"

namespace kor {

std::filesystem::path NFCeDebugPath(const DateTime& when) {
  return base_dir() / ("LogsNFCeSAT" + when.format("yyyy")) / ("NFCeDebug" + when.format("ddmm") + ".txt");
}

void NFCeDebug(const std::string& text) {
  DateTime when = now();
  auto path = NFCeDebugPath(when);
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) throw std::system_error(ec, "NFCeDebug: cannot create " + path.parent_path().string());
  std::string line = when.format("dd/mm/yyyy hh:nn:ss") + " - " + text + "\n";
  std::FILE* f = std::fopen(path.c_str(), "ab");
  if (!f) throw std::system_error(errno, std::generic_category(), "NFCeDebug: cannot open " + path.string());
  bool ok = std::fwrite(line.data(), 1, line.size(), f) == line.size();
  ok = (std::fclose(f) == 0) && ok;
  if (!ok) throw std::system_error(errno, std::generic_category(), "NFCeDebug: cannot write " + path.string());
}

}  // namespace kor
