// The XT changer above the bytes: connection and the firmware check, the station-offset form, the
// settings download, the position windows, the safe state, the offline unit, the drawbar, the
// ready input after a command, the status and stop hooks and the settings file.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "RecordingXtLink.h"
#include "XtSettingsFile.h"
#include "XtTestChanger.h"
#include "VELDMARK/controller/CTVX.h"
#include "VELDMARK/controller/ITVXWrapper.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlDriverTable.h"
#include "VELDMARK/core/ScriptedUiPort.h"
#include "VELDMARK/core/UiPort.h"
#include "platform/sys/Clock.h"

namespace veld::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Waits (without a time-out of its own beyond a generous bound) until the condition holds.
bool Eventually(const std::function<bool()>& condition) {
  // The deadline uses the real steady clock on purpose. The fixture installs a manual clock for
  // the program's own time, which would not measure how long the test has really waited for
  // another thread.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::yield();
  }
  return true;
}

bool Input(CTVX& tvx, int n) { return Bits512_Test(&tvx.GetInputStateStruct(), n); }

// The download of the settings file of XtSettingsFile("0x7000") to a unit without settings.
std::vector<Bytes> Download(bool threeByteOffsets = true) {
  // The first byte is the command and the values follow with the low byte first. From the settings
  // file: KP 32 and KI 8, then KD 300 (0x012C) and IL 400 (0x0190), then VEL 50000 (0xC350) and
  // ACC 70000 (0x11170) in four bytes each, then OriginOffset 123.
  std::vector<Bytes> d = {{34, 0x20, 0, 8, 0}, {35, 0x2C, 1, 0x90, 1}, {36, 0x50, 0xC3, 0, 0},
                          {37, 0x70, 0x11, 1, 0}, {11, 123, 0}};
  for (int i = 0; i < 20; ++i) {
    // The file gives station i the offset i + 1 - 10, so station 0 has -9 (0xF7), station 9 has 0
    // and station 19 has 10.
    const auto offset = static_cast<std::uint8_t>(i + 1 - 10);
    if (threeByteOffsets) {
      // In the long form the offset is a signed 16-bit value. Its high byte repeats the sign: 0xFF
      // for the negative offsets of stations 0 to 8, 0 from station 9 on.
      d.push_back({38, static_cast<std::uint8_t>(i), offset, static_cast<std::uint8_t>(i + 1 < 10 ? 0xFF : 0)});
    } else {
      d.push_back({38, static_cast<std::uint8_t>(i), offset});
    }
  }
  return d;
}

std::vector<Bytes> Join(std::vector<Bytes> a, const std::vector<Bytes>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Every test starts with a valid ATC.CFG with the flags 0x7000 and a machine file that sets
// InPosWindow and nothing else. Tests that need another settings file overwrite it before they
// load.
class XtChangerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUiPort(&ui);
    machine.WriteFile("ATC.CFG", XtSettingsFile("0x7000"));
  }
  void TearDown() override { SetUiPort(nullptr); }

  std::vector<std::string> Shown() const {
    std::vector<std::string> texts;
    for (const auto& box : ui.MessageBoxes()) texts.push_back(box.text);
    return texts;
  }
  // The controller manager's service pass as far as the status hook goes: the changes of this
  // pass, then the hook under the I/O section.
  void ServicePass(CTVX& tvx, std::initializer_list<std::pair<int, bool>> inputs,
                   std::initializer_list<std::pair<int, bool>> outputs = {}) {
    // The I/O section is held over the bit changes and the hook call, so no other thread that
    // takes it can see half a pass.
    std::lock_guard io(tvx.GetTVXIOCritSection());
    // The change bits belong to one pass and are cleared first, while the state bits carry over
    // from pass to pass as real inputs and outputs do.
    Bits512_Clear(&tvx.m_InputChanged);
    Bits512_Clear(&tvx.m_OutputChanged);
    for (auto [n, on] : inputs) {
      Bits512_Set(&tvx.m_InputState, n, on);
      // The input is marked as changed even if its value is the same as before. The status hook
      // test uses this to report a spindle that was not turning as stopped.
      Bits512_Set(&tvx.m_InputChanged, n, true);
    }
    for (auto [n, on] : outputs) {
      Bits512_Set(&tvx.m_OutputState, n, on);
      Bits512_Set(&tvx.m_OutputChanged, n, true);
    }
    // The call goes through the controller's pointer, so it reaches whichever hook is installed at
    // that moment.
    tvx.m_pfnInputHook(&tvx);
  }

  vm::sys::ManualClock clock{1000, true};
  vm::sys::ScopedClock useClock{clock};
  ScriptedUiPort ui;
  XtMachine machine{"[XTSettings]\nInPosWindow=25\n"};
};

