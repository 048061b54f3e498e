// "Tool Material Types": working copies of the library's materials, sorted by name, written back
// on OK.
#include <algorithm>
#include <cctype>

#include "ToolBox.h"
#include "VELDMARK/tooling/tooldlg/ToolDialogs.h"
#include "platform/ui/DataExchange.h"

namespace veld {
namespace {

std::string TrimRight(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  return text;
}

// The name with its trailing number k replaced by k + 1 (a name without digits gets 1).
std::string NextName(const std::string& name) {
  // "Mill9" gives "Mill10" and "HSS" gives "HSS1". Leading zeros are lost: "M007" gives "M8".
  std::size_t digits = name.size();
  while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1]))) --digits;
  const long k = digits < name.size() ? std::stol(name.substr(digits)) : 0;
  return name.substr(0, digits) + std::to_string(k + 1);
}

std::string Replace1(std::string text, const std::string& value) {
  const auto at = text.find("%1");
  if (at != std::string::npos) text.replace(at, 2, value);
  return text;
}

}  // namespace

CDlgMatlType::CDlgMatlType(CToolLibrary& library) : CDlgBase(kIddMatlType), m_library(library) {}

double CDlgMatlType::GetMaxValue(int id) { return id == kIdcMatlFactor ? 100.0 : CDlgBase::GetMaxValue(id); }
double CDlgMatlType::GetMinValue(int id) { return id == kIdcMatlFactor ? 0.01 : CDlgBase::GetMinValue(id); }

bool CDlgMatlType::OnInitDialog() {
  AddSmartEdit(kIdcMatlFactor, SEF_EXPRESSION, 1.0);
  entries_.clear();
  for (int i = 0; i < m_library.GetMaterialCount(); ++i) {
    entries_.push_back(std::make_unique<ToolMaterial>(m_library.GetMaterial(i)));
  }
  Sort();
  const bool shown = CDlgBase::OnInitDialog();
  // With no materials nothing is loaded, and Validate accepts a null m_pMaterial.
  if (!entries_.empty()) Load(0);
  UpdateButtons();
  return shown;
}

void CDlgMatlType::Sort() {
  // Sorting moves the pointers and not the materials, so m_pMaterial stays valid and its new index
  // is found by address. The comparison is case-sensitive.
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const auto& a, const auto& b) { return a->m_strName < b->m_strName; });
  if (m_pMaterial != nullptr) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (entries_[i].get() == m_pMaterial) m_nSelected = static_cast<int>(i);
    }
  }
  view_->Refresh();
}

void CDlgMatlType::DoDataExchange(vm::ui::DataExchange& dx) {
  dx.Text(kIdcMatlName, name_);
  int hss = category_ == 0 ? 1 : 0;
  int carbide = category_ == 1 ? 1 : 0;
  dx.Check(kIdcMatlHss, hss);
  dx.Check(kIdcMatlCarbide, carbide);
  // On saving, the carbide box alone decides, so with neither box set the category is 0.
  if (dx.SaveAndValidate()) category_ = carbide != 0 ? 1 : 0;
  DDX_SmartValue(dx, kIdcMatlFactor, factor_);
}

// Overwrites the fields, so edits not yet stored by Validate are lost. The index must be within
// entries_.
void CDlgMatlType::Load(int index) {
  m_nSelected = index;
  m_pMaterial = entries_[index].get();
  name_ = m_pMaterial->m_strName;
  category_ = m_pMaterial->m_nCategory;
  factor_ = m_pMaterial->m_dFactor;
  Controls().SetSelection(kIdcMatlList, index);
  UpdateData(false);
}

