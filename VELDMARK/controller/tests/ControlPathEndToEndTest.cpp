// VELDMARK's controller-control path against the real controller control, through the server
// program, the PCI link and the card driver's program with the simulated controller behind its
// card. A controller start calls the control as reviewed in the golden files (each folder under
// golden/start holds the machine profile "Mill.INI" and the expected call trace "trace.txt";
// VM_UPDATE_GOLDEN=1 rewrites the traces after a reviewed change), and every member the path
// calls is answered by the control.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "ControlPathFixture.h"
#include "ControllerAnswers.h"
#include "MachineScope.h"
#include "WrapperMembers.h"
#include "VELDMARK/controller/CTVX.h"
#include "VELDMARK/controller/CTVXServices.h"
#include "VELDMARK/controller/CTVXWrapperV5.h"
#include "VELDMARK/controller/ITVXWrapper.h"
#include "VELDMARK/core/AppProfile.h"
#include "VELDMARK/core/MachineSettings.h"
#include "VELDMARK/core/ScriptedUiPort.h"
#include "VELDMARK/core/UiPort.h"
#include "common/host/testing/HexImageText.h"
#include "pcidriver/simvanta/ReleaseFiles.h"
#include "platform/com/ClassTable.h"
#include "platform/com/DispatchCall.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"
#include "platform/sys/Clock.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/GoldenCases.h"
#include "platform/testing/HermeticFolders.h"

