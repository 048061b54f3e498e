/*
 * Runs a controller manager without a real card: the fixture's constructor points the process-wide
 * settings, operator interface and debug sink at its own members, and the destructor takes them
 * back. Start writes a profile, builds the manager on the recording services and runs its first
 * stage, during which the services hand it a recording wrapper. They keep a plain pointer to that
 * wrapper, which becomes w_, and there a test sets the controller's answers and reads the calls
 * made. Answers the start itself needs must be put in services_ before Start.
 */
#pragma once
// The fixture of the controller manager tests: a machine profile in a private folder, recording
// services (driver states, the controller paths, firmware and configuration requests, spindle
// objects), a recording controller interface, a scripted operator interface, a manual clock and
// the log lines.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "VELDMARK/controller/testing/MoveBufferTVXWrapper.h"
#include "VELDMARK/controller/testing/RecordingTVXWrapper.h"
#include "VELDMARK/controller/CSpindle.h"
#include "VELDMARK/controller/CTVX.h"
#include "VELDMARK/controller/CTVXServices.h"
#include "VELDMARK/core/AppProfile.h"
#include "VELDMARK/core/DebugOutput.h"
#include "VELDMARK/core/MachineSettings.h"
#include "VELDMARK/core/ScriptedUiPort.h"
#include "VELDMARK/core/UiPort.h"
#include "platform/sys/Clock.h"
#include "platform/testing/HermeticFolders.h"

namespace veld::testing {

// SetOutput and SetServoMode report success, and the getters answer from the public fields. Homing
// is the exception: IsHomed answers 0 whatever SetHomed was given.
class FakeSpindle : public CSpindle {
 public:
  int Configure(const TVXConfigBlock&) override { return 1; }
  void InstallBlockHooks() override {}
  int SetOutput(int value, int forward) override {
    outputs.push_back({value, forward});
    return 1;
  }
  int UsesAxis() override { return usesAxis; }
  int SetServoMode(int on) override {
    servo = on;
    return 1;
  }
  int IsServoMode() override { return servo; }
  void SetHomed(int) override {}
  int IsHomed() override { return 0; }
  int GetPosition(double* out, int degrees) override {
    // The angle is kept in revolutions, so 0.25 comes back as 90 when degrees is nonzero and as
    // 0.25 otherwise. A null out is accepted and still reports success.
    if (out != nullptr) *out = degrees ? angle * 360.0 : angle;
    return 1;
  }
  // An index outside 0 to 3 gives 0 instead of reading past the array.
  double GetOrientOffset(int index) override { return index >= 0 && index < 4 ? orientOffsets[index] : 0.0; }
  double GetOrientRate() override { return orientRate; }
  // Makes the spindle one with servo settings, as the servo spindles have.
  void UseServoSettings() { m_pServoSettings = &servoSettings; }

  // UseServoSettings points the base class at this member, so the settings last as long as the
  // spindle itself.
  ServoSpindleSettings servoSettings;
  double angle = 0;  // revolutions
  double orientOffsets[4] = {};
  double orientRate = 0;
  int usesAxis = 0;
  int servo = 0;
  std::vector<std::pair<int, int>> outputs;
};

// Answers come from the public fields. Pure queries such as QueryDriver, IsKeyDown, IsMotionActive
// and IncidentCoreState leave no entry in calls, and spindles are noted in spindleRequests
// instead.
class RecordingServices : public CTVXServices {
 public:
  int OpenDriverList() override { return openError; }
  DriverState QueryDriver(const char* name) override {
    auto it = drivers.find(name);
    // A name missing from the map counts as an absent driver, so an empty map means no driver at
    // all.
    return it == drivers.end() ? DriverState::kAbsent : it->second;
  }
  int ProbeCardGeneration() override {
    calls.push_back("ProbeCardGeneration");
    return generation;
  }
  std::unique_ptr<ITVXWrapper> CreateInProcessWrapper() override {
    calls.push_back("CreateInProcessWrapper");
    std::unique_ptr<RecordingTVXWrapper> w =
        moveBuffer ? std::make_unique<MoveBufferTVXWrapper>() : std::make_unique<RecordingTVXWrapper>();
    // The answers go in before the wrapper is handed over, so they hold from the manager's first
    // call. The caller owns the wrapper; the pointer kept here is not cleared when the wrapper is
    // destroyed.
    Prepare(*w);
    wrapper = w.get();
    return w;
  }
  std::unique_ptr<ITVXWrapper> CreateControlWrapper() override {
    calls.push_back("CreateControlWrapper");
    std::unique_ptr<RecordingTVXWrapper> w =
        moveBuffer ? std::make_unique<MoveBufferTVXWrapper>() : std::make_unique<RecordingTVXWrapper>();
    Prepare(*w);
    wrapper = w.get();
    return w;
  }
  bool ResetKeysDown() override { return keysDown; }
  bool IsKeyDown(int virtualKey) override { return keysHeld.count(virtualKey) != 0; }
  void LogFirmwareFile(CTVX&, const char* path) override { calls.push_back(std::string("LogFirmwareFile ") + path); }
  bool FirmwareAlive(CTVX&) override {
    calls.push_back("FirmwareAlive");
    return alive;
  }
  bool ReloadFirmware(CTVX&) override {
    calls.push_back("ReloadFirmware");
    return reloadOk;
  }
  void StartSupportApp(CTVX&) override { calls.push_back("StartSupportApp"); }
  int Config(CTVX&, const TVXConfigBlock&) override {
    calls.push_back("Config");
    return configResult;
  }
  void RunSupportAppAgain(CTVX&) override { calls.push_back("RunSupportAppAgain"); }
  void HaltMotion(CTVX&, bool abort) override { calls.push_back(abort ? "HaltMotion abort" : "HaltMotion"); }
  bool IsMotionActive(CTVX&) override { return motionActive; }
  CoreIncidentState IncidentCoreState(CTVX&) override { return core; }
  std::unique_ptr<CSpindle> CreateSpindle(SpindleClass cls, int argument, CTVX&) override {
    spindleRequests.push_back({cls, argument});
    auto s = std::make_unique<FakeSpindle>();
    s->usesAxis = spindleUsesAxis;
    spindle = s.get();
    return s;
  }
  // Compares whole entries: after an aborting halt alone, "HaltMotion abort" is found and
  // "HaltMotion" is not, and a LogFirmwareFile entry must be asked for together with its path.
  bool Called(const std::string& name) const { return std::count(calls.begin(), calls.end(), name) > 0; }

