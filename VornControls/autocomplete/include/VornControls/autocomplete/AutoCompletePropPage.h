#pragma once
// The command prompt's auto-completion page (dialog 210, "Autocomplete Properties"): which popups
// appear and after how many characters the list opens (the per-user Popups value), and whether
// the compiler converts controller functions to upper case for the host platform 12.
#include "platform/ui/ControlPropertyPage.h"

namespace vm::vorn {

inline constexpr CLSID CLSID_AutoCompletePropPage = vm::com::MakeGuid("4B6A0EF5-A2A7-48FD-A03F-826A5432174E");
inline constexpr char kAutoCompletePropPageProgId[] = "VornControls5563.AutoCompletePropPage.1";
inline constexpr char kAutoCompletePropPageCaption[] = "Autocomplete Properties";  // string 57863

// Dialog 210.
inline constexpr int kIdcConvertUppercase = 2329;   // "Convert keywords to uppercase:"
inline constexpr int kIdcShowCallTips = 2320;       // "Show parameters prompt when a call is entered:"
inline constexpr int kIdcShowKeywordList = 2322;    // "Show Autocomplete keywords and identifiers list:"
inline constexpr int kIdcTriggerLabel = 2324;       // "Characters entered to trigger an Autocomplete list:"
inline constexpr int kIdcTriggerCount = 2323;       // list box "2" to "7"
inline constexpr int kIdcHotKeyNote = 224;          // the Ctrl + F1 note

// The platform whose compiler options the page edits, and the option.
inline constexpr int kHostPlatform = 12;
inline constexpr char kConvertUppercaseValue[] = "Convert VML functions to uppercase";
// The Popups value the page shows and writes when the registry has none.
inline constexpr uint32_t kPopupsPageDefault = 252;
// The list box's first entry is this count.
inline constexpr int kFirstTriggerCount = 2;
inline constexpr int kTriggerCountEntries = 6;

class CAutoCompletePropPage : public ui::PropertyPageModel {
public:
    CAutoCompletePropPage();

    bool OnInitDialog() override;
    // Writes Popups and the compiler option, then reloads the process's Popups value.
    bool OnApply() override;

private:
    void UpdateEnabling();

    bool initialised_ = false;
    bool keywordListEnabled_ = false;
};

// Adds the page's widget (Qt) to the sheet.
void AddAutoCompletePropPage(ui::PropertySheet& sheet, CAutoCompletePropPage& page);

// The page as a component, created by its class identifier. It edits per-user settings, so the
// objects it is given are not used.
class CAutoCompletePropPageObject
    : public ui::ControlPropertyPageObject<CAutoCompletePropPageObject, CAutoCompletePropPage,
                                           &AddAutoCompletePropPage> {
public:
    using ControlPropertyPageObject::ControlPropertyPageObject;
    HRESULT SetObjects(ULONG, IUnknown**) override { return S_OK; }
};

}  // namespace vm::vorn
