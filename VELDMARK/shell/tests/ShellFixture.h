#pragma once
// A data folder emptied before each test, the program's help folder, a scripted UI port and a
// scripted start-up host.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "VELDMARK/core/AppProfile.h"
#include "VELDMARK/core/Folders.h"
#include "VELDMARK/core/MachineSettings.h"
#include "VELDMARK/core/ScriptedUiPort.h"
#include "VELDMARK/core/VeldMachinesHost.h"
#include "VELDMARK/shell/CommandLineInfo.h"
#include "VELDMARK/shell/StartupHost.h"
#include "common/machines/DlgSelectMachineCfg.h"

class ScriptedHost : public StartupHost {
 public:
  bool mutexFree = true;
  int raised = 0;
  // Programs a second start handed to the running instance, and whether it took them.
  std::vector<std::string> handedOff;
  bool handOffTaken = false;
  bool shift = false;
  bool bothButtons = false;
  std::deque<bool> initResults;  // empty: the core starts
  std::vector<int> initTypes;
  std::deque<int> dialogResults;
  int dialogs = 0;
  bool frameAlive = false;
  bool splashAlive = false;
  bool mainShown = false;
  int startupTips = 0;
  std::function<void()> onInit;
  bool realCore = false;  // the core's own start instead of a scripted answer
  // While running and at the end.
  int focusRestores = 0;
  std::vector<bool> autoSaves;  // the prompt flag of each
  std::vector<long> frameIdleCounts;
  int hookRemovals = 0;
  int uiShutdowns = 0;
  int toolLibrarySaves = 0;
  bool realToolSave = false;  // the application's own save of the tool library
  int restarts = 0;
  bool restartStarts = true;
  std::vector<std::string> endOrder;
  // Documents: files the host opened, which of them exist as far as it is concerned, and the
  // command lines it was handed.
  bool dropsAccepted = false;
  std::vector<std::string> opened;
  std::vector<CCommandLineInfo> shellCommands;
  bool shellCommandResult = true;

  bool TakeInstanceMutex() override { return mutexFree; }
  void RaiseRunningInstance() override { ++raised; }
  bool HandOffToRunningInstance(const std::string& path) override {
    handedOff.push_back(path);
    return handOffTaken;
  }
  bool CreateMainFrame() override { return frameAlive = true; }
  void DestroyMainFrame() override { frameAlive = false; }
  void ShowSplash() override { splashAlive = true; }
  void DestroySplash() override { splashAlive = false; }
  void ShowMainWindow() override { mainShown = true; }
  void ShowStartupTip() override { ++startupTips; }
  void DragAcceptFiles() override { dropsAccepted = true; }
  bool OpenDocumentFile(const std::string& path) override {
    if (!std::filesystem::is_regular_file(path)) return false;
    opened.push_back(path);
    return true;
  }
  bool ProcessShellCommand(const CCommandLineInfo& info) override {
    shellCommands.push_back(info);
    return shellCommandResult;
  }
  bool BothMouseButtonsDown() override { return bothButtons; }
  bool ShiftDown() override { return shift; }
  int RunCtlInitDialog() override {
    ++dialogs;
    if (dialogResults.empty()) return 2;
    const int result = dialogResults.front();
    dialogResults.pop_front();
    return result;
  }
  void RestoreMainFocus() override { ++focusRestores; }
  int AutoSaveDocuments(bool prompt) override {
    autoSaves.push_back(prompt);
    return 1;
  }
  void FrameIdle(long count) override { frameIdleCounts.push_back(count); }
  void RemoveKeyboardHook() override {
    ++hookRemovals;
    endOrder.push_back("hook");
  }
  void BeginUiShutdown() override {
    ++uiShutdowns;
    endOrder.push_back("ui");
  }
  void SaveToolLibrary() override {
    ++toolLibrarySaves;
    endOrder.push_back("tools");
    if (realToolSave) StartupHost::SaveToolLibrary();
  }
  bool StartRestartHelper(std::string* error) override {
    ++restarts;
    endOrder.push_back("restart");
    if (!restartStarts) *error = "No such file or directory";
    return restartStarts;
  }
  bool InitCore(veld::CtlCore* core, int type) override {
    initTypes.push_back(type);
    if (onInit) onInit();
    if (realCore) return StartupHost::InitCore(core, type);
    if (initResults.empty()) return true;
    const bool result = initResults.front();
    initResults.pop_front();
    return result;
  }
};

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = GetDataFolder();
    std::filesystem::create_directories(data_);
    for (const auto& entry : std::filesystem::directory_iterator(data_)) {
      if (entry.path().filename() != "Logs") std::filesystem::remove_all(entry.path());
    }
    std::filesystem::create_directories(GetHelpFolder());
    // A machine's tool library, so that the start has nothing to report about it.
    WriteFile(data_ + "QRZTools.INI",
              "[ToolMaterials]\nToolMaterialCount=1\n[Material01]\nName=HSS\n"
              "[Tool01]\nType=1\nMatl=HSS\nDiam=0.25\n");
    GetAppProfile().SetProfileName("");
    GetMachineSettings().SetMachineConfigFile(nullptr);
    GetMachineSettings().SetMachineDir(nullptr);
    GetMachineSettings().SetMachineSection(nullptr);
    GetMachineSettings().SetWritesSuppressed(false);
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
  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> texts;
    for (const auto& box : port_.MessageBoxes()) texts.push_back(box.text);
    return texts;
  }

  std::string data_;
  veld::ScriptedUiPort port_;
  ScriptedHost host_;
  // The machine-folder model runs with VELDMARK's host, as in the programs.
  veld::ScopedVeldMachinesHost machinesHost_;
};
