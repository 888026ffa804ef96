// A small stand-in for opentrack's "UDP over network" input: listens on a UDP
// port (4242 unless told otherwise) on IPv6 and IPv4 alike, reads up to 48
// bytes per datagram as six host-order doubles (x, y, z, yaw, pitch, roll),
// keeps only the newest datagram of a burst and drops a pose that holds NaN
// or infinity. It shows the live rate and the last pose.
//
//   pose_receiver [--port N] [--duration SECONDS] [--count N] [--summary]
//                 [--dump FILE] [--quiet]
//
// --summary prints one line at the end:
//   summary datagrams=N poses=N invalid=N seconds=S rate=R
// --dump writes every datagram as it arrives: the steady clock in
// nanoseconds (8 bytes), the length (4 bytes), then the bytes themselves,
// integers little-endian.

#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace asio = boost::asio;
using asio::ip::udp;
using Clock = std::chrono::steady_clock;

namespace {

struct Options {
  unsigned short port = 4242;
  double duration = 0;  // 0: until interrupted
  unsigned long count = 0;
  bool summary = false;
  bool quiet = false;
  std::string dump;
};

[[noreturn]] void usage() {
  std::fprintf(stderr,
               "usage: pose_receiver [--port N] [--duration SECONDS] [--count N] [--summary]"
               " [--dump FILE] [--quiet]\n");
  std::exit(2);
}

Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) usage();
      return argv[++i];
    };
    if (arg == "--port")
      options.port = static_cast<unsigned short>(std::atoi(value()));
    else if (arg == "--duration")
      options.duration = std::atof(value());
    else if (arg == "--count")
      options.count = std::strtoul(value(), nullptr, 10);
    else if (arg == "--summary")
      options.summary = true;
    else if (arg == "--quiet")
      options.quiet = true;
    else if (arg == "--dump")
      options.dump = value();
    else
      usage();
  }
  return options;
}

class Receiver {
 public:
  Receiver(asio::io_context& io, const Options& options)
      : io_(io), options_(options), socket_(io), display_(io), deadline_(io), signals_(io) {
    open();
    if (!options.dump.empty()) {
      dump_ = std::fopen(options.dump.c_str(), "wb");
      if (dump_ == nullptr) {
        std::perror(options.dump.c_str());
        std::exit(1);
      }
    }
  }

  void start() {
    started_ = Clock::now();
    windowStart_ = started_;
    signals_.add(SIGINT);
    signals_.add(SIGTERM);
    signals_.async_wait([this](auto, int) { finish(); });
    if (options_.duration > 0) {
      deadline_.expires_after(std::chrono::duration_cast<Clock::duration>(
          std::chrono::duration<double>(options_.duration)));
      deadline_.async_wait([this](boost::system::error_code error) {
        if (!error) finish();
      });
    }
    if (!options_.quiet) showLater();
    receive();
  }

  void finish() {
    if (finished_) return;
    finished_ = true;
    double seconds = std::chrono::duration<double>(Clock::now() - started_).count();
    if (!options_.quiet) std::printf("\n");
    if (options_.summary)
      std::printf("summary datagrams=%llu poses=%llu invalid=%llu seconds=%.3f rate=%.3f\n",
                  datagrams_, poses_, invalid_, seconds, seconds > 0 ? datagrams_ / seconds : 0.0);
    std::fflush(stdout);
    if (dump_ != nullptr) std::fclose(dump_);
    dump_ = nullptr;
    io_.stop();
  }

