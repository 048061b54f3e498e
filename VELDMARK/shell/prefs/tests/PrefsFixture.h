#pragma once
// A scripted operator for the password dialogs and the Preferences sheet: a private profile, the
// scripted UI port, and password dialogs answered from a queue.
#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "VELDMARK/core/AppProfile.h"
#include "VELDMARK/core/ScriptedUiPort.h"
#include "VELDMARK/shell/prefs/PasswordDialogs.h"
#include "platform/testing/HermeticFolders.h"

class ScriptedPasswordHost : public PasswordDialogHost {
 public:
  // Each entry answers one dialog; nullopt is Cancel. For Set Password: current, new, verify.
  std::deque<std::optional<std::vector<std::string>>> answers;
  int shown = 0;

  bool ShowEnterPassword(CDlgEnterPassword& dialog) override {
    const auto answer = Next();
    if (!answer) return false;
    dialog.m_strPassword = answer->at(0);
    return true;
  }
  bool ShowSetPassword(CDlgSetPassword& dialog) override {
    const auto answer = Next();
    if (!answer) return false;
    dialog.m_strCurrent = answer->at(0);
    dialog.m_strNew = answer->at(1);
    dialog.m_strVerify = answer->at(2);
    return true;
  }

 private:
  std::optional<std::vector<std::string>> Next() {
    ++shown;
    if (answers.empty()) return std::nullopt;
    auto a = answers.front();
    answers.pop_front();
    return a;
  }
};

class PrefsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = vm::testing::MakeTempFolder("prefs");
    profile_.SetProfileName((folder_ / "VELDMARK.ini").string());
    veld::SetUiPort(&ui_);
    SetPasswordDialogHost(&passwords_);
  }
  void TearDown() override {
    SetPasswordDialogHost(nullptr);
    veld::SetUiPort(nullptr);
  }
  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> out;
    for (const auto& b : ui_.MessageBoxes()) out.push_back(b.text);
    return out;
  }

  std::filesystem::path folder_;
  CAppProfile profile_;
  veld::ScriptedUiPort ui_;
  ScriptedPasswordHost passwords_;
};
