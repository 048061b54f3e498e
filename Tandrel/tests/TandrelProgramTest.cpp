// The assembled program in this process, on Qt's offscreen platform: the frame with the machine
// tree and the selected machine's page (a picture is saved, into $VM_UI_PICTURE_DIR when set),
// the context menus and commands on the tree, and the placement and split kept in "Tandrel.ini".
#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolBar>

#include <filesystem>

#include "LeftView.h"
#include "TandrelApp.h"
#include "TandrelFixture.h"
#include "TandrelFrame.h"
#include "TandrelMain.h"
#include "TandrelView.h"
#include "VELDMARK/shell/testing/DemoDataFolder.h"
#include "Tandrel/TandrelIds.h"
#include "platform/profile/PrivateProfile.h"
#include "platform/sys/Files.h"
#include "platform/sys/Folders.h"
#include "platform/testing/FileSizeLimit.h"
#include "platform/testing/HermeticFolders.h"
#include "platform/ui/WindowPicture.h"
#include "platform/ui/testing/UiTest.h"
#include "platform/ui/testing/Pictures.h"

namespace tandrel::testing {
namespace {

// The toolkit's modal-window steps, without the rest of its fixture.
struct UiTest : vm::ui::testing::UiTest {
  using vm::ui::testing::UiTest::OnModal;
};

using Item = vm::ui::TreeView::Item;

// Each test lays out machine folders and a "Controls.ini" under data_, calls Run, and checks the
// live frame inside the act callback or the files left behind after Run returns. Tree items and
// frame references are valid only inside act, so a value needed later is copied to a local of the
// test. An ASSERT that fails inside act leaves just that callback; the frame is still closed and
// Run still returns.
class TandrelProgramTest : public TandrelTest {
 protected:
  // The base runs first because it registers the configuration library and prepares the folder the
  // tests write to. The application object is made anew for every test and outlives the Run calls
  // made on it.
  void SetUp() override {
    TandrelTest::SetUp();
    vm::ui::testing::ToolkitApp();
    int argc = 0;
    app_ = std::make_unique<vm::ui::Application>(argc, nullptr);
    pictureDir_ = vm::ui::testing::PictureFolder();
  }
  // Reverse order of SetUp: the application goes before the library is taken out of the
  // registration and the folder is cleaned up.
  void TearDown() override {
    app_.reset();
    TandrelTest::TearDown();
  }

  // Runs the program; act sees it shown, and the frame closes after it. The texts of the boxes
  // shown on the way go to `told` when given (each box is accepted).
  int Run(const std::function<void(CMainFrame&)>& act, std::vector<QString>* told = nullptr) {
    // A message box blocks its caller in an event loop of its own, so act cannot close a box that
    // one of its own calls opened. The timer fires inside that nested loop and can.
    QTimer boxes;
    if (told != nullptr) {
      boxes.setInterval(5);
      QObject::connect(&boxes, &QTimer::timeout, [told] {
        // Only message boxes are answered; another modal dialog is left for the test's own
        // handler. The text is taken before accept, while the box surely still exists.
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
          told->push_back(box->text());
          box->accept();
        }
      });
      boxes.start();
    }
    TandrelHooks hooks;
    // act is copied into the hook, while the CMainFrame it receives is borrowed from the program
    // for the length of the run.
    hooks.shown = [this, act](CTandrelApp& app) {
      CMainFrame& frame = *app.MainWindow();
      act(frame);
      // The close is posted, not called, so that the frame is not closed underneath the hook that
      // is still using it. Without it the run would not end by itself.
      app_->Post([&frame] { frame.close(); });
    };
    return RunTandrel(*app_, {}, hooks);
  }

  // Looks through all levels for the whole text, so "Mill" finds the platform node and not "#A
  // (Mill one)". With several equal texts the first found is returned, with none a null pointer.
  static Item* Find(vm::ui::TreeView& tree, const QString& text) {
    const QList<QTreeWidgetItem*> found = tree.findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.front();
  }
  // A right click on the item: the menu the view would open, with its entries' states.
  struct MenuSeen {
    QString name;
    std::vector<std::tuple<QString, bool, bool>> entries;  // text, enabled, checked
  };
  // Replaces the view's menu runner by one that records the menu instead of opening it, which
  // would block the test. The runner refers to this call's record, so every call installs its own
  // before it sends the press. When no menu is opened the record stays empty, which is how a test
  // sees that nothing was offered.
  static MenuSeen RightClick(CLeftView& view, Item* item) {
    MenuSeen seen;
    view.SetMenuRunner([&seen](QMenu& menu, const QPoint&) {
      seen.name = menu.objectName();
      // The entries are copied here because the menu is a local of the view's OpenContextMenu and
      // is gone once the runner returns.
      for (QAction* action : menu.actions()) seen.entries.emplace_back(action->text(), action->isEnabled(), action->isChecked());
    });
    vm::ui::TreeView& tree = view.Tree();
    // Without an item: the tree's last line, below every item.
    const QPoint at = item != nullptr ? tree.ItemRect(item).center() : QPoint(5, tree.viewport()->height() - 2);
    QMouseEvent press(QEvent::MouseButtonPress, at, tree.viewport()->mapToGlobal(at), Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);
    // sendEvent delivers the press before it returns, so the record is complete on the next line
    // without pumping events.
    QCoreApplication::sendEvent(tree.viewport(), &press);
    return seen;
  }
  std::string Settings(const char* key) {
    return vm::profile::GetProfileString(data_ + "Tandrel.ini", "Settings", key, "<none>");
  }

