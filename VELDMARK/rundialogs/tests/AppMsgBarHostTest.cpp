#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/rundialogs/AppMsgBarHost.h"
#include "VELDMARK/rundialogs/RunDialogIds.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/UiTest.h"

namespace veld {
namespace {

using AppMsgBarHostTest = vm::ui::testing::UiTest;

TEST_F(AppMsgBarHostTest, CommandsAndStatusTextsReachTheMainWindow) {
  vm::ui::Window main;
  std::vector<int> commands;
  std::vector<std::string> texts;
  std::vector<vm::ui::WParam> idle;
  main.OnMessage(vm::ui::kMsgCommand, [&](vm::ui::WParam w, vm::ui::LParam) -> vm::ui::LResult {
    commands.push_back(static_cast<int>(w));
    return 0;
  });
  main.OnMessage(kMsgSetMessageString, [&](vm::ui::WParam, vm::ui::LParam l) -> vm::ui::LResult {
    texts.emplace_back(reinterpret_cast<const char*>(l));
    return 0;
  });
  main.OnMessage(kMsgPopMessageString, [&](vm::ui::WParam w, vm::ui::LParam) -> vm::ui::LResult {
    idle.push_back(w);
    return 0;
  });
  AppMsgBarHost host(&main);
  host.SendMainCommand(kCmdVerifySettings);
  EXPECT_EQ(commands, std::vector<int>{kCmdVerifySettings});
  host.PostMainCommand(kCmdActivateJog);
  ASSERT_TRUE(PumpUntil([&] { return commands.size() == 2; }));
  EXPECT_EQ(commands[1], kCmdActivateJog);
  host.ShowStatusText("Continue Program");
  host.ShowIdleStatusText();
  EXPECT_EQ(texts, std::vector<std::string>{"Continue Program"});
  EXPECT_EQ(idle, std::vector<vm::ui::WParam>{static_cast<vm::ui::WParam>(kIdleStatusText)});

  // Without an application object every command is allowed; a routine decides when set.
  EXPECT_TRUE(host.IsCommandAllowed(kCmdRunSettings));
  host.commandAllowed = [](int command) { return command != kCmdRunSettings; };
  EXPECT_FALSE(host.IsCommandAllowed(kCmdRunSettings));
  EXPECT_FALSE(host.SwitchRunDocument("NEXT.NC"));  // no chaining until it is wired
  EXPECT_FALSE(host.RunJogModal(nullptr, nullptr));  // no jog dialog: stay paused

  // The application's core and pause flag come through the program's routines.
  std::vector<bool> shown;
  host.SetPauseShown(true);  // no routine: nothing to tell
  host.pauseShown = [&](bool on) { shown.push_back(on); };
  host.SetPauseShown(true);
  host.SetPauseShown(false);
  EXPECT_EQ(shown, (std::vector<bool>{true, false}));
  CtlCore* own = host.Core();
  auto appCore = std::make_unique<CtlCore>();
  host.appCore = [&] { return appCore.get(); };
  EXPECT_EQ(host.Core(), appCore.get());
  host.appCore = [] { return static_cast<CtlCore*>(nullptr); };  // no application core yet
  EXPECT_EQ(host.Core(), own);
}

}  // namespace
}  // namespace veld
