// The program's small dialogs on the offscreen display: what they show, and their pictures for
// review.
#include "VeldmarkDialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <filesystem>
#include <functional>

#include "ShellFixture.h"
#include "VELDMARK/shell/TipDlg.h"
#include "common/machines/DIBButton.h"
#include "platform/ui/WindowPicture.h"
#include "platform/ui/testing/Pictures.h"
#include "platform/ui/testing/UiTest.h"

namespace {

std::string Picture(const char* name) { return vm::ui::testing::PictureFolder() + "/" + name; }

// Acts on the modal dialog once it is up, then closes it.
void WhenModal(const std::function<void(QDialog&)>& act) {
  // Call this before opening the dialog: the opening call blocks in the dialog's own event loop,
  // and the timer fires from inside that loop.
  auto* timer = new QTimer;
  timer->setInterval(10);
  // Timer and action are captured by value because this function has returned before the first
  // tick.
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    // Stopped before the action runs, so that events handled during it cannot start it a second
    // time. The deletion is deferred because the timer is still emitting its signal.
    timer->stop();
    timer->deleteLater();
    act(*dialog);
    // Ends the modal loop, so the blocked opening call returns to the test.
    dialog->reject();
  });
  timer->start();
}

class VeldmarkDialogsTest : public ShellTest {
 protected:
  void SetUp() override {
    vm::ui::testing::ToolkitApp();
    ShellTest::SetUp();
    GetAppProfile().SetProfileName(data_ + "VELDMARK.ini");
  }
};

TEST_F(VeldmarkDialogsTest, TheTipShowsTheFirstTipAndIsPictured) {
  // The line starting with a semicolon is not a tip, so the first tip expected is the second line.
  WriteFile(data_ + "Tips.txt", "; tips\nPress Ctrl+Space to stop the machine.\n");
  bool seen = false;
  WhenModal([&](QDialog& dialog) {
    seen = true;
    bool found = false;
    for (auto* label : dialog.findChildren<QLabel*>())
      found = found || label->text() == QStringLiteral("Press Ctrl+Space to stop the machine.");
    EXPECT_TRUE(found);
    auto* picture = dialog.findChild<CDIBButton*>();
    // A failure here leaves only the lambda; WhenModal still closes the dialog.
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->size(), QSize(48, 48));
    EXPECT_TRUE(vm::ui::SaveWindowPicture(&dialog, Picture("tip-of-the-day.png")));
  });
  ShowTipOfTheDay(nullptr);
  // Without this check the test would pass if no dialog came up, as the expectations above would
  // never run.
  EXPECT_TRUE(seen);
}

TEST_F(VeldmarkDialogsTest, TheAboutBoxHasNoDetailsWithoutADriverAndIsPictured) {
  bool seen = false;
  WhenModal([&](QDialog& dialog) {
    seen = true;
    for (auto* button : dialog.findChildren<QPushButton*>()) {
      if (button->text() == QStringLiteral("&Details...")) {
        // A missing button is accepted as well as a hidden one.
        EXPECT_FALSE(button->isVisibleTo(&dialog));
      }
    }
    EXPECT_TRUE(vm::ui::SaveWindowPicture(&dialog, Picture("about.png")));
  });
  ShowAboutBox(nullptr, nullptr);
  EXPECT_TRUE(seen);
}

TEST_F(VeldmarkDialogsTest, TheSplashIsItsPicture) {
  CDlgCtlSplash splash;
  ASSERT_NE(splash.Picture(), nullptr);
  EXPECT_EQ(splash.size(), QSize(400, 240));
  EXPECT_EQ(splash.Picture()->size(), splash.size());
  // Shown without blocking, so the picture is taken directly, with no need of WhenModal.
  splash.show();
  EXPECT_TRUE(vm::ui::SaveWindowPicture(&splash, Picture("splash.png")));
}

}  // namespace