  std::unique_ptr<vm::ui::Application> app_;
  std::string pictureDir_;
};

// Two machines share the platform "Mill" and one has "Lathe", so three folders must give one type
// node with two platform nodes. "Controls.ini" names #C, the last folder, so a selection that
// merely took the first machine would fail the test.
TEST_F(TandrelProgramTest, TheFrameShowsTheTreeAndTheActiveMachinesPage) {
  MakeVeld("#A", "Mill one", "Mill", "0x100", {{"Probe", "Touch <probe> & more"}});
  MakeVeld("#B", "Lathe one", "Lathe");
  MakeVeld("#C", "Mill two", "Mill", "0x201", {{"Coolant", "Flood coolant"}, {"Hidden", "Hidden one", true, 1}});
  WriteControlsIni("[DefaultType4]\nPath=.\\#C\\\n");
  // Filled while the page is shown and used after the run, when the view that knows the path is
  // gone.
  std::string pageFile;
  EXPECT_EQ(Run([&](CMainFrame& frame) {
              EXPECT_EQ(frame.windowTitle(), QStringLiteral("Untitled - Tandrel"));
              vm::ui::TreeView& tree = frame.LeftView()->Tree();
              ASSERT_EQ(tree.topLevelItemCount(), 1);
              Item* type = tree.topLevelItem(0);
              EXPECT_EQ(type->text(0), QStringLiteral("VELDMARK"));
              ASSERT_EQ(type->childCount(), 2);
              EXPECT_EQ(type->child(0)->text(0), QStringLiteral("Mill"));
              EXPECT_EQ(type->child(1)->text(0), QStringLiteral("Lathe"));
              EXPECT_TRUE(type->isExpanded() && type->child(0)->isExpanded() && type->child(1)->isExpanded());
              // The active machine is selected and its page shown; the others are grey.
              ASSERT_NE(tree.SelectedItem(), nullptr);
              EXPECT_EQ(tree.SelectedItem()->text(0), QStringLiteral("#C (Mill two)"));
              const QString page = frame.RightView()->Html().toPlainText();
              EXPECT_TRUE(page.contains(QStringLiteral("VELDMARK - Mill"))) << page.toStdString();
              EXPECT_TRUE(page.contains(QStringLiteral("Flood coolant")));
              // "Hidden one" is installed like the coolant option but has flags 1, and that alone
              // must keep it off the page.
              EXPECT_FALSE(page.contains(QStringLiteral("Hidden one")));
              // The version 0x201 is shown by its bytes: high byte 2, low byte 1, hence "2.1".
              // Printed as a plain number it would read 513.
              EXPECT_TRUE(page.contains(QStringLiteral("Version: 2.1")));
              const QColor grey = tree.palette().color(QPalette::Disabled, QPalette::Text);
              // Colour is the visible sign of the active machine: #A must have the palette's
              // disabled text colour and #C must not.
              EXPECT_EQ(tree.TextColour(Find(tree, QStringLiteral("#A (Mill one)"))), grey);
              EXPECT_NE(tree.TextColour(Find(tree, QStringLiteral("#C (Mill two)"))), grey);
              pageFile = frame.RightView()->PageFile();
              EXPECT_TRUE(std::filesystem::exists(pageFile));
              EXPECT_TRUE(vm::ui::SaveWindowPicture(&frame, pictureDir_ + "/tandrel.png"));

              // Another machine's page escapes its texts; a platform node keeps the page.
              tree.SelectItem(Find(tree, QStringLiteral("#A (Mill one)")));
              // The plain text shows "<probe>" only if the page escaped it; left as it is, the
              // HTML reader would take it for a tag and drop it.
              EXPECT_TRUE(frame.RightView()->Html().toPlainText().contains(QStringLiteral("Touch <probe> & more")));
              // The "Lathe" node carries no machine. The page must therefore still show "Mill one"
              // from the selection before, neither emptied nor switched to the lathe.
              tree.SelectItem(type->child(1));
              EXPECT_TRUE(frame.RightView()->Html().toPlainText().contains(QStringLiteral("Mill one")));
              EXPECT_EQ(frame.RightView()->Html().contextMenuPolicy(), Qt::NoContextMenu);
            }),
            0);
  EXPECT_FALSE(pageFile.empty());
  // The page file existed while the frame was open; closing must remove both the file and the
  // folder that held it.
  EXPECT_FALSE(std::filesystem::exists(pageFile));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(pageFile).parent_path()));
  EXPECT_TRUE(std::filesystem::exists(pictureDir_ + "/tandrel.png"));
}

