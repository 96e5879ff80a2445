#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kor::test {

// The bearer token every test sandbox's Signature integration accepts.
inline constexpr const char *kSignatureTestToken = "SandboxTestToken0123456789";

// A form value percent-encoded (letters, digits and "-_.~:" as they are).
std::string form_encode(const std::string &value);

// A kor-gateway-sandbox child process on a free loopback port, with its own temporary
// state directory (and so its own test certificate). Started by the constructor,
// stopped by stop() or the destructor. Control calls throw std::runtime_error when
// the sandbox refuses them or cannot be reached.
class SandboxProcess {
 public:
  // extra_args go to the sandbox command line (e.g. {"--clock", "..."}, {"--fault",
  // "http500"}). The binary is the one built with the tests; the environment variable
  // KOR_SANDBOX_BIN overrides it.
  explicit SandboxProcess(std::vector<std::string> extra_args = {});
  ~SandboxProcess();
  SandboxProcess(const SandboxProcess &) = delete;
  SandboxProcess &operator=(const SandboxProcess &) = delete;

  int port() const { return port_; }
  // The gateway address as the package stores it: http://127.0.0.1:<port>/kor-gateway
  std::string url() const;
  const std::filesystem::path &state_dir() const { return dir_; }
  std::filesystem::path certificate_path() const { return dir_ / "sandbox-cert.pem"; }
  std::filesystem::path log_path() const { return dir_ / "sandbox.log"; }
  std::string log() const;  // the sandbox's stdout and stderr so far

  // mode: none|delay|http500|notxml|truncated; count < 0: every request until
  // changed; delay_ms <= 0 keeps the sandbox's delay (30 s unless --delay-ms).
  // provider "facele" or "febos": only that DTE provider's requests get it.
  void set_fault(const std::string &mode, int count = -1, int delay_ms = 0,
                 const std::string &provider = "");
  void clear_fault() { set_fault("none"); }
  // Fixes dhRecbto; an empty text returns to the system clock in UTC-03:00.
  void set_clock(const std::string &dhRecbto);
  // A decision of the NF-e authority, as the form /control/decision takes
  // ("cStat=110&count=1", "cStat=none" clears).
  void set_decision(const std::string &form);
  // A decision of the fiscal-report authority, as /control/report-decision takes it
  // ("funcao=consultaXmlFisco&processamento=2&count=1").
  void set_report_decision(const std::string &form);
  // A decision of a DTE provider, as /control/dte-decision takes it
  // ("provider=febos&codigo=99&count=1").
  void set_dte_decision(const std::string &form);
  std::string last_request() const;  // the last gateway request body, exact bytes
  long request_count() const;

  // The Signature integration (HTTPS): its base address as a branch stores it
  // (https://127.0.0.1:<port>/signature), the certificate authority a client must trust, and
  // the Authorization value it accepts ("Bearer " + kSignatureTestToken).
  int signature_port() const { return signature_port_; }
  std::string signature_url() const;
  std::filesystem::path signature_ca_path() const { return dir_ / "tls-ca.pem"; }
  static std::string signature_authorization();
  // Forms of /control/signature/decision ("StatusCode=3&StatusDetail=...&count=1",
  // "StatusCode=none" clears) and /control/signature/fault ("mode=http500&operation=GetDocumentXml").
  void set_signature_decision(const std::string &form);
  void set_signature_fault(const std::string &form);
  // The signed document the integration keeps under the CDC; empty when none.
  std::string signature_document(const std::string &cdc) const;
  long signature_request_count() const;

  bool running() const { return pid_ > 0; }
  // SIGTERM and wait (SIGKILL after 10 s). Returns the exit status (128 + signal when
  // killed); repeated calls return the first result. The port then refuses connections.
  int stop();
  // Stops it and starts it again on the same state folder, with the same arguments; the
  // port changes.
  void restart();

 private:
  void start();
  std::string control_post(const std::string &path, const std::string &form) const;
  std::string control_get(const std::string &path) const;

  std::filesystem::path dir_;
  std::vector<std::string> extra_args_;
  pid_t pid_ = -1;
  int port_ = 0;
  int signature_port_ = 0;
  int exit_status_ = -1;
};

}  // namespace kor::test
