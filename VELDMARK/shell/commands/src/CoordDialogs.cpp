/*
 * Three modal dialogs edit coordinate-system offsets, edit tool offsets and pick a homing mode.
 * The first two keep one current row, and their edit fields show only that row, so the fields must
 * be saved under the old row before the row index moves and reloaded after it. In the coordinate
 * dialog the list, the fields and a draggable XY preview work on the same row array, and every
 * change of selection goes through RefreshSelection. The tool offset dialog gathers edits in a
 * sparse overlay and writes them to the core's table only on OK.
 */
#include "VELDMARK/shell/commands/CoordDialogs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/MachineState.h"
#include "VELDMARK/core/ProfileHelpers.h"
#include "VELDMARK/core/ResStrings.h"
#include "VELDMARK/core/Tolerance.h"
#include "VELDMARK/shell/commands/CommandStrings.h"
#include "VELDMARK/widgets/ModalRunner.h"
#include "VELDMARK/shell/commands/ValueDialogs.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/Message.h"

namespace coord_dialogs_detail {

// Fallback for a drag resolution that is zero or negative, because the snap functions divide by
// it.
constexpr double kDefaultDragResolution = 0.1;
constexpr int kInset = 2;
constexpr int kHitDistance = 5;
constexpr double kCsMmPerInch = 25.4;
constexpr std::uint16_t kLengthFlags = SEF_EXPRESSION | SEF_LENGTH;
constexpr std::uint16_t kAngleFieldFlags = SEF_EXPRESSION | SEF_ANGLE;

std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace coord_dialogs_detail

using namespace coord_dialogs_detail;

// ---- rulers and the XY preview ----------------------------------------------------------------

std::vector<double> CBtnCSLabel::Ticks() const {
  // Both ends get a tick even when they are not multiples of the step. With -12.5 to 12.5 and step
  // 10, floor(-1.25 + 1) is -1, so the inner ticks start at -10 and the result is -12.5, -10, 0,
  // 10, 12.5. The 1e-9 margins stop rounding from adding a second tick on top of an end, and an
  // empty range gives one tick.
  std::vector<double> ticks{minimum};
  if (step > 0) {
    for (double v = std::floor(minimum / step + 1) * step; v < maximum - step * 1e-9; v += step) {
      if (v > minimum + step * 1e-9) ticks.push_back(v);
    }
  }
  if (maximum != minimum) ticks.push_back(maximum);
  return ticks;
}

// The drawing area spans -stroke to +stroke on each axis, inside a margin of kInset pixels. A
// width of 104 leaves 100 pixels, so a stroke of 10 gives 5 pixels per unit and x = 0 lands on
// pixel 52. X and Y are scaled separately, so the preview may be stretched.
void CBtnCSXY::InitScale(int width, int height, double xStroke, double yStroke, double resolution) {
  xStroke_ = xStroke;
  yStroke_ = yStroke;
  const int insetWidth = width - 2 * kInset;
  const int insetHeight = height - 2 * kInset;
  m_dXOrigin = -xStroke;
  m_dYOrigin = -yStroke;
  // Without a stroke nothing can be placed: the scale stays 0 and nothing is drawn or dragged.
  m_dXScale = xStroke > 0 ? insetWidth / (2 * xStroke) : 0;
  m_dYScale = yStroke > 0 ? insetHeight / (2 * yStroke) : 0;
  m_nBottom = height - kInset;
  m_bDragging = 0;
  m_dResolution = resolution > 0 ? resolution : kDefaultDragResolution;
}

void CBtnCSXY::WorldToPixel(double x, double y, int& px, int& py) const {
  px = static_cast<int>(std::trunc((x - m_dXOrigin) * m_dXScale)) + kInset;
  // Pixel rows grow downwards while Y grows upwards, so the row is counted back from m_nBottom.
  py = m_nBottom - static_cast<int>(std::trunc((y - m_dYOrigin) * m_dYScale));
}

void CBtnCSXY::PixelToWorld(int px, int py, double& x, double& y) const {
  // A zero scale cannot be inverted, so an axis without a stroke maps every pixel to its origin.
  x = m_dXScale != 0 ? (px - kInset) / m_dXScale + m_dXOrigin : m_dXOrigin;
  y = m_dYScale != 0 ? (m_nBottom - py) / m_dYScale + m_dYOrigin : m_dYOrigin;
}

// Returns the index of the nearest marker, or -1. The distance must be strictly below
// kHitDistance: a click 3 pixels across and 4 down is exactly 5 away and misses. When two markers
// are equally near, the lower index wins.
int CBtnCSXY::HitTest(const std::vector<std::array<double, 4>>& rows, int count, int px, int py) const {
  if (!Usable()) return -1;
  int best = -1;
  double bestDistance = kHitDistance;
  for (int i = 0; i < count && i < static_cast<int>(rows.size()); ++i) {
    int sx = 0;
    int sy = 0;
    WorldToPixel(rows[i][0], rows[i][1], sx, sy);
    const double distance = std::hypot(sx - px, sy - py);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = i;
    }
  }
  return best;
}

