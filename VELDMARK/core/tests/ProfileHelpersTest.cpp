#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "VELDMARK/core/AppProfile.h"
#include "VELDMARK/core/ProfileHelpers.h"
#include "VELDMARK/core/ProgressStatus.h"
#include "VELDMARK/core/RegHelper.h"
#include "VELDMARK/core/ResStrings.h"
#include "VELDMARK/core/ScriptedUiPort.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Event.h"
#include "platform/testing/HermeticFolders.h"

namespace {

// The path is a member, so it is ready before SetUp hands it to the shared profile that the
// helpers read and write.
class ProfileHelpersTest : public ::testing::Test {
 protected:
  void SetUp() override { AppSetActiveIniPath(path_); }
  void TearDown() override { AppSetActiveIniPath(""); }
  std::string path_ = (vm::testing::MakeTempFolder("helpers") / "VELDMARK.ini").string();
};

TEST_F(ProfileHelpersTest, WindowPlacementNeedsAllTenNumbers) {
  WindowPlacement written;
  written.flags = 2;
  written.showCmd = 1;
  written.minPosition = {-1, -1};
  written.maxPosition = {-8, -8};
  written.normalPosition = {10, 20, 810, 620};
  ASSERT_TRUE(ProfileWriteWindowPlacement(written, "Frame", "Placement"));
  // The stored order is flags, show command, minimum x and y, maximum x and y, then left, top,
  // right and bottom of the normal rectangle.
  EXPECT_EQ(GetAppProfile().GetProfileString("Frame", "Placement"), "2,1,-1,-1,-8,-8,10,20,810,620");
  WindowPlacement read;
  ASSERT_EQ(ProfileReadWindowPlacement(read, "Frame", "Placement", ""), 1);
  // The length is not stored; reading fills it in. 44 bytes are eleven 4-byte numbers: the length
  // itself and the ten from the text.
  EXPECT_EQ(read.length, 44u);
  EXPECT_EQ(read.normalPosition.right, 810);
  EXPECT_EQ(read.maxPosition.y, -8);

  WindowPlacement untouched;
  // The last argument is text to parse when the key is missing. This one holds nine numbers, one
  // too few, so the call returns 0 and leaves the structure as it was.
  EXPECT_EQ(ProfileReadWindowPlacement(untouched, "Frame", "Missing", "1,1,0,0,0,0,1,2,3"), 0);
  EXPECT_EQ(ProfileReadWindowPlacement(untouched, "Frame", "Missing", "garbage"), 0);
  EXPECT_EQ(untouched.length, 0u);
}

TEST_F(ProfileHelpersTest, DoublesAndVectors) {
  ASSERT_TRUE(ProfileWriteDouble("Settings", "Tolerance", 0.1));
  EXPECT_EQ(GetAppProfile().GetProfileString("Settings", "Tolerance"), "0.1");
  EXPECT_DOUBLE_EQ(ProfileReadDouble("Settings", "Tolerance", 5), 0.1);
  EXPECT_DOUBLE_EQ(ProfileReadDouble("Settings", "Missing", 5), 5);

  const double v[3] = {1.5, -2, 1e-7};
  ASSERT_TRUE(ProfileWriteVector("View", "Eye", v));
  EXPECT_EQ(GetAppProfile().GetProfileString("View", "Eye"), "1.5,-2,1e-07");
  double read[3];
  EXPECT_EQ(ProfileReadVector("View", "Eye", read, nullptr), 1);
  EXPECT_DOUBLE_EQ(read[1], -2);
  // Two numbers are not enough for a vector. The whole fallback is taken then, or zeros when there
  // is none; the readable 1 and 2 are not kept.
  GetAppProfile().WriteProfileString("View", "Bad", "1,2");
  const double fallback[3] = {7, 8, 9};
  EXPECT_EQ(ProfileReadVector("View", "Bad", read, fallback), 0);
  EXPECT_DOUBLE_EQ(read[2], 9);
  EXPECT_EQ(ProfileReadVector("View", "Bad", read, nullptr), 0);
  EXPECT_DOUBLE_EQ(read[0], 0);
}

TEST(KeepFloatbarOnScreen, MovesBarsBackInsideTheBox) {
  // A bar may hang over an edge as long as enough of it stays within reach, and a moved bar keeps
  // its size. With margin 20 the lowest allowed top is 800 - 20 = 780, so a top of 790 is pulled
  // up until the bottom is 800. Margin 3 is raised to 5: a right edge at 5 moves the bar, one at 6
  // does not.
  const veld::ScreenBox box{0, 0, 1000, 800};
  struct Case {
    PlacementRect in;
    bool dockedTop;
    int margin;
    PlacementRect out;
    int moved;
  } cases[] = {
      {{100, 100, 300, 150}, false, 20, {100, 100, 300, 150}, 0},   // inside
      {{100, 790, 300, 840}, false, 20, {100, 750, 300, 800}, 1},   // below the bottom margin
      {{100, -30, 300, 20}, false, 20, {100, 0, 300, 50}, 1},       // above top - margin
      {{100, -10, 300, 40}, false, 20, {100, -10, 300, 40}, 0},     // within the top margin
      {{100, -10, 300, 40}, true, 20, {100, 0, 300, 50}, 1},        // docked top: no margin
      {{985, 100, 1185, 150}, false, 20, {800, 100, 1000, 150}, 1}, // past the right margin
      {{-190, 100, 10, 150}, false, 20, {0, 100, 200, 150}, 1},     // right edge left of margin
      {{-195, 100, 5, 150}, false, 3, {0, 100, 200, 150}, 1},       // margin 3 counts as 5
      {{-194, 100, 6, 150}, false, 3, {-194, 100, 6, 150}, 0},
  };
  for (const auto& c : cases) {
    PlacementRect rect = c.in;
    EXPECT_EQ(KeepFloatbarOnScreen(rect, c.dockedTop, box, c.margin), c.moved) << c.in.left;
    EXPECT_EQ(rect.left, c.out.left);
    EXPECT_EQ(rect.top, c.out.top);
    EXPECT_EQ(rect.right, c.out.right);
    EXPECT_EQ(rect.bottom, c.out.bottom);
  }
}

TEST(Resources, ExtractAndSplitTexts) {
  // The zero byte in the middle shows that the registered size counts, not the end of a string:
  // three bytes must reach the file.
  const char bytes[] = {'a', '\0', 'b'};
  RegisterResource(501, "WAVE", bytes, sizeof bytes);
  const auto folder = vm::testing::MakeTempFolder("res");
  const std::string path = (folder / "out.wav").string();
  EXPECT_EQ(ExtractResourceToFile(501, "WAVE", path), 1);
  EXPECT_EQ(std::filesystem::file_size(path), 3u);
  EXPECT_EQ(ExtractResourceToFile(502, "WAVE", path), 0);
  // Extraction does not create missing folders; it reports 0.
  EXPECT_EQ(ExtractResourceToFile(501, "WAVE", (folder / "no/such/dir/x").string()), 0);

  // The line break divides a long text from a short one. Without a break, both loaders return the
  // whole text.
  static const ResString texts[] = {{64100, "Stops the program\nStop"}, {64101, "Whole"}};
  RegisterResStrings(texts);
  std::string text;
  LoadResourceStringFirstLine(64100, text);
  EXPECT_EQ(text, "Stops the program");
  LoadResourceStringTail(64100, text);
  EXPECT_EQ(text, "Stop");
  LoadResourceStringFirstLine(64101, text);
  EXPECT_EQ(text, "Whole");
  LoadResourceStringTail(64101, text);
  EXPECT_EQ(text, "Whole");
  LoadResourceStringTail(64199, text);
  EXPECT_EQ(text, "Unknown");
}

// The exit event is found by name, so its state can outlast a test. One test sets it, and without
// the reset a later wait could end at once.
class UiThreadTest : public ::testing::Test {
 protected:
  void SetUp() override { veld::SetUiPort(&port_); }
  void TearDown() override {
    veld::SetUiPort(nullptr);
    if (exit_) {
      exit_->Reset();
    }
  }
  veld::ScriptedUiPort port_;
  std::shared_ptr<vm::sys::Event> exit_ = vm::sys::OpenNamedEvent(kAppExitEventName, true, false);
};

TEST_F(UiThreadTest, SendMessageRunsOnTheUiThreadAndWaitsForIt) {
  std::atomic<bool> onUi{false};
  // Atomic because the handler writes it on the UI thread while the test thread reads it. Reading
  // it straight after the call is only right because the call waits for the handler.
  port_.SetWindowHandler([&](veld::WindowHandle, std::uint32_t message, std::uintptr_t wparam,
                             std::intptr_t) {
    onUi = port_.IsUiThread() && message == veld::kMsgBarRunEnd && wparam == 3;
    return std::intptr_t{0};
  });
  // The loop needs its own thread here: the test thread blocks in the call below and could not
  // serve the message itself.
  port_.StartUiThread();
  int handle = 0;
  EXPECT_EQ(SendMessageOnUIThread(&handle, veld::kMsgBarRunEnd, 3, 0), 1);
  EXPECT_TRUE(onUi);
}

TEST_F(UiThreadTest, FailsWhenTheLoopIsGoneOrTheApplicationExits) {
  port_.StopUiLoop();
  // With the loop stopped nobody would answer, so the call has to return 0 instead of waiting.
  EXPECT_EQ(SendMessageOnUIThread(nullptr, 1240, 0, 0), 0);
}

TEST_F(UiThreadTest, ExitEventReleasesAWaitingWorker) {
  // The UI thread is busy waiting for workers at exit and never runs the routine.
  std::atomic<int> result{-1};
  std::atomic<int> ran{0};
  std::thread worker([&] { result = RunOnUIThreadAndWait([&] { ++ran; }); });
  // It does not matter whether the worker is already waiting: the event stays set until the wait
  // finds it.
  exit_->Set();
  worker.join();
  EXPECT_EQ(result, 0);
  // The queue is run only after the join. Run earlier, the routine could finish in time and the
  // worker would not have to give up.
  EXPECT_EQ(port_.RunPending(), 1u);  // the late routine still finds its record
  EXPECT_EQ(ran, 1);
}

TEST_F(UiThreadTest, OnTheUiThreadTheMessageIsSentDirectly) {
  int calls = 0;
  port_.SetWindowHandler([&](veld::WindowHandle, std::uint32_t, std::uintptr_t, std::intptr_t) {
    ++calls;
    return std::intptr_t{0};
  });
  int result = -1;
  // RunPending makes this thread the UI thread while the routine runs. If the message were queued
  // and waited for here, the thread would wait for itself and never return.
  ASSERT_TRUE(port_.Post([&] { result = SendMessageOnUIThread(nullptr, 1238, 0, 0); }));
  port_.RunPending();
  EXPECT_EQ(result, 1);
  EXPECT_EQ(calls, 1);
}

// Time moves only when a test advances the clock, so no test sleeps. The scoped clock is declared
// after the clock it refers to and is thus destroyed before it.
class ProgressStatusTest : public ::testing::Test {
 protected:
  void SetUp() override { veld::SetUiPort(&port_); }
  void TearDown() override { veld::SetUiPort(nullptr); }
  vm::sys::ManualClock clock_{5000};
  vm::sys::ScopedClock scoped_{clock_};
  veld::ScriptedUiPort port_;
};

TEST_F(ProgressStatusTest, AppearsOnlyAfterOneSecondAndAtMostEightyPercent) {
  ProgressStatusRecord record;
  int callbacks = 0;
  ProgressStatusBegin("Waiting for Spindle to Start...", 0, record,
                      [&](ProgressStatusRecord&) { ++callbacks; });
  record.cancelAllowed = true;
  clock_.Advance(999);
  ProgressStatusUpdate(record, 10);
  EXPECT_TRUE(port_.ProgressBoxes().empty());
  // Exactly 1000 ms have now passed, so the delay is over, but 81 is too far along for a box to
  // appear for the first time. The next update, with 80, opens it.
  clock_.Advance(1);
  ProgressStatusUpdate(record, 81);
  EXPECT_TRUE(port_.ProgressBoxes().empty());
  EXPECT_EQ(callbacks, 0);
  ProgressStatusUpdate(record, 80);
  ASSERT_EQ(port_.ProgressBoxes().size(), 1u);
  ProgressStatusUpdate(record, 95);  // once shown it follows every percentage
  ProgressStatusUpdate(record, 95);
  // A copy, so it keeps the state from before Stop is pressed. The repeated 95 is listed once, yet
  // the callback ran for all three updates made with the box showing.
  auto shown = port_.ProgressBoxes()[0];
  EXPECT_EQ(shown.message, "Waiting for Spindle to Start...");
  EXPECT_EQ(shown.percents, (std::vector<int>{80, 95}));
  EXPECT_TRUE(shown.cancelVisible);
  EXPECT_EQ(callbacks, 3);
  EXPECT_GE(port_.PumpCount(), 3);
  EXPECT_FALSE(record.cancelled);

  port_.PressStop();
  ProgressStatusUpdate(record, 96);
  EXPECT_TRUE(record.cancelled);
  ProgressStatusEnd(record);
  EXPECT_FALSE(port_.ProgressBoxes()[0].open);
}

TEST_F(ProgressStatusTest, ShowNowAndTheTickWrap) {
  clock_.Set(0xFFFFFFFFull - 200);  // the 32-bit tick wraps during the delay
  ProgressStatusRecord record;
  ProgressStatusBegin("Reinitializing", 0, record);
  // The 32-bit tick is now 299, less than at the start. Unsigned subtraction still gives 500
  // elapsed, so the box stays hidden; a plain comparison of ticks would go wrong here.
  clock_.Advance(500);
  ProgressStatusUpdate(record, 0);
  EXPECT_TRUE(port_.ProgressBoxes().empty());
  clock_.Advance(500);
  ProgressStatusUpdate(record, 0);
  EXPECT_EQ(port_.ProgressBoxes().size(), 1u);
  EXPECT_FALSE(port_.ProgressBoxes()[0].cancelVisible);
  ProgressStatusEnd(record);

  // The ended record is used again. The port also keeps closed boxes in its list, so the new one
  // is at index 1.
  ProgressStatusBegin("At once", 0, record);
  ProgressStatusShowNow(record);
  ASSERT_EQ(port_.ProgressBoxes().size(), 2u);
  EXPECT_EQ(port_.ProgressBoxes()[1].message, "At once");
  ProgressStatusEnd(record);
  ProgressStatusEnd(record);  // a second end is harmless
}

TEST(CRegHelper, OpenCreateQueryAndSubKeys) {
  using Root = CRegHelper::Root;
  // Gives each run within one process its own key, so that values left by an earlier run cannot
  // satisfy the checks.
  static int run = 0;
  const std::string base = "Software\\VeldTest" + std::to_string(++run);
  // With true as this argument a missing key is not created and the helper stays closed; queries
  // on it return 0.
  CRegHelper missing((base + "\\Missing").c_str(), true, Root::CurrentUser);
  EXPECT_FALSE(missing.IsOpen());
  std::uint32_t size = 4;
  char data[64];
  EXPECT_EQ(missing.QueryValue("x", nullptr, data, &size), 0);

  CRegHelper key;
  ASSERT_EQ(key.Open(base.c_str(), false, Root::LocalMachine), 1);
  ASSERT_EQ(key.SetValue("Name", 1, "abc", 4), 1);
  std::uint32_t type = 0;
  size = sizeof data;
  ASSERT_EQ(key.QueryValue("Name", &type, data, &size), 1);
  EXPECT_EQ(type, 1u);
  EXPECT_EQ(size, 4u);
  EXPECT_STREQ(data, "abc");
  // The size goes in as the buffer's room and comes back as the value's length, so it must be set
  // before each query. "abc" needs 4 bytes with its closing zero.
  size = 2;
  EXPECT_EQ(key.QueryValue("Name", &type, data, &size), 0);  // too small: size needed
  EXPECT_EQ(size, 4u);

  const std::uint8_t blob[] = {1, 2, 3, 0, 5};
  ASSERT_EQ(key.WriteBinary("Resolution", blob, sizeof blob), 1);
  std::uint8_t back[64] = {};
  std::uint32_t got = 0;
  ASSERT_EQ(key.ReadValue("Resolution", back, sizeof back, &got), 1);
  EXPECT_EQ(got, 5u);
  EXPECT_EQ(std::memcmp(back, blob, sizeof blob), 0);

  CRegHelper sub;
  EXPECT_EQ(key.OpenSubKey("Child", sub, true), 0);
  ASSERT_EQ(key.OpenSubKey("Child", sub, false), 1);
  EXPECT_EQ(sub.GetPath(), base + "\\Child");
  EXPECT_EQ(sub.GetRoot(), Root::LocalMachine);
  // A leading backslash is accepted and does not double the separator in the path.
  ASSERT_EQ(key.OpenSubKey("\\Child2", sub, false), 1);
  EXPECT_EQ(sub.GetPath(), base + "\\Child2");

  // A closed helper opens (creating) its stored path to set a value.
  EXPECT_EQ(sub.Reopen(std::nullopt, nullptr, true), 1);
  // Reopen returned 1 and yet the helper is closed, so that result alone does not prove that a key
  // is open.
  EXPECT_FALSE(sub.IsOpen());
  CRegHelper lazy;
  // Opening fails, but the path and root are remembered, and SetValue below uses them to create
  // the key.
  ASSERT_EQ(lazy.Open((base + "\\Lazy").c_str(), true, Root::CurrentUser), 0);
  EXPECT_EQ(lazy.SetValue("v", 4, "\x01\x00\x00\x00", 4), 1);
  EXPECT_TRUE(vm::profile::RegKey::Exists(Root::CurrentUser, base + "\\Lazy"));
}

}  // namespace
