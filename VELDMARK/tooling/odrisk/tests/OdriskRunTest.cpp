// The thinning worksheet's NC codes in whole runs on the simulation control: the machine's code
// file sends G65.1 to the five-point probing line and G65.2 to the worksheet-page line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ToolingFixture.h"
#include "VELDMARK/interpreter/NcErrors.h"
#include <algorithm>
#include <sstream>
#include "VELDMARK/core/NcVarMap.h"
#include "VELDMARK/tooling/odrisk/OdriskResults.h"

namespace veld::test {
namespace {

constexpr const char* kOdriskCodes =
    "{\nComments: \"(;\"\n{\n\t'G'\n\t(65.1) '\\171' 1\n\t(65.2) '\\171' 0\n}\n}\n";
// EnableOdriskCustom is the setting that the installation test below relies on.
constexpr const char* kOdriskMachine = "[Settings]\nEnableATC=0\nATCType=4Station\nEnableOdriskCustom=1\n";

// A worksheet that records what the collector asks of it; the operator acts through the test.
class RecordingWorksheet : public OdriskWorksheet {
 public:
  // The log belongs to the host and is held by reference, so the recorded calls remain readable
  // after the worksheet is destroyed.
  explicit RecordingWorksheet(std::vector<std::string>& calls) : calls_(calls) {}
  bool IsVisible() const override { return visible_; }
  void Show(bool show) override {
    visible_ = show;
    calls_.push_back(show ? "show" : "hide");
  }
  void BringToTop() override {}
  long LoadTemplate(const std::string& name) override {
    calls_.push_back("template " + name);
    return 0;
  }
  // Like BringToTop, this leaves no entry, so the tests can compare the whole call list without
  // depending on how often a refresh is asked for.
  void ScheduleRefresh() override {}
  void ShowConfirmPage(const std::string& name) override { calls_.push_back("confirm " + name); }
  bool SaveResults() override { return true; }

 private:
  std::vector<std::string>& calls_;
  bool visible_ = false;
};

class RecordingHost : public OdriskHost {
 public:
  std::unique_ptr<OdriskWorksheet> CreateWorksheet(ProbeSampleSet&) override {
    return std::make_unique<RecordingWorksheet>(calls);
  }
  std::string RunningProgramPath() override { return "/shop/Blade.nc"; }
  std::vector<std::string> calls;
};

class OdriskRunTest : public ToolingRunTest {
 protected:
  void SetUp() override {
    // The code file is written before Start, so it is in place when the control comes up.
    std::ofstream(folder / "Custom.cod", std::ios::binary) << kOdriskCodes;
    Start(kOdriskMachine);
    results.SetHost(&host);
    results.Samples().Reset(ProbePartStart{});  // the collector is the process's one
    // Takes away a release left over from an earlier test, which could otherwise end this test's
    // wait at once.
    results.Samples().TakeRelease();
    // Runs pending UI work between steps of the program, so worksheet calls queued during a run
    // are carried out while it is still going.
    onStep = [this] { ui.RunPending(); };
  }
  void TearDown() override {
    // The order matters: pending work runs while the windows exist, the windows go while the host
    // is still set, and the host is detached before this fixture's member is destroyed.
    ui.RunPending();
    results.DestroyWindows();
    results.SetHost(nullptr);
    ToolingRunTest::TearDown();
  }
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::istringstream in(link.stream);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Gives 0 unless the status is an error record, so a plain operator stop also reads as 0 here.
  int ErrorCode() const {
    return ctl_status_code(&core) == kCtlErrorRecord && core.errorRecord != nullptr ? core.errorRecord->code : 0;
  }

