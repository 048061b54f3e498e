// The whole program on the card's demonstration mill, as the operator takes it: the real
// controller control, the card driver's program with the simulated controller behind its card
// and the firmware the build writes, nothing stubbed. Home, then DEMO.NC opened in the editor,
// F5 and Enter: the run ends in "Normal Program Stop", the position display follows the
// positions the controller answers while the axes move, and it ends where the simulation control
// ends the program.
#include "VELDMARK/controller/VornControllerIds.h"
#include "VELDMARK/controller/testing/CardPositionTolerance.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlLog.h"
#include "VELDMARK/core/CtlRun.h"
#include "VELDMARK/core/Folders.h"
#include "VELDMARK/rundialogs/DlgMsg.h"
#include "VELDMARK/rundialogs/RunDialogWidgets.h"
#include "VELDMARK/shell/QOVA32App.h"
#include "VELDMARK/shell/commands/CommandTable.h"
#include "VELDMARK/shell/commands/CoordDialogs.h"
#include "VELDMARK/widgets/CODCheckBox.h"
#include "VELDMARK/shell/displays/CWndPosView.h"
#include "VELDMARK/shell/panel/CDlgPanel.h"
#include "VELDMARK/tooling/jog/JogPanel.h"
#include "VELDMARK/tooling/jog/JogWidgets.h"
#include "platform/com/ClassTable.h"
#include "platform/com/DispatchCall.h"
#include "platform/ui/Dialog.h"
#include "platform/testing/StoppedDriver.h"
#include "platform/ui/WindowPicture.h"

#include <algorithm>
#include <atomic>
#include <array>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "AcceptanceSupport.h"
#include "CardRunFixture.h"
#include "ChangerSession.h"
#include "ControlPathFixture.h"
#include "BarTexts.h"
#include "FeedDisplays.h"
#include "VerifyDrawing.h"
#include "VELDMARK/controller/testing/LogLines.h"

namespace {

namespace fs = std::filesystem;

// The display shows four places of an inch, rounded from the value truncated to five.
constexpr double kShown = 0.00005;
constexpr double kTruncated = 0.00001;

// The end point in work coordinates that the simulation control's run of DEMO.NC after the Home
// command prints (its reviewed golden): the "program:" line.
std::optional<std::array<double, 3>> SimulationEndPoint() {
  std::istringstream lines(ReadText(fs::path(VELD_RUN_CASES_DIR) / "home-demo.out"));
  std::string line;
  while (std::getline(lines, line)) {
    std::array<double, 3> at{};
    if (std::sscanf(line.c_str(), "program: X=%lf Y=%lf Z=%lf", &at[0], &at[1], &at[2]) == 3) return at;
  }
  return std::nullopt;
}

// The positions of axes 0 to 2 the controller answered in the trace ("#1 Pos get(0) -> 1.5"), in
// their order, added to answered.
void TakeControllerPositions(const std::vector<std::string>& trace, std::array<std::vector<double>, 3>& answered) {
  for (const std::string& line : trace) {
    int axis = -1;
    double value = 0;
    const size_t at = line.find(" Pos get(");
    if (at == std::string::npos || std::sscanf(line.c_str() + at, " Pos get(%d) -> %lf", &axis, &value) != 2) continue;
    if (axis >= 0 && axis < 3) answered[static_cast<size_t>(axis)].push_back(value);
  }
}

// Whether the controller answered a position that shows as value (in work coordinates: less offset;
// the display rounds what it truncated to five places).
bool Answered(const std::vector<double>& answered, double offset, double value) {
  for (double position : answered)
    if (std::fabs(position - offset - value) <= kShown + kTruncated) return true;
  return false;
}

TEST_F(VeldmarkCardRun, HomedTheDemoProgramRunsToItsEndWithThePositionDisplayFollowingTheController) {
  const std::optional<std::array<double, 3>> expectedEnd = SimulationEndPoint();
  ASSERT_TRUE(expectedEnd.has_value());
  const double tolerance = veld::testing::CardPositionTolerance(kCardMachine);
  int argc = 0;
  vm::ui::Application application(argc, nullptr);
  const std::string picture = vm::ui::testing::PictureFolder() + "/veldmark-card-run.png";
  fs::remove(picture);

  enum class Phase { Homing, Running, Ended } phase = Phase::Homing;
  bool homeAnswered = false;
  bool homingBegun = false;
  bool homed = false;
  bool runStarted = false;
  std::vector<std::string> boxes;
  std::string finalBox;
  int finalCode = -1;
  // The display's rows while the program ran, and every position the controller answered from the
  // end of the homing on (machine coordinates).
  std::vector<std::array<std::string, 3>> samples;
  std::array<std::vector<double>, 3> answered;
  int settling = 0;
  std::array<std::string, 3> endRows;
  std::array<double, 3> offsets{};
  QTimer watch;
  CMainFrame* mainFrame = nullptr;
  // Every box the program raises, from its start on, is written down and answered as the operator
  // would; the end-of-run status comes as one over the main window.
  QTimer boxWatch;
  QObject::connect(&boxWatch, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    boxes.push_back(box->text().toStdString());
    veld::CtlCore* core = veld::ctl_get_core();
    if (phase == Phase::Running && runStarted && core != nullptr) {
      finalBox = boxes.back();
      finalCode = veld::ctl_status_code(core);
      if (mainFrame != nullptr) EXPECT_TRUE(vm::ui::SaveWindowPicture(mainFrame, picture));
    }
    box->accept();
  });
  boxWatch.start(10);
  VeldmarkRunHooks hooks;
  hooks.shown = [&](CQOVA32App& app, CMainFrame& frame) {
    veld::CtlCore* core = app.Core();
    mainFrame = &frame;
    frame.resize(1024, 768);
    auto* position = dynamic_cast<CWndPos*>(frame.GetBar(FrameBar::Position));
    ASSERT_NE(position, nullptr);
    CWndPosView* display = position->View();
    auto rows = [display] {
      return std::array<std::string, 3>{display->RowText(0), display->RowText(1), display->RowText(2)};
    };
    // The Home command's dialog: Enter takes its default, Home.
    OnModalWindow([&](QWidget* w) {
      auto* dialog = dynamic_cast<vm::ui::Dialog*>(w);
      if (dialog == nullptr || dynamic_cast<CDlgRefPt*>(&dialog->Model()) == nullptr) return false;
      QTest::keyClick(w, Qt::Key_Return);
      homeAnswered = true;
      return true;
    });
    application.Post([f = &frame] { f->ExecuteCommand(cmd::kHome); });
    QObject::connect(&watch, &QTimer::timeout, [&, core, f = &frame, rows] {
      switch (phase) {
        case Phase::Homing:
          m_trace->TakeLines();  // the homing's calls
          // The homing run has begun (the Home command starts it once its dialog is closed) and
          // ended.
          if (veld::ctl_run_in_progress()) homingBegun = true;
          if (!homingBegun || veld::ctl_run_in_progress() || QApplication::activeModalWidget() != nullptr) return;
          homed = (veld::ctl_status(core) & veld::kStHomed) != 0;
          if (!homed) {
            phase = Phase::Ended;
            f->ExecuteCommand(static_cast<int>(veld::kCmdAppExit));
            return;
          }
          phase = Phase::Running;
          // F5 opens the run-start dialog with DEMO.NC chosen; Enter presses its default button.
          OnModalWindow([&](QWidget* w) {
            if (dynamic_cast<veld::RunStartDialog*>(w) == nullptr) return false;
            QTest::keyClick(w, Qt::Key_Return);
            runStarted = true;
            return true;
          });
          PressOnEditor(*f, QKeySequence(Qt::Key_F5));
          return;
        case Phase::Running: {
          TakeControllerPositions(m_trace->TakeLines(), answered);
          if (runStarted && veld::ctl_run_in_progress()) samples.push_back(rows());
          return;
        }
        case Phase::Ended:
          return;
      }
    });
    watch.start(20);
    // Once the run is over and its box answered: the axes settle on their end counts, then the
    // display's rows and the controller's last positions are taken and the program ends.
    QTimer* end = new QTimer(&frame);
    QObject::connect(end, &QTimer::timeout, [&, core, f = &frame, rows, end] {
      if (phase != Phase::Running || finalBox.empty() || veld::ctl_run_in_progress()) return;
      if (++settling < 50) return;  // a second of the display's polling
      end->stop();
      phase = Phase::Ended;
      endRows = rows();
      for (size_t i = 0; i < 3; ++i) offsets[i] = core->totalOffset[i];
      f->ExecuteCommand(static_cast<int>(veld::kCmdAppExit));
    });
    end->start(20);
  };
  bool endedByItself = false;
  EXPECT_EQ(RunGuarded(application, {program_}, hooks, &endedByItself, 90000), 0);
  EXPECT_TRUE(endedByItself) << "the program did not end by itself; boxes: " << ::testing::PrintToString(boxes);
  EXPECT_TRUE(homeAnswered);
  ASSERT_TRUE(homed) << "boxes: " << ::testing::PrintToString(boxes);
  ASSERT_TRUE(runStarted);
  char text[256] = {};
  EXPECT_EQ(finalCode, veld::kCtlNormalStop);
  EXPECT_EQ(finalBox, veld::ctl_status_text(veld::kCtlNormalStop, text));
  // No box on the way: neither at the start nor after the Home command.
  EXPECT_EQ(boxes, std::vector<std::string>{finalBox});
  EXPECT_TRUE(fs::exists(picture));

  // While the axes moved, the display showed more than one position of each, and every value it
  // showed is one the controller had answered (in work coordinates, to the display's places).
  std::array<std::set<std::string>, 3> shown;
  for (const std::array<std::string, 3>& sample : samples) {
    for (size_t i = 0; i < 3; ++i) {
      shown[i].insert(sample[i]);
      const std::optional<double> value = RowValue(sample[i]);
      ASSERT_TRUE(value.has_value()) << sample[i];
      EXPECT_TRUE(Answered(answered[i], offsets[i], *value)) << "axis " << i << ": " << sample[i];
    }
  }
  for (size_t i = 0; i < 3; ++i) EXPECT_GE(shown[i].size(), 3u) << "axis " << i;
  // The display at the end: the simulation control's end point within the card mill's tolerance,
  // and the position the controller answered last.
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE("axis " + std::to_string(i));
    const std::optional<double> value = RowValue(endRows[i]);
    ASSERT_TRUE(value.has_value()) << endRows[i];
    EXPECT_NEAR(*value, (*expectedEnd)[i], tolerance + kShown + kTruncated) << endRows[i];
    ASSERT_FALSE(answered[i].empty());
    EXPECT_NEAR(*value, answered[i].back() - offsets[i], kShown + kTruncated) << endRows[i];
  }
}

