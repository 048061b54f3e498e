#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "DocFixture.h"
#include "VELDMARK/shell/doc/CNCDoc.h"
#include "VELDMARK/shell/doc/CNCLEditView.h"
#include "VELDMARK/shell/doc/NcDocFiles.h"
#include "VELDMARK/shell/doc/NcDocNames.h"
#include "VELDMARK/shell/CommandLineInfo.h"
#include "VELDMARK/shell/doc/NcDocOpen.h"
#include "platform/testing/FileSizeLimit.h"
#include "platform/ui/EditorControl.h"
#include "platform/ui/Frame.h"

namespace {

namespace fs = std::filesystem;

class NcDocTest : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    frame_ = std::make_unique<vm::ui::MainFrame>(vm::ui::MainFrame::Kind::Multiple);
  }
  void TearDown() override {
    for (CNCDoc* doc : Docs())
      if (doc->IsRunLocked()) doc->SetRunLock(false);
    frame_.reset();
    DocTest::TearDown();
  }
  std::vector<CNCDoc*> Docs() const {
    std::vector<CNCDoc*> out;
    for (auto* d : NcDocTemplate().Documents()) out.push_back(dynamic_cast<CNCDoc*>(d));
    return out;
  }
  static vm::ui::EditorControl& Editor(CNCDoc* doc) { return doc->EditorView()->Control(); }
  // Types into the editor as the operator would.
  static void Type(CNCDoc* doc, const std::string& text) { Editor(doc).ReplaceSelection(text); }
  int FilesIn() const {
    int n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder_)) ++n;
    return n;
  }

  std::unique_ptr<vm::ui::MainFrame> frame_;
};

TEST_F(NcDocTest, OpensEditsAndSavesWhole) {
  const std::string path = Write("PART.NC", "G0 X1\r\nG1 Y2\r\n");
  CNCDoc* doc = OpenNcDocument(*frame_, path);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->Title(), "PART.NC");
  EXPECT_EQ(Editor(doc).Text(), "G0 X1\r\nG1 Y2\r\n");
  EXPECT_FALSE(doc->IsModified());
  EXPECT_FALSE(doc->ChangedSinceAutoSave());  // taking the file in is no change
  EXPECT_NE(doc->FileTime(), 0);
  Type(doc, "N5 ");
  EXPECT_TRUE(doc->IsModified());
  EXPECT_TRUE(doc->ChangedSinceAutoSave());
  ASSERT_TRUE(doc->Save());
  EXPECT_EQ(Read(path), "N5 G0 X1\r\nG1 Y2\r\n");
  EXPECT_FALSE(doc->IsModified());
  EXPECT_EQ(FilesIn(), 1);  // nothing left beside it
  EXPECT_TRUE(ui_.MessageBoxes().empty());
}

TEST_F(NcDocTest, AFailedSaveLeavesTheOriginalWhole) {
  const std::string original = "G0 X1\r\n";
  const std::string path = Write("PART.NC", original);
  CNCDoc* doc = OpenNcDocument(*frame_, path);
  ASSERT_NE(doc, nullptr);
  Editor(doc).SetSelection({0, 0, 2, 2});
  Type(doc, std::string(4096, 'X'));
  // Files may not grow past 64 bytes now, so the new text cannot be written.
  bool saved = true;
  {
    vm::testing::FileSizeLimit limit(64);
    ASSERT_TRUE(limit.Held());
    saved = doc->Save();
  }
  EXPECT_FALSE(saved);
  EXPECT_EQ(Read(path), original);
  EXPECT_EQ(FilesIn(), 1);
  EXPECT_TRUE(doc->IsModified());
  ASSERT_EQ(ui_.MessageBoxes().size(), 1u);
  EXPECT_NE(ui_.MessageBoxes()[0].text.find("Failed to save"), std::string::npos);
  // A save into a folder that does not exist fails the same way and creates nothing.
  EXPECT_FALSE(doc->DoSave((folder_ / "none" / "X.NC").string(), true));
  EXPECT_EQ(doc->PathName(), path);
}

// A program of 43 lines with a NUL byte at the start of line 12, as a damaged transfer leaves it.
std::string ProgramWithNul() {
  std::string text;
  for (int n = 1; n <= 42; ++n) {
    if (n == 12) text += '\0';
    text += "N" + std::to_string(n * 10) + " G1 X" + std::to_string(n) + ".0 Y0.5\r\n";
  }
  return text + "M30\r\n";
}

