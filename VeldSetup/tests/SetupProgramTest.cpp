// The assembled setup program in this process, on Qt's offscreen platform: its message when it
// cannot start, the sheet with its drawn pages (a picture of each is saved, into
// $VM_UI_PICTURE_DIR when set), and OK writing what was typed.
#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>

#include "ConfigureSheetWidget.h"
#include "OptionFakes.h"
#include "SetupArtwork.h"
#include "SetupFixture.h"
#include "VeldSetup/PropOptions.h"
#include "VeldSetupMain.h"
#include "VELDMARK/shell/testing/DemoDataFolder.h"
#include "common/machines/DIBButton.h"
#include "common/machines/DIBResource.h"
#include "platform/profile/PrivateProfile.h"
#include "platform/com/ClassTable.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/PropertySheet.h"
#include "platform/ui/WindowPicture.h"
#include "platform/ui/testing/UiTest.h"
#include "platform/ui/testing/Pictures.h"

namespace {

// The toolkit's modal-window steps, without the rest of its fixture.
struct UiTest : vm::ui::testing::UiTest {
  using vm::ui::testing::UiTest::OnModal;
};

// Puts a Qt application on top of the private installation folders, so that RunVeldSetup can be
// called whole. The program blocks in its own windows, therefore a test queues its OnModal steps
// first and calls RunVeldSetup afterwards.
class SetupProgramTest : public SetupTest {
 protected:
  void SetUp() override {
    SetupTest::SetUp();
    vm::ui::testing::ToolkitApp();
    // The application is built with no arguments; a test passes the program's command line to
    // RunVeldSetup as a list instead.
    int argc = 0;
    app_ = std::make_unique<vm::ui::Application>(argc, nullptr);
    pictureDir_ = vm::ui::testing::PictureFolder();
  }
  void TearDown() override {
    // The application goes before the base class restores the current folder and runs its own
    // teardown, the reverse of the order in SetUp.
    app_.reset();
    SetupTest::TearDown();
  }
  std::unique_ptr<vm::ui::Application> app_;
  std::string pictureDir_;
};

TEST_F(SetupProgramTest, TheWelcomePictureIsAPaletteBitmapOfItsOwn) {
  // The picture is asked for by its id, so the artwork is registered before Load. The expected
  // depth and colour count belong together: 8 bits a pixel give 2^8 = 256 palette entries.
  RegisterSetupArtwork();
  CDIBResource picture;
  ASSERT_EQ(picture.Load(CPropOpening::kPictureId), 1);
  EXPECT_EQ(picture.Width(), 218);
  EXPECT_EQ(picture.Height(), 239);
  EXPECT_EQ(picture.BitsPerPixel(), 8);
  EXPECT_EQ(picture.NumColors(), 256);
  EXPECT_TRUE(picture.HasPalette());
  EXPECT_FALSE(SetupIconImage().isNull());
}

TEST_F(SetupProgramTest, WithoutControlsIniTheProgramTellsAndEnds) {
  QString shown;
  // MakeInstallation is not called, so there is no Controls.ini and the start-up stops at a
  // message box. The step has to accept that box, otherwise RunVeldSetup would stay in it; the
  // text is copied out while the box still exists.
  UiTest::OnModal<QMessageBox>([&shown](QMessageBox* box) {
    shown = box->text();
    box->accept();
  });
  EXPECT_EQ(RunVeldSetup({}), 1);
  EXPECT_EQ(shown, QStringLiteral("Error: Controls.INI file not found.\nUnable to perform Setup!"));
}

TEST_F(SetupProgramTest, TheSheetShowsItsPagesAndOkWritesWhatWasTyped) {
  MakeInstallation();
  // Units=1 is what checks the metric button, and SN and Desc become the last two lines of the
  // machine text. No DefaultRunFeed is written, so the feed shown on the second page is the
  // program's own default.
  WriteFile(Profile(), "[Settings]\nUnits=1\nSN=77\nDesc=Bench mill\n");
  QString title, machineText, runFeedShown;
  // The recorded values start out different from what is expected (visible, unchecked, page -1),
  // so the expectations fail if the step never runs.
  bool applyVisible = true, metricChecked = false;
  int tabs = 0, current = -1;
  QRect picture;
  // A QMessageBox is a QDialog too, so the second function picks the property sheet alone; this
  // also keeps the dynamic_cast in the step from giving null.
  UiTest::OnModal<QDialog>([&](QDialog* dialog) {
    auto* sheet = dynamic_cast<vm::ui::PropertySheet*>(dialog);
    title = sheet->windowTitle();
    applyVisible = sheet->ApplyButton()->isVisible();
    tabs = sheet->Tabs()->count();
    current = sheet->Tabs()->currentIndex();
    picture = vm::ui::FindControl(sheet->Tabs()->widget(0), CPropOpening::kIdPicture)->geometry();
    machineText = sheet->findChild<QLabel*>(QStringLiteral("machineText"))->text();
    metricChecked = static_cast<QRadioButton*>(vm::ui::FindControl(sheet->Tabs()->widget(0), CPropOpening::kIdMetric))->isChecked();
    EXPECT_TRUE(vm::ui::SaveWindowPicture(sheet, pictureDir_ + "/veldsetup-welcome.png"));
    sheet->Tabs()->setCurrentIndex(1);
    auto* runFeed = static_cast<QLineEdit*>(vm::ui::FindControl(sheet->Tabs()->widget(1), CPropGeneral::kIdRunFeed));
    runFeedShown = runFeed->text();
    // The metric page shows millimetres while the profile keeps inches: 508 / 25.4 = 20, the value
    // expected in DefaultRunFeed after OK. The 254 shown before the change is a default of 10 in
    // the same way.
    runFeed->setText(QStringLiteral("508"));
    // setText does not send textEdited, which Qt keeps for edits made by the user. It is sent by
    // hand so that whatever listens for typing hears of the new text.
    Q_EMIT runFeed->textEdited(runFeed->text());
    EXPECT_TRUE(vm::ui::SaveWindowPicture(sheet, pictureDir_ + "/veldsetup-general.png"));
    sheet->accept();
  }, [](QDialog* dialog) { return dynamic_cast<vm::ui::PropertySheet*>(dialog) != nullptr; });
  EXPECT_EQ(RunVeldSetup({}), 0);
  EXPECT_EQ(title, QStringLiteral("VELDMARK Setup"));
  EXPECT_FALSE(applyVisible);
  EXPECT_EQ(tabs, 3);
  EXPECT_EQ(current, 0);
  EXPECT_TRUE(metricChecked);
  // Left on the first rectangle of the button, centred on its height of 250.
  EXPECT_EQ(picture, QRect(10, 15, 218, 239));
  EXPECT_EQ(machineText, QStringLiteral("Mill\nPath: #Mill\nSN#: 77\nDesc: Bench mill"));
  EXPECT_EQ(runFeedShown, QStringLiteral("254"));
  EXPECT_EQ(vm::profile::GetProfileString(Profile(), "Settings", "DefaultRunFeed"), "20");
  // OK leaves the choice of units as it was: only the feed is converted for the file.
  EXPECT_EQ(vm::profile::GetProfileString(Profile(), "Settings", "Units"), "1");
  EXPECT_TRUE(std::filesystem::exists(pictureDir_ + "/veldsetup-general.png"));
}

TEST_F(SetupProgramTest, TheOptionsPageShowsAPanelOfAnOptionLibrary) {
  MakeInstallation();
  WriteFile(mill_ + "Veld4k.bmc", "[Options]\nVersion=1\n");
  std::filesystem::create_directories(CPropOptions::OptionsFolder());
  // The copy is named after the option's dll value plus ".so". Without overwrite_existing,
  // copy_file would throw if the folder already held the library.
  std::filesystem::copy_file(VELD_SAMPLE_OPTION_LIBRARY, CPropOptions::OptionsFolder() + "SampleOption.so",
                             std::filesystem::copy_options::overwrite_existing);
  // Probe comes first and names a library function, so its panel and help text are the ones
  // expected when the page opens; Coolant has neither a library nor a function.
  option_fakes::ManagerScript manager;
  manager.options.push_back(option_fakes::MakeOption(
      {.friendlyName = "Probe", .help = "A touch probe on the spindle.", .dll = "SampleOption", .dllFunction = "Probe"}));
  manager.options.push_back(option_fakes::MakeOption({.friendlyName = "Coolant", .help = "Flood coolant.", .enabled = 0}));
  // The registration receives the address of manager, so manager is declared before it and
  // destroyed after it.
  option_fakes::FakeOptionMgrRegistration registration(&manager);
  bool panelShown = false;
  QString help;
  int tabs = 0, current = -1;
  UiTest::OnModal<QDialog>(
      [&](QDialog* dialog) {
        auto* sheet = dynamic_cast<vm::ui::PropertySheet*>(dialog);
        tabs = sheet->Tabs()->count();
        current = sheet->Tabs()->currentIndex();
        auto* panel = sheet->findChild<QLabel*>(QStringLiteral("panel:Probe"));
        // Being found is not enough: a hidden panel would still be a child of the sheet.
        panelShown = panel != nullptr && panel->isVisible();
        help = sheet->findChild<QLabel*>(QStringLiteral("helpText"))->text();
        EXPECT_TRUE(vm::ui::SaveWindowPicture(sheet, pictureDir_ + "/veldsetup-options.png"));
        sheet->accept();
      },
      [](QDialog* dialog) { return dynamic_cast<vm::ui::PropertySheet*>(dialog) != nullptr; });
  // "/Install" contains "/I", which selects the page with index 2, the last of the three.
  EXPECT_EQ(RunVeldSetup({"/Install"}), 0);
  EXPECT_EQ(tabs, 3);
  EXPECT_EQ(current, 2);
  EXPECT_TRUE(panelShown);
  EXPECT_EQ(help, QStringLiteral("A touch probe on the spindle."));
  // The braces make a list of one element with the value 0, so exactly one entry must have been
  // recorded by the time the program has ended.
  EXPECT_EQ(manager.saves, std::vector<LONG>{0});
}

// The configuration library's own option manager, registered for one test.
struct RegisteredOptionManager {
  RegisteredOptionManager() { EXPECT_EQ(vm::com::RegisterServerLibrary(VMKCFGCTL_LIBRARY), S_OK); }
  // Undoes the registration when the test ends. A later test in the same process would otherwise
  // find the manager registered, which the test of the unregistered manager must not.
  ~RegisteredOptionManager() { vm::com::RegisterServerLibrary(VMKCFGCTL_LIBRARY, true); }
};

// A click of the mouse on the check box of a line of the list.
void ClickCheckBox(QListWidget* list, int row) {
  // The position is worked out as an item view lays out a line: an option with the line's
  // rectangle, check box and text goes to the style, which returns the indicator's rectangle. The
  // click thus follows the style and font in use instead of fixed coordinates.
  QStyleOptionViewItem option;
  option.initFrom(list);
  option.rect = list->visualItemRect(list->item(row));
  option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
  option.text = list->item(row)->text();
  const QPoint at = list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list).center();
  // Both halves of the click are sent, since Qt's default item delegate changes the check state on
  // the release.
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    // The buttons argument is the state after the event, so it is empty for the release. The
    // position is relative to the viewport, as visualItemRect gives it, hence the viewport is the
    // receiver.
    QMouseEvent event(type, at, list->viewport()->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &event);
  }
}

