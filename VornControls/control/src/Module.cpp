#include "VornControls/control/Module.h"

#include "VornControls/autocomplete/AutoCompletePropPage.h"
#include "VornControls/control/VornControllerCtrl.h"
#include "VornControls/prompt/CommandPromptObject.h"
#include "VornControls/terminal/VornTerminalCtrl.h"
#include "VornControls/terminal/VornTerminalPropPage.h"
#include "platform/com/Guid.h"

namespace vm::vorn {

namespace module_detail {

// Terminals hold the library's live-object count while they live.
HRESULT CreateTerminal(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    vm::com::ComPtr<CVornTerminalCtrl> terminal = vm::com::MakeObject<CVornTerminalCtrl>(&ThisModule().Counter());
    return terminal->QueryInterface(riid, ppv);
}

HRESULT CreateCommandPrompt(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    vm::com::ComPtr<CCommandPromptCtrlObject> prompt =
        vm::com::MakeObject<CCommandPromptCtrlObject>(&ThisModule().Counter());
    return prompt->QueryInterface(riid, ppv);
}

HRESULT CreateTerminalPropPage(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    vm::com::ComPtr<CVornTerminalPropPageObject> page =
        vm::com::MakeObject<CVornTerminalPropPageObject>(&ThisModule().Counter());
    return page->QueryInterface(riid, ppv);
}

HRESULT CreateAutoCompletePropPage(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    vm::com::ComPtr<CAutoCompletePropPageObject> page =
        vm::com::MakeObject<CAutoCompletePropPageObject>(&ThisModule().Counter());
    return page->QueryInterface(riid, ppv);
}

std::vector<vm::com::InprocClass> ControlClasses() {
    vm::com::InprocClass controller;
    controller.registration.clsid = CLSID_VornController;
    controller.registration.progId = kVornControllerProgId;
    controller.registration.versionIndependentProgId = "VornControls5563.VornController";
    controller.registration.description = "VornController Control";
    controller.registration.threadingModel = "Apartment";
    controller.registration.typeLib = vm::com::GuidToString(LIBID_VornControls5563Lib);
    controller.registration.programmable = true;
    controller.create = &vm::com::CreateComObject<CVornControllerCtrl>;

    vm::com::InprocClass terminal;
    terminal.registration.clsid = CLSID_VornTerminal;
    terminal.registration.progId = kVornTerminalProgId;
    terminal.registration.versionIndependentProgId = "VornControls5563.VornTerminalCtrl";
    terminal.registration.description = "Vorn Terminal Build 5563";
    terminal.registration.threadingModel = "Apartment";
    terminal.registration.typeLib = vm::com::GuidToString(LIBID_VornControls5563Lib);
    terminal.registration.programmable = true;
    terminal.create = &CreateTerminal;

    vm::com::InprocClass page;
    page.registration.clsid = CLSID_VornTerminalPropPage;
    page.registration.progId = kVornTerminalPropPageProgId;
    page.registration.description = "Vorn Terminal Properties";
    page.registration.threadingModel = "Apartment";
    page.create = &CreateTerminalPropPage;

    vm::com::InprocClass autoComplete;
    autoComplete.registration.clsid = CLSID_AutoCompletePropPage;
    autoComplete.registration.progId = kAutoCompletePropPageProgId;
    autoComplete.registration.description = kAutoCompletePropPageCaption;
    autoComplete.registration.threadingModel = "Apartment";
    autoComplete.create = &CreateAutoCompletePropPage;
    vm::com::InprocClass prompt;
    prompt.registration.clsid = CLSID_VornCommandPrompt;
    prompt.registration.progId = kCommandPromptProgId;
    prompt.registration.versionIndependentProgId = "VornControls5563.CommandPromptCtrl";
    prompt.registration.description = kCommandPromptTitle;
    prompt.registration.threadingModel = "Apartment";
    prompt.registration.typeLib = vm::com::GuidToString(LIBID_VornControls5563Lib);
    prompt.registration.programmable = true;
    prompt.create = &CreateCommandPrompt;
    return {controller, terminal, page, autoComplete, prompt};
}

}  // namespace module_detail

vm::com::InprocModule& ThisModule() {
    static vm::com::InprocModule module(module_detail::ControlClasses(), reinterpret_cast<const void*>(&ThisModule));
    return module;
}

}  // namespace vm::vorn

VM_COM_INPROC_EXPORTS(vm::vorn::ThisModule())
