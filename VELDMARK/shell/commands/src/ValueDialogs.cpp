/*
 * Holds the logic behind the value dialogs without touching widgets: it labels and registers
 * fields, moves numbers between fields and members, checks ranges and applies an accepted result
 * to the machine core. Each static Run method prepares a dialog object from the core, hands it to
 * a ModalRunner and writes back only on kIdOk. The axis dialogs take units, axis letters and the
 * number of live rows from m_pCore, so it is set before the runner is called. Positions are shown
 * relative to the core's total offset, which Goto adds back before moving.
 */
#include "VELDMARK/shell/commands/ValueDialogs.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/MachineSettings.h"
#include "VELDMARK/core/MachineState.h"
#include "VELDMARK/core/ProfileHelpers.h"
#include "VELDMARK/core/ResStrings.h"
#include "VELDMARK/core/Tolerance.h"
#include "VELDMARK/core/UiHelpers.h"
#include "VELDMARK/widgets/ModalRunner.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/Message.h"

namespace value_dialogs_detail {

constexpr std::uint16_t kAxisFlags = SEF_EXPRESSION | SEF_LENGTH;
constexpr std::uint16_t kAngleFlags = SEF_EXPRESSION | SEF_ANGLE;

// The row captions of the templates: label codes that SetAxisLabels turns into "&X:", "in" ...
constexpr const char* kRowLabels[4] = {".0l", ".1l", ".2l", ".3l"};
// The fourth row is the rotary axis, so its unit is fixed to degrees while the others follow the
// machine's units.
constexpr const char* kRowUnits[4] = {".0u", ".1u", ".2u", ".3.deg"};

// The machine the fields of a dialog over `core` are shown for.
SmartEditMachine MachineOf(SmartEditMachine machine, const veld::CtlCore* core) {
  // Without a core the base dialog's machine is used unchanged.
  if (core == nullptr) return machine;
  machine.metric = core->units != 0;
  machine.axisCount = core->axisCount;
  // Copies as many bytes as the destination holds, so the core's array of letters must be at least
  // that large.
  std::memcpy(machine.axisLetters, core->axisLetters, sizeof machine.axisLetters);
  return machine;
}

// Number of axes that have a row, at most 4: a core with 6 axes gives 4, and a null core gives 0,
// which leaves the field loops with nothing to do.
int UsedAxes(const veld::CtlCore* core) {
  if (core == nullptr) return 0;
  return std::min<int>(core->axisCount, 4);
}

}  // namespace value_dialogs_detail

using namespace value_dialogs_detail;

// ---- CDlgSetValue ---------------------------------------------------------------------------

CDlgSetValue::CDlgSetValue(int templateId) : CDlgBase(templateId) {}

SmartEditMachine CDlgSetValue::Machine() const { return MachineOf(CDlgBase::Machine(), m_pCore); }

int CDlgSetValue::AxisCount() const { return UsedAxes(m_pCore); }

bool CDlgSetValue::FourthRowCollapsed() const { return AxisCount() < 4; }

void CDlgSetValue::LoadRowLabels() {
  for (int i = 0; i < 4; ++i) {
    Controls().SetText(kIdcAxisLabels[i], kRowLabels[i]);
    Controls().SetText(kIdcAxisUnits[i], kRowUnits[i]);
  }
}

// Fields are registered before CDlgBase::OnInitDialog and labels set after it; the derived dialogs
// add their feed field before calling this, which keeps the same order.
bool CDlgSetValue::OnInitDialog() {
  RegisterCommandStrings();
  // Rows beyond the axis count get no smart edit, and DoDataExchange skips the same rows, so their
  // m_dValues keep what the caller put there.
  for (int i = 0; i < AxisCount(); ++i) AddSmartEdit(kIdcAxisField0 + i, i == 3 ? kAngleFlags : kAxisFlags, 0);
  CDlgBase::OnInitDialog();
  LoadRowLabels();
  // The list ends with -1. It names the caption and unit controls whose codes from LoadRowLabels
  // are to be replaced by real letters and units.
  const int labels[] = {1026, 1003, 1004, 1005, 1025, 1027, 1028, 1029, -1};
  SetAxisLabels(labels, m_bRates != 0);
  if (!m_strCaption.empty()) m_strTitle = m_strCaption;
  if (FourthRowCollapsed()) Controls().Enable(kIdcAxisField0 + 3, false);
  // The first value is ready to be typed over.
  Controls().SetFocus(kIdcAxisField0);
  // False because the focus was placed here; the dialogs below that place none return true.
  return false;
}

