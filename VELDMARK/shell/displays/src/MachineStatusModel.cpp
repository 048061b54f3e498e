/*
 * Works out what a machine status strip shows: effective feed and spindle speed, three gauges, and
 * an error indicator with a blinking look and a report. Feed and speed arrive through FeedChanged
 * and SpindleChanged, while Refresh polls for changed overrides, error flags and gauge readings.
 * MachineErrorFlags packs the conditions into one word, from which ErrorIndicatorModel derives
 * letters, report and blink. One recursive lock guards the displayed values, and the redraw
 * callback runs after its release. EnterMode has to supply a core before feed and speed callbacks
 * take effect.
 */
#include "VELDMARK/shell/displays/MachineStatusModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/ResStrings.h"
#include "platform/sys/Clock.h"

namespace {

// The report numbers in kLetters need an entry here, because Report loads its texts by them. In
// the 129x entries the prompt stands before the newline and a shorter text after it.
constexpr ResString kStatusStrings[] = {
    {kIdsNoErrors, "No Errors to Report"},
    {2033, "E-Stop:\tEmergency Stop Pressed\n\tRelease E-Stop to operate machine"},
    {2034, "Door:\tDoor Opened\n\tClose Door to operate spindle or run a program"},
    {2040, "Shutdown:  Machine Shutting Down\n\tPress Machine's ON button to restore power"},
    {2041, "Power: \tMachine Power Off\n\tPress Machine's ON button to restore power"},
    {2042, "Encoder:  Encoder Error Detected\n\tRefer to User's Guide or contact Technical Support"},
    {2043, "Keylock:  Machine Keylock Activated\n\tUnlock machine to operate it"},
    {2048, "Air:\tAir Pressure is low\n\tAir Devices may not function properly"},
    {2050, "Spindle Hot:  Spindle Temperature too high.\n\tWait for spindle to cool before continuing."},
    {2051, "Spindle Fault:  Spindle Reported a Fault.\n\tUse 'Setup Spindle' dialog to reset spindle"},
    {kIdsPressForReport, "Press for Error Report"},
    {1298, "Indicates the current machine error conditions\nPress for Error Report"},
    {1297, "Displays the current commanded feed rate, including override factors\nEffective Feed Rate"},
    {1296, "Displays the current commanded spindle speed, including override factors\nEffective Spindle Speed"},
    {1293, "Indicates the current load on the spindle (Red when overloaded)\nSpindle Load"},
    {1295, "Indicates the relative Air Pressure (Red when pressure low)\nAir Pressure"},
    {1292, "Indicates control's Queue Status (percentage of the Queue in use)\nQueue Status"},
    {1299, "Displays the last captured Probe Z position (in machine coordinates)\nCaptured Probe Position"},
};

struct Condition {
  std::uint32_t flag;
  const char* letters;
  int report;
};
// In the order of the indicator's letters.
constexpr Condition kLetters[] = {
    {kErrPower, "P", 2041},  {kErrShutdown, "S", 2040}, {kErrKeylock, "K", 2043},
    {kErrEncoder, "Enc", 2042}, {kErrEStop, "E", 2033}, {kErrDoor, "D", 2034},
    {kErrAir, "A", 2048},    {kErrSpindleHot, "T", 2050}, {kErrSpindleFault, "F", 2051},
};
// In the order of the report.
constexpr std::uint32_t kReportOrder[] = {kErrPower,  kErrKeylock, kErrEncoder,    kErrShutdown,    kErrEStop,
                                          kErrDoor,   kErrAir,     kErrSpindleHot, kErrSpindleFault};
// Indexed by the axis number that also shifts the limit bits: 1 << axis for a hit, 0x10 << axis
// for the negative side, 0x100 << axis for a software limit.
constexpr char kAxisLetters[] = {'X', 'Y', 'Z'};
constexpr std::uint32_t kRed = 0x0000FF;
constexpr std::uint32_t kGreen = 0x00FF00;

int ReportId(std::uint32_t flag) {
  for (const Condition& c : kLetters) {
    if (c.flag == flag) return c.report;
  }
  return 0;
}

// The value's type has to match the conversion in the format: callers pass a double with %.1lf and
// a long with %ld. Text beyond 63 characters is cut.
std::string Format(const char* format, auto value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

void RegisterMachineStatusStrings() {
  static const bool registered = (RegisterResStrings(kStatusStrings), true);
  (void)registered;
}

std::uint32_t MachineErrorFlags(const veld::CtlCore& core, ControllerSignals* source) {
  // With input 119 off no other condition is looked at, so a power loss is reported alone.
  if (source != nullptr && !source->InputOn(119)) return kErrPower;
  std::uint32_t flags = 0;
  const std::uint32_t hit = core.limitHitAxes.load() & kErrLimitAxes;
  // The core marks the positive side; the others are on the negative one.
  const std::uint32_t positive = core.limitHitDirection.load();
  // A hit without the positive mark also sets the bit four places up. With X and Y hit and just X
  // positive, hit is 0x3, 0x2 moves to 0x20, and the flags become 0x23, shown as "+X -Y ".
  flags |= hit | ((hit & ~positive) << 4);
  const std::uint32_t interlocks = core.interlocks.load();
  if ((interlocks & 0x2) != 0) flags |= kErrDoor;
  if ((interlocks & 0x1) != 0) flags |= kErrEStop;
  if (source == nullptr) return flags;
  if (source->InputOn(116)) flags |= kErrEncoder;
  if (source->InputOn(117)) flags |= kErrShutdown;
  // Input 4 being off counts as low air only with an operational changer or one of these three
  // option bits; otherwise it is ignored.
  if (!source->InputOn(4) && (source->ChangerOperational() || (source->Options() & (0x8 | 0x10 | 0x200)) != 0)) {
    flags |= kErrAir;
  }
  if (!source->InputOn(34)) flags |= kErrKeylock;
  if (source->InputOn(125)) flags |= kErrSpindleHot;
  if (source->InputOn(126)) flags |= kErrSpindleFault;
  return flags;
}

// Letters come in table order, then the limits as sign and axis, so an emergency stop with a
// negative Z limit gives "E -Z ".
std::string ErrorIndicatorModel::Text(std::uint32_t flags) {
  std::string text;
  for (const Condition& c : kLetters) {
    if ((flags & c.flag) != 0) text += std::string(c.letters) + " ";
  }
  for (int axis = 0; axis < 3; ++axis) {
    if ((flags & (1u << axis)) == 0) continue;
    text += (flags & (0x10u << axis)) != 0 ? '-' : '+';
    text += kAxisLetters[axis];
    text += ' ';
  }
  if (text.empty()) {
    RegisterMachineStatusStrings();
    return LoadResString(kIdsPressForReport);
  }
  return text;
}

std::string ErrorIndicatorModel::Report(std::uint32_t flags) {
  RegisterMachineStatusStrings();
  if (flags == 0) return LoadResString(kIdsNoErrors);
  std::string report;
  for (std::uint32_t flag : kReportOrder) {
    if ((flags & flag) == 0) continue;
    if (!report.empty()) report += "\n";
    report += LoadResString(ReportId(flag));
  }
  if ((flags & kErrLimitAxes) != 0) {
    if (!report.empty()) report += "\n";
    report += "Limits:\t";
    bool first = true;
    for (int axis = 0; axis < 3; ++axis) {
      if ((flags & (1u << axis)) == 0) continue;
      if (!first) report += "\n\t";
      first = false;
      report += (flags & (0x10u << axis)) != 0 ? "Negative " : "Positive ";
      report += kAxisLetters[axis];
      if ((flags & (0x100u << axis)) != 0) report += " Software";
      report += " Limit Hit - Move away from limit.";
    }
  }
  return report;
}

// Has to run before flags_ takes the new value, because a new condition is found by comparing with
// the previous flags. When the last condition clears, this returns false and Update's own
// comparison asks for the repaint.
bool ErrorIndicatorModel::UpdateBlink(std::uint32_t flags, std::uint32_t now) {
  anyFlags_ = flags != 0;
  if (!anyFlags_) return false;
  bool repaint = false;
  if ((flags & ~static_cast<std::uint32_t>(flags_)) != 0) {
    // A new condition: white on red at once.
    blinkOn_ = false;
    nextBlink_ = now + kBlinkPeriodMs;
    repaint = true;
  }
  if (!vm::sys::TickIsAfter(nextBlink_, now)) {
    blinkOn_ = !blinkOn_;
    nextBlink_ = now + kBlinkPeriodMs;
    repaint = true;
  }
  return repaint;
}

bool ErrorIndicatorModel::Update(std::uint32_t flags, std::uint32_t now) {
  bool repaint = UpdateBlink(flags, now);
  // Compared as 64 bits, so a negative flags_ equals no set of flags and the text gets built.
  if (static_cast<std::int64_t>(flags) == flags_) return repaint;
  flags_ = flags;
  text_ = Text(flags);
  return true;
}

void ErrorIndicatorModel::RestartBlink(std::uint32_t now) {
  blinkOn_ = false;
  nextBlink_ = now + kBlinkPeriodMs;
}

ErrorIndicatorModel::Look ErrorIndicatorModel::CurrentLook() const {
  if (!anyFlags_) return Look::Default;
  return blinkOn_ ? Look::RedOnWhite : Look::WhiteOnRed;
}

MachineStatusModel::MachineStatusModel() : CInfoDisplay(kInfoAllModes) { RegisterMachineStatusStrings(); }

// The source is not owned. Refresh reads it under the same lock, so once this returns, a Refresh
// on another thread is done with the old source.
void MachineStatusModel::SetSignals(ControllerSignals* source) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  signals_ = source;
}

void MachineStatusModel::SetVisible(bool visible) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  visible_ = visible;
}

