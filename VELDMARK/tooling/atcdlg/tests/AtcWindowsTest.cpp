// The changers' windows offscreen on the demo machines' changers: each opens with its controls,
// the station button's palette sends the station's command, and each window's picture is saved.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolBar>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/ScriptedUiPort.h"
#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/core/VeldMachinesHost.h"
#include "VELDMARK/widgets/Artwork.h"
#include "VELDMARK/tooling/Atc4Station.h"
#include "VELDMARK/tooling/ToolLibrary.h"
#include "VELDMARK/tooling/atcdlg/ui/AtcPopDownButton.h"
#include "VELDMARK/tooling/atcdlg/ui/AtcWindows.h"
#include "VELDMARK/tooling/atcdlg/ui/WizardToolWindow.h"
#include "VELDMARK/core/CtlServices.h"
#include "VELDMARK/tooling/ToolingServices.h"
#include "VELDMARK/tooling/tooldlg/ToolDialogWidgets.h"
#include <QLineEdit>
#include <QPointer>
#include "platform/testing/HermeticFolders.h"
#include "platform/ui/testing/Pictures.h"
#include "platform/ui/testing/UiTest.h"
#include "AtcDialogsFixture.h"

namespace veld::test {
namespace {

// Opens the changer dialogs, the tool wizard and the station button offscreen, drives them with
// clicks and keys, and checks what reaches the model behind them: the simulated four-station
// changer, the bytes recorded for an XT unit, or a list of command ids. The fixture links a core
// and a changer to each other and puts tools 1 to 3 in the first three stations. The UI port and
// the tool library are registered through free functions, so TearDown takes them back before the
// members die. Events have to be pumped wherever a window reacts by itself rather than inside the
// click.
class AtcWindowsTest : public vm::ui::testing::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    RegisterVeldmarkArtwork();
    SetUiPort(&port);
    // A failed assertion here ends SetUp and skips the test body, but TearDown still runs, so it
    // must cope with a core that has no changer yet.
    ASSERT_TRUE(UseStationLibrary(folder));
    atc.m_pCore = &core;
    core.atc = &atc;
    // Station indexes start at 0 and tools at 1, so index 1, the second station, holds tool 2.
    for (int s = 0; s < 3; ++s) atc.SetStationTool(s, s + 1);
  }
  void TearDown() override {
    // Members die in reverse order, atc before core, so the pointer is cleared while both still
    // exist.
    core.atc = nullptr;
    SetToolLibrary(nullptr, "");
    SetUiPort(nullptr);
    UiTest::TearDown();
  }
  // Pumps first so that pending layout and painting are done before the window is grabbed. A
  // failed ASSERT returns only from this helper; the calling test goes on.
  void Save(QWidget& window, const std::string& name) {
    Pump();
    const std::string path = vm::ui::testing::PictureFolder() + "/" + name;
    ASSERT_TRUE(window.grab().save(QString::fromStdString(path)));
    EXPECT_TRUE(std::filesystem::exists(path));
  }

  // The machine-folder model runs with VELDMARK's host, as in the programs.
  veld::ScopedVeldMachinesHost machinesHost_;
  std::filesystem::path folder = vm::testing::MakeTempFolder("atcwindows");
  ScriptedUiPort port;
  CtlCore core;
  CAtc4StationSim atc;
};

TEST_F(AtcWindowsTest, OperateAtcShowsTheHardwareAndRaisesAStationFromItsRadio) {
  CDlgATC model(atc, &core, 1);
  OperateAtcDialog dialog(model, nullptr);
  dialog.OpenModeless();
  Pump();
  EXPECT_EQ(dialog.windowTitle(), "Operate ATC");
  // The radios are named by control id, and the id comes from a table indexed by the station from
  // 0, so entry 1 raises the second station.
  auto* raised = dialog.findChild<QRadioButton*>(QStringLiteral("radio%1").arg(kIdcStationRaised[1]));
  ASSERT_NE(raised, nullptr);
  raised->click();
  EXPECT_TRUE(atc.IsStationUp(1));
  EXPECT_TRUE(raised->isChecked());
  EXPECT_TRUE(dialog.findChild<QPushButton*>("clock")->isVisible());
  EXPECT_FALSE(dialog.findChild<QPushButton*>("update")->isVisible());
  EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("input%1").arg(kIdcAirPressure))->text(), "YES");
  Save(dialog, "operate-atc.png");
  atc.SetStation(1, false);
  dialog.close();
}

