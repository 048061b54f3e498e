#pragma once
// The tool library dialogs as models: "Setup Tool Library" (CDlgTools, over a copy of the
// library), "Tool Material Types" (CDlgMatlType) and "Select Tool For Use" (CDlgSelTool), with the
// commands that run them. Lists, shown fields and pictures are kept here for the widget dialogs
// (ToolDialogWidgets.h), which follow them through a ToolDialogView.
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "VELDMARK/tooling/ToolLibrary.h"
#include "common/machines/DlgBase.h"

class ModalRunner;

namespace veld {

struct CtlCore;

inline constexpr int kIddTools = 170;
inline constexpr int kIddSelTool = 196;
inline constexpr int kIddMatlType = 197;

// "Setup Tool Library" controls.
inline constexpr int kIdcToolDesc = 1138;
inline constexpr int kIdcToolType = 1148;
inline constexpr int kIdcToolStation = 1358;
inline constexpr int kIdcToolStationSpin = 1359;
inline constexpr int kIdcToolTeeth = 1140;
inline constexpr int kIdcToolMaterial = 1149;
inline constexpr int kIdcToolDiameter = 1135;
inline constexpr int kIdcToolHeight = 1134;
inline constexpr int kIdcToolTaperAngle = 1141;
inline constexpr int kIdcToolDiamOffset = 1142;
inline constexpr int kIdcToolCornerRadius = 1136;
inline constexpr int kIdcToolOuterDiameter = 1143;
inline constexpr int kIdcToolList = 1146;
inline constexpr int kIdcToolPicture = 1147;
inline constexpr int kIdcCopyTool = 1104;
inline constexpr int kIdcCurrentZ = 1156;
inline constexpr int kIdcPasteTool = 1105;
inline constexpr int kIdcApply = 1157;
inline constexpr int kIdcEditMaterials = 1158;
// Labels that change with the type.
inline constexpr int kIdcLabelDiameter = 1160;       // "&Diameter:"
inline constexpr int kIdcLabelOuterDiameter = 1161;  // "O&uter Diameter:"
inline constexpr int kIdcLabelCornerRadius = 1162;
inline constexpr int kIdcLabelTaperAngle = 1163;
inline constexpr int kIdcLabelTipDiameter = 1164;    // "D&iameter:" of a tapered mill

// "Tool Material Types" controls.
inline constexpr int kIdcMatlList = 1250;
inline constexpr int kIdcMatlName = 1251;
inline constexpr int kIdcMatlHss = 1252;
inline constexpr int kIdcMatlCarbide = 1253;
inline constexpr int kIdcMatlFactor = 1254;
inline constexpr int kIdcMatlAdd = 1255;
inline constexpr int kIdcMatlDelete = 1256;
inline constexpr int kMaxMaterials = 50;

// "Select Tool For Use" controls and results.
inline constexpr int kIdcSelToolCombo = 1240;
inline constexpr int kIdcSelToolText = 1236;
inline constexpr int kIdcSelCurrentText = 2222;
inline constexpr int kIdcSelToolPicture = 1243;
inline constexpr int kIdSelectTool = 1241;
inline constexpr int kIdInsertTool = 1242;

// Texts.
inline constexpr const char* kTextCornerRadius = "Parameter Error: Corner Radius must be less than 1/2 of the diameter.";
inline constexpr const char* kTextTaperDiameter = "Parameter Error: Taper Diameter must be larger than the diameter.";
inline constexpr const char* kTextMaterialExists = "Error: The Tool Material Name '%1' already exists.\nEach name must be unique.";
inline constexpr const char* kTextDeleteMaterial = "Are you sure you want to delete this material type?";
inline constexpr const char* kTextAddMissing =
    "Warning: Some tools have material types that do not exist.\n\nWould you like these types added for you?";
inline constexpr const char* kTextCurrentToolChanged =
    "The current tool has changed.  This is either because you have made the tool UNDEFINED,\nor, if using an ATC, you "
    "have changed the tool's station.\n\nYou should use the 'Select Tool' or 'Configure ATC' command to indicate which "
    "tool is now current.";
inline constexpr const char* kTextUseConfigureAtc =
    "You must use the Configure ATC dialog box to select another tool.\n\nWould you like to open the Configure ATC "
    "dialog box now?";
inline constexpr const char* kTextUndefinedMaterial = "(Undefined)";

// How a tool dialog's window follows the model.
class ToolDialogView {
 public:
  virtual ~ToolDialogView() = default;
  // The lists (tool list, combos) or the shown fields changed.
  virtual void Refresh() {}
  // The tool list's item of that index repaints.
  virtual void RepaintItem(int index) { (void)index; }
  virtual void SelectText(int id) { (void)id; }
};

class CDlgTools : public CDlgBase {
 public:
  CDlgTools(CtlCore* core, ModalRunner* runner = nullptr);
  void SetView(ToolDialogView* view) { view_ = view != nullptr ? view : &noView_; }

