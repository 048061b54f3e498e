// The Preferences sheet and the password dialogs on the offscreen display: the rights list and
// the log list follow their pages, and the pictures are saved for review.
#include "VELDMARK/shell/prefs/PrefsWindows.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>

#include <filesystem>

#include "PrefsFixture.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/WindowPicture.h"
#include "platform/ui/testing/Pictures.h"
#include "platform/ui/testing/UiTest.h"

namespace {

std::string Picture(const char* name) { return vm::ui::testing::PictureFolder() + "/" + name; }

// Handling one event can post another, so the loop runs three times before the widgets are
// inspected.
void Settle() {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

TEST_F(PrefsTest, TheSheetShowsEveryPageWithItsListsFilled) {
  vm::ui::testing::ToolkitApp();
  CDlgPrefs sheet(profile_, true);
  // The table is built here from the guarded commands, with one right denied, so the page shows
  // both allowed and denied rows and does not depend on a rights file.
  sheet.SecurityPage().m_table.Build(kGuardedCommands, static_cast<int>(std::size(kGuardedCommands)));
  sheet.SecurityPage().m_table.SetAll(true);
  sheet.SecurityPage().m_table.SetAllowed(kGuardedCommands[2], false);
  // Only bit 18 is set, and it is set before the window is made. The log list must turn it into a
  // tick on row 6, which is checked below.
  sheet.LogsPage().m_faultMask = 0x40000;
  auto window = MakePrefsSheet(sheet, nullptr);
  window->OpenModeless(2);
  Settle();
  EXPECT_EQ(window->Tabs()->count(), 5);
  EXPECT_EQ(window->Tabs()->currentIndex(), 2);
  auto* rights = qobject_cast<QListWidget*>(vm::ui::FindControl(window.get(), kIdcPrefRightsList));
  ASSERT_NE(rights, nullptr);
  EXPECT_EQ(rights->count(), static_cast<int>(std::size(kGuardedCommands)));
  EXPECT_TRUE(vm::ui::SaveWindowPicture(window.get(), Picture("preferences-security.png")));
  // The sheet model and the tab widget are moved separately. The model has to accept the page
  // change first; a refusal ends the test here.
  ASSERT_TRUE(sheet.SetActivePage(3));
  window->Tabs()->setCurrentIndex(3);
  Settle();
  auto* logs = qobject_cast<QListWidget*>(vm::ui::FindControl(window.get(), kIdcPrefLogItems));
  ASSERT_NE(logs, nullptr);
  ASSERT_EQ(logs->count(), 10);
  EXPECT_EQ(logs->item(6)->checkState(), Qt::Checked);  // "Error"
  // The tick is made in the widget and read back from the page at once, without an OK or another
  // Settle, so the list must pass changes on directly.
  logs->item(0)->setCheckState(Qt::Checked);
  EXPECT_TRUE(sheet.LogsPage().Ticked(0));
  EXPECT_TRUE(vm::ui::SaveWindowPicture(window.get(), Picture("preferences-logs.png")));
  window->close();
}

TEST(PrefsWindows, PasswordEntriesAreHiddenAndLimited) {
  vm::ui::testing::ToolkitApp();
  CDlgSetPassword model;
  auto dialog = MakeSetPasswordDialog(model, nullptr);
  dialog->OpenModeless();
  for (int id : {kIdcPasswordCurrent, kIdcPasswordEntry, kIdcPasswordVerify}) {
    auto* edit = dynamic_cast<QLineEdit*>(dialog->Control(id));
    ASSERT_NE(edit, nullptr) << id;
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    // The limit is the same 32 characters for the current, new and repeated password.
    EXPECT_EQ(edit->maxLength(), 32);
  }
  EXPECT_TRUE(vm::ui::SaveWindowPicture(dialog.get(), Picture("set-password.png")));
  dialog->close();
}

}  // namespace
