#pragma once

// The time limit on a connection's reading of a request and writing of a
// reply, and the socket reads and writes that keep to it. Only the server's
// sources include this, since it pulls in Asio.

#include <atomic>
#include <boost/asio/error.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/system_error.hpp>
#include <chrono>
#include <cstddef>
#include <limits>

#include "platform/sockets.h"

namespace posebridge::server_detail {

// Runs from the first byte of a request to the end of its body, and again
// from the start of a reply to its last byte. It is clear while the
// connection waits for its next request and while a handler runs, which may
// take as long as the user does. Set by the serving thread, read by the
// listener thread when it looks for a slot to free.
class Deadline {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Deadline(Clock::duration length) : length_(length) {}

  void start() { at_ = (Clock::now() + length_).time_since_epoch().count(); }
  void clear() { at_ = kNone; }
  bool passed() const {
    Clock::rep at = at_;
    return at != kNone && Clock::now().time_since_epoch().count() >= at;
  }
  // What is left of it; zero or less once it has passed.
  Clock::duration left() const {
    Clock::rep at = at_;
    if (at == kNone) return Clock::duration::max();
    return Clock::duration(at) - Clock::now().time_since_epoch();
  }

 private:
  static constexpr Clock::rep kNone = std::numeric_limits<Clock::rep>::max();
  Clock::duration length_;
  std::atomic<Clock::rep> at_{kNone};
};

// A connection's socket as Beast and Asio read and write it: each call
// fails with timed_out once the deadline has passed, instead of blocking
// for as long as the client stalls. The socket must be in non-blocking
// mode.
class TimedSocket {
 public:
  TimedSocket(boost::asio::ip::tcp::socket& socket, const Deadline& deadline)
      : socket_(socket), deadline_(deadline) {}

  template <class Buffers>
  std::size_t read_some(const Buffers& buffers, boost::system::error_code& error) {
    return transfer([&] { return socket_.read_some(buffers, error); }, platform::SocketReady::read,
                    error);
  }
  template <class Buffers>
  std::size_t write_some(const Buffers& buffers, boost::system::error_code& error) {
    return transfer([&] { return socket_.write_some(buffers, error); },
                    platform::SocketReady::write, error);
  }
  template <class Buffers>
  std::size_t read_some(const Buffers& buffers) {
    return orThrow([&](boost::system::error_code& error) { return read_some(buffers, error); });
  }
  template <class Buffers>
  std::size_t write_some(const Buffers& buffers) {
    return orThrow([&](boost::system::error_code& error) { return write_some(buffers, error); });
  }

 private:
  template <class Step>
  std::size_t transfer(Step step, platform::SocketReady ready, boost::system::error_code& error) {
    for (;;) {
      // Checked before every try, not only after a wait: a stalled client's
      // socket may take a few more bytes when tried again past the
      // deadline, and the reply would then go on as if it had none.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_.left());
      if (left.count() <= 0) {
        error = boost::asio::error::timed_out;
        return 0;
      }
      std::size_t done = step();
      if (error != boost::asio::error::would_block && error != boost::asio::error::try_again)
        return done;
      platform::waitForSocket(socket_.native_handle(), ready, left);
    }
  }
  template <class Step>
  static std::size_t orThrow(Step step) {
    boost::system::error_code error;
    std::size_t done = step(error);
    if (error) throw boost::system::system_error(error);
    return done;
  }

  boost::asio::ip::tcp::socket& socket_;
  const Deadline& deadline_;
};

}  // namespace posebridge::server_detail