namespace veld::testing {
namespace {

namespace fs = std::filesystem;
using vm::com::Variant;

constexpr WORD kNotAvailable = 1062;  // "The function is not available on this platform"
constexpr int kQuarterSecondTick = 120;  // the manager's input that brings the output refresh

// Empty when the call's outcome is an answer of the control (a value, or a failure the controller
// or the link reported); otherwise what is wrong with it.
std::string Unanswered(HRESULT hr, const EXCEPINFO& info) {
  if (hr == DISP_E_EXCEPTION && info.scode == E_NOTIMPL) return "not built";
  if (hr == DISP_E_EXCEPTION && info.wCode == kNotAvailable) return "not available (1062)";
  if (hr == E_NOTIMPL || hr == DISP_E_MEMBERNOTFOUND || hr == DISP_E_BADPARAMCOUNT || hr == DISP_E_TYPEMISMATCH ||
      hr == DISP_E_PARAMNOTFOUND) {
    char text[48];
    std::snprintf(text, sizeof text, "call refused (0x%08X)", static_cast<unsigned>(hr));
    return text;
  }
  return {};
}

// Two starts of the manager on each golden machine, the calls traced by `trace` and compared with
// the golden file `traceName` of the machine's folder.
void ExpectStartsAsReviewed(TracingControl& trace, const char* traceName) {
  // The support program is compiled on the PC.
  ASSERT_EQ(vm::com::RegisterServerLibrary(VORNCOMPILER_LIBRARY), S_OK);
  // The simulated controller's analogue inputs carry noise.
  trace.ShowAsReading(vorn_dispid::ADC);
  // The system state word changes with the controller's tick (a start is taken at its next tick).
  trace.ShowAsReading(vorn_dispid::SystemState);
  // The manager waits for the support program to run through its start.
  trace.ShowAsPolled(vorn_dispid::VornExecuting);
  // The tick raises the errors of the axes the start leaves unconfigured, while the start goes on.
  trace.ShowPairsSorted(vorn_dispid::ErrorList);
  vm::testing::ForEachGoldenCase(fs::path(VELD_CONTROL_GOLDEN_DIR) / "start", [&](const fs::path& dir) {
    trace.Clear();
    std::string folder;
    size_t firstStartLines = 0;
    {
      MachineScope machine(dir / "Mill.INI");
      folder = machine.Folder().string();
      // Two starts, as on two days: the second finds the firmware and the support program running.
      for (int start = 0; start < 2; ++start) {
        CTVX tvx;
        ASSERT_EQ(tvx.Init(1), 1);
        ReadAxisLists(tvx);
        EXPECT_EQ(tvx.Init(0), 1);
        // The output refresh that the quarter-second tick brings comes with the first poll after
        // the start only when the start took a quarter of a second longer than usual: the trace
        // holds the poll without it.
        tvx.CancelInputDelay(kQuarterSecondTick);
        tvx.PollStatus();
        double positions[8] = {};
        std::uint32_t changed = 0;
        tvx.GetPositions(positions, &changed);
        // The load left the marker that tells the next start the card runs this firmware.
        float marker = 0;
        ASSERT_NE(tvx.Wrapper(), nullptr);
        EXPECT_EQ(tvx.Wrapper()->getFloat(kFirmwareAliveAddress, &marker), 0);
        EXPECT_EQ(marker, kFirmwareAliveMarker);
        EXPECT_EQ(tvx.GetControllerVersion(4), 101u) << "the support program's version";
        tvx.Shutdown();
        if (start == 0) firstStartLines = trace.Lines().size();
      }
      std::string shown;
      for (const auto& box : machine.Ui().MessageBoxes()) shown += "\n  " + box.text;
      EXPECT_TRUE(machine.Ui().MessageBoxes().empty()) << "the starts showed:" << shown;
    }
    const std::vector<std::string> lines = trace.Lines();
    for (size_t n = firstStartLines; n < lines.size(); ++n) {
      EXPECT_EQ(lines[n].find("DoUpdateFirmware"), std::string::npos) << "the second start loads the firmware";
      EXPECT_EQ(lines[n].find("DoVornFileDownload"), std::string::npos) << "the second start loads the support program";
    }
    std::string text;
    for (const std::string& line : trace.Lines()) {
      EXPECT_EQ(line.find("error 1062"), std::string::npos) << line;
      EXPECT_EQ(line.find("error 0x80004001"), std::string::npos) << line;
      EXPECT_EQ(UnnamedErrorAnswer(line), "") << "an error answer the controller does not give by its own table";
      std::string shown = line;
      for (size_t at = shown.find(folder); !folder.empty() && at != std::string::npos; at = shown.find(folder))
        shown.replace(at, folder.size(), "<machine>");
      // The compiled support program goes to a new temporary file every time.
      shown = std::regex_replace(shown, std::regex("\"[^\"]*/VRNC[^/\"]*/VRNC[^/\"]*\""), "\"<compiled program>\"");
      text += shown + "\n";
    }
    vm::testing::ExpectGoldenFile(dir / traceName, text);
  });
}

TEST_F(ControlPathTest, AControllerStartCallsTheControlAsReviewed) { ExpectStartsAsReviewed(*m_trace, "trace.txt"); }

// The same starts with every call through the server program.
TEST_F(ServerRouteTest, AControllerStartCallsTheControlAsReviewed) {
  ExpectStartsAsReviewed(*m_trace, "trace-server.txt");
}

// The demonstration machine of the card with the simulated controller, as shipped.
const fs::path kCardMachineProfile = fs::path(VELD_SAMPLE_MACHINES_DIR) / "DemoMill3Card" / "VELD4K.INI";

// Starts the manager on the machine of the scope and its service thread, as the real control's
// start does. The start leaves the support program running in the background; the service thread
// starts once the program has run through, as the relay state it holds decides whether the
// thread's output refresh leaves the drives on, and the compensation-table switch it clears at its
// start would clear a homing taken before. On a machine loaded far beyond its processors the
// controller's program thread can lag the start: a run that outlasts the manager's wait is run
// again once the configuration is sent, and its version in COMMS 99 may then be the one an earlier
// run left, so the end of the run is what is waited for (the controller reports a program as
// executing from the moment it takes the run), and its version is read after it.
void StartManager(CTVX& tvx) {
  ASSERT_EQ(tvx.Init(1), 1);
  ReadAxisLists(tvx);
  ASSERT_EQ(tvx.Init(0), 1);
  ASSERT_TRUE(vm::testing::Eventually([&] {
    std::int32_t executing = 1;
    return tvx.Wrapper()->GetVORNExecuting(&executing) == 0 && executing == 0;
  })) << "the support program runs through its start";
  double version = 0;
  ASSERT_EQ(tvx.Wrapper()->COMMSRead(99, &version), 0);
  ASSERT_EQ(version, 101) << "the support program's version";
  tvx.PollStatus();
  ASSERT_TRUE(tvx.StartServiceThread());
}

// The texts of the message boxes the manager showed, one a line.
std::string Shown(const ScriptedUiPort& ui) {
  std::string shown;
  for (const auto& box : ui.MessageBoxes()) shown += "\n  " + box.text;
  return shown;
}

// The shipped machine of the card, with the compiler of its support program registered. Each test
// ends with no error answer the controller does not give by its own table and no message box.
class CardMachineTest : public ControlPathTest {
 protected:
  void SetUp() override {
    ControlPathTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(vm::com::RegisterServerLibrary(VORNCOMPILER_LIBRARY), S_OK);
    m_machine.emplace(kCardMachineProfile);
  }
  void TearDown() override {
    if (m_trace) {
      EXPECT_EQ(UnnamedErrorAnswers(m_trace->Lines()), "");
    }
    if (m_machine) {
      EXPECT_EQ(Shown(m_machine->Ui()), "");
    }
    m_machine.reset();
    vm::com::RegisterServerLibrary(VORNCOMPILER_LIBRARY, true);
    ControlPathTest::TearDown();
  }
  // Starts the manager on a ready machine and switches the drives on, its service thread stopped
  // (the test takes the passes or talks to the controller itself); the axes take a move once the
  // cancel that follows the enabling has stopped them.
  static void StartWithTheDrivesOn(CTVX& tvx, std::span<const std::int32_t> axes) {
    ASSERT_NO_FATAL_FAILURE(StartManager(tvx));
    ASSERT_TRUE(vm::testing::Eventually([&] { return tvx.IsInputOn(34) && tvx.IsInputOn(3); }));
    tvx.StopServiceThread();
    ASSERT_EQ(tvx.EnableDrives(true, false), 1);
    ASSERT_TRUE(vm::testing::Eventually([&] {
      for (const std::int32_t a : axes) {
        std::int32_t idle = 0;
        if (tvx.Wrapper()->GetIdle(a, &idle) != 0 || idle == 0) return false;
      }
      return true;
    }));
  }
  // Ends the manager's start: its service thread, then the rest.
  static void StopManager(CTVX& tvx) {
    tvx.StopServiceThread();
    tvx.Shutdown();
  }

