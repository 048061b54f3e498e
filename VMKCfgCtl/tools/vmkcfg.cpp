// vmkcfg: the option manager from the command line.
//   vmkcfg process  <exeDir> <base.bmc> <out.cfg>   rebuild the generated configuration
//   vmkcfg validate <exeDir> <base.bmc>             check the option selection
//   vmkcfg list     <exeDir> <base.bmc>             the options, the platform and the version
// Exit code 0 on success (a valid selection), 1 on failure, 2 for a wrong command line.
#include <cstdio>
#include <string>

#include "VMKCfgCtl/OptionMgr.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: vmkcfg process <exeDir> <base.bmc> <out.cfg>\n"
               "       vmkcfg validate <exeDir> <base.bmc>\n"
               "       vmkcfg list <exeDir> <base.bmc>\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return Usage();
  const std::string command = argv[1];
  auto mgr = vm::com::MakeObject<vmkcfg::COptMgr>();
  vmkcfg::COptionMgr& engine = mgr->Engine();

  if (command == "process" && argc == 5) {
    if (!engine.LoadBaseConfig(argv[2], argv[3])) {
      std::fprintf(stderr, "vmkcfg: cannot read %s\n", argv[3]);
      return 1;
    }
    const long result = engine.ProcessOptions(argv[4]);
    if (result != 0) {
      std::fprintf(stderr, "vmkcfg: rebuilding %s failed (%ld)\n", argv[4], result);
      return 1;
    }
    return 0;
  }
  if ((command == "validate" || command == "list") && argc == 4) {
    if (!engine.LoadAllOptions(argv[2], argv[3])) {
      std::fprintf(stderr, "vmkcfg: cannot read %s\n", argv[3]);
      return 1;
    }
    if (command == "validate") {
      const std::string errors = engine.Validate();
      if (errors.empty()) return 0;
      std::printf("%s\n", errors.c_str());
      return 1;
    }
    std::printf("Version %d.%d\nPlatform %s\n", engine.m_nVersion >> 8, engine.m_nVersion & 0xff,
                engine.m_strPlatform.c_str());
    for (const auto& option : engine.m_options) {
      const vmkcfg::CVMKOption& o = option->Option();
      std::printf("%s\tinstalled=%d\tenabled=%d\t%s\n", o.m_strName.c_str(), o.m_bInstalled ? 1 : 0,
                  o.m_bEnabled ? 1 : 0, o.m_strOptionFile.c_str());
    }
    return 0;
  }
  return Usage();
}