// The way most programs end: M5, the retract, M30. Home, then the program opened in the editor, F5
// and Enter, twice in one session: each run ends "Normal Program Stop" with the tool retracted to
// Z1, and the position display, a second after the run, shows where the controller says the
// machine is (before, each ended "Normal Program Stop" over a display reading Z -0.1000: the
// retract cut short or never made).
TEST_F(VeldmarkCardRun, TheRetractAfterM5IsMadeRunAfterRunWithTheDisplayAtTheMachinesPosition) {
  const std::string program = data_ + "RETRACT.NC";
  WriteText(program, "G20 G90\nG0 X0 Y0 Z0.1\nM3 S1000\nG1 Z-0.1 F20\nG1 X1 F20\nM5\nG0 Z1\nM30\n");
  constexpr std::array<double, 3> kEnd{1.0, 0.0, 1.0};
  constexpr int kRuns = 2;
  int argc = 0;
  vm::ui::Application application(argc, nullptr);
  enum class Phase { Homing, Running, Ended } phase = Phase::Homing;
  bool homingBegun = false;
  bool homed = false;
  int started = 0;  // runs started
  struct RunEnd {
    std::string box;
    int code = -1;
    std::array<std::string, 3> rows;
    std::array<double, 3> offsets{};
    std::array<double, 3> controller{NAN, NAN, NAN};  // the positions it answered last
  };
  std::vector<RunEnd> ends;
  std::vector<std::string> boxes;
  std::array<std::vector<double>, 3> answered;
  int settling = 0;
  QTimer boxWatch;
  QObject::connect(&boxWatch, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    boxes.push_back(box->text().toStdString());
    if (phase == Phase::Running && static_cast<int>(ends.size()) < started) {
      ends.emplace_back();
      ends.back().box = boxes.back();
      ends.back().code = veld::ctl_status_code(veld::ctl_get_core());
    }
    box->accept();
  });
  boxWatch.start(10);
  QTimer watch;
  VeldmarkRunHooks hooks;
  hooks.shown = [&](CQOVA32App& app, CMainFrame& frame) {
    veld::CtlCore* core = app.Core();
    frame.resize(1024, 768);
    CWndPosView* display = dynamic_cast<CWndPos*>(frame.GetBar(FrameBar::Position))->View();
    OnModalWindow([](QWidget* w) {
      auto* dialog = dynamic_cast<vm::ui::Dialog*>(w);
      if (dialog == nullptr || dynamic_cast<CDlgRefPt*>(&dialog->Model()) == nullptr) return false;
      QTest::keyClick(w, Qt::Key_Return);
      return true;
    });
    application.Post([f = &frame] { f->ExecuteCommand(cmd::kHome); });
    // F5 opens the run-start dialog; Enter starts the run.
    auto pressRun = [&, f = &frame] {
      OnModalWindow([&](QWidget* w) {
        if (dynamic_cast<veld::RunStartDialog*>(w) == nullptr) return false;
        QTest::keyClick(w, Qt::Key_Return);
        ++started;
        return true;
      });
      PressOnEditor(*f, QKeySequence(Qt::Key_F5));
    };
    QObject::connect(&watch, &QTimer::timeout, [&, core, display, f = &frame, pressRun] {
      const std::vector<std::string> calls = m_trace->TakeLines();
      switch (phase) {
        case Phase::Homing:
          if (veld::ctl_run_in_progress()) homingBegun = true;
          if (!homingBegun || veld::ctl_run_in_progress() || QApplication::activeModalWidget() != nullptr) return;
          homed = (veld::ctl_status(core) & veld::kStHomed) != 0;
          if (!homed) {
            phase = Phase::Ended;
            f->ExecuteCommand(static_cast<int>(veld::kCmdAppExit));
            return;
          }
          phase = Phase::Running;
          pressRun();
          return;
        case Phase::Running: {
          TakeControllerPositions(calls, answered);
          // A second of the display's polling after the run's box was answered.
          if (static_cast<int>(ends.size()) < started || veld::ctl_run_in_progress() ||
              QApplication::activeModalWidget() != nullptr)
            return;
          if (++settling < 50) return;
          settling = 0;
          RunEnd& end = ends.back();
          end.rows = {display->RowText(0), display->RowText(1), display->RowText(2)};
          for (size_t i = 0; i < 3; ++i) {
            end.offsets[i] = core->totalOffset[i];
            if (!answered[i].empty()) end.controller[i] = answered[i].back();
          }
          if (started < kRuns) {
            pressRun();
            return;
          }
          phase = Phase::Ended;
          f->ExecuteCommand(static_cast<int>(veld::kCmdAppExit));
          return;
        }
        case Phase::Ended:
          return;
      }
    });
    watch.start(20);
  };
  bool endedByItself = false;
  EXPECT_EQ(RunGuarded(application, {program}, hooks, &endedByItself, 120000), 0);
  EXPECT_TRUE(endedByItself) << "the program did not end by itself; boxes: " << ::testing::PrintToString(boxes);
  ASSERT_TRUE(homed) << "boxes: " << ::testing::PrintToString(boxes);
  ASSERT_EQ(ends.size(), static_cast<size_t>(kRuns)) << "boxes: " << ::testing::PrintToString(boxes);
  const double tolerance = veld::testing::CardPositionTolerance(kCardMachine);
  char text[256] = {};
  for (size_t run = 0; run < ends.size(); ++run) {
    SCOPED_TRACE("run " + std::to_string(run + 1));
    const RunEnd& end = ends[run];
    EXPECT_EQ(end.code, veld::kCtlNormalStop);
    EXPECT_EQ(end.box, veld::ctl_status_text(veld::kCtlNormalStop, text));
    for (size_t i = 0; i < 3; ++i) {
      SCOPED_TRACE("axis " + std::to_string(i));
      const std::optional<double> value = RowValue(end.rows[i]);
      ASSERT_TRUE(value.has_value()) << end.rows[i];
      EXPECT_NEAR(*value, kEnd[i], tolerance + kShown + kTruncated) << end.rows[i];
      ASSERT_FALSE(std::isnan(end.controller[i])) << "the controller's position was never read";
      EXPECT_NEAR(*value, end.controller[i] - end.offsets[i], kShown + kTruncated) << end.rows[i];
    }
  }
}

// A program whose fourth line is a long feed move (about twelve seconds at F10).
constexpr const char* kLongMoveProgram =
    "(A long feed move on its own line)\n"
    "G90 G20\n"
    "G1 X0.1 F10\n"
    "G1 X2\n"
    "G1 X0\n"
    "M30\n";
constexpr int kLongMoveLine = 3;  // 0-based
// The same shape with a shorter feed move on the fourth line (about 3.6 s at F10), for a test that
// runs the program to its end.
constexpr const char* kShortMoveProgram =
    "(A feed move on its own line)\n"
    "G90 G20\n"
    "G1 X0.1 F60\n"
    "G1 X0.7 F10\n"
    "G1 X0 F60\n"
    "M30\n";

// The long move's shape, with 30 short feed moves behind the fourth line (X0.1 to 0.4 at F10,
// 1.8 s): while that line runs, the moves behind it wait in the controller's move buffer.
std::string QueuedAheadProgram() {
  std::string text = "(A feed move with short moves queued behind it)\nG90 G20\nG1 X0.1 F10\nG1 X0.4\n";
  char line[32];
  for (int i = 1; i <= 30; ++i) {
    std::snprintf(line, sizeof line, "G1 X%.2f\n", 0.4 + 0.01 * i);
    text += line;
  }
  return text + "G0 X0\nM30\n";
}
// The moves of QueuedAheadProgram after the running line.
constexpr int kQueuedBehind = 30;

// A second client of the controller, on the card's fast link, as a support program reaches it.
vm::com::ComPtr<IDispatch> SecondClient() {
  vm::com::ComPtr<IDispatch> control;
  EXPECT_EQ(CoCreateInstance(veld::CLSID_VornController, nullptr, CLSCTX_ALL, veld::_DVornControllerCtrl::kIid,
                             control.ReleaseAndGetVoidAddress()),
            S_OK);
  if (!control) return control;
  EXPECT_EQ(vm::com::CallMethod(control.Get(), veld::vorn_dispid::SetTavrixPCI2FastLink,
                                {vm::com::Variant(SHORT{0}), vm::com::Variant(SHORT{0})}),
            S_OK);
  return control;
}

// The free entries of axis 0's move buffer the controller answers (-1 when it does not).
int MoveBufferFree(IDispatch* control) {
  vm::com::Variant free;
  if (control == nullptr || vm::com::GetProperty(control, veld::vorn_dispid::MoveBufferFree, &free,
                                                 {vm::com::Variant(SHORT{0})}) != S_OK)
    return -1;
  return free.vt == VT_I2 ? free.iVal : free.vt == VT_I4 ? static_cast<int>(free.lVal) : -1;
}

// The controller's own forward soft limit of X (axis 0), at a machine position.
void SetForwardSoftLimit(IDispatch* control, float machineX) {
  constexpr DISPID kSoftLimitForward = 1036;
  ASSERT_NE(control, nullptr);
  const vm::com::Variant axis(SHORT{0});
  ASSERT_EQ(vm::com::PutProperty(control, veld::vorn_dispid::SoftLimitMode, vm::com::Variant(SHORT{1}), {axis}), S_OK);
  ASSERT_EQ(vm::com::PutProperty(control, kSoftLimitForward, vm::com::Variant(machineX), {axis}), S_OK);
}

// Feed moves at F10 that the card blends, between rapid moves: while X runs from 0.1 to 0.9
// (4.8 s), Y still at its reference, the machine is in the feed moves of the fourth and fifth
// lines.
constexpr const char* kFeedBetweenRapidsProgram =
    "(Feed moves between rapid moves)\n"
    "G90 G20\n"
    "G0 X0.1\n"
    "G1 X0.5 F10\n"
    "G1 X0.9\n"
    "G0 Y0.5\n"
    "G0 X0 Y0\n"
    "M30\n";

// What a homed run of the long move's program ended with, when something was done to the card's
// driver while that move was in flight.
struct FaultInFlight {
  bool homed = false;
  bool acted = false;
  std::vector<std::string> boxes;
  int finalCode = -1;
  int stopLine = -1;
  bool homedAfter = true;
  bool homedPaneAfter = true;  // the status bar's "Homed"
  std::array<std::string, 3> rows;
  double secondsToEnd = -1;  // from the act to the run's end
  // With the session taken on after the fault: the controller calls made (and the seconds passed)
  // between the run's end and the next Run, the boxes of that Run, whether the Home after it
  // homed, and the status of the program's second run.
  int callsWhileStopped = -1;
  double secondsStopped = 0;
  std::vector<std::string> runBeforeHome;
  bool linkAfterRun = false;  // a driver program serves the card again once that Run was refused
  bool homedAgain = false;
  int secondCode = -1;
};

