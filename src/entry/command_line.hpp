// The command line: three options, parsed as the standard option parser does. An option is "-name"
// or "--name"; a flag takes an optional "=value" ("-selfcheck=false"), `drvmode` takes "=value" or
// the next argument; parsing stops at the first argument that is not an option and after "--".
// "-h" and "-help" ask for the usage text.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "entry/errors.hpp"

namespace talvex::entry {

struct Options {
  bool selfcheck = false;
  bool drivercheck = false;
  std::string drvmode = std::string(kDefaultDrvmode);

  friend bool operator==(const Options&, const Options&) = default;
};

struct ParsedCommandLine {
  enum class Outcome {
    kRun,    // `options` holds what was given
    kHelp,   // -h or -help: print the usage, exit 0
    kError,  // malformed or undeclared: print `message` and the usage, exit 2
  };
  Outcome outcome = Outcome::kRun;
  Options options;
  std::string message;  // the parser's message for kError, without a line end
};

// `arguments` are those after the program's name.
ParsedCommandLine ParseCommandLine(std::span<const std::string> arguments);

// "Usage of <program>:" and each option with its usage text (and drvmode's default), LF line ends.
std::string UsageText(std::string_view program);

}  // namespace talvex::entry
