// <windows.h> before the toolkit's header, which takes its MessageBox macro away.
#include <windows.h>

#include "uikit/win/message_box.hpp"

#include "platform/win/wide_text.hpp"
#include "uikit/win/detail/system_modal.hpp"
#include "uikit/win/trampoline.hpp"
#include "uikit/win/widget.hpp"

namespace talvex::uikit {

namespace {

// An unlisted value falls out of the switch to MB_OK.
UINT buttonsFlag(MessageBoxButtons buttons) {
  switch (buttons) {
    case MessageBoxButtons::OkCancel:
      return MB_OKCANCEL;
    case MessageBoxButtons::YesNo:
      return MB_YESNO;
    case MessageBoxButtons::Ok:
      break;
  }
  return MB_OK;
}

UINT iconFlag(MessageBoxIcon icon) {
  switch (icon) {
    case MessageBoxIcon::Information:
      return MB_ICONINFORMATION;
    case MessageBoxIcon::Warning:
      return MB_ICONWARNING;
    case MessageBoxIcon::Error:
      return MB_ICONERROR;
    case MessageBoxIcon::Question:
      return MB_ICONQUESTION;
    case MessageBoxIcon::None:
      break;
  }
  return 0;
}

// Gives the answer that stands for declining: No for Yes/No, and Cancel for both OkCancel and Ok.
MessageBoxAnswer refusal(MessageBoxButtons buttons) {
  return buttons == MessageBoxButtons::YesNo ? MessageBoxAnswer::No : MessageBoxAnswer::Cancel;
}

}  // namespace

MessageBoxAnswer MessageBox::Show(const Widget* owner, std::string_view title, std::string_view text,
                                  MessageBoxButtons buttons, MessageBoxIcon icon) {
  // When a failure is already kept, no box is shown at all and the caller gets the refusal.
  if (FailurePending()) return refusal(buttons);
  const std::wstring wideTitle = platform::win::wide(title);
  const std::wstring wideText = platform::win::wide(text);
  int answer = 0;
  {
    // The watch lives only across the MessageBoxW call, so its hook and its modal-end registration
    // are gone before the answer is mapped.
    const detail::SystemModal watch(detail::SystemModal::Kind::DialogBox);
    // MessageBoxW function (winuser.h): MB_APPLMODAL disables the owner while the box shows.
    answer = MessageBoxW(owner != nullptr ? owner->handle() : nullptr, wideText.c_str(), wideTitle.c_str(),
                         buttonsFlag(buttons) | iconFlag(icon) | MB_APPLMODAL);
  }
  // A failure kept while the box was up outweighs whichever button closed it.
  if (FailurePending()) return refusal(buttons);
  switch (answer) {
    case IDOK:
      return MessageBoxAnswer::Ok;
    case IDYES:
      return MessageBoxAnswer::Yes;
    case IDNO:
      return MessageBoxAnswer::No;
    default:
      // Any other answer, such as IDCANCEL or 0 from a failed call, becomes Ok for a lone Ok
      // button and the refusal otherwise.
      return buttons == MessageBoxButtons::Ok ? MessageBoxAnswer::Ok : refusal(buttons);
  }
}

}  // namespace talvex::uikit