class VeldmarkCardFault : public VeldmarkCardRun {
 protected:
  // Whether the homing run the Home command started (begun once it was seen running) is over and
  // its box answered; homed then tells whether it homed.
  static bool HomingOver(veld::CtlCore* core, bool& begun, bool& homed) {
    if (veld::ctl_run_in_progress()) begun = true;
    if (!begun || veld::ctl_run_in_progress() || QApplication::activeModalWidget() != nullptr) return false;
    homed = (veld::ctl_status(core) & veld::kStHomed) != 0;
    return true;
  }
  // Stops (SIGSTOP) the driver's program that serves the card, until stopped is let go.
  static void StopTheDriver(std::unique_ptr<vm::testing::StoppedProcess>& stopped) {
    const std::optional<pid_t> driver = ServingDriver();
    ASSERT_TRUE(driver);
    stopped = std::make_unique<vm::testing::StoppedProcess>(*driver);
    ASSERT_TRUE(stopped->Stopped());
  }
  // Home, then the long move's program (or text, of the same shape): act runs once on the UI
  // thread when the machine reaches the long move's line. The program ends once the run is over, its box answered and a second of
  // the status polling has passed.
  // With takeOn, the session goes on after the fault run: three seconds later Run (F5, Enter), then
  // Home, then Run again to the program's end. beforeRun (when given) runs on the UI thread once the
  // machine is homed, before the run starts: a second client made there is on the card when act
  // runs, which a loaded computer may otherwise take longer to make than the running line lasts.
  FaultInFlight Run(const std::function<void(CMainFrame&)>& act, bool takeOn = false,
                    const char* text = kLongMoveProgram, const std::function<void()>& beforeRun = {}) {
    const std::string program = data_ + "LONGMOVE.NC";
    WriteText(program, text);
    FaultInFlight result;
    int argc = 0;
    vm::ui::Application application(argc, nullptr);
    enum class Phase { Homing, Running, RunBeforeHome, Rehoming, RunAgain, Ended } phase = Phase::Homing;
    bool homingBegun = false;
    bool runStarted = false;
    bool secondStarted = false;
    int settling = 0;
    std::size_t boxesBefore = 0;
    std::chrono::steady_clock::time_point actedAt;
    std::chrono::steady_clock::time_point stoppedAt;
    QTimer boxWatch;
    QObject::connect(&boxWatch, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      result.boxes.push_back(box->text().toStdString());
      if (phase == Phase::Running && runStarted && result.finalCode < 0) {
        result.finalCode = veld::ctl_status_code(veld::ctl_get_core());
        result.secondsToEnd = std::chrono::duration<double>(std::chrono::steady_clock::now() - actedAt).count();
      }
      if (phase == Phase::RunAgain && secondStarted && result.secondCode < 0)
        result.secondCode = veld::ctl_status_code(veld::ctl_get_core());
      box->accept();
    });
    boxWatch.start(10);
    QTimer watch;
    VeldmarkRunHooks hooks;
    hooks.shown = [&](CQOVA32App& app, CMainFrame& frame) {
      veld::CtlCore* core = app.Core();
      frame.resize(1024, 768);
      CWndPosView* display = dynamic_cast<CWndPos*>(frame.GetBar(FrameBar::Position))->View();
      // The Home command's dialog: Enter takes its default, Home.
      auto answerHome = [] {
        OnModalWindow([](QWidget* w) {
          auto* dialog = dynamic_cast<vm::ui::Dialog*>(w);
          if (dialog == nullptr || dynamic_cast<CDlgRefPt*>(&dialog->Model()) == nullptr) return false;
          QTest::keyClick(w, Qt::Key_Return);
          return true;
        });
      };
      // F5 opens the run-start dialog; Enter starts the run.
      auto pressRun = [f = &frame](bool* started) {
        OnModalWindow([started](QWidget* w) {
          if (dynamic_cast<veld::RunStartDialog*>(w) == nullptr) return false;
          QTest::keyClick(w, Qt::Key_Return);
          if (started != nullptr) *started = true;
          return true;
        });
        PressOnEditor(*f, QKeySequence(Qt::Key_F5));
      };
      answerHome();
      application.Post([f = &frame] { f->ExecuteCommand(cmd::kHome); });
      QObject::connect(&watch, &QTimer::timeout, [&, core, display, f = &frame, answerHome, pressRun] {
        const std::size_t calls = m_trace->TakeLines().size();
        if (phase == Phase::Running && result.finalCode >= 0 && result.callsWhileStopped >= 0)
          result.callsWhileStopped += static_cast<int>(calls);
        switch (phase) {
          case Phase::Homing:
            if (!HomingOver(core, homingBegun, result.homed)) return;
            if (!result.homed) {
              phase = Phase::Ended;
              f->ExecuteCommand(static_cast<int>(veld::kCmdAppExit));
              return;
            }
            phase = Phase::Running;
            if (beforeRun) beforeRun();
            pressRun(&runStarted);
            return;
          case Phase::Running:
            // On the long move's line, once the position display (a pass every 100 ms) has shown
            // the machine past that move's start: what it keeps after a fault is then of this move.
            if (runStarted && !result.acted && veld::ctl_run_in_progress() && core->stopLine == kLongMoveLine &&
                RowValue(display->RowText(0)).value_or(0.0) > 0.09) {
              result.acted = true;
              actedAt = std::chrono::steady_clock::now();
              act(*f);
            }
            if (result.finalCode < 0 || veld::ctl_run_in_progress() || QApplication::activeModalWidget() != nullptr)
              return;
            if (settling == 0) {
              result.callsWhileStopped = 0;
              stoppedAt = std::chrono::steady_clock::now();
            }
            if (++settling < (settlePolls_ > 0 ? settlePolls_ : takeOn ? 150 : 50)) return;
            result.stopLine = core->stopLine;
            result.homedAfter = (veld::ctl_status(core) & veld::kStHomed) != 0;
            result.homedPaneAfter = f->PaneEnabled(f->PaneIndex(kPaneHomed));
            result.rows = {display->RowText(0), display->RowText(1), display->RowText(2)};
            result.secondsStopped = std::chrono::duration<double>(std::chrono::steady_clock::now() - stoppedAt).count();
            if (!takeOn) {
              phase = Phase::Ended;
              f->ExecuteCommand(static_cast<int>(veld::kCmdAppExit));
              return;
            }
            phase = Phase::RunBeforeHome;
            boxesBefore = result.boxes.size();
            pressRun(nullptr);
            return;
          case Phase::RunBeforeHome:
            // The Run is refused with its box.
            if (result.boxes.size() == boxesBefore || veld::ctl_run_in_progress() ||
                QApplication::activeModalWidget() != nullptr)
              return;
            result.runBeforeHome.assign(result.boxes.begin() + static_cast<std::ptrdiff_t>(boxesBefore), result.boxes.end());
            result.linkAfterRun = ServingDriver().has_value();
            phase = Phase::Rehoming;
            homingBegun = false;
            answerHome();
            application.Post([f] { f->ExecuteCommand(cmd::kHome); });
            return;
          case Phase::Rehoming:
            if (!HomingOver(core, homingBegun, result.homedAgain)) return;
            if (!result.homedAgain) {
              phase = Phase::Ended;
              f->ExecuteCommand(static_cast<int>(veld::kCmdAppExit));
              return;
            }
            phase = Phase::RunAgain;
            pressRun(&secondStarted);
            return;
          case Phase::RunAgain:
            if (result.secondCode < 0 || veld::ctl_run_in_progress() || QApplication::activeModalWidget() != nullptr)
              return;
            phase = Phase::Ended;
            f->ExecuteCommand(static_cast<int>(veld::kCmdAppExit));
            return;
          case Phase::Ended:
            return;
        }
      });
      watch.start(20);
    };
    bool endedByItself = false;
    EXPECT_EQ(RunGuarded(application, {program}, hooks, &endedByItself, takeOn ? 180000 : 90000), 0);
    EXPECT_TRUE(endedByItself) << "the program did not end by itself; boxes: " << ::testing::PrintToString(result.boxes);
    return result;
  }
  // The status polls (20 ms apart) the program runs on after the fault run's end (0: as takeOn says).
  int settlePolls_ = 0;
};

// The card's driver killed while a move is in flight, through the real run thread: the run stops
// with the communications error at the line that was running, the machine reads not homed, and
// the position display keeps the last position the controller gave (not the dead card's zeros).
// While the controller is lost it is asked again about once a second; the next Run makes the link
// again (the driver's program started again, the card loaded and configured as at the start) and
// asks for Home, which homes, after which the program runs to its end. The loss and the recovery
// are each logged once. (Real time: two homings, the link made again and the moves of the program,
// about 25 s.)
TEST_F(VeldmarkCardFault, ADriverKilledWithAMoveInFlightStopsAtThatLineAndTheNextRunReopensTheLinkAndAsksForHome) {
  veld::testing::LogLines log;
  const FaultInFlight run = Run([this](CMainFrame&) { KillDriver(); }, true, kShortMoveProgram);
  ASSERT_TRUE(run.homed) << ::testing::PrintToString(run.boxes);
  ASSERT_TRUE(run.acted) << ::testing::PrintToString(run.boxes);
  char text[256] = {};
  const std::string commsError = veld::ctl_status_text(22, text);
  EXPECT_EQ(run.finalCode, 22);
  ASSERT_FALSE(run.boxes.empty());
  EXPECT_EQ(run.boxes.front(), commsError);
  EXPECT_EQ(run.stopLine, kLongMoveLine);
  EXPECT_FALSE(run.homedAfter);
  EXPECT_FALSE(run.homedPaneAfter);
  // X had passed 0.1 of the program (the third line's end) on its way to 0.7.
  const std::optional<double> x = RowValue(run.rows[0]);
  ASSERT_TRUE(x.has_value()) << run.rows[0];
  EXPECT_GT(*x, 0.09) << run.rows[0];
  EXPECT_LT(*x, 0.7) << run.rows[0];
  // About once a second (before: every pass of every thread, some 250 calls a second).
  EXPECT_GT(run.secondsStopped, 2.5);
  EXPECT_LE(run.callsWhileStopped, static_cast<int>(run.secondsStopped) + 2) << run.secondsStopped << " s";

  EXPECT_EQ(run.runBeforeHome, std::vector<std::string>{"The Machine must be homed first."});
  EXPECT_TRUE(run.linkAfterRun) << "the refused Run did not start the card's driver again";
  EXPECT_TRUE(run.homedAgain) << ::testing::PrintToString(run.boxes);
  EXPECT_EQ(run.secondCode, veld::kCtlNormalStop) << ::testing::PrintToString(run.boxes);
  const std::vector<std::string> expectedBoxes{commsError, "The Machine must be homed first.",
                                               veld::ctl_status_text(veld::kCtlNormalStop, text)};
  EXPECT_EQ(run.boxes, expectedBoxes);
  const std::vector<std::string> lines = log.All();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "The controller does not answer (1084)"), 1)
      << ::testing::PrintToString(lines);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "The controller answers again"), 1);
}

// The card's driver stopped (SIGSTOP) while a move is in flight, and the operator presses Stop:
// the run ends within the driver's request time-out (5 s) and a few seconds, at the line that was
// running, instead of waiting out the time-out on every call of the stop. (Before, it ran on for
// minutes; the bound here only tells a hang from an end.)
TEST_F(VeldmarkCardFault, ADriverStoppedWithAMoveInFlightEndsTheRunAndStopWorks) {
  std::unique_ptr<vm::testing::StoppedProcess> stopped;
  const FaultInFlight run = Run([&](CMainFrame& frame) {
    StopTheDriver(stopped);
    frame.ExecuteCommand(kCmdStop);
  });
  stopped.reset();
  ASSERT_TRUE(run.homed) << ::testing::PrintToString(run.boxes);
  ASSERT_TRUE(run.acted) << ::testing::PrintToString(run.boxes);
  EXPECT_GE(run.secondsToEnd, 0);
  EXPECT_LT(run.secondsToEnd, 15) << "the run did not end within the time-out and a few seconds";
  ASSERT_EQ(run.boxes.size(), 1u) << ::testing::PrintToString(run.boxes);
  EXPECT_EQ(run.stopLine, kLongMoveLine);
}

// The card's driver stopped (SIGSTOP) while a move is in flight, and nobody presses Stop: the
// first call that times out ends the run within the driver's request time-out and a few seconds,
// at the line that was running, and the operator reads the controller's error (before, the run
// ended with "Communications Error!" alone, and the time-out was never shown).
TEST_F(VeldmarkCardFault, ADriverStoppedWithAMoveInFlightEndsTheRunWithTheControllersError) {
  std::unique_ptr<vm::testing::StoppedProcess> stopped;
  const FaultInFlight run = Run([&](CMainFrame&) { StopTheDriver(stopped); });
  stopped.reset();
  ASSERT_TRUE(run.homed) << ::testing::PrintToString(run.boxes);
  ASSERT_TRUE(run.acted) << ::testing::PrintToString(run.boxes);
  EXPECT_GE(run.secondsToEnd, 0);
  EXPECT_LT(run.secondsToEnd, 15) << "the run did not end within the time-out and a few seconds";
  EXPECT_EQ(run.finalCode, veld::kCtlControllerError);
  EXPECT_EQ(run.boxes, std::vector<std::string>{"The controller does not answer.\nController error 1092: Timeout on ICM ( Host RX )\n"
                                                 "The controller may still hold moves of this run."});
  EXPECT_EQ(run.stopLine, kLongMoveLine);
}