void CDlgSetValue::DoDataExchange(vm::ui::DataExchange& dx) {
  for (int i = 0; i < AxisCount(); ++i) DDX_SmartValue(dx, kIdcAxisField0 + i, m_dValues[i]);
}

// Shows the current position in the active offsets and makes the typed values the new position.
// Returns 0 whichever way it ends.
int CDlgSetPosition::RunSetPosition(veld::CtlCore* core, ModalRunner& runner) {
  RegisterCommandStrings();
  CDlgSetPosition dialog;
  dialog.m_pCore = core;
  // An axis at 5 with a total offset of 2 is shown as 3.
  for (int i = 0; i < UsedAxes(core); ++i) dialog.m_dValues[i] = core->axes[i].pos - core->totalOffset[i];
  dialog.m_strCaption = LoadResString(kIdsSetPosition);
  if (runner.DoModal(dialog) != vm::ui::kIdOk) return 0;
  // A status that cannot be read leaves everything as it was.
  if (veld::ctl_set_position(core, dialog.m_dValues)) {
    // Every axis is published again so the display shows the new values at once.
    for (int i = 0; i < UsedAxes(core); ++i) core->axes[i].positionChanged.store(1);
    veld::ctl_publish_positions(core, 255);
  }
  return 0;
}

// ---- CDlgGoto -------------------------------------------------------------------------------

CDlgGoto::CDlgGoto() : CDlgSetValue(kIddGoto) {
  // The flag is set before OnOK because RunGoto reads it after the dialog has ended.
  MapCommand(kIdcGoRapid, [this] {
    m_bRapid = 1;
    OnOK();
  });
}

bool CDlgGoto::OnInitDialog() {
  Controls().SetText(kIdcFeedCaption, "&Feed:");
  Controls().SetText(kIdcFeedUnit, ".0f");
  const int feedLabels[] = {kIdcFeedUnit, kIdcFeedCaption, -1};
  SetAxisLabels(feedLabels, false);
  AddSmartEdit(kIdcFeedField, SEF_LENGTH, 0);
  return CDlgSetValue::OnInitDialog();
}

void CDlgGoto::DoDataExchange(vm::ui::DataExchange& dx) {
  CDlgSetValue::DoDataExchange(dx);
  DDX_SmartValue(dx, kIdcFeedField, m_dFeed);
  // Checked only when saving and only if no field has failed yet, so an earlier failure is not
  // replaced by this one. Both bounds are themselves allowed. Backlash states its feed range
  // through GetMinValue and GetMaxValue instead.
  if (dx.SaveAndValidate() && !dx.Failed() && (m_dFeed < kGotoFeedMin || m_dFeed > kGotoFeedMax)) {
    dx.Fail(kIdcFeedField,
            vm::ui::FrameworkMessageText(vm::ui::kMsgParseRealRange, vm::ui::FormatDouble(kGotoFeedMin),
                                         vm::ui::FormatDouble(kGotoFeedMax)),
            vm::ui::kMsgParseRealRange);
  }
}

