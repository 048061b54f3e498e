#pragma once
// A session of the whole program on a mill with a tool changer, as the operator takes it: Home,
// then runs (F5) and verifies (F6), each from the line typed into the run-start dialog, each once
// the one before has ended and the machine rests. The operator confirms Configure ATC as the
// machine's state gives it, does what the reference-tool windows ask and presses Continue in the
// message bar at each pause (a tool to put in its station, a skipped change). The machine's
// positions are read from the core while a run goes on (on the card, the position the status poll
// last took), with the line the machine had reached: every 10 ms, and at the end of each move.
#include "AcceptanceSupport.h"
#include "ChangerPaths.h"
#include "VerifyDrawing.h"

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlRun.h"
#include "VELDMARK/rundialogs/DlgMsg.h"
#include "VELDMARK/rundialogs/RunDialogWidgets.h"
#include "VELDMARK/shell/QOVA32App.h"
#include "VELDMARK/shell/commands/CommandTable.h"
#include "VELDMARK/shell/commands/CoordDialogs.h"
#include "VELDMARK/tooling/AtcXT.h"
#include "VELDMARK/tooling/atcdlg/ui/AtcWindows.h"
#include "platform/ui/Dialog.h"

#include <QLineEdit>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace veld_acceptance {

enum class SessionAct { Home, Run, Verify };

struct SessionStep {
  SessionStep(SessionAct what = SessionAct::Run, int from = 1) : act(what), line(from) {}
  SessionAct act;
  int line;  // the start line typed into the run-start dialog
  // Called on the UI thread at each look from the step's begin to its end, with where the machine
  // is, where it stood when the step began and whether its run (or homing) is under way.
  std::function<void(const MachinePoint& at, const MachinePoint& from, bool running)> onLook;
  // The step begins only once this holds (when given).
  std::function<bool()> ready;
  // A Home that does not home ends the session, unless the session is to go on after it.
  bool goOnUnhomed = false;
};

struct SessionStepSeen {
  bool begun = false;                 // the run (or homing) was seen in progress
  bool homed = false;                 // a Home: it homed
  std::vector<PathSample> path;       // a run: where the machine was while it ran
  std::vector<MachinePoint> drawn;    // a verify: the points it drew to (machine coordinates)
  MachinePoint from{};                // where the machine stood when the step began
  MachinePoint end{};                 // where it rests once the step is over
  std::vector<std::string> boxes;     // message boxes, in order
  std::vector<std::string> windows;   // the changer's windows the operator answered
  std::vector<std::string> prompts;   // the message bar's text at each pause
};

// The machine's X, Y and Z as the core holds them (machine coordinates).
inline MachinePoint CorePosition(const veld::CtlCore& core) {
  return {core.axes[0].pos, core.axes[1].pos, core.axes[2].pos};
}

// A run's readings: the line the machine has reached, then where it is, each kept when either
// differs from the reading before. Taken on the UI thread at each look and on the run thread at
// the end of each move, in the order they are read.
class PathReadings {
 public:
  // From now on the readings go to path (null: nowhere).
  void Into(std::vector<PathSample>* path) {
    std::lock_guard<std::mutex> hold(lock_);
    path_ = path;
  }
  void Take(const veld::CtlCore& core) {
    std::lock_guard<std::mutex> hold(lock_);
    if (path_ == nullptr) return;
    const int line = core.stopLine;
    const MachinePoint at = CorePosition(core);
    if (path_->empty() || path_->back().at != at || path_->back().line != line) path_->push_back({at, line});
  }

 private:
  std::mutex lock_;
  std::vector<PathSample>* path_ = nullptr;
};

// The handler of a move type wrapped so that the run thread takes a reading as each move of the
// type ends: there the machine stands at the move's end (on the simulation control exactly), which
// a loaded computer can leave the UI thread no look at (the lift to the changer's height and the
// move over at that height take a few tenths of a second).
template <int kType>
struct ReadAtMoveEnd {
  static inline std::atomic<veld::CtlTypeHandler> handler{nullptr};
  static inline std::atomic<PathReadings*> readings{nullptr};

  static int Handle(void* owner, void* item, int phase) {
    const int result = handler.load()(owner, item, phase);
    if (phase == veld::kPhaseEnd)
      if (PathReadings* to = readings.load()) to->Take(*static_cast<const veld::CtlCore*>(owner));
    return result;
  }
  // Wraps the core's handler (a type without one is left as it is); null readings unwrap nothing
  // but stop the readings.
  static void Wrap(veld::CtlCore* core, PathReadings* to) {
    readings.store(to);
    if (to == nullptr) return;
    const veld::CtlTypeHandler own = veld::ctl_get_type_handler(core, kType);
    if (own == nullptr || own == &Handle) return;
    handler.store(own);
    veld::ctl_set_type_handler(core, kType, &Handle);
  }
};

