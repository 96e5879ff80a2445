// HTTP client services of the host library (libcurl).
//
// Time-outs are given as text in seconds ("20") and bound the whole exchange: connecting,
// sending and reading the answer. A text that is not a positive integer means 30 s.
// TLS peers and host names are always verified. ca_file() (hostlib/settings.h: the host's
// kor94000_set_ca_file, else $KOR94000_CA_FILE), when set, names a PEM file of the certificate
// authorities to trust instead of the system's (a private authority, a test server's own).
//
// Answers are asked for uncompressed and may hold at most kHttpAnswerLimit bytes (after any
// decoding the server imposes anyway); a longer answer ends the transfer and fails.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kor {

// A failed exchange. status() is the HTTP status for Kind::status, else 0; body() is the
// answer that came with an error status.
class HttpError : public std::runtime_error {
 public:
  enum class Kind { connection, timeout, tls, status, too_large, other };

  HttpError(Kind kind, const std::string& message, int status = 0, std::string body = {})
      : std::runtime_error(message), kind_(kind), status_(status), body_(std::move(body)) {}

  Kind kind() const { return kind_; }
  int status() const { return status_; }
  const std::string& body() const { return body_; }

 private:
  Kind kind_;
  int status_;
  std::string body_;
};

// Far above any answer of the services the package talks to (a signed document of a
// thousand items is about a megabyte), and far below what would hurt the host.
inline constexpr std::size_t kHttpAnswerLimit = std::size_t{32} << 20;

// One client connection kept between requests: requests made through the same session reuse
// the connection to a server instead of opening a new one (and a new TLS session) each time.
// Not for use by two threads at once.
class HttpSession {
 public:
  HttpSession();
  ~HttpSession();
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;

  void* handle() const { return handle_; }

 private:
  void* handle_;
};

// Seconds of a time-out text: its value when it is a positive integer (blanks around are
// ignored), else 30.
long http_timeout_seconds(std::string_view text);

// A form value encoded for a request body: every byte but letters, digits and "-._~"
// becomes %XX, so "=", "&" and "+" inside the value survive a standard form decoder.
std::string URLEncode(std::string_view value);

// POSTs `body` as application/x-www-form-urlencoded (sent as given: the caller encodes it)
// and returns the answer body. Throws HttpError when the exchange fails or the status is
// not 2xx (a redirect is not followed and is not an answer) or the answer is too large.
std::string ConectaIdHttp(const std::string& url, const std::string& timeout_seconds_text,
                          const std::string& body);
// The same, on `session`'s connection.
std::string ConectaIdHttp(HttpSession& session, const std::string& url,
                          const std::string& timeout_seconds_text, const std::string& body);

// Sends `body` with `method` ("POST", "GET", "PUT"...; empty means POST) and returns the
// answer body. `authorization`, when not empty, is the Authorization header's value.
// `content_kind` "xml" gives application/xml, "json" application/json, empty
// application/x-www-form-urlencoded; any other text is the content type itself. `empty` is
// part of the host's signature and is not used. Throws HttpError as ConectaIdHttp.
std::string RequisicaoHTTPS(const std::string& url, const std::string& body,
                            const std::string& method, const std::string& authorization,
                            const std::string& timeout_seconds_text, const std::string& empty,
                            const std::string& content_kind);

}  // namespace kor
