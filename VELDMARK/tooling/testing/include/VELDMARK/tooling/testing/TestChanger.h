#pragma once
// A changer for tests of the M6 path before the machine's own changers: its sequence emits a
// fixed list of steps (spindle stop, wait for the spindle, Z up, the spindle station, the tool
// number, a delay, the collet check, back over the target, spindle restart), so the block stream
// of a change can be compared with a reviewed one.
#include "VELDMARK/tooling/CATC.h"

namespace veld::test {

class TestChanger : public CATC {
 public:
  const char* GetRuntimeClass() const override { return "TestChanger"; }
  bool Init() override;
  int GetSpindleToolState() override { return spindleState; }
  bool IsNearChanger(const double position[4]) override {
    (void)position;
    return nearChanger;
  }

  bool initSucceeds = true;
  int spindleState = kSpindleNoSensor;  // keeps the tool over the end of a run
  bool nearChanger = false;
};

// The sequence (an owned-object block handler over a ToolChangeRecord).
int TestChangerSequence(NcInterpreter* interp, NcBlock* block);

}  // namespace veld::test
