#pragma once
// A loopback model server that keeps its connections open between answers, as real ones do (the
// shared fake model server closes after every answer). It answers every request with one prepared
// reply, fast (without the fake's scripting between writes), and counts the connections it
// accepted.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/http_test.h"

namespace halvex::testing {

class KeepAliveUpstream {
 public:
  // An event stream when `stream`, else a whole JSON body. A stream is sent in chunks of `piece`
  // bytes in as few writes as the socket takes or, when `piece` is 0, one chunk and one write for
  // every event (up to its blank line), as a model server writes tokens as it makes them.
  KeepAliveUpstream(const std::string& body, bool stream, size_t piece = 64 * 1024) {
    if (stream) {
      reply_ = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n";
      for (size_t at = 0; at < body.size();) {
        size_t next = piece ? at + piece : body.find("\n\n", at);
        next = next == std::string::npos ? body.size() : std::min(body.size(), piece ? next : next + 2);
        std::string_view part = std::string_view(body).substr(at, next - at);
        char size[24];
        auto [end, ec] = std::to_chars(size, size + sizeof size, part.size(), 16);
        (void)ec;
        if (!piece) writes_.push_back(reply_.size());
        reply_.append(size, end).append("\r\n").append(part).append("\r\n");
        at = next;
      }
      reply_ += "0\r\n\r\n";
    } else {
      reply_ = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\n\r\n" + body;
    }
    listener_ = listen_on_loopback(64, &port_);
    acceptor_ = std::thread([this] { accept_loop(); });
  }
  ~KeepAliveUpstream() {
    stop_ = true;
    acceptor_.join();
    {
      std::lock_guard lock(mutex_);
      for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& t : connections_) t.join();
    ::close(listener_);
  }
  KeepAliveUpstream(const KeepAliveUpstream&) = delete;
  KeepAliveUpstream& operator=(const KeepAliveUpstream&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }
  int connections() const { return accepted_; }
  int requests() const { return answered_; }

 private:
  void accept_loop() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      ++accepted_;
      std::lock_guard lock(mutex_);
      open_.push_back(fd);
      connections_.emplace_back([this, fd] { serve(fd); });
    }
  }

  static size_t content_length(const std::string& head) {
    std::string lower = head;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    size_t at = lower.find("\r\ncontent-length:");
    if (at == std::string::npos) return 0;
    return std::stoul(lower.substr(at + 17));
  }

  void serve(int fd) {
    std::string in;
    char buf[65536];
    for (;;) {
      size_t end;
      while ((end = in.find("\r\n\r\n")) == std::string::npos) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return finish(fd);
        in.append(buf, static_cast<size_t>(n));
      }
      size_t total = end + 4 + content_length(in.substr(0, end + 2));
      while (in.size() < total) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return finish(fd);
        in.append(buf, static_cast<size_t>(n));
      }
      in.erase(0, total);
      for (size_t i = 0; i <= writes_.size(); ++i) {
        size_t from = i == 0 ? 0 : writes_[i - 1];
        size_t to = i < writes_.size() ? writes_[i] : reply_.size();
        std::string_view out = std::string_view(reply_).substr(from, to - from);
        while (!out.empty()) {
          ssize_t n = ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
          if (n <= 0) return finish(fd);
          out.remove_prefix(static_cast<size_t>(n));
        }
      }
      ++answered_;
    }
  }

  void finish(int fd) {
    std::lock_guard lock(mutex_);
    std::erase(open_, fd);
    ::close(fd);
  }

  std::string reply_;
  std::vector<size_t> writes_;  // where each separate write of the reply starts (after the first)
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::atomic<int> answered_{0};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<int> open_;
  std::vector<std::thread> connections_;
};

}  // namespace halvex::testing
