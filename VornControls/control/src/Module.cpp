#include "VornControls/control/Module.h"

#include "VornControls/control/VornControllerCtrl.h"
#include "platform/com/Guid.h"

namespace vm::vorn {

namespace module_detail {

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
    return {controller};
}

}  // namespace module_detail

vm::com::InprocModule& ThisModule() {
    static vm::com::InprocModule module(module_detail::ControlClasses(), reinterpret_cast<const void*>(&ThisModule));
    return module;
}

}  // namespace vm::vorn

VM_COM_INPROC_EXPORTS(vm::vorn::ThisModule())
