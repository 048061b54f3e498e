// veld-nc's operator stops a run whose wait does not end with the stop keys, which the run thread
// reads between two steps: the machine is stopped once, whenever the stop comes.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "RunFixture.h"
#include "veld_nc_stop.h"

namespace veld::test {
namespace {

// The stop and status-read entries of the simulation control, counted and wrapped for the life of
// a scope.
struct WrappedSlots {
  static inline std::atomic<int> stops{0};
  static inline std::atomic<int> reads{0};
  static inline CtlSlotType<kSlotStop>::type stop = nullptr;
  static inline CtlSlotType<kSlotPoll>::type poll = nullptr;
  static inline std::function<void()> duringRead;

  explicit WrappedSlots(CtlDriverTable* table) : table_(table) {
    stops = 0;
    reads = 0;
    stop = ctl_set_slot<kSlotStop>(table, [](CtlCore* core) {
      ++stops;
      return stop(core);
    });
    poll = ctl_set_slot<kSlotPoll>(table, [](CtlCore* core) {
      if (++reads == 50 && duringRead) duringRead();
      return poll(core);
    });
  }
  ~WrappedSlots() {
    ctl_set_slot<kSlotStop>(table_, stop);
    ctl_set_slot<kSlotPoll>(table_, poll);
    duringRead = nullptr;
  }
  WrappedSlots(const WrappedSlots&) = delete;
  WrappedSlots& operator=(const WrappedSlots&) = delete;

 private:
  CtlDriverTable* table_;
};

class ToolStopTest : public RunFixture {};

// The stop comes while the run thread is within a step (its status read): the run ends with the
// operator's stop, and the machine was stopped once, not by that step again.
TEST_F(ToolStopTest, AStopThatComesWithinAStepStopsTheMachineOnce) {
  ASSERT_TRUE(Start());
  nc_tool::ToolRunHost tool;
  ctl_set_run_host(&tool);
  interp.ended = false;  // a program that waits for good
  WrappedSlots slots(core.driver);
  WrappedSlots::duringRead = [&] { tool.StopRun(); };
  ASSERT_TRUE(StartRun());
  WaitForEnd();
  EXPECT_TRUE(stoppedResult);
  EXPECT_EQ(ctl_status_code(&core), kCtlOperatorStop);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Operator Requested Stop"});
  EXPECT_EQ(WrappedSlots::stops.load(), 1);
}

// The keys: Esc is down only while its flag is set, the stop keys only once the operator stops.
TEST_F(ToolStopTest, TheKeysAreDownOnlyWhenTheOperatorPressesThem) {
  volatile std::sig_atomic_t escape = 0;
  nc_tool::ToolRunHost tool(&escape);
  nc_tool::ToolRunHost withoutEscape;
  struct Case {
    const char* what;
    std::function<void()> press;
    bool escape;
    bool stop;
  } cases[] = {
      {"nothing pressed", [] {}, false, false},
      {"Ctrl+C", [&] { escape = 1; }, true, false},
      {"the operator's stop", [&] { tool.StopRun(); }, true, true},
  };
  for (const Case& c : cases) {
    c.press();
    EXPECT_EQ(tool.KeyDown(kVkEscape), c.escape) << c.what;
    EXPECT_EQ(tool.KeyDown(kVkSpace), c.stop) << c.what;
    EXPECT_EQ(tool.KeyDown(kVkControl), c.stop) << c.what;
    EXPECT_FALSE(tool.KeyDown('A')) << c.what;
    EXPECT_FALSE(withoutEscape.KeyDown(kVkEscape)) << c.what;
  }
}

}  // namespace
}  // namespace veld::test
