// TALVEX.exe: the command line in UTF-8, handed to the entry point's decision.
#include <string>
#include <vector>

#include "crash/fault_handlers.hpp"
#include "entry/entry.hpp"
#include "platform/win/wide_text.hpp"

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> commandLine;
  commandLine.reserve(static_cast<std::size_t>(argc));
  for (int i = 0; i < argc; ++i) commandLine.push_back(talvex::platform::win::utf8(argv[i]));
  // Before anything runs, so even a fault in a self-check leaves a crash entry.
  talvex::crash::InstallFaultHandlers();
  return talvex::entry::Main(commandLine, talvex::entry::ProgramModes());
}
