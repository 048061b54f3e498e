#pragma once
// The controller control's "General" page (dialog 200): its version text and whether long
// operations show progress dialogs, exchanged with the ShowProgressDialogs property of the
// controls the page edits through their dispatch interface.
#include <optional>
#include <vector>

#include "platform/com/Dispatch.h"
#include "platform/com/Unknown.h"
#include "platform/ui/ControlWindow.h"
#include "platform/ui/PropertySheetModel.h"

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

class CVornControllerPropPageObject : public com::ComObject<CVornControllerPropPageObject, IControlPropertyPage> {
public:
    explicit CVornControllerPropPageObject(com::ModuleCounter* module = nullptr);
    HRESULT SetObjects(ULONG count, IUnknown** objects) override;
    HRESULT AddToSheet(ui::PropertySheet& sheet) override;
    ui::PropertyPageModel* PageModel() override { return &m_page; }

private:
    std::optional<com::ModuleReference> m_module;
    CVornControllerPropPage m_page;
};

// Adds the page's widget (Qt) to the sheet.
void AddVornControllerPropPage(ui::PropertySheet& sheet, CVornControllerPropPage& page);

}  // namespace vm::vorn
