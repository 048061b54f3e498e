// The worksheet window on the offscreen display: a fixture page filled and shown (its picture
// saved), the "ACTION:" links, the entry fields of a confirm-step page, and closing while a
// program runs.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "VELDMARK/core/AppProfile.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/Folders.h"
#include "VELDMARK/core/MachineSettings.h"
#include "VELDMARK/core/NcVarMap.h"
#include "VELDMARK/core/ScriptedUiPort.h"
#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/tooling/odrisk/ProbeSampleSet.h"
#include "VELDMARK/tooling/odrisk/ui/ResultsWindow.h"
#include "platform/ui/HtmlView.h"
#include "platform/ui/WindowPicture.h"
#include "platform/ui/testing/Pictures.h"
#include "platform/ui/testing/UiTest.h"

namespace veld {
namespace {

namespace fs = std::filesystem;

// Drives a results window from outside, as the operator would, and checks what it does to its
// surroundings. SetUp writes three page files into the data folder, records five readings and
// builds the window over the shared sample set and core. The window's environment callbacks read
// and count in fixture members, so a test steers it by setting runMode and reads its effects from
// the counters. Other results are read from the page text, the core, the sample set and the stored
// profile. TearDown destroys the window before it withdraws the UI port and the profile name.
constexpr const char* kWorksheet =
    "<html><body>@{HEADERHTML}<h3>Part @{PARTPROGRAM}</h3>"
    "<table border=\"1\"><tr><th>Sample</th><th>1</th><th>2</th><th>3</th><th>4</th><th>C</th><th>Avg</th></tr>"
    "<tr><td>1</td><td>@{SMP0.0}</td><td>@{SMP0.1}</td><td>@{SMP0.2}</td><td>@{SMP0.3}</td><td>@{SMP0.4}</td>"
    "<td>@{SMP0.AVG}</td></tr></table><p>@{STATUSMSG}</p>"
    "<p><a href=\"ACTION:SavePart\">Save</a> <a href=\"ACTION:RunContinue\">Continue</a></p></body></html>";
// Film 2 is preselected and laps starts at 3, so the test can tell the page's own defaults from
// values the view might make up. The submit button is there to show that it is not offered as a
// field.
constexpr const char* kConfirm =
    "<p>Load film, then confirm.</p><select id=\"cmbFilm\"><option>Film 1</option><option selected>Film 2</option>"
    "<option>Film 3</option></select><input id=\"ediLaps\" value=\"3\"><input type=\"submit\" id=\"go\">"
    "<a href=\"ACTION:StepConfirmed\">Confirm</a>";

class ResultsWindow : public vm::ui::testing::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    SetUiPort(&ui);
    GetMachineSettings().SetMachineDir(nullptr);
    GetAppProfile().SetProfileName(GetDataFolder() + "VELDMARK.ini");
    fs::create_directories(GetDataFolder());
    // The unnamed stream closes at the end of the statement, so the whole page is on disk before
    // the window can read it.
    std::ofstream(GetDataFolder() + "Thinning.htm") << kWorksheet;
    std::ofstream(GetDataFolder() + "StartContinue.htm") << "<p><b>Part in progress</b></p>";
    std::ofstream(GetDataFolder() + "LoadFilm.htm") << kConfirm;
    samples.Reset(ProbePartStart{1700000000, ProbeFrame{0, false}, "/shop/Blade.nc"});
    const double z[] = {0.0125, 0.0131, 0.0118, 0.0122, 0.0127};
    // Positions 0 to 4 match the fields SMP0.0 to SMP0.4 of the worksheet, the fifth being its C
    // column.
    for (int p = 0; p < 5; ++p) samples.RecordValue(p, z[p], ProbeFrame{});
    samples.SetStatusMessage("Probing done");
    WorksheetEnvironment environment;
    // Capturing this makes the callback read runMode at each call, so a test can change the mode
    // after the window exists. The fixture must outlive the window for the same reason.
    environment.runMode = [this] { return runMode; };
    environment.coreRunning = [this] { return runMode != 0; };
    environment.runContinue = [this] { ++runContinues; };
    environment.beep = [this] { ++beeps; };
    wnd = std::make_unique<COdriskResultsWnd>(samples, &core, environment, nullptr);
  }
  void TearDown() override {
    wnd.reset();
    SetUiPort(nullptr);
    GetAppProfile().SetProfileName("");
    UiTest::TearDown();
  }
  // Clicks a link of the page as the operator would: through the view's navigation.
  void Click(const std::string& address) {
    // A true result means the view took the address itself instead of loading it as a page, which
    // is what a command link needs.
    if (!wnd->View()->OnBeforeNavigate(address)) ADD_FAILURE() << address << " was not taken";
    Pump();
  }

  ScriptedUiPort ui;
  CtlCore core;
  ProbeSampleSet samples;
  int runMode = 0;
  int runContinues = 0;
  int beeps = 0;
  // Declared last, so that it is destroyed before the samples and the core it was built over, even
  // without TearDown.
  std::unique_ptr<COdriskResultsWnd> wnd;
};

