// relay.h: a TCP relay between libpq and the test cluster's socket that cuts a connection at
// a statement of a write (its COMMIT, say), by construction rather than by timing: before
// the statement reaches the server, or once the server has answered it and before the
// answer reaches the client.
// A cut can be held (both ends left open, nothing passed) until the test lets it go, and
// new connections can be held or refused meanwhile, as for a server that is away.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace relay {

class Relay {
 public:
  enum class Cut { kNone, kBefore, kAnswered };
  enum class Doors { kPass, kHold, kRefuse };  // what new connections meet

  // Listens on 127.0.0.1 (a port of the system's choosing) and passes each connection on to
  // the server's socket in `socketDir`.
  explicit Relay(const std::string& socketDir) : server_(socketDir + "/.s.PGSQL.5432") {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    if (bind(listen_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(listen_, 16) != 0 ||
        getsockname(listen_, reinterpret_cast<sockaddr*>(&at), &size) != 0)
      return;
    port_ = ntohs(at.sin_port);
    if (pipe2(wake_, O_CLOEXEC) != 0) return;
    thread_ = std::thread([this] { loop(); });
  }
  ~Relay() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      stop_ = true;
    }
    poke();
    if (thread_.joinable()) thread_.join();
    for (Link& l : links_) close(l);
    ::close(listen_);
    ::close(wake_[0]);
    ::close(wake_[1]);
  }
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  int port() const { return port_; }

  // The next statement a client sends that holds `text` is cut at `where`; with `hold` the
  // cut waits for release().
  void arm(Cut where, const std::string& text, bool hold) {
    std::lock_guard<std::mutex> lock(mutex_);
    armed_ = where;
    text_ = text;
    hold_ = hold;
  }
  // Waits for the armed cut to be made (or held); false when `seconds` pass first.
  bool waitCut(int seconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    return reached_.wait_for(lock, std::chrono::seconds(seconds), [this] { return cuts_ > 0; });
  }
  int cuts() {
    std::lock_guard<std::mutex> lock(mutex_);
    return cuts_;
  }
  void doors(Doors d) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      doors_ = d;
    }
    poke();
  }
  // A held cut is made: both ends closed.
  void release() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (Link& l : links_)
        if (l.held) close(l);
    }
    poke();
  }

 private:
  struct Link {
    int client = -1, server = -1;  // server -1: held at the doors
    bool awaitAnswer = false;      // the statement passed on; its answer is to be dropped
    bool held = false;             // cut, and both ends left open
    std::string seen;              // the client's last bytes, for a COMMIT split over reads
  };

  void poke() { [[maybe_unused]] const ssize_t n = ::write(wake_[1], "x", 1); }

  static void close(Link& l) {
    if (l.client >= 0) ::close(l.client);
    if (l.server >= 0) ::close(l.server);
    l.client = l.server = -1;
    l.held = false;
  }

  int connectServer() const {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un at{};
    at.sun_family = AF_UNIX;
    std::strncpy(at.sun_path, server_.c_str(), sizeof at.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0) return fd;
    ::close(fd);
    return -1;
  }

  static bool writeAll(int fd, const char* p, std::size_t n) {
    while (n > 0) {
      const ssize_t w = ::write(fd, p, n);
      if (w <= 0) return false;
      p += w;
      n -= static_cast<std::size_t>(w);
    }
    return true;
  }

  // The client's bytes: passed on, or the armed cut made at the statement among them (libpq
  // sends a statement whole, and waits for its answer before the next).
  void fromClient(Link& l, const char* p, std::size_t n) {
    l.seen = l.seen.substr(l.seen.size() > text_.size() ? l.seen.size() - text_.size() : 0) + std::string(p, n);
    const bool at = armed_ != Cut::kNone && l.seen.find(text_) != std::string::npos;
    if (at && armed_ == Cut::kBefore) {
      cut(l);
      return;
    }
    if (at) {
      l.awaitAnswer = true;
      armed_ = Cut::kNone;
    }
    if (!writeAll(l.server, p, n)) close(l);
  }

  void cut(Link& l) {
    armed_ = Cut::kNone;
    ++cuts_;
    if (hold_)
      l.held = true;
    else
      close(l);
    reached_.notify_all();
  }

  void loop() {
    std::vector<char> buffer(1 << 16);
    for (;;) {
      std::vector<pollfd> fds = {{wake_[0], POLLIN, 0}, {listen_, POLLIN, 0}};
      std::vector<std::pair<Link*, bool>> whose;  // the link of each fd after the first two, and whether it is the client
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stop_) return;
        links_.remove_if([](const Link& l) { return l.client < 0; });
        for (Link& l : links_) {
          if (l.server < 0 && doors_ != Doors::kHold) {
            l.server = doors_ == Doors::kPass ? connectServer() : -1;
            if (l.server < 0) {
              close(l);
              continue;
            }
          }
          if (l.held || l.server < 0) continue;
          fds.push_back({l.client, POLLIN, 0});
          whose.emplace_back(&l, true);
          fds.push_back({l.server, POLLIN, 0});
          whose.emplace_back(&l, false);
        }
      }
      if (poll(fds.data(), fds.size(), -1) < 0) continue;
      std::lock_guard<std::mutex> lock(mutex_);
      if (fds[0].revents != 0) {
        char drain[64];
        [[maybe_unused]] const ssize_t n = ::read(wake_[0], drain, sizeof drain);
      }
      if (fds[1].revents != 0) {
        const int client = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) {
          links_.push_back({client, -1, false, false, ""});
          if (doors_ == Doors::kRefuse) close(links_.back());
        }
      }
      for (std::size_t i = 2; i < fds.size(); ++i) {
        Link& l = *whose[i - 2].first;
        if (fds[i].revents == 0 || l.client < 0 || l.held) continue;
        const ssize_t n = ::read(fds[i].fd, buffer.data(), buffer.size());
        if (n <= 0) {
          close(l);
        } else if (whose[i - 2].second) {
          fromClient(l, buffer.data(), static_cast<std::size_t>(n));
        } else if (l.awaitAnswer) {
          l.awaitAnswer = false;  // the server has done the statement and answered: the answer is lost
          cut(l);
        } else if (!writeAll(l.client, buffer.data(), static_cast<std::size_t>(n))) {
          close(l);
        }
      }
    }
  }

  std::string server_;
  int listen_ = -1, port_ = 0;
  int wake_[2] = {-1, -1};
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable reached_;
  std::list<Link> links_;
  Cut armed_ = Cut::kNone;
  std::string text_;
  bool hold_ = false;
  Doors doors_ = Doors::kPass;
  int cuts_ = 0;
  bool stop_ = false;
};

}  // namespace relay
