/*
 * Writes diagnostic lines to the file named by the environment variable, read again on each call,
 * and formats path lists for those lines; an unset variable or a failed append is ignored.
 */
#include "ui/droptarget/drop_log.hpp"

#include "platform/environment.hpp"
#include "platform/files.hpp"

namespace talvex::ui {

void dropLog(std::string_view line) {
  const std::string path = platform::EnvironmentVariable(kDropLogVariable);
  if (path.empty()) return;
  std::string text(line);
  text += '\n';
  (void)platform::AppendFile(path, text);
}

std::string dropLogPaths(const std::vector<std::string>& paths) {
  std::string text = "[";
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (i > 0) text += ' ';
    text += paths[i];
  }
  text += ']';
  return text;
}

}  // namespace talvex::ui