// Covers the three places a right click can land: a platform node, a machine node and the space
// below the items. #C is active and #A is not, so both states of "Make &Active" are seen.
TEST_F(TandrelProgramTest, RightClicksOfferTheMenusOfTheirItems) {
  MakeVeld("#A", "Mill one", "Mill");
  MakeVeld("#C", "Mill two", "Mill");
  WriteControlsIni("[DefaultType4]\nPath=.\\#C\\\n");
  EXPECT_EQ(Run([&](CMainFrame& frame) {
              CLeftView& view = *frame.LeftView();
              vm::ui::TreeView& tree = view.Tree();
              Item* platform = Find(tree, QStringLiteral("Mill"));
              MenuSeen seen = RightClick(view, platform);
              // The right press must also select the item, since the view picks the menu and its
              // commands' targets from the selection.
              EXPECT_EQ(tree.SelectedItem(), platform);
              EXPECT_EQ(seen.name, QStringLiteral("MachineTypePopup"));
              using Entries = std::vector<std::tuple<QString, bool, bool>>;
              // An entry is enabled only when the frame has an enabled command with a handler for
              // it, so these two are listed but off, as "&Details..." is on the machine menu.
              EXPECT_EQ(seen.entries, (Entries{{"&Expand", false, false}, {"&Collapse", false, false}}));

              seen = RightClick(view, Find(tree, QStringLiteral("#A (Mill one)")));
              EXPECT_EQ(seen.name, QStringLiteral("MachinePopup"));
              EXPECT_EQ(seen.entries,
                        (Entries{{"Make &Active", true, false}, {"D&elete", true, false}, {"&Details...", false, false}}));
              // The active machine's "Make &Active" is checked and off.
              seen = RightClick(view, Find(tree, QStringLiteral("#C (Mill two)")));
              EXPECT_EQ(seen.entries,
                        (Entries{{"Make &Active", false, true}, {"D&elete", true, false}, {"&Details...", false, false}}));

              // A click beside every item opens nothing.
              seen = RightClick(view, nullptr);
              EXPECT_TRUE(seen.name.isEmpty());
            }),
            0);
}

// Makes #A active in place of #C and then eliminates #C, so the deletion meets a machine that has
// just stopped being the active one.
TEST_F(TandrelProgramTest, MakeActiveAndDeleteWorkOnTheSelectedMachine) {
  MakeVeld("#A", "Mill one", "Mill");
  MakeVeld("#C", "Mill two", "Mill");
  WriteControlsIni("[DefaultType4]\nPath=.\\#C\\\n");
  EXPECT_EQ(Run([&](CMainFrame& frame) {
              CLeftView& view = *frame.LeftView();
              vm::ui::TreeView& tree = view.Tree();
              const QColor grey = tree.palette().color(QPalette::Disabled, QPalette::Text);
              Item* first = Find(tree, QStringLiteral("#A (Mill one)"));
              tree.SelectItem(first);
              // The state of these commands depends on the selection, so it is brought up to date
              // after every change of selection and before the command is run.
              frame.UpdateCommandStates();
              EXPECT_TRUE(frame.ExecuteCommand(ID_MAKE_ACTIVE));
              // Both colours are checked because activating one machine of a type must take the
              // mark from the other: exactly one of #A and #C is not grey.
              EXPECT_NE(tree.TextColour(first), grey);
              EXPECT_EQ(tree.TextColour(Find(tree, QStringLiteral("#C (Mill two)"))), grey);

              // Eliminate the other machine: the dialog's choice, then Yes.
              tree.SelectItem(Find(tree, QStringLiteral("#C (Mill two)")));
              // Stands in for the delete dialog: true means it was accepted, and 1 is the choice
              // to eliminate, where 0 would disable.
              view.SetDeleteDialog([] { return DeleteChoice{true, 1}; });
              QString asked;
              // The handler has to be set up before the command runs, because ExecuteCommand does
              // not return until the question is answered.
              UiTest::OnModal<QMessageBox>([&asked](QMessageBox* box) {
                asked = box->text();
                box->button(QMessageBox::Yes)->click();
              });
              frame.UpdateCommandStates();
              EXPECT_TRUE(frame.ExecuteCommand(ID_EDIT_DELETE));
              EXPECT_EQ(asked, QStringLiteral("Are you sure you want to Eliminate this Machine Configuration?"));
              EXPECT_EQ(Find(tree, QStringLiteral("#C (Mill two)")), nullptr);
              // The platform node stays, as #A still hangs below it.
              EXPECT_NE(Find(tree, QStringLiteral("Mill")), nullptr);
            }),
            0);
  // The files are read after the run to show that the change reached the disk: the path now names
  // #A, the folder of #C is gone and that of #A is untouched.
  EXPECT_EQ(vm::profile::GetProfileString(data_ + "Controls.ini", "DefaultType4", "Path"), ".\\#A\\");
  EXPECT_FALSE(std::filesystem::exists(data_ + "#C"));
  EXPECT_TRUE(std::filesystem::exists(data_ + "#A/CtlIdent.ini"));
}

