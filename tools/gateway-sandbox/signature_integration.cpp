/*
 * Serves the signing integration's three operations through SignatureIntegration::handle. handle
 * counts the request, matches the operation at the end of the path, checks the bearer token and
 * applies any pending fault, then runs send_document or get_document. SignatureListener passes
 * every HTTPS POST to handle. add_signature_controls exposes the decision and fault setters, the
 * CA file, stored documents and the request counter on the control server. SendDocument signs the
 * rDE, adds the QR group, settles a verdict and writes <cdc>.xml and <cdc>.status under dir_; the
 * two Get operations read those files back. mutex_ guards the counter, the pending decision and
 * fault, and the file access.
 */
#include "signature_integration.h"

#include <httplib.h>
#include <libxml/tree.h>
#include <xmlsec/base64.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "answer.h"
#include "form.h"
#include "sifen_qr.h"

namespace kor::sandbox {
namespace {

namespace fs = std::filesystem;

constexpr const char *kApproved = "Aprobado: Autorización del DE satisfactoria";

std::string field(const std::map<std::string, std::string> &form, const char *name) {
  auto it = form.find(name);
  return it == form.end() ? std::string() : it->second;
}

// The answer is a JSON-like array holding a response_code object followed by an XML document.
// code, date and detail are escaped; the Base64 text needs no escaping because its alphabet has no
// XML-special characters, and Xml is omitted when it is empty.
std::string answer_body(int response_code, bool success, const std::string &code,
                        const std::string &date, const std::string &detail,
                        const std::string &xml_base64 = {}) {
  std::string body = "[{\"response_code\":" + std::to_string(response_code) +
                     "},<?xml version=\"1.0\" encoding=\"UTF-8\"?><root><Success>" +
                     (success ? "true" : "false") + "</Success><StatusCode>" + xml_escape(code) +
                     "</StatusCode><StatusDate>" + xml_escape(date) + "</StatusDate><StatusDetail>" +
                     xml_escape(detail) + "</StatusDetail>";
  if (!xml_base64.empty()) body += "<Xml>" + xml_base64 + "</Xml>";
  return body + "</root>]";
}

// Decodes inside the string's own buffer and then shrinks it to the decoded length n. n is never
// longer than the input; a decoder failure throws.
std::string base64_decode(std::string text) {
  xmlSecSize n = 0;
  if (xmlSecBase64DecodeInPlace(reinterpret_cast<xmlChar *>(text.data()), &n) < 0)
    throw std::runtime_error("fileContent no es Base64");
  text.resize(n);
  return text;
}

// The xmlsec buffer is released by xmlFree when the unique_ptr goes out of scope, after it has
// been copied into the returned std::string.
std::string base64_encode(const std::string &data) {
  std::unique_ptr<xmlChar, decltype(xmlFree)> out(
      xmlSecBase64Encode(reinterpret_cast<const xmlSecByte *>(data.data()), data.size(), 0), xmlFree);
  if (!out) throw std::runtime_error("cannot encode Base64");
  return reinterpret_cast<const char *>(out.get());
}

// A CDC names files in the state folder: 44 digits and nothing else.
bool valid_cdc(const std::string &cdc) {
  // 44 digits pass; 43 digits, or any '/' or '.', fail, so a CDC can only name a plain file inside
  // dir_.
  return cdc.size() == 44 && cdc.find_first_not_of("0123456789") == std::string::npos;
}

// Reads the whole file as bytes; the callers check fs::exists before calling.
std::string read_file(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Writes to "<path>.tmp" and then renames it over path, so a reader sees either the old file or
// the complete new one. A failed flush throws before the rename, so the previous file stays in
// place.
void write_file(const fs::path &path, const std::string &text) {
  auto tmp = path;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary);
    out << text;
    if (!out.flush()) throw std::runtime_error("cannot write " + tmp.string());
  }
  fs::rename(tmp, path);
}

// The request's single value (cdc or fileContent) from <root>.
std::string request_value(const std::string &body, const char *name) {
  XmlDoc doc = parse_document(body);
  if (!doc) throw std::runtime_error("la solicitud no es XML");
  xmlNode *root = xmlDocGetRootElement(doc.get());
  // Only a document whose root element is named root is accepted; a missing child yields whatever
  // text() returns for it.
  if (!root || !xmlStrEqual(root->name, BAD_CAST "root"))
    throw std::runtime_error("la solicitud no tiene el elemento root");
  return text(child(root, name));
}

}  // namespace