  // Answers given to the next wrapper created.
  void Prepare(RecordingTVXWrapper& w) {
    w.SetResult("Connect", connectResult);
    w.SetOutput("getNumberOf", cardCounts);
  }

  // The next wrapper has a move buffer that completes every started move.
  bool moveBuffer = false;
  int openError = 0;
  std::map<std::string, DriverState> drivers;
  int generation = 0;
  bool keysDown = false;
  std::set<int> keysHeld;
  bool alive = true;
  bool reloadOk = true;
  int configResult = 1;
  bool motionActive = false;
  CoreIncidentState core;
  int spindleUsesAxis = 0;
  std::int32_t connectResult = 0;
  std::deque<double> cardCounts{8, 2};
  std::vector<std::string> calls;
  std::vector<std::pair<SpindleClass, int>> spindleRequests;
  RecordingTVXWrapper* wrapper = nullptr;
  FakeSpindle* spindle = nullptr;
};

class CtvxTest : public ::testing::Test {
 protected:
  CtvxTest() : clock_(1000000, true), scopedClock_(clock_) {
    folder_ = vm::testing::MakeTempFolder("ctvx");
    GetMachineSettings().SetMachineDir(folder_.string().c_str());
    GetMachineSettings().SetMachineProfileName("Mill");
    GetMachineSettings().SetMachineSection(nullptr);
    GetAppProfile().SetProfileName((folder_ / "VELDMARK.ini").string());
    SetUiPort(&ui_);
    SetDebugOutputSink([this](std::string_view text) {
      std::lock_guard lock(logMutex_);
      // Only text without a closing newline is kept, so tests name log lines without one. The
      // empty check comes first because back() may not be called on empty text.
      if (text.empty() || text.back() != '\n') logLines_.emplace_back(text);
    });
  }
  ~CtvxTest() override {
    // The sink captures this fixture, so it is detached before the log members are destroyed.
    // Members of a derived fixture are already gone here, so what a manager held there logs during
    // its destruction still reaches logLines_.
    SetDebugOutputSink(nullptr);
    SetUiPort(nullptr);
    GetAppProfile().SetProfileName("");
    GetMachineSettings().SetMachineDir(nullptr);
  }

  // Writes the machine profile.
  void WriteProfile(const std::string& text) {
    // The name matches the profile name set in the constructor, and each call replaces the whole
    // file.
    std::ofstream out(folder_ / "Mill.INI", std::ios::trunc);
    out << text;
  }
  std::string ReadProfile() const {
    std::ifstream in(folder_ / "Mill.INI");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool Logged(const std::string& line) {
    std::lock_guard lock(logMutex_);
    return std::find(logLines_.begin(), logLines_.end(), line) != logLines_.end();
  }
  void ClearLog() {
    std::lock_guard lock(logMutex_);
    logLines_.clear();
  }
  std::vector<std::string> MapOf(const CTVX& tvx) {
    std::vector<std::string> map;
    for (auto v : tvx.m_AxisMap) map.push_back(std::to_string(v));
    return map;
  }

  // Must stay declared before scopedClock_, which is built on it and has to be destroyed first.
  vm::sys::ManualClock clock_;
  vm::sys::ScopedClock scopedClock_;
  std::filesystem::path folder_;
  ScriptedUiPort ui_;
  RecordingServices services_;
  std::mutex logMutex_;
  std::vector<std::string> logLines_;
};

}  // namespace veld::testing

namespace veld::testing {

// A manager through its first start-up stage on the controller-control path, its call trace
// cleared.
class StartedCtvxTest : public CtvxTest {
 protected:
  // Both texts are pasted in as they are, so each needs its own closing newline, or the next
  // section header would run into its last entry. The config text may open further sections, as
  // the input timer test does with [TVXInTimers].
  void Start(const std::string& settings = "", const std::string& config = "") {
    WriteProfile("[Settings]\nTVXCtlType=3\n" + settings + "[TVXConfig]\n" + config);
    tvx_ = std::make_unique<CTVX>(&services_);
    ASSERT_EQ(tvx_->Init(1), 1);
    // The wrapper exists only once Init has asked for it. Clearing its calls and the log lets a
    // test compare complete lists without the start-up entries.
    w_ = services_.wrapper;
    w_->ClearCalls();
    ClearLog();
  }
  // Changes the bit in the manager's own state, with no call to the wrapper.
  void SetInput(int n, bool on) { Bits512_Set(&tvx_->GetInputStateStruct(), n, on); }
  void SetOutputBit(int n, bool on) { Bits512_Set(&tvx_->GetOutputStateStruct(), n, on); }
  // Inputs 119 (machine power) and 34 on: outputs may be switched on.
  void PowerUp() {
    SetInput(119, true);
    SetInput(34, true);
  }

  // Being a member of the derived class, the manager is destroyed before services_, which it holds
  // by pointer.
  std::unique_ptr<CTVX> tvx_;
  RecordingTVXWrapper* w_ = nullptr;
};

}  // namespace veld::testing
