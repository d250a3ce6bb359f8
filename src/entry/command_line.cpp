/*
 * Parses the arguments in one left-to-right pass: each argument is split into a name and an
 * optional "=value", matched against the three declared options and -h/-help, and the first
 * malformed or unknown one ends parsing with a kError result built by failure. UsageText builds
 * the help text from the same names and texts in errors.hpp, so an option added to the parser also
 * needs its own entry there.
 */
#include "entry/command_line.hpp"

#include <optional>

#include "contracts/format.hpp"
#include "entry/errors.hpp"

namespace talvex::entry {

namespace {

// The words the standard parser takes for a flag's "=value".
std::optional<bool> parseBool(std::string_view text) {
  // Only these exact spellings count, so "yes", "on" or "tRuE" give nullopt, which the caller
  // reports with kBadBooleanFormat.
  for (const std::string_view yes : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (text == yes) return true;
  }
  for (const std::string_view no : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (text == no) return false;
  }
  return std::nullopt;
}

// The options stay at their defaults; a kError result is read only for its message.
ParsedCommandLine failure(std::string message) {
  ParsedCommandLine parsed;
  parsed.outcome = ParsedCommandLine::Outcome::kError;
  parsed.message = std::move(message);
  return parsed;
}

// One option's usage entry: the name (with "string" for an option taking text), then the usage text
// on an indented line.
std::string usageEntry(std::string_view name, std::string_view kind, std::string_view usage,
                       std::string_view defaultValue) {
  // For drvmode this yields "  -drvmode string", a line end, four spaces and a tab, the usage
  // text, then kUsageDefaultFormat filled with "full".
  std::string entry = "  -";
  entry += name;
  if (!kind.empty()) {
    entry += ' ';
    entry += kind;
  }
  entry += "\n    \t";
  entry += usage;
  if (!defaultValue.empty()) entry += contracts::Format(kUsageDefaultFormat, defaultValue);
  entry += '\n';
  return entry;
}

}  // namespace

ParsedCommandLine ParseCommandLine(std::span<const std::string> arguments) {
  ParsedCommandLine parsed;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    // An empty argument, a lone "-" or a plain word stops parsing without an error, and every
    // argument after it is ignored.
    if (argument.size() < 2 || argument[0] != '-') break;  // the first non-option ends the options
    std::size_t dashes = 1;
    if (argument[1] == '-') {
      dashes = 2;
      // "--" itself is consumed by the break, so nothing after it is read as an option.
      if (argument.size() == 2) break;  // "--"
    }
    std::string_view name = argument.substr(dashes);
    // "---x", "-=v" and "--=v" fail here, with the whole argument in the message.
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return failure(contracts::Format(kBadSyntaxFormat, argument));
    }
    std::optional<std::string_view> value;
    // Only the first '=' splits, so "-drvmode=a=b" gives the value "a=b"; "-selfcheck=" gives an
    // empty value, which parseBool rejects.
    if (const std::size_t equals = name.find('='); equals != std::string_view::npos) {
      value = name.substr(equals + 1);
      name = name.substr(0, equals);
    }
    // A flag never takes the next argument: in "-selfcheck false" the flag becomes true and
    // "false" ends parsing as the first non-option.
    if (name == kOptionSelfcheck || name == kOptionDrivercheck) {
      bool on = true;
      if (value) {
        const std::optional<bool> read = parseBool(*value);
        if (!read) return failure(contracts::Format(kBadBooleanFormat, *value, name));
        on = *read;
      }
      (name == kOptionSelfcheck ? parsed.options.selfcheck : parsed.options.drivercheck) = on;
      continue;
    }
    if (name == kOptionDrvmode) {
      if (!value) {
        // The next argument is taken even when it starts with '-', so "-drvmode -x" sets drvmode
        // to "-x"; only a missing argument fails.
        if (i + 1 == arguments.size()) return failure(contracts::Format(kMissingValueFormat, name));
        value = arguments[++i];
      }
      // The text is not checked against the known modes here, and a repeated option keeps its last
      // value.
      parsed.options.drvmode = std::string(*value);
      continue;
    }
    // Help returns at once, so options after it are not checked; an error in an option before it
    // has already returned.
    if (name == "h" || name == "help") {
      parsed.outcome = ParsedCommandLine::Outcome::kHelp;
      return parsed;
    }
    // Names compare case-sensitively, so "-Selfcheck" is undefined.
    return failure(contracts::Format(kUndefinedOptionFormat, name));
  }
  return parsed;
}

std::string UsageText(std::string_view program) {
  // In the order of their names, as the standard parser lists them.
  return contracts::Format(kUsageHeaderFormat, program) +
         usageEntry(kOptionDrivercheck, "", kUsageDrivercheck, "") +
         usageEntry(kOptionDrvmode, "string", kUsageDrvmode, kDefaultDrvmode) +
         usageEntry(kOptionSelfcheck, "", kUsageSelfcheck, "");
}

}  // namespace talvex::entry
