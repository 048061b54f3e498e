/*
 * Routes message boxes to the screen or, once a stream is set, to that stream with the default
 * result, and runs value prompts as a modal dialog on the UI thread.
 */
#include "VeldmarkUiPort.h"

#include "VELDMARK/core/ProfileHelpers.h"
#include "VELDMARK/shell/MainFrame.h"
#include "VELDMARK/shell/commands/CommandDialogWidgets.h"
#include "VELDMARK/shell/commands/ValueDialogs.h"
#include "platform/ui/Message.h"

int VeldmarkUiPort::MessageBox(const veld::MessageBoxRequest& request) {
  if (boxesTo_ == nullptr) return QtUiPort::MessageBox(request);
  std::fprintf(boxesTo_, "veldmark: %s\n", request.text.c_str());
  std::fflush(boxesTo_);
  return veld::DefaultResult(request);
}

// value changes only on OK; a cancel or a failed hand-over to the UI thread returns false and
// leaves it as it was.
bool VeldmarkUiPort::InputValue(const veld::ValuePromptRequest& request, double& value) {
  bool ok = false;
  // Capturing by reference works because the calling thread waits for it to finish.
  auto ask = [&] {
    CDlgInputValue dialog;
    dialog.m_strPrompt = request.prompt;
    dialog.m_strCaption = request.caption;
    dialog.m_dMin = request.minimum;
    dialog.m_dMax = request.maximum;
    dialog.m_dValue = request.value;
    WidgetModalRunner runner(CMainFrame::Instance());
    if (runner.DoModal(dialog) == vm::ui::kIdOk) {
      value = dialog.m_dValue;
      ok = true;
    }
  };
  // Another thread waits for the UI thread; once the program is ending nobody is asked.
  if (IsUiThread()) ask();
  else if (RunOnUIThreadAndWait(ask) == 0) return false;
  return ok;
}
