#include "hostlib/http.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace kor {
namespace {

namespace fs = std::filesystem;

// What the server saw of the last request.
struct Seen {
  std::mutex m;
  std::string method, content_type, authorization, body;
  bool has_authorization = false;
};

// An httplib server on 127.0.0.1 and a free port, serving on its own thread.
class LoopbackServer {
 public:
  explicit LoopbackServer(std::unique_ptr<httplib::Server> server) : server_(std::move(server)) {
    port_ = server_->bind_to_any_port("127.0.0.1");
    // The socket listens from here on: a request made before the thread runs just waits.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
  }
  LoopbackServer() : LoopbackServer(std::make_unique<httplib::Server>()) {}
  ~LoopbackServer() {
    server_->stop();
    thread_.join();
  }
  httplib::Server& operator*() { return *server_; }
  httplib::Server* operator->() { return server_.get(); }
  std::string url(const std::string& scheme = "http") const {
    return scheme + "://127.0.0.1:" + std::to_string(port_) + "/ws";
  }
  bool bound() const { return port_ > 0; }

 private:
  std::unique_ptr<httplib::Server> server_;
  int port_ = -1;
  std::thread thread_;
};

// Records the request and answers `answer` with `status`.
void serve(LoopbackServer& server, Seen& seen, std::string answer, int status = 200) {
  auto handler = [&seen, answer, status](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(seen.m);
    seen.method = req.method;
    seen.content_type = req.get_header_value("Content-Type");
    seen.has_authorization = req.has_header("Authorization");
    seen.authorization = req.get_header_value("Authorization");
    seen.body = req.body;
    res.status = status;
    res.set_content(answer, "text/xml");
  };
  server->Post("/ws", handler);
  server->Put("/ws", handler);
}

// The variable unset for the length of a test unless the test sets it.
class CaFileScope {
 public:
  CaFileScope() { unsetenv("KOR94000_CA_FILE"); }
  ~CaFileScope() { unsetenv("KOR94000_CA_FILE"); }
  void set(const fs::path& file) { setenv("KOR94000_CA_FILE", file.c_str(), 1); }
};

TEST(HttpTest, TimeoutTextInSeconds) {
  const std::pair<const char*, long> cases[] = {{"20", 20},  {" 60 ", 60}, {"", 30},  {"abc", 30},
                                                {"0", 30},   {"-5", 30},   {"2.5", 30}, {"10s", 30}};
  for (const auto& [text, seconds] : cases) EXPECT_EQ(seconds, http_timeout_seconds(text)) << text;
}

TEST(HttpTest, ConectaIdHttpPostsTheFormBodyAsGivenAndReturnsTheAnswer) {
  CaFileScope ca;
  LoopbackServer server;
  ASSERT_TRUE(server.bound());
  Seen seen;
  const std::string answer = "<retEnviNFe><xMotivo>Autorizado o uso</xMotivo>ção</retEnviNFe>";
  serve(server, seen, answer);

  // The test server refuses form bodies above 8 KiB; larger bodies are checked below with
  // RequisicaoHTTPS.
  std::string near_limit = "P_FUNCAO=envia&P_XML=";
  while (near_limit.size() < 8000) near_limit += "<det nItem=\"1\">a%2Bb ção</det>";
  for (const std::string& body :
       {std::string("P_FUNCAO=assinaStrCert&P_XML=<a>1%2B1=2 & ção</a>&P_TAG=infNFe&"),
        near_limit, std::string()}) {
    EXPECT_EQ(answer, ConectaIdHttp(server.url(), "20", body));
    std::lock_guard lock(seen.m);
    EXPECT_EQ("POST", seen.method);
    EXPECT_EQ("application/x-www-form-urlencoded", seen.content_type);
    EXPECT_TRUE(seen.body == body) << "body of " << body.size() << " bytes arrived as "
                                   << seen.body.size() << " bytes";
  }
}

TEST(HttpTest, EveryStatusOutside2xxThrowsWithStatusAndAnswer) {
  CaFileScope ca;
  // A redirect is not followed: a captive portal or an http-to-https move is not the answer.
  const std::pair<int, const char*> cases[] = {{500, "HTTP 500 Internal Server Error"},
                                               {404, "HTTP 404 Not Found"},
                                               {400, "HTTP 400 Bad Request"},
                                               {302, "HTTP 302 Found"},
                                               {301, "HTTP 301 Moved Permanently"}};
  for (const auto& [status, reason] : cases) {
    LoopbackServer server;
    Seen seen;
    serve(server, seen, "<erro>falha</erro>", status);
    server->set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
      if (res.status / 100 == 3) res.set_header("Location", "http://127.0.0.1:1/portal");
    });
    try {
      ConectaIdHttp(server.url(), "5", "P_FUNCAO=x");
      ADD_FAILURE() << "status " << status << " returned normally";
    } catch (const HttpError& e) {
      EXPECT_EQ(HttpError::Kind::status, e.kind());
      EXPECT_EQ(status, e.status());
      EXPECT_EQ("<erro>falha</erro>", e.body());
      EXPECT_NE(std::string::npos, std::string(e.what()).find(reason)) << e.what();
    }
  }
}