// The card's driver stopped (SIGSTOP) while a move is in flight, with a move queued behind it, and
// let go three seconds after the run ended on the time-out, veldmark still running: from the first
// positions a second client reads then on, no axis moves more than a thousandth of an inch (before,
// the card ran on with the rest of the move until veldmark's once-a-second probe halted it).
TEST_F(VeldmarkCardFault, ADriverLetGoAfterTheRunEndedOnItsTimeOutMovesNothingOfThatRun) {
  std::unique_ptr<vm::testing::StoppedProcess> stopped;
  std::thread watcher;
  std::atomic<bool> continued{false};
  std::atomic<int> ready{0};
  std::atomic<int> driverStopped{0};
  std::vector<std::array<double, 3>> seen;
  settlePolls_ = 450;  // veldmark runs on 9 s after the run's end
  const FaultInFlight run = Run([&](CMainFrame&) {
    // The second client is on the card before the driver stops, and reads as soon as it runs again.
    watcher = std::thread([&] {
      vm::com::ComPtr<IDispatch> control = SecondClient();
      ready.store(control ? 1 : -1);
      if (!control) return;
      while (driverStopped.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (driverStopped.load() < 0) return;
      std::this_thread::sleep_for(std::chrono::seconds(1));
      while (veld::ctl_run_in_progress()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      std::this_thread::sleep_for(std::chrono::seconds(3));
      continued.store(stopped->Continue());
      for (int n = 0; n < 60; ++n) {
        std::array<double, 3> at{};
        bool answered = true;
        for (short axis = 0; axis < 3; ++axis) {
          vm::com::Variant value;
          answered = answered && vm::com::GetProperty(control.Get(), veld::vorn_dispid::Pos, &value,
                                                      {vm::com::Variant(SHORT{axis})}) == S_OK &&
                     value.vt == VT_R4;
          if (answered) at[static_cast<size_t>(axis)] = value.fltVal;
        }
        if (answered) seen.push_back(at);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    });
    while (ready.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (ready.load() > 0) StopTheDriver(stopped);
    driverStopped.store(stopped && stopped->Stopped() ? 1 : -1);
  });
  if (watcher.joinable()) watcher.join();
  stopped.reset();
  ASSERT_TRUE(run.homed) << ::testing::PrintToString(run.boxes);
  ASSERT_TRUE(run.acted) << ::testing::PrintToString(run.boxes);
  EXPECT_EQ(run.finalCode, veld::kCtlControllerError);
  EXPECT_EQ(run.stopLine, kLongMoveLine);
  EXPECT_TRUE(continued.load());
  ASSERT_GT(seen.size(), 20u);
  for (size_t axis = 0; axis < 3; ++axis) {
    double most = 0;
    for (const auto& at : seen) most = std::max(most, std::fabs(at[axis] - seen.front()[axis]));
    EXPECT_LE(most, 0.001) << "axis " << axis << " moved on from " << seen.front()[axis];
  }
}

// A soft limit set on the controller (as a support program would set it) and crossed during the
// long move: the run stops at that line, and the operator reads the controller's soft-limit error,
// the first of the run (not the refusal of a later move that it leads to).
TEST_F(VeldmarkCardFault, ASoftLimitOfTheControllerCrossedMidProgramStopsAtThatLineWithItsText) {
  vm::com::ComPtr<IDispatch> control;
  const FaultInFlight run = Run([&](CMainFrame&) {
    control = SecondClient();
    // X (axis 0) is on its way from machine 2.1 to 4 (the work offset is 2).
    SetForwardSoftLimit(control.Get(), 3.0f);
  });
  control.Reset();
  ASSERT_TRUE(run.homed) << ::testing::PrintToString(run.boxes);
  ASSERT_TRUE(run.acted) << ::testing::PrintToString(run.boxes);
  EXPECT_EQ(run.finalCode, veld::kCtlControllerError);
  EXPECT_EQ(run.boxes, std::vector<std::string>{"Controller error 10003 on Axis 0: Forward soft limit hit"});
  EXPECT_EQ(run.stopLine, kLongMoveLine);
}

// The moves behind the running line wait in the controller's move buffer: a second client reads
// at least as many entries taken as there are moves behind (before, 63 or 64 free: one move at a
// time), and the program runs to its end.
TEST_F(VeldmarkCardFault, TheMovesBehindTheRunningLineWaitInTheControllersMoveBuffer) {
  int free = -1;
  vm::com::ComPtr<IDispatch> control;
  const FaultInFlight run = Run([&](CMainFrame&) { free = MoveBufferFree(control.Get()); }, false,
                                QueuedAheadProgram().c_str(), [&] { control = SecondClient(); });
  control.Reset();
  ASSERT_TRUE(run.homed) << ::testing::PrintToString(run.boxes);
  ASSERT_TRUE(run.acted) << ::testing::PrintToString(run.boxes);
  EXPECT_GE(free, 0);
  // 64 entries; the running move and the 30 behind it (the last rapid may be queued too).
  EXPECT_LE(free, 64 - 1 - kQueuedBehind) << "free entries while line " << kLongMoveLine + 1 << " ran";
  EXPECT_EQ(run.boxes, std::vector<std::string>{"Normal Program Stop"});
}

// The controller refuses to go on (its own soft limit, set inside the running line's travel) with
// the short moves behind that line in its move buffer: the run stops at the running line, not at a
// line queued behind it, with the controller's text, and the position display shows where the
// controller says X is, inside the running line's travel (where X stands depends on when the
// limit came: the controller stops at once when the moves it holds end past it).
TEST_F(VeldmarkCardFault, ARefusalWithMovesQueuedBehindStopsAtTheRunningLineWhereTheControllerStopped) {
  vm::com::ComPtr<IDispatch> control;
  int free = -1;
  const FaultInFlight run = Run(
      [&](CMainFrame&) {
        free = MoveBufferFree(control.Get());
        // X runs from machine 2.1 to 2.4 (the work offset is 2).
        SetForwardSoftLimit(control.Get(), 2.3f);
      },
      false, QueuedAheadProgram().c_str(), [&] { control = SecondClient(); });
  vm::com::Variant controllerX;
  const HRESULT read = control ? vm::com::GetProperty(control.Get(), veld::vorn_dispid::Pos, &controllerX,
                                                      {vm::com::Variant(SHORT{0})})
                               : E_FAIL;
  control.Reset();
  ASSERT_TRUE(run.homed) << ::testing::PrintToString(run.boxes);
  ASSERT_TRUE(run.acted) << ::testing::PrintToString(run.boxes);
  EXPECT_LE(free, 64 - 1 - kQueuedBehind);
  EXPECT_EQ(run.finalCode, veld::kCtlControllerError);
  EXPECT_EQ(run.boxes, std::vector<std::string>{"Controller error 10003 on Axis 0: Forward soft limit hit"});
  EXPECT_EQ(run.stopLine, kLongMoveLine);
  const std::optional<double> x = RowValue(run.rows[0]);
  ASSERT_TRUE(x.has_value()) << run.rows[0];
  EXPECT_GT(*x, 0.1) << run.rows[0];
  EXPECT_LT(*x, 0.4) << run.rows[0];
  ASSERT_EQ(read, S_OK);
  ASSERT_EQ(controllerX.vt, VT_R4);
  // Machine X less the work offset (2), as the display shows it.
  EXPECT_NEAR(*x, controllerX.fltVal - 2.0, kShown + kTruncated) << run.rows[0];
}

// Where X and Y are and how fast X and Y go, as a second client reads them in a loop on a thread of
// its own (machine coordinates; inches and inches a second).
struct AxisSample {
  double x = 0, y = 0, vx = 0, vy = 0;
};
class AxisPoller {
 public:
  void Start() {
    thread_ = std::thread([this] {
      vm::com::ComPtr<IDispatch> control = SecondClient();
      if (!control) return;
      auto read = [&](DISPID id, short axis) {
        vm::com::Variant value;
        if (vm::com::GetProperty(control.Get(), id, &value, {vm::com::Variant(SHORT{axis})}) != S_OK) return 0.0;
        return value.vt == VT_R4 ? static_cast<double>(value.fltVal) : value.vt == VT_R8 ? value.dblVal : 0.0;
      };
      while (!stop_.load()) {
        const AxisSample sample{read(veld::vorn_dispid::Pos, 0), read(veld::vorn_dispid::Pos, 1),
                                read(veld::vorn_dispid::Vel, 0), read(veld::vorn_dispid::Vel, 1)};
        std::lock_guard hold(lock_);
        samples_.push_back(sample);
      }
    });
  }
  std::vector<AxisSample> Stop() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
    std::lock_guard hold(lock_);
    return samples_;
  }

 private:
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::vector<AxisSample> samples_;
};

// Collinear feed moves along X at F20 pass their joints (work X0.25 and X0.5; the contouring
// decision classes the moves after them as blends) without X slowing down: X's speed stays above
// half the feed from X0.2 to X0.7. The corner at X0.75, where Y starts (a stop by the decision),
// is not rounded: Y leaves its start only once X stands at its end, and while Y moves X stays
// there. (A stand at the corner lasts a few of the controller's samples, shorter than a reading
// of four values by the second client on a loaded computer: the speed is not read there.)
// (Before, X stood still 0.1 s at each joint: one move in the controller at a time.) The
// controller answers machine coordinates: X the work's plus 2; Y stays at its reference (0)
// until the corner.
TEST_F(VeldmarkCardFault, CollinearMovesPassTheirJointsWithoutSlowingAndACornerStops) {
  constexpr const char* kJointsProgram =
      "(Collinear feed moves along X, then a corner)\n"
      "G90 G20\n"
      "G1 X0.1 F20\n"
      "G1 X0.25\n"
      "G1 X0.5\n"
      "G1 X0.75\n"
      "G1 Y0.25\n"
      "G0 X0 Y0\n"
      "M30\n";
  AxisPoller poller;
  const FaultInFlight run = Run([&](CMainFrame&) { poller.Start(); }, false, kJointsProgram);
  const std::vector<AxisSample> samples = poller.Stop();
  ASSERT_TRUE(run.homed) << ::testing::PrintToString(run.boxes);
  ASSERT_TRUE(run.acted) << ::testing::PrintToString(run.boxes);
  EXPECT_EQ(run.boxes, std::vector<std::string>{"Normal Program Stop"});
  const double feed = 20.0 / 60.0;
  const double count = 1.0 / 2000;  // X's and Y's counts (SPU 2000)
  int through = 0;
  double slowest = feed;
  int onYMove = 0;
  double farthestOff = 0;  // from X's end while Y moved from its start
  for (const AxisSample& s : samples) {
    if (s.x > 2.2 && s.x < 2.7 && std::fabs(s.y) <= count) {
      ++through;
      slowest = std::min(slowest, std::fabs(s.vx));
    }
    // On the Y move: machine Y from its reference (0) to the work's Y0.25 (machine -3.75, the
    // work offset is -4); the rapid back to machine -4 lies beyond.
    if (s.y < -2 * count && s.y > -3.75 + 2 * count) {
      ++onYMove;
      farthestOff = std::max(farthestOff, std::fabs(s.x - 2.75));
    }
  }
  std::ostringstream seen;
  for (size_t i = 0; i < samples.size(); i += std::max<size_t>(1, samples.size() / 20))
    seen << " (" << samples[i].x << " " << samples[i].y << " " << samples[i].vx << " " << samples[i].vy << ")";
  ASSERT_GT(through, 20) << "too few readings while X went through its joints; " << samples.size()
                         << " readings:" << seen.str();
  EXPECT_GT(slowest, feed / 2) << "X slowed to " << slowest << " in/s at a blended joint";
  ASSERT_GT(onYMove, 5) << "too few readings while Y moved; " << samples.size() << " readings:" << seen.str();
  EXPECT_LE(farthestOff, 2 * count) << "Y moved with X " << farthestOff << " in from its end: the corner was rounded";
}

// X's drive switched off by a second client (as an amplifier fault or an opened enable chain does)
// with the short moves behind the running line in the controller's move buffer: the controller
// drops them all. The run stops with the controller's text at the running line, the text goes to
// the Faults log once, and nothing moves after it (X rests
// inside the running line's travel, machine 2.1 to 2.4). (Before, "Normal Program Stop".)
TEST_F(VeldmarkCardFault, ADriveSwitchedOffWithMovesQueuedBehindStopsAtTheRunningLineWithTheControllersText) {
  veld::testing::LogLines log;
  AxisPoller poller;
  vm::com::ComPtr<IDispatch> control;
  const FaultInFlight run = Run(
      [&](CMainFrame&) {
        ASSERT_EQ(vm::com::PutProperty(control.Get(), veld::vorn_dispid::DriveEnable, vm::com::Variant(false),
                                       {vm::com::Variant(SHORT{0})}),
                  S_OK);
        poller.Start();
      },
      false, QueuedAheadProgram().c_str(), [&] { control = SecondClient(); });
  control.Reset();
  const std::vector<AxisSample> samples = poller.Stop();
  ASSERT_TRUE(run.homed) << ::testing::PrintToString(run.boxes);
  ASSERT_TRUE(run.acted) << ::testing::PrintToString(run.boxes);
  const std::string text = "Controller error 40: Drive is not enabled";
  EXPECT_EQ(run.finalCode, veld::kCtlControllerError);
  EXPECT_EQ(run.boxes, std::vector<std::string>{text});
  EXPECT_EQ(run.stopLine, kLongMoveLine);
  const std::vector<std::string> logged = log.All();
  EXPECT_EQ(std::count(logged.begin(), logged.end(), text), 1) << ::testing::PrintToString(logged);
  const std::vector<std::string> written = log.FileLines();
  EXPECT_NE(std::find(written.begin(), written.end(), "Error     \t" + text), written.end()) << ::testing::PrintToString(written);
  ASSERT_GT(samples.size(), 20u);
  const AxisSample& last = samples.back();
  EXPECT_GT(last.x, 2.1);
  EXPECT_LT(last.x, 2.4);
  for (size_t i = samples.size() / 2; i < samples.size(); ++i) {
    EXPECT_EQ(samples[i].x, last.x) << "X moved after the run (reading " << i << " of " << samples.size() << ")";
    if (samples[i].x != last.x) break;
  }
}

// Stop pressed while the running line has the short moves behind it in the controller's move
// buffer: the run ends at that line with the operator's stop, and nothing moves after it (none of
// the moves that were queued behind runs): X, as a second client reads it on, rests short of the
// line's end (machine 2.4) through the second after the run ended.
TEST_F(VeldmarkCardFault, StopWithMovesQueuedBehindEndsAtTheRunningLineAndNothingMovesAfterIt) {
  AxisPoller poller;
  const FaultInFlight run = Run(
      [&](CMainFrame& frame) {
        poller.Start();
        frame.ExecuteCommand(kCmdStop);
      },
      false, QueuedAheadProgram().c_str());
  const std::vector<AxisSample> samples = poller.Stop();
  ASSERT_TRUE(run.homed) << ::testing::PrintToString(run.boxes);
  ASSERT_TRUE(run.acted) << ::testing::PrintToString(run.boxes);
  char text[256] = {};
  EXPECT_EQ(run.finalCode, veld::kCtlOperatorStop);
  EXPECT_EQ(run.boxes, std::vector<std::string>{veld::ctl_status_text(veld::kCtlOperatorStop, text)});
  EXPECT_EQ(run.stopLine, kLongMoveLine);
  ASSERT_GT(samples.size(), 20u);
  // The last quarter of the readings came after the run had ended and settled (a second).
  const AxisSample& last = samples.back();
  EXPECT_LT(last.x, 2.4) << "X went on past the running line's end";
  for (size_t i = samples.size() * 3 / 4; i < samples.size(); ++i) {
    EXPECT_EQ(samples[i].x, last.x) << "X moved after the stop (reading " << i << " of " << samples.size() << ")";
    if (samples[i].x != last.x) break;
  }
}

// While the card runs feed moves at F10, both displays of the feed rate show that feed: the
// machine status strip's FR 10.0 and the machine information window's Feed 10.00, the moves'
// programmed feed, never the rapid mark or the rapid rate of the moves after them. Which move runs
// is told by where the controller says the axes are, as the position poll reads them every 100 ms
// (later on a loaded computer): X between 0.12 and 0.8 with Y at its reference (machine 0, where
// the Home left it) is inside the feed moves, and the way back to X0 Y0 moves Y. The watch counts
// what the displays showed only once a later reading still finds the machine in the feed moves
// (FeedSamples). (Real time: a homing and the program's moves, about 15 s.)
TEST_F(VeldmarkCardFault, TheFeedDisplaysShowTheFeedOfTheMovesTheCardRuns) {
  std::unique_ptr<FeedWatch> watch;
  const FaultInFlight run = Run(
      [&](CMainFrame& frame) {
        watch = std::make_unique<FeedWatch>(frame, [](const veld::CtlCore& core) {
          const double x = core.axes[0].pos - core.totalOffset[0];
          return x > 0.12 && x < 0.80 && std::fabs(core.axes[1].pos) < 0.01;
        });
      },
      false, kFeedBetweenRapidsProgram);
  ASSERT_TRUE(run.homed) << ::testing::PrintToString(run.boxes);
  ASSERT_TRUE(run.acted) << ::testing::PrintToString(run.boxes);
  char text[256] = {};
  EXPECT_EQ(run.boxes, std::vector<std::string>{veld::ctl_status_text(veld::kCtlNormalStop, text)});
  ASSERT_TRUE(watch != nullptr);
  ASSERT_FALSE(watch->Samples().empty()) << "the feed moves were never seen for two passes";
  const FeedShown expected{"10.0", "10.00  "};
  for (const FeedShown& shown : watch->Samples()) EXPECT_EQ(shown, expected);
}

// Before the Home command the run is refused with the text that says why, and the program stays
// usable: it ends by itself with no run left behind.
TEST_F(VeldmarkCardRun, ARunBeforeTheHomeCommandIsRefusedWithItsReason) {
  int argc = 0;
  vm::ui::Application application(argc, nullptr);
  bool runStarted = false;
  bool exited = false;
  std::vector<std::string> boxes;
  QTimer boxWatch;
  AnswerMessageBoxes(boxWatch, boxes);
  QTimer poll;
  VeldmarkRunHooks hooks;
  hooks.shown = [&](CQOVA32App& app, CMainFrame& frame) {
    veld::CtlCore* core = app.Core();
    EXPECT_EQ(veld::ctl_status(core) & veld::kStHomed, 0u);
    // The demonstration mill lets the operator override feed and spindle speed, as on the
    // simulation: the panel's knobs and the override keys are on.
    EXPECT_EQ(core->pendingWork.load() & veld::kPwOverridesOff, 0u);
    OnModalWindow([&](QWidget* w) {
      if (dynamic_cast<veld::RunStartDialog*>(w) == nullptr) return false;
      QTest::keyClick(w, Qt::Key_Return);
      runStarted = true;
      return true;
    });
    application.Post([f = &frame] { PressOnEditor(*f, QKeySequence(Qt::Key_F5)); });
    ExitWhenTheRunIsOver(poll, frame, [&] {
      exited = runStarted && !boxes.empty() && QApplication::activeModalWidget() == nullptr;
      return exited;
    });
  };
  RunToItsOwnEnd(application, {program_}, hooks);
  EXPECT_TRUE(runStarted);
  EXPECT_TRUE(exited);
  EXPECT_EQ(boxes, std::vector<std::string>{"The Machine must be homed first."});
  EXPECT_FALSE(veld::ctl_run_in_progress());
}

// Feed Hold on the operator panel during a long feed move suspends the card's axes: X comes to
// rest within its deceleration distance at the move's feed and the way of the request from the
// panel through the run and service threads to the card (half a second, at most, on a loaded
// machine), stays there while held, and Cycle Start on the panel finishes the move where the
// program says. Where X rests is what the controller answers. The move takes 4 s of real time at
// its feed.
class VeldmarkCardHold : public VeldmarkCardRun {
 protected:
  // The program (its second line the long move, the first line G91) held and resumed as above;
  // X ends travel from where it began.
  void HoldAndResume(const std::string& text, double travel);
};

TEST_F(VeldmarkCardHold, FeedHoldOnThePanelSuspendsTheMoveAndCycleStartEndsItWhereTheProgramSays) {
  HoldAndResume("G91 G20\nG1 X2 F30\nM30\n", 2.0);
}

// The same with 20 short moves behind the long one, in the controller's move buffer when the hold
// comes: the hold stops the long move at its line, and Cycle Start runs it and every move behind it.
TEST_F(VeldmarkCardHold, FeedHoldWithMovesQueuedBehindHoldsAtTheRunningLineAndCycleStartRunsThemAll) {
  std::string text = "G91 G20\nG1 X2 F30\n";
  for (int i = 0; i < 20; ++i) text += "G1 X0.01\n";
  HoldAndResume(text + "M30\n", 2.2);
}

void VeldmarkCardHold::HoldAndResume(const std::string& text, double travel) {
  const std::string program = data_ + "LONGMOVE.NC";
  WriteText(program, text);
  const double tolerance = veld::testing::CardPositionTolerance(kCardMachine);
  // X's deceleration on the card (inches per second squared) and the move's feed (inches per second).
  const double decel = std::stod(vm::profile::GetProfileString(kCardMachine / "VELD4K.INI", "TVXConfig", "Decel", "20"));
  const double speed = 30.0 / 60.0;
  const double stoppingDistance = speed * speed / (2 * decel) + speed * 0.5;
  int argc = 0;
  vm::ui::Application application(argc, nullptr);
  enum class Phase { Homing, Moving, Holding, Held, Resumed, Ended } phase = Phase::Homing;
  bool homingBegun = false;
  bool homed = false;
  double start = 0, atHold = 0, held = 0, end = 0, drift = 0;
  std::optional<double> last;
  int same = 0, heldAnswers = 0;
  std::string prompt;
  std::vector<std::string> boxes;
  QTimer watch;
  VeldmarkRunHooks hooks;
  hooks.shown = [&](CQOVA32App& app, CMainFrame& frame) {
    veld::CtlCore* core = app.Core();
    auto* bar = dynamic_cast<veld::CDlgMsg*>(frame.GetBar(FrameBar::Message));
    auto* panelBar = dynamic_cast<CPanelBar*>(frame.GetBar(FrameBar::Panel));
    ASSERT_TRUE(bar != nullptr && panelBar != nullptr && panelBar->Panel() != nullptr);
    CDlgPanel* panel = panelBar->Panel();
    OnModalWindow([&](QWidget* w) {
      auto* dialog = dynamic_cast<vm::ui::Dialog*>(w);
      if (dialog == nullptr || dynamic_cast<CDlgRefPt*>(&dialog->Model()) == nullptr) return false;
      QTest::keyClick(w, Qt::Key_Return);
      return true;
    });
    application.Post([f = &frame] { f->ExecuteCommand(cmd::kHome); });
    QObject::connect(&watch, &QTimer::timeout, [&, core, f = &frame, bar, panel] {
      // The positions of X the controller answered since the last look.
      std::array<std::vector<double>, 3> answered;
      TakeControllerPositions(m_trace->TakeLines(), answered);
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        boxes.push_back(box->text().toStdString());
        box->accept();
        return;
      }
      // Whether X has answered the same position for a tenth of a second or more.
      auto resting = [&] {
        for (double x : answered[0]) {
          same = last.has_value() && x == *last ? same + 1 : 0;
          last = x;
        }
        return same >= 10;
      };
      const std::uint32_t status = veld::ctl_status(core);
      switch (phase) {
        case Phase::Homing:
          if (veld::ctl_run_in_progress()) homingBegun = true;
          if (!homingBegun || veld::ctl_run_in_progress() || QApplication::activeModalWidget() != nullptr) return;
          homed = (status & veld::kStHomed) != 0;
          if (!homed) {
            phase = Phase::Ended;
            f->ExecuteCommand(static_cast<int>(veld::kCmdAppExit));
            return;
          }
          start = core->axes[0].pos;
          phase = Phase::Moving;
          OnModalWindow([&](QWidget* w) {
            if (dynamic_cast<veld::RunStartDialog*>(w) == nullptr) return false;
            QTest::keyClick(w, Qt::Key_Return);
            return true;
          });
          PressOnEditor(*f, QKeySequence(Qt::Key_F5));
          return;
        case Phase::Moving:
          if (!veld::ctl_run_in_progress() || answered[0].empty() || answered[0].back() < start + 0.3) return;
          atHold = answered[0].back();
          QTest::mouseClick(panel->Button(kIdFeedHold), Qt::LeftButton);
          phase = Phase::Holding;
          return;
        case Phase::Holding:
          // The hold is shown and X has come to rest.
          if (!resting() || (status & veld::kStPaused) == 0 || !bar->ContinueButton()->isVisible()) return;
          held = *last;
          prompt = bar->MessageButton()->State().Text();
          phase = Phase::Held;
          return;
        case Phase::Held:
          for (double x : answered[0]) drift = std::max(drift, std::fabs(x - held));
          heldAnswers += static_cast<int>(answered[0].size());
          if (heldAnswers < 20) return;
          QTest::mouseClick(panel->Button(kIdCycleStart), Qt::LeftButton);
          same = 0;
          phase = Phase::Resumed;
          return;
        case Phase::Resumed:
          // The run is over and X rests on its end count.
          if (!resting() || boxes.empty() || veld::ctl_run_in_progress()) return;
          end = *last;
          phase = Phase::Ended;
          f->ExecuteCommand(static_cast<int>(veld::kCmdAppExit));
          return;
        case Phase::Ended:
          return;
      }
    });
    watch.start(10);
  };
  bool endedByItself = false;
  EXPECT_EQ(RunGuarded(application, {program}, hooks, &endedByItself, 90000), 0);
  EXPECT_TRUE(endedByItself) << "the program did not end by itself; boxes: " << ::testing::PrintToString(boxes);
  ASSERT_TRUE(homed) << "boxes: " << ::testing::PrintToString(boxes);
  ASSERT_EQ(phase, Phase::Ended) << "the hold never showed";
  EXPECT_GE(held, atHold);
  EXPECT_LE(held - atHold, stoppingDistance) << "held at " << held << " after Feed Hold at " << atHold;
  EXPECT_LE(drift, tolerance);
  EXPECT_EQ(prompt.rfind("Feedhold at Line 2", 0), 0u) << prompt;
  EXPECT_EQ(boxes, std::vector<std::string>{"Normal Program Stop"});
  EXPECT_NEAR(end, start + travel, tolerance);
}


// A session on the card as a machinist takes it: a Home first, then the steps in their order, each
// once the one before it has ended and the machine rests. A run is F5 and Enter on one program; a
// held run is held on the panel once X has run from X0 to 0.3 in the line that moves it and,
// once X rests there, ended (Stop) or resumed (Cycle Start on the panel); a paused run is paused
// with the Pause key at the same place. Where the machine is comes from what the controller
// answered (work coordinates: less the offsets).
enum class CardStep { Home, Run, HoldThenPanelStop, HoldThenStopKey, PauseThenCycleStart };

struct CardStepSeen {
  std::vector<std::string> boxes;
  bool homed = false;             // a Home: it homed
  std::string prompt;             // a held or paused run: the line the message bar showed
  std::array<double, 3> atRest{};  // where the machine rested while held or paused
  double restDrift = -1;          // the most an axis moved from there until the operator went on
  std::array<double, 3> end{};    // where the machine rests once the step is over
  double endDrift = -1;           // the most an axis moved from there through the second after
};

class VeldmarkCardSession : public VeldmarkCardRun {
 protected:
  std::vector<CardStepSeen> Session(const std::string& text, const std::vector<CardStep>& steps);
};

std::vector<CardStepSeen> VeldmarkCardSession::Session(const std::string& text, const std::vector<CardStep>& steps) {
  const std::string program = data_ + "SESSION.NC";
  WriteText(program, text);
  std::vector<CardStepSeen> seen(steps.size() + 1);  // the first Home, then the steps
  int argc = 0;
  vm::ui::Application application(argc, nullptr);
  enum class Phase { Start, Begun, Acted, Resting, Ending, Settling, Ended } phase = Phase::Start;
  size_t at = 0;  // the step under way (0: the first Home)
  int polls = 0;
  int same = 0;   // answers in a row that found every axis where it was
  std::array<double, 3> last{};
  std::array<double, 3> offsets{};
  std::array<double, 3> restedAt{};  // machine coordinates
  bool fromZero = false;
  QTimer watch;
  VeldmarkRunHooks hooks;
  hooks.shown = [&](CQOVA32App& app, CMainFrame& frame) {
    veld::CtlCore* core = app.Core();
    auto* bar = dynamic_cast<veld::CDlgMsg*>(frame.GetBar(FrameBar::Message));
    auto* panelBar = dynamic_cast<CPanelBar*>(frame.GetBar(FrameBar::Panel));
    ASSERT_TRUE(bar != nullptr && panelBar != nullptr && panelBar->Panel() != nullptr);
    CDlgPanel* panel = panelBar->Panel();
    QObject::connect(&watch, &QTimer::timeout, [&, core, f = &frame, bar, panel] {
      std::array<std::vector<double>, 3> answered;
      TakeControllerPositions(m_trace->TakeLines(), answered);
      for (size_t a = 0; a < 3; ++a) {
        for (double p : answered[a]) {
          same = p == last[a] ? same + 1 : 0;
          last[a] = p;
        }
      }
      if (phase == Phase::Ended) return;
      CardStepSeen& now = seen[at];
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        now.boxes.push_back(box->text().toStdString());
        box->accept();
        return;
      }
      const CardStep step = at == 0 ? CardStep::Home : steps[at - 1];
      const bool resting = same >= 30;  // ten answers of each axis
      auto work = [&](size_t a) { return last[a] - offsets[a]; };
      auto drift = [&](const std::array<double, 3>& from) {
        double most = 0;
        for (size_t a = 0; a < 3; ++a) most = std::max(most, std::fabs(last[a] - from[a]));
        return most;
      };
      const std::uint32_t status = veld::ctl_status(core);
      switch (phase) {
        case Phase::Start:
          if (QApplication::activeModalWidget() != nullptr || !resting) return;
          if (step == CardStep::Home) {
            OnModalWindow([](QWidget* w) {
              auto* dialog = dynamic_cast<vm::ui::Dialog*>(w);
              if (dialog == nullptr || dynamic_cast<CDlgRefPt*>(&dialog->Model()) == nullptr) return false;
              QTest::keyClick(w, Qt::Key_Return);
              return true;
            });
            f->ExecuteCommand(cmd::kHome);
          } else {
            OnModalWindow([](QWidget* w) {
              if (dynamic_cast<veld::RunStartDialog*>(w) == nullptr) return false;
              QTest::keyClick(w, Qt::Key_Return);
              return true;
            });
            PressOnEditor(*f, QKeySequence(Qt::Key_F5));
          }
          polls = 0;
          fromZero = false;
          phase = Phase::Begun;
          return;
        case Phase::Begun:
          // A step that never begins (a box of its own, or nothing) is over after five seconds.
          if (!veld::ctl_run_in_progress()) {
            if (++polls > 500 || !now.boxes.empty()) phase = Phase::Ending;
            return;
          }
          for (size_t a = 0; a < 3; ++a) offsets[a] = core->totalOffset[a];
          phase = step == CardStep::Home || step == CardStep::Run ? Phase::Ending : Phase::Acted;
          return;
        case Phase::Acted:
          if (!veld::ctl_run_in_progress()) {
            phase = Phase::Ending;
            return;
          }
          // On the way out from X0 (a run after another starts at the last one's end).
          if (work(0) < 0.1) fromZero = true;
          if (!fromZero || work(0) < 0.3) return;
          if (step == CardStep::PauseThenCycleStart) {
            f->ExecuteCommand(kCmdPause);
          } else {
            QTest::mouseClick(panel->Button(kIdFeedHold), Qt::LeftButton);
          }
          polls = 0;
          phase = Phase::Resting;
          return;
        case Phase::Resting:
          if (!veld::ctl_run_in_progress()) {
            phase = Phase::Ending;
            return;
          }
          if (!resting || (status & veld::kStPaused) == 0 || !bar->ContinueButton()->isVisible()) return;
          if (polls++ == 0) {
            restedAt = last;
            for (size_t a = 0; a < 3; ++a) now.atRest[a] = work(a);
            now.prompt = bar->MessageButton()->State().Text();
            now.restDrift = 0;
            return;
          }
          now.restDrift = std::max(now.restDrift, drift(restedAt));
          if (polls < 100) return;  // a second held
          if (step == CardStep::PauseThenCycleStart) {
            QTest::mouseClick(panel->Button(kIdCycleStart), Qt::LeftButton);
          } else if (step == CardStep::HoldThenPanelStop) {
            QTest::mouseClick(panel->Button(kIdStop), Qt::LeftButton);
          } else {
            f->ExecuteCommand(kCmdStop);
          }
          phase = Phase::Ending;
          return;
        case Phase::Ending:
          if (veld::ctl_run_in_progress() || !resting) return;
          if (step == CardStep::Home) now.homed = (status & veld::kStHomed) != 0;
          for (size_t a = 0; a < 3; ++a) now.end[a] = work(a);
          now.endDrift = 0;
          polls = 0;
          phase = Phase::Settling;
          return;
        case Phase::Settling: {
          std::array<double, 3> end;
          for (size_t a = 0; a < 3; ++a) end[a] = now.end[a] + offsets[a];
          now.endDrift = std::max(now.endDrift, drift(end));
          if (++polls < 100) return;
          if (++at > steps.size() || (at == 1 && !seen[0].homed)) {
            phase = Phase::Ended;
            f->ExecuteCommand(static_cast<int>(veld::kCmdAppExit));
            return;
          }
          phase = Phase::Start;
          return;
        }
        case Phase::Ended:
          return;
      }
    });
    watch.start(10);
  };
  bool endedByItself = false;
  EXPECT_EQ(RunGuarded(application, {program}, hooks, &endedByItself, 60000 + 30000 * static_cast<int>(steps.size())), 0);
  EXPECT_TRUE(endedByItself) << "the program did not end by itself at step " << at;
  return seen;
}

// The machine stands where expected (work coordinates) within the card's tolerance.
void ExpectAt(const std::array<double, 3>& where, const std::array<double, 3>& expected, double tolerance) {
  for (size_t a = 0; a < 3; ++a) EXPECT_NEAR(where[a], expected[a], tolerance) << "axis " << a;
}

// Feed Hold in a cut and then Stop, as a machinist abandons a job, on the panel's Stop or the Stop
// key: the run ends with the operator's stop where the hold left the machine, nothing moves after
// it, and the next runs run the program to its end from where the machine stands and the Home
// homes, in the same session. (Before, the manager kept the feedhold after the run: every later run
// and Home ended at once with "Unknown Error!", the start's pause never reported.) (Real time: two
// homings and six runs of about 4 s.)
TEST_F(VeldmarkCardSession, AHoldEndedByStopLeavesTheNextRunsAndTheHomeToRunNormally) {
  const std::vector<CardStep> steps{CardStep::HoldThenPanelStop, CardStep::Run, CardStep::Run, CardStep::Home,
                                    CardStep::HoldThenStopKey,   CardStep::Run};
  const std::vector<CardStepSeen> seen = Session(
      "G20 G90\nG0 X0 Y0 Z0.1\nG1 Z-0.05 F50\nG1 X1 F20\nG0 Z0.1\nM30\n", steps);
  ASSERT_TRUE(seen[0].homed) << ::testing::PrintToString(seen[0].boxes);
  const double tolerance = veld::testing::CardPositionTolerance(kCardMachine);
  char text[256] = {};
  const std::string stopped = veld::ctl_status_text(veld::kCtlOperatorStop, text);
  const std::string normal = veld::ctl_status_text(veld::kCtlNormalStop, text);
  for (size_t i = 0; i < steps.size(); ++i) {
    const CardStepSeen& step = seen[i + 1];
    SCOPED_TRACE("step " + std::to_string(i + 1));
    switch (steps[i]) {
      case CardStep::Home:
        EXPECT_TRUE(step.homed);
        EXPECT_EQ(step.boxes, std::vector<std::string>{});
        ExpectAt(step.end, seen[0].end, tolerance);
        break;
      case CardStep::Run:
        EXPECT_EQ(step.boxes, std::vector<std::string>{normal});
        ExpectAt(step.end, {1.0, 0.0, 0.1}, tolerance);
        break;
      default:
        EXPECT_EQ(step.prompt.rfind("Feedhold at Line 4", 0), 0u) << step.prompt;
        EXPECT_GE(step.restDrift, 0) << "the hold never showed";
        EXPECT_LE(step.restDrift, tolerance);
        EXPECT_EQ(step.boxes, std::vector<std::string>{stopped});
        // Stopped where the hold left it, in the cut.
        EXPECT_GT(step.end[0], 0.3);
        EXPECT_LT(step.end[0], 1.0 - tolerance);
        ExpectAt(step.atRest, {step.atRest[0], 0.0, -0.05}, tolerance);
        ExpectAt(step.end, step.atRest, tolerance);
        break;
    }
    EXPECT_GE(step.endDrift, 0);
    EXPECT_LE(step.endDrift, tolerance) << "the machine moved after the step had ended";
  }
}

// The Pause key during a feed move of a card run pauses at the end of that move's line, as on the
// simulation control: the machine rests at the line's end, nothing of the lines after it runs
// while paused, and Cycle Start runs them to the program's end. Twice in one session, and a plain
// run after. (Before, the card ran the program to its end without stopping, and the run ended
// "Unknown Error!": the start of the pause waited for the controller to report a pause that the
// moves it held kept from coming.)
TEST_F(VeldmarkCardSession, PauseDuringACardRunPausesAtTheEndOfTheRunningLineAndCycleStartGoesOn) {
  const std::vector<CardStep> steps{CardStep::PauseThenCycleStart, CardStep::PauseThenCycleStart, CardStep::Run};
  const std::vector<CardStepSeen> seen =
      Session("G20 G90\nG0 X0 Y0 Z0.1\nG1 X1 F10\nG1 Y0.5 F20\nG0 Z0.2\nM30\n", steps);
  ASSERT_TRUE(seen[0].homed) << ::testing::PrintToString(seen[0].boxes);
  const double tolerance = veld::testing::CardPositionTolerance(kCardMachine);
  char text[256] = {};
  const std::string normal = veld::ctl_status_text(veld::kCtlNormalStop, text);
  for (size_t i = 0; i < steps.size(); ++i) {
    const CardStepSeen& step = seen[i + 1];
    SCOPED_TRACE("step " + std::to_string(i + 1));
    EXPECT_EQ(step.boxes, std::vector<std::string>{normal});
    ExpectAt(step.end, {1.0, 0.5, 0.2}, tolerance);
    EXPECT_LE(step.endDrift, tolerance) << "the machine moved after the run had ended";
    if (steps[i] != CardStep::PauseThenCycleStart) continue;
    EXPECT_EQ(step.prompt.rfind("Pause at Line 3", 0), 0u) << step.prompt;
    ExpectAt(step.atRest, {1.0, 0.0, 0.1}, tolerance);
    EXPECT_GE(step.restDrift, 0) << "the pause never showed";
    EXPECT_LE(step.restDrift, tolerance) << "the machine moved while paused";
  }
}

// Three runs of one program in one session on the card, as a machinist runs a part again, and a
// verify: the first run held (Feed Hold, then Cycle Start on the panel), the second plain, then a
// jog step with the jog panel still holding the keys and F5 at once, then another jog step and F6,
// and F5 once more. The program moves X alone, 0.4 in from where the machine stands: in every run
// no axis moves before that move (X never back from where the run began, Y and Z never at all),
// each run ends 0.4 in on from where it began (after a jog, from where the jog left the machine),
// and the verify moves nothing and draws the program from where the machine stands to where the
// run after it ends. (A verify drew from the program's zero, a path the next run does not take.) (Before, the third run started with a move of all axes toward where the first
// run's hold had been, the start pause then timed out waiting for the controller, and F5 or F6
// with the jog panel active spun in the start's wait for jog mode to end.) What the controller
// answered is where the axes were. (Real time: a homing, four moves of 2 s and two jog steps.)
TEST_F(VeldmarkCardRun, RunsAndAVerifyAfterAHoldAndJogsMoveOnlyWhatTheProgramMovesFromWhereTheMachineStands) {
  const std::string program = data_ + "AGAIN.NC";
  WriteText(program, "G20 G91\nG1 X0.4 F12\nM30\n");
  const double tolerance = veld::testing::CardPositionTolerance(kCardMachine);
  // How far a servo axis may run past its demand while it moves (it overshoots a move's end by a
  // count or a few): far less than any move the program did not ask for.
  constexpr double kInMotion = 0.005;
  int argc = 0;
  vm::ui::Application application(argc, nullptr);
  enum class Phase { Homing, Running, Holding, Held, Ending, Jogging, Ended } phase = Phase::Homing;
  bool homingBegun = false;
  bool homed = false;
  int run = 0;  // the run under way, 1 to 3, then 4: the verify, then 5: a run after it
  std::vector<std::array<double, 3>> drawn;  // the points the verify drew to
  std::vector<bool> jogActive;  // whether the jog panel held the keys at F5 and at F6
  bool held = false;
  std::array<double, 3> last{};   // the last position the controller answered for each axis
  std::array<double, 3> begin{};  // where the run under way began
  std::array<double, 3> jogFrom{};  // where the last jog step began
  int jogPolls = 0;
  std::vector<std::array<double, 3>> begins, ends;
  std::vector<std::string> strays;  // an axis outside what the program moves, with the run
  std::vector<std::string> boxes;
  int same = 0;
  QTimer watch;
  VeldmarkRunHooks hooks;
  hooks.shown = [&](CQOVA32App& app, CMainFrame& frame) {
    veld::CtlCore* core = app.Core();
    auto* panelBar = dynamic_cast<CPanelBar*>(frame.GetBar(FrameBar::Panel));
    ASSERT_TRUE(panelBar != nullptr && panelBar->Panel() != nullptr);
    CDlgPanel* panel = panelBar->Panel();
    OnModalWindow([&](QWidget* w) {
      auto* dialog = dynamic_cast<vm::ui::Dialog*>(w);
      if (dialog == nullptr || dynamic_cast<CDlgRefPt*>(&dialog->Model()) == nullptr) return false;
      QTest::keyClick(w, Qt::Key_Return);
      return true;
    });
    application.Post([f = &frame] { f->ExecuteCommand(cmd::kHome); });
    // F5 (a run) or F6 (a verify), and Enter in the run-start dialog.
    auto startRun = [&, f = &frame](Qt::Key key) {
      ++run;
      begin = last;
      begins.push_back(begin);
      same = 0;
      OnModalWindow([](QWidget* w) {
        if (dynamic_cast<veld::RunStartDialog*>(w) == nullptr) return false;
        QTest::keyClick(w, Qt::Key_Return);
        return true;
      });
      PressOnEditor(*f, QKeySequence(key));
      phase = Phase::Running;
    };
    // A step of the jog panel (the largest), which then still holds the keys.
    auto jogStep = [&, f = &frame] {
      f->ExecuteCommand(cmd::kActivateJog);
      if (auto* jog = dynamic_cast<veld::CJogBar*>(f->GetBar(FrameBar::Jog)); jog != nullptr && jog->Dialog() != nullptr) {
        veld::JogPanel& keys = jog->Dialog()->Panel();
        keys.SetIncrement(2, true);
        keys.OnJogButton(1, true);  // Y-
        keys.OnJogButton(1, false);
      }
      jogFrom = last;
      same = 0;
      phase = Phase::Jogging;
    };
    QObject::connect(&watch, &QTimer::timeout, [&, core, f = &frame, panel, startRun, jogStep] {
      std::array<std::vector<double>, 3> answered;
      TakeControllerPositions(m_trace->TakeLines(), answered);
      bool moved = false;
      for (size_t a = 0; a < 3; ++a) {
        for (double p : answered[a]) {
          moved = moved || p != last[a];
          last[a] = p;
          if (run == 0 || phase == Phase::Jogging || phase == Phase::Ended) continue;
          const bool stray = a == 0 ? p < begin[0] - kInMotion || p > begin[0] + 0.4 + kInMotion
                                    : std::fabs(p - begin[a]) > kInMotion;
          if (stray && strays.size() < 10)
            strays.push_back("run " + std::to_string(run) + ": axis " + std::to_string(a) + " at " + std::to_string(p));
        }
      }
      same = moved ? 0 : same + 1;
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        boxes.push_back(box->text().toStdString());
        if (run == 4) drawn = VerifyDrawnPoints();
        box->accept();
        return;
      }
      switch (phase) {
        case Phase::Homing:
          if (veld::ctl_run_in_progress()) homingBegun = true;
          if (!homingBegun || veld::ctl_run_in_progress() || QApplication::activeModalWidget() != nullptr) return;
          homed = (veld::ctl_status(core) & veld::kStHomed) != 0;
          if (!homed || same < 10) {
            if (!homed) {
              phase = Phase::Ended;
              f->ExecuteCommand(static_cast<int>(veld::kCmdAppExit));
            }
            return;
          }
          startRun(Qt::Key_F5);
          return;
        case Phase::Running:
          if (run == 1 && !held && veld::ctl_run_in_progress() && last[0] > begin[0] + 0.1) {
            held = true;
            QTest::mouseClick(panel->Button(kIdFeedHold), Qt::LeftButton);
            phase = Phase::Holding;
            return;
          }
          if (veld::ctl_run_in_progress() || boxes.size() < static_cast<size_t>(run)) return;
          phase = Phase::Ending;
          return;
        case Phase::Holding:
          if ((veld::ctl_status(core) & veld::kStPaused) == 0 || same < 10) return;
          phase = Phase::Held;
          return;
        case Phase::Held:
          QTest::mouseClick(panel->Button(kIdCycleStart), Qt::LeftButton);
          phase = Phase::Running;
          return;
        case Phase::Ending:
          // The axes rest on their end counts.
          if (same < 10) return;
          ends.push_back(last);
          if (run == 4) {
            startRun(Qt::Key_F5);
            return;
          }
          if (run == 5) {
            phase = Phase::Ended;
            f->ExecuteCommand(static_cast<int>(veld::kCmdAppExit));
            return;
          }
          if (run == 1) {
            startRun(Qt::Key_F5);
            return;
          }
          jogStep();
          return;
        case Phase::Jogging:
          // The step has moved the machine (on a loaded computer it may begin late) and it rests. A
          // step the panel did not take (a press while the end of the run was still being handled)
          // is pressed again after a second.
          if (std::fabs(last[1] - jogFrom[1]) < 10 * tolerance) {
            if (++jogPolls % 100 == 0) jogStep();
            return;
          }
          if (same < 10 || veld::ctl_axes_moving(core, 0xF) != 0) return;
          jogActive.push_back((veld::ctl_status(core) & veld::kStJogMode) != 0);
          startRun(run == 2 ? Qt::Key_F5 : Qt::Key_F6);
          return;
        case Phase::Ended:
          return;
      }
    });
    watch.start(10);
  };
  bool endedByItself = false;
  EXPECT_EQ(RunGuarded(application, {program}, hooks, &endedByItself, 120000), 0);
  EXPECT_TRUE(endedByItself) << "the program did not end by itself; run " << run << ", boxes: " << ::testing::PrintToString(boxes);
  ASSERT_TRUE(homed) << "boxes: " << ::testing::PrintToString(boxes);
  EXPECT_EQ(jogActive, std::vector<bool>(2, true)) << "the jog panel did not hold the keys at F5 and F6";
  EXPECT_EQ(boxes, std::vector<std::string>(5, "Normal Program Stop"));
  EXPECT_EQ(strays, std::vector<std::string>{});
  ASSERT_EQ(ends.size(), 5u);
  ASSERT_EQ(begins.size(), 5u);
  for (size_t r = 0; r < 5; ++r) {
    SCOPED_TRACE("run " + std::to_string(r + 1));
    // The verify moves nothing.
    EXPECT_NEAR(ends[r][0], begins[r][0] + (r != 3 ? 0.4 : 0.0), tolerance);
    EXPECT_NEAR(ends[r][1], begins[r][1], tolerance);
    EXPECT_NEAR(ends[r][2], begins[r][2], tolerance);
  }
  // The second run began where the first ended; the jogs moved the machine before the third run
  // and before the verify.
  EXPECT_NEAR(begins[1][0], ends[0][0], tolerance);
  for (size_t r : {2u, 3u}) {
    double jogged = 0;
    for (size_t a = 0; a < 3; ++a) jogged = std::max(jogged, std::fabs(begins[r][a] - ends[r - 1][a]));
    EXPECT_GT(jogged, 10 * tolerance) << "the jog step before run " << r + 1 << " did not move the machine";
  }
  // The verify drew the program's one move from where the machine stood, to where the run after
  // it ended.
  ASSERT_EQ(drawn.size(), 1u);
  for (size_t a = 0; a < 3; ++a) {
    EXPECT_NEAR(drawn[0][a], begins[3][a] + (a == 0 ? 0.4 : 0.0), tolerance) << "axis " << a;
    EXPECT_NEAR(drawn[0][a], ends[4][a], tolerance) << "axis " << a;
  }
}

