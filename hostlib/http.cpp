/*
 * Sends HTTP requests through libcurl easy handles. HttpSession owns one handle, created after
 * global_init has run curl's one-time setup. perform resets that handle and sets up the request.
 * The on_body and on_header callbacks collect the body and status reason into an Answer, and
 * perform turns each failure into an HttpError of a matching Kind. ConectaIdHttp and
 * RequisicaoHTTPS build headers and a time-out, then call perform. RequisicaoHTTPS and the
 * ConectaIdHttp overload without a session open a new session per call.
 */
#include "hostlib/http.h"

#include <curl/curl.h>

#include <charconv>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "hostlib/settings.h"

namespace kor {
namespace {

constexpr long kDefaultTimeout = 30;

// call_once runs curl_global_init once even across threads. Its result is kept, so a failed start
// also fails every later session.
void global_init() {
  static std::once_flag once;
  static CURLcode result = CURLE_OK;
  std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (result != CURLE_OK)
    throw HttpError(HttpError::Kind::other,
                    std::string("HTTP client could not start: ") + curl_easy_strerror(result));
}

// Filled by the callbacks during curl_easy_perform and inspected by perform afterwards.
struct Answer {
  std::string body;
  std::string reason;  // of the last status line
  bool too_large = false;
  bool out_of_memory = false;
};

// libcurl's callbacks are C frames: nothing may be thrown through them, so a failure is
// recorded and the transfer ended by returning a count other than the one given.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& answer = *static_cast<Answer*>(user);
  const size_t n = size * count;
  // Written as a subtraction so body.size() + n cannot overflow; body.size() never exceeds the
  // limit. A 16-byte chunk is refused when the body is 10 bytes short of the limit.
  if (n > kHttpAnswerLimit - answer.body.size()) {
    answer.too_large = true;
    return 0;
  }
  try {
    answer.body.append(data, n);
  } catch (...) {
    answer.out_of_memory = true;
    return 0;
  }
  return n;
}

// Keeps the reason phrase of the status line ("HTTP/1.1 500 Internal Server Error").
size_t on_header(char* data, size_t size, size_t count, void* user) {
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    auto& answer = *static_cast<Answer*>(user);
    try {
      // Cleared at each status line so an interim response's reason is replaced. In "HTTP/1.1 500
      // Internal Server Error\r\n" the spaces are at 8 and 12. "HTTP/2 200\r\n" has one space, so
      // the reason stays empty.
      answer.reason.clear();
      const auto code = line.find(' ');
      const auto text = code == std::string_view::npos ? code : line.find(' ', code + 1);
      if (text != std::string_view::npos) {
        auto r = line.substr(text + 1);
        while (!r.empty() && (r.back() == '\r' || r.back() == '\n')) r.remove_suffix(1);
        answer.reason = r.substr(0, 200);
      }
    } catch (...) {
      answer.out_of_memory = true;
      return 0;
    }
  }
  // Every other header line is accepted unchanged.
  return size * count;
}

// url and body are references and must outlive perform; POSTFIELDS points into body without
// copying it.
struct Request {
  const std::string& url;
  std::string method;
  const std::string& body;
  std::vector<std::string> headers;
  long timeout;
};

