#pragma once
// The whole program on the card's demonstration mill, as the operator takes it: the real
// controller control, the card driver's program with the simulated controller behind its card
// and the firmware the build writes, nothing stubbed. The mill is veldmark's default machine in
// the test's private data folder, with DEMO.NC beside it.
#include "AcceptanceSupport.h"
#include "ControlPathFixture.h"

#include "VELDMARK/core/AppProfile.h"
#include "VELDMARK/core/CtlServices.h"
#include "VELDMARK/core/Folders.h"
#include "VELDMARK/core/MachineSettings.h"
#include "platform/com/ClassTable.h"
#include "platform/ui/testing/UiTest.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace veld_acceptance {

namespace card_fs = std::filesystem;

inline const card_fs::path kCardMachine = card_fs::path(VELD_SAMPLES_DIR) / "machines" / "DemoMill3Card";

inline std::string ReadText(const card_fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class VeldmarkCardRun : public veld::testing::ControlPathTest {
 protected:
  void SetUp() override {
    ControlPathTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(vm::com::RegisterServerLibrary(VORNCOMPILER_LIBRARY), S_OK);
    vm::ui::testing::ToolkitApp();
    data_ = GetDataFolder();
    GetAppProfile().SetProfileName("");
    GetMachineSettings().SetMachineDir(nullptr);
    // The card's mill, with the card's firmware file beside it, is the default machine.
    card_fs::create_directories(data_);
    card_fs::create_directories(GetHelpFolder());
    card_fs::remove_all(data_ + "#DemoCard");
    card_fs::copy(kCardMachine, data_ + "#DemoCard", card_fs::copy_options::recursive);
    card_fs::copy_file(VM_TAVRIXPCI_FIRMWARE_FILE, data_ + "#DemoCard/TVXPCI2.CHX",
                       card_fs::copy_options::overwrite_existing);
    WriteText(data_ + "Controls.ini", "[DefaultType4]\nPath=.\\#DemoCard\\\n");
    WriteText(data_ + "VELDMARK.ini", "[Settings]\nDefaultMachine=4\n[Tip]\nStartUp=1\n");
    card_fs::copy_file(GetProgramFolder() + "TESTPREV.PR1", data_ + "TESTPREV.PR1",
                       card_fs::copy_options::overwrite_existing);
    program_ = data_ + "DEMO.NC";
    WriteText(program_, ReadText(card_fs::path(VELD_SAMPLES_DIR) / "programs" / "DEMO.NC"));
  }
  void TearDown() override {
    veld::ctl_reset_services();
    vm::com::RegisterServerLibrary(VORNCOMPILER_LIBRARY, true);
    ControlPathTest::TearDown();
  }

  std::string data_;
  std::string program_;
};

}  // namespace veld_acceptance

using veld_acceptance::kCardMachine;
using veld_acceptance::ReadText;
using veld_acceptance::VeldmarkCardRun;
