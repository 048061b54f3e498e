#pragma once
// The information manager watches a few values of the control core (tool, pass, current line,
// line count, coordinate system, feed, spindle speed) and the run mode, and tells every
// registered information display what changed. Displays listen only in the run modes of their
// mask. Refresh and DetectChanges run on the status poller's thread; SetRunMode, AddDisplay and
// RemoveDisplay on the UI thread: the display list and the cached values are kept under one lock,
// so a display is never called after RemoveDisplay returned.
#include <cstdint>
#include <mutex>
#include <vector>

namespace veld {
struct CtlCore;
}

// Run-mode masks of the displays.
inline constexpr std::uint32_t kInfoAllModes = 0xFFFF;
// Every mode but 2 (estimates and internal runs) and 4.
inline constexpr std::uint32_t kInfoMachineInfoModes = 0xFFEB;

class CInfoDisplay {
 public:
  explicit CInfoDisplay(std::uint32_t modeMask) : m_nModeMask(modeMask) {}
  virtual ~CInfoDisplay() = default;

  virtual void EnterMode(veld::CtlCore* core, int mode) = 0;
  virtual void LeaveMode(veld::CtlCore* core, int oldMode) = 0;
  virtual void ToolChanged(int tool) { (void)tool; }
  virtual void PassChanged(int pass, int marker, int reserved) {
    (void)pass;
    (void)marker;
    (void)reserved;
  }
  virtual void LineChanged(int line) { (void)line; }
  virtual void LineCountChanged(int count) { (void)count; }
  virtual void SourceChanged(const char* name) { (void)name; }
  virtual void FeedChanged(double feed, int rapid) {
    (void)feed;
    (void)rapid;
  }
  virtual void SpindleChanged(double speed) { (void)speed; }
  virtual void CoordSysChanged(int n) { (void)n; }
  virtual void Refresh(veld::CtlCore* core) { (void)core; }

  std::uint32_t ModeMask() const { return m_nModeMask; }
  bool ListensIn(int mode) const { return mode >= 0 && mode < 32 && (m_nModeMask & (1u << mode)) != 0; }

 protected:
  std::uint32_t m_nModeMask;
  int m_nMode = 0;
  veld::CtlCore* m_pCore = nullptr;
};

class CInfoManager {
 public:
  // Appends the display, lets it enter the current mode and makes the next refresh pass every
  // value.
  void AddDisplay(veld::CtlCore* core, CInfoDisplay* display);
  // True when it was registered.
  bool RemoveDisplay(CInfoDisplay* display);
  // Displays listening in the old mode leave it; every display enters the new one.
  void SetRunMode(veld::CtlCore* core, int mode);
  int GetRunMode() const;
  // Each display listening in the current mode refreshes; then the comparison (forced after a
  // mode change or a new display).
  void Refresh(veld::CtlCore* core);
  void DetectChanges(veld::CtlCore* core, bool force);
  std::size_t DisplayCount() const;

 private:
  mutable std::recursive_mutex lock_;
  std::vector<CInfoDisplay*> displays_;
  int mode_ = 0;
  int tool_ = 0;
  int passMarker_ = 0;
  int pass_ = 0;
  int coordSys_ = -1;
  int line_ = 0;
  int lineCount_ = 0;
  int rapid_ = 0;
  double feed_ = 0;
  double speed_ = 0;
  bool force_ = true;
};