double CBtnCSXY::SnapX(double x) const {
  // The grid is counted from -stroke, not from zero. With a stroke of 10 and a resolution of 0.5,
  // x = 1.3 is 22.6 steps from the origin, is cut to 22 and becomes 1.0. A stroke that is no
  // multiple of the resolution therefore leaves zero off the grid. The clamp holds a drag that
  // leaves the preview at the end of the stroke.
  const double snapped = m_dXOrigin + m_dResolution * std::trunc((x - m_dXOrigin) / m_dResolution);
  return std::clamp(snapped, m_dXOrigin, m_dXOrigin + 2 * xStroke_);
}

double CBtnCSXY::SnapY(double y) const {
  const double snapped = m_dYOrigin + m_dResolution * std::trunc((y - m_dYOrigin) / m_dResolution);
  return std::clamp(snapped, m_dYOrigin, m_dYOrigin + 2 * yStroke_);
}

// ---- CDlgSetupCS ----------------------------------------------------------------------------

CDlgSetupCS::CDlgSetupCS(veld::CtlCore* core) : CDlgBase(kIddSetupCS), m_pCore(core) {
  m_nSystems = core != nullptr ? std::max(core->coordSysCount, 0) : 0;
  // One row per user system plus a last one for the work system, at index m_nSystems, which starts
  // as the active one. The list is filled in the same order, so a list index is also a row index.
  m_rows.assign(static_cast<std::size_t>(m_nSystems) + 1, std::array<double, 4>{});
  m_nActive = m_nSystems;
  MapCommand(kIdcCsCopy, [this] { OnCopy(); });
  MapCommand(kIdcCsPaste, [this] { OnPaste(); });
  MapCommand(kIdcCsZero, [this] { OnZero(); });
  MapCommand(kIdcCsCurrentPos, [this] { OnCurrentPos(); });
  MapCommand(kIdcCsMakeActive, [this] { OnMakeActive(); });
  MapCommand(kIdcCsApply, [this] { RefreshSelection(); });
  MapCommand(kIdcCsGotoOffset, [this] { OnGotoOffset(); });
}

SmartEditMachine CDlgSetupCS::Machine() const {
  SmartEditMachine machine = CDlgBase::Machine();
  if (m_pCore == nullptr) return machine;
  machine.metric = m_pCore->units != 0;
  machine.axisCount = m_pCore->axisCount;
  std::memcpy(machine.axisLetters, m_pCore->axisLetters, sizeof machine.axisLetters);
  return machine;
}

// Capped at 4, the width of a row, and 0 without a core. Loops and tests bounded by this count
// therefore need no null check of their own before reading an axis.
int CDlgSetupCS::AxisCount() const { return m_pCore != nullptr ? std::min<int>(m_pCore->axisCount, 4) : 0; }

double CDlgSetupCS::ZStroke() const { return AxisCount() > 2 ? m_pCore->axes[2].stroke : 0.0; }

double CDlgSetupCS::GetMaxValue(int id) {
  // The field ids must be consecutive in axis order, since the axis is taken from the distance to
  // the first id. Other ids fall through to the base class.
  const int axis = id - kIdcCsField0;
  if (axis >= 0 && axis < AxisCount()) return m_pCore->axes[axis].stroke;
  return CDlgBase::GetMaxValue(id);
}