// Asks for a destination and starts the move. With a null target the fields start at the present
// position, otherwise at the target, which is given without the offsets taken off.
int CDlgGoto::RunGoto(veld::CtlCore* core, const double* target, ModalRunner& runner) {
  CDlgGoto dialog;
  dialog.m_pCore = core;
  const int axes = UsedAxes(core);
  for (int i = 0; i < axes; ++i) {
    // A target equal to the total offset shows zeros: target 4 with offset 4 gives 0, the origin
    // of the active system.
    dialog.m_dValues[i] = (target != nullptr ? target[i] : core->axes[i].pos) - core->totalOffset[i];
  }
  // The last accepted feed is offered again; the core's linear feed serves until one has been
  // stored.
  dialog.m_dFeed = ProfileReadDouble("Defaults", "GotoFeed", core->feeds.linearFeed);
  if (runner.DoModal(dialog) != vm::ui::kIdOk) return 0;
  ProfileWriteDouble("Defaults", "GotoFeed", dialog.m_dFeed);
  double to[4] = {};
  // Undoes the subtraction made before the dialog: 3 typed with an offset of 2 goes to 5. Axes
  // without a row stay 0 in the array.
  for (int i = 0; i < axes; ++i) to[i] = dialog.m_dValues[i] + core->totalOffset[i];
  return GotoPosition(core, to, dialog.m_dFeed, dialog.m_bRapid != 0);
}

// ---- CDlgSetBacklash ------------------------------------------------------------------------

CDlgSetBacklash::CDlgSetBacklash() : CDlgSetValue(kIddBacklash) {}

bool CDlgSetBacklash::OnInitDialog() {
  Controls().SetText(kIdcFeedCaption, "&Feed:");
  Controls().SetText(kIdcFeedUnit, ".0f");
  const int feedLabels[] = {kIdcFeedUnit, kIdcFeedCaption, -1};
  SetAxisLabels(feedLabels, false);
  AddSmartEdit(kIdcFeedField, SEF_LENGTH, 0);
  const bool shown = CDlgSetValue::OnInitDialog();
  CMachineSettings& settings = GetMachineSettings();
  // The limits belong to the machine's settings, so a builder can widen them; without entries the
  // feed runs from 1 to 20 and the distance from 0 to 0.05.
  m_dMinFeed = settings.GetMachineReal("MinBacklashFeed", 1);
  m_dMaxFeed = settings.GetMachineReal("MaxBacklashFeed", 20);
  m_dMinDist = settings.GetMachineReal("MinBacklashDist", 0);
  m_dMaxDist = settings.GetMachineReal("MaxBacklashDist", 0.05);
  return shown;
}

// The same distance bound serves all four axis fields; an id that is neither an axis nor the feed
// is left to the base class.
double CDlgSetBacklash::GetMaxValue(int id) {
  if (id >= kIdcAxisField0 && id < kIdcAxisField0 + 4) return m_dMaxDist;
  if (id == kIdcFeedField) return m_dMaxFeed;
  return CDlgSetValue::GetMaxValue(id);
}

double CDlgSetBacklash::GetMinValue(int id) {
  if (id >= kIdcAxisField0 && id < kIdcAxisField0 + 4) return m_dMinDist;
  if (id == kIdcFeedField) return m_dMinFeed;
  return CDlgSetValue::GetMinValue(id);
}

void CDlgSetBacklash::DoDataExchange(vm::ui::DataExchange& dx) {
  CDlgSetValue::DoDataExchange(dx);
  DDX_SmartValue(dx, kIdcFeedField, m_dFeed);
}

int CDlgSetBacklash::RunBacklash(veld::CtlCore* core, ModalRunner& runner) {
  CDlgSetBacklash dialog;
  dialog.m_pCore = core;
  // All four values are copied, not just the axes in use, because ctl_set_backlash receives the
  // whole array and a row that is not shown must pass through unchanged.
  for (int i = 0; i < 4; ++i) dialog.m_dValues[i] = core->backlash[i];
  dialog.m_dFeed = core->backlashFeed;
  if (runner.DoModal(dialog) != vm::ui::kIdOk) return 0;
  // A distance changed by more than the tolerance moves the reference point.
  for (int i = 0; i < UsedAxes(core); ++i) {
    // The tolerance keeps rounding in the text field from counting as a change. One changed axis
    // is enough, so the loop stops there.
    if (std::fabs(dialog.m_dValues[i] - core->backlash[i]) > veld::LinearTolerance()) {
      veld::ctl_set_homed(core, false);
      break;
    }
  }
  // Comes after the comparison, which needs the former distances still in the core.
  veld::ctl_set_backlash(core, dialog.m_dValues, dialog.m_dFeed);
  return 1;
}

