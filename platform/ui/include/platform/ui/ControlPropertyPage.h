#pragma once
// A control's property page as a component: it owns its page model, holds a count on the module
// that made it for as long as it lives, and adds its widget to the container's sheet. The controls
// a page edits are reached through their dispatch interface, their properties by name.
#include <optional>
#include <vector>

#include "platform/com/Dispatch.h"
#include "platform/com/DispatchCall.h"
#include "platform/com/Unknown.h"
#include "platform/com/Variant.h"
#include "platform/ui/ControlWindow.h"
#include "platform/ui/PropertySheetModel.h"

namespace vm::ui {

// Reads a control's property by name as a value of that type; false when the control has no such
// property or its value does not convert.
inline bool ReadControlProperty(IDispatch* control, const char* name, VARTYPE type, com::Variant& value) {
    DISPID id = 0;
    if (!control || FAILED(com::GetIDOfName(control, name, &id))) return false;
    return SUCCEEDED(com::GetProperty(control, id, &value)) && SUCCEEDED(value.ChangeType(type));
}

// Writes a control's property by name; a control without the property is passed over.
inline void WriteControlProperty(IDispatch* control, const char* name, const com::Variant& value) {
    DISPID id = 0;
    if (control && SUCCEEDED(com::GetIDOfName(control, name, &id))) com::PutProperty(control, id, value);
}

// The component around a page model. Page is the model; AddPage adds the model's widget to a
// sheet. A page that edits controls gives them to its model in SetObjects, usually through
// SetDispatchObjects.
template <class Derived, class Page, void (*AddPage)(PropertySheet&, Page&)>
class ControlPropertyPageObject : public com::ComObject<Derived, IControlPropertyPage> {
private:
    std::optional<com::ModuleReference> m_module;  // released after the page is gone

public:
    explicit ControlPropertyPageObject(com::ModuleCounter* module = nullptr) {
        if (module) m_module.emplace(*module);
    }

    HRESULT AddToSheet(PropertySheet& sheet) override {
        AddPage(sheet, m_page);
        return S_OK;
    }
    PropertyPageModel* PageModel() override { return &m_page; }

protected:
    // Gives the model the objects that answer the control's dispatch interface iid, passing the
    // others over; E_NOINTERFACE when objects were given and none answers.
    HRESULT SetDispatchObjects(ULONG count, IUnknown** objects, REFIID iid) {
        std::vector<com::ComPtr<IDispatch>> controls;
        for (ULONG i = 0; i < count; ++i) {
            com::ComPtr<IDispatch> control;
            if (objects && objects[i] && SUCCEEDED(objects[i]->QueryInterface(iid, control.ReleaseAndGetVoidAddress())))
                controls.push_back(control);
        }
        if (count > 0 && controls.empty()) return E_NOINTERFACE;
        m_page.SetObjects(std::move(controls));
        return S_OK;
    }

    Page m_page;
};

}  // namespace vm::ui