double CDlgSetupCS::GetMinValue(int id) {
  const int axis = id - kIdcCsField0;
  if (axis >= 0 && axis < AxisCount()) return -m_pCore->axes[axis].stroke;
  return CDlgBase::GetMinValue(id);
}

int CDlgSetupCS::ZTickY(double z, int top, int height) const {
  const double stroke = ZStroke();
  if (stroke <= 0) return top + height;
  // Counted from -stroke at the bottom, as the Z ruler beside it and the XY preview count, so
  // that offsets below zero stay inside the preview.
  return top + height - static_cast<int>(std::trunc((z + stroke) * height / (2 * stroke)));
}

bool CDlgSetupCS::OnInitDialog() {
  RegisterCommandStrings();
  for (int k = 0; k < 4; ++k) AddSmartEdit(kIdcCsField0 + k, k == 3 ? kAngleFieldFlags : kLengthFlags, 0);
  CDlgBase::OnInitDialog();
  if (AxisCount() < 4) {
    Controls().Enable(kIdcCsField0 + 3, false);
    Controls().Enable(kIdcCsALabel, false);
  }
  const double xStroke = AxisCount() > 0 ? m_pCore->axes[0].stroke : 0;
  const double yStroke = AxisCount() > 1 ? m_pCore->axes[1].stroke : 0;
  m_xy.InitScale(kCsPreviewWidth, kCsPreviewHeight, xStroke, yStroke,
                 ProfileReadDouble("Defaults", "CSDragResolution", 0.1));
  m_items.clear();
  m_codes.clear();
  char code[16];
  char text[64];
  for (int i = 0; i < m_nSystems; ++i) {
    veld::ctl_coord_sys_code(i, code);
    // The resource string is used as a printf format, so every translation must take the code as a
    // string first and the number as an int second. Systems are numbered from 1 here but indexed
    // from 0 in m_rows.
    std::snprintf(text, sizeof text, LoadResString(kIdsUserCsFormat), code, i + 1);
    m_items.push_back(text);
    m_codes.push_back(code);
  }
  m_items.push_back(LoadResString(kIdsWorkCs));
  Controls().SetSelection(kIdcCsList, m_nActive);
  RefreshSelection();
  // The rulers show the strokes in the operator's units.
  const bool metric = m_pCore != nullptr && m_pCore->units != 0;
  // Strokes are held in inches. On a metric machine a stroke of 10 becomes a ruler from -254 to
  // 254 with a tick every 10.
  const double f = metric ? kCsMmPerInch : 1.0;
  const double step = metric ? 10.0 : 1.0;
  const double strokes[3] = {xStroke, yStroke, ZStroke()};
  for (int r = 0; r < 3; ++r) {
    m_rulers[r].minimum = -strokes[r] * f;
    m_rulers[r].maximum = strokes[r] * f;
    m_rulers[r].step = step;
    m_rulers[r].orientation = r == 0 ? 0 : 1;
    Controls().SetText(kIdcCsRulerEnds[2 * r], Format("%g", m_rulers[r].minimum));
    Controls().SetText(kIdcCsRulerEnds[2 * r + 1], Format("%g", m_rulers[r].maximum));
  }
  return true;
}

void CDlgSetupCS::DoDataExchange(vm::ui::DataExchange& dx) {
  // With no row selected nothing is exchanged in either direction. OnPaste, OnZero and
  // OnCurrentPos depend on this when they set m_nSelected to -1 before refreshing.
  if (m_nSelected < 0 || m_nSelected >= static_cast<int>(m_rows.size())) return;
  for (int k = 0; k < AxisCount(); ++k) DDX_SmartValue(dx, kIdcCsField0 + k, m_rows[m_nSelected][k]);
}

void CDlgSetupCS::Repaint() {
  if (m_repaint) m_repaint();
}

// Saves the fields into the old row, takes the new row from the list, then loads the fields from
// it. If the index moved first, the text typed for the old row would be stored in the new one.
// Returns 0 and keeps the old row when a field fails validation.
int CDlgSetupCS::RefreshSelection() {
  if (!UpdateData(true)) return 0;
  const int selection = Controls().GetSelection(kIdcCsList);
  m_nSelected = selection >= 0 && selection < static_cast<int>(m_rows.size()) ? selection : -1;
  UpdateData(false);
  Controls().Enable(kIdcCsMakeActive, m_nSelected >= 0 && m_nSelected != m_nActive);
  Controls().Enable(kIdcCsPaste, m_bClipboardValid != 0);
  Repaint();
  return 1;
}

