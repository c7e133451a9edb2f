// A small HTTP/1.1 server on 127.0.0.1 and an ephemeral port, for pages of another origin than the
// host's local content. It answers from a fixed table, records every request path, and can hold a
// request unanswered until it stops (to show what the window looks like before a page arrives).
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvan::host::e2e {

struct HttpRoute {
  std::string content_type = "text/html";
  std::string body{};
  std::vector<std::pair<std::string, std::string>> headers{};
  bool hold = false;  // never answer; the connection stays open until the server stops
};

class LocalHttpServer {
 public:
  explicit LocalHttpServer(std::map<std::string, HttpRoute> routes);
  ~LocalHttpServer();
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  // Listens and starts serving; false when no socket could be opened.
  bool start();
  void stop();
  int port() const { return port_; }
  // "http://127.0.0.1:<port>"
  std::string origin() const;
  // Paths requested so far, query included, in arrival order.
  std::vector<std::string> requests() const;

 private:
  void serve();
  void answer(int connection);

  std::map<std::string, HttpRoute> routes_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::vector<int> held_;
};

}  // namespace corvan::host::e2e
