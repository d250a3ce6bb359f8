// What a dialog's model asks its view to tell the user: a toast of one kind and its full text (the
// toast itself folds and cuts it to one line).
#pragma once

#include <string>
#include <string_view>

namespace talvex::ui {

// What the owner's toast says when a dialog cannot be made, before the error's text.
inline constexpr std::string_view kDialogCreateFailed = "无法创建对话框：";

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
