// Loading the API DLL: write it to the private runtime folder, check it, hold it, load it, bind it.
#include "nfapi/load.hpp"

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "contracts/format.hpp"
#include "nfapi/driver_paths.hpp"
#include "nfapi/errors.hpp"
#include "nfapi/select_driver.hpp"
#include "nfapi/win/api_exports.hpp"
#include "platform/files.hpp"
#include "platform/win/locked_file.hpp"
#include "platform/win/private_folder.hpp"

namespace talvex::nfapi {

namespace {

// Views the asset bytes as characters without copying, because platform::WriteFile takes text; the
// view is valid only while `bytes` lives.
std::string_view asText(const AssetBytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The file at `path`, held against writers, provided its content has `digest`.
contracts::Result<platform::win::LockedFile> openVerified(const std::string& path, const win::Digest& digest) {
  // The file is locked before it is read, so the bytes hashed below are the bytes that stay held;
  // hashing first and locking afterwards would leave a gap in which the file could change.
  contracts::Result<platform::win::LockedFile> held = platform::win::OpenLocked(path);
  if (!held) {
    return held;
  }
  const contracts::Result<std::vector<std::uint8_t>> content = held->ReadAll();
  if (!content) {
    return content.error();
  }
  const contracts::Result<win::Digest> found = win::sha256(*content);
  if (!found) {
    return found.error();
  }
  // Any difference, including a stale or partly written copy, gives kRuntimeFileChanged;
  // ensureRuntimeFile treats every failure here alike and simply moves on to its next attempt.
  if (*found != digest) {
    return contracts::Error(std::string(kRuntimeFileChanged));
  }
  return held;
}

// Writes and then reopens through openVerified instead of trusting the write, so the handle
// returned holds exactly the bytes that were checked.
contracts::Result<platform::win::LockedFile> writeVerified(const std::string& path, const AssetBytes& bytes,
                                                 const win::Digest& digest) {
  if (contracts::Status written = platform::WriteFile(path, asText(bytes)); !written) {
    return written.error();
  }
  return openVerified(path, digest);
}

// Pairs the path used with its lock; Load keeps this alive across loadLibrary, so the lock is
// released only after the image is mapped.
struct RuntimeFile {
  std::string path;
  platform::win::LockedFile held;
};

// The DLL in the runtime folder: the copy already there when identical, else a fresh one, else one
// under a name of this process when the usual name is held by another running copy.
contracts::Result<RuntimeFile> ensureRuntimeFile(const Host& host, const AssetBytes& bytes) {
  const contracts::Result<std::string> dir = RuntimeDir(host);
  if (!dir) {
    return dir.error();
  }
  if (contracts::Status made = platform::win::CreatePrivateDirectory(*dir); !made) {
    return contracts::Errorf(kCreateRuntimeDirFormat, made.error());
  }
  // Computed once from the embedded bytes; this digest is the reference for all three attempts
  // below.
  const contracts::Result<win::Digest> digest = win::sha256(bytes);
  if (!digest) {
    return digest.error();
  }
  const std::string target = *dir + "\\" + std::string(kApiDllName);
  // First attempt writes nothing; its error (missing, different or unlockable file) is dropped and
  // the next attempt follows.
  if (contracts::Result<platform::win::LockedFile> held = openVerified(target, *digest)) {
    return RuntimeFile{target, std::move(*held)};
  }
  // This error is dropped as well; only the alternate attempt's error reaches the caller.
  if (contracts::Result<platform::win::LockedFile> held = writeVerified(target, bytes, *digest)) {
    return RuntimeFile{target, std::move(*held)};
  }
  // The suffix goes after the whole file name, extension included; with process ID 4120 the path
  // becomes target + "-4120", so different processes never pick the same alternate.
  const std::string alternate = contracts::Format("%s-%d", target, host.processId());
  contracts::Result<platform::win::LockedFile> held = writeVerified(alternate, bytes, *digest);
  if (!held) {
    return contracts::Errorf(kWriteRuntimeFileFormat, alternate, held.error());
  }
  return RuntimeFile{alternate, std::move(*held)};
}

// The message is built with Errorf, then copied into a new Error that also chains `cause` and
// carries kCodeMissingExport, so callers can test the code.
contracts::Error missingExport(const char* name, const contracts::Error& cause) {
  contracts::Error error = contracts::Errorf(kMissingExportFormat, name, cause);
  return contracts::Error(error.message(), cause, kCodeMissingExport);
}

// Proc is deduced from the Exports field passed in, so the cast below yields each field's own
// function-pointer type.
template <class Proc>
contracts::Status bind(const win::Module& dll, const char* name, Proc& proc) {
  contracts::Result<void*> address = dll.procAddress(name);
  if (!address) {
    return missingExport(name, address.error());
  }
  proc = reinterpret_cast<Proc>(*address);
  return {};
}

// The module is moved into the Exports before any binding, so the pointers and the loaded image
// share one owner; an early return destroys the Exports and unloads the DLL.
contracts::Result<std::unique_ptr<win::Exports>> bindExports(win::Module dll) {
  auto exports = std::make_unique<win::Exports>();
  exports->dll = std::move(dll);
  const win::Module& module = exports->dll;
  // Every bind in the list runs before the loop checks any, so all five fields are attempted and
  // the error returned is the first failure in list order.
  for (contracts::Status bound : {bind(module, "nf_init", exports->initProc),
                                  bind(module, "nf_registerDriverEx", exports->registerProc),
                                  bind(module, "nf_free", exports->freeProc),
                                  bind(module, "nf_setRulesEx", exports->rulesProc),
                                  bind(module, "nf_unRegisterDriver", exports->unregProc)}) {
    if (!bound) {
      return bound.error();
    }
  }
  // Never called, so its absence does not stop the binding.
  if (!bind(module, "nf_getDriverType", exports->typeProc)) {
    // Resets the field to null whatever bind left in it after the failed lookup.
    exports->typeProc = nullptr;
  }
  return exports;
}

}  // namespace

contracts::Result<std::unique_ptr<API>> Load(const Host& host, const AssetSource& assets) {
  // Checked before any asset is read or any file written, so an unelevated run changes nothing on
  // disk.
  if (!host.isElevated()) {
    return contracts::Error(std::string(kNeedsElevation), kCodeNotElevated);
  }
  const contracts::Result<AssetBytes> bytes = ReadAsset(assets, kApiDllName);
  if (!bytes) {
    return bytes.error();
  }
  contracts::Result<RuntimeFile> file = ensureRuntimeFile(host, *bytes);
  if (!file) {
    return file.error();
  }
  // Loaded while `file->held` still keeps writers out; the loaded image then pins the file itself.
  contracts::Result<win::Module> dll = win::loadLibrary(file->path);
  // A failed load is reported as the nf_init missing-export error with the loader's error as
  // cause, so it carries kCodeMissingExport.
  if (!dll) {
    return missingExport("nf_init", dll.error());
  }
  contracts::Result<std::unique_ptr<win::Exports>> exports = bindExports(std::move(*dll));
  if (!exports) {
    return exports.error();
  }
  // The API gets the path actually loaded, which may be the process-specific alternate.
  return std::make_unique<API>(host, file->path, std::move(*exports));
}

}  // namespace talvex::nfapi