TEST_F(AtcWindowsTest, ConfigureAtcListsTheStationsAndPutsAStationsToolInTheSpindle) {
  AtcConfiguration config;
  config.stations = 4;
  for (int s = 0; s < 4; ++s) config.stationTool[s] = atc.GetStationTool(s);
  CDlgATCCfg model(atc, config);
  ConfigureAtcDialog dialog(model, nullptr);
  dialog.OpenModeless();
  Pump();
  auto* list = dialog.findChild<QListWidget*>("stations");
  auto* combo = dialog.findChild<QComboBox*>("tool");
  auto* inSpindle = dialog.findChild<QCheckBox*>("inSpindle");
  ASSERT_NE(list, nullptr);
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(list->count(), 4);
  EXPECT_EQ(combo->count(), 3);  // empty, tool 1, tool 6
  EXPECT_EQ(combo->currentData().toInt(), 1);
  // Selecting row 1 refills the combo for the second station, from three entries to two. The check
  // box below acts on the selected station, so the row has to be chosen before the click.
  list->setCurrentRow(1);
  EXPECT_EQ(combo->count(), 2);
  inSpindle->click();
  EXPECT_EQ(model.nSpindleChoice, 2);
  EXPECT_TRUE(dialog.findChild<QCheckBox*>("plugIn")->isVisible());
  Save(dialog, "configure-atc.png");
  // Without a name findChild returns the first push button it meets, so which button this is
  // depends on the order of the dialog's children.
  dialog.findChild<QPushButton*>()->click();
  dialog.close();
}

TEST_F(AtcWindowsTest, TheSmallDialogsOpenWithTheirTexts) {
  CDlgATCStationTool pick(0, 6);
  StationToolDialog pickDialog(pick, nullptr);
  pickDialog.OpenModeless();
  EXPECT_EQ(pickDialog.findChild<QComboBox*>("tool")->currentData().toInt(), 6);
  Save(pickDialog, "select-tool-for-station.png");
  pickDialog.close();

  CDlgATCWait wait(atc, "Waiting for Spindle to Stop Rotating...", 2);
  AtcWaitDialog waitDialog(wait, nullptr);
  waitDialog.OpenModeless();
  EXPECT_EQ(waitDialog.findChild<QLabel*>("text")->text(), "Waiting for Spindle to Stop Rotating...");
  Save(waitDialog, "atc-waiting.png");
  waitDialog.findChild<QPushButton*>("stop")->click();
  EXPECT_EQ(wait.Result(), vm::ui::kIdCancel);

  CATCWizAction action(&core, true);
  RefToolDialog actionDialog(action, "Reference Tool Insert/Remove", true, nullptr);
  actionDialog.OpenModeless();
  EXPECT_FALSE(actionDialog.findChild<QPushButton*>("continue")->isEnabled());
  // Nothing tells the dialog about this change; it has to notice it while events run, hence
  // PumpUntil instead of a direct check.
  core.interlocks = 1;
  EXPECT_TRUE(PumpUntil([&] { return actionDialog.findChild<QPushButton*>("continue")->isEnabled(); }));
  Save(actionDialog, "reference-tool-insert.png");
  actionDialog.close();
}

TEST_F(AtcWindowsTest, TheTerminalShowsTheUnitsTextAndSendsTypedKeys) {
  RecordingXt<CAtcXTSim> xt;
  // The changer takes ownership of the link, so a plain pointer is kept for feeding and reading
  // it; it is valid only as long as xt holds the link.
  auto owned = std::make_unique<TerminalLink>();
  TerminalLink* link = owned.get();
  xt.m_pLink = std::move(owned);
  link->Send("\x0cXT MENU\r1) Manual\r");
  CDlgATCTerminal model(xt);
  AtcTerminalDialog dialog(model, nullptr);
  dialog.OpenModeless();
  // An empty queue means the terminal has taken all the text. The form feed does not appear in the
  // edit, and each carriage return becomes a line break.
  EXPECT_TRUE(PumpUntil([&] { return link->incoming.empty(); }));
  Pump();
  EXPECT_EQ(dialog.Edit()->toPlainText(), "XT MENU\n1) Manual\n");
  QTest::keyClicks(dialog.Edit(), "M");
  // Home adds nothing to what the unit receives, and the capital M arrives in lower case, so the
  // whole record is a single m.
  QTest::keyClick(dialog.Edit(), Qt::Key_Home);
  EXPECT_EQ(link->typed, "m");
  Save(dialog, "atc-terminal.png");
  dialog.findChild<QPushButton*>("done")->click();
  EXPECT_TRUE(model.Ended());
}