TEST_F(NcDocTest, AProgramWithANulByteOpensWholeReadOnlyAndSavesEveryByte) {
  const std::string original = ProgramWithNul();
  const std::string path = Write("NUL.NC", original);
  CNCDoc* doc = OpenNcDocument(*frame_, path);
  ASSERT_NE(doc, nullptr);
  // Every line is there, the NUL byte too, and the operator is told which line holds it.
  EXPECT_EQ(Editor(doc).LineCount(), 44);
  EXPECT_EQ(Editor(doc).Text(), original);
  EXPECT_EQ(Editor(doc).Line(43), "M30");
  EXPECT_TRUE(doc->GetTextServer()->IsLocked());
  ASSERT_EQ(BoxTexts().size(), 1u);
  EXPECT_EQ(BoxTexts()[0].rfind("Line 12 of NUL.NC holds a NUL byte", 0), 0u) << BoxTexts()[0];
  EXPECT_FALSE(doc->IsModified());

  // Unlocked and one blank typed: saved with every line.
  doc->OnCommand(kIdLock);
  Type(doc, " ");
  const std::string autosave = (folder_ / "NUL.ASV").string();
  ASSERT_TRUE(doc->AutoSave(autosave));
  EXPECT_EQ(Read(autosave), " " + original);
  ASSERT_TRUE(doc->Save());
  EXPECT_EQ(Read(path), " " + original);

  // A write that fails part-way leaves the file as it was saved last, and no copy beside it.
  Editor(doc).SetSelection({0, 0, 1, 1});
  Type(doc, std::string(2048, 'X'));
  {
    vm::testing::FileSizeLimit limit(512);
    ASSERT_TRUE(limit.Held());
    EXPECT_FALSE(doc->Save());
    EXPECT_FALSE(doc->AutoSave(autosave));
  }
  EXPECT_EQ(Read(path), " " + original);
  EXPECT_EQ(FilesIn(), 1);
}

TEST(NcDocFiles, TheFirstLineWithANulByte) {
  struct Case {
    std::string text;
    int line;
  };
  const Case cases[] = {
      {"G0\r\nG1\r\n", 0},
      {std::string("\0G0", 3), 1},
      {std::string("G0\r\nG1\0\r\n", 8), 2},
      {std::string("G0\nG1\nG2\0", 9), 3},
      {std::string("G0\rG1\r\n\0", 9), 3},  // a lone CR ends a line too
  };
  for (const Case& c : cases) EXPECT_EQ(NcFirstUnshownLine(c.text), c.line) << c.text.size();
}

TEST_F(NcDocTest, SaveAsProposesAShortNameAndTakesTheChosenOne) {
  CNCDoc* doc = NewNcDocument(*frame_);
  ASSERT_NE(doc, nullptr);
  doc->SetTitle("AB#CDEFGHIJ");
  Type(doc, "G0 X1");
  ui_.AnswerFile(std::nullopt);
  EXPECT_FALSE(doc->OnCommand(kIdFileSaveAs) && !doc->PathName().empty());
  ASSERT_EQ(ui_.FileChoosers().size(), 1u);
  const auto request = ui_.FileChoosers()[0];
  EXPECT_TRUE(request.save);
  EXPECT_EQ(request.title, "Save As");
  EXPECT_EQ(request.initialPath, "AB.NC");
  EXPECT_EQ(request.defaultExtension, "NC");
  EXPECT_EQ(request.filter, "Program Files (*.NC)|*.NC|All Files (*.*)|*.*|");
  EXPECT_TRUE(doc->IsModified());

  const std::string autosave = (folder_ / "AB.ASV").string();
  ASSERT_TRUE(doc->AutoSave(autosave));
  const std::string target = (folder_ / "AB.NC").string();
  ui_.AnswerFile(target);
  ASSERT_TRUE(doc->DoSave("", true));
  EXPECT_EQ(doc->PathName(), target);
  EXPECT_EQ(doc->Title(), "AB.NC");
  EXPECT_EQ(Read(target), "G0 X1");
  EXPECT_FALSE(fs::exists(autosave));  // the saved file replaces the autosave copy
  EXPECT_FALSE(doc->IsModified());
  EXPECT_EQ(doc->FileTime(), NcFileTime(target));
}

