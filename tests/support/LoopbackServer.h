#pragma once
// A plain HTTP server on 127.0.0.1 and an ephemeral port, for tests and
// benchmarks of the Internet calls: it answers one connection at a time
// with a reply function and keeps the request heads it received. Every wait
// on a connection is bounded (10 s), so that a client that never answers
// cannot hold it up for ever.
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vtest {

// One accepted connection: the request head the client sent, and the
// socket to answer on. Every wait on it is bounded by a receive time-out.
struct Connection {
  int Fd;
  std::string Head;
  void Send(const std::string& Bytes) const {
    size_t done = 0;
    while (done < Bytes.size()) {
      const ssize_t k = ::send(Fd, Bytes.data() + done, Bytes.size() - done, MSG_NOSIGNAL);
      if (k <= 0) return;
      done += size_t(k);
    }
  }
  // Returns when the client has closed its end (true) or the server's own
  // bound has passed (false).
  bool WaitForClose() const {
    char c[256];
    for (;;) {
      const ssize_t k = ::recv(Fd, c, sizeof c, 0);
      if (k <= 0) return k == 0;
    }
  }
};

// A server on 127.0.0.1 and an ephemeral port that answers one connection
// at a time with Reply, and keeps the request heads it received.
class LoopbackServer {
 public:
  using Reply = std::function<void(Connection& C)>;
  explicit LoopbackServer(Reply Answer) : reply_(std::move(Answer)) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_, 8) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      throw std::runtime_error("the loopback server cannot listen");
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~LoopbackServer() {
    ::shutdown(listen_, SHUT_RDWR);
    thread_.join();
    ::close(listen_);
  }
  int Port() const { return port_; }
  std::string Url(const std::string& Path) const { return "http://127.0.0.1:" + std::to_string(port_) + Path; }
  std::vector<std::string> Heads() {
    std::lock_guard<std::mutex> lock(lock_);
    return heads_;
  }

 private:
  void Serve() {
    for (;;) {
      const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      timeval bound{10, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
      ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
      Connection c{fd, {}};
      char buf[4096];
      while (c.Head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t k = ::recv(fd, buf, sizeof buf, 0);
        if (k <= 0) break;
        c.Head.append(buf, size_t(k));
      }
      {
        std::lock_guard<std::mutex> lock(lock_);
        heads_.push_back(c.Head);
      }
      reply_(c);
      ::close(fd);
    }
  }
  Reply reply_;
  int listen_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::mutex lock_;
  std::vector<std::string> heads_;
};
}  // namespace vtest