// The warning that a skip move on an input the machine has not got is left out stays in the
// message bar on the card's mill as on the simulation control, while the moves after it run, and
// it is written to the log. (It was cleared two steps of the run later, and was in no log.)
TEST_F(VeldmarkCardRun, TheWarningOfASkipMoveLeftOutStaysInTheMessageBarAndIsLogged) {
  const std::string program = data_ + "LEFTOUT.NC";
  const std::string warning = "Input #32 is not on this machine: the program's skip moves (G31) on it are left out";
  // From where the machine stands, the move after the skip move ends 0.5 in down Y, and one more
  // move follows it.
  WriteText(program, "G20 G91\nG0 X0.1\nG31 X1 F10\nG1 Y-0.5 F60\nG1 X0.2\nM30\n");
  // The log's folder (an earlier test in the process may have emptied the data folder).
  const std::string logFile = GetLog().GetLogFileName(false);
  fs::create_directories(fs::path(logFile).parent_path());
  int argc = 0;
  vm::ui::Application application(argc, nullptr);
  enum class Phase { Homing, Running, Ended } phase = Phase::Homing;
  bool homingBegun = false;
  bool homed = false;
  std::vector<std::string> boxes;
  BarTextsOfARun texts;
  QTimer watch;
  VeldmarkRunHooks hooks;
  hooks.shown = [&](CQOVA32App& app, CMainFrame& frame) {
    veld::CtlCore* core = app.Core();
    auto* bar = dynamic_cast<veld::CDlgMsg*>(frame.GetBar(FrameBar::Message));
    ASSERT_NE(bar, nullptr);
    OnModalWindow([&](QWidget* w) {
      auto* dialog = dynamic_cast<vm::ui::Dialog*>(w);
      if (dialog == nullptr || dynamic_cast<CDlgRefPt*>(&dialog->Model()) == nullptr) return false;
      QTest::keyClick(w, Qt::Key_Return);
      return true;
    });
    application.Post([f = &frame] { f->ExecuteCommand(cmd::kHome); });
    QObject::connect(&watch, &QTimer::timeout, [&, core, f = &frame, bar] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        boxes.push_back(box->text().toStdString());
        box->accept();
        return;
      }
      switch (phase) {
        case Phase::Homing:
          if (veld::ctl_run_in_progress()) homingBegun = true;
          if (!homingBegun || veld::ctl_run_in_progress() || QApplication::activeModalWidget() != nullptr) return;
          homed = (veld::ctl_status(core) & veld::kStHomed) != 0;
          if (!homed) {
            phase = Phase::Ended;
            f->ExecuteCommand(static_cast<int>(veld::kCmdAppExit));
            return;
          }
          phase = Phase::Running;
          texts.Start(*core);
          StartRunsFromTheDialog();
          PressOnEditor(*f, QKeySequence(Qt::Key_F5));
          return;
        case Phase::Running: {
          if (veld::ctl_run_in_progress()) {
            texts.Sample(*core, *bar, 0.45);
            return;
          }
          if (boxes.empty()) return;
          if (const CNCDoc* doc = ActiveNcDocument(*f); doc != nullptr && doc->IsRunLocked()) return;
          phase = Phase::Ended;
          f->ExecuteCommand(static_cast<int>(veld::kCmdAppExit));
          return;
        }
        case Phase::Ended:
          return;
      }
    });
    watch.start(5);
  };
  bool endedByItself = false;
  EXPECT_EQ(RunGuarded(application, {program}, hooks, &endedByItself, 90000), 0);
  EXPECT_TRUE(endedByItself) << "the program did not end by itself; boxes: " << ::testing::PrintToString(boxes);
  ASSERT_TRUE(homed) << "boxes: " << ::testing::PrintToString(boxes);
  EXPECT_EQ(boxes, std::vector<std::string>{"Normal Program Stop"});
  EXPECT_EQ(texts.afterTheMove, warning) << "the bar's texts: " << ::testing::PrintToString(texts.shown);
  EXPECT_EQ(std::count(texts.shown.begin(), texts.shown.end(), warning), 1) << ::testing::PrintToString(texts.shown);
  EXPECT_NE(ReadText(logFile).find(warning), std::string::npos) << "not in the log " << logFile;
}


