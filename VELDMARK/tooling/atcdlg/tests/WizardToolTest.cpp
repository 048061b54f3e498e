// The tool setup wizard's pages as a model: the way through the pages, the marked tool-change
// lines and the wait for the core, the measured height and its confirmation, putting back an
// unmeasured height, keeping or discarding the library, and the last page's length text.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "AtcDialogsFixture.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlServices.h"
#include "VELDMARK/core/MachineState.h"
#include "VELDMARK/core/ScriptedUiPort.h"
#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/tooling/Atc4Station.h"
#include "VELDMARK/tooling/ToolingServices.h"
#include "VELDMARK/tooling/atcdlg/WizardTool.h"
#include "platform/testing/HermeticFolders.h"

namespace veld::test {
namespace {

// The program's side: the lines run (the core then reads running until the test stops it) and
// the jog pages entered and left.
class RecordingHost : public WizardHost {
 public:
  // Keeps a reference to the fixture's core, so that EndRun can play the core's part and finish a
  // change the wizard has started.
  explicit RecordingHost(CtlCore& core) : core_(core) {}
  void SetMessageText(const std::string& text) override { messages.push_back(text); }
  // Entering counts up and leaving counts down, so 0 means that each jog page entered has been
  // left again.
  void EnterJogPage() override { ++jogPages; }
  void LeaveJogPage() override { --jogPages; }
  bool ZeroPosition() override {
    ++zeroed;
    return true;
  }
  // Raises the running bit and leaves it up, so the wizard stays in its waiting state until the
  // test calls EndRun.
  int RunLine(CtlCore* core, const std::string& line) override {
    lines.push_back(line);
    core->statusWord.fetch_or(kStRunning);
    return 1;
  }
  // The change ends with the tool current and its length in the work offset.
  void EndRun(int currentTool) {
    // The tool and the offset are in place before the running bit falls, so a wizard that sees the
    // core stopped also sees the finished change. The wizard is not told here; the test must call
    // OnCycleTimer afterwards.
    core_.currentTool = currentTool;
    ctl_apply_work_offset(&core_);
    core_.statusWord.fetch_and(~kStRunning);
  }
  std::vector<std::string> messages;
  std::vector<std::string> lines;
  int jogPages = 0;
  int zeroed = 0;

 private:
  CtlCore& core_;
};

// Gives each test its own scripted message boxes, tooling services, station library in a temporary
// folder and three-axis core. The wizard's height comes from axis index 2, hence three axes.
class WizardToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUiPort(&ui);
    ctl_set_tooling(&tooling);
    ASSERT_TRUE(UseStationLibrary(folder));
    core.axisCount = 3;
    core.axes = std::make_unique<CtlAxis[]>(3);
  }
  // The changers the tests hang on core.atc are locals of the test body and are gone by now, and
  // the global ports point into this fixture. All are cleared so that nothing later follows a dead
  // pointer.
  void TearDown() override {
    core.atc = nullptr;
    ctl_set_tooling(nullptr);
    SetToolLibrary(nullptr, "");
    SetUiPort(nullptr);
  }
  // Reads the library in memory, not the file; the test for Finish loads the file separately.
  double Height(int tool) { return GetToolLibrary()->GetTool(tool).m_dHeight; }
  // From the welcome page to "Move to Reference Height" with tool `tool` (list item `item`).
  void ToMeasuring(CWizardTool& wizard, int item) {
    wizard.Start();
    wizard.ChooseOption(1);
    wizard.Next();
    // ASSERT leaves this helper, not the calling test, which is why the helper must return void.
    ASSERT_EQ(wizard.Page(), kWizSelectTool);
    // The item is an index into the tool list {1, 2, 3, 5, 6}: item 0 is tool 1, item 4 is tool 6.
    wizard.SelectToolItem(item);
    wizard.Next();
    ASSERT_EQ(wizard.Page(), kWizInsertTool);
    wizard.PressPageButton();
    // The change must end on the wizard's own tool, and the timer call after it lets the wizard
    // notice the end; before that Next would be ignored.
    host.EndRun(wizard.GetTool());
    wizard.OnCycleTimer();
    wizard.Next();
    ASSERT_EQ(wizard.Page(), kWizMoveTool);
  }

  std::filesystem::path folder = vm::testing::MakeTempFolder("wizard");
  ScriptedUiPort ui;
  ToolingServices tooling;
  CtlCore core;
  // Declared after core because it holds a reference to it.
  RecordingHost host{core};
};