TEST_F(NcDocTest, RunLockKeepsAndRestoresTheViewAndModifiedState) {
  struct Case {
    bool lockedBefore, modifiedBefore;
  };
  for (const Case& c : {Case{false, false}, Case{false, true}, Case{true, false}, Case{true, true}}) {
    SCOPED_TRACE(testing::Message() << c.lockedBefore << c.modifiedBefore);
    CNCDoc* doc = NewNcDocument(*frame_);
    ASSERT_NE(doc, nullptr);
    if (c.modifiedBefore) Type(doc, "G0");
    doc->GetTextServer()->SetLocked(c.lockedBefore);
    doc->SetRunLock(true);
    EXPECT_EQ(CNCDoc::RunningDocument(), doc);
    EXPECT_TRUE(doc->GetTextServer()->IsLocked());
    EXPECT_TRUE(Editor(doc).IsReadOnly());
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(doc->ModifiedPaneShown(), c.modifiedBefore);
    EXPECT_FALSE(doc->IsCommandEnabled(kIdLock));
    doc->SetRunLock(false);
    EXPECT_EQ(CNCDoc::RunningDocument(), nullptr);
    EXPECT_EQ(doc->GetTextServer()->IsLocked(), c.lockedBefore);
    EXPECT_EQ(doc->IsModified(), c.modifiedBefore);
    doc->SetModifiedFlag(false);
  }
}

TEST_F(NcDocTest, ARunningDocumentCannotBeClosed) {
  CNCDoc* doc = OpenNcDocument(*frame_, Write("RUN.NC", "G0 X1\r\n"));
  ASSERT_NE(doc, nullptr);
  doc->SetRunLock(true);
  ASSERT_EQ(frame_->Children().size(), 1u);
  EXPECT_FALSE(frame_->Children()[0]->close());
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"You can't close a file while it is in use!"});
  EXPECT_FALSE(doc->CanCloseFrame(true));
  doc->SetRunLock(false);
  EXPECT_TRUE(doc->CanCloseFrame(true));
  EXPECT_TRUE(frame_->Children()[0]->close());
  Pump();
  EXPECT_TRUE(frame_->Children().empty());
}

TEST_F(NcDocTest, CloseAsksToSaveChanges) {
  const std::string path = Write("ASK.NC", "G0\r\n");
  CNCDoc* doc = OpenNcDocument(*frame_, path);
  Type(doc, "M30 ");
  ui_.AnswerMessageBox(veld::IDCANCEL);
  EXPECT_FALSE(doc->SaveModified());
  ui_.AnswerMessageBox(veld::IDYES);
  EXPECT_TRUE(doc->SaveModified());
  EXPECT_EQ(Read(path), "M30 G0\r\n");
  EXPECT_EQ(BoxTexts()[0], "Save changes to ASK.NC?");
}

TEST_F(NcDocTest, AutoSaveWritesACopyAndLeavesTheDocumentUnsaved) {
  const std::string path = Write("AUTO.NC", "G0\r\n");
  CNCDoc* doc = OpenNcDocument(*frame_, path);
  Type(doc, "G1 ");
  const std::string first = (folder_ / "first.ASV").string();
  const std::string second = (folder_ / "second.ASV").string();
  ASSERT_TRUE(doc->AutoSave(first));
  EXPECT_EQ(Read(first), "G1 G0\r\n");
  EXPECT_EQ(Read(path), "G0\r\n");
  EXPECT_TRUE(doc->IsModified());
  EXPECT_FALSE(doc->ChangedSinceAutoSave());
  EXPECT_EQ(doc->PathName(), path);
  ASSERT_TRUE(doc->AutoSave(second));  // the previous copy goes
  EXPECT_FALSE(fs::exists(first));
  EXPECT_EQ(doc->AutoSavePathName(), second);
  EXPECT_FALSE(doc->AutoSave((folder_ / "none" / "x.ASV").string()));
  EXPECT_EQ(doc->AutoSavePathName(), second);  // a failed copy keeps the last good one
  doc->SetModifiedFlag(false);
  frame_.reset();  // the document goes, and its copy with it
  EXPECT_FALSE(fs::exists(second));
  EXPECT_TRUE(ui_.MessageBoxes().empty());
}

TEST_F(NcDocTest, AnAutoSaveCopyThatCannotBeDeletedIsReported) {
  CNCDoc* doc = OpenNcDocument(*frame_, Write("KEEP.NC", "G0\r\n"));
  const std::string first = (folder_ / "first.bak").string();
  ASSERT_TRUE(doc->AutoSave(first));
  // Something the program cannot delete now stands where its copy was.
  fs::remove(first);
  fs::create_directories(fs::path(first) / "inside");
  const std::string second = (folder_ / "second.bak").string();
  ASSERT_TRUE(doc->AutoSave(second));
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Unable to delete autosave file: " + first +
                                                 "\nYou need to delete this file manually."});
  EXPECT_EQ(doc->AutoSavePathName(), second);  // the new copy is the autosave copy all the same
  EXPECT_TRUE(doc->AutoSave(second));          // the same path again: nothing to delete
  EXPECT_EQ(ui_.MessageBoxes().size(), 1u);
}

