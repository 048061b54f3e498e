#include "VeldmarkExitRequests.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include "VELDMARK/core/CtlRun.h"
#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/shell/MainFrame.h"
#include "VELDMARK/shell/QOVA32App.h"
#include "VeldmarkHost.h"
#include "platform/sys/TerminationSignals.h"
#include "platform/ui/Message.h"

namespace exit_requests_detail {
constexpr int kRunEndPollMs = 100;

void CloseBox(QWidget& box) {
  auto* dialog = qobject_cast<QDialog*>(&box);
  if (dialog == nullptr) {
    box.close();
    return;
  }
  QPointer<QDialog> alive(dialog);
  dialog->reject();
  // A dialog that has no answer for Cancel ends with it all the same.
  if (alive != nullptr && alive->isVisible()) alive->done(vm::ui::kIdCancel);
}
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
  // A box waiting on the operator (one of start-up, such as the tip of the day or "Application
  // Already Running", or one a command opened) is answered as its Cancel or Close would be, and
  // each box that follows it too, until the program can end.
  if (QWidget* modal = QApplication::activeModalWidget()) {
    exit_requests_detail::CloseBox(*modal);
    if (!runEndWait_->isActive()) runEndWait_->start();
    return;
  }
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