TEST(WizardTextTest, TheChangeLinesCarryTheMarkerAfterTwentyBlanksAndLengthsLoseTheirTrailingZeros) {
  // The blanks are counted from the end of the tool number, so the marker has no fixed column: it
  // starts at index 24 after M6T0 and at 25 after M6T12.
  EXPECT_EQ(WizToolChangeLine(0, kWizInsertMarker), "M6T0                    Q1234");
  EXPECT_EQ(WizToolChangeLine(12, kWizRemoveMarker), "M6T12                    Q4321");
  // The input is in inches in each case; metric multiplies by 25.4 before formatting, so 0.5 gives
  // 12.7 and 2/25.4 gives a plain 2 without a decimal point.
  const struct {
    double inches;
    bool metric;
    const char* text;
  } cases[] = {{1.25, false, "1.25"}, {2, false, "2"}, {0, false, "0"}, {-0.123456, false, "-0.12346"},
               {1, true, "25.4"}, {0.5, true, "12.7"}, {2.0 / 25.4, true, "2"}};
  for (const auto& k : cases) EXPECT_EQ(WizLengthText(k.inches, k.metric), k.text) << k.inches;
}

TEST_F(WizardToolTest, AnExistingReferenceGoesStraightToTheToolsAndBackToTheWelcome) {
  CWizardTool wizard(&core, host);
  wizard.Start();
  EXPECT_EQ(wizard.Buttons(), kWizButtonNext);
  wizard.ChooseOption(1);
  wizard.Next();
  EXPECT_EQ(wizard.Page(), kWizSelectTool);
  // The library has no tool 4, so list positions and tool numbers part ways from item 3 on.
  EXPECT_EQ(wizard.ToolList(), (std::vector<int>{1, 2, 3, 5, 6}));
  EXPECT_EQ(wizard.TestFlags(kWizDefineReference), 0u);
  wizard.Back();
  EXPECT_EQ(wizard.Page(), kWizWelcome);
}

TEST_F(WizardToolTest, DefiningTheReferenceRunsTheMarkedLinesAndZeroesThePositionAtTheReferenceHeight) {
  CWizardTool wizard(&core, host);
  wizard.Start();
  // No option is chosen here: the welcome page's preset leads to defining the reference.
  wizard.Next();
  ASSERT_EQ(wizard.Page(), kWizRefOptions);
  // "The reference tool is already inserted" skips the insert page; Back returns to the options.
  wizard.ChooseOption(1);
  wizard.Next();
  EXPECT_EQ(wizard.Page(), kWizMoveRef);
  EXPECT_EQ(host.jogPages, 1);
  wizard.Back();
  EXPECT_EQ(wizard.Page(), kWizRefOptions);
  EXPECT_EQ(host.jogPages, 0);

  // Option 0 with the inserted flag cleared takes the way through the insert page, which option 1
  // skipped above.
  wizard.ChooseOption(0);
  wizard.ChangeFlags(kWizReferenceInserted, false);
  wizard.Next();
  ASSERT_EQ(wizard.Page(), kWizInsertRef);
  // Next is held back until the insertion has run; the page's own button is the way forward.
  EXPECT_EQ(wizard.Buttons(), kWizButtonBack);
  EXPECT_TRUE(wizard.PageButtonEnabled());
  wizard.PressPageButton();
  // The reference tool is tool 0. Inserting and removing it send the same M6T0 and differ in the
  // marker alone.
  EXPECT_EQ(host.lines, (std::vector<std::string>{"M6T0                    Q1234"}));
  EXPECT_EQ(host.messages.back(), "Inserting Reference Tool...");
  EXPECT_EQ(wizard.Buttons(), 0);
  EXPECT_FALSE(wizard.CancelEnabled());
  wizard.Next();  // nothing moves while the core runs
  wizard.Cancel();
  EXPECT_EQ(wizard.Page(), kWizInsertRef);
  EXPECT_FALSE(wizard.Closed());
  // True means the wizard is still waiting for the core; the first call after EndRun returns false
  // and gives the buttons back.
  EXPECT_TRUE(wizard.OnCycleTimer());
  host.EndRun(0);
  EXPECT_FALSE(wizard.OnCycleTimer());
  EXPECT_EQ(wizard.Buttons(), kWizButtonBack | kWizButtonNext);
  EXPECT_TRUE(wizard.CancelEnabled());

  wizard.Next();
  EXPECT_EQ(wizard.Page(), kWizMoveRef);
  wizard.Next();
  // Leaving the move page with Next sets the zero, once; going Back from it earlier did not.
  EXPECT_EQ(host.zeroed, 1);
  ASSERT_EQ(wizard.Page(), kWizRemoveRef);
  wizard.PressPageButton();
  EXPECT_EQ(host.lines.back(), "M6T0                    Q4321");
  EXPECT_EQ(host.messages.back(), "Removing Reference Tool...");
  host.EndRun(0);
  wizard.OnCycleTimer();
  wizard.Next();
  EXPECT_EQ(wizard.Page(), kWizRefSet);
  wizard.Next();
  EXPECT_EQ(wizard.Page(), kWizSelectTool);
  // Back follows the way taken: having defined a reference, the tool list returns to the page
  // before it and not to the welcome page.
  wizard.Back();
  EXPECT_EQ(wizard.Page(), kWizRefSet);
}