// ---- CDlgSoftLimits -------------------------------------------------------------------------

CDlgSoftLimits::CDlgSoftLimits() : CDlgBase(kIddSoftLimits) {}

SmartEditMachine CDlgSoftLimits::Machine() const { return MachineOf(CDlgBase::Machine(), m_pCore); }

// Soft limits exist for the linear rows only, so a four-axis machine still gives 3.
int CDlgSoftLimits::Axes() const { return std::min(UsedAxes(m_pCore), 3); }

// Maps a field id to its axis and side. The two output arguments are written only when it returns
// true.
bool CDlgSoftLimits::LimitField(int id, int& axis, bool& positive) {
  for (int a = 0; a < 3; ++a) {
    if (id == kIdcAxisField0 + a || id == kIdcSoftNegative[a]) {
      axis = a;
      positive = id == kIdcAxisField0 + a;
      return true;
    }
  }
  return false;
}

// The limits bound each other: the positive one may reach the end of travel, the negative one may
// not pass the positive. GetMinValue mirrors this.
double CDlgSoftLimits::GetMaxValue(int id) {
  int axis = 0;
  bool positive = false;
  if (m_pCore == nullptr || !LimitField(id, axis, positive) || axis >= Axes()) return CDlgBase::GetMaxValue(id);
  const veld::CtlAxis& record = m_pCore->axes[axis];
  // Homing in the negative direction puts the travel above zero, so a stroke of 12 allows 0 to 12;
  // otherwise it lies below and allows -12 to 0.
  if (positive) return record.homeNegDir != 0 ? record.stroke : 0.0;
  // The other field's present value is used, so a limit just typed counts before it reaches
  // m_dLimits.
  const SmartEditField* other = Field(kIdcAxisField0 + axis);
  return other != nullptr ? other->value : m_dLimits[axis][1];
}

double CDlgSoftLimits::GetMinValue(int id) {
  int axis = 0;
  bool positive = false;
  if (m_pCore == nullptr || !LimitField(id, axis, positive) || axis >= Axes()) return CDlgBase::GetMinValue(id);
  const veld::CtlAxis& record = m_pCore->axes[axis];
  if (!positive) return record.homeNegDir != 0 ? 0.0 : -record.stroke;
  const SmartEditField* other = Field(kIdcSoftNegative[axis]);
  return other != nullptr ? other->value : m_dLimits[axis][0];
}

bool CDlgSoftLimits::OnInitDialog() {
  RegisterCommandStrings();
  for (int id : {1021, 1022, 1023, 1024, 1029, 1030}) AddSmartEdit(id, kAxisFlags, 0);
  // Read here rather than in RunSoftLimits, and before the base initialises the dialog, so opening
  // the dialog by any runner shows the core's limits.
  for (int a = 0; a < Axes(); ++a) {
    m_dLimits[a][0] = m_pCore->axes[a].softLimNeg;
    m_dLimits[a][1] = m_pCore->axes[a].softLimPos;
  }
  CDlgBase::OnInitDialog();
  const char* captions[3] = {".0l", ".1l", ".2l"};
  const char* units[3] = {".0u", ".1u", ".2u"};
  const int captionIds[3] = {1025, 1027, 1028};
  const int unitIds[3] = {1026, 1003, 1004};
  for (int a = 0; a < 3; ++a) {
    Controls().SetText(captionIds[a], captions[a]);
    Controls().SetText(unitIds[a], units[a]);
  }
  const int labels[] = {1025, 1027, 1028, 1026, 1003, 1004, -1};
  SetAxisLabels(labels, false);
  // The rows of axes the machine lacks stay empty and cannot be typed into.
  for (int a = Axes(); a < 3; ++a) {
    Controls().Enable(kIdcAxisField0 + a, false);
    Controls().Enable(kIdcSoftNegative[a], false);
  }
  return true;
}

