#pragma once
// The application's owner of the machine-control core: it allocates the one core, starts it
// through ctl_init, and offers the operations that combine core fields with the position display
// and the tool changer.

#include <memory>

namespace veld {

struct CtlCore;

class CControl {
 public:
  // Allocates the core with every field zero (the five 512-bit sets clear).
  CControl();
  CControl(const CControl&) = delete;
  CControl& operator=(const CControl&) = delete;
  ~CControl();

  CtlCore* GetCore() const { return core_.get(); }

  // Hands the position display the coordinate systems, the current one and the offsets, then
  // sets the configured units (forced).
  bool Start();
  // Switches the units (inch or millimetre) when they differ or when forced.
  bool SetUnits(bool inch, bool force);
  void SelectCoordSystem(int n);
  // Every displayed position becomes 0.
  bool ZeroPosition();
  // Saves ("Current Tool", "Tool Stations") or restores the tool in the spindle and the changer's
  // stations.
  int SaveToolState(bool save);

 private:
  void PublishCoordSystems();
  std::unique_ptr<CtlCore> core_;
};

}  // namespace veld