void CDlgSetupCS::OnCopy() {
  // The fields are saved first so that the copy includes text typed but not yet stored in the row.
  if (m_nSelected < 0 || !UpdateData(true)) return;
  std::copy(m_rows[m_nSelected].begin(), m_rows[m_nSelected].end(), m_dClipboard);
  m_bClipboardValid = 1;
  Controls().Enable(kIdcCsPaste, true);
}

void CDlgSetupCS::OnPaste() {
  if (m_nSelected < 0 || m_bClipboardValid == 0) return;
  std::copy(m_dClipboard, m_dClipboard + 4, m_rows[m_nSelected].begin());
  // The fields still show the old values: they must not be saved over the pasted ones.
  m_nSelected = -1;
  RefreshSelection();
}

void CDlgSetupCS::OnZero() {
  if (m_nSelected < 0) return;
  for (int k = 0; k < AxisCount(); ++k) m_rows[m_nSelected][k] = 0;
  // Deselecting makes the save step in RefreshSelection do nothing; otherwise the old field text
  // would overwrite the zeros. The row is then picked up again from the list.
  m_nSelected = -1;
  RefreshSelection();
}

void CDlgSetupCS::OnCurrentPos() {
  // The row is changed only after both checks pass, so a failed status refresh leaves its offsets
  // as they were. A Z position of 5 with a tool offset of 2 is stored as 3.
  if (m_nSelected < 0 || !WarnIfATCNotConfigured(m_pCore) || !veld::ctl_update_status(m_pCore)) return;
  double position[4] = {};
  veld::ctl_get_positions(m_pCore, position);
  double tool[4] = {};
  veld::ctl_tool_offset_vector(m_pCore, m_pCore->currentTool, tool);
  for (int k = 0; k < AxisCount(); ++k) m_rows[m_nSelected][k] = position[k];
  // The tool-length axis (Z) is the spindle nose, not the tool tip.
  if (AxisCount() > 2) m_rows[m_nSelected][2] -= tool[2];
  m_nSelected = -1;
  RefreshSelection();
}

void CDlgSetupCS::OnMakeActive() {
  const int selection = Controls().GetSelection(kIdcCsList);
  if (selection < 0) return;
  m_nActive = selection;
  Controls().Enable(kIdcCsMakeActive, false);
  Repaint();
}

void CDlgSetupCS::OnGotoOffset() {
  // The list selection becomes active before the refresh, so the refresh sets the button state for
  // the new active row. A field that fails validation keeps the dialog open.
  OnMakeActive();
  if (RefreshSelection() == 0) return;
  EndDialog(kIdcCsGotoOffset);
}

void CDlgSetupCS::OnListDoubleClick() { Controls().SetFocus(kIdcCsField0); }

void CDlgSetupCS::OnPreviewButtonDown(int px, int py) {
  // Passing m_nSystems as the count leaves out the last row, so the work system cannot be picked
  // or dragged in the preview.
  const int hit = m_xy.HitTest(m_rows, m_nSystems, px, py);
  if (hit < 0) return;
  Controls().SetSelection(kIdcCsList, hit);
  // The drag starts only if the old row's fields were accepted and the hit row really became
  // current. The start offsets saved below serve both the Shift constraint and Escape.
  if (RefreshSelection() == 0 || m_nSelected != hit) return;
  m_xy.m_bDragging = 1;
  std::copy(m_rows[hit].begin(), m_rows[hit].end(), m_xy.m_dStartOffsets);
  m_xy.m_nStartMouse[0] = px;
  m_xy.m_nStartMouse[1] = py;
}

void CDlgSetupCS::OnPreviewMouseMove(int px, int py, bool shift) {
  if (m_xy.m_bDragging == 0 || m_nSelected < 0) return;
  double x = 0;
  double y = 0;
  m_xy.PixelToWorld(px, py, x, y);
  if (shift) {
    // One axis only: the one the mouse has moved further along.
    if (std::abs(py - m_xy.m_nStartMouse[1]) < std::abs(px - m_xy.m_nStartMouse[0])) y = m_xy.m_dStartOffsets[1];
    else x = m_xy.m_dStartOffsets[0];
  }
  m_rows[m_nSelected][0] = m_xy.SnapX(x);
  m_rows[m_nSelected][1] = m_xy.SnapY(y);
  UpdateData(false);
  Repaint();
}

