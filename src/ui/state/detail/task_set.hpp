// TaskSet: threads started under a crash-reporter site label, joined when asked or at destruction.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

namespace talvex::ui::detail {

// Spawn and JoinAll may be called from any thread but not from one of the set's own tasks.
// Finished threads are joined at the next Spawn, so a long life of extra scans holds no threads.
class TaskSet {
 public:
  TaskSet() = default;
  ~TaskSet();
  TaskSet(const TaskSet&) = delete;
  TaskSet& operator=(const TaskSet&) = delete;

  // Runs `task` on a new thread under crash::Handle(site).
  void Spawn(std::string_view site, std::function<void()> task);
  // Waits for every task started so far.
  void JoinAll();

 private:
  struct Task {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex mu_;
  std::list<Task> tasks_;
};

}  // namespace talvex::ui::detail
