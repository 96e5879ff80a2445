#include "hostlib/process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace kor {

std::vector<std::string> command_words(const std::string& command, const std::string& file) {
  std::vector<std::string> words;
  std::istringstream in(command);
  bool named = false;
  for (std::string w; in >> w;) {
    if (w == "{file}") {
      w = file;
      named = true;
    }
    words.push_back(std::move(w));
  }
  if (!words.empty() && !named) words.push_back(file);
  return words;
}

void start_detached(const std::vector<std::string>& argv) {
  if (argv.empty()) throw std::runtime_error("no command to start");
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // posix_spawn reports a program that cannot be executed in its result. The intermediate
  // process spawns the helper and exits at once, so the helper is adopted by init and the
  // host never has a child to reap.
  int pipefd[2];
  if (pipe2(pipefd, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  const pid_t middle = fork();
  if (middle < 0) {
    close(pipefd[0]);
    close(pipefd[1]);
    throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  }
  if (middle == 0) {
    pid_t helper;
    int err = posix_spawnp(&helper, args[0], nullptr, nullptr, args.data(), environ);
    (void)!write(pipefd[1], &err, sizeof err);
    _exit(0);
  }
  close(pipefd[1]);
  int err = 0;
  const ssize_t n = read(pipefd[0], &err, sizeof err);
  close(pipefd[0]);
  int status = 0;
  while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  if (n != static_cast<ssize_t>(sizeof err)) throw std::runtime_error("cannot start " + argv[0]);
  if (err != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(err));
}

}  // namespace kor