  std::optional<MachineScope> m_machine;
};

// On the shipped machine the idle input bank reads as a machine that is ready, so that after a
// start the drives are enabled on the controller (the system running, the axes configured) and a
// homing move is taken on an enabled drive. The relay state reads on (the support program holds
// it), so the service thread's output refresh leaves every drive on.
TEST_F(CardMachineTest, TheIdleBankReadsReadyTheDrivesAreEnabledAndAHomingMoveIsTaken) {
  CTVX tvx;
  ASSERT_NO_FATAL_FAILURE(StartManager(tvx));
  EXPECT_TRUE(vm::testing::Eventually([&] { return tvx.IsInputOn(34) && tvx.IsInputOn(3); }))
      << "the outputs permitted and the amplifiers ready";
  EXPECT_FALSE(tvx.IsInputOn(0)) << "emergency stop";
  EXPECT_FALSE(tvx.IsInputOn(1)) << "door open";
  m_trace->Clear();
  EXPECT_EQ(tvx.EnableDrives(true, false), 1);
  vm::com::ComPtr<IDispatch> control;
  ASSERT_EQ(CreateControlOnTheCard(&control), S_OK);
  // The refresh of the service thread, as it comes every quarter of a second.
  EXPECT_EQ(tvx.RefreshOutputState(false), 1);
  for (SHORT axis = 0; axis < 3; ++axis) {
    Variant enabled;
    EXPECT_EQ(vm::com::GetProperty(control.Get(), vorn_dispid::DriveEnable, &enabled, {Variant(axis)}), S_OK);
    EXPECT_TRUE(enabled.vt == VT_BOOL && enabled.boolVal != 0) << "the drive of axis " << axis;
  }

  // The queue does not own its records: the core's motion node does.
  MoveProfileRecord home;
  home.Init(kMoveAxisHoming, 1);
  home.homing.axis = 1;
  home.homing.speed = 10;
  ASSERT_TRUE(tvx.QueueProfile(&home));
  EXPECT_TRUE(vm::testing::Eventually([&] {
    for (const std::string& line : m_trace->Lines())
      if (line.find("Home put(1, ") != std::string::npos) return true;
    return false;
  }));
  StopManager(tvx);
}

// The shipped support program compiles against the controller's symbol table and runs there: it
// keeps its version in COMMS 99 and starts with the compensation tables off (COMMS 98), so a
// machine is not homed after a firmware load; homing switches them on, and a later start of the
// program, with the controller still running, finds the machine homed and loads nothing again.
TEST_F(CardMachineTest, TheSupportProgramRunsAndKeepsTheHomedStateToTheNextStart) {
  {
    CTVX tvx;
    ASSERT_NO_FATAL_FAILURE(StartManager(tvx));
    EXPECT_EQ(tvx.GetControllerVersion(4), 101u);
    EXPECT_EQ(tvx.m_bCompTablesOn, 0) << "homed after a firmware load";
    tvx.EnableCompTables(true);
    StopManager(tvx);
  }
  m_trace->Clear();
  {
    CTVX tvx;
    ASSERT_NO_FATAL_FAILURE(StartManager(tvx));
    EXPECT_EQ(tvx.m_bCompTablesOn, 1) << "the homed state of the running controller";
    StopManager(tvx);
  }
  for (const std::string& line : m_trace->Lines()) {
    EXPECT_EQ(line.find("DoUpdateFirmware"), std::string::npos) << line;
    EXPECT_EQ(line.find("DoVornFileDownload"), std::string::npos) << line;
  }
}

// The machine behind the card follows what the controller drives: a square sent through the
// manager's controller interface, corner by corner, ends on each corner, read back from the
// controller to the count. (The moves are sent straight to the controller, past the manager's
// queue, with its service thread stopped.)
TEST_F(CardMachineTest, TheMachineBehindTheCardEndsTheMovesOfASquareOnItsCorners) {
  CTVX tvx;
  const std::int32_t axes[3] = {0, 1, 2};
  ASSERT_NO_FATAL_FAILURE(StartWithTheDrivesOn(tvx, axes));
  ITVXWrapper& w = *tvx.Wrapper();
  // Inches; one count is 1/2000 in on X and Y and 1/4000 in on Z.
  const double corners[][3] = {{0, 0, -0.05}, {0.75, 0, -0.05}, {0.75, 0.75, -0.05}, {0, 0.75, -0.05}, {0, 0, -0.05}, {0, 0, 0.1}};
  for (const auto& corner : corners) {
    ASSERT_EQ(w.SetSpeed(0, 1.0), 0);
    ASSERT_EQ(w.SetVectorA(3, axes, corner), 0);
    ASSERT_EQ(w.GO(0), 0);
    double at[3] = {};
    const bool there = vm::testing::Eventually([&] {
      for (int a = 0; a < 3; ++a) {
        if (w.GetPos(a, &at[a]) != 0 || std::fabs(at[a] - corner[a]) > 1e-6) return false;
      }
      return true;
    });
    EXPECT_TRUE(there) << "at " << at[0] << " " << at[1] << " " << at[2] << " for " << corner[0] << " " << corner[1] << " "
                       << corner[2];
  }
  tvx.Shutdown();
}

// A move whose end lies between two encoder counts, as most ends of a program in millimetres or
// of an arc do, comes to rest on the count nearest it, from either side: within half a count,
// which the machine's position tolerance (its minimum distance, half a count on X and Y) takes.
// The servo settings the manager sent from the machine file hold the axis there (a loop that
// rests anywhere within a count of its demand ends a count off).
TEST_F(CardMachineTest, AMoveComesToRestOnTheCountNearestItsEnd) {
  CTVX tvx;
  const std::int32_t axes[3] = {0, 1, 2};
  ASSERT_NO_FATAL_FAILURE(StartWithTheDrivesOn(tvx, axes));
  ITVXWrapper& w = *tvx.Wrapper();
  const double countsPerInch[3] = {2000, 2000, 4000};
  // End points in counts of each axis: a quarter or three quarters of a count past a whole one,
  // reached upwards and then downwards.
  const double ends[][3] = {{400.25, 400.75, -200.75}, {200.25, 200.25, -100.25}};
  for (const auto& end : ends) {
    double target[3] = {}, nearest[3] = {};
    for (int a = 0; a < 3; ++a) {
      target[a] = end[a] / countsPerInch[a];
      nearest[a] = std::round(end[a]) / countsPerInch[a];
    }
    ASSERT_EQ(w.SetSpeed(0, 1.0), 0);
    ASSERT_EQ(w.SetVectorA(3, axes, target), 0);
    ASSERT_EQ(w.GO(0), 0);
    double at[3] = {};
    const bool there = vm::testing::Eventually([&] {
      bool all = true;
      for (int a = 0; a < 3; ++a) all = w.GetPos(a, &at[a]) == 0 && std::fabs(at[a] - nearest[a]) <= 1e-6 && all;
      return all;
    });
    EXPECT_TRUE(there) << "at counts " << at[0] * countsPerInch[0] << " " << at[1] * countsPerInch[1] << " "
                       << at[2] * countsPerInch[2] << " for " << end[0] << " " << end[1] << " " << end[2];
  }
  tvx.Shutdown();
}

// The controller's own soft limit (its mode and forward limit set on the controller, as a support
// program would) is hit during a move of the run: the controller lists the axis error, and the
// manager's once-a-second check of its service pass reads it from there and raises the fault that
// stops the run, with the controller's code and text, at the first check after the controller
// listed it; the error is cleared on the controller, and the axis stopped short of the move's end.
TEST_F(CardMachineTest, ASoftLimitTheControllerHitsDuringAMoveOfTheRunStopsItWithItsText) {
  CTVX tvx;
  static constexpr std::int32_t kAxis = 1;
  const std::int32_t moved[] = {kAxis};
  ASSERT_NO_FATAL_FAILURE(StartWithTheDrivesOn(tvx, moved));
  ITVXWrapper& w = *tvx.Wrapper();
  vm::com::ComPtr<IDispatch> control;
  ASSERT_EQ(CreateControlOnTheCard(&control), S_OK);
  constexpr DISPID kSoftLimitForward = 1036, kErrorPresent = 661;
  const Variant axis(static_cast<SHORT>(kAxis));
  ASSERT_EQ(vm::com::PutProperty(control.Get(), vorn_dispid::SoftLimitMode, Variant(SHORT{1}), {axis}), S_OK);
  ASSERT_EQ(vm::com::PutProperty(control.Get(), kSoftLimitForward, Variant(0.25f), {axis}), S_OK);
  const auto listed = [&] {
    Variant present;
    return vm::com::GetProperty(control.Get(), kErrorPresent, &present, {Variant(SHORT{3}), Variant(LONG{kAxis})}) == S_OK &&
           present.vt == VT_BOOL && present.boolVal != 0;
  };

  // The manager's clock; a pass takes 100 ms of it.
  vm::sys::ManualClock clock(vm::sys::GetClock().NowMs(), true);
  vm::sys::ScopedClock use(clock);
  tvx.SetMode(tvx.m_iMode | kTvxModeRunActive);
  ASSERT_EQ(tvx.m_dwFaultFlags, 0u);
  m_trace->Clear();
  // A line of the run, queued as the run thread queues it (the core's motion node owns it).
  MoveProfileRecord line;
  line.Init(kMoveFeedLine, 1);
  line.feed = 30.0f;  // inches a minute
  line.line.end[kAxis] = 0.5f;
  line.line.axisMask = 1u << kAxis;
  ASSERT_TRUE(tvx.QueueProfile(&line));
  // The trace's length when the controller was first seen listing the error (none when the check
  // of the same pass read it first).
  std::optional<size_t> listedAt;
  ASSERT_TRUE(vm::testing::Eventually([&] {
    tvx.ServicePass();
    clock.Advance(100);
    if (!listedAt && tvx.m_dwFaultFlags == 0 && listed()) listedAt = m_trace->Lines().size();
    return tvx.m_dwFaultFlags != 0;
  }));
  const std::vector<std::string> lines = m_trace->Lines();
  // The move went out as the run's load.
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find(" VectorA call(") != std::string::npos && line.find("-> ok") != std::string::npos;
  }));
  // The first check after the error was listed (a check a second) read it.
  EXPECT_LE(std::count_if(lines.begin() + static_cast<std::ptrdiff_t>(listedAt.value_or(lines.size())), lines.end(),
                          [](const std::string& line) { return line.find(" GetAsyncError ") != std::string::npos; }),
            1);
  EXPECT_EQ(tvx.m_dwFaultFlags, kTvxFaultCommandRefused);
  EXPECT_EQ(tvx.RoadFaultText(), "Controller error 10003 on Axis 1: Forward soft limit hit");
  EXPECT_FALSE(listed());
  double at = 0;
  EXPECT_EQ(w.GetPos(kAxis, &at), 0);
  EXPECT_LT(at, 0.45);
  tvx.SetMode(tvx.m_iMode & ~kTvxModeRunActive);
  tvx.Shutdown();
}