// First an enabled changer leads to the insert page, then one that reports an empty spindle makes
// Next refuse.
TEST_F(WizardToolTest, AnOperationalChangerWithAnEmptySpindleKeepsTheInsertPage) {
  CAtc4StationSim atc;
  atc.m_pCore = &core;
  atc.m_bEnabled = 1;
  core.atc = &atc;
  CWizardTool wizard(&core, host);
  wizard.Start();
  wizard.Next();
  wizard.Next();
  ASSERT_EQ(wizard.Page(), kWizInsertRef);
  // A changer that senses an empty spindle.
  class Sensing : public CAtc4StationSim {
   public:
    int GetSpindleToolState() override { return kSpindleEmpty; }
  } sensing;
  sensing.m_pCore = &core;
  sensing.m_bEnabled = 1;
  // The changer is swapped while the insert page is open, so the refusal below comes from the
  // spindle state read at Next.
  core.atc = &sensing;
  wizard.Next();
  EXPECT_EQ(wizard.Page(), kWizInsertRef);
  ASSERT_FALSE(ui.MessageBoxes().empty());
  EXPECT_EQ(ui.MessageBoxes().back().text, "You must insert a tool before you can continue");
  EXPECT_EQ(wizard.Buttons(), kWizButtonBack);
  EXPECT_TRUE(wizard.PageButtonEnabled());
}

TEST_F(WizardToolTest, AHeightAboveFourInchesNeedsTheOperatorsWordAndIsStoredOnlyThen) {
  CWizardTool wizard(&core, host);
  ToMeasuring(wizard, 4);  // tool 6, height 1.5
  EXPECT_EQ(wizard.GetTool(), 6);
  EXPECT_EQ(Height(6), 0);  // zeroed while it is inserted
  EXPECT_EQ(host.lines.back(), "M6T6                    Q1234");
  EXPECT_EQ(host.messages.back(), "Inserting Tool 6...");
  // The height is read from this axis with its sign. 4.5 is beyond four inches in size, so Next
  // has to ask.
  core.axes[2].pos = -4.5;
  // Queued before Next, because the question is asked and answered inside that call.
  ui.AnswerMessageBox(IDNO);
  wizard.Next();
  EXPECT_EQ(wizard.Page(), kWizMoveTool);
  ASSERT_FALSE(ui.MessageBoxes().empty());
  EXPECT_EQ(ui.MessageBoxes().back().text, "Are you sure you want to set this tool's height to -4.5?");
  EXPECT_EQ(ui.MessageBoxes().back().defaultButton, 1);
  // Answering No stores nothing and stays on the page; the height keeps the zero it was given at
  // insertion.
  EXPECT_EQ(Height(6), 0);

  ui.AnswerMessageBox(IDYES);
  wizard.Next();
  ASSERT_EQ(wizard.Page(), kWizComplete);
  EXPECT_EQ(Height(6), -4.5);
  EXPECT_EQ(wizard.CompleteText(), "Tool length offset for tool 6 set to:");
  EXPECT_EQ(wizard.LengthText(), "-4.5");
  EXPECT_EQ(wizard.Buttons(), kWizButtonBack | kWizButtonFinish);
  // Option 0 goes on to another tool, so Finish turns into Next; Back from the tool list then
  // returns to this last page.
  wizard.ChooseOption(0);
  EXPECT_EQ(wizard.Buttons(), kWizButtonBack | kWizButtonNext);
  wizard.Next();
  EXPECT_EQ(wizard.Page(), kWizSelectTool);
  wizard.Back();
  EXPECT_EQ(wizard.Page(), kWizComplete);
}

