#include "local_http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace corvan::host::e2e {

namespace {

bool send_all(int fd, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads the request head (up to the blank line), waiting at most a few seconds.
std::string read_head(int fd) {
  std::string head;
  char buffer[2048];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    pollfd wait{fd, POLLIN, 0};
    if (poll(&wait, 1, 5000) <= 0) break;
    const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    head.append(buffer, static_cast<std::size_t>(got));
  }
  return head;
}

}  // namespace

LocalHttpServer::LocalHttpServer(std::map<std::string, HttpRoute> routes) : routes_(std::move(routes)) {}

LocalHttpServer::~LocalHttpServer() {
  stop();
}

bool LocalHttpServer::start() {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
  if (listen(listener_, 64) != 0) return false;
  socklen_t length = sizeof address;
  if (getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return false;
  port_ = ntohs(address.sin_port);
  if (pipe2(wake_, O_CLOEXEC) != 0) return false;
  thread_ = std::thread([this] { serve(); });
  return true;
}

void LocalHttpServer::stop() {
  if (thread_.joinable()) {
    const char stop_byte = 's';
    (void)write(wake_[1], &stop_byte, 1);
    thread_.join();
  }
  for (int fd : {listener_, wake_[0], wake_[1]}) {
    if (fd >= 0) close(fd);
  }
  listener_ = wake_[0] = wake_[1] = -1;
  std::lock_guard lock(mutex_);
  for (int fd : held_) close(fd);
  held_.clear();
}

std::string LocalHttpServer::origin() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

std::vector<std::string> LocalHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void LocalHttpServer::serve() {
  while (true) {
    pollfd waits[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(waits, 2, -1) < 0) continue;
    if (waits[1].revents != 0) return;
    if ((waits[0].revents & POLLIN) == 0) continue;
    const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection >= 0) answer(connection);
  }
}

void LocalHttpServer::answer(int connection) {
  const std::string head = read_head(connection);
  std::string target;
  if (const auto first_space = head.find(' '); first_space != std::string::npos) {
    const auto second_space = head.find(' ', first_space + 1);
    target = head.substr(first_space + 1, second_space - first_space - 1);
  }
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(target);
  }
  const std::string path = target.substr(0, target.find('?'));
  const auto route = routes_.find(path);
  if (route != routes_.end() && route->second.hold) {
    std::lock_guard lock(mutex_);
    held_.push_back(connection);
    return;
  }
  std::string status = "200 OK";
  std::string content_type = "text/plain";
  std::string body = "not found";
  std::string extra;
  if (route == routes_.end()) {
    status = "404 Not Found";
  } else {
    content_type = route->second.content_type;
    body = route->second.body;
    for (const auto& [name, value] : route->second.headers) extra += name + ": " + value + "\r\n";
  }
  send_all(connection, "HTTP/1.1 " + status + "\r\nContent-Type: " + content_type +
                           "\r\nContent-Length: " + std::to_string(body.size()) +
                           "\r\nCache-Control: no-store\r\nConnection: close\r\n" + extra + "\r\n" + body);
  close(connection);
}

}  // namespace corvan::host::e2e
