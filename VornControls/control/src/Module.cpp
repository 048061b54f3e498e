/*
 * Describes the COM classes this library serves and holds the one module object that creates and
 * registers them. The first call of ThisModule builds the module from the table ControlClasses
 * returns; each entry pairs registration data with a creation function. The export macro at the
 * end ties the library's entry points to that module. Most creation functions are instances of
 * CreateCounted, which calls back into ThisModule for the object counter. The table may therefore
 * only store their addresses: calling one while it is being built would re-enter the unfinished
 * static.
 */
#include "VornControls/control/Module.h"

#include "VornControls/autocomplete/AutoCompletePropPage.h"
#include "VornControls/control/FontAndColourPropPage.h"
#include "VornControls/control/VornControllerCtrl.h"
#include "VornControls/control/VornControllerPropPage.h"
#include "VornControls/prompt/CommandPromptObject.h"
#include "VornControls/terminal/VornTerminalCtrl.h"
#include "VornControls/terminal/VornTerminalPropPage.h"
#include "platform/com/Guid.h"

namespace vm::vorn {

namespace module_detail {

// Objects that hold the library's live-object count while they live.
template <class Object>
HRESULT CreateCounted(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // The smart pointer keeps the object alive across QueryInterface, which takes the caller's own
    // reference. If the interface is not supported, the object goes away when the pointer leaves
    // scope and the caller keeps the null set above.
    vm::com::ComPtr<Object> object = vm::com::MakeObject<Object>(&ThisModule().Counter());
    return object->QueryInterface(riid, ppv);
}

// Fills in what a property page needs. The type library, the version-independent ProgID and the
// programmable flag keep their defaults, unlike for the controls, which scripts and containers
// address directly.
vm::com::InprocClass PageClass(const CLSID& clsid, const char* progId, const char* name,
                               HRESULT (*create)(REFIID riid, void** ppv)) {
    vm::com::InprocClass page;
    page.registration.clsid = clsid;
    page.registration.progId = progId;
    page.registration.description = name;
    page.registration.threadingModel = "Apartment";
    page.create = create;
    return page;
}

std::vector<vm::com::InprocClass> ControlClasses() {
    vm::com::InprocClass controller;
    controller.registration.clsid = CLSID_VornController;
    controller.registration.progId = kVornControllerProgId;
    controller.registration.versionIndependentProgId = "VornControls5563.VornController";
    controller.registration.description = "VornController Control";
    controller.registration.threadingModel = "Apartment";
    // The three programmable classes name the same type library, so a change of its ID reaches
    // them together.
    controller.registration.typeLib = vm::com::GuidToString(LIBID_VornControls5563Lib);
    controller.registration.programmable = true;
    // The controller is the one class created without CreateCounted; no counter is passed to it
    // here.
    controller.create = &vm::com::CreateComObject<CVornControllerCtrl>;

    vm::com::InprocClass terminal;
    terminal.registration.clsid = CLSID_VornTerminal;
    terminal.registration.progId = kVornTerminalProgId;
    terminal.registration.versionIndependentProgId = "VornControls5563.VornTerminalCtrl";
    terminal.registration.description = "Vorn Terminal Build 5563";
    terminal.registration.threadingModel = "Apartment";
    terminal.registration.typeLib = vm::com::GuidToString(LIBID_VornControls5563Lib);
    terminal.registration.programmable = true;
    terminal.create = &CreateCounted<CVornTerminalCtrl>;

    vm::com::InprocClass page;
    page.registration.clsid = CLSID_VornTerminalPropPage;
    page.registration.progId = kVornTerminalPropPageProgId;
    page.registration.description = "Vorn Terminal Properties";
    page.registration.threadingModel = "Apartment";
    page.create = &CreateCounted<CVornTerminalPropPageObject>;

    vm::com::InprocClass autoComplete;
    autoComplete.registration.clsid = CLSID_AutoCompletePropPage;
    autoComplete.registration.progId = kAutoCompletePropPageProgId;
    autoComplete.registration.description = kAutoCompletePropPageCaption;
    autoComplete.registration.threadingModel = "Apartment";
    autoComplete.create = &CreateCounted<CAutoCompletePropPageObject>;
    vm::com::InprocClass prompt;
    prompt.registration.clsid = CLSID_VornCommandPrompt;
    prompt.registration.progId = kCommandPromptProgId;
    prompt.registration.versionIndependentProgId = "VornControls5563.CommandPromptCtrl";
    prompt.registration.description = kCommandPromptTitle;
    prompt.registration.threadingModel = "Apartment";
    prompt.registration.typeLib = vm::com::GuidToString(LIBID_VornControls5563Lib);
    prompt.registration.programmable = true;
    prompt.create = &CreateCounted<CCommandPromptCtrlObject>;
    const vm::com::InprocClass controllerPage =
        PageClass(CLSID_VornControllerPropPage, kVornControllerPropPageProgId, kVornControllerPropPageName,
                  &CreateCounted<CVornControllerPropPageObject>);
    const vm::com::InprocClass fontPage =
        PageClass(CLSID_FontAndColourPropPage, kFontAndColourPropPageProgId, kFontAndColourPropPageName,
                  &CreateCounted<CFontAndColourPropPageObject>);
    // A class missing from this list is unknown to the module, even if its entry was filled in
    // above.
    return {controller, terminal, page, autoComplete, prompt, controllerPage, fontPage};
}

}  // namespace module_detail

vm::com::InprocModule& ThisModule() {
    // A function-local static is built once, on first use, even when several threads arrive
    // together. It also avoids depending on the initialisation order of other source files. The
    // second argument is the address of this function, a place inside the library's own image.
    static vm::com::InprocModule module(module_detail::ControlClasses(), reinterpret_cast<const void*>(&ThisModule));
    return module;
}

}  // namespace vm::vorn

// Stands outside the namespace, hence the fully qualified name.
VM_COM_INPROC_EXPORTS(vm::vorn::ThisModule())
