/*
 * Runs the gateway sandbox as a child process for tests and drives it over HTTP. start() forks and
 * execs the binary with port 0 and port files in a private temporary folder, then polls until the
 * child reports its ports. Every control call opens a fresh client to that port's /control paths.
 * stop() ends and reaps the child, restart() starts again on the same folder and arguments, and
 * the destructor stops the child and deletes the folder.
 */
#include "support/sandbox_process.h"

#include <httplib.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#ifndef KOR_SANDBOX_BIN
#error "KOR_SANDBOX_BIN must name the kor-gateway-sandbox binary"
#endif

namespace kor::test {
namespace {

std::filesystem::path make_temp_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kor-sandbox-XXXXXX").string();
  // mkdtemp replaces the X's in place and creates the folder. The returned path is that unique
  // name.
  if (!::mkdtemp(pattern.data()))
    throw std::runtime_error("mkdtemp: " + std::string(std::strerror(errno)));
  return pattern;
}

}  // namespace

// Letters, digits and "-_.~:" are kept as they are, and every other byte becomes uppercase %XX, a
// space included: "a b+c" gives "a%20b%2Bc".
std::string form_encode(const std::string &value) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  // Iterating as unsigned char keeps isalnum's argument in range for bytes 0x80 and above, and
  // keeps c >> 4 within 0..15.
  for (unsigned char c : value) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == ':') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

SandboxProcess::SandboxProcess(std::vector<std::string> extra_args)
    : dir_(make_temp_dir()), extra_args_(std::move(extra_args)) {
  start();
}

void SandboxProcess::restart() {
  stop();
  // Clearing port_ makes start() wait for the new run's port file instead of returning at once
  // with the old port.
  port_ = 0;
  exit_status_ = -1;
  start();
}

