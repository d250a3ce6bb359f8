// HttpGet: each hop is a fresh connection (Connection: close), through the proxy when the
// environment names one, with TLS for https; the one deadline sits on the stream of every hop.
#include "platform/tls/http_get.hpp"

#include <cctype>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/this_coro.hpp>

#include "contracts/format.hpp"
#include "contracts/net/byte_stream.hpp"
#include "contracts/net/host_lookup.hpp"
#include "contracts/net/tcp_stream.hpp"
#include "platform/environment.hpp"
#include "platform/tls/detail/http_reader.hpp"
#include "platform/tls/detail/http_text.hpp"
#include "platform/tls/detail/http_url.hpp"
#include "platform/tls/errors.hpp"
#include "platform/tls/tls_client.hpp"

namespace talvex::platform {
namespace {

using contracts::ByteStream;
using contracts::Error;
using contracts::IoResult;
using contracts::Result;
using contracts::Status;
using detail::HttpUrl;
using Clock = std::chrono::steady_clock;

std::string either(std::string_view upper, std::string_view lower) {
  std::string value = EnvironmentVariable(upper);
  return value.empty() ? EnvironmentVariable(lower) : value;
}

detail::ProxyVariables proxyVariables() {
  return {either("HTTPS_PROXY", "https_proxy"), either("HTTP_PROXY", "http_proxy"), either("NO_PROXY", "no_proxy")};
}

bool headerSafe(std::string_view text) { return text.find_first_of("\r\n") == std::string_view::npos; }

bool sameName(std::string_view a, std::string_view b) { return detail::AsciiLower(a) == detail::AsciiLower(b); }

asio::awaitable<Status> writeText(ByteStream& stream, const std::string& text) {
  IoResult sent = co_await stream.Write(std::as_bytes(std::span(text.data(), text.size())));
  if (!sent.ok()) co_return std::move(*sent.error);
  co_return Status{};
}

// One hop of the exchange: the request to `url` and its answer, the body read only when it is the
// last (not a redirect that will be followed).
struct Hop {
  int status = 0;
  std::optional<std::string> location;
  std::string body;
  bool overTls = false;
  std::uint16_t tlsVersion = 0;
};

// The system's lookup on a thread of its own, given up a little after the deadline: the dial's own
// deadline ends the wait first and reports the time-out, and a getaddrinfo still running then
// holds no work on this call's io_context, so the call returns without waiting for it.
constexpr std::chrono::milliseconds kLookupGrace{250};

contracts::HostLookup lookupGivenUpAfter(Clock::time_point deadline) {
  return [give_up = deadline + kLookupGrace](std::string host, std::string service) {
    return contracts::LookUpOnThread(contracts::LookUpWithSystemNow, std::move(host), std::move(service), give_up);
  };
}

class Exchange {
 public:
  // `tls` is the client's failure when it could not be made: then only http addresses work.
  Exchange(const HttpGetRequest& request, Result<std::unique_ptr<TlsClient>> tls, Clock::time_point deadline,
           detail::ProxyVariables proxies)
      : request_(request), tls_(std::move(tls)), deadline_(deadline), proxies_(std::move(proxies)) {}

  asio::awaitable<Result<HttpAnswer>> Run();

 private:
  asio::awaitable<Result<Hop>> hop(const HttpUrl& url, bool follow);
  asio::awaitable<Result<std::unique_ptr<ByteStream>>> open(const HttpUrl& url, const std::optional<HttpUrl>& proxy);
  asio::awaitable<Status> tunnel(ByteStream& proxy, const HttpUrl& url);
  std::string requestText(const HttpUrl& url, bool absolute_form, bool same_host) const;