// The card's mill with the four-station changer of the simulation control's mill, wired: its air
// pressure switch, tool-in-position and tool-in-spindle sensors read the card's "ready" line, and
// its station outputs and drawbar are the card's outputs 1 to 5 (as CardChanger.cmake -DWIRED=ON
// gives veld-nc's cases). Its state has tools 1 to 3 in stations 1 to 3 and tool 1 in the spindle
// (veldmark would ask for the reference tool to be taken out with the E-stop pressed, which this
// mill has not wired).
class VeldmarkCardChanger : public VeldmarkCardRun {
 protected:
  void SetUp() override {
    VeldmarkCardRun::SetUp();
    if (HasFatalFailure()) return;
    const std::string ini = data_ + "#DemoCard/VELD4K.INI";
    std::string settings = ReadText(ini);
    const std::pair<std::string, std::string> edits[] = {
        {"EnableATC=0", "EnableATC=1\nATCType=4Station\nCurrent Tool=1\nTool Stations=1 2 3 0"},
        {"InMap3=100 0 2 3 4", "InMap3=100 0 2 3 4\nInMap4=123 0 1\nInMap5=110 0 1\nInMap6=111 0 1\nInMap7=4 0 1"},
        {"OutMap0=104 0 353", "OutMap0=104 0 353\nOutMap1=96 0 1 2 3 4 5"},
    };
    for (const auto& [from, to] : edits) {
      const size_t at = settings.find(from);
      ASSERT_NE(at, std::string::npos) << from;
      settings.replace(at, from.size(), to);
    }
    WriteText(ini, settings);
    fs::copy_file(fs::path(VELD_SAMPLES_DIR) / "machines" / "DemoMill4Station" / "ATC.CFG", data_ + "#DemoCard/ATC.CFG",
                  fs::copy_options::overwrite_existing);
  }
  // The changer's rack in the card's machine coordinates; positions within the card's tolerance, and
  // a servo's lag behind its move, are the same place.
  static ChangerHeights Heights() {
    ChangerHeights h;
    h.stationZ = -3.5;
    h.stationY = -7.5;
    h.tolerance = veld::testing::CardPositionTolerance(kCardMachine) + 0.005;
    return h;
  }
};