TEST_F(NcDocTest, OpeningAnOpenFileFollowsTheReloadRules) {
  const std::string path = Write("TWICE.NC", "G0\r\n");
  CNCDoc* doc = OpenNcDocument(*frame_, path);
  ASSERT_NE(doc, nullptr);
  // Unchanged and not older than the file: the open document, no question.
  EXPECT_EQ(OpenNcDocument(*frame_, path), doc);
  EXPECT_TRUE(ui_.MessageBoxes().empty());

  // Changed: asked; No keeps the changes.
  Type(doc, "G1 ");
  ui_.AnswerMessageBox(veld::IDNO);
  EXPECT_EQ(OpenNcDocument(*frame_, path), doc);
  ASSERT_EQ(ui_.MessageBoxes().size(), 1u);
  EXPECT_EQ(ui_.MessageBoxes()[0].text, ReloadText(ReloadStep::AskReload, "TWICE.NC"));
  EXPECT_EQ(ui_.MessageBoxes()[0].buttons, veld::MbButtons::YesNo);
  EXPECT_EQ(ui_.MessageBoxes()[0].defaultButton, 1);
  EXPECT_EQ(Editor(doc).Text(), "G1 G0\r\n");

  // Newer on disk and changed: Yes loads the file anew.
  Write("TWICE.NC", "M30\r\n");
  fs::last_write_time(path, fs::file_time_type::clock::now() + std::chrono::hours(1));
  ui_.AnswerMessageBox(veld::IDYES);
  CNCDoc* again = OpenNcDocument(*frame_, path);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(ui_.MessageBoxes().back().text, ReloadText(ReloadStep::AskNewerLose, "TWICE.NC"));
  EXPECT_EQ(Editor(again).Text(), "M30\r\n");
  EXPECT_FALSE(again->IsModified());
  EXPECT_EQ(frame_->Children().size(), 1u);

  // The running document is not reloaded.
  again->SetRunLock(true);
  EXPECT_EQ(OpenNcDocument(*frame_, path), nullptr);
  EXPECT_EQ(ui_.MessageBoxes().back().text,
            "This file is currently in use.\nStop running or verifying it if you want to reload it.");
  again->SetRunLock(false);
}

TEST_F(NcDocTest, OpeningAFileReplacesTheInitialEmptyDocumentOnly) {
  ASSERT_NE(NewNcDocument(*frame_), nullptr);
  ASSERT_NE(OpenNcDocument(*frame_, Write("ONE.NC", "G0\r\n")), nullptr);
  EXPECT_EQ(frame_->Children().size(), 1u);  // "Untitled" went
  ASSERT_NE(OpenNcDocument(*frame_, Write("TWO.NC", "G1\r\n")), nullptr);
  EXPECT_EQ(frame_->Children().size(), 2u);  // with two files nothing closes
  // An empty document with typed text is in use and stays.
  CNCDoc* typed = NewNcDocument(*frame_);
  Type(typed, "G2");
  ASSERT_NE(OpenNcDocument(*frame_, Write("THREE.NC", "G3\r\n")), nullptr);
  EXPECT_EQ(frame_->Children().size(), 4u);
  // A file that cannot be read opens nothing, with a message.
  EXPECT_EQ(OpenNcDocument(*frame_, (folder_ / "missing.NC").string()), nullptr);
  EXPECT_EQ(frame_->Children().size(), 4u);
  EXPECT_EQ(ui_.MessageBoxes().size(), 1u);
}

