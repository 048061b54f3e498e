// The modal jog dialogs' common part: arrow buttons, speeds, keys and the poll, leaving the core's
// jog settings as they were found.
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/JogMonitor.h"
#include "VELDMARK/tooling/jog/JogDialogs.h"
#include "VELDMARK/tooling/jog/JogKeys.h"
#include "VELDMARK/tooling/jog/JogPanel.h"

namespace veld {

// Runs the shared behaviour of the modal jog dialogs. OnInitDialog keeps the core's feed, jog mode
// and step, and Restore puts them back once, whichever of OnOK, OnCancel or Destroy comes first.
// Keys and arrow buttons both end in Jog, which starts or halts axes and posts a poll. Poll then
// watches the motion, stops it when an axis may no longer move and repeats a halt until the axes
// rest. Derived dialogs steer a jog through JogFilter.
CDlgJogModalBase::CDlgJogModalBase(int templateId, CtlCore* core, JogPanel* panel)
    : CDlgBase(templateId), m_pCore(core), panel_(panel) {}

CDlgJogModalBase::~CDlgJogModalBase() { Destroy(); }

bool CDlgJogModalBase::FourAxes() const { return m_pCore != nullptr && m_pCore->axisCount > 3; }

// The core's values are kept before SetJogSpeedIndex overwrites linearFeed, otherwise Restore
// would put back the dialog's own speed.
bool CDlgJogModalBase::OnInitDialog() {
  if (m_pCore != nullptr) {
    m_dKeptSpeed = m_pCore->feeds.linearFeed;
    m_nKeptContinuous = m_pCore->continuousJog;
    m_dKeptStep = m_pCore->jogStep;
  }
  // Buttons come in pairs per axis, so 6 and 7 belong to the fourth axis (2 * 3 and 2 * 3 + 1).
  for (int i = 6; i < 8; ++i) Controls().Enable(kIdcArrowButtons[i], FourAxes());
  int speed = 1;
  if (panel_ != nullptr) {
    for (int i = 0; i < 3; ++i) m_adSpeeds[i] = panel_->m_adSpeeds[i];
    if (panel_->m_nSpeed >= 0) speed = panel_->m_nSpeed;
  } else {
    const JogSettings settings = ReadJogSettings();
    for (int i = 0; i < 3; ++i) m_adSpeeds[i] = settings.speeds[i];
    speed = settings.speed >= 0 && settings.speed < 3 ? settings.speed : 1;
  }
  SetJogSpeedIndex(speed);
  return CDlgBase::OnInitDialog();
}

void CDlgJogModalBase::Restore() {
  if (restored_ || m_pCore == nullptr) return;
  restored_ = true;
  // The live query is needed because Jog clears m_nMoving as soon as it halts, while the axes may
  // still be slowing down.
  if (m_nMoving != 0 || ctl_axes_moving(m_pCore, 255) != 0) ctl_halt(m_pCore);
  m_pCore->feeds.linearFeed = m_dKeptSpeed;
  if (m_pCore->continuousJog != m_nKeptContinuous) {
    m_pCore->continuousJog = m_nKeptContinuous;
    ctl_jog_stop(m_pCore);
  }
  // A derived JogFilter may have replaced the step for a single jog.
  m_pCore->jogStep = m_dKeptStep;
}

void CDlgJogModalBase::OnOK() {
  Restore();
  CDlgBase::OnOK();
}

void CDlgJogModalBase::OnCancel() {
  Restore();
  CDlgBase::OnCancel();
}

void CDlgJogModalBase::Destroy() {
  if (destroyed_) return;
  destroyed_ = true;
  Restore();
  // This follows Restore because SetSpeed writes the chosen feed to the core, and Restore would
  // overwrite it. SetSpeed ignores an index the panel already has.
  if (panel_ != nullptr && m_nSpeed >= 0) panel_->SetSpeed(m_nSpeed);
}

bool CDlgJogModalBase::OnCommand(int id) {
  if (id >= kIdSlow && id <= kIdFast) {
    SetJogSpeedIndex(id - kIdSlow);
    return true;
  }
  return CDlgBase::OnCommand(id);
}

void CDlgJogModalBase::SetJogSpeedIndex(int index) {
  if (index == m_nSpeed || index < 0 || index > 2) return;
  m_nSpeed = index;
  for (int i = 0; i < 3; ++i) View().LightButton(kIdSlow + i, i == index);
  if (m_pCore != nullptr) m_pCore->feeds.linearFeed = m_adSpeeds[index];
}

// Hook called before each start. Returning 0 refuses the jog, and setting style to 0 turns the
// continuous jog into a single step.
int CDlgJogModalBase::JogFilter(int axisMask, int& style, int code) {
  (void)style;
  (void)code;
  return axisMask;
}

void CDlgJogModalBase::Jog(int code) {
  CtlCore* core = m_pCore;
  if (core == nullptr) return;
  m_nMoving = static_cast<uint8_t>(ctl_axes_moving(core, 255));
  if (code == kJogCodeStopAll) {
    ctl_stop(core);
  } else if (m_nMoving != 0) {
    if (code == kJogCodeStop) {
      ctl_halt(core);
      // Makes Poll send the halt again for as long as it still finds motion.
      m_bHalted = 1;
      m_nMoving = 0;
    }
  } else if (code >= 0 && code < 32 && core->feeds.quadrantAxes[code] != 0) {
    int axes = core->feeds.quadrantAxes[code];
    const int dirs = core->feeds.quadrantNeg[code];
    // A diagonal key moves nothing here.
    if ((axes & 0x3) == 0x3) return;
    // Returns the axes that may move in these directions, and Poll asks the same question again
    // during the motion.
    axes = ctl_jog_key_state(core, axes, dirs);
    int style = 1;
    if (axes != 0) axes = JogFilter(axes, style, code);
    if (axes != 0) {
      if (core->continuousJog != style) {
        core->continuousJog = static_cast<uint8_t>(style);
        ctl_jog_stop(core);
      }
      m_nJogAxes = static_cast<uint8_t>(axes);
      m_nJogDirs = static_cast<uint8_t>(dirs & axes);
      m_bHalted = 0;
      if (ctl_jog_start(core, axes, dirs) == 0) m_nMoving = static_cast<uint8_t>(axes);
    }
  }
  View().PostPoll();
}

void CDlgJogModalBase::Poll() {
  CtlCore* core = m_pCore;
  if (core == nullptr) return;
  ctl_update_status(core);
  m_nMoving = static_cast<uint8_t>(ctl_axes_moving(core, 255));
  ctl_publish_if_dirty(core);
  if (m_nMoving == 0) {
    m_bHalted = 0;
    return;
  }
  // A changed mask means an axis has lost its permission: with 0x2 jogging and 0 returned, the jog
  // is stopped. Clearing m_nJogAxes keeps the next poll from repeating the stop.
  if (m_nJogAxes != 0 && ctl_jog_key_state(core, m_nJogAxes, m_nJogDirs) != m_nJogAxes) {
    ctl_stop(core);
    m_nJogAxes = 0;
    m_nJogDirs = 0;
    m_bHalted = 0;
  } else if (m_bHalted != 0) {
    Jog(kJogCodeStop);
  }
}

void CDlgJogModalBase::OnTimer() { Poll(); }

void CDlgJogModalBase::OnKeyEvent(int code, int kind) {
  // Only the low byte is the event, since marks such as kJogMarkQueued sit above it.
  switch (kind & 0xFF) {
    case kJogEventPress: Jog(code); break;
    case kJogEventRelease: Jog(kJogCodeStop); break;
    default: break;
  }
}

void CDlgJogModalBase::OnArrowButton(int id, bool pressed) {
  for (int i = 0; i < 8; ++i) {
    if (kIdcArrowButtons[i] != id) continue;
    Jog(pressed ? kArrowCodes[i] : kJogCodeStop);
    return;
  }
}

bool CDlgJogModalBase::FilterKey(const vm::ui::KeyEvent& key) {
  const JogKeyAction action = JogModalKey(key);
  if (!action.eat) return false;
  if (action.command != 0) View().PostCommand(action.command);
  if (action.keyEvent) View().PostKeyEvent(action.code, action.kind);
  return true;
}

}  // namespace veld
