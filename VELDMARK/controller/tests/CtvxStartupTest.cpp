// Start-up, shut-down and the configuration block of the controller manager.

#include <gmock/gmock.h>

#include "CtvxFixture.h"

namespace veld::testing {
namespace {

using ::testing::ElementsAre;  // NOLINT

// Raises the caller's counter on construction and lowers it on destruction. A clone gets the same
// pointer, so the counter gives the number of evaluators alive across a block and its copies. The
// counter must outlive the last clone, because the destructor still writes through m_live.
class CountingEvaluator : public ADCRaw {
 public:
  explicit CountingEvaluator(int* live) : m_live(live) { ++*m_live; }
  ~CountingEvaluator() override { --*m_live; }
  ADCRaw* Clone() const override { return new CountingEvaluator(m_live); }

 private:
  int* m_live;
};

TEST(CtvxAxisMap, RepeatedAndOutOfRangeEntriesBecomeAPermutation) {
  struct Case {
    std::vector<int> in;
    std::vector<int> out;
  };
  // The expected maps fit two steps: an entry above 7 becomes 0, then each later repeat takes the
  // lowest number found nowhere in the map. For 9 9 1 0 2 3 4 5, both nines turn to 0 and the
  // first stays; 6 and 7 are missing, so the second becomes 6 and the 0 in fourth place becomes 7.
  const Case cases[] = {
      {{1, 1, 2, 9, 4, 5, 6, 7}, {1, 3, 2, 0, 4, 5, 6, 7}},
      {{0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 2, 3, 4, 5, 6, 7}},
      {{7, 7, 7, 7, 7, 7, 7, 7}, {7, 0, 1, 2, 3, 4, 5, 6}},
      {{9, 9, 1, 0, 2, 3, 4, 5}, {0, 6, 1, 7, 2, 3, 4, 5}},
      {{3, 2, 1, 0, 7, 6, 5, 4}, {3, 2, 1, 0, 7, 6, 5, 4}},
  };
  for (const auto& c : cases) {
    std::uint8_t map[8];
    for (int i = 0; i < 8; ++i) map[i] = static_cast<std::uint8_t>(c.in[i]);
    CTVX::MakeAxisMapPermutation(map);
    std::vector<int> got(map, map + 8);
    EXPECT_EQ(got, c.out);
  }
}

// Init(1) is the first stage, and it repairs the profile's map in the same way as the direct call
// above. TVXCtlType=3 fixes the card type, so the outcome does not hang on the driver probe.
TEST_F(CtvxTest, FirstStageReadsTheAxisMapFromTheProfile) {
  WriteProfile("[Settings]\nTVXCtlType=3\n[TVXConfig]\nAxisMap=1 1 2 9 4 5 6 7\n");
  CTVX tvx(&services_);
  ASSERT_EQ(tvx.Init(1), 1);
  EXPECT_THAT(MapOf(tvx), ElementsAre("1", "3", "2", "0", "4", "5", "6", "7"));
  EXPECT_TRUE(Logged("CTVX::Init (First = 1)"));
}

TEST_F(CtvxTest, NoCardDriverRunningGivesTheIsaCardOnTheInProcessPath) {
  WriteProfile("[Settings]\n");
  CTVX tvx(&services_);
  ASSERT_EQ(tvx.Init(1), 1);
  EXPECT_EQ(tvx.m_iCtlType, 1);
  // One start builds one kind of wrapper, so both factories are checked: the one that must be
  // called and the one that must not.
  EXPECT_TRUE(services_.Called("CreateInProcessWrapper"));
  EXPECT_FALSE(services_.Called("CreateControlWrapper"));
  EXPECT_EQ(services_.wrapper->CallsOf({"Connect"}), std::vector<std::string>{"Connect(1,800)"});
  EXPECT_TRUE(Logged("Default Tavrix Type determined to be Tavrix PC"));
  EXPECT_TRUE(Logged(" > Versions = 0x0"));
}

TEST_F(CtvxTest, OnlyTheSecondGenerationDriverGivesTheVev2OnTheControlPath) {
  WriteProfile("[Settings]\n");
  services_.drivers["TVXPCI2"] = DriverState::kRunning;
  CTVX tvx(&services_);
  ASSERT_EQ(tvx.Init(1), 1);
  EXPECT_EQ(tvx.m_iCtlType, 3);
  EXPECT_TRUE(services_.Called("CreateControlWrapper"));
  EXPECT_FALSE(services_.Called("CreateInProcessWrapper"));
  EXPECT_TRUE(Logged(" > TVXPCI2 Driver running"));
  EXPECT_TRUE(Logged("Default Tavrix Type determined to be Tavrix VEV2"));
}

// Each row sets what the probe finds and gives the type it must lead to. In these rows types 0 and
// 1 end on the in-process path and types 2, 3 and 4 on the control path, with m_bUseCANOpen set
// for type 4 alone.
TEST_F(CtvxTest, DriverProbeChoosesTypeAndPath) {
  struct Case {
    const char* name;
    std::map<std::string, DriverState> drivers;
    int generation;
    int openError;
    const char* profile;
    int type;
    bool controlPath;
    bool canOpen;
  };
  // The generation decides where the card driver is running: 2 gives type 3 and 1 gives type 2. A
  // driver that is only present leaves type 1, just as an empty list does, whereas a list that
  // cannot be opened gives type 2. UseCANOpen=1 lifts a probed type 3 to 4.
  const Case cases[] = {
      {"first generation driver", {{"TVXPCI", DriverState::kRunning}}, 0, 0, "", 0, false, false},
      {"first generation, Vorn5", {{"TVXPCI", DriverState::kRunning}}, 0, 0, "Vorn5=1\n", 2, true, false},
      {"card driver, generation 2", {{"TavrixPci", DriverState::kRunning}}, 2, 0, "", 3, true, false},
      {"card driver, generation 1", {{"TavrixPci", DriverState::kRunning}}, 1, 0, "", 2, true, false},
      {"card driver only present", {{"Tavrix Pci", DriverState::kPresent}}, 2, 0, "", 1, false, false},
      {"driver list unavailable", {}, 0, 5, "", 2, true, false},
      {"VEV2 with CANopen", {{"TVXPCI2", DriverState::kRunning}}, 0, 0, "UseCANOpen=1\n", 4, true, true},
      {"fixed type 4", {}, 0, 0, "TVXCtlType=4\n", 4, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh services for each row keep the recorded calls and driver states of one start out of
    // the next. The log belongs to the fixture instead, which is why the messages of two rows can
    // be checked after the loop.
    RecordingServices services;
    services.drivers = c.drivers;
    services.generation = c.generation;
    services.openError = c.openError;
    WriteProfile(std::string("[Settings]\n") + c.profile);
    CTVX tvx(&services);
    ASSERT_EQ(tvx.Init(1), 1);
    EXPECT_EQ(tvx.m_iCtlType, c.type);
    EXPECT_EQ(services.Called("CreateControlWrapper"), c.controlPath);
    EXPECT_EQ(tvx.m_bUseCANOpen != 0, c.canOpen);
    EXPECT_EQ(services.wrapper->CallsOf({"Connect"}),
              std::vector<std::string>{"Connect(" + std::to_string(c.type) + ",800)"});
  }
  EXPECT_TRUE(Logged("Error (5) opening SCManager"));
  EXPECT_TRUE(Logged("Overriding VEV2 CtlType to use VEV2-CANOpen"));
}

// Three starts in a row, each with its own CTVX, so what one start knows of the last has to come
// from the stored LastCtlType. The first finds no type, the second finds 3 again, and the third
// finds 3 while the profile now asks for 2.
TEST_F(CtvxTest, ChangingTheCardTypeBetweenStartsForcesTheFirmwareLoad) {
  WriteProfile("[Settings]\nTVXCtlType=3\n");
  {
    CTVX tvx(&services_);
    ASSERT_EQ(tvx.Init(1), 1);
    EXPECT_TRUE(services_.Called("ReloadFirmware"));  // no type remembered yet
  }
  // Without this, the ReloadFirmware call of the first start would still be in the list and the
  // check for its absence would fail.
  services_.calls.clear();
  {
    const std::uint64_t before = clock_.NowMs();
    CTVX tvx(&services_);
    ASSERT_EQ(tvx.Init(1), 1);
    EXPECT_FALSE(services_.Called("ReloadFirmware"));
    EXPECT_TRUE(services_.Called("FirmwareAlive"));
    EXPECT_EQ(tvx.m_bFirmwareReset, 0);
    // Skipping the reload costs no time on the test clock; the reload in the next block moves it
    // by exactly 2000 ms.
    EXPECT_EQ(clock_.NowMs(), before);
  }
  services_.calls.clear();
  WriteProfile("[Settings]\nTVXCtlType=2\n");
  {
    const std::uint64_t before = clock_.NowMs();
    CTVX tvx(&services_);
    ASSERT_EQ(tvx.Init(1), 1);
    EXPECT_TRUE(services_.Called("ReloadFirmware"));  // although the controller answers
    EXPECT_EQ(tvx.m_bFirmwareReset, 1);
    EXPECT_EQ(clock_.NowMs() - before, 2000u);
  }
  // The new type is stored once the reload is done, so a further start with type 2 would count as
  // unchanged.
  EXPECT_EQ(GetAppProfile().GetProfileInt("Settings", "LastCtlType", -1), 2);
}

TEST_F(CtvxTest, ForceResetKeysAndDeadFirmwareReload) {
  // A stored type that differs from the configured one is itself a cause for a reload. Storing 3
  // beside TVXCtlType=3 takes that cause away and leaves the one named in each row.
  GetAppProfile().WriteProfileInt("Settings", "LastCtlType", 3);
  struct Case {
    const char* name;
    const char* profile;
    bool keys;
    bool alive;
  };
  const Case cases[] = {
      {"ForceReset", "ForceReset=1\n", false, true},
      {"Alt+Ctrl+Shift", "", true, true},
      {"firmware not alive", "", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingServices services;
    services.keysDown = c.keys;
    services.alive = c.alive;
    WriteProfile(std::string("[Settings]\nTVXCtlType=3\n") + c.profile);
    CTVX tvx(&services);
    ASSERT_EQ(tvx.Init(1), 1);
    EXPECT_TRUE(services.Called("ReloadFirmware"));
    // The default of 7 tells a stored 0 from a missing key. Two of the rows never set ForceReset,
    // so the 0 there was written by the start itself; for the first row it means that the request
    // works once and is then used up.
    EXPECT_EQ(GetMachineSettings().GetMachineInt("ForceReset", 7), 0);
  }
}

TEST_F(CtvxTest, FailuresEndTheFirstStage) {
  WriteProfile("[Settings]\nTVXCtlType=3\n");
  {
    RecordingServices services;
    services.connectResult = -1;
    CTVX tvx(&services);
    EXPECT_EQ(tvx.Init(1), 0);
    // A failed connection ends the stage before the firmware is touched.
    EXPECT_FALSE(services.Called("ReloadFirmware"));
  }
  {
    RecordingServices services;
    services.reloadOk = false;
    CTVX tvx(&services);
    EXPECT_EQ(tvx.Init(1), 0);
    // The type is stored only after a successful reload. The default -1 coming back shows that
    // nothing was remembered, so the next start will load the firmware again.
    EXPECT_EQ(GetAppProfile().GetProfileInt("Settings", "LastCtlType", -1), -1);
  }
  {
    // No in-process library available: a clear failure, not a crash.
    struct NoLibrary : RecordingServices {
      std::unique_ptr<ITVXWrapper> CreateInProcessWrapper() override { return nullptr; }
    } services;
    // Type 1 takes the in-process path and so reaches the factory that returns null; type 3 would
    // ask for the control wrapper instead.
    WriteProfile("[Settings]\nTVXCtlType=1\n");
    CTVX tvx(&services);
    EXPECT_EQ(tvx.Init(1), 0);
  }
}

TEST_F(CtvxTest, DaughterCardAxesNeedTheDaughterCard) {
  // With NumAxes=3 the axes in use are the first three map entries, 0, 1 and 4. The 4 lies beyond
  // 0 to 3 and brings in the daughter card: counts of 4 and 1 refuse the start, counts of 5 and 2
  // let it through.
  WriteProfile("[Settings]\nTVXCtlType=3\nNumAxes=3\n[TVXConfig]\nAxisMap=0 1 4 3 2 5 6 7\n");
  {
    services_.cardCounts = {4, 1};
    CTVX tvx(&services_);
    EXPECT_EQ(tvx.Init(1), 0);
    ASSERT_EQ(ui_.MessageBoxes().size(), 1u);
    EXPECT_EQ(ui_.MessageBoxes()[0].text,
              "Error: Machine configuration requires the Daughter Card option.\nUnable to proceed.");
    EXPECT_EQ(tvx.m_iOptions & kTvxOptionDaughterCard, 0);
    EXPECT_EQ(tvx.m_bSecondInputBank, 0);
  }
  {
    services_.cardCounts = {5, 2};
    CTVX tvx(&services_);
    EXPECT_EQ(tvx.Init(1), 1);
    EXPECT_NE(tvx.m_iOptions & kTvxOptionDaughterCard, 0);
    EXPECT_EQ(tvx.m_bSecondInputBank, 1);
  }
  {
    // A failed capability read is reported and counts as no daughter card.
    struct FailingCount : RecordingServices {
      std::unique_ptr<ITVXWrapper> CreateControlWrapper() override {
        auto w = RecordingServices::CreateControlWrapper();
        // The error code is set on the recording wrapper before CTVX receives it, so the
        // capability reads already fail during the first stage.
        wrapper->SetResult("getNumberOf", 7);
        return w;
      }
    } failing;
    CTVX tvx2(&failing);
    EXPECT_EQ(tvx2.Init(1), 0);
    // Two entries mean that the second read still takes place after the first has failed, and that
    // both failures are reported.
    EXPECT_EQ(failing.wrapper->Errors(), (std::vector<std::int32_t>{7, 7}));
  }
}

TEST_F(CtvxTest, SettingsOfTheFirstStage) {
  WriteProfile(
      "[Settings]\nTVXCtlType=3\nBoardAddress=816\nNumAxes=4\nDumpDebug=1\nOptions=0x18\n"
      "AutoAmpsOffTime(secs)=30\n");
  {
    CTVX tvx(&services_);
    ASSERT_EQ(tvx.Init(1), 1);
    EXPECT_EQ(tvx.m_wBoardAddress, 816);
    EXPECT_EQ(tvx.NumAxes(), 4);
    // Equal to NumAxes here because the spindle takes no axis. The next test has a spindle that
    // does, and 3 axes become 4.
    EXPECT_EQ(tvx.NumAllAxes(), 4);
    EXPECT_EQ(tvx.m_iMode, kTvxModeDumpDebug);
    EXPECT_EQ(tvx.m_iAutoAmpsOffTime, 0);  // read only with KeepDrivesEnabled
  }
  WriteProfile("[Settings]\nTVXCtlType=3\nKeepDrivesEnabled=1\nAutoAmpsOffTime(secs)=30\n");
  {
    CTVX tvx(&services_);
    ASSERT_EQ(tvx.Init(1), 1);
    EXPECT_EQ(tvx.m_iMode, kTvxModeKeepDrivesEnabled);
    EXPECT_EQ(tvx.m_iAutoAmpsOffTime, 30);
  }
  WriteProfile("[Settings]\nTVXCtlType=3\nKeepDrivesEnabled=1\nAutoAmpsOffTime(secs)=-4\n");
  {
    CTVX tvx(&services_);
    ASSERT_EQ(tvx.Init(1), 1);
    // A negative time is stored as 0, even with KeepDrivesEnabled set.
    EXPECT_EQ(tvx.m_iAutoAmpsOffTime, 0);
  }
}

TEST_F(CtvxTest, ServoSpindleAxisCountsAndShiftsTheMap) {
  services_.spindleUsesAxis = 1;
  WriteProfile("[Settings]\nTVXCtlType=3\nNumAxes=3\n[TVXConfig]\nAxisMap=0 1 2 5 3 4 6 7\nKP=1 1 1 0 2\n");
  CTVX tvx(&services_);
  ASSERT_EQ(tvx.Init(1), 1);
  EXPECT_EQ(tvx.NumAllAxes(), 4);
  // Entries 4 to 6 moved one place to the front, the last two kept.
  EXPECT_THAT(MapOf(tvx), ElementsAre("0", "1", "2", "3", "4", "6", "5", "7"));
}

// A negative fSPU marks a reversed axis. The second stage, Init(0), makes the value positive and
// sets a flag instead. fSPU is indexed by logical axis and bAxisReversed by physical axis, so the
// map swaps 0 and 1 to tell the two apart.
TEST_F(CtvxTest, SecondStageReversesAxesAndSendsTheConfiguration) {
  WriteProfile("[Settings]\nTVXCtlType=3\n[TVXConfig]\nAxisMap=1 0 2 3 4 5 6 7\n");
  services_.configResult = 1;
  CTVX tvx(&services_);
  ASSERT_EQ(tvx.Init(1), 1);
  TVXConfigBlock block;
  block.fSPU[0] = -2000.0f;
  block.fSPU[1] = 1000.0f;
  block.fSPU[2] = -500.0f;
  // The block has to be in place before Init(0), which changes it there and then sends it.
  tvx.SetConfig(block);
  services_.calls.clear();
  EXPECT_EQ(tvx.Init(0), 1);
  // The configuration's system stops end the support program, which then runs again.
  EXPECT_EQ(services_.calls, (std::vector<std::string>{"StartSupportApp", "Config", "RunSupportAppAgain"}));
  EXPECT_FLOAT_EQ(tvx.Config().fSPU[0], 2000.0f);
  EXPECT_FLOAT_EQ(tvx.Config().fSPU[2], 500.0f);
  // By physical axis: logical 0 is physical 1.
  EXPECT_EQ(tvx.Config().bAxisReversed[1], 1);
  // Logical axis 1 has a positive fSPU of 1000 and maps to physical 0, so this flag stays clear.
  EXPECT_EQ(tvx.Config().bAxisReversed[0], 0);
  EXPECT_EQ(tvx.Config().bAxisReversed[2], 1);

  // The result of Config decides the result of the second stage, which can be run again on the
  // same object.
  services_.configResult = 0;
  EXPECT_EQ(tvx.Init(0), 0);
}

TEST_F(CtvxTest, ShutdownHaltsSwitchesOffDisconnectsAndSavesTheOffset) {
  WriteProfile("[Settings]\nTVXCtlType=3\n");
  CTVX tvx(&services_);
  ASSERT_EQ(tvx.Init(1), 1);
  TVXConfigBlock block;
  block.iOutMap[105] = 5;  // controller output channel 5
  tvx.SetConfig(block);
  tvx.m_dMasterAxisOffset = 1.25;
  // Both recorders are emptied so that only the calls of Shutdown remain. They are separate lists:
  // the order of output and disconnect is checked, the place of the halt between them is not.
  services_.wrapper->ClearCalls();
  services_.calls.clear();
  EXPECT_EQ(tvx.Shutdown(), 1);
  EXPECT_EQ(services_.calls, std::vector<std::string>{"HaltMotion abort"});
  // Channels count from 1 in iOutMap and from 0 in setOUTx, so channel 5 becomes 4. The output has
  // to go off before Disconnect, while the controller can still be reached.
  EXPECT_EQ(services_.wrapper->Calls(), (std::vector<std::string>{"setOUTx(4,0)", "Disconnect()"}));
  // The offset is written under [TVXConfig], yet the current section must be Settings again
  // afterwards, since later reads by key alone depend on it.
  EXPECT_EQ(GetMachineSettings().GetMachineSection(), "Settings");
  EXPECT_NE(ReadProfile().find("[TVXConfig]"), std::string::npos);
  EXPECT_NE(ReadProfile().find("MasterAxisOffset=1.25"), std::string::npos);
}

// The spindle is requested by the constructor, so no Init is needed. SpindleType names the section
// that Technology is read from, as the row with Big shows; without it the section is Spindle.
TEST_F(CtvxTest, SpindleFactoryByTechnology) {
  struct Case {
    const char* profile;
    SpindleClass cls;
    int argument;
  };
  const Case cases[] = {
      {"", SpindleClass::kTVX, 1},
      {"[Spindle]\nTechnology=4\n", SpindleClass::kTVX, 0},
      {"[Spindle]\nTechnology=1\n", SpindleClass::kXT, 0},
      {"[Spindle]\nTechnology=2\n", SpindleClass::kXT45K, 0},
      {"[Settings]\nSpindleType=Big\n[Big]\nTechnology=3\n", SpindleClass::kXT45K, 1},
  };
  for (const auto& c : cases) {
    RecordingServices services;
    WriteProfile(c.profile);
    CTVX tvx(&services);
    ASSERT_EQ(services.spindleRequests.size(), 1u);
    EXPECT_EQ(services.spindleRequests[0].first, c.cls);
    EXPECT_EQ(services.spindleRequests[0].second, c.argument);
  }
  EXPECT_TRUE(ui_.MessageBoxes().empty());

  WriteProfile("[Spindle]\nTechnology=9\n");
  RecordingServices services;
  CTVX tvx(&services);
  ASSERT_EQ(ui_.MessageBoxes().size(), 1u);
  EXPECT_EQ(ui_.MessageBoxes()[0].text,
            "Warning: Unknown Spindle Technology specified: 9.\n\nCreating Open-loop Spindle");
  // An unknown technology ends in the same request as Technology=4, class kTVX with argument 0,
  // but with a warning. A missing setting gives argument 1 and no warning.
  EXPECT_EQ(services.spindleRequests[0].first, SpindleClass::kTVX);
  EXPECT_EQ(services.spindleRequests[0].second, 0);
}

TEST_F(CtvxTest, FirmwareNamesAndTheFileLogged) {
  EXPECT_STREQ(CTVX::FirmwareFileName(4), "TVXPCI2-CANOpen.CHX");
  // An unknown type still yields a usable file name and leaves only a log line, so callers do not
  // get a null pointer.
  EXPECT_STREQ(CTVX::FirmwareFileName(7), "TVXPC.OUT");
  EXPECT_TRUE(Logged("Unknown CtlType (7) - Can't determine Firmware"));
  EXPECT_STREQ(CTVX::CtlTypeName(7), "Unknown Type!");

  WriteProfile("[Settings]\nTVXCtlType=3\nApplication=C:\\fw\\Mine.CHX\n");
  CTVX tvx(&services_);
  ASSERT_EQ(tvx.Init(1), 1);
  // The Application setting takes the place of the name derived from the card type.
  EXPECT_TRUE(services_.Called("LogFirmwareFile C:\\fw\\Mine.CHX"));
}

TEST_F(CtvxTest, ConfigBlockCopiesOwnTheirEvaluatorsAndSetUpTheCoupledPair) {
  // Declared before tvx and so destroyed after it; the evaluator that tvx still owns lowers this
  // counter at the very end.
  int live = 0;
  WriteProfile("[Settings]\nTVXCtlType=3\n[TVXConfig]\nAxisMap=0 2 1 3 4 5 6 7\n");
  CTVX tvx(&services_);
  ASSERT_EQ(tvx.Init(1), 1);
  {
    TVXConfigBlock block;
    block.ADCEvaluators.emplace_back(new CountingEvaluator(&live));
    block.iMasterAxis = 1;
    block.iSlaveAxis = 2;
    block.dMasterSlaveRatio = -0.5;
    tvx.SetConfig(block);
    // One evaluator in block and one clone in tvx. Freeing the block's leaves 1, GetConfig clones
    // again to make 2, and the end of the scope destroys that copy, so 1 remains in tvx.
    EXPECT_EQ(live, 2);
    block.FreeEvaluators();
    EXPECT_EQ(live, 1);
    TVXConfigBlock copy;
    tvx.GetConfig(copy);
    EXPECT_EQ(live, 2);
  }
  EXPECT_EQ(live, 1);
  // The block names logical axes and the members hold physical ones: the map 0 2 1 turns master 1
  // into 2 and slave 2 into 1.
  EXPECT_EQ(tvx.m_iMasterAxis, 2);
  EXPECT_EQ(tvx.m_iSlaveAxis, 1);
  EXPECT_EQ(tvx.m_dMasterSlaveRatio, -0.5);
  EXPECT_TRUE(Logged("MasterSlave Enabled: Master = 2, Slave = 1, Ratio (S/M) = -0.5"));

  // A ratio within the tolerance couples nothing.
  CTVX other(&services_);
  TVXConfigBlock flat;
  flat.iMasterAxis = 0;
  flat.iSlaveAxis = 1;
  flat.dMasterSlaveRatio = 0.0000001;
  other.SetConfig(flat);
  EXPECT_EQ(other.m_iMasterAxis, -1);
}

}  // namespace
}  // namespace veld::testing

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/kernel/DeviceProtocol.h"

namespace veld::testing {
namespace {

// Takes each driver through three states: unregistered is absent, registered without a listener is
// present, and registered with a listening socket is running.
TEST(CtvxDriverQuery, CardDriverIsPresentWhenRegisteredAndRunningWhenItsSocketAnswers) {
  CTVXServices services;
  EXPECT_EQ(services.QueryDriver("TVXPCI"), DriverState::kAbsent);
  EXPECT_EQ(services.QueryDriver("TVXPCI2"), DriverState::kAbsent);
  EXPECT_EQ(services.QueryDriver("TavrixPci"), DriverState::kAbsent);

  // The name asked for and the driver service behind it: the older cards' driver is its stand-in.
  const std::pair<const char*, const char*> drivers[] = {{"TavrixPci", "TavrixPci"}, {"TVXPCI", "TavrixNT"}};
  for (const auto& [name, service] : drivers) {
    const std::string interfaceClass = "{5A1C0E21-7D3B-4C55-9E0F-2B8D6A4C1E01}";
    // The program path does not exist, and registration alone is still enough for kPresent.
    ASSERT_TRUE(vm::kernel::RegisterDriverService(service, interfaceClass, "/nonexistent/driver"));
    EXPECT_EQ(services.QueryDriver(name), DriverState::kPresent) << name;

    const auto path = vm::kernel::DriverSocketPath(service);
    ASSERT_FALSE(path.empty());
    std::filesystem::create_directories(path.parent_path());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts zeroed and the last byte is left out of the copy, so the path stays
    // terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // A bound stream socket refuses connections until it listens, so the driver would not count as
    // running without this.
    ASSERT_EQ(::listen(fd, 4), 0);
    EXPECT_EQ(services.QueryDriver(name), DriverState::kRunning) << name;
    EXPECT_EQ(services.QueryDriver("Tavrix Pci"), DriverState::kAbsent);
    EXPECT_EQ(services.QueryDriver("TVXPCI2"), DriverState::kAbsent);
    ::close(fd);
    // Closing the descriptor leaves the socket file behind, and a later bind to the same path
    // would fail on it.
    std::filesystem::remove(path);
    vm::kernel::UnregisterDriverService(service, interfaceClass);
  }
}

}  // namespace
}  // namespace veld::testing
