// TlsTestServer: a TLS server on 127.0.0.1 whose certificate, for one host name, is signed by a test
// CA made when the server starts (with the openssl command), for the tests of the TLS client and
// HttpGet and the tests and the benchmark of node testing. Optionally it first plays a SOCKS5 node
// that accepts every CONNECT request, so one fake stands for both the node and the HTTPS service
// behind it; optionally it answers one HTTP request per connection as the test scripts it, over TLS
// or (without TLS) in plain text. POSIX only.
//
// One thread accepts; 32 workers serve one connection at a time each: the SOCKS5 steps if asked,
// then the TLS handshake, then the HTTP answer if asked, then it closes. The destructor stops
// accepting and joins every thread, so an answer still dripping delays it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace talvex::test {

// What the server sends for one HTTP request: each piece in a write of its own (over TLS, one or
// more records each), `pause` apart, then the end of the connection.
struct HttpReply {
  std::vector<std::string> pieces;
  std::chrono::milliseconds pause{0};
  bool reset = false;        // end with a TCP reset instead of close_notify and a close
  bool closeNotify = true;   // over TLS: send close_notify before closing (many servers do not)
};

// Whole answers: a status line, `fields` (each "Name: value"), then the body as written.
HttpReply HttpAnswerOf(int status, const std::vector<std::string>& fields, const std::string& body);
// The body with its Content-Length.
HttpReply HttpLengthAnswer(int status, const std::string& body);

class TlsTestServer {
 public:
  struct Options {
    std::string host_name = "egress.test";  // the name the certificate carries
    bool socks5_front = false;              // answer a SOCKS5 greeting and CONNECT first
    bool tls = true;                        // false: HTTP in plain text, no handshake
    int max_tls_version = 0;                // e.g. TLS1_1_VERSION; 0: the library's highest
    // When set, one request head is read after the handshake and answered as this says, from the
    // worker's thread; it gets the head as received, up to its empty line.
    std::function<HttpReply(const std::string& request)> http;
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
  // Every HTTP request head received so far, in order.
  std::vector<std::string> requests() const;
  // Whether this OpenSSL could make a server capped at `max_tls_version` and a client meet it.
  static bool CanOffer(int max_tls_version);
  // Whether the openssl command that makes the certificates is on PATH; a test without it skips
  // with TALVEX_SKIP_MISSING_TOOL(kCertificateTool) rather than fail in the constructor.
  static constexpr char kCertificateTool[] = "openssl";
  static bool CertificateToolAvailable();

 private:
  static constexpr int kWorkers = 32;
  struct Impl;
  void serve(int fd);
  template <class Link>
  HttpReply answerHttp(Link& link);

  std::unique_ptr<Impl> impl_;
  Options options_;
  std::uint16_t port_ = 0;
  std::string caFile_;
  std::atomic<int> handshakes_{0};
  mutable std::mutex requestsMutex_;
  std::vector<std::string> requests_;
};

}  // namespace talvex::test
