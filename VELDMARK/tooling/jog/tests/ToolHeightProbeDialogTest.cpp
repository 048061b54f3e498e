/*
 * Tests the tool height probe dialog against a scripted host and a small tool library on disk. A
 * command in the dialog makes the host run program lines, load tools or open the jog and prompt
 * dialogs, and the scripted answers decide how it goes on. The results are read from the message
 * boxes, the host's records and the probe data. Library and probe data are shared by the whole
 * process, so SetUp fills them and TearDown empties them.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "JogFixture.h"
#include "VELDMARK/core/CtlRun.h"
#include "VELDMARK/tooling/ToolHeightProbe.h"
#include "VELDMARK/tooling/ToolLibrary.h"
#include "VELDMARK/tooling/jog/ToolHeightProbeDialog.h"

namespace veld::test {
namespace {

// Records what the dialog asks for and answers from its public fields, which a test sets
// beforehand. Without a jog script the jog dialog counts as cancelled.
class ScriptedProbeHost : public ToolProbeHost {
 public:
  explicit ScriptedProbeHost(CtlCore& core) : core_(core) {}
  bool RunLines(const std::vector<std::string>& lines) override {
    // The parameter hides the member of the same name, hence this->.
    for (const std::string& line : lines) this->lines.push_back(line);
    // A probe of the tool named in failAt ends with an operator stop.
    ctl_set_last_run_status(lines.front() == "G131.2" && core_.currentTool == failAt ? 2 : 0);
    // The tool is recorded even when its probe fails, so probed can hold one tool more than the
    // report names.
    if (lines.front() == "G131.2") probed.push_back(core_.currentTool);
    return true;
  }
  void LoadTool(int tool) override {
    // A refused load shows only in currentTool staying as it was.
    if (tool != refuseTool) core_.currentTool = tool;
  }
  int RunJogToSensor(CDlgJogToolProbe& dialog) override { return jog ? jog(dialog) : vm::ui::kIdCancel; }
  int RunTeachPrompt(CDlgTeachOffsetPrompt&) override { return promptAnswer; }
  bool CapsLockOn() override { return caps; }
  void ShowSensor(bool on) override { sensorShown = on; }

  std::vector<std::string> lines;
  std::vector<int> probed;
  int failAt = -1;
  int refuseTool = -1;
  int promptAnswer = vm::ui::kIdCancel;
  bool caps = false;
  bool sensorShown = false;
  std::function<int(CDlgJogToolProbe&)> jog;

 private:
  CtlCore& core_;
};

class ProbeDialogTest : public JogTest {
 protected:
  void SetUp() override {
    Start();
    const std::string path = (session.Folder() / "QRZTools.INI").string();
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is loaded. Tools 1 and 2 have no sensor record, 3 and 5 are centreline tools, and 4 has
    // offsets of 0.1 and 0.2.
    std::ofstream(path) << "[ToolMaterials]\nToolMaterialCount=1\n[Material01]\nName=HSS\n"
                        << "[Tool01]\nType=1\nDiam=0.25\nHeight=1\n[Tool02]\nType=1\nDiam=0.25\nHeight=1\n"
                        << "[Tool03]\nType=1\nDiam=0.25\nHeight=1\nHeightSensorInfo=1,0,0,0\n"
                        << "[Tool04]\nType=1\nDiam=0.25\nHeight=1\nHeightSensorInfo=0,0.1,0.2,0\n"
                        << "[Tool05]\nType=1\nDiam=0.25\nHeight=1\nHeightSensorInfo=1,0,0,0\n"
                        << "[Tools]\nHeightSensorPosition=1,2,-3\n";
    auto library = std::make_shared<CToolLibrary>();
    ASSERT_TRUE(library->Load(path));
    SetToolLibrary(library, path);
    // Called without a path, after the library and its path have been set.
    GetToolHeightProbe().Load();
    // The dialog refuses machine commands until the machine is homed; a test that wants the
    // refusal clears this bit.
    core.statusWord.fetch_or(kStHomed);
  }
  void TearDown() override {
    // Emptied before the base class stops the session, so the next test does not find this one's
    // tools.
    SetToolLibrary(nullptr, "");
    GetToolHeightProbe().Clear();
    JogTest::TearDown();
  }

  ScriptedProbeHost host{core};
};

TEST_F(ProbeDialogTest, ProbeAllStartsWithTheSelectedToolAndSkipsToolsWithoutRecords) {
  core.currentTool = 3;
  CDlgToolHeightProbe dialog(&core, host);
  dialog.OnInitDialog();
  EXPECT_EQ(dialog.m_nTool, 3);
  ui.AnswerMessageBox(IDYES);
  dialog.OnCommand(kIdcProbeAll);
  // Tool 3 is selected and goes first; tools 1 and 2 have no record and are left out. The two
  // boxes are the question and the report.
  EXPECT_EQ(host.probed, (std::vector<int>{3, 4, 5}));
  ASSERT_EQ(ui.MessageBoxes().size(), 2u);
  EXPECT_EQ(ui.MessageBoxes().back().text, "Updated Tool Offsets for tools: 3, 4, 5");
  EXPECT_EQ(dialog.m_bChanged, 1);
}

TEST_F(ProbeDialogTest, AnInterruptedProbeAllReportsTheToolsDoneSoFar) {
  core.currentTool = 4;
  host.failAt = 5;
  CDlgToolHeightProbe dialog(&core, host);
  dialog.OnInitDialog();
  ui.AnswerMessageBox(IDYES);
  dialog.OnCommand(kIdcProbeAll);
  // The selected tool 4 goes first, then the rest from the lowest number: 3 and 5. The probe of 5
  // is stopped, so the message names only 4 and 3.
  EXPECT_EQ(host.probed, (std::vector<int>{4, 3, 5}));
  EXPECT_EQ(ui.MessageBoxes().back().text, "Probing Interrupted after updating tools: 4, 3");
}

TEST_F(ProbeDialogTest, RecordsDecideWhatTheToolShowsAndWhetherItCanBeProbed) {
  core.currentTool = 1;
  CDlgToolHeightProbe dialog(&core, host);
  dialog.OnInitDialog();
  EXPECT_TRUE(dialog.Shown(kIdcOffsetsUndefined));
  EXPECT_FALSE(Enabled(dialog, kIdcProbeTool));
  EXPECT_EQ(dialog.Controls().GetText(kIdcProbeTool), "&Probe Tool 1");
  dialog.SelectTool(3);  // centreline record
  EXPECT_TRUE(dialog.Shown(kIdcNotApplicable));
  EXPECT_FALSE(dialog.Shown(kIdcOffsetAngle));
  EXPECT_TRUE(Enabled(dialog, kIdcProbeTool));
  EXPECT_TRUE(Enabled(dialog, kIdcInsertTool));
  // Probing a tool not in the spindle asks first; No changes nothing.
  ui.AnswerMessageBox(IDNO);
  dialog.OnCommand(kIdcProbeTool);
  EXPECT_EQ(ui.MessageBoxes().back().text, "Tool 3 must be inserted first.\nInsert it now?");
  EXPECT_TRUE(host.probed.empty());
  // Not homed: the core's message and nothing else.
  core.statusWord.fetch_and(~kStHomed);
  // Counted beforehand to show that the refusal brings up exactly one box and no further question.
  const std::size_t boxes = ui.MessageBoxes().size();
  dialog.OnCommand(kIdcTeachSensor);
  ASSERT_EQ(ui.MessageBoxes().size(), boxes + 1);
  EXPECT_EQ(ui.MessageBoxes().back().text, "The Machine must be homed first.");
}

TEST_F(ProbeDialogTest, GotoSensorInMillimetresAndTeachingTheSensor) {
  core.units = 1;
  CDlgToolHeightProbe dialog(&core, host);
  dialog.OnInitDialog();
  ui.AnswerMessageBox(IDYES);
  dialog.OnCommand(kIdcGotoSensor);
  // Z goes up before X and Y travel. The sensor's 1 and 2 inches become 25.4 and 50.8 with the
  // units set to millimetres.
  EXPECT_EQ(host.lines, (std::vector<std::string>{"G53Z0\r\n", "G53X25.400000Y50.800000\r\n"}));
  // Teaching: the jog dialog captures where the tool touched; a cancelled jog changes nothing.
  dialog.OnCommand(kIdcTeachSensor);
  EXPECT_EQ(dialog.m_bChanged, 0);
  // Stands in for the operator touching the sensor: it fills in the captured position and closes
  // with OK. The new position is stored after a further Yes.
  host.jog = [](CDlgJogToolProbe& jog) {
    EXPECT_EQ(jog.m_strCaption, "Teach Tool Height Sensor Position");
    jog.m_dX = 4;
    jog.m_dY = 5;
    jog.m_dZ = -6;
    return vm::ui::kIdOk;
  };
  ui.AnswerMessageBox(IDYES);
  dialog.OnCommand(kIdcTeachSensor);
  double sensor[3];
  ASSERT_TRUE(GetToolHeightProbe().GetSensorInfo(sensor));
  EXPECT_DOUBLE_EQ(sensor[2], -6);
  EXPECT_EQ(dialog.m_bChanged, 1);
  // Done saves both into the library file.
  dialog.OnCommand(vm::ui::kIdOk);
  // A fresh object reads the file, so the check proves that the position was saved and not merely
  // kept in memory.
  CToolHeightProbe reread;
  ASSERT_TRUE(reread.Load(GetToolLibraryPath()));
  ASSERT_TRUE(reread.GetSensorInfo(sensor));
  EXPECT_DOUBLE_EQ(sensor[0], 4);
}

TEST_F(ProbeDialogTest, ManualOffsetsAreStoredRelativeToTheSensor) {
  core.currentTool = 2;
  CDlgToolHeightProbe dialog(&core, host);
  dialog.OnInitDialog();
  dialog.SelectTool(2);
  host.promptAnswer = kIdManual;
  host.jog = [](CDlgJogToolProbe& jog) {
    EXPECT_EQ(jog.m_bCaptureSpindle, 1);
    // The sensor is at 1, 2: 1.5 less 1 gives the X offset 0.5, and 1.75 less 2 gives the Y offset
    // -0.25.
    jog.m_dX = 1.5;
    jog.m_dY = 1.75;
    return vm::ui::kIdOk;
  };
  dialog.OnCommand(kIdcSensorOffsets);
  ToolProbeRecord record;
  ASSERT_TRUE(GetToolHeightProbe().GetToolRecord(2, &record));
  EXPECT_EQ(record.flags, 0);
  EXPECT_DOUBLE_EQ(record.xOffset, 0.5);
  EXPECT_DOUBLE_EQ(record.yOffset, -0.25);
  EXPECT_EQ(host.lines.front(), "G53Z0\r\n");
  // Centreline resets them after asking.
  host.promptAnswer = kIdUseCenterline;
  ui.AnswerMessageBox(IDYES);
  dialog.OnCommand(kIdcSensorOffsets);
  ASSERT_TRUE(GetToolHeightProbe().GetToolRecord(2, &record));
  // Choosing the centreline replaces the manual record, whose flags were 0.
  EXPECT_EQ(record.flags, kProbeCentreline);
}

TEST_F(ProbeDialogTest, CapsLockIsTheSensorWithoutAController) {
  CDlgToolHeightProbe dialog(&core, host);
  dialog.OnInitDialog();
  host.caps = true;
  // The dialog reads the key state only on a tick, so each change needs one before it shows.
  dialog.OnTimer();
  EXPECT_EQ(dialog.m_bSensorOn, 1);
  EXPECT_TRUE(host.sensorShown);
  host.caps = false;
  dialog.OnTimer();
  EXPECT_FALSE(host.sensorShown);
  // While a program runs every control is disabled.
  core.statusWord.fetch_or(kStRunning);
  dialog.OnTimer();
  EXPECT_FALSE(Enabled(dialog, kIdcProbeAll));
  core.statusWord.fetch_and(~kStRunning);
  dialog.OnTimer();
  EXPECT_TRUE(Enabled(dialog, kIdcProbeAll));
}

}  // namespace
}  // namespace veld::test