// dir_ is <state>/signature, created with its parents. With an empty token authorization_ stays
// empty, and handle then refuses every header, an empty one included.
SignatureIntegration::SignatureIntegration(Signer &signer, Clock &clock, SchemaSet &schemas,
                                           fs::path state_dir, std::string token)
    : signer_(signer), clock_(clock), schemas_(schemas), dir_(std::move(state_dir) / "signature"),
      authorization_(token.empty() ? std::string() : "Bearer " + token) {
  fs::create_directories(dir_);
}

SignatureAnswer SignatureIntegration::handle(const std::string &path,
                                             const std::string &authorization,
                                             const std::string &body,
                                             const std::function<bool(int)> &sleep_ms) {
  // For example, "/api/GetDocumentXml" gives m[2] = "GetDocumentXml", while "/api/XGetDocument"
  // matches no alternative and is answered 404.
  static const std::regex operation_at_end("^(.*/)?(SendDocument|GetDocument|GetDocumentXml)$");
  std::smatch m;
  const std::string date = clock_.now().substr(0, 19);
  {
    // The count is taken before routing and authorization, so 404 and 401 requests are counted
    // too.
    std::lock_guard lock(mutex_);
    ++requests_;
  }
  if (!std::regex_match(path, m, operation_at_end))
    return {404, answer_body(404, false, "", date, "Operación desconocida: " + path), "404 unknown"};
  const std::string operation = m[2];
  if (authorization_.empty() || authorization != authorization_)
    return {401, answer_body(401, false, "", date, "No autorizado"), "401 token"};

  // The fault is consumed before the body is read. After a delay, processing continues as usual.
  // http500 and notxml return before any document is processed, so a faulted SendDocument stores
  // nothing.
  const auto fault = take_fault(operation);
  const std::string mode = fault ? fault->mode : "none";
  // When sleep_ms reports that the sandbox stopped, the answer is 503 with an empty body.
  if (mode == "delay" && !sleep_ms(fault->delay_ms)) return {503, "", "stopped while delaying"};
  if (mode == "http500")
    return {500, answer_body(500, false, "", date, "Error interno (falla simulada)"), "500 fault"};
  if (mode == "notxml") return {200, "Servicio no disponible (falla simulada)", "200 not XML fault"};

  std::string outcome;
  std::string answer;
  // Any exception, parse or signing errors included, becomes HTTP 200 with Success false and the
  // exception message as StatusDetail.
  try {
    answer = operation == "SendDocument" ? send_document(body, outcome)
                                         : get_document(body, operation == "GetDocumentXml", outcome);
  } catch (const std::exception &e) {
    answer = answer_body(200, false, "", date, e.what());
    outcome = std::string("refused: ") + e.what();
  }
  if (mode == "nocode") {
    // Replaces everything before the first '}', so [{"response_code":200} becomes
    // [{"response_code":500} while the HTTP status stays 200.
    answer.replace(0, answer.find('}'), "[{\"response_code\":500");
    return {200, answer, outcome + " nocode fault"};
  }
  // A truncated request is processed fully; only the listener cuts the body it sends.
  return {200, answer, outcome, mode == "truncated"};
}

