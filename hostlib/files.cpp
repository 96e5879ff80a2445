/*
 * Writes a whole file so the named path holds either its old content or the complete new one.
 * save_file writes to path plus ".tmp" through write_durably, renames that over the target, then
 * fsyncs the folder so the rename itself reaches the disk. Fd closes descriptors on every exit
 * path, and fail turns an errno into a runtime_error naming the file and the step.
 */
#include "hostlib/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace kor {

namespace fs = std::filesystem;

namespace {

// Callers pass errno straight away, before any other call can change it.
[[noreturn]] void fail(const std::string& what, const fs::path& path, int error) {
  throw std::runtime_error("cannot write " + path.string() + ": " + what + ": " + std::strerror(error));
}

// Closes the descriptor when it goes out of scope.
struct Fd {
  int fd;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  // Lets close's result be checked while the destructor skips a second close.
  int release() {
    const int f = fd;
    fd = -1;
    return f;
  }
};

void write_all(int fd, const std::string& text, const fs::path& path) {
  const char* p = text.data();
  size_t left = text.size();
  // write may store fewer bytes than asked, so the loop resumes at the rest. An interrupted call
  // is retried.
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("write", path, errno);
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

// The temporary file's content on disk: written, flushed and closed.
void write_durably(const fs::path& tmp, const std::string& text) {
  Fd f(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (f.fd < 0) fail("open", tmp, errno);
  write_all(f.fd, text, tmp);
  if (::fsync(f.fd) != 0) fail("fsync", tmp, errno);
  // Closed explicitly so a close error is reported; ~Fd ignores it.
  if (::close(f.release()) != 0) fail("close", tmp, errno);
}

// The folder's entry for the renamed file on disk.
void sync_folder(const fs::path& path) {
  fs::path folder = path.parent_path();
  // A bare file name lies in the current folder.
  if (folder.empty()) folder = ".";
  Fd d(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (d.fd < 0) fail("open its folder", path, errno);
  if (::fsync(d.fd) != 0) fail("fsync its folder", path, errno);
}

}  // namespace

void save_file(const fs::path& path, const std::string& text) {
  fs::path tmp = path;
  tmp += ".tmp";
  try {
    write_durably(tmp, text);
    if (::rename(tmp.c_str(), path.c_str()) != 0) fail("rename", path, errno);
  } catch (...) {
    // Removal errors are ignored so the original exception is the one rethrown.
    std::error_code ignored;
    fs::remove(tmp, ignored);
    throw;
  }
  // Outside the try: after the rename there is no temporary file left to remove.
  sync_folder(path);
}

}  // namespace kor
