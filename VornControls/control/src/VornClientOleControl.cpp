/*
 * Gives a client control the controller it works with: found by its ID in the containers around
 * the client's site, handed in by the caller, or newly created in process. The setters and
 * CreateOwnController first drop the controller held before, so after a failure the client has
 * none rather than the previous one. The ID search starts at m_pClientSite, so the client must be
 * sited before an ID can be found. The setters report failure by throwing, whereas
 * CreateOwnController just leaves m_pController null.
 */
#include "VornControls/control/VornClientOleControl.h"

#include "VornControls/control/VornControllerIds.h"
#include "common/host/HostErrors.h"
#include "platform/com/ClassTable.h"
#include "platform/com/DispatchCall.h"
#include "platform/com/DispatchTable.h"

namespace vm::vorn {

namespace {

constexpr DISPID kControllerIDDispid = 31;
constexpr int16_t kControllerNotInContainer = 1149;

// The controller control among the container's own embedded objects.
com::ComPtr<IDispatch> SearchContainer(IOleContainer* container, std::string_view id) {
    com::ComPtr<IEnumUnknown> objects;
    if (FAILED(container->EnumObjects(OLECONTF_EMBEDDINGS, objects.ReleaseAndGetAddressOf())) || !objects)
        return nullptr;
    for (;;) {
        com::ComPtr<IUnknown> object;
        ULONG fetched = 0;
        // The end of the enumeration and a failed step both leave here, as not found.
        if (objects->Next(1, object.ReleaseAndGetAddressOf(), &fetched) != S_OK || fetched != 1) return nullptr;
        com::ComPtr<IDispatch> controller;
        // Embedded objects of other kinds refuse this interface and are passed over.
        if (FAILED(object->QueryInterface(DIID__DVornControllerCtrl, controller.ReleaseAndGetVoidAddress()))) continue;
        com::Variant value;
        // A controller that fails the property, or answers with something other than a string, is
        // skipped and the search goes on.
        if (FAILED(com::GetProperty(controller.Get(), kControllerIDDispid, &value)) || value.vt != VT_BSTR) continue;
        // The first match in enumeration order wins, so a duplicate ID further on is not noticed.
        if (com::BstrView(value.bstrVal) == id) return controller;
    }
}

}  // namespace

com::ComPtr<IDispatch> CVornClientOleControl::FindControllerByID(IOleClientSite* site, std::string_view id) {
    com::ComPtr<IOleClientSite> current(site);
    // Nearest container first, then the containers around it; a bounded walk, in case a
    // container names itself as its own parent.
    for (int depth = 0; current && depth < 64; ++depth) {
        com::ComPtr<IOleContainer> container;
        if (FAILED(current->GetContainer(container.ReleaseAndGetAddressOf())) || !container) return nullptr;
        if (com::ComPtr<IDispatch> found = SearchContainer(container.Get(), id)) return found;
        com::ComPtr<IOleObject> embedded;
        // A container that is not itself an embedded object has nothing around it to search, so
        // the walk ends here.
        if (FAILED(container->QueryInterface(IOleObject::kIid, embedded.ReleaseAndGetVoidAddress()))) return nullptr;
        com::ComPtr<IOleClientSite> outer;
        if (FAILED(embedded->GetClientSite(outer.ReleaseAndGetAddressOf()))) return nullptr;
        // GetClientSite can succeed with a null site; the loop condition then ends the walk.
        current = outer;
    }
    return nullptr;
}

void CVornClientOleControl::setVornControllerID(std::string_view id) {
    ReleaseController();
    m_pController = FindControllerByID(m_pClientSite.Get(), id);
    if (!m_pController)
        com::ThrowDispatchException(kControllerNotInContainer, host::ErrorText(kControllerNotInContainer));
}

com::ComPtr<IDispatch> CVornClientOleControl::DispatchOf(IUnknown* object) {
    if (!object) com::ThrowOleException(E_POINTER);
    com::ComPtr<IDispatch> dispatch;
    const HRESULT hr = object->QueryInterface(IID_IDispatch, dispatch.ReleaseAndGetVoidAddress());
    if (FAILED(hr)) com::ThrowOleException(hr);
    return dispatch;
}

void CVornClientOleControl::setVornController(IDispatch* controller) {
    ReleaseController();
    if (!controller) com::ThrowOleException(E_POINTER);
    com::ComPtr<IDispatch> dispatch;
    // Asking for the controller's own dispatch interface rejects an object that merely has some
    // IDispatch.
    const HRESULT hr = controller->QueryInterface(DIID__DVornControllerCtrl, dispatch.ReleaseAndGetVoidAddress());
    if (FAILED(hr)) com::ThrowOleException(hr);
    m_pController = dispatch;
}

void CVornClientOleControl::CreateOwnController() {
    ReleaseController();
    com::ComPtr<IDispatch> created;
    if (SUCCEEDED(CoCreateInstance(CLSID_VornController, nullptr, CLSCTX_INPROC_SERVER, DIID__DVornControllerCtrl,
                                   created.ReleaseAndGetVoidAddress())))
        m_pController = created;
}

void CVornClientOleControl::ReleaseController() { m_pController = nullptr; }

}  // namespace vm::vorn