// `size` bytes of `fill`, gzip-compressed.
std::string gzip_of(size_t size, char fill) {
  const std::string plain(size, fill);
  z_stream z{};
  EXPECT_EQ(Z_OK, deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY));
  std::string out(deflateBound(&z, plain.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  z.avail_in = static_cast<uInt>(plain.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(Z_STREAM_END, deflate(&z, Z_FINISH));
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

TEST(HttpTest, AnswersAreAskedUncompressedAndCappedWhileTheyArrive) {
  CaFileScope ca;
  std::mutex m;
  std::string accept_encoding;
  std::atomic<bool> stop{false};
  LoopbackServer server;  // after what its handlers use, so it stops first
  ASSERT_TRUE(server.bound());
  const std::string small_gzip = gzip_of(1000, 'x');
  const std::string bomb = gzip_of(kHttpAnswerLimit + 1, ' ');  // about 33 kB on the wire
  server->Post("/ws", [&](const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard lock(m);
      accept_encoding = req.get_header_value("Accept-Encoding");
    }
    const std::string what = req.body;
    if (what == "exact") {
      res.set_content(std::string(kHttpAnswerLimit, 'a'), "text/plain");
    } else if (what == "over") {
      res.set_content(std::string(kHttpAnswerLimit + 1, 'a'), "text/plain");
    } else if (what == "gzip" || what == "bomb") {
      res.set_header("Content-Encoding", "gzip");
      res.set_content(what == "gzip" ? small_gzip : bomb, "text/plain");
    } else {  // an answer that never ends
      res.set_chunked_content_provider("text/plain", [&](size_t, httplib::DataSink& sink) {
        const std::string chunk(64 * 1024, 'b');
        while (!stop && sink.is_writable())
          if (!sink.write(chunk.data(), chunk.size())) return false;
        return false;
      });
    }
  });

  EXPECT_EQ(kHttpAnswerLimit, ConectaIdHttp(server.url(), "20", "exact").size());
  {
    std::lock_guard lock(m);
    EXPECT_EQ("identity", accept_encoding) << "no compressed answers asked for";
  }
  // A server that compresses anyway is still read.
  EXPECT_EQ(std::string(1000, 'x'), ConectaIdHttp(server.url(), "20", "gzip"));

  for (const char* what : {"over", "bomb", "endless"}) {
    SCOPED_TRACE(what);
    const auto start = std::chrono::steady_clock::now();
    try {
      ConectaIdHttp(server.url(), "20", what);
      ADD_FAILURE() << "an answer over the limit was returned";
    } catch (const HttpError& e) {
      EXPECT_EQ(HttpError::Kind::too_large, e.kind()) << e.what();
      EXPECT_NE(std::string::npos, std::string(e.what()).find(std::to_string(kHttpAnswerLimit))) << e.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15)) << "ended by the time-out";
  }
  stop = true;
}

TEST(HttpTest, ASessionReusesItsConnection) {
  CaFileScope ca;
  std::mutex m;
  std::vector<int> ports;
  LoopbackServer server;
  server->Post("/ws", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(m);
    ports.push_back(req.remote_port);
    res.set_content("<ok/>", "text/xml");
  });
  HttpSession session;
  for (int i = 0; i < 3; ++i) EXPECT_EQ("<ok/>", ConectaIdHttp(session, server.url(), "5", "P=1"));
  EXPECT_EQ("<ok/>", ConectaIdHttp(server.url(), "5", "P=1"));
  std::lock_guard lock(m);
  ASSERT_EQ(4u, ports.size());
  EXPECT_EQ(ports[0], ports[1]);
  EXPECT_EQ(ports[0], ports[2]);
  EXPECT_NE(ports[0], ports[3]) << "a request without a session has its own connection";
}

