// ScopedEnvironment: sets an environment variable of this process for one test and restores it.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace talvex::test {

class ScopedEnvironment {
 public:
  ScopedEnvironment(std::string name, const std::string& value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    set(value);
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
  ~ScopedEnvironment() { set(old_.value_or("")); }

 private:
  // The C runtime's call also updates the process environment that Win32 reads.
  void set(const std::string& value) {
#ifdef _WIN32
    _putenv_s(name_.c_str(), value.c_str());
#else
    if (value.empty()) {
      unsetenv(name_.c_str());
    } else {
      setenv(name_.c_str(), value.c_str(), 1);
    }
#endif
  }

  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace talvex::test
