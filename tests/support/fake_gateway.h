// An in-process gateway for client tests: records each request body and answers as told
// (one fixed answer, or a queue of answers taken in turn).
#pragma once

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/form_body.h"

namespace kor::test {

// An in-process gateway that records each request body and answers as told.
class FakeGateway {
 public:
  FakeGateway() {
    server_.Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard<std::mutex> lock(m_);
        bodies_.push_back(req.body);
        ports_.push_back(req.remote_port);
      }
      if (delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
      std::string text = answer;
      int code = status;
      {
        std::lock_guard<std::mutex> lock(m_);
        if (!answers.empty()) {
          text = answers.front().first;
          code = answers.front().second;
          answers.pop_front();
        }
      }
      res.status = code;
      res.set_content(text, code == 200 ? "text/xml" : "text/plain");
    });
    // The module keeps its connection open; stopping waits for it to fall idle.
    server_.set_keep_alive_timeout(1);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~FakeGateway() {
    server_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/kor-gateway"; }
  std::vector<std::string> bodies() {
    std::lock_guard<std::mutex> lock(m_);
    return bodies_;
  }
  std::vector<int> ports() {  // the client's port of each request
    std::lock_guard<std::mutex> lock(m_);
    return ports_;
  }
  // The pieces of the last body as a standard form decoder reads them: split at "&", name
  // and value at the first "=", "+" a space, %XX a byte.
  std::string param(const std::string& name) {
    std::lock_guard<std::mutex> lock(m_);
    return form_value(bodies_.empty() ? std::string() : bodies_.back(), name);
  }

  std::string answer = "<retorno/>";
  // Answers (text, status) given before `answer`, one per request; set before requests start.
  std::deque<std::pair<std::string, int>> answers;
  int status = 200;
  int delay_ms = 0;

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex m_;
  std::vector<std::string> bodies_;
  std::vector<int> ports_;
};

// A loopback port where nothing listens.
inline int closed_port() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

}  // namespace kor::test
