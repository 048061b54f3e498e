#pragma once
// What the machine status strip shows, as an information display: the effective feed and
// spindle speed (with the override factors), the three gauges of the real controller (spindle
// load, air pressure, queue use) and the error indicator with its letters, blink and report. The
// manager's calls come from the status poller's thread and the strip reads on the UI thread;
// every access takes the model's lock, and each change reports what to repaint.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "VELDMARK/widgets/InfoManager.h"

namespace veld {
struct CtlCore;
}

// Condition flags of the error indicator.
inline constexpr std::uint32_t kErrLimitAxes = 0x7;       // bit n: axis n on a limit
inline constexpr std::uint32_t kErrLimitNegative = 0x70;  // that limit is on the negative side
inline constexpr std::uint32_t kErrLimitSoftware = 0x700; // that limit is a software limit
inline constexpr std::uint32_t kErrDoor = 0x10000;
inline constexpr std::uint32_t kErrEStop = 0x20000;
inline constexpr std::uint32_t kErrPower = 0x40000;
inline constexpr std::uint32_t kErrEncoder = 0x80000;
inline constexpr std::uint32_t kErrShutdown = 0x100000;
inline constexpr std::uint32_t kErrKeylock = 0x200000;
inline constexpr std::uint32_t kErrAir = 0x400000;
inline constexpr std::uint32_t kErrSpindleHot = 0x800000;
inline constexpr std::uint32_t kErrSpindleFault = 0x1000000;

inline constexpr int kIdsNoErrors = 2032;
inline constexpr int kIdsPressForReport = 2232;

// The strip's strings (report entries, prompts); registered once.
void RegisterMachineStatusStrings();

// What the real controller's manager tells the strip (inputs, analogue channels, move buffer).
class ControllerSignals {
 public:
  virtual ~ControllerSignals() = default;
  virtual bool InputOn(int n) = 0;
  virtual int Analog(int channel) = 0;
  virtual int MoveBufferSize() = 0;
  virtual int BufferSpace() = 0;
  virtual std::uint32_t Options() = 0;
  // A tool changer is in operation.
  virtual bool ChangerOperational() = 0;
};

// The condition flags of the core (limits, door, emergency stop) and, with the real
// controller's signals, of its inputs.
std::uint32_t MachineErrorFlags(const veld::CtlCore& core, ControllerSignals* source);

class ErrorIndicatorModel {
 public:
  static constexpr std::uint32_t kBlinkPeriodMs = 1000;

  // The indicator's text for the flags: letters each followed by a blank, or "Press for Error
  // Report" when there are none.
  static std::string Text(std::uint32_t flags);
  // The pop-up report of the flags ("No Errors to Report" without any).
  static std::string Report(std::uint32_t flags);

  // Blink, then the text when the flags changed; true when the indicator must be repainted.
  bool Update(std::uint32_t flags, std::uint32_t now);
  // Pressing the indicator starts the blink again.
  void RestartBlink(std::uint32_t now);

  std::uint32_t Flags() const { return static_cast<std::uint32_t>(flags_); }
  const std::string& CurrentText() const { return text_; }
  // Default colours (no condition), red text on white (blink on) or white on red.
  enum class Look { Default, RedOnWhite, WhiteOnRed };
  Look CurrentLook() const;

 private:
  bool UpdateBlink(std::uint32_t flags, std::uint32_t now);

  std::int64_t flags_ = -1;  // -1: nothing shown yet
  std::uint32_t nextBlink_ = 0;
  bool blinkOn_ = false;
  bool anyFlags_ = false;
  std::string text_;
};

class MachineStatusModel : public CInfoDisplay {
 public:
  // What to repaint.
  enum Part : std::uint32_t { kFeed = 1, kSpeed = 2, kGauges = 4, kIndicator = 8 };
  using Redraw = std::function<void(std::uint32_t parts)>;
  struct Gauge {
    int value = 0;
    std::uint32_t colour = 0;  // colour reference (0x00BBGGRR)
  };

  MachineStatusModel();
  void SetRedraw(Redraw redraw) { redraw_ = std::move(redraw); }
  // The real controller's signals (null: none; the gauges keep their values).
  void SetSignals(ControllerSignals* source);
  // Refresh works only while the strip is visible.
  void SetVisible(bool visible);

  void EnterMode(veld::CtlCore* core, int mode) override;
  void LeaveMode(veld::CtlCore* core, int oldMode) override;
  void FeedChanged(double feed, int rapid) override;
  void SpindleChanged(double speed) override;
  void Refresh(veld::CtlCore* core) override;

  std::string FeedText() const;
  std::string SpeedText() const;
  Gauge QueueGauge() const;
  Gauge LoadGauge() const;
  Gauge AirGauge() const;
  // A copy of the indicator's state.
  ErrorIndicatorModel Indicator() const;
  // The report the indicator shows when pressed (the blink starts again).
  std::string Press(std::uint32_t now);

 private:
  void ShowFeed(veld::CtlCore* core, double feed, bool rapid);
  void ShowSpeed(veld::CtlCore* core, double speed);
  void Tell(std::uint32_t parts);

  mutable std::recursive_mutex lock_;
  Redraw redraw_;
  ControllerSignals* signals_ = nullptr;
  bool visible_ = false;
  double m_dFeed = 0;
  double m_dFeedFactor = 1.0;
  double m_dSpeed = 0;
  double m_dSpeedFactor = 1.0;
  bool m_bFeedWithOverride = true;
  std::string feedText_;
  std::string speedText_;
  Gauge queue_;
  Gauge load_;
  Gauge air_;
  ErrorIndicatorModel indicator_;
};
