/*
 * Describes the component classes of this library in one table and wraps it in a single module
 * object. Entry fills a registration record and a creation function for each class, ClassTable
 * lists them, and ThisModule builds the module from that list on its first call. The exports at
 * the end work through this same object.
 */
#include "VMKCfgCtl/Module.h"

#include "VMKCfgCtl/CustomCOD.h"
#include "VMKCfgCtl/Interfaces.h"
#include "VMKCfgCtl/OptionMgr.h"
#include "VMKCfgCtl/TVXConfig.h"
#include "VMKCfgCtl/VMKOptionObj.h"
#include "VMKCfgCtl/VeldINICtl.h"
#include "platform/com/Guid.h"

namespace vmkcfg {

namespace module_detail {

vm::com::InprocClass Entry(const CLSID& clsid, const char* name, const char* threading, bool programmable,
                           HRESULT (*create)(REFIID, void**)) {
  vm::com::InprocClass c;
  c.registration.clsid = clsid;
  // For "OptionMgr" this gives "VMKCfgCtl.OptionMgr.1", and the next line gives the same name
  // without the version.
  c.registration.progId = std::string("VMKCfgCtl.") + name + ".1";
  c.registration.versionIndependentProgId = std::string("VMKCfgCtl.") + name;
  c.registration.description = std::string(name) + " Class";
  c.registration.threadingModel = threading;
  c.registration.programmable = programmable;
  // Only classes marked programmable name the type library; for the others the field keeps its
  // default.
  if (programmable) c.registration.typeLib = vm::com::GuidToString(LIBID_VMKCFGCTLLib);
  c.create = create;
  return c;
}

std::vector<vm::com::InprocClass> ClassTable() {
  using vm::com::CreateComObject;
  // In the published order.
  return {
      Entry(CLSID_VeldINICtl, "VeldINICtl", "both", false, &CreateComObject<CVeldINICtl>),
      Entry(CLSID_OptionMgr, "OptionMgr", "both", false, &CreateComObject<COptMgr>),
      Entry(CLSID_VMKOptionObj, "VMKOptionObj", "both", false, &CreateComObject<CVMKOptionObj>),
      Entry(CLSID_TVXConfig, "TVXConfig", "Apartment", true, &CreateComObject<CTVXConfig>),
      Entry(CLSID_INISectionObj, "INISection", "Apartment", true, &CreateComObject<CINISectionObj>),
      Entry(CLSID_CustomCOD, "CustomCOD", "Apartment", true, &CreateComObject<CCustomCOD>),
      Entry(CLSID_TVXAxis, "TVXAxis", "Apartment", true, &CreateComObject<CTVXAxis>),
  };
}

}  // namespace module_detail

vm::com::InprocModule& ThisModule() {
  // A local static is built once, even when several threads make the first call together.
  static vm::com::InprocModule module(module_detail::ClassTable(), reinterpret_cast<const void*>(&ThisModule));
  return module;
}

}  // namespace vmkcfg

// Stands outside the namespace, so the function needs its qualified name.
VM_COM_INPROC_EXPORTS(vmkcfg::ThisModule())
