// What a dialog's model asks its view to tell the user: a toast of one kind and its full text (the
// toast itself folds and cuts it to one line).
#pragma once

#include <string>

namespace talvex::ui {

enum class noticeKind {
  none,
  info,   // an information toast
  error,  // an error toast
};

struct formNotice {
  noticeKind kind = noticeKind::none;
  std::string text;

  friend bool operator==(const formNotice&, const formNotice&) = default;
};

}  // namespace talvex::ui