TEST_F(SetupProgramTest, AClickOnTheBoxOfAnyLineChangesItsOptionAndOkMarksTheRebuild) {
  MakeInstallation();
  RegisteredOptionManager registered;
  const std::string longName =
      "Flood coolant on output 1 (M8, switched off by M9 and at the end of a program)";
  // Each option is a key here, and a .mop file of the same name describes it. Mill, with
  // Group=Platform and Flags=1, is not among the lines expected in the list, so the rows are
  // Coolant 0, Probe 1 and Mist 2.
  WriteFile(mill_ + "Veld4k.bmc", "[Options]\nVersion=0x100\nRebuild=0\nMill=1\nCoolant=1\nProbe=0\nMist=1\n");
  WriteFile(mill_ + "Mill.mop", "[Info]\nFriendlyName=Mill\nGroup=Platform\nFlags=1\n");
  WriteFile(mill_ + "Coolant.mop", "[Info]\nFriendlyName=" + longName + "\nGroup=Coolant\n");
  WriteFile(mill_ + "Probe.mop", "[Info]\nFriendlyName=Touch probe\nGroup=Probe\n");
  WriteFile(mill_ + "Mist.mop", "[Info]\nFriendlyName=Mist coolant\nGroup=Mist\n");
  QStringList lines;
  bool sideways = true, fits = false;
  QStringList cutNames;
  int longLines = 0;
  QString tip;
  UiTest::OnModal<QDialog>(
      [&](QDialog* dialog) {
        auto* sheet = dynamic_cast<vm::ui::PropertySheet*>(dialog);
        auto* list = static_cast<QListWidget*>(vm::ui::FindControl(sheet->Tabs()->widget(2), CPropOptions::kIdList));
        for (int i = 0; i < list->count(); ++i) lines << list->item(i)->text();
        // The first line is selected; the boxes of the two others are clicked.
        ClickCheckBox(list, 1);
        ClickCheckBox(list, 2);
        // A long name shows whole inside the list, over more than one line; its whole text is
        // its tool tip too.
        for (int i = 0; i < list->count(); ++i) {
          const QString text = list->item(i)->text();
          const QRect item = list->visualItemRect(list->item(i));
          QStyleOptionViewItem option;
          option.initFrom(list);
          option.rect = item;
          option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay |
                            QStyleOptionViewItem::WrapText;
          option.text = text;
          // The text's room as the list draws it: inside its margins.
          const int margin = list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, &option, list) + 1;
          const QRect room = list->style()->subElementRect(QStyle::SE_ItemViewItemText, &option, list)
                                 .adjusted(margin, 0, -margin, 0);
          // The text is wrapped to the width of the room, with a height of 100000 so that only the
          // width limits it. Too many lines for the item show as too much height, a single word
          // wider than the room as too much width.
          const QRect needed =
              list->fontMetrics().boundingRect(QRect(0, 0, room.width(), 100000), Qt::TextWordWrap, text);
          if (needed.width() > room.width() || needed.height() > room.height()) cutNames << text;
          // Whole lines of text that fit the first item's height: at a spacing of 17, a height of
          // 36 gives 2, while a height of 20 gives 1 and fails the later check for at least 2.
          if (i == 0) longLines = item.height() / list->fontMetrics().lineSpacing();
        }
        sideways = list->horizontalScrollBar()->isVisible();
        fits = list->viewport()->rect().contains(list->visualItemRect(list->item(0)));
        tip = list->item(0)->toolTip();
        EXPECT_TRUE(vm::ui::SaveWindowPicture(sheet, pictureDir_ + "/veldsetup-options-clicked.png"));
        sheet->accept();
      },
      [](QDialog* dialog) { return dynamic_cast<vm::ui::PropertySheet*>(dialog) != nullptr; });
  EXPECT_EQ(RunVeldSetup({"/I"}), 0);
  EXPECT_EQ(lines, (QStringList{QString::fromStdString(longName), "Touch probe", "Mist coolant"}));
  EXPECT_FALSE(sideways);
  EXPECT_TRUE(fits);
  EXPECT_TRUE(cutNames.isEmpty()) << cutNames.join(", ").toStdString();
  EXPECT_GE(longLines, 2);
  EXPECT_EQ(tip.toStdString(), longName);
  const std::string bmc = mill_ + "Veld4k.bmc";
  // Row 1 was clicked, so Probe goes from 0 to 1; row 2 takes Mist from 1 to 0. Coolant in row 0
  // was not clicked and keeps its 1, and the changes turn Rebuild from 0 to 1.
  EXPECT_EQ(vm::profile::GetProfileString(bmc, "Options", "Probe"), "1");
  EXPECT_EQ(vm::profile::GetProfileString(bmc, "Options", "Mist"), "0");
  EXPECT_EQ(vm::profile::GetProfileString(bmc, "Options", "Coolant"), "1");
  EXPECT_EQ(vm::profile::GetProfileString(bmc, "Options", "Rebuild"), "1");
}