TEST(HttpTest, SlowAnswerTimesOut) {
  CaFileScope ca;
  LoopbackServer server;
  std::atomic<bool> release{false};
  server->Post("/ws", [&](const httplib::Request&, httplib::Response& res) {
    for (int i = 0; i < 200 && !release; ++i)  // at most 10 s
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    res.set_content("late", "text/plain");
  });
  const auto start = std::chrono::steady_clock::now();
  try {
    ConectaIdHttp(server.url(), "1", "P_FUNCAO=x");
    ADD_FAILURE() << "a late answer was accepted";
  } catch (const HttpError& e) {
    EXPECT_EQ(HttpError::Kind::timeout, e.kind()) << e.what();
  }
  // Well before the server would have answered.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
  release = true;
}

TEST(HttpTest, RefusedConnectionThrows) {
  CaFileScope ca;
  // A port that is bound but not listening refuses connections for as long as it is held.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(0, ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
  socklen_t len = sizeof addr;
  ASSERT_EQ(0, ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len));
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/ws";
  try {
    ConectaIdHttp(url, "5", "P_FUNCAO=x");
    ADD_FAILURE() << "no error from a refused connection";
  } catch (const HttpError& e) {
    EXPECT_EQ(HttpError::Kind::connection, e.kind()) << e.what();
    EXPECT_NE(std::string::npos, std::string(e.what()).find(url)) << e.what();
  }
  ::close(fd);
}

TEST(HttpTest, RequisicaoHttpsSendsMethodContentTypeAndAuthorization) {
  CaFileScope ca;
  LoopbackServer server;
  Seen seen;
  serve(server, seen, "{\"ok\":true}");
  struct Case {
    const char* method;
    const char* authorization;
    const char* kind;
    const char* content_type;
  };
  const Case cases[] = {
      {"POST", "Bearer abc123", "xml", "application/xml"},
      {"POST", "", "json", "application/json"},
      {"PUT", "Basic dXNlcjpwdw==", "JSON", "application/json"},
      {"POST", "", "text/plain; charset=utf-8", "text/plain; charset=utf-8"},
      {"", "", "", "application/x-www-form-urlencoded"},
  };
  for (const auto& c : cases) {
    std::string body = std::string("<rDE>") + c.kind + "</rDE>";
    if (std::string(c.kind) == "xml")  // a large body arrives whole as well
      while (body.size() < 1'000'000) body += "<gCamItem>a+b ção</gCamItem>";
    EXPECT_EQ("{\"ok\":true}",
              RequisicaoHTTPS(server.url(), body, c.method, c.authorization, "10", "", c.kind));
    std::lock_guard lock(seen.m);
    EXPECT_EQ(*c.method ? c.method : "POST", seen.method) << c.kind;
    EXPECT_EQ(c.content_type, seen.content_type) << c.kind;
    EXPECT_EQ(*c.authorization != 0, seen.has_authorization) << c.kind;
    EXPECT_EQ(c.authorization, seen.authorization) << c.kind;
    EXPECT_TRUE(body == seen.body) << c.kind << ": " << body.size() << " bytes sent, "
                                   << seen.body.size() << " arrived";
  }
}

TEST(HttpTest, RequisicaoHttpsRefusesHeaderInjection) {
  EXPECT_THROW(RequisicaoHTTPS("http://127.0.0.1:1/", "", "POST", "Bearer x\r\nX-Evil: 1", "5",
                               "", "xml"),
               std::invalid_argument);
}