void SandboxProcess::start() {
  const char *env_bin = std::getenv("KOR_SANDBOX_BIN");
  // A non-empty KOR_SANDBOX_BIN overrides the compiled-in path.
  const std::string bin = env_bin && *env_bin ? env_bin : KOR_SANDBOX_BIN;
  const auto port_file = dir_ / "port";
  // Port files left by an earlier run in the same folder are deleted, so the wait below cannot
  // read a stale port.
  std::filesystem::remove(port_file);
  const auto signature_port_file = dir_ / "signature-port";
  std::filesystem::remove(signature_port_file);
  // Port 0 lets the sandbox choose a free port and report it in the port file.
  std::vector<std::string> args = {bin, "--port", "0", "--state-dir", dir_.string(),
                                   "--port-file", port_file.string(),
                                   "--signature-port", "0",
                                   "--signature-port-file", signature_port_file.string(),
                                   "--signature-token", kSignatureTestToken};
  args.insert(args.end(), extra_args_.begin(), extra_args_.end());
  // argv and the log path are built before fork because the child may only make async-signal-safe
  // calls. The pointers stay valid since args lives until exec.
  std::vector<char *> argv;
  for (auto &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string log_file = log_path().string();

  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork: " + std::string(std::strerror(errno)));
  // Child side. If execv fails, _exit(127) makes the parent's poll report exit status 127.
  if (pid_ == 0) {
    // Only async-signal-safe calls until exec. The sandbox dies with the test.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // O_TRUNC means each start, a restart included, overwrites the previous log. If open fails,
    // the child keeps the test's stdout and stderr.
    const int fd = ::open(log_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      ::dup2(fd, STDOUT_FILENO);
      ::dup2(fd, STDERR_FILENO);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }

  // The child gets 20 s to report its port, checked every 20 ms.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (port_ == 0) {
    int status = 0;
    // A child that has already exited is reaped here. Its log goes into the exception, and the
    // folder is deleted because a constructor that throws never runs the destructor.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      // A signal death maps to 128 + signal, so SIGKILL (9) gives 137.
      exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      const std::string output = log();
      std::filesystem::remove_all(dir_);
      throw std::runtime_error("kor-gateway-sandbox (" + bin + ") exited with " +
                               std::to_string(exit_status_) + ": " + output);
    }
    std::ifstream in(port_file);
    // A missing file, or one that does not yet hold a number, leaves port_ at 0 and the polling
    // continues.
    if (!(in >> port_)) port_ = 0;
    if (port_ == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        stop();
        std::filesystem::remove_all(dir_);
        throw std::runtime_error("kor-gateway-sandbox did not start in 20 s");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // Written before the gateway's port file.
  std::ifstream in(signature_port_file);
  // Read once without polling. On failure the child is stopped and the folder deleted, as above.
  if (!(in >> signature_port_)) {
    stop();
    std::filesystem::remove_all(dir_);
    throw std::runtime_error("kor-gateway-sandbox wrote no Signature integration port");
  }
}

SandboxProcess::~SandboxProcess() {
  stop();
  // The error_code overload keeps the destructor from throwing.
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::string SandboxProcess::url() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/kor-gateway";
}

std::string SandboxProcess::signature_url() const {
  return "https://127.0.0.1:" + std::to_string(signature_port_) + "/signature";
}

std::string SandboxProcess::signature_authorization() {
  return std::string("Bearer ") + kSignatureTestToken;
}

void SandboxProcess::set_signature_decision(const std::string &form) {
  control_post("/control/signature/decision", form);
}

void SandboxProcess::set_signature_fault(const std::string &form) {
  control_post("/control/signature/fault", form);
}

std::string SandboxProcess::signature_document(const std::string &cdc) const {
  // Unlike control_get, a non-200 answer gives an empty string rather than an exception. Only an
  // unreachable sandbox throws.
  httplib::Client client("127.0.0.1", port_);
  client.set_connection_timeout(5);
  client.set_read_timeout(10);
  auto res = client.Get("/control/signature/document?cdc=" + form_encode(cdc));
  if (!res) throw std::runtime_error("sandbox control: " + httplib::to_string(res.error()));
  return res->status == 200 ? res->body : std::string();
}

long SandboxProcess::signature_request_count() const {
  // std::stol throws if the body does not start with a number.
  return std::stol(control_get("/control/signature/requests"));
}

std::string SandboxProcess::log() const {
  std::ifstream in(log_path());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

int SandboxProcess::stop() {
  // The child was never started, failed, or was already reaped: the stored status is returned, and
  // it is -1 if no status was ever recorded.
  if (pid_ <= 0) return exit_status_;
  ::kill(pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int status = 0;
  // waitpid returns 0 while the child is still running. It is polled every 10 ms until the 10 s
  // deadline, then SIGKILL is sent and the call blocks until the child is reaped.
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid_ = -1;
  // An exit after handling SIGTERM gives the child's own code. Death by SIGTERM gives 143.
  exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return exit_status_;
}

// A new client is made for each call (5 s to connect, 10 s to read). It throws on a transport
// error or any non-200 status, and otherwise returns the body.
std::string SandboxProcess::control_post(const std::string &path, const std::string &form) const {
  httplib::Client client("127.0.0.1", port_);
  client.set_connection_timeout(5);
  client.set_read_timeout(10);
  auto res = client.Post(path, form, "application/x-www-form-urlencoded");
  if (!res) throw std::runtime_error("sandbox control " + path + ": " + httplib::to_string(res.error()));
  if (res->status != 200)
    throw std::runtime_error("sandbox control " + path + " refused: " + res->body);
  return res->body;
}

std::string SandboxProcess::control_get(const std::string &path) const {
  httplib::Client client("127.0.0.1", port_);
  client.set_connection_timeout(5);
  client.set_read_timeout(10);
  auto res = client.Get(path);
  if (!res) throw std::runtime_error("sandbox control " + path + ": " + httplib::to_string(res.error()));
  if (res->status != 200)
    throw std::runtime_error("sandbox control " + path + " refused: " + res->body);
  return res->body;
}

void SandboxProcess::set_fault(const std::string &mode, int count, int delay_ms,
                               const std::string &provider) {
  // Optional fields are left out: provider when empty, count when negative (every request),
  // delay_ms when not positive. set_fault("http500", 2) sends "mode=http500&count=2".
  std::string form = "mode=" + form_encode(mode);
  if (!provider.empty()) form += "&provider=" + form_encode(provider);
  if (count >= 0) form += "&count=" + std::to_string(count);
  if (delay_ms > 0) form += "&delay_ms=" + std::to_string(delay_ms);
  control_post("/control/fault", form);
}

void SandboxProcess::set_clock(const std::string &dhRecbto) {
  // An empty value still sends "dhRecbto=", the form that returns the sandbox to its own clock.
  control_post("/control/clock", "dhRecbto=" + form_encode(dhRecbto));
}

void SandboxProcess::set_decision(const std::string &form) { control_post("/control/decision", form); }

void SandboxProcess::set_report_decision(const std::string &form) {
  control_post("/control/report-decision", form);
}

void SandboxProcess::set_dte_decision(const std::string &form) {
  control_post("/control/dte-decision", form);
}

std::string SandboxProcess::last_request() const { return control_get("/control/last-request"); }

long SandboxProcess::request_count() const { return std::stol(control_get("/control/requests")); }

}  // namespace kor::test
