// The parallel-port four-station changer against its latch board behind the core's port
// functions: the register traffic of each handshake byte for byte with its 5 ms phases on the
// process clock, opening and unlocking the board, the port setting, and a board that resets or
// stops answering.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../xt/XtTestChanger.h"
#include "FourStationFile.h"
#include "LatchBoardDevice.h"
#include "VELDMARK/core/LptPort.h"
#include "VELDMARK/core/ScriptedUiPort.h"
#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/tooling/Atc4Station.h"
#include "platform/sys/Clock.h"

namespace veld::test {
namespace {

using Log = std::vector<std::string>;

class LptChangerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUiPort(&ui);
    ui.StartUiThread();  // the status line is written on the UI thread
    machine.WriteFile("ATC.CFG", FourStationFile());
    SetLptDeviceOpener([this](int index, long* error) -> std::unique_ptr<ILptDevice> {
      opened.push_back(index);
      if (!portAvailable) {
        *error = 13;
        return nullptr;
      }
      return std::make_unique<LatchBoardDevice>(board);
    });
  }
  void TearDown() override {
    changer.reset();
    for (int i = 0; i < 4; ++i) LptPortClose(i);
    SetLptDeviceOpener(nullptr);
    SetUiPort(nullptr);
  }
  CAtc4StationLPT& Open() {
    changer = std::make_unique<CAtc4StationLPT>();
    changer->m_bEnabled = 1;
    EXPECT_TRUE(changer->Init());
    return *changer;
  }
  // The traffic from here on, with times from now.
  void Mark() {
    board->log.clear();
    board->clockStart = vm::sys::NowMs();
  }
  std::vector<std::string> Shown() const {
    std::vector<std::string> texts;
    for (const auto& box : ui.MessageBoxes()) texts.push_back(box.text);
    return texts;
  }

  vm::sys::ManualClock clock{1000, true};
  vm::sys::ScopedClock useClock{clock};
  ScriptedUiPort ui;
  XtMachine machine{"[Settings]\nATCPort=2\n"};
  std::shared_ptr<LatchBoard> board = std::make_shared<LatchBoard>();
  bool portAvailable = true;
  std::vector<int> opened;
  std::unique_ptr<CAtc4StationLPT> changer;
};

TEST_F(LptChangerTest, EachHandshakeWritesTheRegistersInFiveMillisecondPhases) {
  CAtc4StationLPT& lpt = Open();
  ASSERT_FALSE(board->locked);
  const struct {
    const char* name;
    std::function<void()> run;
    Log traffic;
    std::uint64_t duration;
  } cases[] = {
      {"output 7 on: address in bits 0-3, value in bit 7, then a latch pulse",
       [&] { lpt.SetOutput(7, true); },
       {"0 data 0x87", "5 control 0x01", "10 control 0x00"}, 15},
      {"output 10 off", [&] { lpt.SetOutput(10, false); }, {"0 data 0x0A", "5 control 0x01", "10 control 0x00"}, 15},
      // Station 2's input is the group's second line, which reads inverted: clear means on.
      {"input 17: group 4 selected, status read after 5 ms", [&] { EXPECT_TRUE(lpt.ReadInput(17)); },
       {"0 data 0x04", "5 read 0x00"}, 5},
      {"clock pulse with 1", [&] { lpt.ClockPulse(1); },
       {"0 data 0x0F", "0 data 0x8F", "5 control 0x01", "10 control 0x00", "15 data 0x8F"}, 20},
      {"reset: four latch pulses at the lock address", [&] { lpt.ResetHardware(); },
       {"0 data 0x0F", "5 control 0x01", "10 control 0x00", "15 control 0x01", "20 control 0x00", "25 control 0x01",
        "30 control 0x00", "35 control 0x01", "40 control 0x00"},
       45},
  };
  for (const auto& c : cases) {
    Mark();
    c.run();
    EXPECT_EQ(board->log, c.traffic) << c.name;
    EXPECT_EQ(vm::sys::NowMs() - board->clockStart, c.duration) << c.name;
  }
  EXPECT_TRUE(board->locked);  // the reset locked the board
}

