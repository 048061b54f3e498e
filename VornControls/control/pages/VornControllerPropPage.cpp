#include "VornControls/control/VornControllerPropPage.h"

#include "PageProperties.h"
#include "VornControls/control/VornAboutBox.h"
#include "VornControls/control/VornControllerIds.h"

namespace vm::vorn {

CVornControllerPropPage::CVornControllerPropPage() : PropertyPageModel("General") {
    MapCommand(kIdcShowProgressDialogs, [this] { SetModified(); });
}

void CVornControllerPropPage::DoDataExchange(ui::DataExchange& dx) {
    std::string version = kVornControllerVersionText;
    dx.Text(kIdcControllerVersion, version);
    if (!dx.SaveAndValidate() && !m_objects.empty()) {
        com::Variant show;
        if (pages::ReadProperty(m_objects.front().Get(), "ShowProgressDialogs", VT_BOOL, show))
            m_bShowProgressDialogs = show.boolVal ? 1 : 0;
    }
    dx.Check(kIdcShowProgressDialogs, m_bShowProgressDialogs);
}

bool CVornControllerPropPage::OnApply() {
    if (!UpdateData(true)) return false;
    for (const auto& object : m_objects)
        pages::WriteProperty(object.Get(), "ShowProgressDialogs", com::Variant(m_bShowProgressDialogs != 0));
    return PropertyPageModel::OnApply();
}

CVornControllerPropPageObject::CVornControllerPropPageObject(com::ModuleCounter* module) {
    if (module) m_module.emplace(*module);
}

HRESULT CVornControllerPropPageObject::SetObjects(ULONG count, IUnknown** objects) {
    std::vector<com::ComPtr<IDispatch>> controls;
    for (ULONG i = 0; i < count; ++i) {
        com::ComPtr<IDispatch> control;
        if (objects && objects[i] &&
            SUCCEEDED(objects[i]->QueryInterface(DIID__DVornControllerCtrl, control.ReleaseAndGetVoidAddress())))
            controls.push_back(control);
    }
    if (count > 0 && controls.empty()) return E_NOINTERFACE;
    m_page.SetObjects(std::move(controls));
    return S_OK;
}

HRESULT CVornControllerPropPageObject::AddToSheet(ui::PropertySheet& sheet) {
    AddVornControllerPropPage(sheet, m_page);
    return S_OK;
}

}  // namespace vm::vorn