// Runs veldmark on program through the steps (the first should be a Home); answers what each step
// saw. The session ends once every step is over or one stands for limitMs altogether.
// secondsToExit (when given) takes the seconds from File > Exit to the program's end.
inline std::vector<SessionStepSeen> RunChangerSession(const std::string& program, const std::vector<SessionStep>& steps,
                                                      int limitMs, double* secondsToExit = nullptr) {
  std::vector<SessionStepSeen> seen(steps.size());
  int argc = 0;
  vm::ui::Application application(argc, nullptr);
  enum class Phase { Ready, Going, Ended } phase = Phase::Ready;
  size_t at = 0;
  int idle = 0;        // polls since the step began without a run in progress
  int still = 0;       // polls in a row that found the machine where it was
  int sincePress = 0;  // polls since Continue was pressed at the present pause
  bool endBox = false;  // the step's run has ended with its box
  MachinePoint last{};
  PathReadings readings;
  std::chrono::steady_clock::time_point exitAsked{};
  QTimer watch;
  VeldmarkRunHooks hooks;
  hooks.shown = [&](CQOVA32App& app, CMainFrame& frame) {
    veld::CtlCore* core = app.Core();
    frame.resize(1024, 768);
    auto* bar = dynamic_cast<veld::CDlgMsg*>(frame.GetBar(FrameBar::Message));
    ASSERT_NE(bar, nullptr);
    ReadAtMoveEnd<veld::kNcRapidMove>::Wrap(core, &readings);
    ReadAtMoveEnd<veld::kNcFeedMove>::Wrap(core, &readings);
    QObject::connect(&watch, &QTimer::timeout, [&, core, f = &frame, bar] {
      if (phase == Phase::Ended) return;
      const MachinePoint now = CorePosition(*core);
      still = now == last ? still + 1 : 0;
      last = now;
      SessionStepSeen& step = seen[at];
      const SessionAct act = steps[at].act;
      const bool running = veld::ctl_run_in_progress();
      if (phase == Phase::Going && running) step.begun = true;
      if (phase == Phase::Going && steps[at].onLook) steps[at].onLook(now, step.from, running);
      if (phase == Phase::Going && act == SessionAct::Run && step.begun) readings.Take(*core);
      // The operator's answers to the windows in front.
      if (QWidget* w = QApplication::activeModalWidget()) {
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
          step.boxes.push_back(box->text().toStdString());
          // The run's end comes with a box (it may come before the run has let go).
          if (step.begun) {
            endBox = true;
            if (act == SessionAct::Verify) step.drawn = VerifyDrawnPoints(&step.from);
          }
          box->accept();
        } else if (auto* start = dynamic_cast<veld::RunStartDialog*>(w)) {
          if (auto* edit = start->findChild<QLineEdit*>(QStringLiteral("startLine")))
            edit->setText(QString::number(steps[at].line));
          QTest::keyClick(w, Qt::Key_Return);
        } else if (auto* configure = dynamic_cast<veld::ConfigureAtcDialog*>(w)) {
          step.windows.push_back("Configure ATC");
          static_cast<QDialog*>(configure)->accept();
        } else if (auto* reference = dynamic_cast<veld::RefToolDialog*>(w)) {
          step.windows.push_back(reference->windowTitle().toStdString());
          static_cast<QDialog*>(reference)->accept();
        } else if (auto* dialog = dynamic_cast<vm::ui::Dialog*>(w);
                   dialog != nullptr && dynamic_cast<CDlgRefPt*>(&dialog->Model()) != nullptr) {
          QTest::keyClick(w, Qt::Key_Return);
        } else if (auto* other = qobject_cast<QDialog*>(w)) {
          step.windows.push_back("unexpected: " + other->windowTitle().toStdString());
          other->reject();
        }
        return;
      }
      switch (phase) {
        case Phase::Ready: {
          if (veld::ctl_axes_moving(core, 0xF) != 0 || still < 50) return;
          if (steps[at].ready && !steps[at].ready()) return;
          // The XT changer takes a run once its status has been read and tells its safe state.
          if (auto* xt = dynamic_cast<veld::CAtcXT*>(core->atc); xt != nullptr && act == SessionAct::Run) {
            constexpr std::uint32_t kSafe = veld::kXtStPlatterUp | veld::kXtStChangerIn | veld::kXtStForkDown;
            const std::uint32_t status = xt->m_dwStatus.load();
            if ((status & kSafe) != kSafe || (status & veld::kXtStDrawbarUnclamped) != 0) return;
          }
          step.from = now;
          // A run's readings from its first move's end on (the run sets the line it starts at
          // before it moves); the watch's own once it has seen the run under way.
          if (act == SessionAct::Run) readings.Into(&step.path);
          idle = 0;
          sincePress = 0;
          endBox = false;
          phase = Phase::Going;
          // Posted: the key's dialog and the run it starts come after this look.
          if (act == SessionAct::Home) {
            application.Post([f] { f->ExecuteCommand(cmd::kHome); });
          } else {
            application.Post([f, act] { PressOnEditor(*f, QKeySequence(act == SessionAct::Run ? Qt::Key_F5 : Qt::Key_F6)); });
          }
          return;
        }
        case Phase::Going: {
          if (running) {
            // A pause: Continue in the message bar, again after a second when it did not take.
            const bool paused = (veld::ctl_status(core) & veld::kStPaused) != 0 && bar->ContinueButton()->isVisible();
            if (!paused) {
              sincePress = 0;
              return;
            }
            if (sincePress == 0) step.prompts.push_back(bar->MessageButton()->State().Text());
            if (sincePress++ % 100 == 0) QTest::mouseClick(bar->ContinueButton(), Qt::LeftButton);
            return;
          }
          // A step that never begins is over after 3,000 looks (half a minute or more: a loaded
          // computer may be slow to start a run), one refused with a box a second after the box.
          if (!step.begun && ++idle < (step.boxes.empty() ? 3000 : 100)) return;
          if (act != SessionAct::Home && step.begun && !endBox) return;
          if (const CNCDoc* doc = ActiveNcDocument(*f); doc != nullptr && doc->IsRunLocked()) return;
          if (veld::ctl_axes_moving(core, 0xF) != 0 || still < 50) return;
          readings.Into(nullptr);
          step.end = now;
          if (act == SessionAct::Home) step.homed = (veld::ctl_status(core) & veld::kStHomed) != 0;
          if (++at == steps.size() || (act == SessionAct::Home && !step.homed && !steps[at - 1].goOnUnhomed)) {
            phase = Phase::Ended;
            exitAsked = std::chrono::steady_clock::now();
            f->ExecuteCommand(static_cast<int>(veld::kCmdAppExit));
            return;
          }
          phase = Phase::Ready;
          return;
        }
        case Phase::Ended:
          return;
      }
    });
    watch.start(10);
  };
  bool endedByItself = false;
  EXPECT_EQ(RunGuarded(application, {program}, hooks, &endedByItself, limitMs), 0);
  readings.Into(nullptr);
  ReadAtMoveEnd<veld::kNcRapidMove>::Wrap(nullptr, nullptr);
  ReadAtMoveEnd<veld::kNcFeedMove>::Wrap(nullptr, nullptr);
  EXPECT_TRUE(endedByItself) << "the program did not end by itself at step " << at + 1;
  if (secondsToExit != nullptr && phase == Phase::Ended)
    *secondsToExit = std::chrono::duration<double>(std::chrono::steady_clock::now() - exitAsked).count();
  return seen;
}

// Every step after the first (the Home) ended "Normal Program Stop", and none of them showed a
// changer window the session did not expect.
inline void ExpectEveryRunEndedNormally(const std::vector<SessionStepSeen>& seen) {
  for (size_t s = 1; s < seen.size(); ++s) {
    SCOPED_TRACE("step " + std::to_string(s + 1));
    ASSERT_FALSE(seen[s].boxes.empty());
    EXPECT_EQ(seen[s].boxes.back(), "Normal Program Stop") << ::testing::PrintToString(seen[s].boxes);
    for (const std::string& window : seen[s].windows) EXPECT_EQ(window.rfind("unexpected", 0), std::string::npos) << window;
  }
}

}  // namespace veld_acceptance

using veld_acceptance::CorePosition;
using veld_acceptance::ExpectEveryRunEndedNormally;
using veld_acceptance::RunChangerSession;
using veld_acceptance::SessionAct;
using veld_acceptance::SessionStep;
using veld_acceptance::SessionStepSeen;
