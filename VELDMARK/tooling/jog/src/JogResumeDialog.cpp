// "Jog Axes To Resume Position": the axes away from where the program paused blink the direction
// they must move, and a jog toward it lands exactly on the resume position.
#include <cmath>

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/tooling/jog/JogDialogs.h"

namespace veld {
namespace {

int AxisCount(const CtlCore* core) { return core == nullptr ? 0 : (core->axisCount < 4 ? core->axisCount : 4); }

}  // namespace

CDlgJogModal::CDlgJogModal(CtlCore* core, JogPanel* panel) : CDlgJogModalBase(kIddJogModal, core, panel) {}

bool CDlgJogModal::OnInitDialog() {
  const bool shown = CDlgJogModalBase::OnInitDialog();
  Controls().SetText(kIdcModalHeading, "You MUST move the axes to where the pause occured");
  first_ = true;  // the first update decides focus and default button
  UpdateNeeds();
  return shown;
}

uint16_t CDlgJogModal::ComputeNeeds() const {
  uint16_t needs = 0;
  const double window = 10.0 * (m_pCore != nullptr ? m_pCore->feeds.minDist : 0.0);
  for (int i = 0; i < AxisCount(m_pCore); ++i) {
    const double d = m_pCore->axes[i].pos - m_dResume[i];
    if (d > window) needs |= static_cast<uint16_t>(1u << (8 + i));
    if (d < -window) needs |= static_cast<uint16_t>(1u << i);
  }
  return needs;
}

void CDlgJogModal::UpdateNeeds() {
  const uint16_t needs = ComputeNeeds();
  const bool changed = needs != m_nNeeds;
  const bool wasDone = m_nNeeds == 0;
  m_nNeeds = needs;
  // The buttons of the needed directions blink; the others are drawn plain.
  for (int axis = 0; axis < 4; ++axis) {
    View().LightButton(kIdcArrowButtons[2 * axis], m_bBlinkOn && (needs & (1u << axis)) != 0);
    View().LightButton(kIdcArrowButtons[2 * axis + 1], m_bBlinkOn && (needs & (1u << (8 + axis))) != 0);
  }
  if (!changed && !first_) return;
  const bool done = needs == 0;
  Controls().Enable(vm::ui::kIdOk, done);
  if (done != wasDone || first_) {
    Controls().SetFocus(done ? vm::ui::kIdOk : vm::ui::kIdCancel);
    View().SetDefaultButton(done ? vm::ui::kIdOk : vm::ui::kIdCancel);
    m_bCancelDefault = done ? 0 : 1;
  }
  first_ = false;
}

void CDlgJogModal::OnTimer() {
  CDlgJogModalBase::OnTimer();
  // Every fifth tick (500 ms) the needs are recomputed and the blink changes phase.
  if (++m_nTicks % 5 != 0) return;
  m_bBlinkOn = !m_bBlinkOn;
  UpdateNeeds();
}

int CDlgJogModal::JogFilter(int axisMask, int& style, int code) {
  if ((axisMask & 0x3) == 0x3) return 0;
  if (m_pCore == nullptr || axisMask == 0) return axisMask;
  const int dirs = m_pCore->feeds.quadrantNeg[code & 31];
  const uint16_t needs = ComputeNeeds();
  int first = -1;
  bool meets = false;
  for (int a = 0; a < AxisCount(m_pCore); ++a) {
    if ((axisMask & (1 << a)) == 0) continue;
    if (first < 0) first = a;
    const bool negative = (dirs & (1 << a)) != 0;
    if ((needs & (negative ? (1u << (8 + a)) : (1u << a))) != 0) meets = true;
  }
  if (meets && first >= 0) {
    // One press lands on the resume position.
    style = 0;
    m_pCore->jogStep = std::fabs(m_dResume[first] - m_pCore->axes[first].pos);
  }
  return axisMask;
}

}  // namespace veld