 private:
  void open() {
    boost::system::error_code error;
    // Dual-stack: an IPv6 socket that also takes IPv4 datagrams; IPv4 alone
    // where the system has no IPv6. With address sharing, as opentrack binds
    // its input, so that other programs may hold the same port beside it.
    socket_.open(udp::v6(), error);
    if (!error) {
      socket_.set_option(asio::ip::v6_only(false), error);
      if (!error) socket_.set_option(udp::socket::reuse_address(true), error);
      if (!error) socket_.bind(udp::endpoint(udp::v6(), options_.port), error);
      if (error) socket_.close();
    }
    if (!socket_.is_open()) {
      socket_.open(udp::v4(), error);
      if (!error) socket_.set_option(udp::socket::reuse_address(true), error);
      if (!error) socket_.bind(udp::endpoint(udp::v4(), options_.port), error);
    }
    if (error) {
      std::fprintf(stderr, "pose_receiver: cannot listen on port %u: %s\n", options_.port,
                   error.message().c_str());
      std::exit(1);
    }
    socket_.non_blocking(true);
    std::printf("listening on port %u\n", options_.port);
    std::fflush(stdout);
  }

  void receive() {
    socket_.async_wait(udp::socket::wait_read, [this](boost::system::error_code error) {
      if (error || finished_) return;
      drain();
      if (!finished_) receive();
    });
  }

  // Reads everything that is waiting; the newest datagram is the pose.
  void drain() {
    std::array<unsigned char, 2048> buffer;
    bool gotOne = false;
    std::array<double, 6> newest{};
    for (;;) {
      udp::endpoint sender;
      boost::system::error_code error;
      std::size_t length = socket_.receive_from(asio::buffer(buffer), sender, 0, error);
      if (error) break;
      auto arrival = Clock::now();
      ++datagrams_;
      ++window_;
      if (dump_ != nullptr) record(arrival, buffer.data(), length);
      std::array<double, 6> pose{};
      std::memcpy(pose.data(), buffer.data(), std::min<std::size_t>(length, sizeof pose));
      newest = pose;
      gotOne = true;
      if (options_.count != 0 && datagrams_ >= options_.count) break;
    }
    if (gotOne) {
      bool finite = true;
      for (double value : newest) finite = finite && std::isfinite(value);
      if (finite) {
        pose_ = newest;
        ++poses_;
      } else {
        ++invalid_;
      }
    }
    if (options_.count != 0 && datagrams_ >= options_.count) finish();
  }

  void record(Clock::time_point arrival, const unsigned char* bytes, std::size_t length) {
    unsigned char header[12];
    auto nanoseconds = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(arrival.time_since_epoch()).count());
    for (int i = 0; i < 8; ++i) header[i] = static_cast<unsigned char>(nanoseconds >> (8 * i));
    auto size = static_cast<std::uint32_t>(length);
    for (int i = 0; i < 4; ++i) header[8 + i] = static_cast<unsigned char>(size >> (8 * i));
    std::fwrite(header, 1, sizeof header, dump_);
    std::fwrite(bytes, 1, length, dump_);
  }

  void showLater() {
    display_.expires_after(std::chrono::milliseconds(500));
    display_.async_wait([this](boost::system::error_code error) {
      if (error || finished_) return;
      show();
      showLater();
    });
  }

  void show() {
    auto now = Clock::now();
    double seconds = std::chrono::duration<double>(now - windowStart_).count();
    double rate = seconds > 0 ? window_ / seconds : 0.0;
    window_ = 0;
    windowStart_ = now;
    std::printf(
        "\r%7.1f/s  x %7.2f  y %7.2f  z %7.2f  yaw %7.2f  pitch %7.2f  roll %7.2f  (%llu total)",
        rate, pose_[0], pose_[1], pose_[2], pose_[3], pose_[4], pose_[5], datagrams_);
    std::fflush(stdout);
  }

  asio::io_context& io_;
  Options options_;
  udp::socket socket_;
  asio::steady_timer display_;
  asio::steady_timer deadline_;
  asio::signal_set signals_;
  std::FILE* dump_ = nullptr;
  std::array<double, 6> pose_{};
  unsigned long long datagrams_ = 0, poses_ = 0, invalid_ = 0, window_ = 0;
  Clock::time_point started_, windowStart_;
  bool finished_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  Options options = parse(argc, argv);
  asio::io_context io(1);
  Receiver receiver(io, options);
  receiver.start();
  io.run();
  return 0;
}