// Uses the real delete dialog, not a scripted choice. Nothing is selected by hand: the active
// machine is already selected at the start, and this is what enables the command.
TEST_F(TandrelProgramTest, TheDeleteDialogOffersDisableFirstAndTheAboutBoxItsVersion) {
  MakeVeld("#A", "Mill one", "Mill");
  WriteControlsIni("[DefaultType4]\nPath=.\\#A\\\n");
  EXPECT_EQ(Run([&](CMainFrame& frame) {
              bool disableFirst = false;
              QString title;
              UiTest::OnModal<QDialog>([&](QDialog* dialog) {
                title = dialog->windowTitle();
                // Without a name, findChild gives the first radio button it meets. It must be the
                // checked one, so that pressing OK at once takes the choice offered first.
                auto* disable = dialog->findChild<QRadioButton*>();
                disableFirst = disable != nullptr && disable->isChecked();
                // Cancelling must leave the machine's files alone, which the check for
                // "CtlIdent.ini" below confirms.
                dialog->reject();
              });
              frame.UpdateCommandStates();
              EXPECT_TRUE(frame.ExecuteCommand(ID_EDIT_DELETE));
              EXPECT_EQ(title, QStringLiteral("Delete Machine Configuration"));
              EXPECT_TRUE(disableFirst);
              EXPECT_TRUE(std::filesystem::exists(data_ + "#A/CtlIdent.ini"));

              QString about, text;
              UiTest::OnModal<QDialog>([&](QDialog* dialog) {
                about = dialog->windowTitle();
                text = dialog->findChild<QLabel*>(QStringLiteral("aboutText"))->text();
                dialog->accept();
              });
              EXPECT_TRUE(frame.ExecuteCommand(ID_APP_ABOUT));
              EXPECT_EQ(about, QStringLiteral("About Tandrel"));
              EXPECT_EQ(text, QStringLiteral("Tandrel Version 2.0"));
              ASSERT_NE(frame.Bar(128), nullptr);
              // Comparing the whole action list also shows that the bar holds the About command
              // and nothing besides it.
              EXPECT_EQ(frame.Bar(128)->actions(), QList<QAction*>{frame.Command(ID_APP_ABOUT)});
            }),
            0);
}