// Changes begun with the head at machine Z -0.5 twice (within the new tool's length below Z Ref),
// -2.5 and 0, one after another, as on the simulation control (run-atc4station-heights.nc, the
// first line's Z with tool 1's length):
// every change lifts the head from where it stands before X or Y moves and crosses between the
// work and the rack only at Z Ref. (Real time: a homing and four changes, some 90 s.)
TEST_F(VeldmarkCardChanger, EveryChangeLiftsTheHeadBeforeItTravelsAndCrossesOnlyAtTheChangersHeight) {
  const std::string program = data_ + "HEIGHTS.NC";
  WriteText(program, ReadText(fs::path(VELD_RUN_CASES_DIR) / "run-atc4station-heights.nc"));
  const std::vector<SessionStepSeen> seen = RunChangerSession(program, {{SessionAct::Home}, {SessionAct::Run}}, 400000);
  ASSERT_EQ(seen.size(), 2u);
  ASSERT_TRUE(seen[0].homed) << ::testing::PrintToString(seen[0].boxes);
  const SessionStepSeen& run = seen[1];
  ASSERT_FALSE(run.boxes.empty());
  EXPECT_EQ(run.boxes.back(), "Normal Program Stop") << ::testing::PrintToString(run.boxes);
  // The first brought there from where Home leaves the head, each other one from above where the
  // change before it began.
  const std::vector<ChangeStart> changes = {
      {3, {3, -5, -0.5}, {0, 0, 0}}, {5, {4, -6, -0.5}, {3, -5, 0}}, {7, {3, -6, -2.5}, {4, -6, 0}}, {9, {4, -5, 0}, {3, -6, 0}}};
  EXPECT_EQ(ChangeFaults(run.path, Heights(), changes), std::vector<std::string>{}) << PathText(run.path);
  EXPECT_TRUE(SamePlace(run.end, {3, -5, 0}, Heights().tolerance)) << PointText(run.end);
  EXPECT_NE(std::find(run.windows.begin(), run.windows.end(), "Configure ATC"), run.windows.end())
      << ::testing::PrintToString(run.windows);
  for (const std::string& window : run.windows) EXPECT_EQ(window.rfind("unexpected", 0), std::string::npos) << window;
}

