// The local TLS server of the TLS client's and HttpGet's tests and of the node test's interop tests
// and benchmark.
#include "support/tls_test_server.hpp"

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
#include <string_view>
#include <thread>
#include <vector>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include "support/temp_folder.hpp"

namespace talvex::test {
namespace {

// The command goes through the shell, so quoting such as the CA subject works. Output is silenced,
// and any nonzero status throws with the command's text.
void run(const std::string& command) {
  const std::string quiet = command + " >/dev/null 2>&1";
  if (std::system(quiet.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// A CA and a server certificate for `host_name`, both on P-256 keys (quick to sign with).
void makeCertificates(const std::string& dir, const std::string& host_name) {
  // The extension file is written first because the final signing step reads it. The temporary
  // stream closes at the end of this statement, before any command runs. The DNS subjectAltName
  // makes the certificate match `host_name`.
  std::ofstream(dir + "/server.ext") << "basicConstraints=CA:FALSE\n"
                                     << "keyUsage=critical,digitalSignature\n"
                                     << "extendedKeyUsage=serverAuth\n"
                                     << "subjectAltName=DNS:" << host_name << "\n";
  // Each step reads what the one before it wrote: CA key, self-signed CA, server key, request,
  // then the server certificate signed by the CA, valid for two days.
  run("openssl ecparam -name prime256v1 -genkey -noout -out " + dir + "/ca.key");
  run("openssl req -x509 -new -key " + dir + "/ca.key -subj '/CN=TALVEX Test CA' -days 2 -out " + dir +
      "/ca.pem -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign");
  run("openssl ecparam -name prime256v1 -genkey -noout -out " + dir + "/server.key");
  run("openssl req -new -key " + dir + "/server.key -subj /CN=" + host_name + " -out " + dir + "/server.csr");
  run("openssl x509 -req -in " + dir + "/server.csr -CA " + dir + "/ca.pem -CAkey " + dir +
      "/ca.key -CAcreateserial -days 2 -out " + dir + "/server.pem -extfile " + dir + "/server.ext");
}

// recv may return fewer bytes than asked, so this loops until `size` bytes arrive. A return of 0
// (peer closed) or an error gives false, and a size of 0 gives true at once.
bool readAll(int fd, unsigned char* data, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::recv(fd, data + got, size - got, 0);
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

// MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE. This succeeds only when one send reports
// the whole size.
bool writeAll(int fd, const unsigned char* data, std::size_t size) {
  return ::send(fd, data, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
}

// The node's half of SOCKS5 without authentication: method choice, then success for any target.
bool serveSocks5(int fd) {
  // The buffer is reused from its start for every read. 512 bytes fits up to 255 methods, a
  // 16-byte address plus port, or a 255-byte name plus port.
  std::array<unsigned char, 512> buffer{};
  if (!readAll(fd, buffer.data(), 2)) return false;  // VER, NMETHODS
  // buffer[1] is NMETHODS from the greeting, read before this call overwrites it. With 0 methods
  // nothing is read.
  if (!readAll(fd, buffer.data(), buffer[1])) return false;
  const unsigned char choice[] = {0x05, 0x00};
  if (!writeAll(fd, choice, sizeof choice)) return false;
  if (!readAll(fd, buffer.data(), 4)) return false;  // VER, CMD, RSV, ATYP
  // `rest` is the address plus the two port bytes still to read. For example, a name of length 11
  // gives 13. An unknown ATYP leaves 0, which is refused below.
  std::size_t rest = 0;
  if (buffer[3] == 0x01) rest = 4 + 2;
  if (buffer[3] == 0x04) rest = 16 + 2;
  if (buffer[3] == 0x03) {
    if (!readAll(fd, buffer.data(), 1)) return false;
    rest = buffer[0] + 2u;
  }
  if (rest == 0 || !readAll(fd, buffer.data(), rest)) return false;
  const unsigned char reply[] = {0x05, 0x00, 0x00, 0x01, 0, 0, 0, 0, 0, 0};
  return writeAll(fd, reply, sizeof reply);
}

// Older versions need the lowest security level on the server's side too (their SHA-1 signatures).
void capVersion(SSL_CTX* ctx, int max_tls_version) {
  // Below TLS 1.2, the minimum is lowered to TLS 1.0 and the security level and cipher string are
  // set to 0, so the old version can actually be negotiated.
  SSL_CTX_set_max_proto_version(ctx, max_tls_version);
  if (max_tls_version < TLS1_2_VERSION) {
    SSL_CTX_set_security_level(ctx, 0);
    SSL_CTX_set_min_proto_version(ctx, TLS1_VERSION);
    SSL_CTX_set_cipher_list(ctx, "DEFAULT@SECLEVEL=0");
  }
}

// The two ways an answer goes out: over TLS or in plain text.
struct SslLink {
  // Both links share read, write and fd, so the template answerHttp works over either. Empty text
  // counts as written without calling SSL_write.
  SSL* ssl;
  int read(char* data, int size) { return SSL_read(ssl, data, size); }
  bool write(const std::string& text) {
    return text.empty() || SSL_write(ssl, text.data(), static_cast<int>(text.size())) == static_cast<int>(text.size());
  }
  int fd() const { return SSL_get_fd(ssl); }
};

struct PlainLink {
  int socket;
  // recv returns 0 at peer close and a negative value on error, and answerHttp stops on either.
  int read(char* data, int size) { return static_cast<int>(::recv(socket, data, static_cast<std::size_t>(size), 0)); }
  bool write(const std::string& text) {
    return writeAll(socket, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  }
  int fd() const { return socket; }
};

}  // namespace

// The acceptor thread pushes descriptors into `pending` under `mutex`, and workers take them. The
// folder holds the generated key and certificate files until Impl is destroyed.
struct TlsTestServer::Impl {
  TempFolder folder{"probe-tls"};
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
    wake.wait(lock, [this] { return stopping || !pending.empty(); });
    // -1 comes only when stopping and the queue is empty, so connections still queued are served
    // after stop.
    if (pending.empty()) return -1;
    const int fd = pending.front();
    pending.pop_front();
    return fd;
  }

  ~Impl() {
    if (ctx != nullptr) SSL_CTX_free(ctx);
  }
};

TlsTestServer::TlsTestServer(Options options) : impl_(std::make_unique<Impl>()), options_(std::move(options)) {
  // A client that closes right after its handshake must not end this process when the server
  // still writes (TLS 1.3 session tickets).
  std::signal(SIGPIPE, SIG_IGN);
  const std::string dir = Utf8Of(impl_->folder.path());
  makeCertificates(dir, options_.host_name);
  caFile_ = dir + "/ca.pem";

  // If this throws, the already built Impl frees the context and removes the folder.
  impl_->ctx = SSL_CTX_new(TLS_server_method());
  if (impl_->ctx == nullptr ||
      SSL_CTX_use_certificate_chain_file(impl_->ctx, (dir + "/server.pem").c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(impl_->ctx, (dir + "/server.key").c_str(), SSL_FILETYPE_PEM) != 1) {
    throw std::runtime_error("TLS test server: cannot load its certificate");
  }
  // A max_tls_version of 0 leaves the library's own version range.
  if (options_.max_tls_version != 0) capVersion(impl_->ctx, options_.max_tls_version);

  // The zeroed address has port 0, so the kernel picks a free port, which getsockname reads back.
  // The backlog of 512 lets bursts of connects wait for the acceptor.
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
  for (int i = 0; i < kWorkers; ++i) {
    impl_->workers.emplace_back([this] {
      for (int fd = impl_->take(); fd >= 0; fd = impl_->take()) serve(fd);
    });
  }
  impl_->acceptor = std::thread([this] {
    for (;;) {
      // accept fails once the destructor shuts the listener down, and that ends this thread.
      // TCP_NODELAY sends small handshake and HTTP pieces without delay.
      const int fd = ::accept(impl_->listener, nullptr, nullptr);
      if (fd < 0) return;
      const int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      std::lock_guard lock(impl_->mutex);
      impl_->pending.push_back(fd);
      impl_->wake.notify_one();
    }
  });
}

// An optional plain SOCKS5 preface comes first. Plain mode answers only when an HTTP handler is
// set. The descriptor is closed here on every path.
void TlsTestServer::serve(int fd) {
  if (options_.socks5_front && !serveSocks5(fd)) {
    ::close(fd);
    return;
  }
  if (!options_.tls) {
    PlainLink link{fd};
    if (options_.http) answerHttp(link);
    ::close(fd);
    return;
  }
  SSL* ssl = SSL_new(impl_->ctx);
  SSL_set_fd(ssl, fd);
  if (SSL_accept(ssl) == 1) {
    ++handshakes_;
    SslLink link{ssl};
    const HttpReply reply = options_.http ? answerHttp(link) : HttpReply{};
    // A requested reset skips close_notify, so the close set up by answerHttp goes out as a reset.
    if (!reply.reset && reply.closeNotify) SSL_shutdown(ssl);
  }
  SSL_free(ssl);
  // The OpenSSL error queue is per thread, so a failed connection's errors are cleared before this
  // worker takes its next one.
  ERR_clear_error();
  ::close(fd);
}

template <class Link>
HttpReply TlsTestServer::answerHttp(Link& link) {
  std::string head;
  std::array<char, 4096> buffer{};
  // Reading stops at the blank line or after 64 KiB. Bytes past the head are dropped by the
  // resize. A failed read returns a reply with no reset and no close_notify.
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 64 * 1024) {
    const int got = link.read(buffer.data(), static_cast<int>(buffer.size()));
    if (got <= 0) return HttpReply{{}, {}, false, false};
    head.append(buffer.data(), static_cast<std::size_t>(got));
  }
  head.resize(head.find("\r\n\r\n") + 4);
  {
    std::lock_guard lock(requestsMutex_);
    requests_.push_back(head);
  }
  const HttpReply reply = options_.http(head);
  // The pause comes between pieces, never before the first. For example, three pieces with a 50 ms
  // pause sleep 100 ms in all.
  for (std::size_t i = 0; i < reply.pieces.size(); ++i) {
    if (i > 0 && reply.pause.count() > 0) std::this_thread::sleep_for(reply.pause);
    if (!link.write(reply.pieces[i])) return HttpReply{{}, {}, false, false};
  }
  if (reply.reset) {
    // A zero linger time makes close send a reset.
    const linger hard{1, 0};
    ::setsockopt(link.fd(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  }
  return reply;
}

std::vector<std::string> TlsTestServer::requests() const {
  // Workers append concurrently, so a copy is returned under the lock.
  std::lock_guard lock(requestsMutex_);
  return requests_;
}

bool TlsTestServer::CanOffer(int max_tls_version) {
  // Throwaway contexts are used: the client is pinned to exactly this version at security level 0,
  // and the version counts as offerable only when a probe connection lists at least one cipher.
  SSL_CTX* server = SSL_CTX_new(TLS_server_method());
  SSL_CTX* client = SSL_CTX_new(TLS_client_method());
  bool can = server != nullptr && client != nullptr;
  if (can) {
    capVersion(server, max_tls_version);
    SSL_CTX_set_security_level(client, 0);
    SSL_CTX_set_min_proto_version(client, max_tls_version);
    SSL_CTX_set_max_proto_version(client, max_tls_version);
    // A client whose cipher list is empty at that version cannot offer it at all.
    SSL* probe = SSL_new(client);
    STACK_OF(SSL_CIPHER)* ciphers = probe != nullptr ? SSL_get1_supported_ciphers(probe) : nullptr;
    can = ciphers != nullptr && sk_SSL_CIPHER_num(ciphers) > 0;
    sk_SSL_CIPHER_free(ciphers);
    SSL_free(probe);
  }
  SSL_CTX_free(server);
  SSL_CTX_free(client);
  ERR_clear_error();
  return can;
}

bool TlsTestServer::CertificateToolAvailable() {
  // PATH is split on ':' and empty entries are skipped. For example, "/usr/bin::/bin" checks
  // /usr/bin and /bin. An unset PATH gives false.
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "";
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string_view folder = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    if (folder.empty()) continue;
    const std::string candidate = std::string(folder) + "/" + kCertificateTool;
    if (::access(candidate.c_str(), X_OK) == 0) return true;
  }
  return false;
}

// The whole answer is one piece. For example, 200, {"A: b"}, "hi" gives "HTTP/1.1 200 Test\r\nA:
// b\r\n\r\nhi".
HttpReply HttpAnswerOf(int status, const std::vector<std::string>& fields, const std::string& body) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " Test\r\n";
  for (const std::string& field : fields) head += field + "\r\n";
  HttpReply reply;
  reply.pieces = {head + "\r\n" + body};
  return reply;
}

// The length is the body's byte count: "hello" gives Content-Length: 5.
HttpReply HttpLengthAnswer(int status, const std::string& body) {
  return HttpAnswerOf(status, {"Content-Length: " + std::to_string(body.size())}, body);
}

// This polls every 2 ms. It returns true at once if the count is already reached, even with a zero
// limit.
bool TlsTestServer::WaitHandshakes(int count, std::chrono::milliseconds limit) const {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (handshakes_.load() < count) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Shutting the listener down makes the blocked accept fail. Joining the acceptor first ensures
// nothing is pushed after `stopping` is set and the workers are woken.
TlsTestServer::~TlsTestServer() {
  ::shutdown(impl_->listener, SHUT_RDWR);
  impl_->acceptor.join();
  ::close(impl_->listener);
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
    impl_->wake.notify_all();
  }
  for (std::thread& worker : impl_->workers) worker.join();
  for (int fd : impl_->pending) ::close(fd);
}

}  // namespace talvex::test
