/*
 * Carries requests from other threads to the bar as routines that the Application runs on the UI
 * thread. Pauses use Send and wait for the routine; texts and chain requests use Post and return
 * at once. The routines hold the bar's handle and look the bar up when they run, so one destroyed
 * meanwhile is simply not found. Run end and identification go as plain window messages, which the
 * bar's own handlers answer.
 */
#include "VELDMARK/rundialogs/BarMessages.h"

#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/rundialogs/DlgMsg.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

namespace veld {

namespace barmsg_detail {
// The cast gives null for a window that is not a message bar, so callers need only one test.
CDlgMsg* FindBar(vm::ui::WindowHandle bar) { return dynamic_cast<CDlgMsg*>(vm::ui::FindWindow(bar)); }

bool SendPause(vm::ui::WindowHandle bar, const std::string& text, bool startOfRun) {
  vm::ui::Application* app = vm::ui::Application::Instance();
  if (app == nullptr || bar == vm::ui::kNoWindow) return false;
  bool handled = false;
  // Capturing text and handled by reference works only because Send returns after the routine has
  // run. The routine can run without finding a bar, hence the separate handled flag.
  const bool ran = app->Send([bar, &text, &handled, startOfRun] {
    if (CDlgMsg* dlg = FindBar(bar)) {
      dlg->ShowPauseMessage(text, true, startOfRun);
      handled = true;
    }
  });
  return ran && handled;
}
}  // namespace barmsg_detail

bool PostBarText(vm::ui::WindowHandle bar, int kind, const char* text) {
  vm::ui::Application* app = vm::ui::Application::Instance();
  if (app == nullptr || bar == vm::ui::kNoWindow) return false;
  // The copy moves into the routine, so the caller may free its text as soon as this returns.
  std::string copy = text != nullptr ? text : "";
  return app->Post([bar, kind, copy = std::move(copy)] {
    if (CDlgMsg* dlg = barmsg_detail::FindBar(bar)) dlg->SetMessage(copy, kind);
  });
}

bool SendBarPause(vm::ui::WindowHandle bar, const std::string& text) {
  return barmsg_detail::SendPause(bar, text, false);
}

bool SendBarStartPause(vm::ui::WindowHandle bar, const std::string& text) {
  return barmsg_detail::SendPause(bar, text, true);
}

bool BarEnterPause(const char* text) {
  return SendBarPause(CDlgMsg::BarWindow(), text != nullptr ? text : "");
}

bool BarShowStatusMessage(const char* text, int kind) {
  return PostBarText(CDlgMsg::BarWindow(), kind, text);
}

CDlgMsg* FindMessageBar(vm::ui::WindowHandle bar) {
  return barmsg_detail::FindBar(bar != vm::ui::kNoWindow ? bar : CDlgMsg::BarWindow());
}

bool BarContinueIfPaused() {
  CDlgMsg* dlg = FindMessageBar();
  return dlg == nullptr || dlg->ContinueIfPaused();
}

bool SendBarRunEnd(vm::ui::WindowHandle bar) {
  return vm::ui::SendMessage(bar, kMsgBarRunEnd).has_value();
}

bool IsMessageBar(vm::ui::WindowHandle window) {
  const auto answer = vm::ui::SendMessage(window, kMsgBarIdentify);
  return answer.has_value() && *answer == kBarIdentifyAnswer;
}

std::shared_ptr<BarChainRequest> PostBarChain(vm::ui::WindowHandle bar, const std::string& fileName) {
  auto request = std::make_shared<BarChainRequest>();
  request->fileName = fileName;
  vm::ui::Application* app = vm::ui::Application::Instance();
  const bool posted = app != nullptr && bar != vm::ui::kNoWindow && app->Post([bar, request] {
    CDlgMsg* dlg = barmsg_detail::FindBar(bar);
    request->result.store(dlg != nullptr ? dlg->OnChain(request->fileName) : 2);
  });
  // A routine that was never queued cannot answer, so the failure is stored here; otherwise the
  // run thread would poll 0 forever.
  if (!posted) request->result.store(2);
  return request;
}

}  // namespace veld