TEST_F(SetupProgramTest, AnUnregisteredOptionManagerIsNamedWithTheCommandThatRegistersIt) {
  MakeInstallation();
  WriteFile(mill_ + "Veld4k.bmc", "[Options]\nVersion=0x100\n");
  // The program folder holds the library, but nothing registered it.
  std::filesystem::copy_file(VMKCFGCTL_LIBRARY, GetProgramFolder() + "libVMKCfgCtl.so");
  QString shown;
  // One run meets two windows: the message box, whose text is kept, and the sheet, which is
  // cancelled. Each has its own step, and the filter keeps the sheet's step from taking the
  // message box.
  UiTest::OnModal<QMessageBox>([&shown](QMessageBox* box) {
    shown = box->text();
    box->accept();
  });
  UiTest::OnModal<QDialog>([](QDialog* dialog) { dialog->reject(); },
                           [](QDialog* dialog) { return dynamic_cast<vm::ui::PropertySheet*>(dialog) != nullptr; });
  RunVeldSetup({"/I"});
  EXPECT_EQ(shown.toStdString(),
            "The component \"VMKCfgCtl.OptionMgr\" (libVMKCfgCtl.so) is not registered (0x80040154).\n"
            "Register the components with the command:\n" + GetProgramFolder() + "veld-register");
}

