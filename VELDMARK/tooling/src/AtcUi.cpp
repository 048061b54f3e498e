/*
 * Provides the fallback answers for the tool changer's dialogs and the access point through which
 * callers reach whichever AtcUi is current. Dialogs that have no plain equivalent do nothing and
 * answer false, some of them logging a warning, while questions and waits become message boxes
 * sent through GetUiPort(). GetAtcUi returns the object stored by SetAtcUi, or the built-in one
 * when none is stored. That one atomic pointer is the state shared here.
 */
#include "VELDMARK/tooling/AtcUi.h"

#include <atomic>
#include <cstdio>

#include "VELDMARK/core/CtlLog.h"
#include "VELDMARK/core/ResStrings.h"
#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/tooling/ToolingStrings.h"

namespace veld {

namespace atc_ui_detail {

AtcUi g_standIn;
// Null means nothing is installed and GetAtcUi falls back to g_standIn. The pointer is not owned
// and nothing here deletes it.
std::atomic<AtcUi*> g_installed{nullptr};

bool AskContinue(const char* text, const char* caption) {
  MessageBoxRequest request;
  request.text = text;
  request.caption = caption;
  request.buttons = MbButtons::OkCancel;
  // Nobody to answer: stop rather than go on blind.
  request.defaultButton = 1;
  return GetUiPort().MessageBox(request) == IDOK;
}

}  // namespace atc_ui_detail

using atc_ui_detail::AskContinue;

bool AtcUi::RunOperate4Station(CAtc4Station& atc, void* window) {
  (void)atc;
  (void)window;
  LogPrintf(LOG_WARNING, "The Operate ATC dialog is not available");
  return false;
}

bool AtcUi::RunOperateTableCover(CtlCore* core, void* window) {
  (void)core;
  (void)window;
  return false;
}

bool AtcUi::RunConfigQuillon(CAtcQuillon& atc, void* window) {
  (void)atc;
  (void)window;
  LogPrintf(LOG_WARNING, "The Automatic Tool Changer Control dialog is not available");
  return false;
}

bool AtcUi::RunConfigXT(CAtcXT& atc, void* window) {
  (void)atc;
  (void)window;
  LogPrintf(LOG_WARNING, "The Automatic Tool Changer Control dialog is not available");
  return false;
}

// Only shows the notice; no output is switched here, and the arguments are ignored.
void AtcUi::RunO2Alarm(CtlCore* core, CTVX* tvx, int shutdownOutput) {
  (void)core;
  (void)tvx;
  (void)shutdownOutput;
  MessageBoxRequest request;
  request.text =
      "Oxygen Sensor Alarm detected\n\nControlled Shutdown initiated - the machine should shut off shortly.\n\n"
      "Machine must be powered off to continue.";
  GetUiPort().MessageBox(request);
}

bool AtcUi::RunConfigure(CATC& atc, AtcConfiguration& config) {
  (void)atc;
  (void)config;
  LogPrintf(LOG_WARNING, "The Configure ATC dialog is not available");
  return false;
}

// Answers false and leaves tool as the caller set it.
bool AtcUi::RunStationTool(CATC& atc, int station, int& tool) {
  (void)atc;
  (void)station;
  (void)tool;
  return false;
}

bool AtcUi::RunWait(CATC& atc, CtlCore* core, const char* text, int kind) {
  (void)core;
  // Kind 0 waits for air pressure and kind 1 for the spindle to stop. Any other kind is never met,
  // so that wait ends only when the box returns something other than OK.
  auto met = [&] { return kind == 0 ? atc.IsAirPressureOk() : kind == 1 && !atc.IsSpindleRotating(); };
  // Without the waiting window: OK looks again, Cancel stops waiting; a box that nobody answers
  // stops waiting, so an unattended program never hangs here.
  while (!met()) {
    MessageBoxRequest request;
    request.text = text;
    request.caption = "Waiting...";
    request.buttons = MbButtons::OkCancel;
    request.defaultButton = 1;
    if (GetUiPort().MessageBox(request) != IDOK) return false;
  }
  // Reached only once the condition has been seen to hold; if it holds on entry, no box appears at
  // all.
  return true;
}

bool AtcUi::RunReferenceToolAction(CtlCore* core, bool insert) {
  (void)core;
  // The strings are registered before LoadResString looks up their numbers.
  RegisterToolingStrings();
  return AskContinue(LoadResString(insert ? 2147 : 2148), "Reference Tool Insert/Remove");
}

bool AtcUi::RunReferenceToolContinue(CtlCore* core, bool insert) {
  (void)core;
  RegisterToolingStrings();
  char text[256];
  // The insert or remove text is placed into the format; snprintf cuts a result longer than 255
  // characters and still terminates it.
  std::snprintf(text, sizeof text, kReferenceToolContinueFormat, LoadResString(insert ? 2221 : 2222));
  return AskContinue(text, "Ready to Continue...");
}

bool AtcAskYesNo(const char* text) {
  MessageBoxRequest request;
  request.text = text;
  request.buttons = MbButtons::YesNo;
  request.icon = MbIcon::Question;
  return GetUiPort().MessageBox(request) == IDYES;
}

AtcUi& GetAtcUi() {
  AtcUi* installed = atc_ui_detail::g_installed.load();
  return installed != nullptr ? *installed : atc_ui_detail::g_standIn;
}

// Passing null brings the built-in object back. The atomic covers only the pointer, so an
// installed object must outlive every reference that GetAtcUi handed out.
void SetAtcUi(AtcUi* ui) { atc_ui_detail::g_installed.store(ui); }

}  // namespace veld
