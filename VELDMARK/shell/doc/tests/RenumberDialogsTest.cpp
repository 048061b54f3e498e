// The Renumber and Goto Line dialogs on the offscreen display: their widgets carry the models'
// values both ways, and their pictures are saved for review.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QRadioButton>

#include <filesystem>
#include <string>

#include "VELDMARK/shell/doc/RenumberDialogs.h"
#include "platform/ui/Message.h"
#include "platform/ui/WindowPicture.h"
#include "platform/ui/testing/Pictures.h"
#include "platform/ui/testing/UiTest.h"

namespace {

std::string Picture(const char* name) { return vm::ui::testing::PictureFolder() + "/" + name; }

TEST(RenumberDialogs, TheRenumberWidgetsFollowTheModelAndArePictured) {
  vm::ui::testing::ToolkitApp();
  RenumberSettings settings;
  settings.start = 10;
  settings.increment = 5;
  settings.nCodeMode = kIgnoreNCodes;
  // The model works on the caller's settings, which is why the changed values are later read from
  // the local variable.
  CDlgRenumber model(settings);
  auto dialog = MakeRenumberDialog(model, nullptr);
  // Opened modeless, the dialog returns at once and the test can work its widgets while it is on
  // display.
  dialog->OpenModeless();
  auto* start = dynamic_cast<QLineEdit*>(dialog->Control(kIdcRenumberStart));
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(start->text().toStdString(), "10");
  EXPECT_FALSE(start->isEnabled());  // not renumbering
  auto* renumber = dynamic_cast<QRadioButton*>(dialog->Control(kIdcRenumberNCodes));
  ASSERT_NE(renumber, nullptr);
  // The click alone has to enable the start field, before any data goes back to the model.
  renumber->click();
  EXPECT_TRUE(start->isEnabled());
  const std::string png = Picture("renumber-dialog.png");
  EXPECT_TRUE(vm::ui::SaveWindowPicture(dialog.get(), png));
  EXPECT_TRUE(std::filesystem::exists(png));
  start->setText("200");
  // With true, the values go from the widgets to the model and so into settings. Until then,
  // neither the click nor the typed 200 is checked there.
  ASSERT_TRUE(model.UpdateData(true));
  EXPECT_EQ(settings.nCodeMode, kRenumberNCodes);
  EXPECT_EQ(settings.start, 200);
  dialog->close();
}

TEST(RenumberDialogs, TheGotoLineWidgetCarriesTheLine) {
  vm::ui::testing::ToolkitApp();
  CDlgGotoLine model;
  model.m_nLine = 7;
  auto dialog = MakeGotoLineDialog(model, nullptr);
  dialog->OpenModeless();
  auto* edit = dynamic_cast<QLineEdit*>(dialog->Control(kIdcGotoLine));
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->text().toStdString(), "7");
  // A line below 1 must pass through the dialog unchanged, with no refusal from UpdateData.
  edit->setText("-3");
  ASSERT_TRUE(model.UpdateData(true));
  EXPECT_EQ(model.m_nLine, -3);  // the document clamps it
  // The picture is taken while the dialog is still open, so it shows the edited value.
  EXPECT_TRUE(vm::ui::SaveWindowPicture(dialog.get(), Picture("goto-line-dialog.png")));
  dialog->close();
}

}  // namespace
