#pragma once
// CXTSpindle: the servo spindle, a controller axis switched between speed control (the axis
// driven by its analogue output) and position control (orientation and homing). Its stop
// detector runs in the controller manager's per-pass hook and sets input 113 (spindle turning).

#include <cstdint>

#include "VELDMARK/controller/CSpindle.h"
#include "VELDMARK/controller/CTVX.h"

namespace veld {

struct NcBlock;
struct NcInterpreter;

class CXTSpindle : public CSpindle, public ServoSpindleSettings {
 public:
  CXTSpindle() { m_pServoSettings = this; }
  ~CXTSpindle() override;
  int Configure(const TVXConfigBlock& config) override;
  void InstallBlockHooks() override;
  int SetOutput(int value, int forward) override;
  int UsesAxis() override { return 1; }
  int SetServoMode(int on) override;
  int IsServoMode() override { return m_bServo; }
  void SetHomed(int homed) override { m_bHomed = homed ? 1 : 0; }
  int IsHomed() override { return m_bHomed; }
  int GetPosition(double* out, int degrees) override;

  double GetOrientOffset(int index) override { return index >= 0 && index < 4 ? m_dHolderLockOffsets[index] : 0.0; }
  double GetOrientRate() override { return m_dHomeOffsetFeed; }
  // The encoder's speed, as a magnitude.
  double EncoderSpeed();
  // One pass of the stop detector (service thread, controller section held).
  void DetectStop();
  // The detector as the manager's per-pass hook; calls the hook it replaced.
  static void StopDetectorHook(CTVX* tvx);

  double m_dHomeOffsetFeed = 300.0;  // the orientation rate of the tool-change sequences
  double m_dHolderLockOffsets[4] = {};  // revolutions
  std::int32_t m_bServo = 0;
  std::int32_t m_bHomed = 0;
  double m_dAxisRatio = 1.0;
  std::int32_t m_nIdleTimeForStopped = 100;  // ms
  TvxHook m_pfnPrevPassHook = nullptr;

 private:
  bool m_bDetectorChained = false;
  bool m_bStopTiming = false;
  std::uint32_t m_dwStopSince = 0;
};

// Logical outputs and inputs of the servo spindle.
inline constexpr int kOutSpindleDrive = 106;
inline constexpr int kInSpindleTurning = 113;
// How long the switch-off waits for the axis to stop before it disables the drive anyway.
inline constexpr std::uint32_t kServoStopWaitMs = 5000;

// The expansion of a spindle homing block (type 67) for a spindle that homes on several index
// pulses: a block already converted (flag word bit 0x10000) passes unchanged; any other becomes
// a generator that emits the homing on the home input (0x300C8), then the final homing (0x10000).
NcBlock* xt_spindle_home_expand(NcInterpreter* interp, NcBlock* block);

}  // namespace veld