// Callers release lock_ first, so a callback that waits for another thread reading this model does
// not deadlock.
void MachineStatusModel::Tell(std::uint32_t parts) {
  if (parts != 0 && redraw_) redraw_(parts);
}

void MachineStatusModel::EnterMode(veld::CtlCore* core, int mode) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  m_pCore = core;
  m_nMode = mode;
}

void MachineStatusModel::LeaveMode(veld::CtlCore*, int) {}

// Needs lock_ held. The feed comes in the displayed unit, while the core's rapid and maximum feeds
// are scaled here. A feed of 100 with an override of 1.5 and a maximum of 120 gives 150, cut to
// "120.0".
void MachineStatusModel::ShowFeed(veld::CtlCore* core, double feed, bool rapid) {
  const std::uint32_t status = veld::ctl_status(core);
  const double unit = core->units != 0 ? 25.4 : 1.0;
  double value = feed;
  if (rapid) {
    value = core->feeds.rapidFeed * unit;
    if ((status & veld::kStRealRapidOption) == 0) {
      // Rapid moves do not follow the feed override.
      m_bFeedWithOverride = false;
      feedText_ = Format("%.1lf", value);
      return;
    }
  }
  const double factor = (status & veld::kStFeedOverride) != 0 ? core->feedOverride : 1.0;
  // Kept before the override and already in the displayed unit, so Refresh can pass it back as a
  // plain feed, even for a rapid that follows the override.
  m_dFeed = value;
  m_dFeedFactor = factor;
  m_bFeedWithOverride = true;
  double shown = value * factor;
  // A machine without a maximum (0) shows the value as it is.
  if (core->feeds.maxFeed > 0) shown = std::min(shown, core->feeds.maxFeed * unit);
  feedText_ = Format("%.1lf", shown);
}

