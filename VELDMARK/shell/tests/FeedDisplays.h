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

// Takes what both displays show every 20 ms while the run is in the move that `during` tells by
// the machine's position, from the status poller's second pass in it on: the first may have
// compared the machine before the move began. The watch is the frame's child and ends with it.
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
      const std::uint64_t passes = position->View()->Poller()->Passes();
      if (!veld::ctl_run_in_progress() || !during(*core)) {
        inMove_ = false;
        return;
      }
      if (!inMove_) {
        inMove_ = true;
        passesAtStart_ = passes;
      }
      if (passes < passesAtStart_ + 2) return;
      samples_.push_back({strip->text().toStdString(), info->View()->Model().Value(2)});
    });
    timer->start(20);
  }
  const std::vector<FeedShown>& Samples() const { return samples_; }

 private:
  bool ready_ = false;
  bool inMove_ = false;
  std::uint64_t passesAtStart_ = 0;
  std::vector<FeedShown> samples_;
};

}  // namespace veld_acceptance

using veld_acceptance::FeedShown;
using veld_acceptance::FeedWatch;