// A fresh installation's data folder, as the build lays it out: the Options page lists the
// demonstration mill's options on the simulation control and on the card alike.
TEST_F(SetupProgramTest, TheShippedDemonstrationMachinesShowTheirOptions) {
  RegisteredOptionManager registered;
  // data_ ends with a separator, so the first parent_path only removes that and the other two
  // climb two folders.
  const std::filesystem::path root = std::filesystem::path(data_).parent_path().parent_path().parent_path();
  ASSERT_TRUE(veld::testing::LayOutShippedDemoData(root));
  for (const char* type : {"0", "4"}) {
    SCOPED_TRACE(type);
    ASSERT_TRUE(vm::profile::WriteProfileString(data_ + "VELDMARK.ini", "Settings", "DefaultMachine", type));
    QStringList lines;
    // Any box on the way is written down (none is expected, so no one-shot step waits for one).
    std::vector<QString> told;
    QTimer boxes;
    // A modal window runs an event loop of its own in which the timer still fires, so an
    // unexpected box is accepted and ends up in told instead of blocking the test.
    QObject::connect(&boxes, &QTimer::timeout, [&told] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        told.push_back(box->text());
        box->accept();
      }
    });
    boxes.start(5);
    UiTest::OnModal<QDialog>(
        [&](QDialog* dialog) {
          auto* sheet = dynamic_cast<vm::ui::PropertySheet*>(dialog);
          auto* list = static_cast<QListWidget*>(vm::ui::FindControl(sheet->Tabs()->widget(2), CPropOptions::kIdList));
          for (int i = 0; i < list->count(); ++i) lines << list->item(i)->text();
          sheet->reject();
        },
        [](QDialog* dialog) { return dynamic_cast<vm::ui::PropertySheet*>(dialog) != nullptr; });
    EXPECT_EQ(RunVeldSetup({"/I"}), 0);
    // The streamed text is evaluated only when the check fails, so told.front() is not called on
    // an empty list.
    EXPECT_TRUE(told.empty()) << told.front().toStdString();
    // Ends the test unless there are exactly three lines, since the checks below index them.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Flood coolant on output 1"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Mist coolant on output 2"))) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("Touch probe on input 12"))) << lines[2].toStdString();
  }
}

