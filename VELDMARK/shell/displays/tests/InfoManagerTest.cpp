// The information manager and the machine information view's model without widgets: which
// display hears what and when, the feed's rapid rule, the cell formats, the time row and the
// program lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/NcBlock.h"
#include "VELDMARK/core/TextSource.h"
#include "VELDMARK/widgets/InfoManager.h"
#include "VELDMARK/shell/displays/MachineInfoModel.h"
#include "platform/sys/Clock.h"

namespace {

// A display that writes down every call it gets.
class RecordingDisplay : public CInfoDisplay {
 public:
  explicit RecordingDisplay(std::uint32_t mask) : CInfoDisplay(mask) {}
  void EnterMode(veld::CtlCore*, int mode) override { calls.push_back("enter " + std::to_string(mode)); }
  void LeaveMode(veld::CtlCore*, int mode) override { calls.push_back("leave " + std::to_string(mode)); }
  void ToolChanged(int tool) override { calls.push_back("tool " + std::to_string(tool)); }
  void PassChanged(int pass, int marker, int) override {
    calls.push_back("pass " + std::to_string(pass) + " " + std::to_string(marker));
  }
  void LineChanged(int line) override { calls.push_back("line " + std::to_string(line)); }
  void LineCountChanged(int count) override { calls.push_back("count " + std::to_string(count)); }
  void SourceChanged(const char* name) override { calls.push_back(std::string("source ") + name); }
  void FeedChanged(double feed, int rapid) override {
    char text[64];
    std::snprintf(text, sizeof text, "feed %g %d", feed, rapid);
    calls.push_back(text);
  }
  // The cast drops any fraction, so expected speeds are whole numbers.
  void SpindleChanged(double speed) override { calls.push_back("speed " + std::to_string(static_cast<int>(speed))); }
  void CoordSysChanged(int n) override { calls.push_back("coord " + std::to_string(n)); }
  void Refresh(veld::CtlCore*) override { calls.push_back("refresh"); }
  // Empties the record, so an expectation covers the calls since the previous Take and not the
  // whole test.
  std::vector<std::string> Take() {
    std::vector<std::string> out;
    out.swap(calls);
    return out;
  }
  std::vector<std::string> calls;
};

class InfoManagerTest : public ::testing::Test {
 protected:
  // These values come back in the expectations: tool 3, count 25 and PART.NC in the first refresh,
  // and 120 as the limit for feeds.
  void SetUp() override {
    core_.feeds.maxFeed = 120;
    core_.maxSpindleSpeed = 10000;
    core_.currentTool = 3;
    core_.textSource = veld::TextSource_New();
    core_.textSource->lineCount = 25;
    core_.textSource->programName = "PART.NC";
  }
  // node_ is declared after core_ and so destroyed before it; taking it out of the core first
  // leaves no pointer to a dead node. The text source was created by SetUp and is deleted here.
  void TearDown() override {
    veld::ctl_set_active_node(&core_, nullptr);
    veld::TextSource_Delete(core_.textSource);
  }
  // The active node carries a block of that type (and feed).
  void Activate(int type, double feed = 0) {
    // Block and node are reset and reused, so two calls in a row give the core the same addresses
    // with different contents. The tests use type 3 for a feed move and type 4 for a rapid.
    block_ = {};
    block_.type = type;
    block_.feedMove.feed = feed;
    node_ = {};
    node_.block = &block_;
    veld::ctl_set_active_node(&core_, &node_);
  }
  // Takes the whole record and drops the calls that are not feeds, so tool or refresh calls from
  // the same pass cannot be checked afterwards.
  std::vector<std::string> FeedCalls(RecordingDisplay& d) {
    std::vector<std::string> feeds;
    for (const std::string& call : d.Take()) {
      if (call.rfind("feed", 0) == 0) feeds.push_back(call);
    }
    return feeds;
  }