// Drives the file dialog of the import by hand and then looks for the machine in the rebuilt tree
// and on the disk.
TEST_F(TandrelProgramTest, AnImportThroughTheFrameAddsItsMachineToTheTree) {
  MakeVeld("#A", "Mill one", "Mill");
  WriteControlsIni("[DefaultType4]\nPath=.\\#A\\\n");
  // data_ ends with a slash, so the first parent_path only drops the slash and the second goes up
  // one folder. The source thus lies beside the data folder, and the machine can appear in the
  // tree only by being imported.
  const std::string folder =
      (std::filesystem::path(data_).parent_path().parent_path() / "import through the frame").string();
  // The source has no "CtlIdent.ini". Folder name, type and description come from the [Machine]
  // section here, and the import has to produce "#New/CtlIdent.ini" from them.
  WriteFile(folder + "/VELD.DAV", "[DAV]\nVersion=200\n[Machine]\nFolder=#New\nType=4\nDescription=Imported\n");
  WriteFile(folder + "/VELD4K.BMC", "[Options]\nVersion=0x100\nLathe=1\n");
  // "Group=Platform" makes this option the platform, which is why the machine must turn up under a
  // "Lathe" node that the tree did not have before.
  WriteFile(folder + "/Lathe.mop", "[Info]\nFriendlyName=Lathe\nGroup=Platform\n");
  EXPECT_EQ(Run([&](CMainFrame& frame) {
              bool acceptable = false;
              UiTest::OnModal<QFileDialog>([&](QFileDialog* dialog) {
                EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Locate Machine Configuration Files"));
                QPushButton* accept = nullptr;
                auto* box = dialog->findChild<QDialogButtonBox*>();
                for (QAbstractButton* button : box->buttons()) {
                  // The button is found by its role, as its label depends on the dialog's mode and
                  // language.
                  if (box->buttonRole(button) == QDialogButtonBox::AcceptRole) accept = qobject_cast<QPushButton*>(button);
                }
                dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QString::fromStdString(folder));
                // The button is not expected to be enabled at once after the text is set, so
                // events are pumped until it is. The outcome is kept and checked after the dialog
                // has closed.
                acceptable = vm::ui::testing::PumpUntil([&] { return accept->isEnabled(); });
                // QFileDialog's accept is protected; calling the slot by name through the
                // meta-object gets round that.
                QMetaObject::invokeMethod(dialog, "accept");
              });
              frame.UpdateCommandStates();
              EXPECT_TRUE(frame.ExecuteCommand(ID_MACHINE_IMPORT));
              EXPECT_TRUE(acceptable);
              EXPECT_TRUE(frame.isEnabled());
              // The tree is built again: the new machine under its platform, the active one selected.
              vm::ui::TreeView& tree = frame.LeftView()->Tree();
              // Items are looked up after the import, because rebuilding the tree deletes the
              // earlier ones and pointers to them would dangle.
              Item* imported = Find(tree, QStringLiteral("#New (Imported)"));
              ASSERT_NE(imported, nullptr);
              EXPECT_EQ(imported->parent()->text(0), QStringLiteral("Lathe"));
              ASSERT_NE(tree.SelectedItem(), nullptr);
              EXPECT_EQ(tree.SelectedItem()->text(0), QStringLiteral("#A (Mill one)"));
            }),
            0);
  EXPECT_TRUE(std::filesystem::exists(data_ + "#New/CtlIdent.ini"));
}

// No "Tandrel.ini" is written beforehand, so the frame opens with its defaults, and what it stores
// on closing can be read back afterwards.
TEST_F(TandrelProgramTest, TheFirstStartSplitsInHalvesAndClosingKeepsPlacementAndSplit) {
  MakeVeld("#A", "Mill one", "Mill");
  int left = 0, client = 0;
  EXPECT_EQ(Run([&](CMainFrame& frame) {
              client = frame.ClientWidth();
              left = frame.Splitter()->ColumnWidth(0);
            }),
            0);
  // One pixel of play covers the rounding of an odd width.
  EXPECT_NEAR(left, client / 2, 1);
  // Starts at 1 so that the 0 expected below must have come from the stored text.
  unsigned flags = 1;
  int numbers[9] = {};
  const std::string stored = Settings("WindowPos");
  // The stored placement is one unsigned and nine signed numbers; sscanf returns how many it
  // converted, so a shorter or malformed text gives less than 10.
  ASSERT_EQ(std::sscanf(stored.c_str(), "%u,%d,%d,%d,%d,%d,%d,%d,%d,%d", &flags, &numbers[0], &numbers[1], &numbers[2],
                        &numbers[3], &numbers[4], &numbers[5], &numbers[6], &numbers[7], &numbers[8]),
            10)
      << stored;
  EXPECT_EQ(flags, 0u);
  // The split is stored as a part of the width and not in pixels: about 0.5 for two halves,
  // whatever the size of the window.
  EXPECT_NEAR(std::stod(Settings("SplitCol0")), 0.5, 0.01);
}

