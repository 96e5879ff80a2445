#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "clock.h"
#include "document_checks.h"
#include "faults.h"
#include "signer.h"
#include "test_certificate.h"

namespace httplib {
class Server;
}

namespace kor::sandbox {

// What the integration answers one request with.
struct SignatureAnswer {
  int status = 200;
  std::string body;
  std::string outcome;     // short text for the request log
  bool truncated = false;  // send half of the body and drop the connection
};

// The verdict the next documents received get instead of the sandbox's own.
struct SignatureDecision {
  std::string status_code;  // anything but "1" rejects
  std::string detail;
  int count = -1;           // documents it applies to; < 0 until cleared
};

// A fault of the next requests; `operation` empty: any operation. Modes are the gateway's
// (delay, http500, notxml, truncated) and "nocode": HTTP 200 whose response_code is 500.
struct SignatureFault {
  std::string mode = "none";
  std::string operation;
  int count = -1;
  int delay_ms = 30000;
};

// The Paraguayan signing integration: SendDocument, GetDocument, GetDocumentXml on
// "<base>/<operation>" with a bearer token. Every answer is
//   [{"response_code":<status>},<?xml version="1.0" encoding="UTF-8"?><root>...</root>]
// with root's children Success, StatusCode, StatusDate, StatusDetail and, for
// GetDocumentXml, Xml: the kept signed rDE in Base64. Documents and verdicts are kept in
// <state>/signature/ so a restart remembers them. Thread-safe.
class SignatureIntegration {
 public:
  // token empty: every request is refused (401).
  SignatureIntegration(Signer &signer, Clock &clock, SchemaSet &schemas,
                       std::filesystem::path state_dir, std::string token);

  // `sleep_ms` waits for the delay fault; it returns false when the sandbox stops meanwhile.
  SignatureAnswer handle(const std::string &path, const std::string &authorization,
                         const std::string &body, const std::function<bool(int)> &sleep_ms);

  void add_decision(const SignatureDecision &decision);
  void set_fault(const SignatureFault &fault);
  // The signed document kept under this CDC; nothing when there is none.
  std::optional<std::string> document(const std::string &cdc) const;
  long requests() const;

 private:
  struct Verdict {
    std::string code, date, detail;
  };
  std::string send_document(const std::string &body, std::string &outcome);
  std::string get_document(const std::string &body, bool with_xml, std::string &outcome);
  std::optional<Verdict> verdict(const std::string &cdc) const;
  std::optional<SignatureDecision> take_decision();
  std::optional<SignatureFault> take_fault(const std::string &operation);

  Signer &signer_;
  Clock &clock_;
  SchemaSet &schemas_;
  std::filesystem::path dir_;
  std::string authorization_;
  mutable std::mutex mutex_;
  std::optional<SignatureDecision> decision_;
  std::optional<SignatureFault> fault_;
  long requests_ = 0;
};

// Parses the forms of /control/signature/decision and /control/signature/fault; throws
// std::invalid_argument on a bad one.
SignatureDecision parse_signature_decision(const std::map<std::string, std::string> &form);
SignatureFault parse_signature_fault(const std::map<std::string, std::string> &form);

// The HTTPS listener on 127.0.0.1 with the server certificate of `tls`.
class SignatureListener {
 public:
  using Log = std::function<void(const std::string &)>;
  SignatureListener(SignatureIntegration &integration, const TlsFiles &tls, Log log,
                    std::function<bool(int)> sleep_ms);
  ~SignatureListener();
  // The bound port (a free one for 0); throws std::runtime_error when it cannot bind.
  int bind(int port);
  void run();   // serves until stop()
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Registers /control/signature/{decision,fault,ca,document,requests} on the control server.
void add_signature_controls(httplib::Server &server, SignatureIntegration &integration,
                            const TlsFiles &tls, const SignatureListener::Log &log);

}  // namespace kor::sandbox