TEST_F(LptChangerTest, OpeningUnlocksTheBoardTwiceAndReadsItsInputsThroughTheStatusLines) {
  std::vector<std::string> status;
  ui.SetWindowHandler([&](WindowHandle, std::uint32_t message, std::uintptr_t, std::intptr_t lparam) -> std::intptr_t {
    if (message == 1230) status.emplace_back(reinterpret_cast<const char*>(lparam));
    return 0;
  });
  board->pulsesToUnlock = 5;
  CAtc4StationLPT& lpt = Open();
  EXPECT_EQ(opened, std::vector<int>{2});
  EXPECT_EQ(lpt.m_nPort, 2);
  EXPECT_EQ(board->data, 0);
  EXPECT_FALSE(lpt.IsHardwareLocked());
  EXPECT_TRUE(Shown().empty());
  // Unlocked, locked by the reset, unlocked again.
  EXPECT_EQ(status, (std::vector<std::string>{"Unlocked in 5 clocks", "Unlocked in 5 clocks"}));

  // Stations, drawbar and the sensors, through the board's inputs.
  EXPECT_TRUE(lpt.SetStation(2, true));
  EXPECT_TRUE(lpt.IsStationUp(2));
  EXPECT_TRUE(board->outputs[8]);
  EXPECT_TRUE(lpt.SetStation(2, false));
  EXPECT_FALSE(lpt.AnyStationUp());
  EXPECT_TRUE(lpt.SetDrawbar(true));
  EXPECT_TRUE(lpt.IsDrawbarOpen());
  EXPECT_EQ(lpt.GetSpindleToolState(), kSpindleNoState);
  EXPECT_TRUE(lpt.SetDrawbar(false));
  board->toolInSpindle = true;
  EXPECT_EQ(lpt.GetSpindleToolState(), kSpindleClamped);
  board->toolInSpindle = false;
  EXPECT_EQ(lpt.GetSpindleToolState(), kSpindleEmpty);
  EXPECT_TRUE(lpt.IsAirPressureOk());
  board->airPressure = false;
  EXPECT_FALSE(lpt.IsAirPressureOk());
  EXPECT_TRUE(lpt.IsToolInPosition());
  board->toolInPosition = false;
  EXPECT_FALSE(lpt.IsToolInPosition());
  board->spindleRotating = true;
  EXPECT_TRUE(lpt.IsSpindleRotating());

  // A station whose input does not confirm the command fails it.
  board->stuckStation = 1;
  EXPECT_FALSE(lpt.SetStation(1, true));
  EXPECT_FALSE(lpt.Unlock(0));
}

TEST_F(LptChangerTest, ThePortSettingIsClampedToTheFourPorts) {
  const std::pair<const char*, int> cases[] = {{"-1", 0}, {"7", 3}, {"0", 0}, {"", 1}};
  for (const auto& [setting, port] : cases) {
    XtMachine other(std::string("[Settings]\n") + (*setting ? std::string("ATCPort=") + setting + "\n" : ""));
    other.WriteFile("ATC.CFG", FourStationFile());
    opened.clear();
    board->locked = true;
    CAtc4StationLPT lpt;
    lpt.m_bEnabled = 1;
    EXPECT_TRUE(lpt.Init()) << setting;
    EXPECT_EQ(opened, std::vector<int>{port}) << setting;
    LptPortClose(port);
  }
}

TEST_F(LptChangerTest, WithoutPortAccessTheChangerIsRefused) {
  portAvailable = false;
  CAtc4StationLPT lpt;
  lpt.m_bEnabled = 1;
  EXPECT_FALSE(lpt.Init());
  EXPECT_EQ(Shown(), std::vector<std::string>{"You cannot use the ATC when running under NT"});
}

TEST_F(LptChangerTest, ABoardThatResetItselfIsReopenedAndOneThatStopsAnsweringStopsTheRun) {
  CAtc4StationLPT& lpt = Open();
  EXPECT_TRUE(lpt.CheckHardware());
  EXPECT_TRUE(Shown().empty());
  // Power lost: the board is locked again and opens like at the start.
  board->locked = true;
  EXPECT_TRUE(lpt.CheckHardware());
  EXPECT_FALSE(board->locked);
  EXPECT_EQ(Shown(), std::vector<std::string>{"WARNING: ATC Hardware has reset.\nIt will now be reinitialized."});
  // A board that no longer unlocks within the attempts allowed.
  board->locked = true;
  board->pulsesToUnlock = 26;
  EXPECT_FALSE(lpt.CheckHardware());
  EXPECT_EQ(Shown().back(),
            "ERROR: ATC Hardware is not responding.\nTurn the control off and back on\nand restart the software.");
  // The close resets the board, which lowers what was raised; locked, the port is released.
  board->pulsesToUnlock = 3;
  ASSERT_TRUE(lpt.CheckHardware());
  ASSERT_TRUE(lpt.SetStation(0, true));
  lpt.m_bEnabled = 1;
  lpt.OnClose(nullptr);
  EXPECT_TRUE(board->locked);
  EXPECT_FALSE(board->outputs[6]);
  board->log.clear();
  lpt.ReadInput(0);
  EXPECT_TRUE(board->log.empty());
}

}  // namespace
}  // namespace veld::test