void CDlgSetupCS::OnPreviewButtonUp() { m_xy.m_bDragging = 0; }

void CDlgSetupCS::OnPreviewEscape() {
  if (m_xy.m_bDragging == 0) return;
  m_xy.m_bDragging = 0;
  // Mouse moves write straight into the row, so cancelling has to put the saved offsets back.
  // Releasing the button needs no such step.
  if (m_nSelected >= 0) std::copy(m_xy.m_dStartOffsets, m_xy.m_dStartOffsets + 4, m_rows[m_nSelected].begin());
  UpdateData(false);
  Repaint();
}

// ---- offsets --------------------------------------------------------------------------------

void CListOffsets::Fill(std::vector<double>* table) {
  // The table is referenced, not copied, so it must outlive the list. Edits stay in m_entries,
  // keyed by row, until Apply.
  m_pTable = table;
  m_entries.clear();
  m_bModified = 0;
}

double CListOffsets::TableValue(int row) const {
  // Row 0 shows table entry 1, so entry 0 is never shown or written here. Rows past the end of the
  // table read as 0.
  const std::size_t entry = static_cast<std::size_t>(row) + 1;
  return m_pTable != nullptr && entry < m_pTable->size() ? (*m_pTable)[entry] : 0.0;
}

double CListOffsets::GetValue(int row) const {
  auto it = m_entries.find(row);
  return it != m_entries.end() ? it->second : TableValue(row);
}

// The overlay holds only rows that differ from the table, while the result tells whether the
// displayed value changed. With 1.0 in the table and 2.0 pending, setting 1.0 drops the entry and
// still returns true, because the row showed 2.0 before.
bool CListOffsets::SetValue(int row, double v) {
  const double shown = GetValue(row);
  if (std::fabs(v - TableValue(row)) <= veld::LinearTolerance()) {
    m_entries.erase(row);
  } else {
    m_entries[row] = v;
    m_bModified = 1;
  }
  return std::fabs(v - shown) > veld::LinearTolerance();
}

void CListOffsets::Apply() {
  if (m_pTable == nullptr) return;
  for (const auto& [row, value] : m_entries) {
    const std::size_t entry = static_cast<std::size_t>(row) + 1;
    if (entry >= m_pTable->size()) continue;
    (*m_pTable)[entry] = value;
    m_bModified = 1;
  }
}

std::string CListOffsets::RowText(int row, bool mm) const {
  char text[64];
  std::snprintf(text, sizeof text, "%d\t%g", row + 1, GetValue(row) * (mm ? kCsMmPerInch : 1.0));
  return text;
}

// Shared by all instances, so the choice lasts from one opening of the dialog to the next. Here 1
// means inch and 0 means mm, the reverse of m_nUnit and of the index given to OnUnit.
std::uint8_t& CDlgOffsets::UnitChoice() {
  static std::uint8_t inch = 1;
  return inch;
}

CDlgOffsets::CDlgOffsets() : CDlgBase(kIddOffsets) {
  MapCommand(kIdcOffsetCurrentZ, [this] { OnCurrentZ(); });
  MapCommand(kIdcOffsetInch, [this] { OnUnit(0); });
  MapCommand(kIdcOffsetMm, [this] { OnUnit(1); });
}

bool CDlgOffsets::OnInitDialog() {
  AddSmartEdit(kIdcOffsetValue, SEF_EXPRESSION, 0);
  m_list.Fill(m_pCore != nullptr ? &m_pCore->toolOffsets : nullptr);
  m_nUnit = UnitChoice() == 1 ? 0 : 1;
  m_nRow = 0;
  m_dValue = m_list.GetValue(0);
  CDlgBase::OnInitDialog();
  Controls().SetSelection(kIdcOffsetList, 0);
  Controls().SetFocus(kIdcOffsetList);
  return false;
}

