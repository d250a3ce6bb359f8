// The stand-in for the packet-filter driver's API DLL: the nf_ functions the binding calls, and the
// test-only standin_ functions that play the network.
#include "nfapi/standin/standin_exports.hpp"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "nfapi/standin/rule_match.hpp"
#include "nfapi/standin/script.hpp"

namespace talvex::nfapi::standin {

namespace {

// One mutex guards every field. Handler entries are always called with it released.
struct State {
  std::mutex mu;
  const HandlerTable* table = nullptr;
  std::vector<RuleRecord> rules;
  // std::less<> lets `find` take the caller's const char* without building a std::string first.
  std::map<std::string, int, std::less<>> calls;
  std::map<std::string, std::string, std::less<>> lastText;
  // Indicated connects keyed by endpoint ID, kept until announced closed, nf_free or
  // standin_reset.
  std::map<std::uint64_t, ConnectionRecord> endpoints;
  // Starts at 1 and is taken by every connect announced while a table is attached, indicated or
  // not, so 0 is never handed out.
  std::uint64_t nextEndpoint = 1;
};

// A DLL of its own: the state lives as long as the DLL is loaded.
State& state() {
  // A function-local static is built on first use, and its construction is thread-safe in C++.
  static State instance;
  return instance;
}

// The file is re-read on every call, so a test can change the script between calls. An unset
// variable or an unreadable file gives empty text, and then every call succeeds.
std::string scriptText() {
  wchar_t path[MAX_PATH] = {};
  // GetEnvironmentVariableW function (processenv.h): the name of kScriptVariable.
  const DWORD length = GetEnvironmentVariableW(L"TALVEX_NFAPI_STANDIN_SCRIPT", path, MAX_PATH);
  // A result of MAX_PATH or more is the size the buffer would need, so longer paths are treated as
  // unset.
  if (length == 0 || length >= MAX_PATH) {
    return {};
  }
  // CreateFileW function (fileapi.h)
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return {};
  }
  // One ReadFile of at most 64 KiB; `got` trims the buffer to what was read.
  std::string text(64 * 1024, '\0');
  DWORD got = 0;
  // ReadFile function (fileapi.h): scripts are a few lines.
  ReadFile(file, text.data(), static_cast<DWORD>(text.size()), &got, nullptr);
  // CloseHandle function (handleapi.h)
  CloseHandle(file);
  text.resize(got);
  return text;
}

// Counts the call and looks its scripted result up; unscripted calls succeed.
ScriptedResult beginCall(const char* function, const char* text) {
  int number = 0;
  {
    State& s = state();
    std::lock_guard lock(s.mu);
    // Per-function counts start at 1, matching ScriptedResultFor's numbering. Crashing calls are
    // counted too.
    number = ++s.calls[function];
    s.lastText[function] = text != nullptr ? text : "";
  }
  // The script is read and parsed outside the lock.
  return ScriptedResultFor(scriptText(), function, number).value_or(ScriptedResult{});
}

// The last thing every export does, so nothing of the stand-in's own overwrites the error.
std::int32_t finish(ScriptedResult call) {
  // SetLastError function (errhandlingapi.h)
  SetLastError(call.win32);
  return call.status;
}

// Runs `work` on a thread of the stand-in, framed by the table's thread entries as a driver's
// worker threads are.
template <class Work>
void onDriverThread(const HandlerTable& table, Work work) {
  // The lambda captures by reference, which stays valid because `join` returns only after the
  // worker ends.
  std::thread worker([&] {
    table.threadStart();
    work();
    table.threadEnd();
  });
  worker.join();
}

std::uint16_t familyOf(const SocketAddress& address) {
  // The family is the sockaddr's first two bytes, taken in host order.
  std::uint16_t family = 0;
  std::memcpy(&family, address.bytes, sizeof family);
  return family;
}

}  // namespace

}  // namespace talvex::nfapi::standin

using talvex::nfapi::ConnectionRecord;
using talvex::nfapi::HandlerTable;
using talvex::nfapi::RuleRecord;
using talvex::nfapi::SocketAddress;
namespace standin = talvex::nfapi::standin;

