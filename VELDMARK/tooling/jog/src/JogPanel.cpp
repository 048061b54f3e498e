// The jog panel's rules: activation, jogging, the poll and the settings.
#include "VELDMARK/tooling/jog/JogPanel.h"

#include <cstdio>
#include <cstdlib>

#include "VELDMARK/core/AppProfile.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlServices.h"
#include "VELDMARK/core/JogMonitor.h"
#include "VELDMARK/core/ProfileHelpers.h"
#include "VELDMARK/tooling/jog/JogKeys.h"
#include "platform/ui/KeyCodes.h"

namespace veld {
namespace {

// Drives jogging from the panel: ActivateJog switches jog mode on and off, and buttons, filtered
// keys and monitor actions all lead to Jog, SetSpeed or SetIncrement. Poll runs while the panel's
// timer does and also after a jog has been posted. It takes monitor actions, stops at limits,
// repeats halts and ends a held jog when its key is released. Speeds, steps and modes are read
// from and written to one profile section, which the settings dialog shares.
constexpr const char* kSection = "JogSettings";
constexpr int kTimerId = 4419;
// Increments 0 to 2 index m_adSteps. This value means continuous and must not be used as an index.
constexpr int kContinuous = 3;

}  // namespace

// Fills out only when all three numbers were read, so "1 2" returns false and leaves it untouched.
// Text after the third number is ignored.
bool ParseJogTriple(const std::string& text, double out[3]) {
  double read[3];
  const char* cursor = text.c_str();
  for (double& value : read) {
    char* end = nullptr;
    value = std::strtod(cursor, &end);
    if (end == cursor) return false;
    cursor = end;
  }
  for (int i = 0; i < 3; ++i) out[i] = read[i];
  return true;
}

std::string FormatJogTriple(const double values[3]) {
  // Each number takes at most 19 characters (sign, 12 digits, point, exponent), so three with two
  // spaces need 59 and fit.
  char text[96];
  std::snprintf(text, sizeof text, "%.12g %.12g %.12g", values[0], values[1], values[2]);
  return text;
}

JogSettings ReadJogSettings() {
  JogSettings s;
  CAppProfile& profile = GetAppProfile();
  // A list that does not read as three numbers keeps all three defaults.
  ParseJogTriple(profile.GetProfileString(kSection, "JogSpeeds", ""), s.speeds);
  ParseJogTriple(profile.GetProfileString(kSection, "JogSteps", ""), s.steps);
  s.stepMode = profile.GetProfileInt(kSection, "StepMode", 3);
  s.style = profile.GetProfileInt(kSection, "JogStyle", 0);
  s.speed = profile.GetProfileInt(kSection, "JogSpeed", 1);
  s.maxJogDist = ProfileReadDouble(kSection, "MaxJogDist", 0.5);
  return s;
}

// Takes steps first, while SetSpeedsAndSteps takes speeds first. Both are double arrays, so the
// compiler does not catch a swap.
void WriteJogLists(const double steps[3], const double speeds[3]) {
  CAppProfile& profile = GetAppProfile();
  profile.WriteProfileString(kSection, "JogSteps", FormatJogTriple(steps).c_str());
  profile.WriteProfileString(kSection, "JogSpeeds", FormatJogTriple(speeds).c_str());
}

JogPanel::JogPanel(CtlCore* core, JogPanelView& view, CJogMonitor* monitor)
    : m_pCore(core), view_(view), monitor_(monitor) {}

JogPanel::~JogPanel() = default;

// An idle machine may jog, a verify run may not. A running program allows it only when paused by
// something other than a feedhold, and only if the core has the capability.
bool JogPanel::JogAllowed() const {
  if (m_pCore == nullptr) return false;
  const uint32_t st = ctl_status(m_pCore);
  if ((st & kStVerify) != 0) return false;
  if ((st & kStRunning) == 0) return true;
  return (st & kStPaused) != 0 && (st & kStFeedholdPaused) == 0 &&
         (m_pCore->capabilities.load() & kCapJogWhilePaused) != 0;
}

// With force the panel takes the focus and turns on. Without it an active panel merely stays
// active while it has the focus, so this call can turn jogging off but not on. The work below runs
// only when the state changes.
bool JogPanel::ActivateJog(bool force) {
  bool active = false;
  if (!JogAllowed()) {
    active = false;
  } else if (force) {
    view_.TakeFocus();
    active = true;
  } else {
    active = m_bActive != 0 && view_.HasFocus();
  }
  if (active == (m_bActive != 0)) return active;
  m_bActive = active ? 1 : 0;
  if (monitor_ != nullptr) monitor_->Enable(m_pCore, active);
  if (active) {
    // The lists are read again on each activation, so values written to the profile meanwhile take
    // effect here.
    const JogSettings s = ReadJogSettings();
    for (int i = 0; i < 3; ++i) {
      m_adSpeeds[i] = s.speeds[i];
      m_adSteps[i] = s.steps[i];
    }
    ctl_set_status_flag(m_pCore, kStJogMode, true);
    ctl_begin_jog(m_pCore);
    if (m_nSpeed >= 0 && m_nSpeed < 3) m_pCore->feeds.linearFeed = m_adSpeeds[m_nSpeed];
    view_.StartTimer();
    m_nTimer = kTimerId;
  } else {
    // Motion is halted while jog mode is still on, before the mode is taken down.
    Jog(kJogCodeStop);
    ctl_set_status_flag(m_pCore, kStJogMode, false);
    ctl_end_jog(m_pCore);
    view_.KillTimer();
    m_nTimer = 0;
  }
  view_.ShowState();
  return active;
}

// Returns false only when the core demands homing first and the machine is not homed, and then
// also requests the warning. The caller must have checked m_pCore.
bool JogPanel::Homed() {
  if (m_pCore->noJogUntilHomed == 0 || (ctl_status(m_pCore) & kStHomed) != 0) return true;
  if (ctl_services().shell != nullptr) ctl_services().shell->RequestHomingWarning();
  return false;
}

// Starts a jog only from rest. While axes move, kJogCodeStop halts them, kJogCodeStopAll stops
// everything and any other code is dropped.
void JogPanel::Jog(int code) {
  CtlCore* core = m_pCore;
  if (core == nullptr) return;
  m_nMoving = static_cast<uint8_t>(ctl_axes_moving(core, 255));
  m_bQueued = 0;
  if (code == kJogCodeStopAll) {
    ctl_stop(core);
    return;
  }
  if (m_nMoving != 0) {
    if (code == kJogCodeStop) {
      ctl_halt(core);
      // Poll repeats the halt while this is set and the axes still move.
      m_bHalted = 1;
    }
    return;
  }
  // A code without axes (the stop key) moves nothing and asks nothing of the key state.
  if (code < 0 || code >= 32 || core->feeds.quadrantAxes[code] == 0) return;
  const int dirs = core->feeds.quadrantNeg[code];
  // Axes that may not move in the wanted direction are dropped from the mask, and with none left
  // nothing starts.
  const int axes = ctl_jog_key_state(core, core->feeds.quadrantAxes[code], dirs);
  if (axes == 0) return;
  bool restoreContinuous = false;
  const bool stepMode = m_nIncrement >= 0 && m_nIncrement < 3;
  if (Homed()) {
    // Written for each jog, because an earlier jog before homing may have left the homing limit in
    // jogStep.
    if (stepMode) core->jogStep = m_adSteps[m_nIncrement];
  } else if (core->continuousJog != 0) {
    // Not homed: a continuous jog becomes one step of the limit.
    core->continuousJog = 0;
    core->jogStep = kJogLimitNotHomed;
    restoreContinuous = true;
  } else {
    const double step = stepMode ? m_adSteps[m_nIncrement] : core->jogStep;
    // Before homing a step may be shorter than the limit but not longer.
    core->jogStep = step > kJogLimitNotHomed ? kJogLimitNotHomed : step;
  }
  m_nJogAxes = static_cast<uint8_t>(axes);
  m_nJogDirs = static_cast<uint8_t>(dirs & axes);
  m_bHalted = 0;
  if (ctl_jog_start(core, axes, dirs) == 0) {
    // A refused start counts as motion, so the next poll settles it.
    m_nMoving = static_cast<uint8_t>(axes);
    m_bHoldJog = 0;
  }
  // The core needed step mode only for the start. The panel's own mode remained continuous
  // throughout.
  if (restoreContinuous) core->continuousJog = 1;
  view_.PostPoll();
}

void JogPanel::SetIncrement(int mode, bool focus) {
  if (!JogAllowed() || m_pCore == nullptr) return;
  if (mode != m_nIncrement && mode >= 0 && mode <= kContinuous) {
    // Any jog under way is halted first, so it does not run on under the new mode.
    ctl_halt(m_pCore);
    m_nIncrement = mode;
    const uint8_t continuous = mode == kContinuous ? 1 : 0;
    // Mode 3 has no entry in m_adSteps, so only 0 to 2 set a step.
    if (mode != kContinuous) m_pCore->jogStep = m_adSteps[mode];
    if (m_pCore->continuousJog != continuous) {
      m_pCore->continuousJog = continuous;
      ctl_jog_stop(m_pCore);
    }
    view_.ShowState();
  }
  if (focus) view_.TakeFocus();
}

// Does nothing for the current index, so a changed list value for that index has to reach the core
// another way, as SetSpeedsAndSteps does.
void JogPanel::SetSpeed(int index) {
  if (!JogAllowed() || m_pCore == nullptr || index == m_nSpeed || index < 0 || index > 2) return;
  m_nSpeed = index;
  m_pCore->feeds.linearFeed = m_adSpeeds[index];
  view_.ShowState();
}

void JogPanel::Command(int code) {
  // An unset index (below 0) counts as 0, so "next speed" then selects 1.
  const int speed = m_nSpeed < 0 ? 0 : m_nSpeed;
  const int increment = m_nIncrement < 0 ? 0 : m_nIncrement;
  switch (code) {
    case kJogCodeNextSpeed: SetSpeed((speed + 1) % 3); break;
    // Adding 2 modulo 3 steps back without going negative: 0 becomes 2, and 2 becomes 1.
    case kJogCodePreviousSpeed: SetSpeed((speed + 2) % 3); break;
    case kJogCodeNextIncrement: SetIncrement((increment + 1) % 4, false); break;
    case kJogCodePreviousIncrement: SetIncrement((increment + 3) % 4, false); break;
    default:
      if (code >= kJogCodeSpeed0 && code < kJogCodeSpeed0 + 3) SetSpeed(code - kJogCodeSpeed0);
      if (code >= kJogCodeIncrement0 && code < kJogCodeIncrement0 + 4) SetIncrement(code - kJogCodeIncrement0, false);
      break;
  }
}

void JogPanel::OnKeyEvent(int code, int kind) {
  const bool marked = (kind & kJogMarkQueued) != 0;
  switch (kind & 0xFF) {
    case kJogEventPress:
      // A running jog is halted first. If the axes are still moving at the second call, that call
      // starts nothing.
      Jog(kJogCodeStop);
      Jog(code);
      if (m_nIncrement == kContinuous) {
        // Set after Jog, which clears m_bQueued and may clear m_bHoldJog. If nothing started, the
        // next poll at rest clears the hold.
        m_bHoldJog = 1;
        m_bQueued = marked ? 1 : 0;
      }
      break;
    case kJogEventRelease:
      // A step runs to its end after release, while a continuous jog has to be stopped.
      if (m_nIncrement == kContinuous) Jog(kJogCodeStop);
      break;
    case kJogEventRepeat:
      // Jog ignores the code while axes move, so a held key begins its next step only after the
      // last one has finished.
      if (m_nIncrement >= 0 && m_nIncrement < kContinuous) Jog(code);
      break;
    case kJogEventCommand:
      Command(code);
      break;
    default:
      break;
  }
}

void JogPanel::OnJogButton(int code, bool pressed) {
  // A press on an inactive panel activates it first, and does nothing if jogging is not allowed.
  if (m_bActive == 0 && pressed && !ActivateJog(true)) return;
  if (pressed) {
    Jog(code);
    return;
  }
  if (m_nIncrement == kContinuous) {
    Jog(kJogCodeStop);
    // The next poll stops again unless a jog key is held.
    m_bHoldJog = 1;
    m_bQueued = 0;
  }
}

void JogPanel::Poll() {
  CtlCore* core = m_pCore;
  if (core == nullptr) return;
  ctl_update_status(core);
  m_nMoving = static_cast<uint8_t>(ctl_axes_moving(core, 255));
  ctl_publish_if_dirty(core);
  if (monitor_ != nullptr) {
    int key = 0;
    // At most one monitor action is handled per poll.
    const int action = monitor_->PopAction(&key);
    if (action == kJogKeyDown) {
      // Codes up to kJogCodeLastJog are jogs, higher ones are commands. The mark records that the
      // key came from the monitor, which decides how its release is detected below.
      OnKeyEvent(key, (key <= kJogCodeLastJog ? kJogEventPress : kJogEventCommand) | kJogMarkQueued);
    } else if (action == kJogKeyRepeat) {
      OnKeyEvent(key, kJogEventRepeat | kJogMarkQueued);
    } else if (action != 0) {
      OnKeyEvent(key, kJogEventRelease | kJogMarkQueued);
    }
  }
  // OnKeyEvent may just have started a jog and set m_nMoving, so a fresh start is not mistaken for
  // rest and keeps its hold.
  if (m_nMoving != 0) {
    if (m_nJogAxes != 0 && ctl_jog_key_state(core, m_nJogAxes, m_nJogDirs) != m_nJogAxes) {
      // A limit was reached.
      ctl_stop(core);
      m_bHoldJog = 0;
      m_bHalted = 0;
    } else if (m_bHalted != 0) {
      Jog(kJogCodeStop);
    } else if (m_bHoldJog != 0) {
      // A jog from the monitor lasts while the monitor has work, any other while the view reports
      // a held jog key.
      const bool released = m_bQueued != 0 ? !(monitor_ != nullptr && monitor_->HasWork()) : !view_.JogKeyHeld();
      if (released) Jog(kJogCodeStop);
    }
  } else {
    m_bHalted = 0;
    m_bHoldJog = 0;
  }
  if (core->units != m_nUnits) {
    m_nUnits = core->units;
    view_.ShowState();
  }
}

bool JogPanel::FilterKey(const vm::ui::KeyEvent& key) {
  // The code is tested first, so keys that mean nothing to the panel do not reach ActivateJog,
  // which may switch jogging off.
  if (JogPanelCode(key.virtualKey) < 0 || !ActivateJog(false)) return false;
  const JogKeyAction action = JogPanelKey(key);
  if (!action.eat) return false;
  if (action.command == kMsgFocusMain) {
    view_.FocusMainWindow();
  } else if (action.command != 0) {
    view_.PostCommand(action.command);
  }
  if (action.keyEvent) view_.PostKeyEvent(action.code, action.kind);
  return true;
}

void JogPanel::LoadSettings() {
  const JogSettings s = ReadJogSettings();
  for (int i = 0; i < 3; ++i) {
    m_adSpeeds[i] = s.speeds[i];
    m_adSteps[i] = s.steps[i];
  }
  // SetIncrement returns early when the mode is unchanged, so the newly read step is passed to the
  // core here.
  if (m_pCore != nullptr && m_nIncrement >= 0 && m_nIncrement < kContinuous) m_pCore->jogStep = m_adSteps[m_nIncrement];
  // A stored mode outside 0 to 3 becomes continuous, and below a speed outside 0 to 2 becomes 1.
  SetIncrement(s.stepMode >= 0 && s.stepMode <= kContinuous ? s.stepMode : kContinuous, true);
  m_nStyle = 0;  // the keypad is the only style
  SetSpeed(s.speed >= 0 && s.speed < 3 ? s.speed : 1);
  view_.ShowState();
}

void JogPanel::SaveSettings() {
  CAppProfile& profile = GetAppProfile();
  profile.WriteProfileInt(kSection, "StepMode", m_nIncrement < 0 ? kContinuous : m_nIncrement);
  profile.WriteProfileInt(kSection, "JogStyle", m_nStyle < 0 ? 0 : m_nStyle);
  profile.WriteProfileInt(kSection, "JogSpeed", m_nSpeed < 0 ? 1 : m_nSpeed);
  WriteJogLists(m_adSteps, m_adSpeeds);
}

void JogPanel::SetSpeedsAndSteps(const double speeds[3], const double steps[3]) {
  for (int i = 0; i < 3; ++i) {
    m_adSpeeds[i] = speeds[i];
    m_adSteps[i] = steps[i];
  }
  if (m_pCore != nullptr && m_nIncrement >= 0 && m_nIncrement < kContinuous) m_pCore->jogStep = m_adSteps[m_nIncrement];
  // The feed is touched only while the panel is active. ActivateJog sets it otherwise.
  if (m_pCore != nullptr && m_bActive != 0 && m_nSpeed >= 0) m_pCore->feeds.linearFeed = m_adSpeeds[m_nSpeed];
  view_.ShowState();
}

void JogPanel::Destroy() {
  // Saved even when jogging was never active. A second call saves again but skips the teardown,
  // because m_bActive is already 0.
  SaveSettings();
  if (m_bActive == 0 || m_pCore == nullptr) return;
  m_bActive = 0;
  if (monitor_ != nullptr) monitor_->Enable(m_pCore, false);
  ctl_set_status_flag(m_pCore, kStJogMode, false);
  ctl_end_jog(m_pCore);
  view_.KillTimer();
  m_nTimer = 0;
}

}  // namespace veld
