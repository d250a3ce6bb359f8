// Password protection with the Windows data-protection API in machine scope: the only place that
// calls it. Machine scope (not the user's) because the program may run under another account than
// the one that saved the node list, and every account of the machine must be able to use the nodes.
#include "platform/credential.hpp"

#include <windows.h>
#include <wincrypt.h>

#include <limits>

#include "platform/system_error.hpp"

namespace talvex::platform {

namespace {

// Owns a buffer that the data-protection API allocated; wipes it before it is released, since after
// an unprotect it holds the password in the clear.
class LocalBlob {
 public:
  explicit LocalBlob(DATA_BLOB blob) : blob_(blob) {}
  LocalBlob(const LocalBlob&) = delete;
  LocalBlob& operator=(const LocalBlob&) = delete;
  ~LocalBlob() {
    if (blob_.pbData == nullptr) {
      return;
    }
    // SecureZeroMemory function (winbase.h)
    SecureZeroMemory(blob_.pbData, blob_.cbData);
    // LocalFree function (winbase.h)
    LocalFree(blob_.pbData);
  }

  std::vector<std::uint8_t> bytes() const { return {blob_.pbData, blob_.pbData + blob_.cbData}; }

 private:
  DATA_BLOB blob_;
};

contracts::Error lastSystemError() {
  // GetLastError function (errhandlingapi.h)
  return contracts::Error(SystemErrorText(GetLastError()));
}

contracts::Error tooLarge() {
  return contracts::Error(SystemErrorText(ERROR_INVALID_PARAMETER));
}

DATA_BLOB inputBlob(std::span<const std::uint8_t> bytes) {
  // The API takes a non-const pointer but does not write through the input blob.
  return DATA_BLOB{static_cast<DWORD>(bytes.size()), const_cast<BYTE*>(bytes.data())};
}

}  // namespace

contracts::Result<std::vector<std::uint8_t>> ProtectBytes(std::span<const std::uint8_t> plain) {
  if (plain.size() > std::numeric_limits<DWORD>::max()) {
    return tooLarge();
  }
  DATA_BLOB in = inputBlob(plain);
  DATA_BLOB out{};
  // CryptProtectData function (dpapi.h): no description, no entropy, no prompt.
  if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_LOCAL_MACHINE, &out)) {
    return lastSystemError();
  }
  LocalBlob owned(out);
  return owned.bytes();
}

contracts::Result<std::vector<std::uint8_t>> UnprotectBytes(std::span<const std::uint8_t> protectedBytes) {
  if (protectedBytes.size() > std::numeric_limits<DWORD>::max()) {
    return tooLarge();
  }
  DATA_BLOB in = inputBlob(protectedBytes);
  DATA_BLOB out{};
  // CryptUnprotectData function (dpapi.h): same flag, no entropy, no prompt.
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_LOCAL_MACHINE, &out)) {
    return lastSystemError();
  }
  LocalBlob owned(out);
  return owned.bytes();
}

}  // namespace talvex::platform