// A firmware file that the card's loader would refuse is refused before the controller is reset or
// anything is written to the card, with the loader's error; the card keeps its firmware.
TEST_F(ControlPathTest, ABadFirmwareFileIsRefusedBeforeTheCardIsTouched) {
  std::ifstream in(VM_TAVRIXPCI_FIRMWARE_FILE, std::ios::binary);
  const std::vector<std::uint8_t> good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(good.size(), 40u);
  std::vector<std::uint8_t> damaged = good;
  // The packed block's unpacked length, just after the container's header text.
  const size_t block = 12 + (good[8] | good[9] << 8);
  damaged[block + 8] ^= 0x40;
  const std::string hex = ":0400000001020304F2\r\n:00000001FF\r\n";
  const struct {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::int32_t code;
  } cases[] = {
      {"truncated", std::vector<std::uint8_t>(good.begin(), good.begin() + good.size() / 2), 1138},
      {"a first-generation card's HEX image", std::vector<std::uint8_t>(hex.begin(), hex.end()), 1064},
      {"a damaged container", damaged, 1138},
      {"empty", {}, 1064},
  };
  CTVXWrapperV5 wrapper;
  ASSERT_GE(wrapper.Connect(3, 800), 0);
  ASSERT_EQ(wrapper.putFloat(kFirmwareAliveAddress, kFirmwareAliveMarker), 0);
  const fs::path folder = vm::testing::MakeTempFolder("firmware");
  for (const auto& c : cases) {
    const fs::path file = folder / "TVXPCI2.CHX";
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
    m_trace->Clear();
    EXPECT_EQ(wrapper.updateFirmware(file.string().c_str()), c.code) << c.what;
    for (const std::string& line : m_trace->Lines()) {
      EXPECT_EQ(line.find("DoControllerReset"), std::string::npos) << c.what << ": " << line;
      EXPECT_EQ(line.find("DoUpdateFirmware"), std::string::npos) << c.what << ": " << line;
    }
  }
  float marker = 0;
  EXPECT_EQ(wrapper.getFloat(kFirmwareAliveAddress, &marker), 0);
  EXPECT_EQ(marker, kFirmwareAliveMarker);
  std::int32_t build = 0;
  EXPECT_EQ(wrapper.getAAABuild(&build), 0);
  EXPECT_EQ(build, 5600);
  wrapper.Disconnect();
}