std::string perform(HttpSession& session, const Request& req) {
  CURL* h = static_cast<CURL*>(session.handle());
  // Options go back to their defaults; the live connection stays for reuse.
  curl_easy_reset(h);

  curl_slist* list = nullptr;
  for (const auto& header : req.headers) list = curl_slist_append(list, header.c_str());
  list = curl_slist_append(list, "Expect:");  // no 100-continue round trip for large bodies
  // The list must live until curl_easy_perform ends; the unique_ptr frees it on every path, throws
  // included.
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(list, curl_slist_free_all);

  Answer answer;
  // curl writes a message here only on failure; an empty buffer makes detail fall back to the
  // code's text.
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(h, CURLOPT_URL, req.url.c_str());
  // Any other scheme fails the transfer and is reported as Kind::other.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // Lets time-outs work without signals, which matters when several threads make requests.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, req.timeout);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, req.timeout);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (const std::string ca = ca_file().string(); !ca.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, ca.c_str());
  // Uncompressed answers: compressing costs the server more than the loopback or LAN saves.
  // A server that compresses anyway is still decoded, and the limit counts decoded bytes.
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "identity");
  // An announced length above the limit fails before the body is read.
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kHttpAnswerLimit));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &answer);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &answer);
  // A GET with a body takes the else branch: the body is sent and "GET" is set as a custom method.
  if (req.method == "GET" && req.body.empty()) {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, req.body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
    if (req.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  }

  const CURLcode rc = curl_easy_perform(h);
  const std::string detail = *error ? error : curl_easy_strerror(rc);
  // The callback flags are checked before rc, because a callback returning 0 makes curl fail with
  // a write error that the switch would report as Kind::other.
  if (answer.too_large || rc == CURLE_FILESIZE_EXCEEDED)
    throw HttpError(HttpError::Kind::too_large, "the answer from " + req.url + " exceeds " +
                                                    std::to_string(kHttpAnswerLimit) + " bytes");
  if (answer.out_of_memory)
    throw HttpError(HttpError::Kind::other, "no memory for the answer from " + req.url);
  switch (rc) {
    case CURLE_OK:
      break;
    case CURLE_OPERATION_TIMEDOUT:
      throw HttpError(HttpError::Kind::timeout, "no answer from " + req.url + " within " +
                                                    std::to_string(req.timeout) + " s (" +
                                                    detail + ")");
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      throw HttpError(HttpError::Kind::connection, "cannot connect to " + req.url + ": " + detail);
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
      throw HttpError(HttpError::Kind::tls, "TLS with " + req.url + " failed: " + detail);
    default:
      throw HttpError(HttpError::Kind::other, req.method + " " + req.url + " failed: " + detail);
  }
  // Reached only after CURLE_OK, so the transfer finished and a status was received.
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  // Only a 2xx carries the answer: a redirect (a captive portal, http to https) or an
  // informational status is not one.
  if (status < 200 || status > 299) {
    std::string message = "HTTP " + std::to_string(status);
    if (!answer.reason.empty()) message += " " + answer.reason;
    throw HttpError(HttpError::Kind::status, message + " from " + req.url,
                    static_cast<int>(status), std::move(answer.body));
  }
  return std::move(answer.body);
}

// ASCII letters only; other bytes are kept unchanged.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

HttpSession::HttpSession() {
  global_init();
  handle_ = curl_easy_init();
  if (!handle_) throw HttpError(HttpError::Kind::other, "HTTP client could not start a request");
}

HttpSession::~HttpSession() { curl_easy_cleanup(static_cast<CURL*>(handle_)); }

// " 20 " gives 20. "20s", "0", "-5", "" and a value too large for long all give 30.
long http_timeout_seconds(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  long seconds = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size() || seconds <= 0)
    return kDefaultTimeout;
  return seconds;
}

std::string ConectaIdHttp(const std::string& url, const std::string& timeout_seconds_text,
                          const std::string& body) {
  HttpSession session;
  return ConectaIdHttp(session, url, timeout_seconds_text, body);
}

std::string ConectaIdHttp(HttpSession& session, const std::string& url,
                          const std::string& timeout_seconds_text, const std::string& body) {
  return perform(session, {url, "POST", body, {"Content-Type: application/x-www-form-urlencoded"},
                  http_timeout_seconds(timeout_seconds_text)});
}

std::string RequisicaoHTTPS(const std::string& url, const std::string& body,
                            const std::string& method, const std::string& authorization,
                            const std::string& timeout_seconds_text, const std::string& /*empty*/,
                            const std::string& content_kind) {
  // A CR or LF in these values would end the header or request line and start another, so any
  // control byte is refused before sending.
  for (const std::string* value : {&method, &authorization, &content_kind})
    for (char c : *value)
      if (static_cast<unsigned char>(c) < ' ')
        throw std::invalid_argument("HTTP request to " + url +
                                    ": a control character in the method or a header");
  // Matching ignores case: "XML" gives application/xml, while "text/plain" is sent as given.
  const auto kind = lower(content_kind);
  std::string type = kind == "xml"    ? "application/xml"
                     : kind == "json" ? "application/json"
                     : kind.empty()   ? "application/x-www-form-urlencoded"
                                      : content_kind;
  std::vector<std::string> headers{"Content-Type: " + type};
  if (!authorization.empty()) headers.push_back("Authorization: " + authorization);
  HttpSession session;
  return perform(session, {url, method.empty() ? "POST" : method, body, std::move(headers),
                  http_timeout_seconds(timeout_seconds_text)});
}

std::string URLEncode(std::string_view value) {
  // curl_easy_escape takes a length of 0 to mean strlen, and a string_view need not end in a NUL,
  // so empty input returns first.
  if (value.empty()) return {};
  std::unique_ptr<char, decltype(&curl_free)> out(
      curl_easy_escape(nullptr, value.data(), static_cast<int>(value.size())), curl_free);
  // curl returns null when it cannot produce the encoded text.
  if (!out) throw std::runtime_error("cannot encode a request value");
  return out.get();
}

}  // namespace kor
