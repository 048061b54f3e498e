/*
 * Maps message box button sets to their result codes and holds the UI port shared by the whole
 * process. ButtonResult takes its bounds from ButtonCount, and DefaultResult applies it to the
 * default button of a request. SetUiPort and GetUiPort share one atomic pointer, with a console
 * port on stderr serving while that pointer is null.
 */
#include "VELDMARK/core/UiPort.h"

#include <atomic>

#include "VELDMARK/core/ConsoleUiPort.h"

namespace veld {

int ButtonCount(MbButtons buttons) {
  switch (buttons) {
    case MbButtons::Ok:
      return 1;
    case MbButtons::OkCancel:
    case MbButtons::YesNo:
    case MbButtons::RetryCancel:
      return 2;
    case MbButtons::YesNoCancel:
    case MbButtons::AbortRetryIgnore:
      return 3;
  }
  return 1;
}

int ButtonResult(MbButtons buttons, int index) {
  static constexpr int kOk[] = {IDOK};
  static constexpr int kOkCancel[] = {IDOK, IDCANCEL};
  static constexpr int kYesNo[] = {IDYES, IDNO};
  static constexpr int kYesNoCancel[] = {IDYES, IDNO, IDCANCEL};
  static constexpr int kRetryCancel[] = {IDRETRY, IDCANCEL};
  static constexpr int kAbortRetryIgnore[] = {IDABORT, IDRETRY, IDIGNORE};
  const int count = ButtonCount(buttons);
  // An index outside the set falls back to the first button: index 2 with YesNo gives IDYES.
  if (index < 0 || index >= count) {
    index = 0;
  }
  switch (buttons) {
    case MbButtons::Ok:
      return kOk[index];
    case MbButtons::OkCancel:
      return kOkCancel[index];
    case MbButtons::YesNo:
      return kYesNo[index];
    case MbButtons::YesNoCancel:
      return kYesNoCancel[index];
    case MbButtons::RetryCancel:
      return kRetryCancel[index];
    case MbButtons::AbortRetryIgnore:
      return kAbortRetryIgnore[index];
  }
  return IDOK;
}

int DefaultResult(const MessageBoxRequest& request) {
  return ButtonResult(request.buttons, request.defaultButton);
}

namespace {
std::atomic<UiPort*> g_installedUiPort{nullptr};

UiPort& DefaultUiPort() {
  static ConsoleUiPort port(stderr, nullptr);
  return port;
}
}  // namespace

UiPort& GetUiPort() {
  UiPort* port = g_installedUiPort.load(std::memory_order_acquire);
  return port != nullptr ? *port : DefaultUiPort();
}

// The port is not owned here, so it must outlive its installation. Passing null brings the console
// port back.
void SetUiPort(UiPort* port) { g_installedUiPort.store(port, std::memory_order_release); }

}  // namespace veld