TEST_F(AtcWindowsTest, TheXtChangerControlDrawsTheCarouselAndOpensTheTerminalOnTheSimulationControl) {
  RecordingXt<CAtcXTSim> xt;
  xt.m_pCore = &core;
  xt.m_nStations = 20;
  xt.SetStationTool(0, 1);
  xt.SetStationTool(19, 3);
  xt.m_dwStatus = (1u << 16) | (1u << 18) | (1u << 20);
  CDlgATCConfig model(&core, xt);
  ATCConfigXtDialog dialog(model, nullptr);
  dialog.OpenModeless();
  dialog.resize(720, dialog.sizeHint().height());
  // Save is not used here because it pumps events, and the terminal that opens by itself could
  // then appear before OnModal below is ready to close it.
  const std::string path = vm::ui::testing::PictureFolder() + "/xt-changer-control.png";
  ASSERT_TRUE(dialog.grab().save(QString::fromStdString(path)));
  CCarouselButton* carousel = dialog.Carousel();
  ASSERT_NE(carousel, nullptr);
  // The cell left of the middle holds station 20.
  const int cell = carousel->width() / 20;
  // Cell 10 is the middle and shows index 0, so cell 9 wraps round to index 19. Adding half a cell
  // aims at its centre: a strip 700 wide has cells of 35 and is clicked at x 332.
  const QPoint left(cell * 9 + cell / 2, carousel->height() / 2);
  // Drops whatever opening the dialog sent, so that the count below covers the click alone.
  xt.link->Clear();
  QTest::mouseClick(carousel, Qt::LeftButton, {}, left);
  EXPECT_EQ(model.Strip().m_nPos, 19);
  ASSERT_EQ(xt.link->Commands().size(), 1u);
  // The command is 24 followed by the station's index from 0, so station 20 goes out as 19.
  EXPECT_EQ(xt.link->Commands()[0], (RecordingXtLink::Bytes{24, 19}));

  // Without the controller the terminal opens by itself; closing it closes the dialog.
  bool terminal = false;
  // Must be registered before events run again, since a modal terminal would otherwise wait for
  // someone to close it. The title check keeps it from acting on another dialog.
  OnModal<QDialog>(
      [&](QDialog* w) {
        terminal = true;
        w->findChild<QPushButton*>("done")->click();
      },
      [](QDialog* w) { return w->windowTitle() == "ATC Terminal Window"; });
  EXPECT_TRUE(PumpUntil([&] { return model.Ended(); }));
  EXPECT_TRUE(terminal);
  EXPECT_EQ(model.Result(), vm::ui::kIdCancel);
}

TEST_F(AtcWindowsTest, TheWizardWalksToTheToolListAndCancelClosesItAndClearsTheFlag) {
  ToolingServices tooling;
  ctl_set_tooling(&tooling);
  bool open = true;
  std::vector<std::string> messages;
  WizardFrame frame;
  frame.setMessageText = [&](const std::string& text) { messages.push_back(text); };
  frame.closed = [&] { open = false; };
  // The window is gone after Cancel, so it is held in a QPointer, which turns null on deletion
  // instead of dangling.
  QPointer<CWizardToolWindow> window = OpenToolWizard(&core, frame, nullptr);
  Pump();
  EXPECT_EQ(window->windowTitle(), "Set Tool Offset");
  EXPECT_FALSE(window->isModal());
  Save(*window, "tool-wizard-welcome.png");
  // Searching below page1 keeps an option1 on another page from being found instead.
  window->findChild<QWidget*>("page1")->findChild<QRadioButton*>("option1")->click();
  window->findChild<QPushButton*>("next")->click();
  EXPECT_EQ(window->Wizard().Page(), kWizSelectTool);
  auto* tools = window->findChild<CListTools*>("tools");
  ASSERT_NE(tools, nullptr);
  EXPECT_EQ(tools->count(), 5);  // tools 1, 2, 3, 5 and 6
  // Rows are not tool numbers: the list has no tool 4, so row 4, the fifth entry, is tool 6.
  tools->setCurrentRow(4);
  window->findChild<QPushButton*>("next")->click();
  EXPECT_EQ(window->Wizard().GetTool(), 6);
  EXPECT_EQ(window->Wizard().Page(), kWizInsertTool);
  Save(*window, "tool-wizard-insert-tool.png");
  window->findChild<QPushButton*>("cancel")->click();
  Pump();
  EXPECT_TRUE(window.isNull());
  EXPECT_FALSE(open);
  // The services object is local to this test, so the global pointer is cleared before it goes out
  // of scope.
  ctl_set_tooling(nullptr);
}