  bool OnInitDialog() override;
  void OnOK() override;
  bool OnCommand(int id) override;
  double GetMaxValue(int id) override;
  double GetMinValue(int id) override;

  // The operator chose list item index (tool number); false when the fields were refused.
  bool OnSelectTool(int index);
  // The type combo changed.
  void OnTypeChanged();
  // The tool's values into the fields.
  void LoadFields(const CTool& tool);
  // Validates the fields into target; false (focus on the field) when refused.
  bool StoreFields(CTool& target);
  void UpdateControls();
  void FillMaterials();
  void CheckMissingMaterials();
  int ShownType() const;
  bool Shown(int id) const { return hidden_.count(id) == 0; }
  int StationCount() const;
  bool ChangerReady() const;

  CtlCore* m_pCore;
  CToolLibrary m_library;
  CTool m_clipboard;
  CTool* m_pSelected = nullptr;
  int m_nSelected = -1;
  int m_bClipboardFull = 0;
  int m_bTaperedLayout = 0;
  int m_nLastType = -1;
  // Field values.
  std::string m_strDesc;
  double m_dCornerRadius = 0;
  double m_dDiam = 0;
  double m_dDiamOffset = 0;
  double m_dHeight = 0;
  double m_dTaperAngle = 0;
  int m_nTeeth = 0;
  double m_dOuterDiam = 0;
  int m_nStation = 1;
  int m_nType = 0;
  // The material combo's entries: "(Undefined)" then every material.
  std::vector<std::string> m_materialItems;
  std::string m_strMaterial;

 protected:
  void DoDataExchange(vm::ui::DataExchange& dx) override;

 private:
  void Show(int id, bool shown);
  void SelectMaterialText(const std::string& text);
  void CurrentZ();
  void EditMaterials();

  ModalRunner* runner_;
  ToolDialogView noView_;
  ToolDialogView* view_ = &noView_;
  std::set<int> hidden_;
};

class CDlgMatlType : public CDlgBase {
 public:
  CDlgMatlType(CToolLibrary& library);
  void SetView(ToolDialogView* view) { view_ = view != nullptr ? view : &noView_; }

  bool OnInitDialog() override;
  void OnOK() override;
  bool OnCommand(int id) override;
  double GetMaxValue(int id) override;
  double GetMinValue(int id) override;
  // The operator chose entry index; false when the current one was refused.
  bool OnSelect(int index);
  bool Validate();
  void Add();
  void Delete();
  // The entries in list order (sorted by name).
  const std::vector<std::unique_ptr<ToolMaterial>>& Entries() const { return entries_; }
  int Selected() const { return m_nSelected; }
  bool CanAdd() const { return entries_.size() < static_cast<std::size_t>(kMaxMaterials); }
  bool CanDelete() const { return entries_.size() > 1; }

  CToolLibrary& m_library;
  ToolMaterial* m_pMaterial = nullptr;
  int m_nSelected = -1;

 protected:
  void DoDataExchange(vm::ui::DataExchange& dx) override;

 private:
  void Sort();
  void Load(int index);
  void UpdateButtons();
  std::vector<std::unique_ptr<ToolMaterial>> entries_;
  std::string name_;
  int category_ = 0;
  double factor_ = 1.0;
  ToolDialogView noView_;
  ToolDialogView* view_ = &noView_;
};

class CDlgSelTool : public vm::ui::DialogModel {
 public:
  CDlgSelTool(const CToolLibrary& library, bool metric);
  bool OnInitDialog() override;
  bool OnCommand(int id) override;
  void OnSelect(int index);

  const CToolLibrary& m_library;
  int m_nTool = 0;
  std::string m_strCurrent;
  bool m_bMetric;
  // The combo's tool numbers, in its order.
  std::vector<int> m_tools;
};

// The "&Tools" commands. The runner shows the dialogs (tests script them).
bool EditToolLibrary(CtlCore* core, ModalRunner& runner);
// configureAtc runs the Configure ATC dialog and answers its result.
bool SelectToolCommand(CtlCore* core, ModalRunner& runner, bool (*configureAtc)(CtlCore*) = nullptr);

// "(T%02d) %s" with the tool's number and description.
std::string ToolLine(int number, const CTool& tool);

}  // namespace veld