TEST_F(XtChangerTest, OnlyTheMajorFirmwareVersionMustMatch) {
  // The high byte of the firmware word is the major version and the low byte the minor one. The
  // plain changer takes major 2, the 45K major 4, and any minor passes here, even 0xFF.
  struct Case {
    bool variant45K;
    std::uint16_t firmware;
    int code;
  };
  const Case cases[] = {{false, 0x0233, kXtOk},       {false, 0x0221, kXtOk},
                        {false, 0x0321, kXtBadFirmware}, {true, 0x0421, kXtOk},
                        {true, 0x04FF, kXtOk},        {true, 0x0233, kXtBadFirmware}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firmware);
    std::unique_ptr<CAtcXT> changer;
    RecordingXtLink* link = nullptr;
    if (c.variant45K) {
      auto made = std::make_unique<RecordingXt<CAtcXT45K>>();
      // The link pointer is taken while the concrete type is still known. Moving the unique_ptr
      // does not move the changer, so the pointer stays good until the changer is destroyed at the
      // end of the turn.
      link = made->link;
      changer = std::move(made);
    } else {
      auto made = std::make_unique<RecordingXt<CAtcXT>>();
      link = made->link;
      changer = std::move(made);
    }
    link->firmware = c.firmware;
    changer->m_bEnabled = 1;
    EXPECT_EQ(changer->Connect(1), c.code);
    // Connect clears the enabled flag itself on a mismatch. The version is still stored, but the
    // thread is not started.
    EXPECT_EQ(changer->m_bEnabled, c.code == kXtOk ? 1 : 0);
    EXPECT_EQ(changer->m_wFirmware, c.firmware);
    EXPECT_EQ(changer->m_bThreadStarted.load(), c.code == kXtOk ? 1 : 0);
  }
}

TEST_F(XtChangerTest, ConnectionErrorsAreShownAndLeaveTheChangerDisabled) {
  // Each script makes the link fail at a different stage: the version check, the opening of the
  // link, or the host mode command 0xF0. The code in the box tells them apart.
  struct Case {
    std::function<void(RecordingXtLink&)> script;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {[](RecordingXtLink& l) { l.firmware = 0x0321; },
       {"Error Initializing ATC: (0x03)\n\nIncompatible Firmware Version", "ATC Not Enabled"}},
      {[](RecordingXtLink& l) { l.openResult = kXtOpenFailed; },
       {"Error Initializing ATC: (0x01)\n\nError establishing communications with ATC", "ATC Not Enabled"}},
      {[](RecordingXtLink& l) { l.Results(0xF0, {kXtLinkLost}); },
       {"Error Initializing ATC: (0x02)\n\nCommunications Irrecoverably Lost", "ATC Not Enabled"}},
  };
  for (const Case& c : cases) {
    RecordingXt<CAtcXT> changer;
    c.script(*changer.link);
    changer.m_bEnabled = 1;
    // The port is shared by all cases, so only the boxes added after this mark belong to the
    // current one.
    const std::size_t before = ui.MessageBoxes().size();
    EXPECT_FALSE(changer.InitChanger(1, 0));
    const auto shown = Shown();
    EXPECT_EQ(std::vector<std::string>(shown.begin() + static_cast<long>(before), shown.end()), c.shown);
    EXPECT_EQ(changer.m_bEnabled, 0);
    // The initialising flag stays set after a failure; a successful InitChanger clears it.
    EXPECT_EQ(changer.m_bInitialising.load(), 1);
  }
}