bool CDlgMatlType::Validate() {
  if (m_pMaterial == nullptr) return true;
  if (!UpdateData(true)) return false;
  const std::string name = TrimRight(name_);
  // Only a changed name is checked for duplicates. Trailing blanks and tabs do not count as a
  // change, but case does.
  if (name != m_pMaterial->m_strName) {
    for (const auto& entry : entries_) {
      if (entry.get() != m_pMaterial && entry->m_strName == name) {
        ShowMessage(Replace1(kTextMaterialExists, name));
        Controls().SetFocus(kIdcMatlName);
        view_->SelectText(kIdcMatlName);
        return false;
      }
    }
    m_pMaterial->m_strName = name;
    name_ = name;
  }
  m_pMaterial->m_nCategory = category_;
  m_pMaterial->m_dFactor = factor_;
  // A new name can move the entry, and Sort brings m_nSelected along.
  Sort();
  return true;
}

bool CDlgMatlType::OnSelect(int index) {
  if (index < 0 || index >= static_cast<int>(entries_.size())) return false;
  if (!Validate()) {
    // The list may already highlight the new choice, so the highlight goes back to the refused
    // entry.
    Controls().SetSelection(kIdcMatlList, m_nSelected);
    return false;
  }
  Load(index);
  return true;
}

void CDlgMatlType::Add() {
  // Validate runs first so that the copy carries what the fields show now.
  if (!CanAdd() || !Validate() || m_pMaterial == nullptr) return;
  auto copy = std::make_unique<ToolMaterial>(*m_pMaterial);
  auto taken = [this](const std::string& name) {
    return std::any_of(entries_.begin(), entries_.end(), [&](const auto& e) { return e->m_strName == name; });
  };
  do {
    // Counts up until the name is free: a copy of "HSS1" becomes "HSS3" when "HSS2" exists.
    copy->m_strName = NextName(copy->m_strName);
  } while (taken(copy->m_strName));
  // Set before Sort, which looks for this pointer and puts the copy's place in m_nSelected for
  // Load.
  m_pMaterial = copy.get();
  entries_.push_back(std::move(copy));
  Sort();
  Load(m_nSelected);
  UpdateButtons();
  Controls().SetFocus(kIdcMatlName);
}

void CDlgMatlType::Delete() {
  if (!CanDelete() || m_nSelected < 0) return;
  if (!AskYes(kTextDeleteMaterial, 1)) return;
  const int at = m_nSelected;
  entries_.erase(entries_.begin() + at);
  // The erase destroyed this material, so the pointer is cleared before anything can use it.
  // Unsaved edits go with the entry.
  m_pMaterial = nullptr;
  view_->Refresh();
  // The entry that moved up is shown, or the new last one: deleting index 2 of three loads index
  // 1. CanDelete left at least one.
  Load(at < static_cast<int>(entries_.size()) ? at : static_cast<int>(entries_.size()) - 1);
  UpdateButtons();
}

void CDlgMatlType::UpdateButtons() {
  Controls().Enable(kIdcMatlAdd, CanAdd());
  Controls().Enable(kIdcMatlDelete, CanDelete());
}

bool CDlgMatlType::OnCommand(int id) {
  switch (id) {
    case kIdcMatlList:
      OnSelect(Controls().GetSelection(kIdcMatlList));
      return true;
    case kIdcMatlAdd:
      Add();
      return true;
    case kIdcMatlDelete:
      Delete();
      return true;
    default:
      return CDlgBase::OnCommand(id);
  }
}

void CDlgMatlType::OnOK() {
  if (!Validate()) return;
  // The library's list becomes the entries in list order.
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    // Materials the library already has are overwritten in place by position, and only further
    // ones are added. Until this point the library is unchanged, so leaving without OK keeps it as
    // it was.
    if (i < m_library.m_arrMaterials.size()) {
      m_library.m_arrMaterials[i]->CopyFrom(*entries_[i]);
    } else {
      m_library.m_arrMaterials.push_back(std::make_unique<ToolMaterial>(*entries_[i]));
    }
  }
  // Cuts off what deletions left over: five materials and three entries leave three. It never has
  // to grow the list, which would add null pointers.
  m_library.m_arrMaterials.resize(entries_.size());
  EndDialog(vm::ui::kIdOk);
}

}  // namespace veld
