#pragma once
// The base through which the module's client controls (terminal, command prompt) reach a
// controller control: found by its identifier among the objects of their container (and the
// containers around it), given by the container, or created privately. Holds the one attached
// controller control, releasing it when it is replaced or the control goes.
#include <string_view>

#include "platform/com/Dispatch.h"
#include "platform/com/OleContainer.h"
#include "platform/com/Unknown.h"

namespace vm::vorn {

class CVornClientOleControl {
public:
    CVornClientOleControl() = default;
    virtual ~CVornClientOleControl() { ReleaseController(); }
    CVornClientOleControl(const CVornClientOleControl&) = delete;
    CVornClientOleControl& operator=(const CVornClientOleControl&) = delete;

    // Releases the attached controller, then attaches the controller control of the container
    // (searched outward) whose ControllerID equals id byte for byte; none: dispatch exception
    // 1149 "The VornController control could not be located in the same container".
    void setVornControllerID(std::string_view id);
    // Releases the attached controller and attaches the object's controller interface; an
    // object without it raises that result as an OLE exception.
    void setVornController(IDispatch* controller);
    // The object's dispatch interface, for members that take any interface of a controller; an
    // object without it raises that result as an OLE exception.
    static com::ComPtr<IDispatch> DispatchOf(IUnknown* object);
    // Releases the attached controller and creates a private controller control in process; a
    // failed creation leaves none attached and reports nothing.
    void CreateOwnController();
    void ReleaseController();

    IDispatch* GetController() const { return m_pController.Get(); }
    IOleClientSite* GetClientSite() const { return m_pClientSite.Get(); }

protected:
    // The container gives or takes the control's site.
    void SetClientSiteOf(IOleClientSite* site) { m_pClientSite = site; }
    // The controller control with that identifier among the objects reachable from the site.
    static com::ComPtr<IDispatch> FindControllerByID(IOleClientSite* site, std::string_view id);

    com::ComPtr<IDispatch> m_pController;
    com::ComPtr<IOleClientSite> m_pClientSite;
};

}  // namespace vm::vorn
