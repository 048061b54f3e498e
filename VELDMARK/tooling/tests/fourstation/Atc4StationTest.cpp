// The four-station changer's file, its start-up, the taught stations and its safe-state checks,
// on the simulated changer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../xt/XtTestChanger.h"
#include "FourStationFile.h"
#include "VELDMARK/core/ScriptedUiPort.h"
#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/tooling/Atc4Station.h"
#include "platform/sys/Files.h"

namespace veld::test {
namespace {

// Each test writes an ATC.CFG into the fixture's machine folder, constructs its own simulated
// changer and lets Init() read that file. What the changer tells the operator is checked through
// the message boxes the scripted port collects.
class FourStationTest : public ::testing::Test {
 protected:
  void SetUp() override { SetUiPort(&ui); }
  // Runs before the fixture's members are destroyed, so the global port pointer never outlives ui.
  void TearDown() override { SetUiPort(nullptr); }
  // The texts of the message boxes shown since the last Clear().
  std::vector<std::string> Shown() const {
    std::vector<std::string> texts;
    const auto boxes = ui.MessageBoxes();
    // The port keeps its whole list; Clear() only moves the starting index, so a test can check
    // one step's boxes at a time.
    for (std::size_t i = seen; i < boxes.size(); ++i) texts.push_back(boxes[i].text);
    return texts;
  }
  void Clear() { seen = ui.MessageBoxes().size(); }
  std::size_t seen = 0;
  // The placeholder keeps a missing file distinct from an empty one.
  std::string File() const { return vm::sys::ReadFileContent(machine.folder / "ATC.CFG").value_or("<none>"); }

