// Renumbering an open document: the text it takes back, what the operator is asked and told, and
// what is left on disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DocFixture.h"
#include "VELDMARK/core/AppProfile.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlRun.h"
#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/shell/doc/CNCDoc.h"
#include "VELDMARK/shell/doc/CNCLEditView.h"
#include "VELDMARK/shell/doc/NcDocOpen.h"
#include "VELDMARK/shell/doc/RenumberProgram.h"
#include "platform/sys/Folders.h"
#include "platform/ui/EditorControl.h"
#include "platform/ui/Frame.h"

namespace {

namespace fs = std::filesystem;

// Installed as the core's run host, it lets a test tell a failure that beeped from one that only
// left a status text.
class BeepCounter : public veld::CtlRunHost {
 public:
  void Beep() override { ++beeps; }
  int beeps = 0;
};

class RenumberDocTest : public DocTest {
 protected:
  // The handler is set before the UI thread starts, so no status text can slip by unseen. It runs
  // on that thread while the test reads from its own, hence the mutex around status_. Each text is
  // copied into a string, so nothing depends on the message's pointer afterwards.
  void SetUp() override {
    DocTest::SetUp();
    frame_ = std::make_unique<vm::ui::MainFrame>(vm::ui::MainFrame::Kind::Multiple);
    // The status bar's texts arrive on the UI thread.
    ui_.SetWindowHandler([this](veld::WindowHandle, std::uint32_t message, std::uintptr_t, std::intptr_t lparam) {
      if (message == veld::kMsgFrame1230) {
        std::lock_guard<std::mutex> hold(mutex_);
        status_.emplace_back(reinterpret_cast<const char*>(lparam));
      }
      return std::intptr_t{0};
    });
    ui_.StartUiThread();
    veld::ctl_set_run_host(&host_);
  }
  // The core holds a bare pointer to host_, a member of this fixture, so it is cleared before
  // anything is torn down.
  void TearDown() override {
    veld::ctl_set_run_host(nullptr);
    frame_.reset();
    DocTest::TearDown();
  }
  // ASSERT_NE can't be used in a function that returns a value, so a failure is only noted here
  // and callers assert on the pointer themselves.
  CNCDoc* Open(const std::string& text, const std::string& name = "PART.NC") {
    CNCDoc* doc = OpenNcDocument(*frame_, Write(name, text));
    EXPECT_NE(doc, nullptr);
    return doc;
  }
  static std::string Text(CNCDoc* doc) { return doc->EditorView()->Control().Text(); }
  // Returns a copy made under the lock, so the caller can compare it while the UI thread goes on
  // adding texts.
  std::vector<std::string> Status() {
    std::lock_guard<std::mutex> hold(mutex_);
    return status_;
  }
  // Renumbering folders left in the temporary folder.
  static int LeftOver() {
    int n = 0;
    for (const auto& e : fs::directory_iterator(vm::sys::TempFolder()))
      if (e.path().filename().string().rfind("veld-renumber-", 0) == 0) ++n;
    // A match sought at position 0 only succeeds at the start of the name, so names that merely
    // contain the prefix aren't counted.
    return n;
  }

