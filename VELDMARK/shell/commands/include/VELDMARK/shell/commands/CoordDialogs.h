#pragma once
// Where the work lies on the machine: the coordinate-systems dialog (offsets of the user systems
// and the work system, the active one, copy and paste, the current position, and the XY and Z
// previews in which a system can be dragged), the table of numbered offsets, and the choice of the
// homing action. Models without widgets; CoordDialogWidgets.cpp shows them.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/machines/DlgBase.h"
#include "platform/ui/DialogModel.h"

namespace veld {
struct CtlCore;
}
class ModalRunner;
class QWidget;
namespace vm::ui {
class Dialog;
}

inline constexpr int kIddSetupCS = 172;
inline constexpr int kIddOffsets = 178;
inline constexpr int kIddRefPt = 184;

// Controls of the coordinate-systems dialog.
inline constexpr int kIdcCsList = 1157;
inline constexpr int kIdcCsField0 = 1134;  // 1134 + axis (X, Y, Z, A)
inline constexpr int kIdcCsALabel = 1362;
inline constexpr int kIdcCsCurrentPos = 1109;
inline constexpr int kIdcCsZero = 1110;
inline constexpr int kIdcCsMakeActive = 1106;
inline constexpr int kIdcCsCopy = 1104;
inline constexpr int kIdcCsPaste = 1105;
inline constexpr int kIdcCsApply = 1107;
inline constexpr int kIdcCsGotoOffset = 1108;
inline constexpr int kIdcCsXYPreview = 1148;
inline constexpr int kIdcCsZPreview = 1158;
inline constexpr int kIdcCsRulerY = 1149;
inline constexpr int kIdcCsRulerX = 1150;
inline constexpr int kIdcCsRulerZ = 1152;
// Ruler end labels: X minimum, X maximum, Y minimum, Y maximum, Z minimum, Z maximum.
inline constexpr int kIdcCsRulerEnds[6] = {1249, 1248, 1247, 1245, 1244, 1246};

// Controls of the offsets dialog.
inline constexpr int kIdcOffsetList = 1173;
inline constexpr int kIdcOffsetValue = 1175;
inline constexpr int kIdcOffsetCurrentZ = 1156;
inline constexpr int kIdcOffsetInch = 1364;
inline constexpr int kIdcOffsetMm = 1365;

// Buttons of the reference-point dialog.
inline constexpr int kIdcRefHome = 1010;
inline constexpr int kIdcRefQuickHome = 1011;
inline constexpr int kIdcRefCheckHome = 1012;

// The size of the coordinate-systems previews in pixels (the widget dialog makes them this size).
inline constexpr int kCsPreviewWidth = 240;
inline constexpr int kCsPreviewHeight = 180;
inline constexpr int kCsZPreviewWidth = 70;

// A ruler beside a preview: values from minimum (left or bottom) to maximum, a tick every step.
struct CBtnCSLabel {
  double minimum = 0;
  double maximum = 0;
  double step = 1;
  std::uint16_t orientation = 0;  // 0 horizontal, 1 vertical
  // The values at which ticks are drawn: both ends and the multiples of step between them.
  std::vector<double> Ticks() const;
};

// The XY preview's scale and dragging, without its window.
class CBtnCSXY {
 public:
  // The preview's client size; the drawing area is inset by 2. A stroke of 0 or less draws no
  // systems and cannot be dragged; a resolution of 0 or less is the default 0.1.
  void InitScale(int width, int height, double xStroke, double yStroke, double resolution);
  void WorldToPixel(double x, double y, int& px, int& py) const;
  void PixelToWorld(int px, int py, double& x, double& y) const;
  // The system (row) whose pixel is nearest to the point, closer than 5 pixels; -1 for none.
  int HitTest(const std::vector<std::array<double, 4>>& rows, int count, int px, int py) const;
  bool Usable() const { return xStroke_ > 0 && yStroke_ > 0; }
  // A coordinate snapped to the resolution counted from the origin, within the stroke.
  double SnapX(double x) const;
  double SnapY(double y) const;

  double m_dXOrigin = 0;
  double m_dYOrigin = 0;
  double m_dXScale = 0;
  double m_dYScale = 0;
  int m_nBottom = 0;
  int m_bDragging = 0;
  double m_dResolution = 0.1;
  double m_dStartOffsets[4] = {};
  int m_nStartMouse[2] = {};

 private:
  double xStroke_ = 0;
  double yStroke_ = 0;
};