// Run from Line 5 after a change whose skipped lines move X and Y, on a fresh machine and right
// after a run from line 1, each after a verify from line 5: the run ends where the run from line 1
// ends, and after its change it comes down to where line 5 starts and goes on as the verify draws.
// (Real time: a homing, four runs with two changes, some 2 min.)
TEST_F(VeldmarkCardChanger, ARunFromALineAfterAChangeGoesOnAsTheVerifyAndEndsWhereTheWholeRunEnds) {
  const std::string program = data_ + "STARTPAST.NC";
  WriteText(program, "G20 G90\nG0 X1 Y-1\nT2 M6\nG0 X2 Y-2\nG1 Z-0.6 F10\nG0 Z-0.5\nM30\n");
  const std::vector<SessionStep> steps = {{SessionAct::Home},     {SessionAct::Verify, 5}, {SessionAct::Run, 5},
                                          {SessionAct::Run, 1},   {SessionAct::Verify, 5}, {SessionAct::Run, 5}};
  const std::vector<SessionStepSeen> seen = RunChangerSession(program, steps, 400000);
  ASSERT_EQ(seen.size(), steps.size());
  ASSERT_TRUE(seen[0].homed) << ::testing::PrintToString(seen[0].boxes);
  ExpectEveryRunEndedNormally(seen);
  const ChangerHeights heights = Heights();
  const MachinePoint wholeEnd = seen[3].end;
  EXPECT_TRUE(SamePlace(wholeEnd, {4, -6, -2.75}, heights.tolerance)) << PointText(wholeEnd);
  const MachinePoint lineStart{4, -6, 0};  // where line 4 leaves the head
  for (size_t r : {2u, 5u}) {
    SCOPED_TRACE(r == 2 ? "from the line on a fresh machine" : "from the line after a run from line 1");
    const SessionStepSeen& run = seen[r];
    const SessionStepSeen& verify = seen[r - 1];
    EXPECT_TRUE(SamePlace(run.end, wholeEnd, heights.tolerance))
        << PointText(run.end) << " where line 1 ends at " << PointText(wholeEnd);
    ASSERT_FALSE(verify.drawn.empty());
    EXPECT_TRUE(SamePlace(verify.drawn.back(), wholeEnd, heights.tolerance)) << PointText(verify.drawn.back());
    EXPECT_EQ(FaultsAgainstVerify(run.path, heights, lineStart, verify.drawn), std::vector<std::string>{})
        << PathText(run.path);
    // On the fresh machine the run makes the skipped change (after the run from line 1 the tool
    // asked for is in the spindle already).
    if (r == 2) {
      EXPECT_EQ(ChangeFaults(run.path, heights, {{4, run.from, run.from, true}}), std::vector<std::string>{})
          << PathText(run.path);
    }
  }
}

}  // namespace