std::string SignatureIntegration::send_document(const std::string &body, std::string &outcome) {
  const std::string date = clock_.now().substr(0, 19);
  // The CDC is the Id attribute of the DE child of the root, taken from the unsigned text before
  // signing.
  const std::string rde = base64_decode(request_value(body, "fileContent"));
  XmlDoc unsigned_doc = parse_document(rde);
  if (!unsigned_doc) throw std::runtime_error("fileContent no es un XML bien formado");
  const std::string cdc = attr(child(xmlDocGetRootElement(unsigned_doc.get()), "DE"), "Id");
  if (!valid_cdc(cdc)) throw std::runtime_error("DE sin Id de 44 dígitos");

  Signed signed_doc;
  try {
    // Signs DE with the sifen profile and no text signature. SignError is rethrown as
    // std::runtime_error so that handle reports it as a refusal.
    signed_doc = signer_.sign(rde, "DE", false, SignatureProfile::sifen);
  } catch (const SignError &e) {
    throw std::runtime_error(std::string("no se puede firmar: ") + e.what());
  }
  XmlDoc doc = parse_document(signed_doc.document);
  if (!doc) throw std::runtime_error("el documento firmado no es XML");
  // The QR text is built from the signed document because it includes the signature's DigestValue.
  std::string qr = sifen_qr_text(doc.get(), kSifenTestCscId, kSifenTestCsc);
  // The group follows the Signature as the last child of rDE.
  std::string text = signed_doc.document;
  // rfind lands on the root's end tag because serialize strips trailing newlines. The group
  // therefore goes after the Signature and just before the root closes.
  const size_t end_tag = text.rfind("</");
  text.insert(end_tag, "<gCamFuFD><dCarQR>" + xml_escape(qr) + "</dCarQR></gCamFuFD>");

  // The default verdict is approval. A schema failure turns it into "2", and a pending decision
  // overrides both. The schema check runs only when the set holds siRecepDE_v150.xsd.
  Verdict verdict{"1", date, kApproved};
  if (schemas_.has("siRecepDE_v150.xsd", "sifen")) {
    XmlDoc complete = parse_document(text);
    if (const auto errors = schemas_.errors(complete.get(), "siRecepDE_v150.xsd", "sifen"))
      verdict = {"2", date, "Rechazado: XML no válido según el esquema: " + *errors};
  }
  if (const auto decision = take_decision()) verdict = {decision->status_code, date, decision->detail};

  // The lock covers only the writes. The .xml is written before the .status, so whenever a .status
  // file exists its .xml was written first.
  std::lock_guard lock(mutex_);
  write_file(dir_ / (cdc + ".xml"), text);
  write_file(dir_ / (cdc + ".status"), verdict.code + "\n" + verdict.date + "\n" + verdict.detail);
  outcome = "received " + cdc + " StatusCode=" + verdict.code;
  // SendDocument always answers StatusCode "0", "Documento recibido"; the verdict can only be read
  // through GetDocument or GetDocumentXml.
  return answer_body(200, true, "0", date, "Documento recibido");
}

std::string SignatureIntegration::get_document(const std::string &body, bool with_xml,
                                               std::string &outcome) {
  const std::string cdc = request_value(body, "cdc");
  // A value that is not a CDC never reaches the file system and is answered as unknown.
  const auto kept = valid_cdc(cdc) ? verdict(cdc) : std::nullopt;
  if (!kept) {
    // The log outcome caps the CDC at 60 characters; the detail carries it in full.
    outcome = "unknown CDC " + cdc.substr(0, 60);
    return answer_body(200, false, "", clock_.now().substr(0, 19), "CDC desconocido: " + cdc);
  }
  outcome = cdc + " StatusCode=" + kept->code + (with_xml ? " with document" : "");
  // StatusDate is the date stored when the document was received, not the current time.
  return answer_body(200, true, kept->code, kept->date, kept->detail,
                     with_xml ? base64_encode(*document(cdc)) : std::string());
}

std::optional<SignatureIntegration::Verdict> SignatureIntegration::verdict(const std::string &cdc) const {
  std::lock_guard lock(mutex_);
  const auto file = dir_ / (cdc + ".status");
  if (!fs::exists(file)) return std::nullopt;
  std::istringstream in(read_file(file));
  Verdict v;
  std::getline(in, v.code);
  std::getline(in, v.date);
  // code and date are the first two lines; detail is read up to a NUL, so it keeps any line
  // breaks.
  std::getline(in, v.detail, '\0');
  return v;
}

