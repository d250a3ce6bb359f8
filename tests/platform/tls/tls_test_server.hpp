// TlsTestServer: a TLS server on 127.0.0.1 whose certificate, for one host name, is signed by a test
// CA made when the server starts (with the openssl command), for the tests of the TLS client and
// the tests and the benchmark of node testing. Optionally it first plays a SOCKS5 node that accepts every CONNECT request, so one
// fake stands for both the node and the HTTPS service behind it. POSIX only.
//
// One thread accepts; 32 workers serve one connection at a time each: the SOCKS5 steps if asked,
// then the TLS handshake, then it closes. The destructor stops accepting and joins every thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace talvex::platform::testing {

class TlsTestServer {
 public:
  struct Options {
    std::string host_name = "egress.test";  // the name the certificate carries
    bool socks5_front = false;              // answer a SOCKS5 greeting and CONNECT first
  };

  // Throws std::runtime_error when the certificates or the listening socket cannot be made.
  explicit TlsTestServer(Options options);
  ~TlsTestServer();
  TlsTestServer(const TlsTestServer&) = delete;
  TlsTestServer& operator=(const TlsTestServer&) = delete;

  std::uint16_t port() const noexcept { return port_; }
  // The test CA's certificate (PEM), for ProbeSettings::CAFile.
  const std::string& ca_file() const noexcept { return caFile_; }
  // Handshakes that completed on the server's side.
  int handshakes() const noexcept { return handshakes_.load(); }
  // Waits up to `limit` until `count` handshakes completed here; the client's side of a TLS 1.3
  // handshake ends before the server has read the client's Finished. True when they did.
  bool WaitHandshakes(int count, std::chrono::milliseconds limit) const;

 private:
  static constexpr int kWorkers = 32;
  struct Impl;
  void serve(int fd, bool socks5);

  std::unique_ptr<Impl> impl_;
  std::uint16_t port_ = 0;
  std::string caFile_;
  std::atomic<int> handshakes_{0};
};

}  // namespace talvex::platform::testing