  OdriskResults& results = GetOdriskResults();
  RecordingHost host;
};

// With the setting at 1, exactly two entries of group 0 must carry the page or probe code; a
// duplicate would raise the count to 3.
TEST_F(OdriskRunTest, TheCodesAreAddedOnlyWhenTheMachineEnablesThem) {
  EXPECT_TRUE(results.Installed());
  int found = 0;
  for (const CtlCustomCode& c : core.customCodes)
    if (c.group == 0 && (c.code == kOdriskPageCode || c.code == kOdriskProbeCode)) ++found;
  EXPECT_EQ(found, 2);
}

// The start at X0 Y0 and the target X4 Y-2 span a rectangle. R0.5 moves its corners inward, to X
// 0.5 and 3.5 and Y -0.5 and -1.5, and the centre is X2 Y-1. In the masks, 1 goes with a move in
// X, 2 with Y, 3 with both and 4 with the lift in Z, while the probing move carries 7.
TEST_F(OdriskRunTest, AProbingLineProbesTheInsetCornersAndTheCentre) {
  ASSERT_TRUE(Run("G90 G0 X0 Y0 Z0\nG65.1 X4 Y-2 Z-1 P600 R0.5\nM30\n"));
  EXPECT_EQ(ErrorCode(), 0) << link.stream;
  // Each point: over at the start height, the probing move down to the target's Z, the wait for
  // the hit (54), back up.
  EXPECT_EQ(link.stream,
            "1 G90 G0 X0 Y0 Z0\n"
            "2 G65.1 X4 Y-2 Z-1 P600 R0.5\n"
            "  4: from (0 0 0 0) to (0.5 -0.5 0 0) mode 2 mask 3\n"
            "  4: from (0.5 -0.5 0 0) to (0.5 -0.5 -1 0) mode 2 mask 7\n"
            "  54:\n"
            "  4: from (0.5 -0.5 -1 0) to (0.5 -0.5 0 0) mode 2 mask 4\n"
            "  4: from (0.5 -0.5 0 0) to (3.5 -0.5 0 0) mode 2 mask 1\n"
            "  4: from (3.5 -0.5 0 0) to (3.5 -0.5 -1 0) mode 2 mask 7\n"
            "  54:\n"
            "  4: from (3.5 -0.5 -1 0) to (3.5 -0.5 0 0) mode 2 mask 4\n"
            "  4: from (3.5 -0.5 0 0) to (3.5 -1.5 0 0) mode 2 mask 2\n"
            "  4: from (3.5 -1.5 0 0) to (3.5 -1.5 -1 0) mode 2 mask 7\n"
            "  54:\n"
            "  4: from (3.5 -1.5 -1 0) to (3.5 -1.5 0 0) mode 2 mask 4\n"
            "  4: from (3.5 -1.5 0 0) to (0.5 -1.5 0 0) mode 2 mask 1\n"
            "  4: from (0.5 -1.5 0 0) to (0.5 -1.5 -1 0) mode 2 mask 7\n"
            "  54:\n"
            "  4: from (0.5 -1.5 -1 0) to (0.5 -1.5 0 0) mode 2 mask 4\n"
            "  4: from (0.5 -1.5 0 0) to (2 -1 0 0) mode 2 mask 3\n"
            "  4: from (2 -1 0 0) to (2 -1 -1 0) mode 2 mask 7\n"
            "  54:\n"
            "  4: from (2 -1 -1 0) to (2 -1 0 0) mode 2 mask 4\n"
            "3 M30\n"
            "  1:\n");
  // One sample with five values, and variables 600-604 with the heights measured.
  ASSERT_EQ(results.Samples().GetSampleCount(), 1);
  // Only sample 0 was written, which sets bit 0.
  EXPECT_EQ(results.Samples().GetSampleMask(), 1u);
  // P600 names the first variable, and the five points fill 600 to 604 in turn. The check on 605
  // makes sure that nothing is written past them.
  for (int v = 600; v < 605; ++v) EXPECT_TRUE(core.macroVars.IsDefined(v)) << v;
  EXPECT_FALSE(core.macroVars.IsDefined(605));
  ASSERT_FALSE(host.calls.empty());
  EXPECT_EQ(host.calls.front(), "show");
}

// Each line lacks one required word: without P the error is 17, without R it is 20. Run still
// returns true for both, so the failure has to be read from the error record.
TEST_F(OdriskRunTest, AProbingLineNeedsPAndR) {
  const struct {
    const char* line;
    int error;
  } cases[] = {{"G65.1 X4 Y-2 Z-1 R0.5\n", 17}, {"G65.1 X4 Y-2 Z-1 P600\n", 20}};
  for (const auto& c : cases) {
    // Clears the error of the previous case, so each case starts from a clean status and reports
    // its own code.
    ctl_set_status_code(&core, 0);
    ASSERT_TRUE(Run(std::string("G90 G0 X0 Y0 Z0\n") + c.line + "M30\n"));
    EXPECT_EQ(ErrorCode(), c.error) << c.line;
  }
}

TEST_F(OdriskRunTest, AConfirmStepHoldsTheProgramUntilTheOperatorActs) {
  int heldSteps = 0;
  bool released = false;
  // This replaces the handler from SetUp, so it has to run the pending UI work itself; the confirm
  // call it waits for may be part of that work.
  onStep = [&] {
    ui.RunPending();
    if (released) return;
    if (std::find(host.calls.begin(), host.calls.end(), "confirm LoadFilm.htm") == host.calls.end()) return;
    // The line after the page line has not run while the step waits.
    EXPECT_EQ(link.stream.find("X1.5"), std::string::npos);
    // Holding for 200 steps shows a real wait and not a delay of a step or two. ReleaseStep then
    // plays the operator's part, and the released flag stops the checks, since X1.5 may appear
    // from then on.
    if (++heldSteps == 200) {
      results.Samples().ReleaseStep();
      released = true;
    }
  };
  // H1 loads a template, H3 sets the status message and H2 shows a confirm page. H3 leaves no
  // entry in the call list because its text goes to the sample set, which is checked separately.
  ASSERT_TRUE(Run("G65.2 H1 (Blade.htm)\nG65.2 H3 (Loading film)\nG65.2 H2 (LoadFilm.htm)\nG0 X1.5\nM30\n"));
  EXPECT_EQ(heldSteps, 200);
  EXPECT_NE(link.stream.find("X1.5"), std::string::npos) << link.stream;
  EXPECT_EQ(host.calls, (std::vector<std::string>{"show", "template Blade.htm", "confirm LoadFilm.htm"}));
  EXPECT_EQ(results.Samples().GetStatusMessage(), "Loading film");
  EXPECT_EQ(results.Samples().GetPartProgram(), "/shop/Blade.nc");
}

TEST_F(OdriskRunTest, StartingAPartOverAnUnfinishedOneAsksFirst) {
  // A fresh set raises no question, and an empty name falls back to "Thinning.htm".
  EXPECT_EQ(results.StartPart(""), 0);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"show", "template Thinning.htm"}));
  EXPECT_EQ(results.Samples().GetPartProgram(), "/shop/Blade.nc");
  // One reading is enough to make the part unfinished, so the next StartPart has to ask.
  results.AddSample(0, 0.1);
  // "Yes, it is that part": the values stay.
  ui.AnswerMessageBox(IDYES);
  results.StartPart("");
  EXPECT_EQ(results.Samples().GetSampleCount(), 1);
  // "No", and "No" to saving the previous part: a new part.
  ui.AnswerMessageBox(IDNO);
  ui.AnswerMessageBox(IDNO);
  results.StartPart("Other.htm");
  EXPECT_EQ(results.Samples().GetSampleCount(), 0);
  // "Cancel" stops the program and keeps the part; no page is loaded.
  results.AddSample(1, 0.2);
  // Emptied so that the count below covers only the cancelled call.
  host.calls.clear();
  ui.AnswerMessageBox(IDCANCEL);
  EXPECT_EQ(results.StartPart("Third.htm"), 0);
  // The value 2 is the one ResultsViewModel.cpp names kStopByOperator.
  EXPECT_EQ(ctl_status_code(&core), 2);
  EXPECT_EQ(results.Samples().GetSampleCount(), 1);
  EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "template Third.htm"), 0);
  std::vector<std::string> texts;
  for (const MessageBoxRequest& box : ui.MessageBoxes()) texts.push_back(box.text);
  // Four boxes for three calls: one for Yes, two for No followed by the saving question, and one
  // for Cancel. The first StartPart adds none.
  EXPECT_EQ(texts, (std::vector<std::string>{"The previous part was not completed.  Is this still that part?",
                                             "The previous part was not completed.  Is this still that part?",
                                             "Would you like to save the results for the previous part?",
                                             "The previous part was not completed.  Is this still that part?"}));
  ctl_set_status_code(&core, 0);
}

}  // namespace
}  // namespace veld::test
