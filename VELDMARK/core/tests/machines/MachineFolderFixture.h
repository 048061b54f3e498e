#pragma once
// A data folder with machine folders, emptied before every test, and a scripted UI port.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "VELDMARK/core/AppProfile.h"
#include "VELDMARK/core/Folders.h"
#include "VELDMARK/core/MachineSettings.h"
#include "VELDMARK/core/ScriptedUiPort.h"
#include "VELDMARK/core/VeldMachinesHost.h"
#include "common/machines/DlgSelectMachineCfg.h"

class MachineFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = GetDataFolder();
    std::filesystem::create_directories(data_);
    for (const auto& entry : std::filesystem::directory_iterator(data_)) {
      std::filesystem::remove_all(entry.path());
    }
    GetAppProfile().SetProfileName("");
    GetMachineSettings().SetMachineConfigFile(nullptr);
    GetMachineSettings().SetMachineDir(nullptr);
    veld::SetUiPort(&port_);
  }
  void TearDown() override {
    veld::SetUiPort(nullptr);
    CDlgSelectMachineCfg::SetRunner(nullptr);
  }

  void WriteFile(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  // A machine folder "<data>/<name>/" whose "CtlIdent.ini" holds the given text.
  std::string MakeMachine(const std::string& name, const std::string& ident) {
    const std::string folder = data_ + name + "/";
    WriteFile(folder + "CtlIdent.ini", ident);
    return folder;
  }
  void WriteControlsIni(const std::string& text) { WriteFile(data_ + "Controls.ini", text); }

  std::string data_;
  veld::ScriptedUiPort port_;
  // The machine-folder model runs with VELDMARK's host, as in the programs.
  veld::ScopedVeldMachinesHost machinesHost_;
};
