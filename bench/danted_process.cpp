// Dante's server, configured and started for the relay benchmark.
#include "danted_process.hpp"

#include <dirent.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace talvex::bench {
namespace {

// The listening port is PeerProcess's placeholder: the shell line below writes the text with the
// port it was given, so each start attempt on a fresh port gets a matching configuration.
std::string configuration(bool asNobody, const DantedNetwork& network) {
  std::string text =
      "logoutput: stderr\n"
      "internal: " + network.internal + " port = " + std::string(test::PeerProcess::kPort) + "\n"
      "external: " + network.external + "\n"
      "clientmethod: none\n"
      "socksmethod: none\n";
  if (asNobody) text += "user.privileged: nobody\nuser.unprivileged: nobody\n";
  text += "client pass {\n  from: " + network.clients + " to: " + network.internalNet + "\n  log: error\n}\n"
          "socks pass {\n  from: " + network.clients + " to: " + network.targets +
          "\n  command: connect\n  log: error\n}\n";
  return text;
}

// utime, stime, cutime and cstime of /proc/<pid>/stat in seconds, and its parent's PID.
struct ProcessTimes {
  int parent = 0;
  double own = 0;
  double reaped = 0;
};

std::optional<ProcessTimes> readTimes(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The name in parentheses may hold spaces; the fields after it start with the state.
  const std::size_t nameEnd = text.rfind(')');
  if (nameEnd == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(nameEnd + 1));
  std::string state;
  ProcessTimes times;
  fields >> state >> times.parent;
  std::string skip;
  for (int i = 0; i < 9; ++i) fields >> skip;
  double user = 0, system = 0, childUser = 0, childSystem = 0;
  fields >> user >> system >> childUser >> childSystem;
  const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
  times.own = (user + system) / tick;
  times.reaped = (childUser + childSystem) / tick;
  return times;
}

}  // namespace

DantedProcess::DantedProcess(const DantedNetwork& network) {
  std::string folder = (std::filesystem::temp_directory_path() / "talvex-danted-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) {
    throw std::runtime_error(std::string("DantedProcess: mkdtemp: ") + std::strerror(errno));
  }
  folder_ = folder;
  // As root, danted switches to nobody before it writes its PID file: the folder becomes nobody's.
  const bool asNobody = ::geteuid() == 0;
  if (asNobody) {
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr || ::chown(folder_.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
      std::filesystem::remove_all(folder_);
      throw std::runtime_error("DantedProcess: no user nobody to run danted as");
    }
  }
  const std::string config = folder_ + "/danted-" + test::PeerProcess::kPort + ".conf";
  try {
    process_.emplace(std::vector<std::string>{
        "/bin/sh", "-c", "printf '%s' \"$1\" > \"$2\" && exec \"$3\" -f \"$2\" -p \"$4\"", "sh",
        configuration(asNobody, network), config, kDanted, folder_ + "/danted.pid"});
  } catch (...) {
    std::filesystem::remove_all(folder_);
    throw;
  }
}

DantedProcess::~DantedProcess() {
  process_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

double DantedProcess::CpuSeconds() const {
  const int mother = process_->pid();
  const std::optional<ProcessTimes> own = readTimes(mother);
  if (!own) return 0;
  double total = own->own + own->reaped;
  DIR* dir = ::opendir("/proc");
  if (dir == nullptr) return total;
  while (const dirent* entry = ::readdir(dir)) {
    const int pid = std::atoi(entry->d_name);
    if (pid <= 0 || pid == mother) continue;
    const std::optional<ProcessTimes> child = readTimes(pid);
    // danted's children start no processes of their own, so one level covers the tree.
    if (child && child->parent == mother) total += child->own + child->reaped;
  }
  ::closedir(dir);
  return total;
}

}  // namespace talvex::bench
