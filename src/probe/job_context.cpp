// Job cancellation that crosses threads: listeners post to the executors of the waiting coroutines.
#include "probe/job_context.hpp"

#include <algorithm>
#include <utility>

#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace talvex::probe {

// Removes a wait's listener when the wait ends, however it ends (also when its frame is destroyed
// with the io_context), so no listener outlives the executor it posts to.
class JobContext::Subscription {
 public:
  Subscription(JobContext& context, std::uint64_t id) : context_(context), id_(id) {}
  ~Subscription() { context_.unsubscribe(id_); }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;

 private:
  JobContext& context_;
  std::uint64_t id_;
};

std::shared_ptr<JobContext> JobContext::Background() { return Derive(nullptr); }

std::shared_ptr<JobContext> JobContext::Derive(const std::shared_ptr<JobContext>& parent, Deadline deadline) {
  Deadline effective = deadline;
  if (parent && parent->deadline_) {
    effective = effective ? std::min(*effective, *parent->deadline_) : parent->deadline_;
  }
  auto child = std::make_shared<JobContext>(Private{}, effective);
  if (!parent) return child;
  std::lock_guard lock(parent->mutex_);
  if (parent->Cancelled()) {
    child->cancelled_.store(true, std::memory_order_release);
    return child;
  }
  std::erase_if(parent->children_, [](const std::weak_ptr<JobContext>& c) { return c.expired(); });
  parent->children_.push_back(child);
  return child;
}

void JobContext::Cancel() {
  std::vector<std::weak_ptr<JobContext>> children;
  {
    std::lock_guard lock(mutex_);
    if (cancelled_.exchange(true, std::memory_order_acq_rel)) return;
    // Listeners run under the lock so that a wait that has just unsubscribed is never posted to.
    for (auto& [id, listener] : listeners_) listener();
    listeners_.clear();
    children.swap(children_);
  }
  // Outside the lock: a child may be destroyed here when its last other owner let go meanwhile.
  for (const std::weak_ptr<JobContext>& weak : children) {
    if (std::shared_ptr<JobContext> child = weak.lock()) child->Cancel();
  }
}

std::optional<std::uint64_t> JobContext::subscribe(Listener listener) {
  std::lock_guard lock(mutex_);
  if (Cancelled()) return std::nullopt;
  const std::uint64_t id = nextID_++;
  listeners_.emplace(id, std::move(listener));
  return id;
}

void JobContext::unsubscribe(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  listeners_.erase(id);
}

asio::awaitable<void> JobContext::WaitCancelled() {
  const asio::any_io_executor executor = co_await asio::this_coro::executor;
  auto wake = std::make_shared<asio::steady_timer>(executor, asio::steady_timer::time_point::max());
  const std::optional<std::uint64_t> id = subscribe([executor, wake] {
    asio::post(executor, [wake] { wake->cancel(); });
  });
  if (!id) co_return;
  const Subscription subscription(*this, *id);
  co_await wake->async_wait(asio::experimental::as_tuple(asio::use_awaitable));
}

}  // namespace talvex::probe