  const HttpGetRequest& request_;
  Result<std::unique_ptr<TlsClient>> tls_;
  Clock::time_point deadline_;
  detail::ProxyVariables proxies_;
  std::string firstHost_;  // credentials in the headers go only there
};

std::string Exchange::requestText(const HttpUrl& url, bool absolute_form, bool same_host) const {
  std::string text = "GET ";
  text += absolute_form ? (url.https ? "https://" : "http://") + url.Authority() + url.target : url.target;
  text += " HTTP/1.1\r\nHost: " + url.Authority() + "\r\n";
  bool connection = false;
  for (const auto& [name, value] : request_.headers) {
    // Credentials of the first host do not follow a redirect to another.
    if (!same_host && (sameName(name, "authorization") || sameName(name, "cookie"))) continue;
    connection = connection || sameName(name, "connection");
    text += name + ": " + value + "\r\n";
  }
  if (!connection) text += "Connection: close\r\n";
  return text + "\r\n";
}

asio::awaitable<Status> Exchange::tunnel(ByteStream& proxy, const HttpUrl& url) {
  const std::string connect =
      "CONNECT " + url.HostPort() + " HTTP/1.1\r\nHost: " + url.HostPort() + "\r\n\r\n";
  if (Status sent = co_await writeText(proxy, connect); !sent) co_return sent;
  // The reader may take more than the head from the stream; nothing more comes, though, before
  // the client's first TLS message, so the tunnel loses no byte.
  detail::HttpReader reader(proxy);
  Result<detail::HttpHead> head = co_await reader.ReadHead();
  if (!head) co_return std::move(head).error();
  if (head->status != 200) {
    co_return Error(contracts::Format(kHttpProxyStatusFormat, head->status), kHttpProxyRefused);
  }
  co_return Status{};
}

asio::awaitable<Result<std::unique_ptr<ByteStream>>> Exchange::open(const HttpUrl& url,
                                                                    const std::optional<HttpUrl>& proxy) {
  const HttpUrl& first = proxy ? *proxy : url;
  const auto executor = co_await asio::this_coro::executor;
  Result<std::unique_ptr<contracts::TcpStream>> tcp =
      co_await contracts::DialTcp(executor, first.host, first.port, deadline_, lookupGivenUpAfter(deadline_));
  if (!tcp) co_return std::move(tcp).error();
  std::unique_ptr<ByteStream> stream = std::move(*tcp);
  stream->SetDeadline(deadline_);
  if (proxy && url.https) {
    if (Status tunnelled = co_await tunnel(*stream, url); !tunnelled) co_return std::move(tunnelled).error();
  }
  co_return stream;
}

asio::awaitable<Result<Hop>> Exchange::hop(const HttpUrl& url, bool follow) {
  Result<std::optional<HttpUrl>> proxy = detail::ProxyFor(url, proxies_);
  if (!proxy) co_return std::move(proxy).error();
  Result<std::unique_ptr<ByteStream>> opened = co_await open(url, *proxy);
  if (!opened) co_return std::move(opened).error();
  std::unique_ptr<ByteStream> stream = std::move(*opened);
  Hop answer;
  if (url.https) {
    if (!tls_) co_return tls_.error();
    Result<std::unique_ptr<TlsStream>> session = co_await (*tls_)->Connect(std::move(stream), url.host);
    if (!session) co_return std::move(session).error();
    answer.overTls = true;
    answer.tlsVersion = (*session)->version();
    stream = std::move(*session);
  }
  const bool absolute_form = proxy->has_value() && !url.https;
  if (Status sent = co_await writeText(*stream, requestText(url, absolute_form, url.host == firstHost_)); !sent) {
    stream->Close();
    co_return std::move(sent).error();
  }
  detail::HttpReader reader(*stream);
  Result<detail::HttpHead> head = co_await reader.ReadHead();
  if (!head) {
    stream->Close();
    co_return std::move(head).error();
  }
  answer.status = head->status;
  const bool redirect = answer.status == 301 || answer.status == 302 || answer.status == 303 ||
                        answer.status == 307 || answer.status == 308;
  if (redirect) answer.location = head->field("location");
  if (!(follow && answer.location)) {
    Result<std::string> body = co_await reader.ReadBody(*head, request_.bodyLimit);
    if (!body) {
      stream->Close();
      co_return std::move(body).error();
    }
    answer.body = std::move(*body);
  }
  // What the body left unread is dropped with the connection.
  stream->Close();
  co_return answer;
}

asio::awaitable<Result<HttpAnswer>> Exchange::Run() {
  Result<HttpUrl> parsed = detail::ParseHttpUrl(request_.url);
  if (!parsed) co_return std::move(parsed).error();
  for (const auto& [name, value] : request_.headers) {
    if (name.empty() || !headerSafe(name) || !headerSafe(value) || name.find(':') != std::string::npos) {
      co_return Error(contracts::Format(kHttpBadHeaderFormat, name + ": " + value), kHttpBadRequest);
    }
  }
  HttpUrl url = std::move(*parsed);
  firstHost_ = url.host;
  for (int redirects = 0;; ++redirects) {
    Result<Hop> answer = co_await hop(url, true);
    if (!answer) co_return contracts::Errorf(kHttpFailedFormat, url.HostPort(), answer.error());
    if (!answer->location) {
      co_return HttpAnswer{answer->status, std::move(answer->body), answer->overTls, answer->tlsVersion};
    }
    if (redirects >= request_.maxRedirects) {
      co_return Error(contracts::Format(kHttpRedirectsFormat, request_.maxRedirects), kHttpTooManyRedirects);
    }
    Result<HttpUrl> next = detail::ResolveRedirect(url, *answer->location);
    if (!next) co_return std::move(next).error();
    if (url.https && !next->https && !request_.redirectMayLeaveHttps) {
      co_return Error(contracts::Format(kHttpLeftHttpsFormat, *answer->location), kHttpRedirectLeftHttps);
    }
    url = std::move(*next);
  }
}

// One io_context per calling thread, kept between calls: under Wine an io_context made and
// destroyed for every call now and then corrupted its timer queues (a page fault in the next call's
// timer wait). It is never destroyed: at a thread's end its destructor would join Asio's timer
// thread inside the thread library's exit lock, and under winpthreads every pthread_join of the
// process then waits for good (TALVEX.exe hung at its close after an update check). The few
// threads that fetch (the update check, the self-check) keep theirs, reachable from here, until
// the process ends.
asio::io_context& threadContext() {
  static std::mutex* mu = new std::mutex;
  static auto* contexts = new std::vector<std::unique_ptr<asio::io_context>>;
  thread_local asio::io_context* own = nullptr;
  if (own == nullptr) {
    std::lock_guard lock(*mu);
    own = contexts->emplace_back(std::make_unique<asio::io_context>()).get();
  }
  return *own;
}

}  // namespace

contracts::Result<HttpAnswer> HttpGet(const HttpGetRequest& request) {
  const Clock::time_point deadline = Clock::now() + request.timeLimit;
  Exchange exchange(request, NewTlsClient(request.caFile, request.lowestTlsVersion), deadline, proxyVariables());

  asio::io_context& io = threadContext();
  io.restart();
  std::optional<Result<HttpAnswer>> outcome;
  std::exception_ptr thrown;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        Result<HttpAnswer> answer = co_await exchange.Run();
        outcome.emplace(std::move(answer));
      },
      [&](std::exception_ptr failure) { thrown = failure; });
  // Runs until every operation has ended, not just the exchange, so nothing of this call is left
  // to run in the next one. A lookup given up at the deadline has left nothing here: it finishes
  // on its own thread.
  io.run();
  if (thrown) std::rethrow_exception(thrown);
  return std::move(*outcome);
}

}  // namespace talvex::platform