void CDlgSoftLimits::DoDataExchange(vm::ui::DataExchange& dx) {
  dx.Check(kIdcEnableSoftLimits, m_bEnable);
  for (int a = 0; a < Axes(); ++a) {
    DDX_SmartValue(dx, kIdcSoftNegative[a], m_dLimits[a][0]);
    DDX_SmartValue(dx, kIdcAxisField0 + a, m_dLimits[a][1]);
  }
}

// Refuses to switch the limits on around a machine already standing outside them. With limits 0 to
// 12 a position of 12.5 keeps the dialog open, while 12 exactly passes. An unhomed machine is not
// checked, since its position has no reference yet.
void CDlgSoftLimits::OnOK() {
  // Comes first because the check below reads the members that this fills from the fields.
  if (!UpdateData(true)) return;
  if (m_bEnable != 0 && m_pCore != nullptr && (veld::ctl_status(m_pCore) & veld::kStHomed) != 0) {
    for (int a = 0; a < Axes(); ++a) {
      const double position = m_pCore->axes[a].pos;
      if (position > m_dLimits[a][1] || position < m_dLimits[a][0]) {
        MessageBoxId(kIdsSoftLimitsExceeded, veld::MbButtons::Ok);
        Controls().SetFocus(kIdcEnableSoftLimits);
        return;
      }
    }
  }
  EndDialog(vm::ui::kIdOk);
}

int CDlgSoftLimits::RunSoftLimits(veld::CtlCore* core, ModalRunner& runner) {
  CDlgSoftLimits dialog;
  dialog.m_pCore = core;
  dialog.m_bEnable = (veld::ctl_status(core) & veld::kStSoftLimits) != 0 ? 1 : 0;
  const int result = runner.DoModal(dialog);
  if (result != vm::ui::kIdOk) return result;
  for (int a = 0; a < dialog.Axes(); ++a) {
    core->axes[a].softLimNeg = dialog.m_dLimits[a][0];
    core->axes[a].softLimPos = dialog.m_dLimits[a][1];
  }
  // The flag is written after the limits, so switching them on finds the new values in place.
  veld::ctl_set_status_flag(core, veld::kStSoftLimits, dialog.m_bEnable != 0);
  return result;
}

// ---- CDlgInputValue -------------------------------------------------------------------------

CDlgInputValue::CDlgInputValue(void* parent) : CDlgBase(kIddInputValue, parent) {}

// A range applies only if the minimum is below the maximum; equal or reversed bounds, such as 0
// and 0, mean that the program gave none.
double CDlgInputValue::GetMaxValue(int id) {
  if (id == kIdcPromptValue && m_dMin < m_dMax) return m_dMax;
  return CDlgBase::GetMaxValue(id);
}

double CDlgInputValue::GetMinValue(int id) {
  if (id == kIdcPromptValue && m_dMin < m_dMax) return m_dMin;
  return CDlgBase::GetMinValue(id);
}

bool CDlgInputValue::OnInitDialog() {
  AddSmartEdit(kIdcPromptValue, SEF_EXPRESSION, 0);
  CDlgBase::OnInitDialog();
  Controls().SetText(kIdcPromptText, m_strPrompt);
  // A caller may name the core to watch; otherwise the program's own is taken.
  if (m_pCore == nullptr) m_pCore = veld::ctl_get_core();
  m_bTimerRunning = true;
  return true;
}

// Called each second by the dialog's timer. A nonzero status code cancels the prompt; the flag and
// the Ended test keep a late tick from ending it twice.
void CDlgInputValue::OnTimer() {
  if (!m_bTimerRunning || Ended()) return;
  if (m_pCore != nullptr && veld::ctl_status_code(m_pCore) != 0) {
    m_bTimerRunning = false;
    EndDialog(vm::ui::kIdCancel);
  }
}

void CDlgInputValue::DoDataExchange(vm::ui::DataExchange& dx) { DDX_SmartValue(dx, kIdcPromptValue, m_dValue); }