TEST_F(ResultsWindow, ShowsTheFilledWorksheetAndLeavesItsPicture) {
  EXPECT_EQ(wnd->windowTitle().toStdString(), "Thinning Worksheet");
  ASSERT_EQ(wnd->LoadTemplate("Thinning.htm"), 0);
  wnd->Show(true);
  wnd->resize(520, 360);
  wnd->ScheduleRefresh();
  vm::ui::HtmlView* browser = wnd->View()->Browser();
  // The scheduled refresh finishes through the event loop, so the page is read only once the
  // browser reports an address.
  ASSERT_TRUE(PumpUntil([&] { return !browser->CurrentAddress().empty(); }));
  // The private temporary page, with the run-state page of an unfinished part on top.
  EXPECT_EQ(browser->CurrentAddress(), wnd->View()->Model().TempPagePath());
  const std::string text = browser->toPlainText().toStdString();
  EXPECT_NE(text.find("Part in progress"), std::string::npos) << text;
  EXPECT_NE(text.find("/shop/Blade.nc"), std::string::npos) << text;
  // The reading 0.0131 contains these digits whether the page shows it as a fraction or as 131.
  EXPECT_NE(text.find("131"), std::string::npos) << text;
  EXPECT_NE(text.find("Probing done"), std::string::npos) << text;
  const std::string picture = vm::ui::testing::PictureFolder() + "/thinning-worksheet.png";
  ASSERT_TRUE(vm::ui::SaveWindowPicture(wnd.get(), picture));
  // A coarse check that the file holds more than a header; the content of the picture is not
  // compared.
  EXPECT_GT(fs::file_size(picture), 1000u);
  vm::ui::testing::CopyForReview(picture, "thinning-worksheet.png");
}

TEST_F(ResultsWindow, LinksAreCommandsAndOtherPlacesAreRefused) {
  ASSERT_EQ(wnd->LoadTemplate("Thinning.htm"), 0);
  wnd->View()->Refresh();
  // The page spells this command RunContinue; the lower-case form shows that case does not matter.
  Click("ACTION:runcontinue");
  EXPECT_EQ(runContinues, 1);
  Click("ACTION:StopProgram");
  EXPECT_EQ(ctl_status_code(&core), 2);
  // An unknown command must still be taken by the view, since Click fails the test otherwise.
  Click("ACTION:Whatever");
  // Only the worksheet's own pages may be shown.
  EXPECT_TRUE(wnd->View()->OnBeforeNavigate("/etc/passwd"));
  // False lets the browser go on and load the page.
  EXPECT_FALSE(wnd->View()->OnBeforeNavigate(GetDataFolder() + "StartContinue.htm"));
  EXPECT_FALSE(wnd->View()->OnBeforeNavigate(wnd->View()->Model().TempPagePath()));
}

TEST_F(ResultsWindow, AConfirmPageOffersItsFieldsAndTheirValuesGoToTheProgram) {
  ASSERT_EQ(wnd->LoadTemplate("Thinning.htm"), 0);
  wnd->ShowConfirmPage("LoadFilm.htm");
  auto* film = qobject_cast<QComboBox*>(wnd->View()->FormField("cmbFilm"));
  auto* laps = qobject_cast<QLineEdit*>(wnd->View()->FormField("ediLaps"));
  ASSERT_NE(film, nullptr);
  ASSERT_NE(laps, nullptr);
  EXPECT_EQ(wnd->View()->FormField("go"), nullptr);
  EXPECT_EQ(film->count(), 3);
  EXPECT_EQ(film->currentIndex(), 1);
  EXPECT_EQ(laps->text().toStdString(), "3");
  EXPECT_FALSE(samples.TakeRelease());  // the program waits

  film->setCurrentIndex(2);
  laps->setText("14");
  Click("ACTION:StepConfirmed");
  // The choice at index 2, the third film, becomes sample 3: the list counts from 0 and the
  // samples from 1.
  EXPECT_EQ(samples.GetCurrentSample(), 3);
  double value = 0;
  // The laps field arrives in macro variable 140, with the text "14" turned into the number 14.
  ASSERT_TRUE(nc_var_get(&core.macroVars, 140, &value));
  EXPECT_EQ(value, 14);
  EXPECT_TRUE(samples.TakeRelease());
  // Confirming leaves the page, so its fields can no longer be found.
  EXPECT_EQ(wnd->View()->FormField("cmbFilm"), nullptr);
}

TEST_F(ResultsWindow, ClosingWhileAProgramRunsKeepsTheWindow) {
  wnd->Show(true);
  // Only the mode changes between the two attempts: the first close is refused with one beep, the
  // second hides the window and leaves the count at 1.
  runMode = 1;
  wnd->close();
  Pump();
  EXPECT_TRUE(wnd->isVisible());
  EXPECT_EQ(beeps, 1);
  runMode = 0;
  wnd->close();
  Pump();
  EXPECT_FALSE(wnd->isVisible());
  EXPECT_EQ(beeps, 1);
}

TEST_F(ResultsWindow, APlacementMovedIsSavedAfterASecondAndRestoredNextTime) {
  // An earlier test's window, shown for over a second on a loaded machine, saved its own placement.
  GetAppProfile().WriteProfileString(kResultsPlacementSection, kResultsPlacementKey, "");
  wnd->Show(true);
  wnd->setGeometry(40, 50, 320, 240);
  ASSERT_TRUE(PumpUntil(
      [] { return !GetAppProfile().GetProfileString(kResultsPlacementSection, kResultsPlacementKey, "").empty(); }, 10000));
  // The first window goes before the second is built, so the placement can only come from the
  // profile.
  wnd.reset();
  WorksheetEnvironment environment;
  COdriskResultsWnd again(samples, &core, environment, nullptr);
  // The stored rectangle is the frame's: the client area comes back within the frame's border.
  EXPECT_EQ(again.geometry().size(), QSize(320, 240));
  EXPECT_LE(std::abs(again.geometry().x() - 40), 4);
  EXPECT_LE(std::abs(again.geometry().y() - 50), 4);
  EXPECT_FALSE(again.isVisible());  // shown when the collector asks for it
}

}  // namespace
}  // namespace veld
