// The local TLS server of the node test's interop tests and benchmark.
#include "platform/tls/tls_test_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

#include <array>
#include <condition_variable>
#include <deque>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include "support/temp_folder.hpp"

namespace talvex::platform::testing {
namespace {

// The output is discarded and any non-zero status throws, so a failing or missing openssl command
// makes the server's constructor throw with the command in the message.
void run(const std::string& command) {
  const std::string quiet = command + " >/dev/null 2>&1";
  if (std::system(quiet.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// A CA and a server certificate for `host_name`, both on P-256 keys (quick to sign with).
void makeCertificates(const std::string& dir, const std::string& host_name) {
  // The extension file must exist before the final signing step reads it through -extfile; its
  // subjectAltName carries `host_name`, the name a client checks, and serverAuth allows the
  // certificate for a TLS server.
  std::ofstream(dir + "/server.ext") << "basicConstraints=CA:FALSE\n"
                                     << "keyUsage=critical,digitalSignature\n"
                                     << "extendedKeyUsage=serverAuth\n"
                                     << "subjectAltName=DNS:" << host_name << "\n";
  // The CA key and self-signed CA certificate come first, since the server's request is signed
  // with them at the last step; both certificates stay valid for two days.
  run("openssl ecparam -name prime256v1 -genkey -noout -out " + dir + "/ca.key");
  run("openssl req -x509 -new -key " + dir + "/ca.key -subj '/CN=TALVEX Test CA' -days 2 -out " + dir +
      "/ca.pem -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign");
  run("openssl ecparam -name prime256v1 -genkey -noout -out " + dir + "/server.key");
  run("openssl req -new -key " + dir + "/server.key -subj /CN=" + host_name + " -out " + dir + "/server.csr");
  // -CAcreateserial creates the serial number file for the CA when none exists yet, so signing
  // works on a fresh folder.
  run("openssl x509 -req -in " + dir + "/server.csr -CA " + dir + "/ca.pem -CAkey " + dir +
      "/ca.key -CAcreateserial -days 2 -out " + dir + "/server.pem -extfile " + dir + "/server.ext");
}

// recv may return fewer bytes than asked, so the loop keeps reading; a closed peer (0) or an error
// (negative) returns false with `data` only partly filled, and a `size` of 0 returns true without
// reading.
bool readAll(int fd, unsigned char* data, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::recv(fd, data + got, size - got, 0);
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

// A single send must take every byte; MSG_NOSIGNAL makes a write to a closed peer return an error
// rather than raise SIGPIPE.
bool writeAll(int fd, const unsigned char* data, std::size_t size) {
  return ::send(fd, data, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
}

// The node's half of SOCKS5 without authentication: method choice, then success for any target.
bool serveSocks5(int fd) {
  // 512 bytes cover the largest single read here: up to 255 method bytes, or a domain of up to 255
  // bytes plus its 2 port bytes.
  std::array<unsigned char, 512> buffer{};
  if (!readAll(fd, buffer.data(), 2)) return false;  // VER, NMETHODS
  // The offered methods are read and ignored; "no authentication" (0x00) is chosen whatever the
  // client offered.
  if (!readAll(fd, buffer.data(), buffer[1])) return false;
  const unsigned char choice[] = {0x05, 0x00};
  if (!writeAll(fd, choice, sizeof choice)) return false;
  if (!readAll(fd, buffer.data(), 4)) return false;  // VER, CMD, RSV, ATYP
  // `rest` is the address plus 2 port bytes: 6 for IPv4, 18 for IPv6, and for a domain its length
  // byte plus 2, e.g. 13 for an 11-byte name; an unknown address type leaves it 0 and fails.
  std::size_t rest = 0;
  if (buffer[3] == 0x01) rest = 4 + 2;
  if (buffer[3] == 0x04) rest = 16 + 2;
  if (buffer[3] == 0x03) {
    if (!readAll(fd, buffer.data(), 1)) return false;
    rest = buffer[0] + 2u;
  }
  if (rest == 0 || !readAll(fd, buffer.data(), rest)) return false;
  // Success with an all-zero IPv4 bound address and port; no target is ever dialled, and the TLS
  // handshake then runs on this same socket.
  const unsigned char reply[] = {0x05, 0x00, 0x00, 0x01, 0, 0, 0, 0, 0, 0};
  return writeAll(fd, reply, sizeof reply);
}

}  // namespace

// The acceptor thread pushes sockets onto `pending` and workers pop them, both under `mutex`;
// `stopping` is set only by the server's destructor.
struct TlsTestServer::Impl {
  test::TempFolder folder{"probe-tls"};
  SSL_CTX* ctx = nullptr;
  int listener = -1;
  std::thread acceptor;
  std::vector<std::thread> workers;
  std::mutex mutex;  // over pending and stopping
  std::condition_variable wake;
  std::deque<int> pending;  // accepted connections not yet taken by a worker
  bool stopping = false;

  // The next accepted connection, or -1 once the server stops.
  int take() {
    std::unique_lock lock(mutex);
    // The predicate guards against spurious wakeups; a worker sleeps only while the queue is empty
    // and the server is still running.
    wake.wait(lock, [this] { return stopping || !pending.empty(); });
    // Queued sockets are still handed out after `stopping` is set, so -1 comes only once the queue
    // is drained.
    if (pending.empty()) return -1;
    const int fd = pending.front();
    pending.pop_front();
    return fd;
  }

  // `folder` is declared first, so the certificate files are removed only after the context is
  // freed.
  ~Impl() {
    if (ctx != nullptr) SSL_CTX_free(ctx);
  }
};

TlsTestServer::TlsTestServer(Options options) : impl_(std::make_unique<Impl>()) {
  // A client that closes right after its handshake must not end this process when the server
  // still writes (TLS 1.3 session tickets).
  std::signal(SIGPIPE, SIG_IGN);
  const std::string dir = test::Utf8Of(impl_->folder.path());
  makeCertificates(dir, options.host_name);
  caFile_ = dir + "/ca.pem";

  impl_->ctx = SSL_CTX_new(TLS_server_method());
  if (impl_->ctx == nullptr ||
      SSL_CTX_use_certificate_chain_file(impl_->ctx, (dir + "/server.pem").c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(impl_->ctx, (dir + "/server.key").c_str(), SSL_FILETYPE_PEM) != 1) {
    throw std::runtime_error("TLS test server: cannot load its certificate");
  }

  // The zeroed port asks the kernel for any free loopback port; getsockname then reads the chosen
  // one back into `address`.
  impl_->listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(impl_->listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(impl_->listener, 512) != 0 ||
      ::getsockname(impl_->listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("TLS test server: cannot listen");
  }
  port_ = ntohs(address.sin_port);

  // Workers made once: a thread per connection would cost more than the handshakes themselves.
  const bool socks5 = options.socks5_front;
  for (int i = 0; i < kWorkers; ++i) {
    // Each worker serves one connection at a time until take() returns -1; `socks5` is captured by
    // value.
    impl_->workers.emplace_back([this, socks5] {
      for (int fd = impl_->take(); fd >= 0; fd = impl_->take()) serve(fd, socks5);
    });
  }
  impl_->acceptor = std::thread([this] {
    for (;;) {
      const int fd = ::accept(impl_->listener, nullptr, nullptr);
      // accept fails once the destructor shuts the listener down, which ends this thread.
      if (fd < 0) return;
      // TCP_NODELAY sends the small handshake records at once instead of holding them back for
      // coalescing.
      const int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      std::lock_guard lock(impl_->mutex);
      impl_->pending.push_back(fd);
      impl_->wake.notify_one();
    }
  });
}

// When the SOCKS5 step fails the TLS handshake is skipped and the socket is only closed.
void TlsTestServer::serve(int fd, bool socks5) {
  if (!socks5 || serveSocks5(fd)) {
    SSL* ssl = SSL_new(impl_->ctx);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) {
      // Only a completed server-side handshake counts toward handshakes_.
      ++handshakes_;
      SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    // OpenSSL's error queue belongs to this thread, so a failed handshake's errors are cleared
    // before the worker serves its next connection.
    ERR_clear_error();
  }
  ::close(fd);
}

// Polls every 2 ms; when `count` is already reached it returns true at once, even with a zero
// limit.
bool TlsTestServer::WaitHandshakes(int count, std::chrono::milliseconds limit) const {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (handshakes_.load() < count) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

TlsTestServer::~TlsTestServer() {
  ::shutdown(impl_->listener, SHUT_RDWR);
  // Shutting the listener down first makes the blocked accept return, and joining the acceptor
  // guarantees nothing is queued after the workers are told to stop.
  impl_->acceptor.join();
  ::close(impl_->listener);
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
    impl_->wake.notify_all();
  }
  for (std::thread& worker : impl_->workers) worker.join();
  // Closes any socket no worker took before exiting.
  for (int fd : impl_->pending) ::close(fd);
}

}  // namespace talvex::platform::testing
