/*
 * Moves the autocomplete options between two per-user registry keys and the controls of a property
 * page. OnInitDialog reads both settings, creating keys that do not exist, and fills the controls;
 * commands from the controls then update the enabling and mark the page as modified. OnApply
 * writes the controls back. One DWORD holds both the trigger count, in its low bits, and the flags
 * for call tips and keyword list, so OnApply merges it with the stored value instead of building
 * it afresh.
 */
#include "VornControls/autocomplete/AutoCompletePropPage.h"

#include <string>

#include "VornControls/autocomplete/PopupsSetting.h"
#include "platform/profile/Registry.h"

namespace vm::vorn {

namespace {

using profile::Hive;
using profile::RegKey;

std::string PlatformKeyPath() { return "Software\\Zelvane\\Compiler\\Controllers\\" + std::to_string(kHostPlatform); }

// A DWORD of a per-user key; a key that does not exist yet is created holding the default.
uint32_t ReadOrCreate(const std::string& path, const char* name, uint32_t fallback) {
    // A key that exists without the value gives the fallback and is not written to.
    if (auto key = RegKey::Open(Hive::CurrentUser, path)) return key->GetDword(name).value_or(fallback);
    if (auto key = RegKey::Create(Hive::CurrentUser, path)) {
        key->SetDword(name, fallback);
        key->Flush();
    }
    return fallback;
}

// Writes a DWORD, creating the key when needed; a key that cannot be created is left alone.
void WriteDword(const std::string& path, const char* name, uint32_t value) {
    if (auto key = RegKey::Create(Hive::CurrentUser, path)) {
        key->SetDword(name, value);
        key->Flush();
    }
}

}  // namespace

CAutoCompletePropPage::CAutoCompletePropPage() : PropertyPageModel(kAutoCompletePropPageCaption) {
    for (int id : {kIdcShowCallTips, kIdcShowKeywordList, kIdcTriggerCount}) {
        MapCommand(id, [this] {
            UpdateEnabling();
            SetModified();
        });
    }
    MapCommand(kIdcConvertUppercase, [] {});  // the option alone does not enable Apply
}

bool CAutoCompletePropPage::OnInitDialog() {
    const bool ok = PropertyPageModel::OnInitDialog();
    ui::ControlStore& controls = Controls();
    const uint32_t popups = ReadOrCreate(kVornEditorKey, kPopupsValueName, kPopupsPageDefault);
    // The list starts at kFirstTriggerCount, so entry 0 stands for that count and OnApply adds the
    // same offset back.
    const int entry = static_cast<int>(popups & kPopupsTriggerMask) - kFirstTriggerCount;
    controls.SetSelection(kIdcTriggerCount, entry < 0 ? -1 : entry);  // a count of 0 or 1 selects nothing
    const uint32_t uppercase = ReadOrCreate(PlatformKeyPath(), kConvertUppercaseValue, 1);
    controls.SetCheck(kIdcConvertUppercase, uppercase != 0 ? 1 : 0);
    controls.SetCheck(kIdcShowCallTips, (popups & kPopupsCallTips) != 0 ? 1 : 0);
    controls.SetCheck(kIdcShowKeywordList, (popups & kPopupsKeywordList) != 0 ? 1 : 0);
    controls.Enable(kIdcConvertUppercase, true);
    controls.Enable(kIdcShowKeywordList, true);
    keywordListEnabled_ = true;
    // From here on OnApply may write, because the controls now hold what was read.
    initialised_ = true;
    UpdateEnabling();
    return ok;
}

// Both the check and keywordListEnabled_ are needed, and the count, its label and the hot-key note
// change together.
void CAutoCompletePropPage::UpdateEnabling() {
    ui::ControlStore& controls = Controls();
    const bool on = keywordListEnabled_ && controls.GetCheck(kIdcShowKeywordList) == 1;
    for (int id : {kIdcTriggerCount, kIdcTriggerLabel, kIdcHotKeyNote}) controls.Enable(id, on);
}

bool CAutoCompletePropPage::OnApply() {
    // Controls that were never filled must not be written, or they would replace the stored
    // settings.
    if (!initialised_) return PropertyPageModel::OnApply();
    ui::ControlStore& controls = Controls();
    uint32_t stored = kPopupsPageDefault;
    // The value is read again at this point, so the bits that are kept are the ones stored now,
    // even if they changed while the dialog was open.
    if (auto key = RegKey::Open(Hive::CurrentUser, kVornEditorKey))
        stored = key->GetDword(kPopupsValueName).value_or(kPopupsPageDefault);
    // Bits 3 to 7 are kept; the count is the selected entry's (1 with none selected).
    const int count = controls.GetSelection(kIdcTriggerCount) + kFirstTriggerCount;
    // 0xF8 drops the old count and also everything above bit 7: of a stored 0x1D, 0x18 survives.
    // The two flags are then set or cleared one by one.
    uint32_t popups = (stored & 0xF8) | (static_cast<uint32_t>(count) & kPopupsTriggerMask);
    popups = controls.GetCheck(kIdcShowCallTips) == 1 ? (popups | kPopupsCallTips) : (popups & ~kPopupsCallTips);
    popups = controls.GetCheck(kIdcShowKeywordList) == 1 ? (popups | kPopupsKeywordList) : (popups & ~kPopupsKeywordList);
    WriteDword(kVornEditorKey, kPopupsValueName, popups);
    WriteDword(PlatformKeyPath(), kConvertUppercaseValue, controls.GetCheck(kIdcConvertUppercase) == 1 ? 1 : 0);
    // Reloading comes after the writes, so that what it reads back is the new setting.
    ReloadPopupsValue();
    return PropertyPageModel::OnApply();
}

}  // namespace vm::vorn
