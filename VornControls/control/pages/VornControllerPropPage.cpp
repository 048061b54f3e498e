/*
 * Shows the controller's version and one check box for its progress dialogs; ticking the box marks
 * the page as modified, and applying writes the state to the controls.
 */
#include "VornControls/control/VornControllerPropPage.h"

#include "VornControls/control/VornAboutBox.h"
#include "VornControls/control/VornControllerIds.h"

namespace vm::vorn {

CVornControllerPropPage::CVornControllerPropPage() : PropertyPageModel("General") {
    MapCommand(kIdcShowProgressDialogs, [this] { SetModified(); });
}

void CVornControllerPropPage::DoDataExchange(ui::DataExchange& dx) {
    std::string version = kVornControllerVersionText;
    dx.Text(kIdcControllerVersion, version);
    // The control is read only while the page is being filled; on saving, its old value would
    // otherwise compete with the user's choice. The first control supplies the state shown.
    if (!dx.SaveAndValidate() && !m_objects.empty()) {
        com::Variant show;
        if (ui::ReadControlProperty(m_objects.front().Get(), "ShowProgressDialogs", VT_BOOL, show))
            m_bShowProgressDialogs = show.boolVal ? 1 : 0;
    }
    dx.Check(kIdcShowProgressDialogs, m_bShowProgressDialogs);
}

bool CVornControllerPropPage::OnApply() {
    if (!UpdateData(true)) return false;
    // Each control gets the same state, even where they differed before.
    for (const auto& object : m_objects)
        ui::WriteControlProperty(object.Get(), "ShowProgressDialogs", com::Variant(m_bShowProgressDialogs != 0));
    return PropertyPageModel::OnApply();
}

HRESULT CVornControllerPropPageObject::SetObjects(ULONG count, IUnknown** objects) {
    return SetDispatchObjects(count, objects, DIID__DVornControllerCtrl);
}

}  // namespace vm::vorn
