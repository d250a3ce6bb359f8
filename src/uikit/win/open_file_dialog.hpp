// OpenFileDialog: the system's dialog for choosing one existing file, modal to its owner. The
// process's current folder stays as it was. A failure kept on the window thread while it shows
// ends it as cancelled. Window thread only.
#pragma once

#include <optional>
#include <string>

namespace talvex::uikit {

class Widget;

struct OpenFileDialog {
  std::string title;
  // Pairs of a name and its patterns, each part ending at "|":
  // "可执行文件 (*.exe)|*.exe|所有文件 (*.*)|*.*". Empty: every file.
  std::string filter;
  int filterIndex = 1;  // the pair chosen at the start, from 1
  std::string folder;   // where it opens; empty: the system's choice

  // The chosen file's full path (UTF-8), or none when the user cancelled. Throws contracts::Error
  // when the dialog itself failed.
  std::optional<std::string> show(const Widget* owner) const;
};

}  // namespace talvex::uikit