// An FPGA image kept as bare binary records (no packed header, no HEX text), which the
// controller's file download takes for no package, goes through the server to the card: the card
// takes its data bytes one to a word. A file that is not records is refused with the file-type
// error.
TEST_F(ControlPathTest, AnFPGAImageOfBareRecordsIsLoadedOntoTheCard) {
  vm::com::ComPtr<IDispatch> control;
  ASSERT_EQ(CreateControlOnTheCard(&control), S_OK);
  const fs::path folder = vm::testing::MakeTempFolder("fpga");
  const auto write = [&](const char* name, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(folder / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return (folder / name).string();
  };
  constexpr int kRecords = 40, kLength = 32;  // 1280 bytes, one chunk of the card's loader
  const std::string image = write("TVXPCI2.fpga", vm::host::testing::BareImageRecords(kRecords, kLength));
  vm::com::CallError error;
  ASSERT_EQ(vm::com::CallMethod(control.Get(), vorn_dispid::DoUpdateFPGA, {Variant(std::string_view(image))}, nullptr,
                                &error),
            S_OK)
      << error.wCode << " " << error.description;
  const auto word = [&](SHORT address) {
    Variant value;
    EXPECT_EQ(vm::com::GetProperty(control.Get(), vorn_dispid::DPRLong, &value, {Variant(address)}), S_OK);
    return value.vt == VT_I4 ? value.lVal : -1;
  };
  // The card's loader leaves the word count it was given and its 16-bit sum of the words it took
  // (the chunk's own words are the card's memory again once it runs).
  constexpr SHORT kFpgaWordCount = 1, kFpgaChunkSum = 4082;
  int sum = 0;
  for (int r = 0; r < kRecords; ++r)
    for (int k = 0; k < kLength; ++k) sum += (r * 7 + k) & 0xFF;
  EXPECT_EQ(word(kFpgaWordCount), kRecords * kLength);
  EXPECT_EQ(word(kFpgaChunkSum), sum % 65536);

  const std::string photo = write("photo.fpga", {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1});
  EXPECT_NE(vm::com::CallMethod(control.Get(), vorn_dispid::DoUpdateFPGA, {Variant(std::string_view(photo))}, nullptr,
                                &error),
            S_OK);
  EXPECT_EQ(error.wCode, 1029) << error.description;
}

// The compiler's symbol table of the controller comes from the controller's file system, where
// the card's driver program stored the release's table; a program compiled against it by the
// control downloads and runs on the controller's virtual machine.
TEST_F(ControlPathTest, AProgramCompiledAgainstTheUploadedSymbolTableRunsOnTheController) {
  constexpr DISPID kDoSymbolTableUpload = 206;
  vm::com::ComPtr<IDispatch> control;
  ASSERT_EQ(CreateControlOnTheCard(&control), S_OK);
  const fs::path table = vm::testing::MakeTempFolder("symbols") / "Controller.stb";
  ASSERT_EQ(vm::com::CallMethod(control.Get(), kDoSymbolTableUpload, {Variant(std::string_view(table.string()))}), S_OK);
  std::ifstream in(table, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, tavrixpci::sim::kSimvantaSymbolTable);
  EXPECT_NE(text.find("\r\nConfig VML 0 - 1 1 1 11 97 0 2 2\r\n"), std::string::npos);

  // A program for the controller compiles against the table the control fetches itself.
  constexpr DISPID kDoCompileVornProgram = 141;
  ASSERT_EQ(vm::com::RegisterServerLibrary(VORNCOMPILER_LIBRARY), S_OK);
  const fs::path folder = table.parent_path();
  std::ofstream(folder / "Support.vrn") << "Comms(99) = 101\r\nComms(98) = 0\r\n";
  const std::string source = (folder / "Support.vrn").string(), object = (folder / "Support.out").string();
  EXPECT_EQ(vm::com::CallMethod(control.Get(), kDoCompileVornProgram,
                                {Variant(std::string_view(source)), Variant(std::string_view(object)), Variant(LONG{0})}),
            S_OK);
  EXPECT_TRUE(fs::exists(object));
  vm::com::RegisterServerLibrary(VORNCOMPILER_LIBRARY, true);
  EXPECT_EQ(vm::com::CallMethod(control.Get(), vorn_dispid::DoVornFileDownload, {Variant(std::string_view(object))}), S_OK);
  EXPECT_EQ(vm::com::CallMethod(control.Get(), vorn_dispid::DoVornRun, {}), S_OK);
  // The program runs on the controller's virtual machine and sets its version word.
  Variant comms;
  EXPECT_TRUE(vm::testing::Eventually([&] {
    comms = Variant();
    return vm::com::GetProperty(control.Get(), vorn_dispid::Comms, &comms, {Variant(SHORT{99})}) == S_OK &&
           comms.vt == VT_R4 && comms.fltVal == 101.0f;
  }));
}

// ---- Every member the path calls ---------------------------------------------------------------

struct Parameter {
  std::string name;
  VARTYPE type = VT_EMPTY;
  bool byRef = false;
};

struct MemberRow {
  std::vector<Parameter> params;
  VARTYPE type = VT_EMPTY;
  std::string access;
};

VARTYPE TypeOf(const std::string& text) {
  static const std::map<std::string, VARTYPE> kTypes = {
      {"I2", VT_I2},     {"I4", VT_I4},     {"R4", VT_R4},           {"R8", VT_R8},    {"BOOL", VT_BOOL},
      {"BSTR", VT_BSTR}, {"DATE", VT_DATE}, {"VARIANT", VT_VARIANT}, {"EMPTY", VT_EMPTY}};
  const auto it = kTypes.find(text);
  return it == kTypes.end() ? VARTYPE{VT_EMPTY} : it->second;
}

// The control's declared members (id, name, kind, params, type, access), by name.
std::map<std::string, MemberRow> ReadMembers() {
  std::map<std::string, MemberRow> rows;
  std::ifstream in(VORN_MEMBERS_FILE);
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string id, name, kind, params, type, access;
    for (std::string* field : {&id, &name, &kind, &params, &type, &access}) std::getline(fields, *field, '\t');
    MemberRow row;
    row.type = TypeOf(type);
    row.access = access;
    std::istringstream list(params);
    for (std::string param; params != "-" && std::getline(list, param, ',');) {
      Parameter p;
      const size_t colon = param.find(':');
      p.name = param.substr(0, colon);
      std::string text = param.substr(colon + 1);
      p.byRef = !text.empty() && text.back() == '*';
      if (p.byRef) text.pop_back();
      p.type = TypeOf(text);
      row.params.push_back(p);
    }
    rows[name] = row;
  }
  return rows;
}