TEST_F(XtChangerTest, AUnitWithoutSettingsGetsThemAndEveryUnitGetsTheFlagsWord) {
  {
    // This unit reports no settings. The closing flags word is 0x7000 from the file, 0x40 for "has
    // settings" and 0x20 for "spindle stopped", together 0x7060, sent low byte first.
    RecordingXt<CAtcXT> changer;
    changer.m_bEnabled = 1;
    ASSERT_TRUE(changer.InitChanger(1, 0));
    // Host mode; the download; the window of InPosWindow only; the flags word with the file's
    // flags, "has settings" and "spindle stopped".
    EXPECT_EQ(changer.link->Commands(),
              Join(Join({{0xF0}}, Download()), {{43, 0, 25, 0}, {8, 0x60, 0x70}}));
    EXPECT_EQ(changer.link->queries, (Bytes{1, 4}));
    EXPECT_EQ(changer.m_bInitialising.load(), 0);
    EXPECT_TRUE(Shown().empty());
  }
  {
    RecordingXt<CAtcXT> changer;
    // Bit 0x40 says that the unit already has its settings, so the download and the position
    // window are both left out. The other bits of the unit are kept: 0x7000 + 0x41 + 0x20 =
    // 0x7061.
    changer.link->flags = 0x0041;
    changer.m_bEnabled = 1;
    ASSERT_TRUE(changer.InitChanger(1, 0));
    EXPECT_EQ(changer.link->Commands(), (std::vector<Bytes>{{0xF0}, {8, 0x61, 0x70}}));
  }
  {
    // The motion values are refused: the rest of the download is skipped, the word is the unit's.
    RecordingXt<CAtcXT> changer;
    // Command 36 carries the velocity. Once it is refused, the acceleration, origin offset,
    // station offsets and window are not sent either. The flags word is then only 0x20, without
    // the file's flags and without "has settings", yet InitChanger still succeeds.
    changer.link->Results(36, {kXtNotAccepted});
    changer.m_bEnabled = 1;
    ASSERT_TRUE(changer.InitChanger(1, 0));
    EXPECT_EQ(changer.link->Commands(),
              (std::vector<Bytes>{{0xF0}, {34, 0x20, 0, 8, 0}, {35, 0x2C, 1, 0x90, 1}, {36, 0x50, 0xC3, 0, 0},
                                  {8, 0x20, 0}}));
  }
  {
    // A turning spindle clears "spindle stopped".
    CTVX tvx;  // outlives the changer, as the close of the machine has it
    RecordingXt<CAtcXT> changer;
    // With the turning input on, 0x20 must be missing from the word: 0x7000 + 0x40 = 0x7040.
    Bits512_Set(&tvx.m_InputState, kXtInSpindleTurning, true);
    changer.link->flags = 0x0040;
    changer.m_pTVX = &tvx;
    changer.m_bEnabled = 1;
    ASSERT_TRUE(changer.InitChanger(1, 0));
    EXPECT_EQ(changer.link->Commands().back(), (Bytes{8, 0x40, 0x70}));
    EXPECT_NE(tvx.m_strDetail.find("ATC Firmware: 2.51\r\n"), std::string::npos);
  }
}

TEST_F(XtChangerTest, EarlyFirmwareThatRefusesSixteenBitOffsetsGetsOneByteOffsets) {
  RecordingXt<CAtcXT> changer;
  // Minor version 0x10 is just below 0x11, the first one that is trusted to take 16-bit offsets
  // without a probe.
  changer.link->firmware = 0x0210;
  // Only the first command 38 is refused, which is the probe in the long form; the short probe
  // after it is accepted and settles the form.
  changer.link->Results(38, {kXtNotAccepted});
  changer.m_bEnabled = 1;
  ASSERT_TRUE(changer.InitChanger(1, 0));
  const auto sent = changer.link->Commands();
  // Guards the slices below, which would run past the end of a shorter list. The probe writes
  // 0x1234 to station 0, so its real offset -9 (0xF7) has to follow at once or the unit would keep
  // the probe value.
  ASSERT_GE(sent.size(), 4u);
  // The probe in both forms, then station 0's real offset in the form taken.
  EXPECT_EQ(std::vector<Bytes>(sent.begin() + 1, sent.begin() + 4),
            (std::vector<Bytes>{{38, 0, 0x34, 0x12}, {38, 0, 0x34}, {38, 0, 0xF7}}));
  EXPECT_EQ(changer.m_bThreeByteOffsets, 0);
  // Leaves out the first four commands (host mode, two probes, the restored offset) and the last
  // two (window and flags word). Between them lies the whole download in the short form, station 0
  // included once more.
  EXPECT_EQ(std::vector<Bytes>(sent.begin() + 4, sent.end() - 2), Download(false));

  // From minor version 0x11 on nothing is probed.
  RecordingXt<CAtcXT> current;
  current.link->firmware = 0x0211;
  current.m_bEnabled = 1;
  // Connect alone is enough to show this, because the probe would come straight after the host
  // mode command.
  ASSERT_EQ(current.Connect(1), kXtOk);
  EXPECT_EQ(current.link->Commands(), (std::vector<Bytes>{{0xF0}}));
  EXPECT_EQ(current.m_bThreeByteOffsets, 1);
}

