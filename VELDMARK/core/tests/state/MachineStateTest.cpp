/*
 * Checks how the core's settings and state travel between the machine files and memory. A test
 * writes a profile, sometimes a configuration file too, calls ctl_init and compares the fields of
 * the core; the saving tests then change fields, save and load again. Refused files and values are
 * recognised by the failed start and by the text of the message box. Macro variables take another
 * way, through the application profile, and are written back when the core is freed.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <string>

#include "StateFixture.h"
#include "VELDMARK/core/AppProfile.h"
#include "VELDMARK/core/Folders.h"
#include "VELDMARK/core/NcVarMap.h"
#include "VELDMARK/core/PosPublisher.h"

namespace veld::test {
namespace {

// Bit 100, for example, is bit 4 of word 3.
bool Bit(const Bits512& set, int bit) { return (set.w[bit >> 5] >> (bit & 31)) & 1u; }

using MachineConfigTest = MachineFolderTest;

TEST_F(MachineConfigTest, MissingKeysReadTheirDefaults) {
  WriteProfile("[Settings]\nDesc=Bench mill\n");
  ASSERT_TRUE(ctl_init(&core, kCtlTypeSimulation));
  EXPECT_EQ(core.description, "Bench mill");
  EXPECT_EQ(core.axisCount, 3);
  EXPECT_STREQ(core.axisLetters, "XYZ");
  EXPECT_DOUBLE_EQ(core.feeds.rapidFeed, 80);
  EXPECT_DOUBLE_EQ(core.feeds.maxFeed, 50);
  EXPECT_DOUBLE_EQ(core.feeds.minDist, 0.00025);
  EXPECT_DOUBLE_EQ(core.defaultRunFeed, 10);
  EXPECT_DOUBLE_EQ(core.defaultLFactor, -1);
  EXPECT_DOUBLE_EQ(core.rotaryFactor, 50);
  EXPECT_EQ(core.capabilities.load(), 3u);
  EXPECT_EQ(core.ioCapabilities, 255);
  EXPECT_EQ(core.motionNodeLimit, 1);
  EXPECT_DOUBLE_EQ(core.arcResolution, 5);
  EXPECT_DOUBLE_EQ(core.returnDistance, 0);
  EXPECT_DOUBLE_EQ(core.partRadius, 0);
  EXPECT_EQ(core.toolLengthNoOffset, 0);
  // Axis 0 homes towards negative: its soft limits run from 0 to the stroke.
  EXPECT_EQ(core.axes[0].homeNegDir, 1);
  EXPECT_DOUBLE_EQ(core.axes[0].softLimNeg, 0);
  EXPECT_DOUBLE_EQ(core.axes[0].softLimPos, 6);
  // Axis 1 has the opposite range to axis 0, from minus the stroke to 0.
  EXPECT_DOUBLE_EQ(core.axes[1].softLimNeg, -6);
  EXPECT_DOUBLE_EQ(core.axes[1].softLimPos, 0);
  EXPECT_EQ(core.coordSysCount, 6);
  // One entry more than there are systems: they count from 1, so that `CS1` is stored at index 1,
  // and index 0 stands apart.
  ASSERT_EQ(core.coordSystems.size(), 7u);
  // Z homes first, then X, then Y.
  EXPECT_EQ(core.homingOrder[0], 2);
  EXPECT_EQ(core.homingOrder[1], 0);
  EXPECT_EQ(core.homingOrder[2], 1);
  EXPECT_DOUBLE_EQ(core.homingFeeds[0], 25);
  EXPECT_EQ(core.refPointDelay, 3000);
  EXPECT_DOUBLE_EQ(core.maxSpindleSpeed, 5400);
  EXPECT_EQ(core.spindleSection, "Spindle");
  ASSERT_EQ(core.toolOffsets.size(), 200u);
  // The default quadrant tables of a 3-axis machine, the rest zero.
  EXPECT_EQ(core.feeds.quadrantAxes[0], 3);
  EXPECT_EQ(core.feeds.quadrantAxes[14], 3);
  EXPECT_EQ(core.feeds.quadrantAxes[15], 0);
  // 19 from the default `Flags` keeps none of its bits.
  EXPECT_EQ(ctl_status(&core) & kStPersistedMask, 0u);
}

// Loading by itself and the full start must both refuse the file, for each of the three counts.
TEST_F(MachineConfigTest, ACountOfZeroFailsTheLoadAndTheStart) {
  for (const char* key : {"NumAxes", "NumInputs", "NumOutputs"}) {
    WriteProfile(std::string("[Settings]\n") + key + "=0\n");
    EXPECT_FALSE(ctl_load_machine_config(&core)) << key;
    EXPECT_FALSE(ctl_init(&core, kCtlTypeSimulation)) << key;
  }
}

TEST_F(MachineConfigTest, ValuesOutsideTheirRangeAreRefusedNamingTheKey) {
  struct Case {
    const char* line;
    const char* key;  // null: accepted
  };
  // Where a limit matters, both sides are tried: 512 buffered moves pass and 513 fail, a rapid
  // feed of 0.5 passes and 0 fails. Text, infinity and NaN count as out of range, while a negative
  // return distance is allowed.
  const Case cases[] = {
      {"RapidFeed=-10", "RapidFeed"},   {"RapidFeed=0", "RapidFeed"},         {"RapidFeed=abc", "RapidFeed"},
      {"RapidFeed=inf", "RapidFeed"},   {"MaxMovesBuffered=-1", "MaxMovesBuffered"},
      {"MaxMovesBuffered=0", "MaxMovesBuffered"}, {"MaxMovesBuffered=513", "MaxMovesBuffered"},
      {"MaxFeed=0", "MaxFeed"},         {"MinFeed=-1", "MinFeed"},             {"MinDist=-0.001", "MinDist"},
      {"RapidFeed=0.5", nullptr},       {"MaxMovesBuffered=512", nullptr},    {"MinFeed=0", nullptr},
      {"MinDist=0", nullptr},
      {"ArcResolution=0", "ArcResolution"}, {"ArcResolution=-5", "ArcResolution"},
      {"ArcResolution=361", "ArcResolution"}, {"ArcResolution=nan", "ArcResolution"},
      {"PartRadius=-1", "PartRadius"},      {"ReturnDistance=1e9", "ReturnDistance"},
      {"ArcResolution=0.5", nullptr},       {"PartRadius=0", nullptr},            {"ReturnDistance=-0.25", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    WriteProfile(std::string("[Settings]\nNumAxes=3\n") + c.line + "\n");
    // The boxes pile up over all cases, so each case compares with the number before its own
    // start.
    const std::size_t before = ui.MessageBoxes().size();
    const bool started = ctl_init(&core, kCtlTypeSimulation);
    if (c.key == nullptr) {
      EXPECT_TRUE(started);
      EXPECT_EQ(ui.MessageBoxes().size(), before);
      continue;
    }
    EXPECT_FALSE(started);
    // Exactly one box per refused value. An ASSERT is used because the next line reads the last
    // box.
    ASSERT_EQ(ui.MessageBoxes().size(), before + 1);
    const std::string text = ui.MessageBoxes().back().text;
    // The message has to repeat key and value as written, for example "value RapidFeed=-10 is out
    // of range".
    EXPECT_NE(text.find(std::string("value ") + c.line + " is out of range"), std::string::npos) << text;
  }
}

TEST_F(MachineConfigTest, AFileThatIsNoSettingsFileIsReportedAndNeverWritten) {
  std::string garbage(4096, '\0');
  // A fixed seed makes the bytes the same on each run, so a failure can be repeated. The unsigned
  // arithmetic wraps by definition.
  unsigned seed = 12345;
  for (char& c : garbage) {
    seed = seed * 1103515245u + 12345u;
    // Takes the middle bits, because the low bits of such a generator repeat after a short cycle.
    c = static_cast<char>(seed >> 16);
  }
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
  };
  // Opening a FIFO for reading normally blocks until a writer appears, so that case also shows
  // that the start comes back at all.
  const Case cases[] = {
      {"random bytes", [&](const std::filesystem::path& p) { std::ofstream(p, std::ios::binary) << garbage; }},
      {"a folder", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); }},
      {"a FIFO", [](const std::filesystem::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case before may have left a folder or a FIFO at this path, so it is cleared whatever its
    // kind.
    std::filesystem::remove_all(ProfilePath());
    c.make(ProfilePath());
    const std::size_t before = ui.MessageBoxes().size();
    EXPECT_FALSE(ctl_init(&core, kCtlTypeSimulation));
    ASSERT_EQ(ui.MessageBoxes().size(), before + 1);
    EXPECT_NE(ui.MessageBoxes().back().text.find(ProfilePath().string()), std::string::npos)
        << ui.MessageBoxes().back().text;
    // Nothing is written into it, whatever tries.
    EXPECT_EQ(GetMachineSettings().WriteMachineInt("Units", 1), 0);
    // Only a regular file can be read back and compared; reading the FIFO here could hang the
    // test.
    if (std::filesystem::is_regular_file(ProfilePath())) {
      EXPECT_EQ(Profile(), garbage);
    }
  }
  // The same bytes in the generated configuration file are refused the same way.
  std::filesystem::remove_all(ProfilePath());
  // With a valid profile in place, the refusal below can only come from the configuration file.
  WriteProfile("[Settings]\nNumAxes=3\n");
  WriteConfig(garbage);
  EXPECT_FALSE(ctl_init(&core, kCtlTypeSimulation));
  EXPECT_NE(ui.MessageBoxes().back().text.find("TestCtl.cfg"), std::string::npos);
}

TEST_F(MachineConfigTest, MoreThanFourAxesUseTheFirstFour) {
  WriteProfile("[Settings]\nNumAxes=6\n[CoordSys]\nNumCoordSys=-2\nCurrent=9\n");
  ASSERT_TRUE(ctl_init(&core, kCtlTypeSimulation));
  EXPECT_EQ(core.axisCount, 4);
  // The default letters run on from X in ASCII order, and three places after X comes the bracket.
  EXPECT_STREQ(core.axisLetters, "XYZ[");
  EXPECT_EQ(core.coordSysCount, 0);
  // Even with a negative count, taken as 0, the entry at index 0 remains.
  EXPECT_EQ(core.coordSystems.size(), 1u);
  EXPECT_EQ(core.currentCoordSys, 0);  // outside the table
  // The fourth axis: the machine's feed limits give way to its own, in rotary units.
  EXPECT_DOUBLE_EQ(core.axes[3].maxFeed, 7560.0 / 50.0);
  EXPECT_DOUBLE_EQ(core.axes[3].minFeed, 0.0);
}

TEST_F(MachineConfigTest, ProfileKeysWinOverTheConfigurationFile) {
  WriteConfig("[Settings]\nRapidFeed=120\nMaxFeed=70\n[Axis1]\nStroke=12\n");
  WriteProfile("[Settings]\nRapidFeed=100\nFlags=16384\nEnableATC=1\nCapabilities=0x43\n");
  ASSERT_TRUE(ctl_init(&core, kCtlTypeSimulation));
  EXPECT_DOUBLE_EQ(core.feeds.rapidFeed, 100);
  // `MaxFeed` stands only in the configuration file, so its value comes through; `RapidFeed`
  // stands in both and the profile's 100 wins.
  EXPECT_DOUBLE_EQ(core.feeds.maxFeed, 70);
  EXPECT_DOUBLE_EQ(core.axes[1].stroke, 12);
  // The soft limit follows the stroke from the other file: 12 gives -12.
  EXPECT_DOUBLE_EQ(core.axes[1].softLimNeg, -12);
  // The running bit of a stored status word does not make the machine run after a load.
  EXPECT_EQ(ctl_status(&core) & kStRunning, 0u);
  EXPECT_EQ(core.capabilities.load(), 0x43u);
}

TEST_F(MachineConfigTest, InputAndOutputMapsAndValidSets) {
  WriteProfile(
      "[Settings]\nNumInputs=10\nValidOUT7=600 17 0x20\nValidIN0=-3 5\n"
      "[INPUT0]\nDesc=Door\nOnDesc=Open\nOffDesc=Closed\n"
      "[INPUT3]\nDesc=Ignored\nIgnore=1\n"
      "[INPUT4]\nMapTo=9\n"
      "[INPUT42]\nDesc=A description longer than sixteen\nMapTo=100\nTBBtn=-1\n"
      "[OUTPUT2]\nDesc=Coolant\nReset=1\nControlInput=4\n");
  ASSERT_TRUE(ctl_init(&core, kCtlTypeSimulation));
  // Ten inputs still read fifty sections; only described, not ignored ones become entries.
  ASSERT_EQ(core.inputMap.size(), 2u);
  EXPECT_EQ(ctl_get_input_bit(&core, 0), 0);
  // The argument is an index into the map, not an input number. Entry 1 comes from section 42 and
  // answers with its `MapTo` bit; an index past the end gives -1.
  EXPECT_EQ(ctl_get_input_bit(&core, 1), 100);
  EXPECT_EQ(ctl_get_input_bit(&core, 2), -1);
  EXPECT_STREQ(ctl_input_name(&core, 0), "Door");
  EXPECT_STREQ(ctl_input_state_text(&core, 0, true), "Open");
  EXPECT_STREQ(ctl_input_state_text(&core, 0, false), "Closed");
  // The names are looked up by bit, here the mapped 100, and are cut to 16 characters.
  EXPECT_STREQ(ctl_input_name(&core, 100), "A description lo");
  // A bit without an entry gets a general name, and an entry without state texts gets ON.
  EXPECT_STREQ(ctl_input_name(&core, 7), "Input");
  EXPECT_STREQ(ctl_input_state_text(&core, 100, true), "ON");
  EXPECT_EQ(ctl_count_mapped_inputs(&core), 1);  // image -1 is not shown
  EXPECT_TRUE(Bit(core.validInputs, 100));
  // Comes from `ValidIN0`, whose other value, -3, is dropped.
  EXPECT_TRUE(Bit(core.validInputs, 5));
  // Section 4 maps to bit 9 but has no description, so it adds nothing to the valid set.
  EXPECT_FALSE(Bit(core.validInputs, 9));
  ASSERT_EQ(core.outputMap.size(), 1u);
  EXPECT_EQ(core.outputMap[0].controlInput, 4);
  EXPECT_TRUE(Bit(core.resetOutputs, 2));
  EXPECT_STREQ(ctl_output_name(&core, 2), "Coolant");
  // ValidOUT7 holding 600, 17 and 0x20: 17 and 32 only.
  EXPECT_TRUE(Bit(core.validOutputs, 17));
  EXPECT_TRUE(Bit(core.validOutputs, 32));
  // Not listed in `ValidOUT7`; the described section alone makes the output valid.
  EXPECT_TRUE(Bit(core.validOutputs, 2));
  EXPECT_FALSE(Bit(core.validOutputs, 18));
}

TEST_F(MachineConfigTest, IndicatorImagesFromBitmapsOffsetByTheirFirstIndex) {
  WriteProfile(
      "[INPUT0]\nDesc=A\nTBBtn=#300@2\n[INPUT1]\nDesc=B\nTBBtn=#300@-3\n"
      "[INPUT2]\nDesc=C\nTBBtn=missing.bmp@4\n[INPUT3]\nDesc=D\nTBBtn=7\n");
  ASSERT_TRUE(ctl_init(&core, kCtlTypeSimulation));
  ASSERT_EQ(core.inputMap.size(), 4u);
  // The bitmap's first index is 10 here: 10 + 2 = 12. For a negative offset the sign is kept for
  // the sum, so -3 gives -(10 + 3) = -13. The cast brings the sign back from the stored field.
  EXPECT_EQ(static_cast<int16_t>(core.inputMap[0].image), 12);
  EXPECT_EQ(static_cast<int16_t>(core.inputMap[1].image), -13);
  EXPECT_EQ(core.inputMap[2].image, 2);  // the file is missing: the section's number
  EXPECT_EQ(core.inputMap[3].image, 7);
  shell.resourceExists = false;
  ASSERT_TRUE(ctl_init(&core, kCtlTypeSimulation));
  // Without the resource, input 0 falls back to its section number, just as the missing file did
  // for input 2.
  EXPECT_EQ(core.inputMap[0].image, 0);
}

TEST_F(MachineConfigTest, SavedStateReadsBackAndOffsetsAreWrittenOnlyWhenChanged) {
  WriteProfile("[Settings]\nNumAxes=3\n[CoordSys]\nCS1=1 2 3\nCurrent=1\n");
  ASSERT_TRUE(ctl_init(&core, kCtlTypeSimulation));
  EXPECT_DOUBLE_EQ(core.coordSystems[1][1], 2);
  EXPECT_EQ(core.currentCoordSys, 1);
  core.axes[0].pos = 1.25;
  core.axes[2].softLimNeg = -3.5;
  core.g92Offset[1] = 0.5;
  core.coordSystems[2] = {4, 5, 6, 0};
  core.toolOffsets[5] = 1.5;
  core.toolOffsets[6] = 0.0000001;  // within the tolerance: not written
  core.statusWord.fetch_or(kStSoftLimits | kStRunning);
  // Tool offsets are written only while this flag is set, and the save clears it.
  ctl_set_pending_flags(&core, kPwOffsetsChanged, true);
  EXPECT_EQ(ctl_save_machine_state(&core), 1);
  EXPECT_EQ(core.pendingWork.load() & kPwOffsetsChanged, 0u);
  const std::string saved = Profile();
  EXPECT_NE(saved.find("Version=103"), std::string::npos);
  EXPECT_NE(saved.find("Offset5=1.5"), std::string::npos);
  EXPECT_EQ(saved.find("Offset6="), std::string::npos);
  EXPECT_NE(saved.find("CS2=4 5 6"), std::string::npos);
  // One value is written per axis, three in this profile.
  EXPECT_NE(saved.find("G92Offset=0 0.5 0"), std::string::npos);

  // A second save without a changed offset leaves the section as it is.
  GetMachineSettings().SetMachineSection("Offsets");
  // The 9 is put into the file behind the core's back. If the next save wrote the section again,
  // the 9 would be lost.
  GetMachineSettings().WriteMachineString("Offset5", "9");
  GetMachineSettings().SetMachineSection(nullptr);
  // Changed in memory without the pending flag, so the save has no reason to write it.
  core.toolOffsets[5] = 2.5;
  ctl_save_machine_state(&core);
  EXPECT_NE(Profile().find("Offset5=9"), std::string::npos);

  ASSERT_TRUE(ctl_init(&core, kCtlTypeSimulation));
  EXPECT_DOUBLE_EQ(core.axes[0].pos, 1.25);
  EXPECT_DOUBLE_EQ(core.axes[2].softLimNeg, -3.5);
  EXPECT_DOUBLE_EQ(core.g92Offset[1], 0.5);
  EXPECT_DOUBLE_EQ(core.coordSystems[2][2], 6);
  // The load takes the 9 from the file in place of the 2.5 left in memory.
  EXPECT_DOUBLE_EQ(core.toolOffsets[5], 9);
  EXPECT_NE(ctl_status(&core) & kStSoftLimits, 0u);
  EXPECT_EQ(ctl_status(&core) & kStRunning, 0u);
}

TEST_F(MachineConfigTest, CoordinateSystemNames) {
  struct Case {
    // The first six numbers give G54 to G59. From 6 on the name is U with two digits and n - 5, so
    // 17 gives U12.
    int n;
    const char* name;
  } cases[] = {{0, "G54"}, {5, "G59"}, {6, "U01"}, {17, "U12"}};
  char buffer[8];
  for (const Case& c : cases) EXPECT_STREQ(ctl_coord_sys_code(c.n, buffer), c.name) << c.n;
}

TEST_F(MachineConfigTest, MacroVariablesFiveHundredToFiveThirtyOneLiveInTheApplicationProfile) {
  std::filesystem::create_directories(GetDataFolder());
  CAppProfile& app = GetAppProfile();
  // A null key removes the whole section, so nothing from an earlier run is left to be read.
  app.WriteProfileString("MacroVars", nullptr, nullptr);
  app.WriteProfileString("MacroVars", "#500", "1.5");
  app.WriteProfileString("MacroVars", "#531", "-2");
  app.WriteProfileString("MacroVars", "#532", "7");
  ASSERT_TRUE(ctl_init(&core, kCtlTypeSimulation));
  double value = 0;
  EXPECT_TRUE(nc_var_get(&core.macroVars, 500, &value));
  EXPECT_DOUBLE_EQ(value, 1.5);
  EXPECT_FALSE(nc_var_get(&core.macroVars, 532, &value));
  // A failed lookup also sets the value to 0; it held 1.5 from the call before.
  EXPECT_DOUBLE_EQ(value, 0);
  nc_var_set(&core.macroVars, 510, 0.25);
  nc_var_set(&core.macroVars, 100, 3);  // a program variable: not kept
  // Setting a null text removes the variable, and its stored key must vanish too when the core is
  // freed.
  nc_var_set_text(&core.macroVars, 531, nullptr);
  std::string text;
  ASSERT_TRUE(core.macroVars.GetText(510, &text));
  EXPECT_EQ(text, "0.250000");
  // Freeing the core is what writes the variables back, so the checks of the profile have to come
  // after it.
  ctl_free(&core);
  // An untouched variable keeps its text as read, whereas 510, set as a number, is stored with six
  // decimals.
  EXPECT_EQ(app.GetProfileString("MacroVars", "#500", ""), "1.5");
  EXPECT_EQ(app.GetProfileString("MacroVars", "#510", ""), "0.250000");
  EXPECT_EQ(app.GetProfileString("MacroVars", "#531", "none"), "none");
  // Outside the kept range of 500 to 531, so the key that was in the file before is gone after the
  // write.
  EXPECT_EQ(app.GetProfileString("MacroVars", "#532", "none"), "none");
  EXPECT_EQ(app.GetProfileString("MacroVars", "#100", "none"), "none");
}

TEST_F(MachineConfigTest, SetPositionKeepsTheChangeInTheG92Share) {
  WriteProfile("[Axis0]\nPos=2\n[Axis1]\nPos=-1\n");
  ASSERT_TRUE(ctl_init(&core, kCtlTypeSimulation));
  core.totalOffset[0] = 0.5;
  core.g92Offset[0] = 0.25;
  const double wanted[4] = {1, 0, 0, 0};
  // X stands at 2 and shall read 1, so its total offset goes from 0.5 to 1. That change of 0.5 is
  // added to the G92 share: 0.25 + 0.5 = 0.75.
  ASSERT_TRUE(ctl_set_position(&core, wanted));
  EXPECT_DOUBLE_EQ(core.axes[0].pos - core.totalOffset[0], 1);
  EXPECT_DOUBLE_EQ(core.axes[1].pos - core.totalOffset[1], 0);
  EXPECT_DOUBLE_EQ(core.g92Offset[0], 0.75);
  double published[4];
  // The publisher must hold the new offsets as well, or its readers would go on with the old ones.
  core.publisher->GetOffsets(published);
  EXPECT_DOUBLE_EQ(published[0], core.totalOffset[0]);
  // The work offset is rebuilt from the G92 share and the coordinate system.
  core.coordSystems[1] = {0.125, 0, 0, 0};
  core.currentCoordSys = 1;
  ctl_apply_work_offset(&core);
  // 0.75 from G92 plus 0.125 from system 1 gives 0.875. The old total is replaced, not added to.
  EXPECT_DOUBLE_EQ(core.totalOffset[0], core.g92Offset[0] + 0.125);
}

TEST_F(MachineConfigTest, ReferencePointPrograms) {
  WriteProfile("[Settings]\nRefPtSet=G0Z0~G28\nRefPtCheck=\n");
  // The tilde separates the lines of a program in the profile; each line then ends with a carriage
  // return and a line feed.
  EXPECT_EQ(ctl_ref_point_program(&core, true, false), "G0Z0\r\nG28\r\n");
  EXPECT_EQ(ctl_ref_point_program(&core, false, false), "G27\r\n");
  // With the last argument true the result is fixed, and the text in `RefPtSet` is not used.
  EXPECT_EQ(ctl_ref_point_program(&core, true, true), "G28Q1\r\n");
  // Static, so that the lambda below can reach it without a capture.
  static std::string ran;
  ctl_services().steps.runTextLines = [](CtlCore*, const char* lines) {
    ran = lines;
    return 1;
  };
  EXPECT_TRUE(ctl_ref_point(&core, true, false));
  EXPECT_EQ(ran, "G0Z0\r\nG28\r\n");
  // The result of the text runner is passed on: 0 makes ctl_ref_point fail.
  ctl_services().steps.runTextLines = [](CtlCore*, const char*) { return 0; };
  EXPECT_FALSE(ctl_ref_point(&core, false, false));
}

}  // namespace
}  // namespace veld::test