extern "C" {

__declspec(dllexport) std::int32_t TALVEX_NF_CDECL nf_registerDriverEx(const char* serviceName,
                                                                        const char* driversPath) {
  (void)serviceName;
  // Only `driversPath` is recorded as the last text; the service name is unused.
  return standin::finish(standin::beginCall("nf_registerDriverEx", driversPath));
}

__declspec(dllexport) std::int32_t TALVEX_NF_CDECL nf_init(const char* serviceName, const HandlerTable* table) {
  standin::ScriptedResult call = standin::beginCall("nf_init", serviceName);
  // A scripted success still fails for a null table. A failing call leaves the previously attached
  // table in place.
  if (call.status == 0 && table == nullptr) {
    call = {-1, ERROR_INVALID_PARAMETER};
  }
  if (call.status == 0) {
    standin::State& s = standin::state();
    std::lock_guard lock(s.mu);
    s.table = table;
  }
  return standin::finish(call);
}

#if !defined(TALVEX_STANDIN_WITHOUT_SET_RULES)
__declspec(dllexport) std::int32_t TALVEX_NF_CDECL nf_setRulesEx(const RuleRecord* rules, std::int32_t count) {
  standin::ScriptedResult call = standin::beginCall("nf_setRulesEx", nullptr);
  // A count of 0 with null rules is accepted and clears the rules, which is what API::DeleteRules
  // sends.
  if (call.status == 0 && (count < 0 || (count > 0 && rules == nullptr))) {
    call = {-1, ERROR_INVALID_PARAMETER};
  }
  if (call.status == 0) {
    standin::State& s = standin::state();
    std::lock_guard lock(s.mu);
    // The rules are copied, so the caller's array need not outlive the call.
    s.rules.assign(rules, rules + count);
  }
  return standin::finish(call);
}
#endif

__declspec(dllexport) void TALVEX_NF_CDECL nf_free() {
  // Without a crash, the table is detached and the endpoints are forgotten, but the rules and call
  // counts stay.
  if (standin::beginCall("nf_free", nullptr).crash) {
    // TerminateProcess function (processthreadsapi.h): ends the process with the access
    // violation's code, as the vendor's crash does, without a debugger to wait for.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(EXCEPTION_ACCESS_VIOLATION));
  }
  standin::State& s = standin::state();
  std::lock_guard lock(s.mu);
  s.table = nullptr;
  s.endpoints.clear();
}

__declspec(dllexport) std::int32_t TALVEX_NF_CDECL nf_unRegisterDriver(const char* serviceName) {
  return standin::finish(standin::beginCall("nf_unRegisterDriver", serviceName));
}

// 0: the stand-in is no kernel driver of either kind.
__declspec(dllexport) std::int32_t TALVEX_NF_CDECL nf_getDriverType() {
  // The scripted result is ignored here and the last error is not set; the call is only counted.
  standin::beginCall("nf_getDriverType", nullptr);
  return 0;
}

__declspec(dllexport) void TALVEX_NF_CDECL standin_reset() {
  standin::State& s = standin::state();
  std::lock_guard lock(s.mu);
  s.table = nullptr;
  s.rules.clear();
  s.calls.clear();
  s.lastText.clear();
  s.endpoints.clear();
  // The script file is left alone; only in-memory state is cleared.
  s.nextEndpoint = 1;
}

__declspec(dllexport) std::int32_t TALVEX_NF_CDECL standin_callCount(const char* function) {
  standin::State& s = standin::state();
  std::lock_guard lock(s.mu);
  const auto found = s.calls.find(function);
  return found == s.calls.end() ? 0 : found->second;
}

// Returns the full length even when the copy is cut. For example, "abc" with size 2 copies "a" and
// returns 3, so a result of `size` or more means the buffer was short.
__declspec(dllexport) std::int32_t TALVEX_NF_CDECL standin_lastText(const char* function, char* buffer,
                                                                     std::int32_t size) {
  standin::State& s = standin::state();
  std::lock_guard lock(s.mu);
  const auto found = s.lastText.find(function);
  // A size of 0 or less also gives -1, the same as a function never called.
  if (found == s.lastText.end() || size <= 0) {
    return -1;
  }
  const std::size_t copied = std::min(found->second.size(), static_cast<std::size_t>(size - 1));
  std::memcpy(buffer, found->second.data(), copied);
  buffer[copied] = '\0';
  return static_cast<std::int32_t>(found->second.size());
}

__declspec(dllexport) std::int32_t TALVEX_NF_CDECL standin_ruleCount() {
  standin::State& s = standin::state();
  std::lock_guard lock(s.mu);
  return static_cast<std::int32_t>(s.rules.size());
}

__declspec(dllexport) std::int32_t TALVEX_NF_CDECL standin_announceConnect(std::uint32_t processId,
                                                                            const char16_t* imagePath,
                                                                            const SocketAddress* local,
                                                                            const SocketAddress* remote,
                                                                            SocketAddress* remoteOut,
                                                                            std::uint64_t* endpointOut) {
  ConnectionRecord record;
  // Zeroing leaves `filteringFlag` at 0, so after the handler it holds only what the handler set.
  std::memset(&record, 0, sizeof record);
  record.processId = processId;
  record.direction = talvex::nfapi::kDirectionOutgoing;
  // The family comes from the remote address only; the local address is assumed to share it.
  record.addressFamily = standin::familyOf(*remote);
  record.localAddress = *local;
  record.remoteAddress = *remote;
  *remoteOut = *remote;

  const HandlerTable* table = nullptr;
  bool indicate = false;
  std::uint64_t endpoint = 0;
  {
    standin::State& s = standin::state();
    std::lock_guard lock(s.mu);
    table = s.table;
    if (table == nullptr) {
      // `endpointOut` stays untouched in this case.
      return standin::kVerdictNotAttached;
    }
    const RuleRecord* rule = standin::FirstMatch(s.rules, record, imagePath != nullptr ? imagePath : u"");
    std::uint32_t flag = 0;
    if (rule != nullptr) {
      std::memcpy(&flag, &rule->filteringFlag, sizeof flag);
    }
    // Without a matching rule the flag stays 0, and the connect is not indicated.
    indicate = (flag & talvex::nfapi::kFilterIndicateConnectRequests) != 0;
    endpoint = s.nextEndpoint++;
  }
  *endpointOut = endpoint;
  if (!indicate) {
    return standin::kVerdictNotIndicated;
  }
  // The handler gets the record on the stand-in's thread, without the stand-in's lock held.
  standin::onDriverThread(*table, [&] { table->tcpConnectRequest(endpoint, &record); });
  {
    standin::State& s = standin::state();
    std::lock_guard lock(s.mu);
    // Stored after the handler ran, so the close later hands over the record as the handler left
    // it.
    s.endpoints[endpoint] = record;
  }
  std::uint32_t flag = 0;
  std::memcpy(&flag, &record.filteringFlag, sizeof flag);
  // Only a flag exactly equal to kConnectionBlock counts as blocked; it is not a bit test.
  if (flag == talvex::nfapi::kConnectionBlock) {
    return standin::kVerdictBlocked;
  }
  *remoteOut = record.remoteAddress;
  // The whole sockaddr is compared, so a changed port alone also counts as a redirect.
  if (std::memcmp(record.remoteAddress.bytes, remote->bytes, sizeof remote->bytes) != 0) {
    return standin::kVerdictRedirected;
  }
  return standin::kVerdictAllowed;
}

__declspec(dllexport) std::int32_t TALVEX_NF_CDECL standin_announceClose(std::uint64_t endpointId) {
  const HandlerTable* table = nullptr;
  ConnectionRecord record;
  {
    standin::State& s = standin::state();
    std::lock_guard lock(s.mu);
    const auto found = s.endpoints.find(endpointId);
    // The entry is erased before the handler runs, so a second close of the same ID returns -1.
    if (s.table == nullptr || found == s.endpoints.end()) {
      return -1;
    }
    table = s.table;
    record = found->second;
    s.endpoints.erase(found);
  }
  standin::onDriverThread(*table, [&] { table->tcpClosed(endpointId, &record); });
  return 0;
}

}  // extern "C"
