#include "VeldmarkExitRequests.h"

#include <QSocketNotifier>
#include <QTimer>

#include "VELDMARK/core/CtlRun.h"
#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/shell/MainFrame.h"
#include "VELDMARK/shell/QOVA32App.h"
#include "VeldmarkHost.h"
#include "platform/sys/TerminationSignals.h"

namespace exit_requests_detail {
constexpr int kRunEndPollMs = 100;
}  // namespace exit_requests_detail

VeldmarkExitRequests::VeldmarkExitRequests(CQOVA32App& app, VeldmarkHost& host)
    : app_(app), host_(host), signals_(std::make_unique<vm::sys::TerminationSignals>()) {
  runEndWait_ = new QTimer;
  runEndWait_->setInterval(exit_requests_detail::kRunEndPollMs);
  QObject::connect(runEndWait_, &QTimer::timeout, runEndWait_, [this] { ExitWhenIdle(); });
  if (!signals_->Installed()) return;
  notifier_ = new QSocketNotifier(signals_->ReadFd(), QSocketNotifier::Read);
  QObject::connect(notifier_, &QSocketNotifier::activated, notifier_, [this] {
    bool requested = false;
    while (signals_->Take() != 0) requested = true;
    if (requested) OnRequest();
  });
}

VeldmarkExitRequests::~VeldmarkExitRequests() {
  delete notifier_;
  delete runEndWait_;
}

void VeldmarkExitRequests::OnRequest() {
  // While a program runs the exit is refused: the run is stopped as Stop would, then the exit.
  if (veld::ctl_run_in_progress()) app_.OnStop();
  ExitWhenIdle();
}

void VeldmarkExitRequests::ExitWhenIdle() {
  // A request during start-up waits for the main window; one during a run for the run's end. A
  // program kept hidden for an automation client ends as a shown one does.
  CMainFrame* frame = host_.Frame();
  const bool startingUp = (app_.GetStateFlags() & kAppStartingUp) != 0;
  if (frame == nullptr || startingUp || veld::ctl_run_in_progress()) {
    if (!runEndWait_->isActive()) runEndWait_->start();
    return;
  }
  runEndWait_->stop();
  frame->ExecuteCommand(static_cast<int>(veld::kCmdAppExit));
}