// The stored split is 0.25 in every case; only the placement text differs. This shows that the
// split counts only when the placement beside it can be read.
TEST_F(TandrelProgramTest, TheStoredSplitAppliesOnlyWithAStoredPlacement) {
  MakeVeld("#A", "Mill one", "Mill");
  struct Case {
    const char* windowPos;
    int width;       // the frame's width then
    double leftPart;  // of the client width
  };
  // The last four numbers are left, top, right and bottom: 40 to 840 gives a width of 800, and 40
  // to 1040 gives 1000. The second case lacks the bottom. Were its 1040 used all the same, the
  // width would be 1000 and not the default 800.
  const Case cases[] = {
      {"0,1,-1,-1,-1,-1,40,30,840,630", 800, 0.25},
      // Nine numbers: the default placement, and the split is not read either.
      {"0,1,-1,-1,-1,-1,40,30,1040", 800, 0.5},
      {"0,1,-1,-1,-1,-1,40,30,1040,630", 1000, 0.25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.windowPos);
    WriteFile(data_ + "Tandrel.ini", std::string("[Settings]\nWindowPos=") + c.windowPos + "\nSplitCol0=0.25\n");
    int width = 0, client = 0, left = 0, right = 0, handle = 0;
    EXPECT_EQ(Run([&](CMainFrame& frame) {
                width = frame.width();
                client = frame.ClientWidth();
                left = frame.Splitter()->ColumnWidth(0);
                right = frame.Splitter()->ColumnWidth(1);
                handle = frame.Splitter()->handleWidth();
              }),
              0);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(client, c.width);
    // The left column gets its part of the whole client width, rounded: 800 * 0.25 = 200, 800 *
    // 0.5 = 400 and 1000 * 0.25 = 250.
    EXPECT_EQ(left, static_cast<int>(c.width * c.leftPart + 0.5));
    // The splitter's handle is taken from the right column's share, so the three widths together
    // fill the client area exactly.
    EXPECT_EQ(left + right + handle, client);
  }
}

// A failed write must leave the file, the tree and the active machine as they were, and the user
// must be told once.
TEST_F(TandrelProgramTest, MakeActiveThatCannotWriteControlsIniSaysSoAndChangesNothing) {
  MakeVeld("#A", "Mill one", "Mill");
  MakeVeld("#C", "Mill two", "Mill");
  const std::string controls = "[DefaultType4]\nPath=.\\#C\\\n";
  WriteControlsIni(controls);
  std::vector<QString> told;
  EXPECT_EQ(Run(
                [&](CMainFrame& frame) {
                  vm::ui::TreeView& tree = frame.LeftView()->Tree();
                  tree.SelectItem(Find(tree, QStringLiteral("#A (Mill one)")));
                  frame.UpdateCommandStates();
                  {
                    // A full disk: no file of this process may grow.
                    vm::testing::FileSizeLimit full(4);
                    // Checks that the limit is really in force, since otherwise the write would
                    // succeed and the test would prove nothing. The block ends the limit before
                    // the frame closes, so that only the command's own write meets it.
                    ASSERT_TRUE(full.Held());
                    frame.ExecuteCommand(ID_MAKE_ACTIVE);
                  }
                  const QColor grey = tree.palette().color(QPalette::Disabled, QPalette::Text);
                  // The tree takes its colours from "Controls.ini", so #A still being grey shows
                  // that the view does not claim a change the file lacks.
                  EXPECT_EQ(tree.TextColour(Find(tree, QStringLiteral("#A (Mill one)"))), grey);
                },
                &told),
            0);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].toStdString(), "The Machine Configuration could not be made active:\n\"" + data_ +
                                       "Controls.ini\" could not be written (the disk may be full, or the file is "
                                       "not a settings file).\n\nNothing was changed.");
  // The whole content is compared, so a file cut short or emptied by the failed write would be
  // noticed.
  EXPECT_EQ(vm::sys::ReadFileContent(data_ + "Controls.ini"), controls);
}