  ScriptedUiPort ui;
  XtMachine machine{"[Settings]\nATCSafeMargin=1.25\n"};
};

TEST_F(FourStationTest, TheFileRoundTripsByteForByteAndReadsHexAndOctalIntegers) {
  machine.WriteFile("ATC.CFG", FourStationFile("1"));
  CAtc4StationSim atc;
  atc.m_bEnabled = 1;
  ASSERT_TRUE(atc.Init());
  EXPECT_EQ(atc.m_pfnSequence, &four_station_sequence);
  // Array indices start at 0 and the file's labels at 1, so index 3 is the line X[4].
  EXPECT_EQ(atc.m_adStationX[3], 16);
  EXPECT_EQ(atc.m_adStationZ[0], -3.5);
  EXPECT_EQ(atc.m_dDZ, 0.75);
  EXPECT_EQ(atc.m_nDelayPressure, 3000u);
  EXPECT_EQ(atc.m_bDebugM6, 1);
  // The margin comes from the machine's [Settings], not from ATC.CFG.
  EXPECT_EQ(atc.m_dSafeMargin, 1.25);
  EXPECT_EQ(atc.ConfigText(), FourStationFile("1"));

  // "0x" reads as hexadecimal, a leading 0 as octal; flags become 0 or 1; written back decimal.
  std::string file = FourStationFile("7");
  // The counts are the lengths of the replaced texts, tab included. 0x1F4 is 500 and octal 0454 is
  // 4*64 + 5*8 + 4 = 300, the file's usual delays, so only the debug flag's 7, written back as 1,
  // differs from the plain file.
  file.replace(file.find("Delay Raise:\t500"), 16, "Delay Raise:\t0x1F4");
  file.replace(file.find("Delay Release:\t300"), 18, "Delay Release:\t0454");
  machine.WriteFile("ATC.CFG", file);
  CAtc4StationSim again;
  again.m_bEnabled = 1;
  ASSERT_TRUE(again.Init());
  EXPECT_EQ(again.m_nDelayRaise, 500u);
  EXPECT_EQ(again.m_nDelayRelease, 300u);
  EXPECT_EQ(again.ConfigText(), FourStationFile("1"));
  EXPECT_TRUE(Shown().empty());
}

TEST_F(FourStationTest, AFileThatCannotBeReadLeavesTheChangerNotEnabledAndSaysWhy) {
  const std::string path = (machine.folder / "ATC.CFG").string();
  std::string cutShort = FourStationFile();
  // Drops the last three settings together with the closing brace.
  cutShort.resize(cutShort.find("Pause LowPress"));
  const struct {
    const char* name;
    bool write;
    std::string content;
    std::vector<std::string> shown;
  } cases[] = {
      {"value block without its end", true, FourStationFile("0", "X[5]:\t\t\t1\n}"),
       {"ATC.CFG File is not valid.\nPlease restore from original.", "ATC Not Enabled"}},
      {"file cut short", true, cutShort,
       {"ATC.CFG File is not valid.\nPlease restore from original.", "ATC Not Enabled"}},
      {"no value block", true, "Settings for Automatic Tool Changer\nX[1]: 1\n", {"ATC Not Enabled"}},
      {"no file", false, "", {"Unable to open ATC Setup file '" + path + "'!", "ATC Not Enabled"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Clear();
    // Removes the previous case's file, without which the "no file" case would read a leftover.
    std::filesystem::remove(path);
    if (c.write) machine.WriteFile("ATC.CFG", c.content);
    CAtc4StationSim atc;
    atc.m_bEnabled = 1;
    EXPECT_FALSE(atc.Init());
    EXPECT_EQ(Shown(), c.shown);
  }
  // A disabled changer does not read its file.
  Clear();
  // The last case left no ATC.CFG behind, so an attempt to open it would show up as a message box.
  CAtc4StationSim disabled;
  EXPECT_TRUE(disabled.Init());
  EXPECT_TRUE(Shown().empty());
}

TEST_F(FourStationTest, AStationIsTaughtOnlyWhileItIsDownAndTheFileFollowsAtOnce) {
  std::string file = FourStationFile();
  // A reference other than 0 makes the stored Z differ from the taught one: -2 + -1 = -3.
  file.replace(file.find("Z Ref:\t\t\t0"), 10, "Z Ref:\t\t\t-1");
  machine.WriteFile("ATC.CFG", file);
  CAtc4StationSim atc;
  atc.m_bEnabled = 1;
  ASSERT_TRUE(atc.Init());

  atc.SetStation(1, true);
  std::string reason;
  EXPECT_FALSE(atc.CanSetStationLocation(1, &reason));
  EXPECT_EQ(reason, "Station must be down when its offset is set.");
  EXPECT_FALSE(atc.SetStationLocation(1, 20, 3, -2));
  // Two refusals but one box: CanSetStationLocation() only fills in the reason, while
  // SetStationLocation() shows it.
  EXPECT_EQ(Shown(), std::vector<std::string>{"Station must be down when its offset is set."});
  // A refused teach leaves both the file and the values in memory as they were.
  EXPECT_EQ(File(), file);
  EXPECT_EQ(atc.m_adStationX[1], 12);

  atc.SetStation(1, false);
  EXPECT_TRUE(atc.CanSetStationLocation(1, &reason));
  ASSERT_TRUE(atc.SetStationLocation(1, 20, 3, -2));
  EXPECT_EQ(atc.m_adStationZ[1], -3);  // taught Z plus the reference
  EXPECT_EQ(atc.m_bDirty, 0);
  EXPECT_EQ(File(), atc.ConfigText());
  EXPECT_NE(File().find("X[2]:\t\t\t20\n"), std::string::npos);
  EXPECT_NE(File().find("Z[2]:\t\t\t-3\n"), std::string::npos);
  EXPECT_FALSE(atc.SetStationLocation(4, 1, 1, 1));  // no fifth station
}

TEST_F(FourStationTest, UnsafeHardwareIsReportedBeforeARun) {
  machine.WriteFile("ATC.CFG", FourStationFile());
  CAtc4StationSim atc;
  atc.m_bEnabled = 1;
  ASSERT_TRUE(atc.Init());
  const std::string lower = "All Tool Stations must first be lowered\nand the Draw Bar must be Clamped.";
  const std::string restore = "You must restore the ATC Hardware\nto a SAFE STATE before continuing";

  // The result reads opposite to the name: true means the hardware is unsafe, false that all
  // stations are down and the drawbar is clamped. CheckReadyForRun() below answers the other way
  // round, false when a run must not start.
  EXPECT_FALSE(atc.CheckSafeState());
  atc.SetStation(2, true);
  EXPECT_TRUE(atc.CheckSafeState());
  EXPECT_FALSE(atc.CheckReadyForRun());
  // A station still up at the end of a run asks for the hardware to be restored.
  CtlCore core;
  atc.OnRunEnd(&core);
  EXPECT_EQ(atc.m_bUnsafeAtRunEnd, 1);
  EXPECT_TRUE(atc.CheckSafeState());
  atc.SetStation(2, false);
  // With every station down, an open drawbar alone is enough to fail the check.
  atc.SetDrawbar(true);
  EXPECT_TRUE(atc.CheckSafeState());
  // The flag records how the run ended, not the present state: it is cleared here although the
  // drawbar is still open.
  EXPECT_EQ(atc.m_bUnsafeAtRunEnd, 0);
  atc.SetDrawbar(false);
  EXPECT_FALSE(atc.CheckSafeState());
  EXPECT_EQ(Shown(), (std::vector<std::string>{lower, lower, restore, lower}));

  const double near[4] = {11.2, 0, 0, 0};
  // 11.25 equals station 1's X of 10 plus the 1.25 margin; a position exactly on that limit no
  // longer counts as near.
  const double far[4] = {11.25, 0, 0, 0};
  EXPECT_TRUE(atc.IsNearChanger(near));
  EXPECT_FALSE(atc.IsNearChanger(far));
}

}  // namespace
}  // namespace veld::test