TEST_F(NcDocTest, TheCommandLineOpensItsFileOrAnEmptyProgram) {
  const std::string path = Write("ARG.NC", "G0\r\n");
  const std::string missing = (folder_ / "missing.NC").string();
  const struct {
    std::vector<std::string> args;
    bool goesOn;
    const char* openedPath;  // null: no document; "": an empty one
    std::size_t boxes;
  } cases[] = {
      {{"-OFFLINE", path, "/DS"}, true, path.c_str(), 0},
      {{"-OFFLINE"}, true, "", 0},
      // A named program that cannot be read is an error that ends start-up, not an empty program.
      {{missing, path}, false, nullptr, 1},
      {{"-Automation"}, true, nullptr, 0},
      {{"/dde"}, true, nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    frame_.reset();
    frame_ = std::make_unique<vm::ui::MainFrame>(vm::ui::MainFrame::Kind::Multiple);
    const std::size_t before = ui_.MessageBoxes().size();
    EXPECT_EQ(ProcessNcShellCommand(*frame_, ParseCommandLine(c.args)), c.goesOn);
    if (c.openedPath == nullptr) {
      EXPECT_TRUE(Docs().empty());
    } else {
      ASSERT_EQ(Docs().size(), 1u);
      EXPECT_EQ(Docs()[0]->PathName(), c.openedPath);
    }
    EXPECT_EQ(ui_.MessageBoxes().size() - before, c.boxes);
  }
}

TEST_F(NcDocTest, LockFilesOpensProgramsReadOnly) {
  services_.lockFiles = true;
  CNCDoc* doc = OpenNcDocument(*frame_, Write("LOCKED.NC", "G0\r\n"));
  ASSERT_NE(doc, nullptr);
  EXPECT_TRUE(doc->GetTextServer()->IsLocked());
  EXPECT_TRUE(doc->LockPaneShown());
  EXPECT_TRUE(doc->IsCommandChecked(kIdLock));
  EXPECT_FALSE(doc->IsCommandEnabled(kIdDocDeleteLine));
  doc->OnCommand(kIdLock);  // Ctrl+L
  EXPECT_FALSE(doc->GetTextServer()->IsLocked());
  EXPECT_TRUE(doc->IsCommandEnabled(kIdDocDeleteLine));
  CNCDoc* fresh = NewNcDocument(*frame_);
  EXPECT_FALSE(fresh->GetTextServer()->IsLocked());
}

TEST_F(NcDocTest, RunCommandsGoThroughTheRunServices) {
  CNCDoc* doc = OpenNcDocument(*frame_, Write("RUNS.NC", "G0\r\n"));
  ASSERT_NE(doc, nullptr);
  services_.dialogLine = 5;
  doc->OnCommand(kIdRunContinue);  // F5: the run-start dialog, its line 5 starts at index 4
  doc->OnCommand(kIdVerify);
  services_.dialogOk = false;
  doc->OnCommand(kIdRunContinue);  // cancelled: nothing runs
  services_.dialogLine = 1;
  services_.dialogOk = true;
  doc->OnCommand(kIdDocQuickVerify);
  services_.quickRun = true;  // the QuickRun preference skips the dialog and starts at the first line
  doc->OnCommand(kIdRunContinue);
  using Run = std::tuple<CNCDoc*, bool, int>;
  EXPECT_EQ(services_.runs, (std::vector<Run>{{doc, false, 4}, {doc, true, 4}, {doc, true, 0}, {doc, false, 0}}));
  EXPECT_EQ(services_.dialogs.size(), 3u);
  // F5 while the core is paused continues it.
  services_.running = services_.paused = true;
  EXPECT_TRUE(doc->IsCommandEnabled(kIdRunContinue));
  EXPECT_FALSE(doc->IsCommandEnabled(kIdVerify));
  doc->OnCommand(kIdRunContinue);
  EXPECT_EQ(services_.continues, 1);
  EXPECT_EQ(services_.runs.size(), 4u);
}

TEST_F(NcDocTest, DeleteLineAndGotoLine) {
  CNCDoc* doc = OpenNcDocument(*frame_, Write("EDIT.NC", "N1\r\nN2\r\nN3"));
  ASSERT_NE(doc, nullptr);
  doc->GetTextServer()->SetCursorPos(1, 1);
  EXPECT_EQ(doc->LinePaneText(), "     2 :      3");
  doc->OnCommand(kIdDocDeleteLine);
  EXPECT_EQ(Editor(doc).Text(), "N1\r\nN3");
  doc->OnCommand(kIdDocDeleteLine);  // the caret is on the last line now
  EXPECT_EQ(Editor(doc).Text(), "N1\r\n");

  std::string text = "A\r\nB\r\nC\r\nD";
  doc->EditorView()->SerializeRaw(false, text);
  struct Case {
    int answer, line;
  };
  for (const Case& c : {Case{3, 2}, Case{0, 0}, Case{-5, 0}, Case{99, 3}}) {
    services_.gotoAnswer = c.answer;
    doc->OnCommand(kIdDocGotoLine);
    int line = -1;
    doc->GetTextServer()->GetCursorPos(&line, nullptr, nullptr);
    EXPECT_EQ(line, c.line) << c.answer;
  }
  doc->GetTextServer()->SetCursorPos(2, 0);
  doc->OnCommand(kIdDocGotoLine);
  EXPECT_EQ(services_.gotoShown, 3);  // the dialog shows the caret's line, 1-based
}

}  // namespace