// A "Controls.ini" that holds no settings: Make Active writes the machine into a text file, and
// refuses a file that is no text at all with a message, leaving it as it was; never nothing at all.
TEST_F(TandrelProgramTest, MakeActiveOnAControlsIniOfGarbageWritesTheMachineOrSaysWhyNot) {
  struct Case {
    const char* name;
    std::string garbage;
    bool written;
  };
  // The binary case passes its length explicitly, because its third byte is zero and would
  // otherwise end the string there.
  const Case cases[] = {
      {"lines outside any section", "garbage without sections\nx\n", true},
      {"an unclosed section and an empty key", "[DefaultType4\nPath=\n=\n", true},
      {"binary bytes", std::string("\x01\x02\x00\xff\xfe[[[\n", 10), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one data folder, so the machine is made afresh for each of them.
    std::filesystem::remove_all(data_ + "#A");
    MakeVeld("#A", "Mill one", "Mill");
    WriteControlsIni(c.garbage);
    std::vector<QString> told;
    bool active = false;
    EXPECT_EQ(Run(
                  [&](CMainFrame& frame) {
                    vm::ui::TreeView& tree = frame.LeftView()->Tree();
                    Item* machine = Find(tree, QStringLiteral("#A (Mill one)"));
                    // The machine must be listed even though "Controls.ini" is garbage: that file
                    // decides which machine is active, not which machines there are.
                    ASSERT_NE(machine, nullptr);
                    tree.SelectItem(machine);
                    frame.UpdateCommandStates();
                    frame.ExecuteCommand(ID_MAKE_ACTIVE);
                    const QColor grey = tree.palette().color(QPalette::Disabled, QPalette::Text);
                    // Evaluated inside act because the item and the palette belong to the frame;
                    // the expectation follows once the run is over.
                    active = tree.TextColour(machine) != grey;
                  },
                  &told),
              0);
    EXPECT_EQ(active, c.written);
    if (c.written) {
      EXPECT_TRUE(told.empty());
      EXPECT_EQ(vm::profile::GetProfileString(data_ + "Controls.ini", "DefaultType4", "Path", "<none>"), ".\\#A\\");
    } else {
      ASSERT_EQ(told.size(), 1u);
      EXPECT_EQ(told[0].toStdString(), "The Machine Configuration could not be made active:\n\"" + data_ +
                                           "Controls.ini\" could not be written (the disk may be full, or the file "
                                           "is not a settings file).\n\nNothing was changed.");
      // A refused file must keep every byte, including those after the zero.
      EXPECT_EQ(vm::sys::ReadFileContent(data_ + "Controls.ini"), c.garbage);
    }
  }
}

// Deleting the active machine, by either choice, must remove its Path key, as it would otherwise
// name a machine that is no longer offered. Deleting the other one must leave the key at #C.
TEST_F(TandrelProgramTest, DeletingTheActiveMachineTakesItOutOfControlsIni) {
  struct Case {
    const char* name;
    int choice;  // 0 disable, 1 eliminate
    const char* deleted;
    const char* activeAfter;  // Path of DefaultType4; "<none>" when the key is gone
  };
  const Case cases[] = {
      {"disable the active one", 0, "#C (Mill two)", "<none>"},
      {"eliminate the active one", 1, "#C (Mill two)", "<none>"},
      {"disable another", 0, "#A (Mill one)", ".\\#C\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both folders are made again because the case before has disabled or eliminated one of them.
    std::filesystem::remove_all(data_ + "#A");
    std::filesystem::remove_all(data_ + "#C");
    MakeVeld("#A", "Mill one", "Mill");
    MakeVeld("#C", "Mill two", "Mill");
    // The second section belongs to another control type. Its folder #S is never made; the entry
    // is there to show that a deletion touches only the section of its own type.
    WriteControlsIni("[DefaultType4]\nPath=.\\#C\\\n[DefaultType0]\nPath=.\\#S\\\n");
    std::vector<QString> told;
    EXPECT_EQ(Run(
                  [&](CMainFrame& frame) {
                    CLeftView& view = *frame.LeftView();
                    vm::ui::TreeView& tree = view.Tree();
                    tree.SelectItem(Find(tree, QString::fromUtf8(c.deleted)));
                    view.SetDeleteDialog([&c] { return DeleteChoice{true, c.choice}; });
                    // Run gets no list of texts here, so its timer does not accept boxes, and this
                    // handler is the one to answer the question, with Yes.
                    UiTest::OnModal<QMessageBox>([](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
                    frame.UpdateCommandStates();
                    EXPECT_TRUE(frame.ExecuteCommand(ID_EDIT_DELETE));
                    EXPECT_EQ(Find(tree, QString::fromUtf8(c.deleted)), nullptr);
                  }),
              0);
    EXPECT_EQ(vm::profile::GetProfileString(data_ + "Controls.ini", "DefaultType4", "Path", "<none>"), c.activeAfter);
    // The other types' machines stay.
    EXPECT_EQ(vm::profile::GetProfileString(data_ + "Controls.ini", "DefaultType0", "Path"), ".\\#S\\");
  }
}

// A machine that cannot be placed under a platform must be named in a note with the reason, must
// not hinder a good one beside it, and must not leave an empty type node behind.
TEST_F(TandrelProgramTest, AMachineWhoseBaseConfigurationIsMissingOrGivesNoPlatformIsLeftOutWithANote) {
  struct Case {
    const char* name;
    bool good;     // a loadable machine beside it
    bool garbage;  // the base configuration holds garbage (else it is missing)
    std::vector<QString> types;
    const char* note;
  };
  const Case cases[] = {
      {"garbage alone", false, true, {}, "names no platform option"},
      {"garbage beside a good one", true, true, {QStringLiteral("VELDMARK")}, "names no platform option"},
      {"missing alone", false, false, {}, "is missing"},
      {"missing beside a good one", true, false, {QStringLiteral("VELDMARK")}, "is missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(data_ + "#A");
    std::filesystem::remove_all(data_ + "#Bad");
    if (c.good) MakeVeld("#A", "Mill one", "Mill");
    WriteFile(data_ + "#Bad/CtlIdent.ini", "[ControlType4]\nDescription=Broken\n");
    // The length is given because the content holds a zero byte; without it the string would end
    // there and the file would lack its last bytes.
    if (c.garbage) WriteFile(data_ + "#Bad/VELD4K.BMC", std::string("\x01\x02garbage\0\xff[", 12));
    // The broken machine is also the active one, so the tree has to cope with an active machine
    // that it does not show.
    WriteControlsIni("[DefaultType4]\nPath=.\\#Bad\\\n");
    std::vector<QString> told;
    std::vector<QString> types;
    EXPECT_EQ(Run(
                  [&](CMainFrame& frame) {
                    vm::ui::TreeView& tree = frame.LeftView()->Tree();
                    for (int i = 0; i < tree.topLevelItemCount(); ++i) {
                      types.push_back(tree.topLevelItem(i)->text(0));
                      // A type node without children would mean that the type was added before its
                      // machine turned out to be unusable.
                      EXPECT_GT(tree.topLevelItem(i)->childCount(), 0);
                    }
                    EXPECT_EQ(Find(tree, QStringLiteral("#Bad (Broken)")), nullptr);
                  },
                  &told),
              0);
    EXPECT_EQ(types, c.types);
    // One box covers all machines left out, with one line for each: folder, colon and the reason.
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].toStdString(), "These Machine Configurations are not shown:\n#Bad: " + data_ +
                                         "#Bad/VELD4K.BMC " + c.note);
  }
}

// A fresh installation's data folder, as the build lays it out: the card mill is listed under its
// platform, selected as the active machine of its type, with its options on the page.
TEST_F(TandrelProgramTest, TheShippedDemonstrationDataListsTheCardMill) {
  // data_ ends with a slash, so three steps lead two folders above the data folder, to the root
  // under which the demonstration data is laid out.
  const std::filesystem::path root = std::filesystem::path(data_).parent_path().parent_path().parent_path();
  ASSERT_TRUE(veld::testing::LayOutShippedDemoData(root));
  ASSERT_TRUE(std::filesystem::exists(data_ + "#DemoCard/CtlIdent.ini"));
  std::vector<QString> told;
  EXPECT_EQ(Run(
                [&](CMainFrame& frame) {
                  vm::ui::TreeView& tree = frame.LeftView()->Tree();
                  ASSERT_EQ(tree.topLevelItemCount(), 1);
                  Item* type = tree.topLevelItem(0);
                  EXPECT_EQ(type->text(0), QStringLiteral("VELDMARK"));
                  ASSERT_EQ(type->childCount(), 1);
                  EXPECT_EQ(type->child(0)->text(0), QStringLiteral("Mill"));
                  ASSERT_NE(tree.SelectedItem(), nullptr);
                  EXPECT_EQ(tree.SelectedItem()->text(0).toStdString(),
                            "#DemoCard (Demo 3-axis mill (second-generation card, simulated controller))");
                  const QString page = frame.RightView()->Html().toPlainText();
                  // An option's text on the page shows that the machine was not only listed but
                  // its options were loaded too.
                  EXPECT_TRUE(page.contains(QStringLiteral("Flood coolant on output 1"))) << page.toStdString();
                },
                &told),
            0);
  // The streamed text is evaluated only when the expectation fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(told.empty()) << told.front().toStdString();
}

TEST_F(TandrelProgramTest, AnUnregisteredOptionManagerIsNamedWithTheCommandThatRegistersIt) {
  MakeVeld("#A", "Mill one", "Mill");
  WriteControlsIni("[DefaultType4]\nPath=.\\#A\\\n");
  // Undoes the registration made by SetUp, so that the program starts without the component it
  // needs.
  vm::com::RegisterServerLibrary(VMKCFGCTL_LIBRARY, true);
  std::vector<QString> told;
  // Starts at -1 so that the expected 0 proves that act ran and found an empty tree.
  int types = -1;
  EXPECT_EQ(Run([&](CMainFrame& frame) { types = frame.LeftView()->Tree().topLevelItemCount(); }, &told), 0);
  EXPECT_EQ(types, 0);
  ASSERT_EQ(told.size(), 1u);
  // 0x80040154 is COM's result for a class that is not registered. The command is expected with
  // its full path in the program's own folder, so that the user can run it as shown.
  EXPECT_EQ(told[0].toStdString(),
            "The component \"VMKCfgCtl.OptionMgr\" (libVMKCfgCtl.so) is not registered (0x80040154).\n"
            "Register the components with the command:\n" +
                (vm::sys::ProgramFolder() / "veld-register").string());
}

}  // namespace
}  // namespace tandrel::testing