std::optional<std::string> SignatureIntegration::document(const std::string &cdc) const {
  if (!valid_cdc(cdc)) return std::nullopt;
  std::lock_guard lock(mutex_);
  const auto file = dir_ / (cdc + ".xml");
  if (!fs::exists(file)) return std::nullopt;
  return read_file(file);
}

// "none" or count 0 clears the pending decision. Any other decision replaces the pending one,
// discarding its remaining count.
void SignatureIntegration::add_decision(const SignatureDecision &decision) {
  std::lock_guard lock(mutex_);
  if (decision.status_code == "none" || decision.count == 0)
    decision_.reset();
  else
    decision_ = decision;
}

void SignatureIntegration::set_fault(const SignatureFault &fault) {
  std::lock_guard lock(mutex_);
  if (fault.mode == "none" || fault.count == 0)
    fault_.reset();
  else
    fault_ = fault;
}

// A count below 0 never runs out. A count of 2 serves two documents and then clears itself.
std::optional<SignatureDecision> SignatureIntegration::take_decision() {
  std::lock_guard lock(mutex_);
  if (!decision_) return std::nullopt;
  SignatureDecision d = *decision_;
  if (decision_->count > 0 && --decision_->count == 0) decision_.reset();
  return d;
}

std::optional<SignatureFault> SignatureIntegration::take_fault(const std::string &operation) {
  std::lock_guard lock(mutex_);
  // A fault bound to one operation is neither consumed nor applied by requests for the other
  // operations.
  if (!fault_ || (!fault_->operation.empty() && fault_->operation != operation)) return std::nullopt;
  SignatureFault f = *fault_;
  if (fault_->count > 0 && --fault_->count == 0) fault_.reset();
  return f;
}

long SignatureIntegration::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

// std::stoi throws on a non-numeric count. Without a count the decision keeps -1 and applies until
// cleared.
SignatureDecision parse_signature_decision(const std::map<std::string, std::string> &form) {
  SignatureDecision d;
  d.status_code = field(form, "StatusCode");
  d.detail = field(form, "StatusDetail");
  if (d.status_code.empty()) throw std::invalid_argument("StatusCode is required ('none' clears)");
  if (d.status_code != "none" && d.detail.empty())
    d.detail = d.status_code == "1" ? kApproved : "Rechazado por decisión del sandbox";
  if (const std::string count = field(form, "count"); !count.empty()) d.count = std::stoi(count);
  return d;
}

SignatureFault parse_signature_fault(const std::map<std::string, std::string> &form) {
  SignatureFault f;
  f.mode = field(form, "mode");
  // "nocode" is accepted here in addition to the modes parse_fault_mode knows.
  if (f.mode != "nocode" && !parse_fault_mode(f.mode))
    throw std::invalid_argument("unknown mode '" + f.mode + "'");
  f.operation = field(form, "operation");
  if (!f.operation.empty() && f.operation != "SendDocument" && f.operation != "GetDocument" &&
      f.operation != "GetDocumentXml")
    throw std::invalid_argument("unknown operation '" + f.operation + "'");
  if (const std::string count = field(form, "count"); !count.empty()) f.count = std::stoi(count);
  if (const std::string ms = field(form, "delay_ms"); !ms.empty()) f.delay_ms = std::stoi(ms);
  // Without delay_ms the delay stays at the default of 30000 ms.
  if (f.delay_ms < 0) throw std::invalid_argument("delay_ms must not be negative");
  return f;
}

struct SignatureListener::Impl {
  Impl(const TlsFiles &tls) : server(tls.certificate.c_str(), tls.key.c_str()) {}
  httplib::SSLServer server;
};