// A base configuration that is missing, garbage or no base configuration is named with what is
// wrong with it; the page stays empty.
TEST_F(SetupProgramTest, AnUnusableBaseConfigurationIsNamedWithWhatIsWrong) {
  RegisteredOptionManager registered;
  struct Case {
    const char* name;
    const char* bytes;  // nullptr: no file
    // Given apart from the bytes because the garbage holds a zero byte: read as a C string it
    // would end after 9 characters, while all 12 have to reach the file.
    size_t size;
    const char* why;  // the message's second part
  };
  const Case cases[] = {
      {"missing", nullptr, 0, ""},
      {"garbage", "\x01\x02garbage\0\xff[", 12, "\n\nIt is not a settings file (it holds bytes that are not text)."},
      {"no options section", "[Machine]\nPlatform=Mill\n", 24, "\n\nIt has no [Options] section."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeInstallation();
    const std::string bmc = mill_ + "Veld4k.bmc";
    // The passes share one machine folder, so a file from the pass before is removed; remove does
    // no harm when there is none, as in the first pass.
    std::filesystem::remove(bmc);
    if (c.bytes != nullptr) WriteFile(bmc, std::string(c.bytes, c.size));
    std::vector<QString> told;
    // Starts at -1, so the 0 expected later proves that the sheet did open and its list was
    // counted.
    int lines = -1;
    QTimer boxes;
    QObject::connect(&boxes, &QTimer::timeout, [&told] {
      // The sheet is no QMessageBox, so the timer leaves it alone and the step below closes it.
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        told.push_back(box->text());
        box->accept();
      }
    });
    boxes.start(5);
    UiTest::OnModal<QDialog>(
        [&](QDialog* dialog) {
          auto* sheet = dynamic_cast<vm::ui::PropertySheet*>(dialog);
          lines = static_cast<QListWidget*>(vm::ui::FindControl(sheet->Tabs()->widget(2), CPropOptions::kIdList))->count();
          sheet->reject();
        },
        [](QDialog* dialog) { return dynamic_cast<vm::ui::PropertySheet*>(dialog) != nullptr; });
    RunVeldSetup({"/I"});
    EXPECT_EQ(lines, 0);
    ASSERT_EQ(told.size(), 1u);
    // For the missing file the second part is empty, so the message ends with the path.
    EXPECT_EQ(told[0].toStdString(), "Error loading Base Machine Configuration file:\n --> " + bmc + c.why);
  }
}

}  // namespace
