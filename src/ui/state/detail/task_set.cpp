// The state's task threads.
#include "ui/state/detail/task_set.hpp"

#include <string>
#include <utility>

#include "crash/crash.hpp"

namespace talvex::ui::detail {

// Destruction waits like JoinAll, so a task that is still running holds up its owner's destructor
// until it returns.
TaskSet::~TaskSet() { JoinAll(); }

void TaskSet::Spawn(std::string_view site, std::function<void()> task) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::list<Task> finished;
  std::lock_guard lock(mu_);
  for (auto it = tasks_.begin(); it != tasks_.end();) {
    auto next = std::next(it);
    // Only tasks whose done flag is already set are spliced out; running ones stay in the list.
    if (it->done->load(std::memory_order_acquire)) finished.splice(finished.end(), tasks_, it);
    it = next;
  }
  tasks_.push_back(Task{std::thread([label = std::string(site), task = std::move(task), done] {
                          crash::Handle(label, task);
                          // This release store pairs with the acquire load in Spawn, so a task
                          // seen as done has finished its body.
                          done->store(true, std::memory_order_release);
                        }),
                        done});
  // A finished task only has its return left, so joining it here is short.
  for (Task& old : finished) old.thread.join();
}

void TaskSet::JoinAll() {
  std::list<Task> all;
  {
    std::lock_guard lock(mu_);
    // Swapping empties the list under the lock, so the joins below run without holding it.
    all.swap(tasks_);
  }
  for (Task& task : all) task.thread.join();
}

}  // namespace talvex::ui::detail