TEST_F(AtcWindowsTest, TheStationButtonDropsThePaletteAndChoosingAStationRunsItsCommand) {
  QWidget frame;
  auto* bar = new QToolBar(&frame);
  QAction* placeholder = bar->addAction(QStringLiteral("Tool"));
  placeholder->setObjectName(QStringLiteral("tool"));
  std::vector<int> commands;
  auto* button = new CATCPopDownButton(&core, [&](int id) { commands.push_back(id); }, bar);
  // 38500 is the base of the command ids; a choice reports the base plus the station counted from
  // 1. The placeholder action leaves the bar, but its enabled state goes on driving the button.
  ASSERT_EQ(button->PlaceOnToolBar(bar, 38500), 1);
  EXPECT_FALSE(bar->actions().contains(placeholder));
  // The command's state still reaches the button.
  placeholder->setEnabled(false);
  EXPECT_FALSE(button->isEnabled());
  placeholder->setEnabled(true);
  atc.SetCurrentTool(1);
  button->ToolChanged(2);
  EXPECT_EQ(button->m_nSpindleItem, 2);
  frame.show();
  Pump();
  Save(*bar, "tool-changer-button.png");

  // The palette opens on the press, not on a full click, and the later release over a cell makes
  // the choice.
  QTest::mousePress(button, Qt::LeftButton);
  CPopupPalette* palette = button->Palette();
  ASSERT_NE(palette, nullptr);
  EXPECT_EQ(palette->objectName(), "ToolPalette");
  EXPECT_EQ(palette->Caption(), "Cancel");
  // The highlight counts cells from 0 while m_nSpindleItem counts from 1, so 1 here and 2 above
  // are the same station.
  EXPECT_EQ(palette->m_nHighlight, 1);
  // Over station 2 (the spindle's): Remove; over station 1: Insert.
  const PaletteRect second = palette->Geometry().Cell(1);
  QTest::mouseMove(palette, QPoint(second.left + 5, second.top + 5));
  // Finding the text at position 0 makes this a prefix check, as the caption goes on with the
  // tool's diameter on a second line.
  EXPECT_EQ(palette->Caption().rfind("Remove Tool 2", 0), 0u);
  const PaletteRect first = palette->Geometry().Cell(0);
  QTest::mouseMove(palette, QPoint(first.left + 5, first.top + 5));
  EXPECT_EQ(palette->Caption().rfind("Insert Tool 1", 0), 0u);
  Save(*palette, "tool-palette.png");
  QTest::mouseRelease(palette, Qt::LeftButton, {}, QPoint(first.left + 5, first.top + 5));
  Pump();
  EXPECT_EQ(commands, (std::vector<int>{38501}));
  EXPECT_EQ(button->Palette(), nullptr);

  // Pressing the button while the palette is open closes it without a command.
  QTest::mousePress(button, Qt::LeftButton);
  ASSERT_NE(button->Palette(), nullptr);
  // This release must leave the palette open: had it closed it, the next press would open a new
  // one and the null check below would fail.
  QTest::mouseRelease(button, Qt::LeftButton);
  QTest::mousePress(button, Qt::LeftButton);
  Pump();
  EXPECT_EQ(button->Palette(), nullptr);
  EXPECT_EQ(commands.size(), 1u);
}

}  // namespace
}  // namespace veld::test
