#pragma once
// A data folder with machine folders that the configuration library can load, the library
// registered for this test process, and a scripted operator.
#include <string>
#include <vector>

#include "MachineFolderFixture.h"
#include "platform/com/ClassTable.h"

namespace tandrel::testing {

struct Option {
  std::string name;
  std::string friendly;
  bool installed = true;
  long flags = 0;
};

class TandrelTest : public MachineFolderTest {
 protected:
  void SetUp() override {
    MachineFolderTest::SetUp();
    ASSERT_EQ(S_OK, vm::com::RegisterServerLibrary(VMKCFGCTL_LIBRARY));
  }
  void TearDown() override {
    vm::com::RegisterServerLibrary(VMKCFGCTL_LIBRARY, true);
    MachineFolderTest::TearDown();
  }

  // The files of a machine of control type `type` in `folder`: "CtlIdent.ini", the type's base
  // configuration listing the platform option and the others, and their option files.
  void WriteMachineFiles(const std::string& folder, int type, const std::string& description,
                         const std::string& platform, const std::string& version, const std::vector<Option>& options) {
    WriteFile(folder + "CtlIdent.ini",
                   "[ControlType" + std::to_string(type) + "]\nDescription=" + description + "\n");
    std::string bmc = "[Options]\nVersion=" + version + "\n";
    if (!platform.empty()) {
      bmc += platform + "=1\n";
      WriteFile(folder + platform + ".mop",
                     "[Info]\nFriendlyName=" + platform + " platform\nGroup=Platform\nFlags=1\n");
    }
    for (const Option& option : options) {
      // A listed option is installed; one found only by its file is not.
      if (option.installed) bmc += option.name + "=1\n";
      WriteFile(folder + option.name + ".mop", "[Info]\nFriendlyName=" + option.friendly +
                                                        "\nFlags=" + std::to_string(option.flags) + "\n");
    }
    const std::string base = type == 4 ? "VELD4K.BMC" : type == 5 ? "Korvid.BMC" : "unknown.bmc";
    WriteFile(folder + base, bmc);
  }

  std::string MakeVeld(const std::string& name, const std::string& description, const std::string& platform,
                       const std::string& version = "0x100", const std::vector<Option>& options = {}) {
    const std::string folder = data_ + name + "/";
    WriteMachineFiles(folder, 4, description, platform, version, options);
    return folder;
  }
};

}  // namespace tandrel::testing
