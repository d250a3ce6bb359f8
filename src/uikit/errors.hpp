// The ways the window toolkit fails, and the codes callers branch on. The texts name the system call
// and carry the system's own words for its error.
#pragma once

#include <string_view>

namespace talvex::uikit {

// Codes, in the 0x75xx range of this package.
enum UikitErrorCode : int {
  kClassRegistrationFailed = 0x7501,  // a window class could not be registered
  kWindowCreationFailed = 0x7502,     // a widget's window could not be created
  kApplicationExists = 0x7503,        // a second Application on the same thread
  kFileDialogFailed = 0x7511,         // the open-file dialog failed (not a cancel)
};

// "<system call> <class name>: <system text>".
inline constexpr std::string_view kSystemCallFormat = "%s %s: %s";
inline constexpr std::string_view kApplicationExistsText = "uikit: this thread has an Application already";

}  // namespace talvex::uikit
