/*
 * Builds the worksheet window under the main frame and hands it callbacks that read the run state
 * at the moment they are called.
 */
#include "VeldmarkOdriskHost.h"

#include <QApplication>
#include <QTimer>

#include "VELDMARK/core/CtlRun.h"
#include "VELDMARK/shell/MainFrame.h"
#include "VELDMARK/shell/QOVA32App.h"
#include "VELDMARK/shell/doc/CNCDoc.h"
#include "VELDMARK/tooling/odrisk/ui/ResultsWindow.h"
#include "VeldmarkHost.h"

std::unique_ptr<veld::OdriskWorksheet> VeldmarkOdriskHost::CreateWorksheet(veld::ProbeSampleSet& samples) {
  CMainFrame* frame = host_.Frame();
  // Without a frame there is no owner, so the caller gets null.
  if (frame == nullptr) return nullptr;
  CQOVA32App* app = &app_;
  veld::WorksheetEnvironment environment;
  environment.runMode = [app] { return app->GetRunMode(); };
  environment.coreRunning = [] { return veld::ctl_run_in_progress(); };
  environment.runContinue = [frame] {
    // Queued with the frame as context, so the command runs after the calling handler has returned
    // and is dropped if the frame is destroyed first.
    QTimer::singleShot(0, frame, [frame] { frame->ExecuteCommand(kIdRunContinue); });
  };
  environment.beep = [] { QApplication::beep(); };
  return std::make_unique<veld::COdriskResultsWnd>(samples, veld::GetOdriskResults().Core(), environment, frame);
}

std::string VeldmarkOdriskHost::RunningProgramPath() {
  const CNCDoc* doc = CNCDoc::RunningDocument();
  return doc != nullptr ? doc->PathName() : std::string();
}
