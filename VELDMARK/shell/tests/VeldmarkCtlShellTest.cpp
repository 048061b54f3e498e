// What the core asks of the program's windows.
#include "VELDMARK/core/ScriptedUiPort.h"
#include "VELDMARK/core/UiPort.h"
#include "platform/testing/HermeticFolders.h"

#include "VELDMARK/shell/MainFrame.h"
#include "ShellFixture.h"
#include "VeldmarkCtlShell.h"
#include "VeldmarkRunHost.h"
#include "VELDMARK/core/CtlRun.h"
#include "VELDMARK/shell/QOVA32App.h"
#include "VELDMARK/rundialogs/AppMsgBarHost.h"
#include "VELDMARK/rundialogs/DlgMsg.h"

#include <QPixmap>

#include <thread>

#include "platform/ui/Application.h"
#include "platform/ui/testing/UiTest.h"

namespace {

class VeldmarkCtlShellTest : public vm::ui::testing::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    veld::SetUiPort(&port_);
  }
  void TearDown() override {
    veld::SetUiPort(nullptr);
    UiTest::TearDown();
  }
  veld::ScriptedUiPort port_;
  VeldmarkCtlShell shell_;
};

TEST_F(VeldmarkCtlShellTest, HomingNoticeIsPostedOnceUntilRearmed) {
  int dummy = 0;
  port_.SetMainWindow(&dummy);
  std::thread worker([this] {
    shell_.RequestHomingWarning();
    shell_.RequestHomingWarning();
  });
  worker.join();
  ASSERT_EQ(port_.PostedMessages().size(), 1u);
  EXPECT_EQ(port_.PostedMessages()[0].message, kMsgNotHomed);
  EXPECT_EQ(port_.PostedMessages()[0].window, &dummy);
  shell_.ResetHomingWarning();
  shell_.RequestHomingWarning();
  EXPECT_EQ(port_.PostedMessages().size(), 2u);
}

TEST_F(VeldmarkCtlShellTest, IndicatorImagesGoToTheFramesLists) {
  int index = -1;
  EXPECT_EQ(shell_.AddIndicatorImage(false, "lamp.bmp", 0, &index), -1);  // no frame yet
  CMainFrame frame;
  const std::string path = (vm::testing::MakeTempFolder() / "lamp.png").string();
  QPixmap pixmap(22, 26);
  pixmap.fill(Qt::green);
  ASSERT_TRUE(pixmap.save(QString::fromStdString(path)));
  EXPECT_EQ(shell_.AddIndicatorImage(true, path.c_str(), 0, &index), 0);
  EXPECT_EQ(shell_.AddIndicatorImage(true, path.c_str(), 0, &index), 1);
  EXPECT_EQ(frame.ImageCount(true), 1);
  EXPECT_EQ(frame.ImageCount(false), 0);
  EXPECT_FALSE(shell_.HasBitmapResource(99999));
}

TEST_F(VeldmarkCtlShellTest, StatusTextsReachTheMessageBarFromAnyThread) {
  // Without a bar nothing is shown and the pause prompt cannot be entered.
  EXPECT_FALSE(shell_.EnterPause(nullptr, "Paused"));
  veld::AppMsgBarHost host;
  auto bar = std::make_unique<veld::CDlgMsg>(host);
  // The program's run host carries the texts to the bar; a beep marker in a stored prompt (the
  // two characters backslash and b) is not shown, a '~' breaks the line.
  ScriptedHost startup;
  CQOVA32App app(startup);
  VeldmarkRunHost runHost(app);
  veld::ctl_set_run_host(&runHost);
  std::thread worker([this] { shell_.ShowStatusMessage(nullptr, "\\bTool change~Insert Tool 1 now", 1); });
  worker.join();
  const bool shown = PumpUntil([&] { return bar->MessageButton()->State().Text() == "Tool change\nInsert Tool 1 now"; });
  veld::ctl_set_run_host(nullptr);
  EXPECT_TRUE(shown) << bar->MessageButton()->State().Text();
}

}  // namespace