  veld::CtlCore core_;
  veld::NcBlock block_{};
  veld::CtlMotionNode node_{};
  CInfoManager manager_;
};


TEST_F(InfoManagerTest, ModesDecideWhoHearsAndAChangeOfModePassesEveryValue) {
  RecordingDisplay all(kInfoAllModes);
  RecordingDisplay info(kInfoMachineInfoModes);
  manager_.AddDisplay(&core_, &all);
  manager_.AddDisplay(&core_, &info);
  EXPECT_EQ(all.Take(), (std::vector<std::string>{"enter 0"}));
  // The first refresh passes every value, in order.
  manager_.Refresh(&core_);
  EXPECT_EQ(all.Take(), (std::vector<std::string>{"refresh", "tool 3", "pass 0 0", "line 0", "count 25", "coord 0",
                                                   "source PART.NC", "feed 0 0", "speed 0"}));
  // Nothing changed: refreshes only.
  manager_.Refresh(&core_);
  EXPECT_EQ(all.Take(), (std::vector<std::string>{"refresh"}));
  core_.stopLine = 4;
  core_.currentTool = 5;
  manager_.Refresh(&core_);
  // The tool comes before the line although stopLine was set first: the order is the manager's,
  // not that of the changes.
  EXPECT_EQ(all.Take(), (std::vector<std::string>{"refresh", "tool 5", "line 4"}));

  // An estimate (mode 2): the information view leaves and hears nothing until the mode ends.
  info.Take();
  manager_.SetRunMode(&core_, 2);
  EXPECT_EQ(manager_.GetRunMode(), 2);
  // The display is still told about entering mode 2, which its mask leaves out; the silence begins
  // after that call.
  EXPECT_EQ(info.Take(), (std::vector<std::string>{"leave 0", "enter 2"}));
  core_.currentTool = 6;
  manager_.Refresh(&core_);
  EXPECT_TRUE(info.Take().empty());
  // The values number eight: tool, pass, line, count, coordinates, source, feed and speed. With
  // leave, enter and refresh that makes 11.
  EXPECT_EQ(all.Take().size(), 11u);  // leave, enter, refresh and every value
  manager_.SetRunMode(&core_, 0);
  EXPECT_EQ(info.Take(), (std::vector<std::string>{"enter 0"}));  // it did not listen in mode 2
  manager_.Refresh(&core_);
  // The refresh call and the eight values: coming back to a mode it listens in brings the full
  // set, including tool 6 that it missed during mode 2.
  EXPECT_EQ(info.Take().size(), 9u);

  EXPECT_TRUE(manager_.RemoveDisplay(&info));
  EXPECT_FALSE(manager_.RemoveDisplay(&info));
  // Passing true forces the values out even if unchanged, so an empty record shows that the
  // display was really removed.
  manager_.DetectChanges(&core_, true);
  EXPECT_TRUE(info.Take().empty());
  EXPECT_EQ(manager_.DisplayCount(), 1u);
}

TEST_F(InfoManagerTest, ARapidShowsOnceAndTheNextFeedShowsEvenWhenUnchanged) {
  RecordingDisplay d(kInfoAllModes);
  manager_.AddDisplay(&core_, &d);
  core_.statusWord.store(veld::kStRunning);
  Activate(3, 50);
  manager_.Refresh(&core_);
  EXPECT_EQ(FeedCalls(d), (std::vector<std::string>{"feed 50 0"}));
  Activate(4);
  manager_.Refresh(&core_);
  manager_.Refresh(&core_);
  // Two refreshes give one call. The rapid's own block has feed 0, but the call carries the 50 of
  // the move before it, with the rapid mark 1.
  EXPECT_EQ(FeedCalls(d), (std::vector<std::string>{"feed 50 1"}));
  Activate(3, 50);
  manager_.Refresh(&core_);
  // The feed equals the last one passed, so a plain comparison of values would stay silent and the
  // display would go on showing the rapid.
  EXPECT_EQ(FeedCalls(d), (std::vector<std::string>{"feed 50 0"}));
  // Above the maximum: the maximum; in millimetres times 25.4 (forced by a unit change).
  Activate(3, 200);
  manager_.Refresh(&core_);
  EXPECT_EQ(FeedCalls(d), (std::vector<std::string>{"feed 120 0"}));
  core_.units = 1;
  manager_.DetectChanges(&core_, true);
  // 120 * 25.4 = 3048.
  EXPECT_EQ(FeedCalls(d), (std::vector<std::string>{"feed 3048 0"}));
  core_.units = 0;

  // Between blocks while running, the programmed feed shows only while paused (not in
  // feedhold) on a machine that allows it.
  veld::ctl_set_active_node(&core_, nullptr);
  core_.feeds.linearFeed = 30;
  manager_.Refresh(&core_);
  // Running without an active node and without a pause: the linear feed of 30 is held back.
  EXPECT_TRUE(FeedCalls(d).empty());
  core_.statusWord.store(veld::kStRunning | veld::kStPaused);
  core_.capabilities.store(veld::kCapJogWhilePaused);
  manager_.Refresh(&core_);
  EXPECT_EQ(FeedCalls(d), (std::vector<std::string>{"feed 30 0"}));
}


class MachineInfoModelTest : public InfoManagerTest {
 protected:
  // The base SetUp fills the core first. The callback notes the cells in the order the model asks
  // for their redraw, which the tests compare.
  void SetUp() override {
    InfoManagerTest::SetUp();
    model_.SetRedraw([this](int cell) { redrawn_.push_back(cell); });
    manager_.AddDisplay(&core_, &model_);
  }
  // The order of these members matters: use_ needs clock_, and both come before model_, so the
  // model is built under the manual clock.
  vm::sys::ManualClock clock_{0};
  vm::sys::ScopedClock use_{clock_};
  MachineInfoModel model_;
  std::vector<int> redrawn_;
};


TEST_F(MachineInfoModelTest, EachCellHasItsFormat) {
  core_.currentTool = 7;
  core_.currentCoordSys = 2;
  core_.stopLine = 0;
  core_.spindleSpeed = 1200;
  core_.passes.count = 3;
  core_.statusWord.store(veld::kStRunning);
  Activate(3, 12.5);
  manager_.Refresh(&core_);
  struct Case {
    int cell;
    const char* text;
  };
  // Lines count from 0 in the core and from 1 on the display, so stopLine 0 reads 1. Coordinate
  // system 2 reads G55, and the padding blanks are part of the expected text.
  const Case cases[] = {{0, "07"},     {1, "0"},      {2, "12.50  "}, {3, "1200.0"},
                        {4, "003"},    {5, "G55"},    {6, "     1"},  {7, "    25"}};
  for (const Case& c : cases) EXPECT_EQ(model_.Value(c.cell), c.text) << "cell " << c.cell;
  // Only what changed is redrawn: a rapid, then the work coordinates.
  redrawn_.clear();
  Activate(4);
  core_.currentCoordSys = 0;
  manager_.Refresh(&core_);
  EXPECT_EQ(model_.Value(2), "*RAPID*");
  EXPECT_EQ(model_.Value(5), "Work");
  // Cell 5 comes before cell 2 because the manager passes the coordinate system ahead of the feed.
  EXPECT_EQ(redrawn_, (std::vector<int>{5, 2}));
  // A value is cut to 16 characters.
  model_.FeedChanged(1e20, 0);
  EXPECT_EQ(model_.Value(2).size(), kInfoValueMax);
}

TEST_F(MachineInfoModelTest, TheTimeRowChangesAtMostOnceASecond) {
  clock_.Set(5000);
  manager_.SetRunMode(&core_, 1);
  // The clock counts milliseconds and the core stores whole seconds, so 5000 becomes 5.
  EXPECT_EQ(core_.passes.firstStartSecond, 5u);
  redrawn_.clear();
  clock_.Set(5000 + 61000);
  manager_.Refresh(&core_);
  EXPECT_EQ(model_.TimeText(), "Part Time 01:01");
  // 61000 and 61900 ms after the start fall in the same second, so the row keeps its text although
  // the pass count has changed to 2.
  clock_.Set(5000 + 61900);
  core_.passes.count = 2;
  manager_.Refresh(&core_);
  EXPECT_EQ(model_.TimeText(), "Part Time 01:01");
  clock_.Set(5000 + 3723000);
  core_.passes.passStartSecond = 5 + 3600;
  manager_.Refresh(&core_);
  // The clock stands at second 3728. Less the pass start of 3605 that is 123 s, or 02:03; less the
  // first start of 5 it is 3723 s, or 01:02:03.
  EXPECT_EQ(model_.TimeText(), "Time 02:03  :  (2) Parts in 01:02:03");
  // The two redraws belong to the two text changes; the refresh within the same second adds none.
  EXPECT_EQ(std::count(redrawn_.begin(), redrawn_.end(), kInfoTimeCell), 2);
  // A stopped run keeps the last time.
  core_.statusCode.store(veld::kCtlOperatorStop);
  clock_.Set(5000 + 3800000);
  manager_.Refresh(&core_);
  EXPECT_EQ(model_.TimeText(), "Time 02:03  :  (2) Parts in 01:02:03");
}

TEST_F(MachineInfoModelTest, ProgramLinesAroundTheCurrentOneWhileRunning) {
  const std::vector<std::string> program = {"G0 X0", "G1\tX1 F10", "M30"};
  int reads = 0;
  // Counts the lines fetched, which shows whether the model reuses texts. The index is not
  // checked, so the model must not ask beyond the line count it is given.
  const auto read = [&](int index) {
    ++reads;
    return program[static_cast<size_t>(index)];
  };
  manager_.SetRunMode(&core_, 1);
  manager_.Refresh(&core_);
  using Lines = std::array<std::string, kInfoLineSlots>;
  EXPECT_EQ(model_.BuildProgramLines(true, 3, read), (Lines{"", "    1 G0 X0", "    2 G1 X1 F10"}));
  EXPECT_EQ(reads, 2);
  // The next line: two slots take the texts the others showed, one line is read.
  core_.stopLine = 1;
  manager_.Refresh(&core_);
  EXPECT_EQ(model_.BuildProgramLines(true, 3, read), (Lines{"    1 G0 X0", "    2 G1 X1 F10", "    3 M30"}));
  EXPECT_EQ(reads, 3);
  core_.stopLine = 2;
  manager_.Refresh(&core_);
  // At the last line the slot below stays empty, as index 3 is outside the program.
  EXPECT_EQ(model_.BuildProgramLines(true, 3, read), (Lines{"    2 G1 X1 F10", "    3 M30", ""}));
  // No run: row 5 is empty.
  EXPECT_EQ(model_.BuildProgramLines(false, 3, read), (Lines{"", "", ""}));
}

TEST(MachineInfoLabels, AShortLabelTextIsRefused) {
  std::array<std::string, kInfoCells> labels;
  EXPECT_TRUE(SplitMachineInfoLabels("Tool,TDiam,Feed,Spindle,Pass,Coord,Block,   of", labels));
  EXPECT_EQ(labels[7], "   of");
  // The array still holds the eight labels of the first call. The short text fills the first
  // three, and the "Pass" in slot 3 has to be cleared although the call returns false.
  EXPECT_FALSE(SplitMachineInfoLabels("Tool,TDiam,Feed", labels));
  EXPECT_EQ(labels[2], "Feed");
  EXPECT_EQ(labels[3], "");
}

}  // namespace