void MachineStatusModel::ShowSpeed(veld::CtlCore* core, double speed) {
  m_dSpeed = speed;
  m_dSpeedFactor = core->spindleOverride;
  // The cast drops the fraction: 1001 at an override of 0.5 shows 500. A maximum of 0 sets no
  // upper limit, and the minimum is applied last, so it wins if the two conflict.
  auto shown = static_cast<long>(speed * m_dSpeedFactor);
  const auto lowest = static_cast<long>(core->minSpindleSpeed);
  const auto highest = static_cast<long>(core->maxSpindleSpeed);
  if (highest > 0) shown = std::min(shown, highest);
  shown = std::max(shown, lowest);
  speedText_ = Format("%ld", shown);
}

void MachineStatusModel::FeedChanged(double feed, int rapid) {
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (m_pCore == nullptr) return;
    ShowFeed(m_pCore, feed, rapid != 0);
  }
  Tell(kFeed);
}

void MachineStatusModel::SpindleChanged(double speed) {
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (m_pCore == nullptr) return;
    ShowSpeed(m_pCore, speed);
  }
  Tell(kSpeed);
}

void MachineStatusModel::Refresh(veld::CtlCore* core) {
  if (core == nullptr) return;
  std::uint32_t parts = 0;
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    // Nothing is stored while hidden, so the first pass after showing still finds the differences
    // and reports them.
    if (!visible_) return;
    const std::uint32_t status = veld::ctl_status(core);
    const double factor = (status & veld::kStFeedOverride) != 0 ? core->feedOverride : 1.0;
    if (m_bFeedWithOverride && factor != m_dFeedFactor) {
      ShowFeed(core, m_dFeed, false);
      parts |= kFeed;
    }
    if (core->spindleOverride != m_dSpeedFactor) {
      ShowSpeed(core, m_dSpeed);
      parts |= kSpeed;
    }
    if (indicator_.Update(MachineErrorFlags(*core, signals_), vm::sys::TickCount())) parts |= kIndicator;
    if (signals_ != nullptr) {
      const int size = signals_->MoveBufferSize();
      // Share of the buffer in use: a size of 200 with 50 free gives 150 * 100 / 200 = 75, and a
      // size of 0 avoids the division. The colour is carried over, which is why the comparison
      // below leaves it out.
      const Gauge queue{size > 0 ? (size - signals_->BufferSpace()) * 100 / size : 0, queue_.colour};
      const Gauge load{signals_->Analog(10), signals_->InputOn(115) ? kRed : kGreen};
      // Option bit 0x80 fixes the gauge at 100 in its present colour, without reading channel 12
      // or input 4.
      const Gauge air = (signals_->Options() & 0x80) != 0
                            ? Gauge{100, air_.colour}
                            : Gauge{signals_->Analog(12), signals_->InputOn(4) ? kGreen : kRed};
      if (queue.value != queue_.value || load.value != load_.value || load.colour != load_.colour ||
          air.value != air_.value || air.colour != air_.colour) {
        parts |= kGauges;
      }
      queue_ = queue;
      load_ = load;
      air_ = air;
    }
  }
  Tell(parts);
}

std::string MachineStatusModel::FeedText() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return feedText_;
}

std::string MachineStatusModel::SpeedText() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return speedText_;
}

MachineStatusModel::Gauge MachineStatusModel::QueueGauge() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return queue_;
}

MachineStatusModel::Gauge MachineStatusModel::LoadGauge() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return load_;
}

MachineStatusModel::Gauge MachineStatusModel::AirGauge() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return air_;
}

ErrorIndicatorModel MachineStatusModel::Indicator() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return indicator_;
}

std::string MachineStatusModel::Press(std::uint32_t now) {
  std::string report;
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    // 0xFFFFFFFF is taken as no conditions; otherwise the report would list them all.
    const std::uint32_t flags = indicator_.Flags() == 0xFFFFFFFFu ? 0 : indicator_.Flags();
    if (flags != 0) indicator_.RestartBlink(now);
    report = ErrorIndicatorModel::Report(flags);
  }
  Tell(kIndicator);
  return report;
}
