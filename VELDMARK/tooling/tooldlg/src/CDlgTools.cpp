// "Setup Tool Library": the tools of a copy of the library, one at a time in the fields.
#include <cmath>
#include <string_view>

#include "ToolBox.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/MachineState.h"
#include "VELDMARK/tooling/AtcMoveWarning.h"
#include "VELDMARK/tooling/CATC.h"
#include "VELDMARK/tooling/tooldlg/ToolDialogs.h"
#include "VELDMARK/widgets/ModalRunner.h"
#include "platform/sys/Files.h"
#include "platform/ui/DataExchange.h"

namespace veld {
namespace {

// Without a changer the station is a plain number up to the largest changer's count.
constexpr int kStationsWithoutChanger = 20;

// Range of one numeric field, keyed by its control id. GetMinValue and GetMaxValue answer from
// these entries.
struct Limit {
  int id;
  double min;
  double max;
};
// The ids here are the same six that OnInitDialog registers as smart edits. A new numeric field
// needs an entry here too, or it takes the base class's range. These ranges look at one field by
// itself; rules between two fields, such as corner radius against diameter, are checked in
// StoreFields.
constexpr Limit kLimits[] = {
    {kIdcToolDiameter, kToolMinDiameter, 2.5}, {kIdcToolHeight, -8, 8},       {kIdcToolTaperAngle, 0, 75},
    {kIdcToolDiamOffset, -2, 2},                {kIdcToolCornerRadius, 0, 5}, {kIdcToolOuterDiameter, 0, 2.5},
};

// Returns null for an id without an entry, which makes the callers fall back to CDlgBase.
const Limit* FindLimit(int id) {
  for (const Limit& l : kLimits) {
    if (l.id == id) return &l;
  }
  return nullptr;
}

}  // namespace

CDlgTools::CDlgTools(CtlCore* core, ModalRunner* runner) : CDlgBase(kIddTools), m_pCore(core), runner_(runner) {}

// Uses the changer's own count even while the changer is not ready to run; readiness is a separate
// question that ChangerReady answers. ToolsWindow also takes the upper end of its station spin box
// from here.
int CDlgTools::StationCount() const {
  return m_pCore != nullptr && m_pCore->atc != nullptr ? m_pCore->atc->StationCount() : kStationsWithoutChanger;
}

bool CDlgTools::ChangerReady() const {
  return m_pCore != nullptr && m_pCore->atc != nullptr && m_pCore->atc->IsReadyForRun();
}

double CDlgTools::GetMaxValue(int id) {
  const Limit* l = FindLimit(id);
  return l != nullptr ? l->max : CDlgBase::GetMaxValue(id);
}

double CDlgTools::GetMinValue(int id) {
  const Limit* l = FindLimit(id);
  return l != nullptr ? l->min : CDlgBase::GetMinValue(id);
}

// The order matters. The material list is filled before LoadFields, which looks the tool's
// material up in it. CheckMissingMaterials runs while m_pSelected is still null, so it can add
// materials without a selected tool to consider. An empty library selects nothing and just sets
// the controls.
bool CDlgTools::OnInitDialog() {
  for (int id : {kIdcToolDiameter, kIdcToolHeight, kIdcToolDiamOffset, kIdcToolCornerRadius, kIdcToolOuterDiameter}) {
    AddSmartEdit(id, SEF_EXPRESSION | SEF_LENGTH, 0);
  }
  AddSmartEdit(kIdcToolTaperAngle, SEF_EXPRESSION, 0);
  const bool shown = CDlgBase::OnInitDialog();
  FillMaterials();
  CheckMissingMaterials();
  int current = m_pCore != nullptr ? m_pCore->currentTool : 0;
  // A current tool outside the library opens the dialog on tool 0: with 10 tools, numbers below 0
  // or above 9 become 0.
  if (current < 0 || current >= m_library.m_nToolCount) current = 0;
  if (m_library.m_nToolCount > 0) {
    m_nSelected = current;
    m_pSelected = &m_library.GetTool(current);
    Controls().SetSelection(kIdcToolList, current);
    LoadFields(*m_pSelected);
  } else {
    UpdateControls();
  }
  return shown;
}

// Runs in both directions: UpdateData(true) reads the controls into the members, UpdateData(false)
// writes them out. The type is exchanged before the station because the station's range check
// depends on it.
void CDlgTools::DoDataExchange(vm::ui::DataExchange& dx) {
  dx.Text(kIdcToolDesc, m_strDesc);
  dx.Selection(kIdcToolType, m_nType);
  // The range check below leaves out undefined tools and tool 0, since StoreFields clears the
  // former and sets the station of the latter to 0 whatever the field holds. With 20 stations the
  // range is 1 to 20 with a ready changer, otherwise 0 to 20.
  dx.Int(kIdcToolStation, m_nStation);
  // Without a changer that runs a tool may have no station (0).
  if (m_nType != kToolUndefined && m_nSelected != 0) dx.MinMax(m_nStation, ChangerReady() ? 1 : 0, StationCount());
  dx.Int(kIdcToolTeeth, m_nTeeth);
  // The list works with an index while the member keeps the name. A name that is not in the list
  // gives index 0, the undefined entry.
  int material = 0;
  for (std::size_t i = 0; i < m_materialItems.size(); ++i) {
    if (m_materialItems[i] == m_strMaterial) material = static_cast<int>(i);
  }
  dx.Selection(kIdcToolMaterial, material);
  // The index becomes a name again when reading the controls. The bounds test keeps the old name
  // if the list has no selection or is empty.
  if (dx.SaveAndValidate() && material >= 0 && material < static_cast<int>(m_materialItems.size())) {
    m_strMaterial = m_materialItems[material];
  }
  DDX_SmartValue(dx, kIdcToolDiameter, m_dDiam);
  DDX_SmartValue(dx, kIdcToolHeight, m_dHeight);
  DDX_SmartValue(dx, kIdcToolTaperAngle, m_dTaperAngle);
  DDX_SmartValue(dx, kIdcToolDiamOffset, m_dDiamOffset);
  DDX_SmartValue(dx, kIdcToolCornerRadius, m_dCornerRadius);
  DDX_SmartValue(dx, kIdcToolOuterDiameter, m_dOuterDiam);
}

// Reads the type from the control, not from m_nType, which lags behind until the next
// UpdateData(true). A selection outside the known types, such as -1 for none, counts as undefined.
int CDlgTools::ShownType() const {
  const int type = const_cast<CDlgTools*>(this)->Controls().GetSelection(kIdcToolType);
  return type >= kToolUndefined && type <= kToolTaperedEndMill ? type : kToolUndefined;
}

// Fills the fields from a tool without changing that tool or the library. Pasting relies on this:
// the clipboard goes into the fields and reaches the library with the next StoreFields. For an
// undefined tool the diameter, teeth, station and material members keep their earlier values,
// which then serve as starting values once a type is chosen.
void CDlgTools::LoadFields(const CTool& tool) {
  m_nType = tool.m_nType;
  if (tool.IsDefined()) {
    // Item 0 is the fallback, so the search starts at 1. The match ignores case and takes over the
    // list's spelling, because DoDataExchange later compares the names exactly.
    m_strMaterial = m_materialItems.empty() ? std::string() : m_materialItems[0];
    for (std::size_t i = 1; i < m_materialItems.size(); ++i) {
      if (vm::sys::EqualsNoCase(m_materialItems[i], tool.m_strMatl)) {
        m_strMaterial = m_materialItems[i];
        break;
      }
    }
    m_strDesc = tool.m_strDesc;
    m_dDiam = tool.m_dDiam;
    m_dDiamOffset = tool.m_dDiamOffset;
    m_dHeight = tool.m_dHeight;
    m_nStation = tool.m_nStation;
    m_nTeeth = tool.m_nTeeth;
    // m_dExtra1 holds the taper angle or the corner radius, depending on the type. Testing the
    // type keeps a bull mill's radius of 0.1 from appearing as an angle.
    m_dTaperAngle = tool.m_nType == kToolTaperedEndMill ? tool.m_dExtra1 : 0;
    m_dCornerRadius = tool.m_nType == kToolBullMill ? tool.m_dExtra1 : 0;
    m_dOuterDiam = tool.m_nType == kToolTaperedEndMill ? tool.m_dExtra2 : 0;
  } else {
    m_strDesc.clear();
    m_dDiamOffset = 0;
    m_dHeight = 0;
  }
  // The type has to be in its control before UpdateControls runs, because ShownType reads it from
  // there.
  UpdateData(false);
  UpdateControls();
}

// Only records the id; the window applies the change when its Refresh asks Shown.
void CDlgTools::Show(int id, bool shown) {
  if (shown) hidden_.erase(id);
  else hidden_.insert(id);
}

// Derives visibility and enabling from the type shown in the control, so the layout follows a new
// type before it is stored. The view is refreshed last, when the hidden ids and m_bTaperedLayout
// are up to date.
void CDlgTools::UpdateControls() {
  const int type = ShownType();
  const bool tapered = type == kToolTaperedEndMill;
  Show(kIdcToolCornerRadius, type == kToolBullMill);
  Show(kIdcLabelCornerRadius, type == kToolBullMill);
  for (int id : {kIdcToolTaperAngle, kIdcLabelTaperAngle, kIdcToolOuterDiameter, kIdcLabelTipDiameter, kIdcLabelOuterDiameter}) {
    Show(id, tapered);
  }
  Show(kIdcLabelDiameter, !tapered);
  const bool defined = type != kToolUndefined;
  for (int id : {kIdcCurrentZ, kIdcToolDesc, kIdcToolDiameter, kIdcToolDiamOffset, kIdcToolHeight, kIdcToolOuterDiameter,
                 kIdcToolTeeth, kIdcToolTaperAngle, kIdcToolCornerRadius, kIdcToolMaterial, kIdcApply, kIdcToolStation,
                 kIdcToolStationSpin}) {
    Controls().Enable(id, defined);
  }
  const bool referenceTool = m_nSelected == 0;
  // Has to follow the general enabling above, which would otherwise switch these fields on again.
  // For tool 0 as an end mill the diameter stays enabled while height, station and description are
  // locked.
  if (referenceTool) {
    for (int id : {kIdcCurrentZ, kIdcToolDesc, kIdcToolHeight, kIdcToolDiamOffset, kIdcToolStation, kIdcToolStationSpin}) {
      Controls().Enable(id, false);
    }
  }
  // Paste does not depend on the type, so an empty slot can receive a copied tool.
  Controls().Enable(kIdcPasteTool, m_bClipboardFull != 0 && !referenceTool);
  Controls().Enable(kIdcCopyTool, defined && !referenceTool);
  m_bTaperedLayout = tapered ? 1 : 0;
  m_nLastType = type;
  view_->Refresh();
}

// Checks the fields and writes them to the target, which is either the selected tool or the
// clipboard. The refusals return before the first write, so false means the target is unchanged. A
// refusal by the checks below also shows a message and puts the focus on the field to correct.
bool CDlgTools::StoreFields(CTool& target) {
  if (!UpdateData(true)) return false;
  // Exactly half the diameter is refused too: with a diameter of 0.5 a radius of 0.25 fails and
  // 0.2499 passes.
  if (m_nType == kToolBullMill && m_dCornerRadius >= m_dDiam / 2) {
    ShowMessage(kTextCornerRadius);
    Controls().SetFocus(kIdcToolCornerRadius);
    return false;
  }
  if (m_nType == kToolTaperedEndMill) {
    // For a tapered mill m_dDiam is the tip, so it may equal the outer diameter but not exceed it.
    if (m_dDiam > m_dOuterDiam) {
      ShowMessage(kTextTaperDiameter);
      Controls().SetFocus(kIdcToolOuterDiameter);
      return false;
    }
    // Equal diameters leave no taper, so 0.25 and 0.25 with an angle of 10 are stored with angle
    // 0.
    if (std::fabs(m_dDiam - m_dOuterDiam) < 1e-6) m_dTaperAngle = 0;
  }
  if (m_nType == kToolUndefined) {
    target.Clear();
  } else {
    std::string material = m_strMaterial;
    // Without a chosen material the target keeps the name it has, so a name missing from the
    // library is not lost by storing. A target without a name gets the library's first material.
    if (material.empty() || material == kTextUndefinedMaterial) {
      material = target.m_strMatl;
      if (material.empty() && m_library.GetMaterialCount() > 0) material = m_library.GetMaterial(0).m_strName;
    }
    const double extra1 = m_nType == kToolBullMill ? m_dCornerRadius : (m_nType == kToolTaperedEndMill ? m_dTaperAngle : 0);
    const double extra2 = m_nType == kToolTaperedEndMill ? m_dOuterDiam : 0;
    target.Set(m_nType, material, m_strDesc, m_dDiam, m_dDiamOffset, m_dHeight, m_nStation, m_nTeeth, extra1, extra2);
    // The reference tool keeps station and height 0.
    if (m_library.m_nToolCount > 0 && &target == &m_library.GetTool(0)) {
      target.m_nStation = 0;
      target.m_dHeight = 0;
    }
  }
  // Storing into the clipboard changes nothing in the drawn list, so it needs no repaint.
  if (&target == m_pSelected) view_->RepaintItem(m_nSelected);
  return true;
}

// Leaving a tool stores its fields first. If they are refused, the list goes back to the old tool
// and the selection stays as it was. Choosing the tool already selected stores and reloads it.
bool CDlgTools::OnSelectTool(int index) {
  if (index < 0 || index >= m_library.m_nToolCount) return false;
  if (m_pSelected != nullptr && !StoreFields(*m_pSelected)) {
    Controls().SetSelection(kIdcToolList, m_nSelected);
    return false;
  }
  m_library.UpdateReferenceLength();
  // Set before the list's selection: ToolsWindow ignores a row equal to m_nSelected, so the list
  // reporting this change does not start a second selection.
  m_nSelected = index;
  m_pSelected = &m_library.GetTool(index);
  Controls().SetSelection(kIdcToolList, index);
  LoadFields(*m_pSelected);
  return true;
}

// Changes the layout alone; the tool itself takes the new type in StoreFields.
void CDlgTools::OnTypeChanged() {
  // The reference tool cannot be made undefined.
  if (m_nSelected == 0 && m_pSelected != nullptr && ShownType() == kToolUndefined) {
    Controls().SetSelection(kIdcToolType, m_pSelected->m_nType);
  }
  UpdateControls();
}

// Item 0 is the undefined entry, so library material i stands at item i + 1.
void CDlgTools::FillMaterials() {
  m_materialItems.assign(1, kTextUndefinedMaterial);
  for (int i = 0; i < m_library.GetMaterialCount(); ++i) m_materialItems.push_back(m_library.GetMaterial(i).m_strName);
  view_->Refresh();
}

// Selects by exact name and sets member and control together. A name no longer in the list falls
// back to item 0.
void CDlgTools::SelectMaterialText(const std::string& text) {
  int index = 0;
  for (std::size_t i = 0; i < m_materialItems.size(); ++i) {
    if (m_materialItems[i] == text) index = static_cast<int>(i);
  }
  m_strMaterial = m_materialItems.empty() ? std::string() : m_materialItems[index];
  Controls().SetSelection(kIdcToolMaterial, index);
}

// Offers to add the materials that tools name but the library lacks. The new entries get just a
// name. The library is searched again for each tool, so two tools sharing one missing name add it
// once.
void CDlgTools::CheckMissingMaterials() {
  if ((m_library.Validate() & kToolLibUnknownMaterial) == 0 || !AskYes(kTextAddMissing)) return;
  // The choice is remembered as a name before the list is rebuilt, since an index could point to a
  // different material afterwards. Index 0, the undefined entry, does not count as a choice.
  const int shown = Controls().GetSelection(kIdcToolMaterial);
  std::string keep;
  if (shown > 0 && shown < static_cast<int>(m_materialItems.size())) {
    keep = m_materialItems[shown];
  } else if (m_pSelected != nullptr && m_pSelected->IsDefined()) {
    keep = m_pSelected->m_strMatl;
  } else if (m_pSelected == nullptr) {
    keep = "High Speed Steel";
  } else {
    keep = m_materialItems.empty() ? std::string() : m_materialItems[0];
  }
  for (int n = 0; n < m_library.m_nToolCount; ++n) {
    const CTool& tool = m_library.GetTool(n);
    if (!tool.IsDefined() || tool.m_strMatl.empty() || m_library.FindMaterial(tool.m_strMatl) != nullptr) continue;
    auto material = std::make_unique<ToolMaterial>();
    material->m_strName = tool.m_strMatl;
    m_library.AddMaterial(std::move(material));
  }
  FillMaterials();
  SelectMaterialText(keep);
}

// Takes the height from the machine: the current tool's length plus the Z position without its
// total offset. With length 1.5, position -2 and offset -1, z is -1 and the height 0.5. The fields
// are read first, because UpdateData(false) writes them all back and would undo typed values. The
// result stays in the field until it is stored.
void CDlgTools::CurrentZ() {
  if (m_pCore == nullptr || WarnIfATCNotConfigured(m_pCore) == 0 || ctl_update_status(m_pCore) == 0) return;
  if (!UpdateData(true)) return;
  const double z = m_pCore->axisCount > 2 ? m_pCore->axes[2].pos - m_pCore->totalOffset[2] : 0.0;
  m_dHeight = ctl_tool_length(m_pCore, m_pCore->currentTool) + z;
  UpdateData(false);
  Controls().SetFocus(kIdcToolHeight);
  view_->SelectText(kIdcToolHeight);
}

// The material dialog works on this dialog's library copy, so cancelling the tool dialog discards
// its changes as well. The fields are stored before it opens, and afterwards the material is
// chosen again by name. The last check catches tools whose material was removed.
void CDlgTools::EditMaterials() {
  if (m_pSelected != nullptr && !StoreFields(*m_pSelected)) return;
  if (runner_ == nullptr) return;
  const std::string shown = m_strMaterial;
  CDlgMatlType dialog(m_library);
  if (runner_->DoModal(dialog) != vm::ui::kIdOk) return;
  FillMaterials();
  SelectMaterialText(shown);
  CheckMissingMaterials();
}

bool CDlgTools::OnCommand(int id) {
  switch (id) {
    case kIdcToolList:
      OnSelectTool(Controls().GetSelection(kIdcToolList));
      return true;
    case kIdcToolType:
      OnTypeChanged();
      return true;
    case kIdcApply:
      if (m_pSelected != nullptr) StoreFields(*m_pSelected);
      return true;
    case kIdcCopyTool:
      // Copies what is typed, not what was last stored. Refused fields leave the clipboard and its
      // flag as they were.
      if (StoreFields(m_clipboard)) {
        m_bClipboardFull = 1;
        UpdateControls();
      }
      return true;
    case kIdcPasteTool:
      if (m_bClipboardFull != 0) LoadFields(m_clipboard);
      return true;
    case kIdcCurrentZ:
      CurrentZ();
      return true;
    case kIdcEditMaterials:
      EditMaterials();
      return true;
    default:
      return CDlgBase::OnCommand(id);
  }
}

// Refused fields keep the dialog open. EditToolLibrary takes the copy over into the application
// after this returns kIdOk.
void CDlgTools::OnOK() {
  if (m_pSelected != nullptr && !StoreFields(*m_pSelected)) return;
  EndDialog(vm::ui::kIdOk);
}

}  // namespace veld