TEST_F(XtChangerTest, PositionWindowsNeedFirmwareThatKnowsThem) {
  const char* warning =
      "Warning: ATC Firmware doesn't support PositionWindow.\nTool Changes may fail.\n\nYou should update the ATC "
      "Firmware to the latest version";
  struct Case {
    std::uint16_t firmware;
    bool warned;
  };
  // The limit is minor version 6 for both major versions: 0x0205 and 0x0405 are warned about,
  // 0x0206 and 0x0406 get the window.
  for (const Case& c : {Case{0x0205, true}, Case{0x0206, false}, Case{0x0405, true}, Case{0x0406, false}}) {
    SCOPED_TRACE(c.firmware);
    RecordingXt<CAtcXT> changer;
    // The version is set by hand, so no connection is needed and the link records nothing but the
    // window commands.
    changer.m_wFirmware = c.firmware;
    const std::size_t before = ui.MessageBoxes().size();
    // Old firmware is no error: the call warns, sends nothing and still returns true, so an
    // initialisation can go on.
    EXPECT_TRUE(changer.SendPositionWindow());
    EXPECT_EQ(ui.MessageBoxes().size() - before, c.warned ? 1u : 0u);
    if (c.warned) {
      EXPECT_EQ(ui.MessageBoxes().back().text, warning);
    }
    // InPosWindowCounts is not set: only index 0 goes out.
    const std::vector<Bytes> windows = c.warned ? std::vector<Bytes>{} : std::vector<Bytes>{{43, 0, 25, 0}};
    EXPECT_EQ(changer.link->Commands(), windows);
  }
}