class CDlgSetupCS : public CDlgBase {
 public:
  explicit CDlgSetupCS(veld::CtlCore* core);
  bool OnInitDialog() override;
  double GetMaxValue(int id) override;
  double GetMinValue(int id) override;

  // 1, or 0 when the fields do not validate.
  int RefreshSelection();
  void OnCopy();
  void OnPaste();
  void OnZero();
  void OnCurrentPos();
  void OnMakeActive();
  void OnGotoOffset();
  void OnListDoubleClick();
  // The XY preview's mouse and keys (pixels of the preview).
  void OnPreviewButtonDown(int px, int py);
  void OnPreviewMouseMove(int px, int py, bool shift);
  void OnPreviewButtonUp();
  void OnPreviewEscape();

  // The list's texts: the user systems ("G54 - User CS 1" ...), then the work system.
  const std::vector<std::string>& Items() const { return m_items; }
  // The systems' codes ("G54" ...), for the previews.
  const std::vector<std::string>& Codes() const { return m_codes; }
  int AxisCount() const;
  int SystemCount() const { return m_nSystems; }
  // The Z tick of a system in the Z preview whose interior is `height` pixels high: -stroke at
  // the bottom, +stroke at the top.
  int ZTickY(double z, int top, int height) const;
  double ZStroke() const;

  veld::CtlCore* m_pCore;
  std::vector<std::array<double, 4>> m_rows;  // n user systems, then the work system
  int m_nActive = 0;
  int m_nSelected = -1;  // the row shown in the fields, -1 for none
  int m_bClipboardValid = 0;
  double m_dClipboard[4] = {};
  CBtnCSXY m_xy;
  CBtnCSLabel m_rulers[3];  // X, Y, Z
  // The widget dialog repaints the previews and the list.
  std::function<void()> m_repaint;

 protected:
  void DoDataExchange(vm::ui::DataExchange& dx) override;
  SmartEditMachine Machine() const override;

 private:
  void Repaint();
  int m_nSystems = 0;
  std::vector<std::string> m_items;
  std::vector<std::string> m_codes;
};

// The 199 numbered offsets over the core's table, with the entries typed but not yet applied.
class CListOffsets {
 public:
  static constexpr int kRows = 199;
  // Binds the list to the table (entries 1-199 are used).
  void Fill(std::vector<double>* table);
  // The entered value of a row, else the table's.
  double GetValue(int row) const;
  // Records an entry; an entry equal to the table's within the tolerance is dropped. Whether v
  // differs from the value shown before by more than the tolerance.
  bool SetValue(int row, double v);
  // Writes every entry into the table.
  void Apply();
  // "%d\t%g": the entry number and the value, in millimetres when mm is set.
  std::string RowText(int row, bool mm) const;
  bool HasEntry(int row) const { return m_entries.count(row) != 0; }
  int m_bModified = 0;

 private:
  double TableValue(int row) const;
  std::vector<double>* m_pTable = nullptr;
  std::map<int, double> m_entries;
};

class CDlgOffsets : public CDlgBase {
 public:
  CDlgOffsets();
  bool OnInitDialog() override;
  void OnOK() override;
  // A new row chosen in the list.
  void OnSelChange(int row);
  void OnCurrentZ();
  // The unit radio buttons: 0 INCH, 1 MM.
  void OnUnit(int index);
  void OnListDoubleClick();
  // 1 after OK (the changed offsets are flagged to the core), 0 on Cancel.
  static int RunOffsets(veld::CtlCore* core, ModalRunner& runner);

  // The unit choice of every offsets dialog of this run of the program: 1 INCH, 0 MM.
  static std::uint8_t& UnitChoice();

  veld::CtlCore* m_pCore = nullptr;
  CListOffsets m_list;
  double m_dValue = 0;
  int m_nUnit = 0;  // radio index
  int m_nRow = 0;
  std::function<void()> m_repaint;

 protected:
  void DoDataExchange(vm::ui::DataExchange& dx) override;
};

class CDlgRefPt : public vm::ui::DialogModel {
 public:
  explicit CDlgRefPt(veld::CtlCore* core);
  bool OnInitDialog() override;
  veld::CtlCore* m_pCore;
  int m_nMode = 0;  // 0 Home, 1 Quick Home, 2 Check Home
};

std::unique_ptr<vm::ui::Dialog> MakeSetupCSDialog(CDlgSetupCS& model, QWidget* parent);
std::unique_ptr<vm::ui::Dialog> MakeOffsetsDialog(CDlgOffsets& model, QWidget* parent);
std::unique_ptr<vm::ui::Dialog> MakeRefPtDialog(CDlgRefPt& model, QWidget* parent);
