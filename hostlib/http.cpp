#include "hostlib/http.h"

#include <curl/curl.h>

#include <charconv>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

namespace kor {
namespace {

constexpr long kDefaultTimeout = 30;

void global_init() {
  static std::once_flag once;
  static CURLcode result = CURLE_OK;
  std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (result != CURLE_OK)
    throw HttpError(HttpError::Kind::other,
                    std::string("HTTP client could not start: ") + curl_easy_strerror(result));
}

struct Answer {
  std::string body;
  std::string reason;  // of the last status line
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  static_cast<Answer*>(user)->body.append(data, size * count);
  return size * count;
}

// Keeps the reason phrase of the status line ("HTTP/1.1 500 Internal Server Error").
size_t on_header(char* data, size_t size, size_t count, void* user) {
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    auto& reason = static_cast<Answer*>(user)->reason;
    reason.clear();
    const auto code = line.find(' ');
    const auto text = code == std::string_view::npos ? code : line.find(' ', code + 1);
    if (text != std::string_view::npos) {
      auto r = line.substr(text + 1);
      while (!r.empty() && (r.back() == '\r' || r.back() == '\n')) r.remove_suffix(1);
      reason = r;
    }
  }
  return size * count;
}

struct Request {
  const std::string& url;
  std::string method;
  const std::string& body;
  std::vector<std::string> headers;
  long timeout;
};

std::string perform(const Request& req) {
  global_init();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) throw HttpError(HttpError::Kind::other, "HTTP client could not start a request");
  CURL* h = curl.get();

  curl_slist* list = nullptr;
  for (const auto& header : req.headers) list = curl_slist_append(list, header.c_str());
  list = curl_slist_append(list, "Expect:");  // no 100-continue round trip for large bodies
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(list, curl_slist_free_all);

  Answer answer;
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(h, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, req.timeout);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, req.timeout);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (const char* ca = std::getenv("KOR94000_CA_FILE"); ca && *ca)
    curl_easy_setopt(h, CURLOPT_CAINFO, ca);
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &answer);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &answer);
  if (req.method == "GET" && req.body.empty()) {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, req.body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
    if (req.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  }

  const CURLcode rc = curl_easy_perform(h);
  const std::string detail = *error ? error : curl_easy_strerror(rc);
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
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  if (status >= 400) {
    std::string message = "HTTP " + std::to_string(status);
    if (!answer.reason.empty()) message += " " + answer.reason;
    throw HttpError(HttpError::Kind::status, message + " from " + req.url,
                    static_cast<int>(status), std::move(answer.body));
  }
  return std::move(answer.body);
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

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
  return perform({url, "POST", body, {"Content-Type: application/x-www-form-urlencoded"},
                  http_timeout_seconds(timeout_seconds_text)});
}

std::string RequisicaoHTTPS(const std::string& url, const std::string& body,
                            const std::string& method, const std::string& authorization,
                            const std::string& timeout_seconds_text, const std::string& /*empty*/,
                            const std::string& content_kind) {
  for (const std::string* value : {&method, &authorization, &content_kind})
    for (char c : *value)
      if (static_cast<unsigned char>(c) < ' ')
        throw std::invalid_argument("HTTP request to " + url +
                                    ": a control character in the method or a header");
  const auto kind = lower(content_kind);
  std::string type = kind == "xml"    ? "application/xml"
                     : kind == "json" ? "application/json"
                     : kind.empty()   ? "application/x-www-form-urlencoded"
                                      : content_kind;
  std::vector<std::string> headers{"Content-Type: " + type};
  if (!authorization.empty()) headers.push_back("Authorization: " + authorization);
  return perform({url, method.empty() ? "POST" : method, body, std::move(headers),
                  http_timeout_seconds(timeout_seconds_text)});
}

}  // namespace kor
