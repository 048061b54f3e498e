// The worksheet view's behaviour without widgets: templates and pages of the installation only, the
// confirm-step page that holds the program, the run-state pages, the "ACTION:" commands, the
// saving of results and the private temporary page.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "VELDMARK/core/AppProfile.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/Folders.h"
#include "VELDMARK/core/MachineSettings.h"
#include "VELDMARK/core/NcVarMap.h"
#include "VELDMARK/core/ScriptedUiPort.h"
#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/tooling/odrisk/OdriskResults.h"
#include "VELDMARK/tooling/odrisk/ProbeSampleSet.h"
#include "VELDMARK/tooling/odrisk/ResultsViewModel.h"
#include "platform/testing/GoldenCases.h"
#include "platform/testing/HermeticFolders.h"

namespace veld {
namespace {

namespace fs = std::filesystem;

// Each test gets its own scripted UI port, core, sample set and view model. SetUp writes five
// small pages into the data folder, so the expected texts can be spelled out in full.
class ResultsView : public ::testing::Test {
 protected:
  // The scripted port takes the place of real message boxes and file choosers, and the profile is
  // set to a file in the data folder, so a remembered save path is written there.
  void SetUp() override {
    SetUiPort(&ui);
    GetMachineSettings().SetMachineDir(nullptr);
    GetAppProfile().SetProfileName(GetDataFolder() + "VELDMARK.ini");
    fs::create_directories(GetDataFolder());
    Page("Thinning.htm", "<p>@{SMP0.0} @{STATUSMSG}</p>@{HEADERHTML}");
    Page("Other.htm", "<p>other</p>");
    Page("StartNew.htm", "<b>new</b>");
    Page("Paused.htm", "<b>paused</b>");
    Page("Step1.htm", "<i>confirm @{CURSAMPLE}</i>");
  }
  // The port belongs to the fixture and dies with it, so the global pointer to it has to be
  // cleared first.
  void TearDown() override {
    SetUiPort(nullptr);
    GetAppProfile().SetProfileName("");
  }
  static void Page(const std::string& name, const std::string& text) {
    std::ofstream(GetDataFolder() + name, std::ios::binary) << text;
  }
  // Returns the texts in the order the boxes were shown, so one comparison checks both wording and
  // sequence.
  std::vector<std::string> Messages() const {
    std::vector<std::string> texts;
    for (const MessageBoxRequest& r : ui.MessageBoxes()) texts.push_back(r.text);
    return texts;
  }

