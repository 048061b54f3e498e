#pragma once
// A VELDMARK installation for the setup program in the test's private folders: the data folder
// with "Controls.ini", the machine folder "#Mill" (control types 0, 1, 4 and 5) with its
// "CtlIdent.ini" and profiles, the data folder's settings file and the tool library. The program
// folder is a private one too, so a file can be put there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "MachineFolderFixture.h"
#include "VELDMARK/core/Folders.h"
#include "VeldSetup/ConfigureSheet.h"
#include "VeldSetup/SetupApp.h"
#include "platform/testing/HermeticFolders.h"

// Points the program folder into the test root before any test asks for it.
class SetupProgramFolder : public ::testing::Environment {
 public:
  void SetUp() override {
    const auto folder = vm::testing::TestRoot() / "program";
    std::filesystem::create_directories(folder);
    ::setenv("VELD_PROGRAM_DIR", folder.c_str(), 1);
  }
};

// Every test program that includes this fixture gets the private program folder.
inline ::testing::Environment* const kSetupProgramFolder =
    ::testing::AddGlobalTestEnvironment(new SetupProgramFolder);

class SetupTest : public MachineFolderTest {
 protected:
  void SetUp() override {
    MachineFolderTest::SetUp();
    cwd_ = std::filesystem::current_path();
    g_bInchUnits = 1;
    GetMachineSettings().SetMachineSection(nullptr);
    CConfigureSheet::SetRunner(nullptr);
    // Only the private program folder is emptied, never the build's.
    const std::filesystem::path program = GetProgramFolder();
    ASSERT_EQ(program.parent_path(), vm::testing::TestRoot() / "program");
    for (const auto& entry : std::filesystem::directory_iterator(program)) {
      std::filesystem::remove_all(entry.path());
    }
  }
  void TearDown() override {
    CConfigureSheet::SetRunner(nullptr);
    std::filesystem::current_path(cwd_);
    MachineFolderTest::TearDown();
  }

  void MakeInstallation() {
    WriteControlsIni(
        "[DefaultType0]\nPath=.\\#Mill\\\n[DefaultType1]\nPath=.\\#Mill\\\n"
        "[DefaultType4]\nPath=.\\#Mill\\\n[DefaultType5]\nPath=.\\#Mill\\\n");
    mill_ = MakeMachine("#Mill",
                        "[ControlType0]\nDescription=Mill simulation\n[ControlType1]\nDescription=Mill 1\n"
                        "[ControlType4]\nDescription=Mill\n[ControlType5]\nDescription=Mill lathe\n");
    WriteFile(data_ + "VELDMARK.INI", "[Settings]\nDefaultMachine=4\n");
    WriteFile(data_ + "QRZTOOLS.INI", "[Tools]\nShaftHeight=1\n");
  }
  // The machine profile of type 4.
  std::string Profile() const { return mill_ + "VELD4K.INI"; }

  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::vector<std::string> Messages() const {
    std::vector<std::string> texts;
    for (const auto& box : port_.MessageBoxes()) texts.push_back(box.text);
    return texts;
  }

  std::string mill_;
  std::filesystem::path cwd_;
};
