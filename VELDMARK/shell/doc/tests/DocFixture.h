/*
 * Lets document tests run without real dialogs or program runs: a test sets the answers in advance
 * and afterwards reads what was asked for from the recorded lists and counters. SetUp registers
 * the addresses of ui_ and services_, and TearDown withdraws them, so a derived fixture calls
 * DocTest::SetUp first and DocTest::TearDown last.
 */
#pragma once
// A window test with a scripted operator, private folders and recording document services.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "VELDMARK/core/ScriptedUiPort.h"
#include "VELDMARK/shell/doc/NcDocServices.h"
#include "platform/testing/HermeticFolders.h"
#include "platform/ui/testing/UiTest.h"

class RecordingDocServices : public NcDocServices {
 public:
  bool CanRun() override { return true; }
  bool QuickRunPreference() override { return quickRun; }
  bool LockFilesPreference() override { return lockFiles; }
  bool CoreRunning() override { return running; }
  bool CorePaused() override { return paused; }
  // The request is recorded before dialogOk is looked at, so cancelled dialogs count too. On
  // cancel, line keeps the caller's value.
  bool RunStartDialog(CNCDoc*& doc, bool verify, int& line) override {
    dialogs.emplace_back(doc, verify);
    if (!dialogOk) return false;
    line = dialogLine;
    return true;
  }
  // startLine is 0-based while dialogLine is 1-based: a dialog answer of 5 is expected here as 4.
  void RunDocument(CNCDoc& doc, bool verify, int startLine) override { runs.emplace_back(&doc, verify, startLine); }
  void ContinueRun() override { ++continues; }
  // gotoShown keeps the line the caller proposed. The answer is written to line even when gotoOk
  // is false.
  bool GotoLineDialog(int& line) override {
    gotoShown = line;
    line = gotoAnswer;
    return gotoOk;
  }

  bool quickRun = false, lockFiles = false, running = false, paused = false;
  bool dialogOk = true;
  int dialogLine = 1;
  std::vector<std::pair<CNCDoc*, bool>> dialogs;
  std::vector<std::tuple<CNCDoc*, bool, int>> runs;
  int continues = 0;
  int gotoShown = 0, gotoAnswer = 1;
  bool gotoOk = true;
};

class DocTest : public vm::ui::testing::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    veld::SetUiPort(&ui_);
    SetNcDocServices(&services_);
    folder_ = vm::testing::MakeTempFolder("ncdoc");
  }
  void TearDown() override {
    // The base is torn down while ui_ and services_ are still registered.
    UiTest::TearDown();
    SetNcDocServices(nullptr);
    veld::SetUiPort(nullptr);
  }
  std::string Write(const std::string& name, const std::string& text) {
    const std::filesystem::path p = folder_ / name;
    // Binary mode keeps \r\n and NUL bytes as given. The temporary stream closes at the end of the
    // statement, so the file is complete before its path is returned.
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }
  // A file that cannot be opened reads as an empty string, just like an empty file.
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> out;
    for (const auto& b : ui_.MessageBoxes()) out.push_back(b.text);
    return out;
  }

  veld::ScriptedUiPort ui_;
  RecordingDocServices services_;
  std::filesystem::path folder_;
};
