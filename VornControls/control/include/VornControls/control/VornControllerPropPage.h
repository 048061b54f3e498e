#pragma once
// The controller control's "General" page (dialog 200): its version text and whether long
// operations show progress dialogs, exchanged with the ShowProgressDialogs property of the
// controls the page edits through their dispatch interface.
#include <vector>

#include "platform/com/Dispatch.h"
#include "platform/ui/ControlPropertyPage.h"

namespace vm::vorn {

inline constexpr CLSID CLSID_VornControllerPropPage = vm::com::MakeGuid("4A1F0E99-D24B-44DD-AA1D-6F5DC87A7A91");
inline constexpr char kVornControllerPropPageProgId[] = "VornControls5563.VornControllerPropPage.1";
inline constexpr char kVornControllerPropPageName[] = "Vorn Controller Property Page Build 5563";

// Dialog 200.
inline constexpr int kIdcControllerVersion = 212;
inline constexpr int kIdcShowProgressDialogs = 213;

class CVornControllerPropPage : public ui::PropertyPageModel {
public:
    CVornControllerPropPage();

    void SetObjects(std::vector<com::ComPtr<IDispatch>> objects) { m_objects = std::move(objects); }
    // Writes the check box to every control's ShowProgressDialogs.
    bool OnApply() override;

protected:
    void DoDataExchange(ui::DataExchange& dx) override;

private:
    std::vector<com::ComPtr<IDispatch>> m_objects;
    int m_bShowProgressDialogs = 0;
};

// Adds the page's widget (Qt) to the sheet.
void AddVornControllerPropPage(ui::PropertySheet& sheet, CVornControllerPropPage& page);

class CVornControllerPropPageObject
    : public ui::ControlPropertyPageObject<CVornControllerPropPageObject, CVornControllerPropPage,
                                           &AddVornControllerPropPage> {
public:
    using ControlPropertyPageObject::ControlPropertyPageObject;
    HRESULT SetObjects(ULONG count, IUnknown** objects) override;
};

}  // namespace vm::vorn
