#pragma once
// CXT45KSpindle: the high-speed spindle that must be warmed before it may run fast. It drives the
// spindle like an open-loop spindle and keeps track of how warm it is: time at or above the
// warming speed accumulates, time stopped cools it (weighted by the cooling factor), and a long
// idle period calls for a two-stage warm-up. While cold its speed is limited. The warm state
// survives restarts through keys in the spindle's section of the machine settings.
//
// Inputs of the controller manager used as flags: 130 warmed, 132 the commanded speed reaches the
// warming speed, 133 the operator has dealt with the cold spindle (cleared with 130).
//
// Threads: WarmupTick runs on whichever thread polls the core's status; the hooks on the threads
// that switch outputs; everything that shows a dialog or writes the settings runs on the UI thread
// (UiPort::Post). The counters are plain values written by the tick; the dialogs only read them.

#include <atomic>
#include <cstdint>
#include <string>

#include "VELDMARK/controller/CSpindle.h"
#include "VELDMARK/core/CtlDriverTable.h"
#include "VELDMARK/core/CtlMotionNode.h"

namespace veld {

struct CtlCore;
struct NcBlock;

inline constexpr int kInSpindleWarmed = 130;
inline constexpr int kInWarmingSpeed = 132;
inline constexpr int kInColdHandled = 133;

// Options (`WarmupOptions`, `AllowClose`).
inline constexpr std::int32_t kWarmupKeepSpeedLimited = 0x1;  // do not restore the speed after warm-up
inline constexpr std::int32_t kWarmupContinueRunning = 0x10;
inline constexpr std::int32_t kWarmupPromptedAfter = 0x20;
inline constexpr std::int32_t kWarmupAllowClose = 0x100;

// Answers of the warm-up prompt.
inline constexpr int kWarmupAnswerCancel = 2;
inline constexpr int kWarmupAnswerWarmUp = 6;
inline constexpr int kWarmupAnswerSpeedLimited = 7;

class CXT45KSpindle : public CSpindle {
 public:
  // controllerPWM: 1 drives the controller's PWM output 4, 0 the analogue output 3.
  explicit CXT45KSpindle(int controllerPWM);
  ~CXT45KSpindle() override;
  CXT45KSpindle(const CXT45KSpindle&) = delete;
  CXT45KSpindle& operator=(const CXT45KSpindle&) = delete;

  int Configure(const TVXConfigBlock& config) override;
  // Chains the hooks into the process's core (InstallHooks with ctl_get_core()).
  void InstallBlockHooks() override;
  // Output permission always; with tracking also output switching, status read, the spindle
  // dialog and the spindle block handler. Once per spindle.
  void InstallHooks(CtlCore* core);
  int SetOutput(int value, int forward) override;

  // True when value equals threshold or lies beyond it in the direction output values grow with
  // speed.
  bool ReachesSpeed(int value, int threshold) const;
  bool IsHibernating() const;
  // The warming time still needed (ms); total receives the whole time needed.
  std::uint32_t RemainingWarmup(std::uint32_t* total = nullptr);
  int WarmupOutput() const;
  // One accounting step (chained into the core's status read).
  void WarmupTick();
  // Writes the warm state into the machine settings (UI thread).
  void SaveWarmupState();
  bool PromptWarmup(CtlCore* core);
  bool RunWarmup(CtlCore* core);
  int ShowWarmupOptions();
  // The present spindle direction: forward unless output 8 is on.
  bool Forward() const;
  // Drives the spindle at an output value in the present direction.
  void DriveAt(int value);

  static CXT45KSpindle* s_pInstance;
  static std::uint32_t s_dwNextSave;

  // The core's operations and block handler the spindle chains (each called after or before its
  // own work).
  CtlTwoIntFn m_pfnPrevOutputPermission = nullptr;
  CtlTwoIntFn m_pfnPrevSetOutput = nullptr;
  CtlOpFn m_pfnPrevStatusRead = nullptr;
  CtlTypeHandler m_pfnPrevSpindleBlock = nullptr;
  std::int32_t m_bControllerPWM;
  std::int32_t m_nMaxSafeColdOutput = 0;
  std::int32_t m_nMinWarmingOutput = 0;
  std::int32_t m_nMinWarmingSpeed = 0;
  std::int32_t m_nRequiredWarmupTime = 600;
  std::uint32_t m_nWarmTime = 0;
  std::uint32_t m_dwLastTick = 0;
  std::uint32_t m_nCoolTime = 0;
  double m_dCoolingFactor = 1.0 / 6.0;
  std::int32_t m_nWarmupOptions = 0;
  std::int32_t m_nSuppressPrompt = 0;
  std::uint8_t m_bTracking = 0;
  std::uint8_t m_bWarmingNow = 0;
  std::int64_t m_tLastWarmed = 0;
  std::int32_t m_nHibernateDuration = 0;
  std::int32_t m_nHibernateSpeed1 = 0;
  std::int32_t m_nHibernateSpeed2 = 0;
  std::int32_t m_nHibernateTime1 = 0;
  std::int32_t m_nHibernateTime2 = 0;

 private:
  bool InputOn(int n) const;
  void SetInput(int n, bool on);
  void RestoreState(std::int32_t lastCheck, bool warmed);
  void Save(std::uint32_t now, bool force, bool due);
  bool m_bHooked = false;

 public:
  // The answer of the warm-up prompt that a program's warm-up block waits for: 0 pending, 1
  // refused, 2 go on, 3 go on after a pause. Written on the UI thread, read by the run thread.
  std::atomic<int> m_nBlockState{0};
};

// The remaining warm-up time as the warm-up dialog shows it: "1 minute and 1 second", "2 minutes",
// "0 seconds" (nothing left).
std::string WarmupRemainingText(std::int64_t remainingMs);

}  // namespace veld