TEST_F(WizardToolTest, LeavingAfterTheInsertPagePutsTheEarlierHeightBack) {
  {
    CWizardTool wizard(&core, host);
    ToMeasuring(wizard, 4);
    ASSERT_EQ(Height(6), 0);
    wizard.Cancel();
    EXPECT_TRUE(wizard.Closed());
    EXPECT_EQ(Height(6), 1.5);
    // Cancel also leaves the jog page that the move page had entered.
    EXPECT_EQ(host.jogPages, 0);
    EXPECT_TRUE(ui.MessageBoxes().empty());  // nothing was stored, nothing to ask
  }
  {
    // Destroyed without Cancel (the window went away): the height still comes back.
    CWizardTool wizard(&core, host);
    ToMeasuring(wizard, 4);
    ASSERT_EQ(Height(6), 0);
  }
  // Checked outside the block, so the wizard's destructor has already run.
  EXPECT_EQ(Height(6), 1.5);
}

TEST_F(WizardToolTest, FinishKeepsTheHeightsAndCancelAsksAndCanDiscardThem) {
  {
    CWizardTool wizard(&core, host);
    ToMeasuring(wizard, 0);
    // 1.25 is within four inches, so it is stored without a question.
    core.axes[2].pos = 1.25;
    wizard.Next();
    ASSERT_EQ(wizard.Page(), kWizComplete);
    EXPECT_EQ(wizard.LengthText(), "1.25");
    wizard.Finish();
    EXPECT_TRUE(wizard.Closed());
    EXPECT_TRUE(ui.MessageBoxes().empty());
  }
  // A second library object loaded from the path shows that Finish wrote the file and did not just
  // change the memory.
  CToolLibrary saved;
  ASSERT_TRUE(saved.Load(GetToolLibraryPath()));
  EXPECT_EQ(saved.GetTool(1).m_dHeight, 1.25);

  {
    CWizardTool wizard(&core, host);
    ToMeasuring(wizard, 1);  // tool 2
    core.axes[2].pos = 2;
    wizard.Next();
    ASSERT_EQ(wizard.Page(), kWizComplete);
    EXPECT_EQ(wizard.LengthText(), "2");
    // No here means discard: the library is read back from the file, which undoes tool 2 but keeps
    // the 1.25 that the first wizard saved for tool 1.
    ui.AnswerMessageBox(IDNO);
    wizard.Cancel();
    ASSERT_FALSE(ui.MessageBoxes().empty());
    EXPECT_EQ(ui.MessageBoxes().back().text, "Do you want to keep the tool library changes you made?");
  }
  EXPECT_EQ(Height(2), 0);  // read again from the file
  EXPECT_EQ(Height(1), 1.25);
}

TEST_F(WizardToolTest, TheInsertPageWaitsForTheChangerToHoldTheWizardsTool) {
  class Ready : public CAtc4StationSim {
   public:
    bool CheckReadyForRun() override { return ready; }
    bool ready = true;
  } atc;
  atc.m_pCore = &core;
  atc.m_bEnabled = 1;
  core.atc = &atc;
  CWizardTool wizard(&core, host);
  wizard.Start();
  wizard.ChooseOption(1);
  wizard.Next();
  // Item 1 is tool 2, the tool the change has to end on.
  wizard.SelectToolItem(1);
  wizard.Next();
  ASSERT_EQ(wizard.Page(), kWizInsertTool);
  atc.ready = false;  // the changer's check refuses: nothing happens
  wizard.PressPageButton();
  EXPECT_TRUE(host.lines.empty());
  EXPECT_TRUE(wizard.PageButtonEnabled());
  atc.ready = true;
  wizard.PressPageButton();
  host.EndRun(3);  // the change ended on another tool
  wizard.OnCycleTimer();
  // The core has stopped, yet tool 3 is not the wizard's tool 2, so the page goes on waiting with
  // no buttons.
  EXPECT_EQ(wizard.Buttons(), 0);
  wizard.Cancel();
  EXPECT_EQ(Height(2), 0.0);
}

}  // namespace
}  // namespace veld::test