// An array argument of zeros, of the type its name's prefix gives (n: I2, l: I4, otherwise R4), with
// as many elements as the path passes for its per-axis arrays.
Variant ArrayArgument(const std::string& name) {
  constexpr ULONG kAxisWords = 12;
  const VARTYPE type = name.rfind("n", 0) == 0 ? VT_I2 : name.rfind("l", 0) == 0 ? VT_I4 : VT_R4;
  Variant array = Variant::Array(SafeArrayCreateVector(type, 0, kAxisWords));
  std::memset(array.parray->pvData, 0, kAxisWords * (type == VT_I2 ? 2 : 4));
  array.vt = static_cast<VARTYPE>(VT_ARRAY | type);
  return array;
}

// The arguments of one call: zeros, empty texts and arrays of zeros; outputs by reference.
class Arguments {
 public:
  explicit Arguments(const std::vector<Parameter>& params) : m_outputs(params.size()) {
    for (size_t i = 0; i < params.size(); ++i) {
      const Parameter& p = params[i];
      Variant value;
      if (p.type == VT_VARIANT) {
        if (!p.byRef) value = ArrayArgument(p.name);
      } else if (p.type == VT_BSTR) {
        value = Variant(std::string_view());
      } else {
        value.llVal = 0;
        value.vt = p.type;
      }
      if (p.byRef) {
        m_outputs[i] = std::move(value);
        m_outputs[i].vt = p.type == VT_VARIANT ? VARTYPE{VT_EMPTY} : p.type;
        Variant ref;
        if (p.type == VT_VARIANT) {
          ref.vt = VT_BYREF | VT_VARIANT;
          ref.pvarVal = &m_outputs[i];
        } else {
          ref.vt = static_cast<VARTYPE>(VT_BYREF | p.type);
          ref.byref = &m_outputs[i].llVal;
        }
        m_values.push_back(ref);
      } else {
        m_values.push_back(std::move(value));
      }
    }
  }
  ~Arguments() {
    for (Variant& v : m_values)
      if (v.vt & VT_BYREF) VariantInit(&v);  // the outputs own what the references point at
  }
  void Add(Variant value) { m_values.push_back(std::move(value)); }
  DISPPARAMS Params(bool put) {
    m_reversed.assign(m_values.rbegin(), m_values.rend());
    return DISPPARAMS{m_reversed.data(), put ? &m_put : nullptr, static_cast<UINT>(m_reversed.size()), put ? 1u : 0u};
  }

