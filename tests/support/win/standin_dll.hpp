// StandinDll: a stand-in DLL's test-only exports, looked up by name in the copy that the code under
// test loaded. A second copy loaded by the test would keep state of its own, so none is loaded here.
// The functions bound stay valid only while the code under test keeps the DLL loaded.
#pragma once

#include <windows.h>

#include <stdexcept>
#include <string>

#include "platform/win/wide_text.hpp"

namespace talvex::test {

class StandinDll {
 public:
  // Finds the DLL loaded from `dllPath`; throws std::runtime_error when it is not loaded.
  explicit StandinDll(const std::string& dllPath)
      : module_(GetModuleHandleW(platform::win::wide(dllPath).c_str())) {
    if (module_ == nullptr) {
      throw std::runtime_error("stand-in not loaded: " + dllPath);
    }
  }

  // The export `name` as a `Proc`; throws std::runtime_error when the DLL lacks it.
  template <class Proc>
  Proc bind(const char* name) const {
    FARPROC proc = GetProcAddress(module_, name);
    if (proc == nullptr) {
      throw std::runtime_error(std::string("stand-in export missing: ") + name);
    }
    return reinterpret_cast<Proc>(reinterpret_cast<void*>(proc));
  }

 private:
  HMODULE module_;
};

}  // namespace talvex::test
