#include "VMKCfgCtl/Module.h"

namespace vmkcfg {

vm::com::ModuleCounter& Module() {
  static vm::com::ModuleCounter module;
  return module;
}

}  // namespace vmkcfg
