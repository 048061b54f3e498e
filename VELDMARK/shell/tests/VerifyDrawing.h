#pragma once
// What the verify window drew: the recording of the last verify, played once more into a player
// that takes the points it draws to.
#include <array>
#include <cstdint>
#include <vector>

#include "VELDMARK/shell/verify/VerifyPlayer.h"
#include "VELDMARK/shell/verify/VerifyRecorder.h"
#include "VELDMARK/shell/verify/VerifySettings.h"
#include "VELDMARK/shell/verify/VerifyView.h"

namespace veld_acceptance {

// The points a recording draws to, its feed moves' and (when asked for) its rapids', moved by
// the reference (the recording's reference point gives machine coordinates, none the
// recording's own).
class DrawnPoints : public veld::CVerifyPlayer {
 public:
  DrawnPoints(const double reference[4], bool rapids) : rapids_(rapids) {
    m_bReady.store(1);
    for (int a = 0; a < 3; ++a) reference_[a] = reference[a];
  }
  int MoveTo(const double[3], int) override { return 1; }
  int Feed(const double position[3], int) override { return Add(position); }
  int Rapid(const double position[3], int) override { return rapids_ ? Add(position) : 1; }
  int Arc(const double[3], const double[3], int, int, int) override { return 1; }
  int ToolChange(int, int, int, double, double, double, double) override { return 1; }
  int Text(int, const uint8_t*, int) override { return 1; }
  int Paint() override { return 1; }
  int Idle() override { return 1; }
  veld::VerifySetupPlayer& GetSetup() override { return setup_; }
  std::vector<std::array<double, 3>> points;

 private:
  int Add(const double position[3]) {
    points.push_back({position[0] + reference_[0], position[1] + reference_[1], position[2] + reference_[2]});
    return 1;
  }
  double reference_[3] = {};
  bool rapids_;
  veld::VerifySetupCLine setup_;
};

namespace verify_drawing_detail {
inline std::vector<std::array<double, 3>> Play(bool machine, bool rapids, const std::array<double, 3>* from) {
  CVerifyView* view = CVerifyView::Instance();
  if (view == nullptr || view->Model().m_pRecorder == nullptr) return {};
  view->Model().WaitPlaybackIdle();
  const double none[4] = {0, 0, 0, 0};
  const double* reference = machine ? view->Model().m_pRecorder->m_ptReference : none;
  DrawnPoints drawn(reference, rapids);
  unsigned position = 0;
  // A move takes the axes it does not name from where the one before it ended: the first, from
  // where the verify started.
  double current[3] = {0, 0, 0};
  if (from != nullptr)
    for (int a = 0; a < 3; ++a) current[a] = (*from)[a] - reference[a];
  do {
    if (view->Model().m_pRecorder->PlayNext(&position, current, &drawn) == 0) break;
  } while (position != 0);
  return drawn.points;
}
}  // namespace verify_drawing_detail

// The points the verify window's recording draws to, feed moves and rapids, in machine
// coordinates, once its playback has caught up; a verify whose first move leaves an axis out
// needs where the machine stood when it started (machine coordinates).
inline std::vector<std::array<double, 3>> VerifyDrawnPoints(const std::array<double, 3>* from = nullptr) {
  return verify_drawing_detail::Play(true, true, from);
}

// The ends of the recording's feed moves as the recording holds them (from its reference point).
inline std::vector<std::array<double, 3>> VerifyDrawnFeeds() { return verify_drawing_detail::Play(false, false, nullptr); }

}  // namespace veld_acceptance

using veld_acceptance::VerifyDrawnFeeds;
using veld_acceptance::VerifyDrawnPoints;
