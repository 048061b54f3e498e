// The run module's services, the message bar and the operator message area.
#include <atomic>
#include <memory>
#include <vector>

#include "RunInternal.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlServices.h"
#include "VELDMARK/core/ProfileHelpers.h"
#include "VELDMARK/core/ResStrings.h"

namespace veld {

namespace run_detail {

namespace {

const ResString kRunStrings[] = {
    {2201, "Program Paused"},
    {2202, "Verifying '%s'"},
    {2203, "Running '%s'"},
    {2207, "Estimating Runtime for '%s'"},
    {8469, "LIMIT HIT!  Move away before running."},
    {8471, "Estimating Runtime..."},
    {8472, "Estimated Time (HH:MM:SS):\t%02d:%02d:%02d"},
    {8473, "Estimated Distance (%s):\t%g"},
    {8753, "The Machine must be homed first."},
    {8336, "in"},
    {8337, "mm"},
};

CtlRunHost g_defaultHost;
std::atomic<CtlRunHost*> g_host{&g_defaultHost};
CtlRunSteps g_steps;

std::mutex g_endLock;
EndCallback g_end;
std::atomic<bool> g_inProgress{false};

// The run-event callbacks and whether event 0 has been raised in this process.
std::mutex g_eventLock;
std::vector<CtlRunEventFn> g_events;
bool g_firstRaised = false;

// The message-area worker's state.
std::mutex g_areaLock;
bool g_textShown = false;
bool g_textArmed = false;

void PostAreaText(int kind, const char* text) { ctl_run_host().ShowAreaText(kind, text); }

void SendAreaText(int kind, const char* text) {
  WindowHandle bar = ctl_run_host().MessageBarWindow();
  std::shared_ptr<std::string> copy =
      text != nullptr ? std::make_shared<std::string>(text) : nullptr;
  UiPort& ui = GetUiPort();
  auto show = [bar, kind, copy] {
    GetUiPort().SendWindowMessage(bar, kMsgBarShowText, static_cast<std::uintptr_t>(kind),
                                  reinterpret_cast<std::intptr_t>(copy ? copy->c_str() : nullptr));
  };
  if (ui.IsUiThread()) {
    show();
  } else {
    ui.Post(show);
  }
}

void MessageAreaWorker(CtlCore* core, int event) {
  if (event != kRunEventNode) return;
  if (ctl_status(core) & kStHandlerFlag) return;
  bool clear = false;
  {
    std::lock_guard<std::mutex> hold(g_areaLock);
    if (!g_textShown) return;
    if (!g_textArmed) {
      g_textArmed = true;
    } else {
      g_textShown = false;
      g_textArmed = false;
      clear = true;
    }
  }
  if (clear) PostAreaText(0, nullptr);
}

void VerifyHook(CtlCore* core, int event) { ctl_run_host().VerifyViewHook(core, event); }

void EmptyEvent(CtlCore*, int) {}

// The step's progress callback after a node completed: event 2.
void NodeProgress(CtlCore* core) {
  if (!(ctl_status(core) & kStInternalRun)) RaiseRunEvent(core, kRunEventNode);
}

}  // namespace

void RegisterRunStrings() {
  static const bool registered = [] {
    RegisterResStrings(kRunStrings);
    return true;
  }();
  (void)registered;
}

void StoreEndCallback(CtlRunEndFn fn, void* data) {
  std::lock_guard<std::mutex> hold(g_endLock);
  g_end = EndCallback{fn, data};
  g_inProgress.store(true);
}

EndCallback TakeEndCallback() {
  std::lock_guard<std::mutex> hold(g_endLock);
  EndCallback end = g_end;
  g_end = EndCallback{};
  g_inProgress.store(false);
  return end;
}

void RebuildRunEvents(CtlCore* core) {
  // The step calls back after every completed node; event 2 goes with it.
  ctl_services().steps.progressCallbacks = &NodeProgress;
  bool raiseFirst = false;
  {
    std::lock_guard<std::mutex> hold(g_eventLock);
    g_events.clear();
    g_events.push_back(&MessageAreaWorker);
    if (ctl_status(core) & (kStVerify | kStVerifyWhileRunning)) g_events.push_back(&VerifyHook);
    g_events.push_back(&EmptyEvent);
    raiseFirst = !g_firstRaised;
    g_firstRaised = true;
  }
  if (raiseFirst) RaiseRunEvent(core, kRunEventFirst);
  RaiseRunEvent(core, kRunEventStart);
}

void RaiseRunEvent(CtlCore* core, int event) {
  std::vector<CtlRunEventFn> events;
  {
    std::lock_guard<std::mutex> hold(g_eventLock);
    events = g_events;
  }
  for (CtlRunEventFn fn : events) fn(core, event);
}

std::string ExpandTildes(const char* text, int* beeps) {
  std::string out;
  int count = 0;
  for (const char* p = text; p != nullptr && *p != '\0'; ++p) {
    if (*p == '~') {
      out += '\n';
    } else if (*p == '\b') {
      ++count;
    } else if (p[0] == '\\' && p[1] == 'b') {
      // The stored prompts carry the beep as the two characters backslash and b.
      ++count;
      ++p;
    } else {
      out += *p;
    }
  }
  if (beeps != nullptr) *beeps = count;
  return out;
}

std::string StatusCodeText(int code) {
  char buffer[256];
  return ctl_status_text(code, buffer);
}

void ShowRunMessage(const std::string& text) {
  MessageBoxRequest request;
  request.text = ExpandTildes(text.c_str(), nullptr);
  request.icon = MbIcon::Information;
  GetUiPort().MessageBox(request);
}

}  // namespace run_detail

using namespace run_detail;

void CtlRunHost::ShowAreaText(int kind, const char* text) { SendAreaText(kind, text); }

void CtlRunHost::EnterStartPause(CtlCore* core, const char* text) {
  (void)core;
  ctl_message_bar_send(kMsgBarPause, 1, reinterpret_cast<std::intptr_t>(text), false);
}

void CtlRunHost::ReportRunEnd(CtlCore* core) {
  (void)core;
  ctl_message_bar_send(kMsgBarRunEnd, 0, 0, false);
}

void ctl_set_run_host(CtlRunHost* host) { g_host.store(host != nullptr ? host : &g_defaultHost); }

CtlRunHost& ctl_run_host() { return *g_host.load(); }

CtlRunSteps& ctl_run_steps() { return g_steps; }

void ctl_reset_run_services() {
  g_host.store(&g_defaultHost);
  g_steps = CtlRunSteps{};
  TakeEndCallback();
  std::lock_guard<std::mutex> hold(g_eventLock);
  g_events.clear();
  g_firstRaised = false;
  std::lock_guard<std::mutex> area(g_areaLock);
  g_textShown = false;
  g_textArmed = false;
}

bool ctl_run_in_progress() { return g_inProgress.load(); }

bool ctl_run_switch_document(CtlRunDocument* document) {
  std::lock_guard<std::mutex> hold(g_endLock);
  // Only a document's run hands its end to another document; runs of text lines and estimates
  // keep their own end.
  if (!g_inProgress.load() || g_end.fn != &ctl_run_finished || document == nullptr) return false;
  g_end.data = document;
  return true;
}

std::intptr_t ctl_message_bar_send(std::uint32_t message, std::uintptr_t wparam,
                                   std::intptr_t lparam, bool post) {
  UiPort& ui = GetUiPort();
  WindowHandle bar = ctl_run_host().MessageBarWindow();
  if (post) return ui.PostWindowMessage(bar, message, wparam, lparam) ? 1 : 0;
  if (ui.IsUiThread()) return ui.SendWindowMessage(bar, message, wparam, lparam);
  // From a worker: the UI thread handles it while this thread waits. Without a UI loop to take it
  // nobody would answer, nor once the program is ending (its UI thread then waits for this one):
  // the wait ends on the exit event too, answering 0.
  auto result = std::make_shared<std::intptr_t>(0);
  if (RunOnUIThreadAndWait([bar, message, wparam, lparam, result] {
        *result = GetUiPort().SendWindowMessage(bar, message, wparam, lparam);
      }) == 0) {
    return 0;
  }
  return *result;
}

namespace run_detail {
namespace {
// Shows the text in the message area; the message-area worker clears it as the run moves on
// unless it is kept.
void ShowAreaMessage(const char* text, int kind, bool kept) {
  int beeps = 0;
  const std::string lines = ExpandTildes(text, &beeps);
  PostAreaText(kind, text != nullptr ? lines.c_str() : nullptr);
  for (int i = 0; i < beeps; ++i) ctl_run_host().Beep();
  std::lock_guard<std::mutex> hold(g_areaLock);
  g_textShown = text != nullptr && !kept;
  g_textArmed = false;
}
}  // namespace
}  // namespace run_detail

void ctl_status_message(CtlCore* core, const char* text, int kind) {
  (void)core;
  ShowAreaMessage(text, kind, false);
}

void ctl_status_message_kept(CtlCore* core, const char* text, int kind) {
  (void)core;
  ShowAreaMessage(text, kind, true);
}

bool ctl_pause_prompt(CtlCore* core) {
  (void)core;
  RegisterRunStrings();
  ctl_message_bar_send(kMsgBarPause, 0, reinterpret_cast<std::intptr_t>(FindResString(2201)),
                       false);
  return true;
}

}  // namespace veld