  ScriptedUiPort ui;
  CtlCore core;
  ProbeSampleSet samples;
  // Built from samples and core and used with them throughout, so it must stay declared after
  // both: members are constructed in declaration order.
  ResultsViewModel view{samples, &core};
};

TEST_F(ResultsView, TemplatesComeFromTheInstallationAndAMissingOneKeepsTheOld) {
  EXPECT_EQ(view.LoadTemplate("Thinning.htm"), 0);
  // A name that differs from the current template only in letter case gives 1 instead of 0, and
  // nothing new is loaded.
  EXPECT_EQ(view.LoadTemplate("THINNING.HTM"), 1);
  // A missing file, a path that climbs out of the folder, an absolute path, an empty name and a
  // bare parent folder are all rejected, and each must leave the loaded template in place.
  for (const char* bad : {"Missing.htm", "../Thinning.htm", "/etc/passwd", "", ".."}) {
    EXPECT_EQ(view.LoadTemplate(bad), kOdriskInvalidArg) << bad;
    EXPECT_EQ(view.TemplateName(), "Thinning.htm") << bad;
  }
  // The default frame is in inches with offset 0, so 0.125 is stored as 0.125 * 10000 = 1250. The
  // space before the closing tag in the filled text comes from the template, as the status field
  // is blank when filling for saving.
  samples.RecordValue(0, 0.125, ProbeFrame{});
  EXPECT_EQ(view.FillForSaving(), "<p>1250 </p>");
  EXPECT_EQ(view.LoadTemplate("Other.htm"), 0);
  EXPECT_EQ(view.FillForSaving(), "<p>other</p>");
}

TEST_F(ResultsView, AMissingConfirmPageStopsTheRunAndReleasesTheProgram) {
  EXPECT_FALSE(view.ShowConfirmPage("NoSuchStep.htm"));
  EXPECT_EQ(Messages(), (std::vector<std::string>{"Missing ConfirmStep HTML File (NoSuchStep.htm)!"}));
  EXPECT_EQ(ctl_status_code(&core), 2);
  // The step is released although no page appeared; otherwise a program waiting for the
  // confirmation would never go on to see the stop code.
  EXPECT_TRUE(samples.TakeRelease());
  EXPECT_FALSE(view.ConfirmShowing());

  // A page outside the installation's folders is missing too.
  ctl_set_status_code(&core, 0);
  // The code was put back to 0 just before, so the 2 checked next can only come from this second
  // call.
  EXPECT_FALSE(view.ShowConfirmPage("../Step1.htm"));
  EXPECT_EQ(ctl_status_code(&core), 2);
}

TEST_F(ResultsView, AConfirmPageHoldsTheProgramUntilTheStepIsConfirmed) {
  ASSERT_EQ(view.LoadTemplate("Thinning.htm"), 0);
  samples.SetCurrentSample(4);
  ASSERT_TRUE(view.ShowConfirmPage("Step1.htm"));
  // Showing the page must not release the step by itself; only the confirmation further down does.
  EXPECT_FALSE(samples.TakeRelease());
  // The confirm page fills the template's header field and is itself expanded, which gives the 4.
  // No value has been recorded yet, so the sample field is empty.
  EXPECT_EQ(view.FillForScreen(), "<p> </p><i>confirm 4</i>");

  // The form's values: the film list's entry 2 is sample 3; a field without a value is skipped.
  const std::map<std::pair<std::string, std::string>, long> form = {
      {{"cmbFilm", "SelectedIndex"}, 2}, {{"ediLaps", "value"}, 12}, {{"ediFeed", "value"}, 40}};
  // None of the form's entries belongs to variable 501. Giving it a value beforehand shows that a
  // skipped field leaves the variable alone instead of writing 0.
  nc_var_set(&core.macroVars, 501, 7);
  // The reader returns nullopt for any id and attribute pair not in the map, as the window does
  // for a field the page lacks. A true result tells the window to refresh.
  EXPECT_TRUE(view.OnCommand(1, [&form](const std::string& id, const std::string& attribute) -> std::optional<long> {
    const auto it = form.find({id, attribute});
    return it != form.end() ? std::optional<long>(it->second) : std::nullopt;
  }));
  double value = 0;
  // List indexes count from 0 and samples here from 1, so index 2 replaces the current sample 4
  // with 3.
  EXPECT_EQ(samples.GetCurrentSample(), 3);
  ASSERT_TRUE(nc_var_get(&core.macroVars, 140, &value));
  EXPECT_EQ(value, 12);
  ASSERT_TRUE(nc_var_get(&core.macroVars, 503, &value));
  EXPECT_EQ(value, 40);
  ASSERT_TRUE(nc_var_get(&core.macroVars, 501, &value));
  EXPECT_EQ(value, 7);
  // Variable 502 had no value before and no field supplied one, so it must stay unset and not
  // become 0.
  EXPECT_FALSE(nc_var_get(&core.macroVars, 502, &value));
  EXPECT_TRUE(samples.TakeRelease());
  EXPECT_FALSE(view.ConfirmShowing());
}

TEST_F(ResultsView, ActionLinksAreCommandsInAnyCase) {
  const struct {
    const char* address;
    bool action;
    WorksheetCommand command;
  } cases[] = {
      {"ACTION:runcontinue", true, WorksheetCommand::RunContinue},
      {"action:StepConfirmed", true, WorksheetCommand::StepConfirmed},
      {"Action:PARTENDED", true, WorksheetCommand::PartEnded},
      {"ACTION:SavePart", true, WorksheetCommand::SavePart},
      {"ACTION:StartNewPart", true, WorksheetCommand::StartNewPart},
      {"ACTION:StopProgram", true, WorksheetCommand::StopProgram},
      {"ACTION:ok", true, WorksheetCommand::Ok},
      {"ACTION:Cancel", true, WorksheetCommand::Cancel},
      {"ACTION:Format c:", true, WorksheetCommand::Unknown},
      {"ACTION:", true, WorksheetCommand::Unknown},
      {"ACTIO", false, WorksheetCommand::Unknown},
      {"file:///tmp/ACTION:OK", false, WorksheetCommand::Unknown},
  };
  for (const auto& c : cases) {
    // Starts as a real command, so the rows expecting Unknown also prove that the parser writes
    // its output, even for an address that is not an action.
    WorksheetCommand command = WorksheetCommand::Ok;
    EXPECT_EQ(ParseActionAddress(c.address, &command), c.action) << c.address;
    EXPECT_EQ(command, c.command) << c.address;
  }
}

TEST_F(ResultsView, TheRunStatePageFollowsTheRunAndThePause) {
  // One look at the run state: four inputs, then the expected page and whether a refresh is asked
  // for. The rows run in order on one view model, so each result depends on the rows before it.
  struct Step {
    int runMode;
    bool paused;
    bool confirm;
    bool done;
    const char* page;
    bool refresh;
  };
  const Step steps[] = {
      {0, false, false, false, "StartNew.htm", true},       // first look: idle, empty part
      {0, false, false, false, "StartNew.htm", false},      // nothing changed
      {1, false, false, false, "", true},                   // running
      {1, true, false, false, "Paused.htm", true},          // paused
      {1, true, true, false, "Paused.htm", false},          // unchanged while a confirm page shows
      {1, false, true, false, "", false},                   // resumed under a confirm page: no refresh
      {0, false, false, false, "StartContinue.htm", true},  // the run ended with a part in progress
      {1, false, false, true, "", true},
      {0, false, false, true, "StartAgain.htm", true},      // the part was finished
  };
  bool recorded = false;
  for (const Step& s : steps) {
    // Shows or clears the confirm page only when the row differs from the view, so rows with the
    // same setting keep the page they have.
    if (s.confirm != view.ConfirmShowing()) {
      if (s.confirm) ASSERT_TRUE(view.ShowConfirmPage("Step1.htm"));
      else view.ClearConfirmPage();
    }
    // The first running row records a value and so makes the part non-empty. That is why the later
    // idle row gives StartContinue.htm where the first row gave StartNew.htm.
    if (s.runMode == 1 && !recorded) {
      samples.RecordValue(0, 1, ProbeFrame{});
      recorded = true;
    }
    samples.SetDone(s.done);
    core.statusWord.store(s.paused ? kStPaused : 0);
    const RunStateChange change = view.CheckRunState(s.runMode);
    // The page is checked even where no refresh is expected: in the sixth row it changes from
    // Paused.htm to none although refresh stays false.
    EXPECT_EQ(view.RunStatePage(), s.page) << "mode " << s.runMode << " paused " << s.paused;
    EXPECT_EQ(change.refresh, s.refresh) << "mode " << s.runMode << " paused " << s.paused << " page " << s.page;
  }
}

TEST_F(ResultsView, TheEndOfARunClearsTheStatusAndAStopClearsTheConfirmPage) {
  // Makes the view model remember a running program, so that the later look with mode 0 counts as
  // the end of a run.
  view.CheckRunState(1);
  samples.SetStatusMessage("Measuring");
  ASSERT_TRUE(view.ShowConfirmPage("Step1.htm"));
  // Empties any pending release, so the one taken after the stop must have come from the stop.
  samples.TakeRelease();
  EXPECT_FALSE(view.CheckRunState(1).clearConfirm);
  ctl_set_status_code(&core, 2);
  // The run mode is still 1; the status code 2 alone makes this look drop the confirm page and
  // release the step.
  const RunStateChange stopped = view.CheckRunState(1);
  EXPECT_TRUE(stopped.clearConfirm);
  EXPECT_TRUE(samples.TakeRelease());
  const RunStateChange ended = view.CheckRunState(0);
  EXPECT_TRUE(ended.clearStatus);
  EXPECT_EQ(samples.GetStatusMessage(), "");
}

TEST_F(ResultsView, ResultsAreSavedWhereTheOperatorChoosesAndTheFolderIsRemembered) {
  ASSERT_EQ(view.LoadTemplate("Thinning.htm"), 0);
  samples.RecordValue(0, 0.125, ProbeFrame{});
  samples.SetStatusMessage("on screen only");
  const fs::path folder = vm::testing::MakeTempFolder("results");
  const std::string chosen = (folder / "Part1.htm").string();
  // Queues the answer for the next file chooser; answers are used in the order they are given.
  ui.AnswerFile(chosen);
  EXPECT_TRUE(view.SaveResults());
  // The status message set above is missing from the file, because saving uses the fill for saving
  // and not the one for the screen.
  EXPECT_EQ(vm::testing::ReadGoldenFile(chosen), "<p>1250 </p>");
  ASSERT_EQ(ui.FileChoosers().size(), 1u);
  const FileChooserRequest asked = ui.FileChoosers()[0];
  EXPECT_TRUE(asked.save);
  EXPECT_EQ(asked.initialPath, GetDataFolder() + "Results.htm");
  EXPECT_EQ(asked.defaultExtension, "htm");
  // The folder is stored with its trailing slash, so the next save can append the file name
  // directly.
  EXPECT_EQ(GetAppProfile().GetProfileString("odriskThinning", "SaveResultPath", ""), folder.string() + "/");

  // The next save starts in that folder.
  ui.AnswerFile(chosen);
  EXPECT_TRUE(view.SaveResults());
  EXPECT_EQ(ui.FileChoosers()[1].initialPath, folder.string() + "/Results.htm");
}

TEST_F(ResultsView, AFailedSaveOffersAnotherPlaceAndGivingUpIsConfirmed) {
  ASSERT_EQ(view.LoadTemplate("Thinning.htm"), 0);
  const fs::path folder = vm::testing::MakeTempFolder("results");
  // Into a folder that does not exist: the error, then another place (Yes), then Cancel and
  // "No" to giving up, then a good place.
  ui.AnswerFile((folder / "gone" / "r.htm").string());
  ui.AnswerMessageBox(IDOK);
  ui.AnswerMessageBox(IDYES);
  ui.AnswerFile(std::nullopt);
  ui.AnswerMessageBox(IDNO);
  ui.AnswerFile((folder / "r.htm").string());
  EXPECT_TRUE(view.SaveResults());
  const std::vector<std::string> texts = Messages();
  // One box for the error, one offering another place and one warning about the loss. After "No"
  // to the warning the chooser opens again without a further box.
  ASSERT_EQ(texts.size(), 3u);
  // The number is the system error code: 2 is ENOENT, as the folder "gone" does not exist.
  EXPECT_EQ(texts[0], "Unexpected Error (0x00000002) Saving Results");
  EXPECT_EQ(texts[1], "Attempt to save in another location?");
  EXPECT_EQ(texts[2],
            "If you do not save the results, the data will be lost forever.\n\nAre you sure you do not want to save the results?");
  EXPECT_TRUE(fs::exists(folder / "r.htm"));
  // Saving must not create the missing folder.
  EXPECT_FALSE(fs::exists(folder / "gone"));

  // Giving up: Cancel, then Yes.
  ui.AnswerFile(std::nullopt);
  ui.AnswerMessageBox(IDYES);
  EXPECT_FALSE(view.SaveResults());
}

TEST_F(ResultsView, EndingAPartWithoutSavingNeedsAYes) {
  // An empty part already counts as finished, so without this value the check that the part stays
  // open could not hold.
  samples.RecordValue(0, 1, ProbeFrame{});
  // Not saved (Cancel, "Yes" to losing the data), then "No": the part stays open.
  ui.AnswerFile(std::nullopt);
  ui.AnswerMessageBox(IDYES);
  ui.AnswerMessageBox(IDNO);
  view.OnCommand(0, {});
  EXPECT_FALSE(samples.IsFinished());
  // With the part still open no end code may be set, so the program does not end.
  EXPECT_EQ(ctl_status_code(&core), 0);
  // The same with "Yes": done, and the program ends normally.
  ui.AnswerFile(std::nullopt);
  ui.AnswerMessageBox(IDYES);
  ui.AnswerMessageBox(IDYES);
  view.OnCommand(0, {});
  EXPECT_TRUE(samples.IsFinished());
  EXPECT_EQ(ctl_status_code(&core), 1);
  EXPECT_TRUE(samples.TakeRelease());
  // Stop: only when no stop is set.
  view.OnCommand(4, {});
  EXPECT_EQ(ctl_status_code(&core), 1);
}

TEST_F(ResultsView, TheTemporaryPageIsPrivateToTheProcess) {
  ASSERT_EQ(view.LoadTemplate("Thinning.htm"), 0);
  const std::string page = view.WriteTempPage();
  ASSERT_FALSE(page.empty());
  EXPECT_EQ(fs::path(page).filename().string(), "VMK" + std::to_string(::getpid()) + ".htm");
  struct stat st {};
  ASSERT_EQ(::stat(fs::path(page).parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The path stays the same from one write to the next; the window relies on this to reload the
  // page instead of navigating again.
  EXPECT_EQ(view.WriteTempPage(), page);
  EXPECT_TRUE(view.MayNavigate(page));
  EXPECT_TRUE(view.MayNavigate(GetDataFolder() + "Other.htm"));
  for (const std::string& other : {std::string("/etc/passwd"), GetDataFolder() + "../Other.htm", std::string("http://x/")})
    EXPECT_FALSE(view.MayNavigate(other)) << other;
  {
    // A second view model in the same process would use the same file name, so only a separate
    // folder keeps the two pages from overwriting each other.
    ResultsViewModel gone(samples, &core);
    ASSERT_EQ(gone.LoadTemplate("Other.htm"), 0);
    const std::string own = gone.WriteTempPage();
    ASSERT_FALSE(own.empty());
    EXPECT_NE(fs::path(own).parent_path(), fs::path(page).parent_path());
  }
}

}  // namespace
}  // namespace veld