// integration is captured by reference, so it must outlive the listener. The SSLServer constructor
// loads the certificate and key; a failed load shows up as is_valid() false.
SignatureListener::SignatureListener(SignatureIntegration &integration, const TlsFiles &tls,
                                     Log log, std::function<bool(int)> sleep_ms)
    : impl_(std::make_unique<Impl>(tls)) {
  if (!impl_->server.is_valid())
    throw std::runtime_error("cannot load the TLS certificate " + tls.certificate.string());
  // Idle keep-alive connections are closed after 1 second.
  impl_->server.set_keep_alive_timeout(1);
  impl_->server.Post(".*", [&integration, log, sleep_ms](const httplib::Request &req,
                                                         httplib::Response &res) {
    const SignatureAnswer answer =
        integration.handle(req.path, req.get_header_value("Authorization"), req.body, sleep_ms);
    res.status = answer.status;
    log("HTTPS POST " + req.path + " bytes=" + std::to_string(req.body.size()) + " -> " +
        answer.outcome);
    if (answer.truncated) {
      auto whole = std::make_shared<std::string>(answer.body);
      // Declares the full length but writes only up to half and then returns false, which makes
      // httplib abort the connection. A 100-byte body sends 50 bytes. The shared_ptr keeps the
      // body alive across provider calls.
      res.set_content_provider(whole->size(), "text/plain",
                               [whole](size_t offset, size_t, httplib::DataSink &sink) {
                                 const size_t half = whole->size() / 2;
                                 if (offset < half) sink.write(whole->data() + offset, half - offset);
                                 return false;
                               });
      return;
    }
    res.set_content(answer.body, "text/plain; charset=utf-8");
  });
}

SignatureListener::~SignatureListener() = default;

int SignatureListener::bind(int port) {
  // Port 0 binds any free port and returns it; a fixed port returns itself on success or -1 on
  // failure.
  const int bound = port == 0 ? impl_->server.bind_to_any_port("127.0.0.1")
                              : (impl_->server.bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0) throw std::runtime_error("cannot bind 127.0.0.1:" + std::to_string(port) + " for HTTPS");
  return bound;
}

// Blocks on the calling thread until stop() is called.
void SignatureListener::run() { impl_->server.listen_after_bind(); }

void SignatureListener::stop() { impl_->server.stop(); }

void add_signature_controls(httplib::Server &server, SignatureIntegration &integration,
                            const TlsFiles &tls, const SignatureListener::Log &log) {
  // A control form applied to the integration: "ok", or HTTP 400 with why.
  const auto control = [&server, log](const std::string &what,
                                      std::function<void(const std::map<std::string, std::string> &)> apply) {
    // The server reference is used only while the routes are registered; each route keeps its own
    // copies of what, apply and log.
    server.Post("/control/signature/" + what, [what, apply, log](const httplib::Request &req, httplib::Response &res) {
      try {
        apply(decode_form(req.body));
        res.set_content("ok\n", "text/plain");
        log("control signature " + what + " " + req.body);
      } catch (const std::exception &e) {
        res.status = 400;
        res.set_content(std::string(e.what()) + "\n", "text/plain");
        log("control signature " + what + " refused: " + e.what());
      }
    });
  };
  control("decision", [&integration](const auto &form) { integration.add_decision(parse_signature_decision(form)); });
  control("fault", [&integration](const auto &form) { integration.set_fault(parse_signature_fault(form)); });
  // The CA file is reread on every request, so replacing it takes effect without a restart.
  server.Get("/control/signature/ca", [ca = tls.ca](const httplib::Request &, httplib::Response &res) {
    res.set_content(read_file(ca), "application/x-pem-file");
  });
  server.Get("/control/signature/document", [&integration](const httplib::Request &req,
                                                           httplib::Response &res) {
    // document() rejects a parameter that is not a CDC, so both an invalid and an unknown CDC get
    // 404.
    if (const auto doc = integration.document(req.get_param_value("cdc"))) {
      res.set_content(*doc, "application/xml");
    } else {
      res.status = 404;
      res.set_content("no document\n", "text/plain");
    }
  });
  server.Get("/control/signature/requests", [&integration](const httplib::Request &,
                                                           httplib::Response &res) {
    res.set_content(std::to_string(integration.requests()) + "\n", "text/plain");
  });
}

}  // namespace kor::sandbox