  std::unique_ptr<vm::ui::MainFrame> frame_;
  BeepCounter host_;
  std::mutex mutex_;
  std::vector<std::string> status_;
};

// The remaining fields keep their defaults, which renumber the N-codes and insert spaces between
// words.
RenumberSettings TenByTen() {
  RenumberSettings s;
  s.start = 10;
  s.increment = 10;
  return s;
}

TEST_F(RenumberDocTest, TheDocumentTakesTheNewTextWithItsLineBreaksAndIsModified) {
  // A line far longer than the 127 characters older versions read is taken whole.
  const std::string longLine = "G01 X1 (" + std::string(300, 'C') + ")";
  CNCDoc* doc = Open("G01X1Y2\r\n%\r\nO1000\r\nN5G00\r\n" + longLine + "\r\n");
  ASSERT_NE(doc, nullptr);
  ASSERT_FALSE(doc->IsModified());
  EXPECT_EQ(RenumberProgram(nullptr, *doc, TenByTen()), 1);
  // Each line uses up a number even if it gets none written: "%" stands for 20 and "O1000" for 30,
  // so the old N5 becomes N40. Spaces are put between the words, the CR LF breaks stay, and the
  // comment is untouched.
  EXPECT_EQ(Text(doc), "N10 G01 X1 Y2\r\n%\r\nO1000\r\nN40 G00\r\nN50 " + longLine + "\r\n");
  EXPECT_TRUE(doc->IsModified());
  EXPECT_TRUE(doc->ChangedSinceAutoSave());
  EXPECT_EQ(Status(), std::vector<std::string>{"Renumbering Successful"});
  EXPECT_EQ(LeftOver(), 0);
  EXPECT_TRUE(ui_.MessageBoxes().empty());
}

// The defaults start at 1, and the lines already carry N1 and N2, so the result equals the input.
// The call still returns 1, but without a reload, a modified flag or a status text.
TEST_F(RenumberDocTest, NothingToChangeLeavesTheDocumentAlone) {
  CNCDoc* doc = Open("N1 G00 X1\r\nN2 G01 Y2");
  ASSERT_NE(doc, nullptr);
  RenumberSettings s;
  s.spaceMode = kIgnoreSpaces;
  EXPECT_EQ(RenumberProgram(nullptr, *doc, s), 1);
  EXPECT_EQ(Text(doc), "N1 G00 X1\r\nN2 G01 Y2");
  EXPECT_FALSE(doc->IsModified());
  EXPECT_TRUE(Status().empty());
}

TEST_F(RenumberDocTest, AReturnToAMissingLabelAsksAndNoAbandonsEverything) {
  struct Case {
    int answer;
    std::string text;
    bool reloaded;
  };
  // On No the text stays exactly as it was. On Yes the lines are numbered and the return keeps its
  // P77, since there is no new number to give it.
  const Case cases[] = {
      {veld::IDNO, "G00 X1\r\nM99 P77", false},
      {veld::IDYES, "N10 G00 X1\r\nN20 M99 P77", true},
  };
  for (const Case& c : cases) {
    // Each round opens a file of its own, because the document of the first round is still open.
    CNCDoc* doc = Open("G00 X1\r\nM99 P77", "ANSWER" + std::to_string(c.answer) + ".NC");
    ASSERT_NE(doc, nullptr);
    // Boxes and status texts pile up over both rounds, so each round is measured against the
    // counts from before it.
    const std::size_t boxes = ui_.MessageBoxes().size();
    const std::size_t texts = Status().size();
    ui_.AnswerMessageBox(c.answer);
    // Abandoning on the operator's No also returns 1; it is not treated as a failure.
    EXPECT_EQ(RenumberProgram(nullptr, *doc, TenByTen()), 1);
    EXPECT_EQ(Text(doc), c.text) << c.answer;
    EXPECT_EQ(doc->IsModified(), c.reloaded) << c.answer;
    ASSERT_EQ(ui_.MessageBoxes().size(), boxes + 1);
    EXPECT_EQ(ui_.MessageBoxes().back().text.rfind("Encountered a sub-program return to a non-existent block.", 0), 0u);
    EXPECT_EQ(ui_.MessageBoxes().back().buttons, veld::MbButtons::YesNo);
    EXPECT_EQ(Status().size(), texts + (c.reloaded ? 1 : 0)) << c.answer;
  }
}

TEST_F(RenumberDocTest, AFailedSubProgramScanBeepsAndChangesNothing) {
  CNCDoc* doc = Open("G00 X1\r\nM99 P1");
  ASSERT_NE(doc, nullptr);
  veld::CtlCore core;  // no interpreter: the scan cannot run
  core.statusWord.store(veld::kStSubPrograms);
  // The core isn't running, so the scan is tried and fails. The result is 0, and the document is
  // left before any line is renumbered.
  EXPECT_EQ(RenumberProgram(&core, *doc, TenByTen()), 0);
  EXPECT_EQ(host_.beeps, 1);
  EXPECT_EQ(Text(doc), "G00 X1\r\nM99 P1");
  EXPECT_FALSE(doc->IsModified());
  EXPECT_EQ(Status().size(), 1u);  // the core's status text
  EXPECT_NE(Status().front(), "Renumbering Successful");
  // While the core runs a program, its table is that program's: no scan, and the return's target
  // is not found there.
  core.statusWord.store(veld::kStSubPrograms | veld::kStRunning);
  // The question about P1 comes up this time, so an answer must be waiting. The beep count stays
  // at 1, which shows that no second scan was tried.
  ui_.AnswerMessageBox(veld::IDNO);
  EXPECT_EQ(RenumberProgram(&core, *doc, TenByTen()), 1);
  EXPECT_EQ(host_.beeps, 1);
  EXPECT_EQ(ui_.MessageBoxes().size(), 1u);
  EXPECT_EQ(Text(doc), "G00 X1\r\nM99 P1");
  // Without renumbering the table is not needed: the N-codes are removed all the same.
  RenumberSettings remove;
  remove.nCodeMode = kRemoveNCodes;
  remove.spaceMode = kRemoveSpaces;
  // The core's status still says running. "G00 X1" becoming "G00X1" shows that the pass went
  // through regardless.
  EXPECT_EQ(RenumberProgram(&core, *doc, remove), 1);
  EXPECT_EQ(Text(doc), "G00X1\r\nM99P1");
}

TEST_F(RenumberDocTest, TheCommandKeepsItsSettingsAndCancelChangesNothing) {
  // The command stores its settings in the application's profile, so that is pointed at a file in
  // the test folder.
  GetAppProfile().SetProfileName((folder_ / "VELDMARK.ini").string().c_str());
  CNCDoc* doc = Open("G00 X1");
  ASSERT_NE(doc, nullptr);
  // The callback stands in for the dialog, and returning false is the operator's Cancel.
  EXPECT_FALSE(RenumberCommand(nullptr, *doc, [](RenumberSettings&) { return false; }));
  EXPECT_EQ(Text(doc), "G00 X1");
  // A locked program is not offered for renumbering.
  doc->GetTextServer()->SetLocked(true);
  bool asked = false;
  // If it were called, the callback would both record that and accept, so a missed lock would show
  // up in either check.
  EXPECT_FALSE(RenumberCommand(nullptr, *doc, [&asked](RenumberSettings&) { return asked = true; }));
  EXPECT_FALSE(asked);
  doc->GetTextServer()->SetLocked(false);
  EXPECT_TRUE(RenumberCommand(nullptr, *doc, [](RenumberSettings& s) {
    EXPECT_EQ(s.start, 1);  // the defaults at first
    s.start = 100;
    return true;
  }));
  EXPECT_EQ(Text(doc), "N100 G00 X1");
  RenumberSettings saved;
  // With false, Exchange loads. The object is new, so a start of 100 can only have come from the
  // profile.
  saved.Exchange(GetAppProfile(), "Defaults", false);
  EXPECT_EQ(saved.start, 100);
  // The profile outlives the test, so it must not keep pointing into the test's folder.
  GetAppProfile().SetProfileName("");
}

}  // namespace