 private:
  std::vector<Variant> m_outputs;
  std::vector<Variant> m_values;
  std::vector<VARIANT> m_reversed;
  DISPID m_put = DISPID_PROPERTYPUT;
};

// Each member the path calls is built in the control, takes its arguments and reaches the
// simulated card over the card's fast link (in this process, not through the server): any code
// the controller or the link answers counts, what a right value is is left to the tests of each
// member.
TEST_F(ControlPathTest, EveryMemberThePathCallsIsBuiltAndReachesTheCardOverItsFastLink) {
  const auto rows = ReadMembers();
  vm::com::ComPtr<IDispatch> control;
  ASSERT_EQ(CreateControlOnTheCard(&control), S_OK);

  std::vector<std::string> unanswered;
  for (const WrapperMember& member : kWrapperMembers) {
    const auto row = rows.find(member.name);
    ASSERT_NE(row, rows.end()) << member.name;
    std::vector<WORD> calls;
    if (member.method) {
      calls.push_back(DISPATCH_METHOD);
    } else {
      if (row->second.access != "wo") calls.push_back(DISPATCH_PROPERTYGET);
      if (row->second.access == "rw" || row->second.access == "wo") calls.push_back(DISPATCH_PROPERTYPUT);
    }
    for (WORD flags : calls) {
      Arguments args(row->second.params);
      const bool put = flags == DISPATCH_PROPERTYPUT;
      if (put) {
        Variant value;
        value.llVal = 0;
        value.vt = row->second.type;
        if (row->second.type == VT_BSTR) value = Variant(std::string_view());
        args.Add(std::move(value));
      }
      DISPPARAMS params = args.Params(put);
      Variant result;
      EXCEPINFO info{};
      UINT argErr = 0;
      const HRESULT hr = control->Invoke(member.id, IID_NULL, 0, flags, &params, &result, &info, &argErr);
      const std::string wrong = Unanswered(hr, info);
      vm::com::ClearExcepInfo(&info);
      if (!wrong.empty()) unanswered.push_back(std::string(member.name) + (put ? " put" : "") + ": " + wrong);
    }
  }
  std::string list;
  for (const std::string& entry : unanswered) list += "\n  " + entry;
  EXPECT_TRUE(unanswered.empty()) << unanswered.size() << " calls of the path are not answered:" << list;
  // Every call reached the control through its dispatch interface.
  EXPECT_FALSE(m_trace->Lines().empty());
}

}  // namespace
}  // namespace veld::testing
