#include "package/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <system_error>

#include "hostlib/credentials.h"
#include "hostlib/settings.h"

namespace kor {
namespace {

// The day's file stays open between lines; each line is written through at once, so a
// crash loses nothing and a reader sees every line as soon as it is logged.
class DayFile {
 public:
  ~DayFile() { close(); }

  void append(const std::filesystem::path& path, const std::string& line) {
    std::lock_guard lock(mutex_);
    if (fd_ >= 0 && (path != path_ || removed())) close();
    if (fd_ < 0) open(path);
    size_t done = 0;
    while (done < line.size()) {
      const ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        const int err = n < 0 ? errno : EIO;
        close();  // the next line starts over with a new file
        throw std::system_error(err, std::generic_category(), "NFCeDebug: cannot write " + path.string());
      }
      done += static_cast<size_t>(n);
    }
  }

 private:
  void open(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) throw std::system_error(ec, "NFCeDebug: cannot create " + path.parent_path().string());
    fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "NFCeDebug: cannot open " + path.string());
    path_ = path;
  }
  // True when the open file was deleted or moved away: lines go to a new file at the path.
  bool removed() const {
    struct stat st;
    return ::fstat(fd_, &st) != 0 || st.st_nlink == 0;
  }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    path_.clear();
  }

  std::mutex mutex_;
  int fd_ = -1;
  std::filesystem::path path_;
};

DayFile& day_file() {
  static DayFile f;
  return f;
}

}  // namespace

std::filesystem::path NFCeDebugPath(const DateTime& when) {
  return base_dir() / ("LogsNFCeSAT" + when.format("yyyy")) / ("NFCeDebug" + when.format("ddmm") + ".txt");
}

void NFCeDebug(const std::string& text) {
  const DateTime when = now();
  std::string line = when.format("dd/mm/yyyy hh:nn:ss");
  line += " - ";
  line += mask_credentials(text);
  line += '\n';
  day_file().append(NFCeDebugPath(when), line);
}

const std::string kNFCeDebugLinhaFim(57, '=');

std::string NFCeDebugResposta(const std::string& resposta) {
  constexpr size_t kLogAnswer = 256 * 1024;
  if (resposta.size() <= kLogAnswer) return resposta;
  size_t cut = kLogAnswer;
  while (cut > 0 && (static_cast<unsigned char>(resposta[cut]) & 0xC0) == 0x80) --cut;
  return resposta.substr(0, cut) + "... (resposta de " + std::to_string(resposta.size()) + " bytes, " +
         std::to_string(cut) + " no log)";
}

}  // namespace kor