// A self-signed certificate for the names in `alt_names`, written as PEM files.
struct TestCertificate {
  fs::path dir, cert, key;

  explicit TestCertificate(const std::string& alt_names = "IP:127.0.0.1,DNS:localhost") {
    static int count = 0;
    dir = fs::temp_directory_path() /
          ("kor_http_test_" + std::to_string(::getpid()) + "_" + std::to_string(++count));
    fs::create_directories(dir);
    cert = dir / "cert.pem";
    key = dir / "key.pem";

    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(EVP_EC_gen("P-256"), EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> x509(X509_new(), X509_free);
    if (!pkey || !x509) throw std::runtime_error("cannot create a test key");
    X509* x = x509.get();
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 3600L * 24);
    X509_set_pubkey(x, pkey.get());
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(x, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
    for (auto [nid, value] : {std::pair{NID_subject_alt_name, alt_names.c_str()},
                              std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
      X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
      X509_add_ext(x, ext, -1);
      X509_EXTENSION_free(ext);
    }
    if (!X509_sign(x, pkey.get(), EVP_sha256())) throw std::runtime_error("cannot sign the test certificate");

    FILE* f = std::fopen(cert.c_str(), "w");
    PEM_write_X509(f, x);
    std::fclose(f);
    f = std::fopen(key.c_str(), "w");
    PEM_write_PrivateKey(f, pkey.get(), nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(f);
  }
  ~TestCertificate() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

TEST(HttpTest, TlsPeerIsVerifiedAgainstTheTrustedAuthorities) {
  CaFileScope ca;
  TestCertificate certificate;
  LoopbackServer server(
      std::make_unique<httplib::SSLServer>(certificate.cert.c_str(), certificate.key.c_str()));
  ASSERT_TRUE(static_cast<httplib::SSLServer&>(*server).is_valid());
  ASSERT_TRUE(server.bound());
  Seen seen;
  serve(server, seen, "<ok/>");

  // Not trusted: the exchange fails before any request reaches the server.
  for (auto call : {+[](const std::string& url) { return ConectaIdHttp(url, "5", "P=1"); },
                    +[](const std::string& url) {
                      return RequisicaoHTTPS(url, "<a/>", "POST", "Bearer t", "5", "", "xml");
                    }}) {
    try {
      call(server.url("https"));
      ADD_FAILURE() << "an untrusted certificate was accepted";
    } catch (const HttpError& e) {
      EXPECT_EQ(HttpError::Kind::tls, e.kind()) << e.what();
      EXPECT_NE(std::string::npos, std::string(e.what()).find("certificate")) << e.what();
    }
  }
  EXPECT_TRUE(seen.body.empty());

  // Trusted through KOR94000_CA_FILE.
  ca.set(certificate.cert);
  EXPECT_EQ("<ok/>", ConectaIdHttp(server.url("https"), "5", "P_FUNCAO=x"));
  EXPECT_EQ("<ok/>", RequisicaoHTTPS(server.url("https"), "<a/>", "POST", "Bearer t", "5", "", "xml"));
  std::lock_guard lock(seen.m);
  EXPECT_EQ("<a/>", seen.body);
  EXPECT_EQ("Bearer t", seen.authorization);
}

TEST(HttpTest, TlsHostNameMustMatchTheCertificate) {
  CaFileScope ca;
  TestCertificate certificate("DNS:gateway.example");  // trusted, but not for 127.0.0.1
  LoopbackServer server(
      std::make_unique<httplib::SSLServer>(certificate.cert.c_str(), certificate.key.c_str()));
  ASSERT_TRUE(server.bound());
  Seen seen;
  serve(server, seen, "<ok/>");
  ca.set(certificate.cert);
  try {
    ConectaIdHttp(server.url("https"), "5", "P=1");
    ADD_FAILURE() << "a certificate for another host was accepted";
  } catch (const HttpError& e) {
    EXPECT_EQ(HttpError::Kind::tls, e.kind()) << e.what();
    EXPECT_NE(std::string::npos, std::string(e.what()).find("host name")) << e.what();
  }
  EXPECT_TRUE(seen.body.empty());
}

}  // namespace
}  // namespace kor
