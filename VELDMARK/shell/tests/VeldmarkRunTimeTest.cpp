// The whole program on the offscreen display: a run on the simulation control takes the time its
// moves' lengths and feeds ask, however short the moves, and ends where its lines leave the machine.
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlRun.h"
#include "VELDMARK/shell/MainFrame.h"
#include "VELDMARK/shell/QOVA32App.h"
#include "VELDMARK/shell/displays/CWndPosView.h"
#include "VELDMARK/shell/doc/CNCDoc.h"
#include "VeldmarkMain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Application.h"

#include "AcceptanceSupport.h"

namespace {

// A zig-zag of short feed moves along X from wherever the machine stands, back to where it began.
struct ShortMoves {
  int count;
  double length;  // inch
  double feed;    // inch per minute
  std::string Text() const {
    std::string text = "G20 G91 G17\r\n";
    for (int i = 0; i < count; ++i) {
      text += (i % 2 == 0 ? "G1 X" : "G1 X-") + std::to_string(length) + " F" + std::to_string(feed) + "\r\n";
    }
    return text + "G90\r\nM30\r\n";
  }
  double Seconds() const { return count * length / feed * 60.0; }
};

// 200 moves of 0.003 in at F12, 15 ms each by their feed: 3 s, about 4 s with what the estimate
// counts for each block. The program is estimated first (Estimate Runtime), then run with the
// position display's status poller stopped: each move ends by the run's own look at its end, and
// the run takes its moves' time at least. (Before, a move on the simulation control ended only at
// the display's next reading, every 100 ms: without one the run never ended.) How long the run
// takes beside veld-nc is measured by ./bench.sh ("veldmark run: 500 chords on DemoMill3").
TEST_F(VeldmarkAcceptance, ARunOfShortMovesTakesTheTimeItsFeedsAsk) {
  const ShortMoves moves{200, 0.003, 12.0};
  const std::string path = data_ + "SHORT.NC";
  WriteText(path, moves.Text());
  int argc = 0;
  vm::ui::Application application(argc, nullptr);
  QElapsedTimer clock;
  qint64 runMs = -1;
  std::uint64_t readings = 0;  // the status poller's passes during the run
  double estimateSeconds = -1;
  std::vector<std::string> boxes;
  std::array<double, 3> startedAt{};
  std::array<double, 3> endedAt{};
  std::array<std::string, 3> endRows;
  // Twenty times the moves' own time: a hang guard only (./bench.sh measures the run's time).
  const qint64 kRunLimitMs = static_cast<qint64>(moves.Seconds() * 20 * 1000);
  bool stopped = false;
  QTimer poll;
  VeldmarkRunHooks hooks;
  hooks.shown = [&](CQOVA32App& app, CMainFrame& frame) {
    veld::CtlCore* core = app.Core();
    CNCDoc* doc = ActiveNcDocument(frame);
    ASSERT_NE(doc, nullptr);
    for (int a = 0; a < 3; ++a) startedAt[static_cast<size_t>(a)] = core->axes[a].pos - core->totalOffset[a];
    QObject::connect(&poll, &QTimer::timeout, [&, core, f = &frame, doc] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        boxes.push_back(box->text().toStdString());
        if (boxes.size() == 1) {
          estimateSeconds = veld::ctl_estimate_totals().minutes * 60.0;
        } else {
          runMs = clock.elapsed();
          if (auto* position = dynamic_cast<CWndPos*>(f->GetBar(FrameBar::Position))) {
            readings = position->View()->Poller()->Passes() - readings;
          }
          for (int a = 0; a < 3; ++a) endedAt[static_cast<size_t>(a)] = core->axes[a].pos - core->totalOffset[a];
          if (auto* position = dynamic_cast<CWndPos*>(f->GetBar(FrameBar::Position))) {
            for (int row = 0; row < 3; ++row) endRows[static_cast<size_t>(row)] = position->View()->RowText(row);
          }
        }
        box->accept();
        return;
      }
      if (veld::ctl_run_in_progress() || doc->IsRunLocked()) {
        // A run whose moves never end is stopped, so that the test fails rather than waits.
        if (clock.isValid() && !stopped && clock.elapsed() > kRunLimitMs) {
          stopped = true;
          f->ExecuteCommand(kCmdStop);
        }
        return;
      }
      if (boxes.empty() && estimateSeconds < 0) {
        estimateSeconds = 0;
        doc->Estimate();
      } else if (boxes.size() == 1 && !clock.isValid()) {
        auto* position = dynamic_cast<CWndPos*>(f->GetBar(FrameBar::Position));
        ASSERT_NE(position, nullptr);
        StatusPoller* poller = position->View()->Poller();
        poller->RequestStop();
        ASSERT_TRUE(poller->Join(10000)) << "the status poller did not stop";
        readings = poller->Passes();
        clock.start();
        doc->QuickRun(false);
      } else if (boxes.size() == 2) {
        poll.stop();
        f->ExecuteCommand(static_cast<int>(veld::kCmdAppExit));
      }
    });
    poll.start(5);
  };
  RunToItsOwnEnd(application, {path}, hooks);
  ASSERT_EQ(boxes.size(), 2u);
  char text[256] = {};
  EXPECT_EQ(boxes[1], veld::ctl_status_text(veld::kCtlNormalStop, text));
  ASSERT_GE(runMs, 0) << "the run did not end";
  RecordProperty("run_ms", static_cast<int>(runMs));
  RecordProperty("estimate_ms", static_cast<int>(estimateSeconds * 1000));
  // The estimate counts the moves' own time and a little for each block.
  EXPECT_GE(estimateSeconds, moves.Seconds());
  EXPECT_LE(estimateSeconds, moves.Seconds() * 2);
  RecordProperty("readings", static_cast<int>(readings));
  // Never shorter than its moves, and no status reading during the run.
  EXPECT_GE(runMs, static_cast<qint64>(moves.Seconds() * 1000) - 50);
  EXPECT_EQ(readings, 0u);
  // Back where it began (in work coordinates), and the position display says so.
  for (size_t a = 0; a < 3; ++a) {
    EXPECT_NEAR(endedAt[a], startedAt[a], 1e-9) << "axis " << a;
    const std::optional<double> shown = RowValue(endRows[a]);
    ASSERT_TRUE(shown.has_value()) << endRows[a];
    EXPECT_NEAR(*shown, startedAt[a], 0.00005) << endRows[a];
  }
}

}  // namespace