void CDlgOffsets::DoDataExchange(vm::ui::DataExchange& dx) {
  // In MM the value is shown and typed in millimetres.
  const double k = UnitChoice() == 0 ? kCsMmPerInch : 1.0;
  // Only the displayed number is scaled: 0.5 is shown as 12.7 in mm and divided back on save. A
  // rejected entry leaves m_dValue unchanged.
  double shown = m_dValue * k;
  DDX_SmartValue(dx, kIdcOffsetValue, shown);
  if (dx.SaveAndValidate()) {
    if (!dx.Failed()) m_dValue = shown / k;
    m_nUnit = Controls().GetCheck(kIdcOffsetMm) != 0 ? 1 : 0;
  } else {
    Controls().SetCheck(kIdcOffsetInch, m_nUnit == 0 ? 1 : 0);
    Controls().SetCheck(kIdcOffsetMm, m_nUnit == 1 ? 1 : 0);
  }
}

void CDlgOffsets::OnSelChange(int row) {
  // The typed value must be read while m_nRow still names the row it belongs to. If it is
  // rejected, the dialog stays on that row.
  if (row < 0 || row >= CListOffsets::kRows || !UpdateData(true)) return;
  if (m_list.SetValue(m_nRow, m_dValue) && m_repaint) m_repaint();
  m_nRow = row;
  m_dValue = m_list.GetValue(row);
  UpdateData(false);
}

void CDlgOffsets::OnCurrentZ() {
  if (m_pCore == nullptr || !WarnIfATCNotConfigured(m_pCore) || !veld::ctl_update_status(m_pCore)) return;
  // The new value goes only to the field; it reaches the list on the next row change or on OK.
  if (m_pCore->axisCount < 3) return;
  const double k = m_pCore->units != 0 && UnitChoice() == 1 ? kCsMmPerInch : 1.0;
  m_dValue = (m_pCore->axes[2].pos - m_pCore->totalOffset[2]) * k;
  UpdateData(false);
  Controls().SetFocus(kIdcOffsetValue);
}

void CDlgOffsets::OnUnit(int index) {
  if (index == (UnitChoice() == 1 ? 0 : 1)) return;
  // The entry is read under the unit it was typed in.
  if (!UpdateData(true)) return;
  // The switch comes between the save and the reload: 1 typed in inches is read as 1 and then
  // shown as 25.4.
  UnitChoice() = index == 0 ? 1 : 0;
  m_nUnit = index;
  if (m_repaint) m_repaint();
  UpdateData(false);
}

void CDlgOffsets::OnListDoubleClick() { Controls().SetFocus(kIdcOffsetValue); }

void CDlgOffsets::OnOK() {
  if (!UpdateData(true)) return;
  // Row changes store only the row being left, so the current one must be added before Apply.
  m_list.SetValue(m_nRow, m_dValue);
  m_list.Apply();
  EndDialog(vm::ui::kIdOk);
}

int CDlgOffsets::RunOffsets(veld::CtlCore* core, ModalRunner& runner) {
  CDlgOffsets dialog;
  dialog.m_pCore = core;
  if (runner.DoModal(dialog) != vm::ui::kIdOk) return 0;
  // The core is told only after OK and only if an offset was changed, but OK returns 1 either way.
  if (dialog.m_list.m_bModified != 0) veld::ctl_set_pending_flags(core, veld::kPwOffsetsChanged, true);
  return 1;
}

// ---- reference point ------------------------------------------------------------------------

CDlgRefPt::CDlgRefPt(veld::CtlCore* core) : m_pCore(core) {
  const int buttons[3] = {kIdcRefHome, kIdcRefQuickHome, kIdcRefCheckHome};
  for (int mode = 0; mode < 3; ++mode) {
    MapCommand(buttons[mode], [this, mode] {
      // All three buttons close the dialog with the same OK id, so the mode, 0 to 2 in array
      // order, is what tells them apart.
      m_nMode = mode;
      EndDialog(vm::ui::kIdOk);
    });
  }
}

bool CDlgRefPt::OnInitDialog() {
  DialogModel::OnInitDialog();
  // A check needs a reference point to check against.
  Controls().Enable(kIdcRefCheckHome, m_pCore != nullptr && (veld::ctl_status(m_pCore) & veld::kStHomed) != 0);
  return true;
}