TEST_F(XtChangerTest, TheSafeStateNeedsAllThreeSensorsAndAClampedDrawbar) {
  // The three bits that must all be on. The cases below take one away or add the unclamped
  // drawbar, and each such change alone makes the state unsafe.
  const std::uint32_t safe = kXtStPlatterUp | kXtStChangerIn | kXtStForkDown;
  const char* restore = "You must restore the ATC Hardware\nto a SAFE STATE before continuing";
  const char* returnIt =
      "Tool Changer must be returned to its safe state.\nPlatter must be up, changer must be in, and tool fork must be "
      "down.";
  struct Case {
    std::uint32_t status;
    // Chooses the text for an unsafe state: 1 gives the demand to restore the hardware, 0 the
    // reminder that names the three positions.
    int required;
    const char* shown;  // null: safe
  };
  // The second case adds bits that have no say in the matter, which must not make a safe status
  // unsafe.
  const Case cases[] = {{safe, 1, nullptr},
                        {safe | kXtStEmpty | 0x7, 0, nullptr},
                        {safe & ~kXtStForkDown, 0, returnIt},
                        {safe & ~kXtStPlatterUp, 1, restore},
                        {safe | kXtStDrawbarUnclamped, 0, returnIt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    RecordingXt<CAtcXT> changer;
    changer.m_dwStatus = c.status;
    changer.m_bSafeStateRequired = c.required;
    const std::size_t before = ui.MessageBoxes().size();
    // The result is true for an unsafe state, so a caller must stop on true.
    EXPECT_EQ(changer.IsNotInSafeState(), c.shown != nullptr);
    if (c.shown == nullptr) {
      EXPECT_EQ(ui.MessageBoxes().size(), before);
      // A safe status also withdraws the demand: the first case starts with 1 and ends with 0.
      // Without this a restored unit would go on getting the stricter text.
      EXPECT_EQ(changer.m_bSafeStateRequired, 0);
    } else {
      ASSERT_EQ(ui.MessageBoxes().size(), before + 1);
      EXPECT_EQ(ui.MessageBoxes().back().text, c.shown);
    }
  }
}

TEST_F(XtChangerTest, AnOfflineUnitRefusesEveryCommandWithoutTraffic) {
  RecordingXt<CAtcXT> changer;
  // The flag is set directly, without a connection. Each call below must look at it before it
  // touches the link.
  changer.m_bOffline = 1;
  std::uint32_t status = 0;
  std::uint16_t status2 = 0;
  std::uint8_t b = 0;
  EXPECT_EQ(changer.SendSimpleCommand12(), kXtOffline);
  EXPECT_EQ(changer.SetSignal(5, true), kXtOffline);
  EXPECT_EQ(changer.SendStationCommand25(3), kXtOffline);
  EXPECT_EQ(changer.QueryStatus(&status, &status2), kXtOffline);
  // The byte-level calls have no result codes and report the refusal as 0, unlike the commands
  // above with kXtOffline.
  EXPECT_EQ(changer.Resync(), 0);
  EXPECT_EQ(changer.ReadByte(&b), 0);
  EXPECT_EQ(changer.WriteByte(1), 0);
  EXPECT_EQ(changer.ErrorText(kXtOffline), "ATC is offline / not powered");
  // A code without a text of its own gets the general one instead of an empty string.
  EXPECT_EQ(changer.ErrorText(6), "Unknown Error");
  EXPECT_TRUE(changer.link->Commands().empty());
  EXPECT_TRUE(changer.link->queries.empty());
}

TEST_F(XtChangerTest, TheDrawbarIsNotUnclampedWhileTheSpindleTurns) {
  CTVX tvx;
  RecordingXt<CAtcXT> changer;
  changer.m_pTVX = &tvx;
  Bits512_Set(&tvx.m_InputState, kXtInSpindleTurning, true);
  // Command 19 unclamps the drawbar. The refusal is -1, which comes from the check of the turning
  // input and not from the unit, so nothing is recorded on the link.
  EXPECT_EQ(changer.SendSimpleCommand19(), -1);
  EXPECT_FALSE(changer.SetDrawbar(true));
  EXPECT_TRUE(changer.link->Commands().empty());
  Bits512_Set(&tvx.m_InputState, kXtInSpindleTurning, false);
  // With the spindle at rest, opening sends 19 and closing sends 18.
  EXPECT_TRUE(changer.SetDrawbar(true));
  EXPECT_TRUE(changer.SetDrawbar(false));
  EXPECT_EQ(changer.link->Commands(), (std::vector<Bytes>{{19}, {18}}));
  changer.m_pTVX = nullptr;
}

TEST_F(XtChangerTest, ACommandClearsTheReadyInputOnlyOnceTheLinkLockIsReleased) {
  CTVX tvx;
  RecordingXt<CAtcXT> changer;
  changer.m_pTVX = &tvx;
  Bits512_Set(&tvx.m_InputState, kXtInReady, true);
  // Outside a hold the input is already cleared when the command returns, without waiting for a
  // service pass.
  EXPECT_EQ(changer.SendSimpleCommand27(), kXtOk);
  EXPECT_FALSE(Input(tvx, kXtInReady));

  Bits512_Set(&tvx.m_InputState, kXtInReady, true);
  {
    // Keeps the link lock beyond the command, so the clearing of the ready input has to wait until
    // the hold goes out of scope.
    CAtcXT::LinkHold hold(changer);
    EXPECT_EQ(changer.SendSimpleCommand28(), kXtOk);
    // Another thread can take the I/O section meanwhile: this one has not touched it.
    bool taken = false;
    // The attempt has to come from a second thread. On the thread that might own the section,
    // try_lock is undefined for a plain mutex and succeeds for a recursive one, so it would prove
    // nothing.
    std::thread other([&] {
      taken = tvx.GetTVXIOCritSection().try_lock();
      if (taken) tvx.GetTVXIOCritSection().unlock();
    });
    other.join();
    EXPECT_TRUE(taken);
    EXPECT_TRUE(Input(tvx, kXtInReady));
  }
  // No further command was sent; the end of the hold alone carried out the delayed clearing.
  EXPECT_FALSE(Input(tvx, kXtInReady));
  changer.m_pTVX = nullptr;
}

TEST_F(XtChangerTest, TheStatusHookQueuesSpindleSignalsAndFollowsTheUnitsPower) {
  CTVX tvx;
  RecordingXt<CAtcXT> changer;
  changer.pollPeriod = 1000000;  // only queued signals wake the thread
  // A known hook is installed before InitChanger, so that the test can check that the changer
  // saves it and gives it back on closing.
  tvx.m_pfnInputHook = &PassingHook;
  changer.m_pTVX = &tvx;
  // The unit claims to have its settings, which keeps the download out of this test.
  changer.link->flags = 0x40;
  changer.m_bEnabled = 1;
  ASSERT_TRUE(changer.InitChanger(1, 0));
  ASSERT_NE(tvx.m_pfnInputHook, &PassingHook);
  EXPECT_EQ(changer.m_pfnPrevTVXHook, &PassingHook);
  // Drops the commands of the initialisation, so the counts below start from zero.
  changer.link->Clear();

  // The spindle starts (not in position control): "spindle stopped" off; it stops: on.
  ServicePass(tvx, {}, {{0, true}});
  // The hook only queues; the changer's thread sends. Waiting after every pass makes sure that
  // each signal has gone out before the next is queued, which fixes the order compared below.
  ASSERT_TRUE(Eventually([&] { return changer.link->Commands().size() == 1; }));
  ServicePass(tvx, {}, {{0, false}});
  ASSERT_TRUE(Eventually([&] { return changer.link->Commands().size() == 2; }));
  // The turning input has the same effect as the spindle output. The signal is sent again although
  // the unit was already told.
  ServicePass(tvx, {{kXtInSpindleTurning, false}});
  ASSERT_TRUE(Eventually([&] { return changer.link->Commands().size() == 3; }));
  EXPECT_EQ(changer.link->Commands(), (std::vector<Bytes>{{7, 0x05}, {7, 0x85}, {7, 0x85}}));

  // The unit loses power: offline, idle; power back: the UI thread checks the unit, and a unit
  // that answers resumes the poll without a new initialisation.
  ServicePass(tvx, {{kXtInUnitPowered, false}});
  // The hook sets the offline flag during the pass itself, so the next command is refused without
  // any wait.
  EXPECT_EQ(changer.m_bOffline.load(), 1);
  EXPECT_EQ(changer.SendSimpleCommand12(), kXtOffline);
  ServicePass(tvx, {}, {{0, true}});  // idle while initialising: nothing queued
  ServicePass(tvx, {{kXtInUnitPowered, true}});
  // Power clears the offline flag at once, but the initialising flag stays set until the UI thread
  // has checked the unit.
  EXPECT_EQ(changer.m_bOffline.load(), 0);
  changer.link->Clear();
  // Runs the one check that was queued for the UI thread. A unit that answers its queries needs no
  // command, so the recorded list stays empty and no progress box opens.
  EXPECT_EQ(ui.RunPending(), 1u);
  EXPECT_EQ(changer.m_bInitialising.load(), 0);
  EXPECT_EQ(changer.link->Commands(), std::vector<Bytes>{});
  EXPECT_TRUE(ui.ProgressBoxes().empty());

  // A unit that lost its state is initialised again under the progress box.
  ServicePass(tvx, {{kXtInUnitPowered, false}});
  ServicePass(tvx, {{kXtInUnitPowered, true}});
  // The refusal is set after the pass but before the queued check runs, and it is this check that
  // asks the unit. A refused query sends it into a new initialisation, which starts with host mode
  // again.
  changer.link->queryResult = kXtNotAccepted;
  EXPECT_EQ(ui.RunPending(), 1u);
  ASSERT_EQ(ui.ProgressBoxes().size(), 1u);
  EXPECT_EQ(ui.ProgressBoxes()[0].message, "Reinitializing ATC...  This will take a few seconds.");
  // The progress box must be closed by the time the queued work returns.
  EXPECT_FALSE(ui.ProgressBoxes()[0].open);
  EXPECT_EQ(changer.link->Commands().front(), (Bytes{0xF0}));

  // Closing gives the controller manager its hook back.
  changer.OnClose(nullptr);
  EXPECT_EQ(tvx.m_pfnInputHook, &PassingHook);
}

// The slot takes a plain function without a context, so the count has to live outside the test.
// The test resets it before it counts.
int g_previousStops = 0;
int PreviousStop(CtlCore*) {
  ++g_previousStops;
  return 1;
}

TEST_F(XtChangerTest, TheStopHookStopsTheChangerDuringARunAndCallsTheCoresStop) {
  CtlCore core;
  CtlDriverTable table{};
  // The core's own stop must be in the table before InitChanger, which saves the entry it finds
  // and puts the changer's hook in its place.
  ctl_set_slot<kSlotStop>(&table, &PreviousStop);
  core.driver = &table;
  RecordingXt<CAtcXT> changer;
  changer.pollPeriod = 1000000;
  core.atc = &changer;
  changer.m_pCore = &core;
  changer.m_bEnabled = 1;
  ASSERT_TRUE(changer.InitChanger(1, 0));
  // A second initialisation must not save the changer's own hook as the previous one; the hook
  // would then call itself without end.
  ASSERT_TRUE(changer.InitChanger(0, 1));  // chained once
  EXPECT_EQ(changer.m_pfnPrevStop, &PreviousStop);
  changer.link->Clear();
  g_previousStops = 0;
  // The slot is read after the initialisation, so this is the changer's hook and no longer
  // PreviousStop.
  auto stop = ctl_slot<kSlotStop>(&table);
  stop(&core);
  // While no program runs the changer gets no stop command, but the core's stop is still called.
  EXPECT_TRUE(changer.link->Commands().empty());
  core.statusWord.fetch_or(kStRunning);
  stop(&core);
  EXPECT_EQ(changer.link->Commands(), (std::vector<Bytes>{{39}}));
  // Both calls were passed on, the one outside the run and the one during it.
  EXPECT_EQ(g_previousStops, 2);
  // The changer is declared after the core and is destroyed first, so the core must let go of it
  // here.
  core.atc = nullptr;
}

class XtSettingsTest : public XtChangerTest {};

TEST_F(XtSettingsTest, LoadingReadsTheValuesInOrderAndMendsTheFlags) {
  struct Case {
    const char* flags;
    std::uint16_t loaded;
  };
  // The number is read with C prefixes: 16384 is decimal, 0x4001 hexadecimal and 040001 octal (4 *
  // 4096 + 1 = 0x4001). The values with bit 0x4000 are kept as they are; 0 and 0x1000 lack it and
  // are replaced by 0x7000.
  for (const Case& c : {Case{"0", 0x7000}, Case{"16384", 0x4000}, Case{"0x4001", 0x4001}, Case{"0x1000", 0x7000},
                        Case{"040001", 0x4001}}) {
    SCOPED_TRACE(c.flags);
    machine.WriteFile("ATC.CFG", XtSettingsFile(c.flags));
    RecordingXt<CAtcXT> changer;
    // Set beforehand so that the test sees loading clear it: values fresh from the file are not
    // unsaved changes.
    changer.m_bSettingsChanged = 1;
    ASSERT_TRUE(changer.SerializeSettings(false));
    EXPECT_EQ(changer.m_wFlags, c.loaded);
    EXPECT_EQ(changer.m_bSettingsChanged, 0);
    EXPECT_DOUBLE_EQ(changer.m_dX, 1.5);
    EXPECT_DOUBLE_EQ(changer.m_dZ, -3.125);
    EXPECT_EQ(changer.m_wKP, 0x20);
    EXPECT_EQ(changer.m_wKI, 8);
    // 70000 does not fit into 16 bits, so a narrower field would show up here.
    EXPECT_EQ(changer.m_lAcc, 70000);
    // Offsets are signed. The list starts with -9 for station 0 and ends with 10 for station 19.
    EXPECT_EQ(changer.m_cStationOffset[0], -9);
    EXPECT_EQ(changer.m_cStationOffset[19], 10);
    EXPECT_DOUBLE_EQ(changer.m_dDZ, 0.5);
  }
}

TEST_F(XtSettingsTest, SavingWritesTheFileLoadingReadsAndThe45KAddsZRemove) {
  RecordingXt<CAtcXT45K> changer;
  // The argument gives the direction: false loads the file, true saves it. The 45K refuses the
  // file from SetUp, because it insists on a ZRemove line.
  ASSERT_TRUE(changer.SerializeSettings(false) == false);  // the 12-station file lacks its line
  machine.WriteFile("ATC.CFG", XtSettingsFile("0x7000", 12, "ZRemove:\t\t\t2.75\n"));
  ASSERT_TRUE(changer.SerializeSettings(false));
  EXPECT_DOUBLE_EQ(changer.m_dZRemove, 2.75);
  changer.m_bSettingsChanged = 1;
  ASSERT_TRUE(changer.SerializeSettings(true));
  // Opened as binary so that tabs and line ends are compared exactly as written.
  std::ifstream in(machine.folder / "ATC.CFG", std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The flags were read as 0x7000 and are written in decimal, 28672. The 45K has 12 station lines,
  // then DZ and ZRemove, and nothing follows the closing brace.
  EXPECT_EQ(written, "Settings for Automatic Tool Changer\n{\nX:\t\t\t1.5\nY:\t\t\t-2.25\nZ:\t\t\t-3.125\n"
                     "KP:\t\t\t32\nKI:\t\t\t8\nKD:\t\t\t300\nIL:\t\t\t400\nVEL:\t\t\t50000\nACC:\t\t\t70000\n"
                     "OriginOffset:\t\t123\nFlags:\t\t\t28672\n"
                     "StnOff1:\t\t-9\nStnOff2:\t\t-8\nStnOff3:\t\t-7\nStnOff4:\t\t-6\nStnOff5:\t\t-5\n"
                     "StnOff6:\t\t-4\nStnOff7:\t\t-3\nStnOff8:\t\t-2\nStnOff9:\t\t-1\nStnOff10:\t\t0\n"
                     "StnOff11:\t\t1\nStnOff12:\t\t2\nDZ:\t\t\t\t0.5\nZRemove:\t\t\t2.75\n}");
  EXPECT_EQ(changer.m_bSettingsChanged, 0);
  // A new object reads the saved file back, so the values cannot be left over from the one that
  // wrote it.
  RecordingXt<CAtcXT45K> again;
  ASSERT_TRUE(again.SerializeSettings(false));
  EXPECT_DOUBLE_EQ(again.m_dZRemove, 2.75);
  EXPECT_EQ(again.m_cStationOffset[11], 2);
}

TEST_F(XtSettingsTest, AMissingOrDamagedFileStopsTheInitialisation) {
  const std::string path = (machine.folder / "ATC.CFG").string();
  // Each case brings the file into its own state before the changer exists, so the cases do not
  // depend on their order.
  struct Case {
    std::function<void()> make;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {[&] { std::filesystem::remove(path); },
       {"Unable to open ATC Setup file '" + path + "'!", "ATC Not Enabled"}},
      {[&] { machine.WriteFile("ATC.CFG", XtSettingsFile("0", 20, "", "StnOff21:\t\t3\n}")); },
       {"ATC.CFG File is not valid.\nPlease restore from original.", "ATC Not Enabled"}},
      {[&] { machine.WriteFile("ATC.CFG", "Settings for Automatic Tool Changer\nno brace\n"); }, {"ATC Not Enabled"}},
  };
  for (const Case& c : cases) {
    c.make();
    RecordingXt<CAtcXT> changer;
    changer.m_bEnabled = 1;
    const std::size_t before = ui.MessageBoxes().size();
    EXPECT_FALSE(changer.InitChanger(1, 0));
    const auto shown = Shown();
    EXPECT_EQ(std::vector<std::string>(shown.begin() + static_cast<long>(before), shown.end()), c.shown);
    // The settings must be read before the first command goes out, so a bad file leaves the unit
    // as it was.
    EXPECT_TRUE(changer.link->Commands().empty());
  }
}

}  // namespace
}  // namespace veld::test
