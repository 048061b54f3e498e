#pragma once
// What the two displays of the feed rate show while a program line runs: the machine status
// strip's effective feed rate ("FR") and the machine information window's Feed cell, as the
// operator reads them.
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlRun.h"
#include "VELDMARK/shell/MainFrame.h"
#include "VELDMARK/shell/displays/CDlgMachineStatus.h"
#include "VELDMARK/shell/displays/CMachineInfoView.h"
#include "VELDMARK/shell/displays/CWndPosView.h"
#include "platform/ui/ControlId.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace veld_acceptance {

struct FeedShown {
  std::string strip;  // "FR"
  std::string info;   // the Feed cell
  bool operator==(const FeedShown&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const FeedShown& shown) {
  return out << "{FR \"" << shown.strip << "\", Feed \"" << shown.info << "\"}";
}

// What the displays showed while the machine was in a move, judged by the status poller's passes.
// A pass reads the machine's position first, then the inputs and outputs (behind the controller
// manager's lock), then updates the position display, and only then compares the core's data for
// the displays: on a loaded computer the comparison may come long after the reading, so a look
// that finds the machine in the move by the position last read may see displays the comparison
// set after the machine had left it. What a look saw therefore counts once a look two passes later
// still finds the machine in the move: that look's position was read after every comparison the
// earlier one could have seen. The first look in the move starts the count: what the displays
// show counts from the second pass on, since the first may have compared the machine before the
// move began. The watch ends with the move: what its last passes showed stays uncounted, and a
// later stretch of the same positions (the way back) is not watched.
class FeedSamples {
 public:
  // One look: what both displays show, then the poller's passes so far, then whether the
  // machine is in the move by the position last read (in that order: the displays can then
  // show no pass beyond the one under way).
  void Look(const FeedShown& shown, std::uint64_t passes, bool inMove) {
    if (over_) return;
    if (!inMove) {
      if (inMove_) over_ = true;
      seen_.clear();
      return;
    }
    if (!inMove_) {
      inMove_ = true;
      passesAtStart_ = passes;
    }
    std::size_t known = 0;
    while (known < seen_.size() && seen_[known].passes + 2 <= passes) samples_.push_back(seen_[known++].shown);
    seen_.erase(seen_.begin(), seen_.begin() + static_cast<std::ptrdiff_t>(known));
    if (passes >= passesAtStart_ + 2) seen_.push_back({passes, shown});
  }
  const std::vector<FeedShown>& Samples() const { return samples_; }

 private:
  struct Seen {
    std::uint64_t passes;
    FeedShown shown;
  };
  bool inMove_ = false;
  bool over_ = false;
  std::uint64_t passesAtStart_ = 0;
  std::vector<Seen> seen_;  // in the move, not yet known to be of it
  std::vector<FeedShown> samples_;
};

// Looks at both displays every 20 ms while the run is in the move that `during` tells by the
// machine's position, and keeps what FeedSamples counts. The watch is the frame's child and ends
// with it.
class FeedWatch {
 public:
  FeedWatch(CMainFrame& frame, std::function<bool(const veld::CtlCore&)> during) {
    auto* info = dynamic_cast<CMachineInfoBar*>(frame.GetBar(FrameBar::MachineInfo));
    auto* position = dynamic_cast<CWndPos*>(frame.GetBar(FrameBar::Position));
    auto* statusBar = dynamic_cast<CDlgMachineStatus*>(frame.GetBar(FrameBar::MachineStatus));
    auto* strip = statusBar != nullptr ? dynamic_cast<CCustomLabel*>(vm::ui::FindControl(statusBar, kIdFeedLabel)) : nullptr;
    ready_ = info != nullptr && info->View() != nullptr && position != nullptr && position->View() != nullptr &&
             position->View()->Poller() != nullptr && strip != nullptr;
    EXPECT_TRUE(ready_) << "a display of the feed rate is missing";
    if (!ready_) return;
    auto* timer = new QTimer(&frame);
    QObject::connect(timer, &QTimer::timeout, [this, &frame, during = std::move(during), info, strip, position] {
      const veld::CtlCore* core = frame.Core();
      if (core == nullptr) return;
      const FeedShown shown{strip->text().toStdString(), info->View()->Model().Value(2)};
      const std::uint64_t passes = position->View()->Poller()->Passes();
      samples_.Look(shown, passes, veld::ctl_run_in_progress() && during(*core));
    });
    timer->start(20);
  }
  const std::vector<FeedShown>& Samples() const { return samples_.Samples(); }

 private:
  bool ready_ = false;
  FeedSamples samples_;
};

}  // namespace veld_acceptance

using veld_acceptance::FeedSamples;
using veld_acceptance::FeedShown;
using veld_acceptance::FeedWatch;
