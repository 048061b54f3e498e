/*
 * Runs the document commands by id through a real main frame and reads the outcome back from the
 * frame's actions and panes, the editor's text and the files on disk. The fixture's services
 * object decides where auto-save copies go, so it is filled in and installed before the frame is
 * made and the commands are put in its menus. Tests then open programs through the frame, or with
 * OpenNcDocument directly, and look at a command's state only after the frame has refreshed it.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QKeySequence>
#include <QMenu>

#include <filesystem>
#include <memory>

#include "DocFixture.h"
#include "VELDMARK/shell/AutoSave.h"
#include "VELDMARK/shell/doc/CNCDoc.h"
#include "VELDMARK/shell/doc/CNCLEditView.h"
#include "VELDMARK/shell/doc/NcDocAutoSave.h"
#include "VELDMARK/shell/doc/NcDocFrame.h"
#include "VELDMARK/shell/doc/NcDocOpen.h"
#include "VELDMARK/shell/doc/NcDocProgramServices.h"
#include "platform/ui/EditorControl.h"
#include "platform/ui/Frame.h"

namespace {

namespace fs = std::filesystem;

// AutoSaveDir returns whatever dir holds at the time of the call, so dir has to be set before a
// test auto-saves.
class AutoSaveFolderServices : public RecordingDocServices {
 public:
  std::string AutoSaveDir() override { return dir; }
  std::string AutoSaveExt() override { return "bak"; }
  std::string dir;
};

class NcDocFrameTest : public DocTest {
 protected:
  // The base SetUp comes first because folder_ is used right after it. InstallNcDocCommands comes
  // last, as it needs the frame and all three menus.
  void SetUp() override {
    DocTest::SetUp();
    services_.dir = (folder_ / "auto").string();
    fs::create_directories(services_.dir);
    SetNcDocServices(&services_);
    frame_ = std::make_unique<vm::ui::MainFrame>(vm::ui::MainFrame::Kind::Multiple);
    // The tests look panes up by id through PaneIndex, so they don't depend on the order given
    // here.
    frame_->SetIndicators({{0, 0}, {kPaneDocLine, 17}, {kPaneDocLock, 4}, {kPaneDocModified, 3}});
    file_ = std::make_unique<QMenu>();
    edit_ = std::make_unique<QMenu>();
    program_ = std::make_unique<QMenu>();
    InstallNcDocCommands(*frame_, file_.get(), edit_.get(), program_.get());
  }
  // The frame goes before the menus that show its actions, and both go before the base fixture is
  // taken down.
  void TearDown() override {
    frame_.reset();
    file_.reset();
    edit_.reset();
    program_.reset();
    DocTest::TearDown();
  }
  // An action shows the state of the last refresh, so the states are updated before reading. An id
  // without an action gives a default CommandState instead of failing.
  vm::ui::CommandState StateOf(int id) {
    frame_->UpdateCommandStates();
    vm::ui::CommandState s;
    if (QAction* a = frame_->Command(id)) {
      s.enabled = a->isEnabled();
      s.checked = a->isChecked();
    }
    return s;
  }

  AutoSaveFolderServices services_;
  std::unique_ptr<vm::ui::MainFrame> frame_;
  std::unique_ptr<QMenu> file_, edit_, program_;  // made once the toolkit exists
};

TEST_F(NcDocFrameTest, ACommandMadeFirstByAToolBarGetsItsKeyAndTextToo) {
  // The main window's tool bars are made before the document's commands: each command keeps one
  // action, which the menus show with its key and the key runs.
  vm::ui::MainFrame frame(vm::ui::MainFrame::Kind::Multiple);
  struct Case {
    int id;
    const char* barText;
    const char* menuText;
    const char* key;
  };
  const Case cases[] = {{kIdRunContinue, "Run", "&Run/Continue...", "F5"}, {kIdVerify, "Verify", "&Verify...", "F6"},
                        {57600, "New", "&New", "Ctrl+N"},      {57601, "Open", "&Open...", "Ctrl+O"},
                        {kIdFileSave, "Save", "&Save", "Ctrl+S"}};
  // Filled in the order of cases, so barActions[i] belongs to cases[i]. Comparing the pointers
  // later shows that the install took over the tool bar's action and made no second one.
  std::vector<QAction*> barActions;
  for (const Case& c : cases) barActions.push_back(frame.AddCommand(c.id, QString::fromUtf8(c.barText)));
  QMenu file, edit, program;
  InstallNcDocCommands(frame, &file, &edit, &program);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    QAction* action = frame.Command(c.id);
    EXPECT_EQ(action, barActions[i]) << c.menuText;
    EXPECT_EQ(action->text().toStdString(), c.menuText);
    EXPECT_EQ(action->shortcut(), QKeySequence(QString::fromUtf8(c.key))) << c.menuText;
    // The edit menu is left out on purpose: each command in the table has to turn up in the file
    // or the program menu.
    const auto inMenus = file.actions() + program.actions();
    EXPECT_TRUE(inMenus.contains(action)) << c.menuText;
  }
}

TEST_F(NcDocFrameTest, FileCommandsOpenEditAndSaveTheActiveProgram) {
  EXPECT_EQ(ActiveNcDocument(*frame_), nullptr);
  EXPECT_FALSE(StateOf(kIdFileSave).enabled);
  EXPECT_FALSE(StateOf(kIdRunContinue).enabled);
  EXPECT_FALSE(frame_->PaneEnabled(frame_->PaneIndex(kPaneDocLine)));

  const std::string path = Write("FRAME.NC", "N1 G0\r\nN2 X1+2\r\n");
  // The answer is queued before the command runs, because File Open asks for the path while it
  // executes.
  ui_.AnswerFile(path);
  ASSERT_TRUE(frame_->ExecuteCommand(57601));  // File Open
  CNCDoc* doc = ActiveNcDocument(*frame_);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(ui_.FileChoosers().back().title, "Open");
  EXPECT_TRUE(StateOf(kIdFileSave).enabled);
  EXPECT_TRUE(StateOf(kIdRunContinue).enabled);

  doc->GetTextServer()->SetCursorPos(1, 0);
  frame_->UpdateCommandStates();
  EXPECT_EQ(frame_->PaneText(frame_->PaneIndex(kPaneDocLine)), "     2 :      3");
  EXPECT_FALSE(frame_->PaneEnabled(frame_->PaneIndex(kPaneDocModified)));

  // Evaluate Selection on "1+2" of the second line, through the frame.
  doc->EditorView()->Control().SetSelection({4, 7, 2, 2});
  // The selection counts columns from 0 with the end left out, and lines from 1. In "N2 X1+2",
  // columns 4 up to 7 are "1+2", so the letter X stays and the line becomes "N2 X3".
  EXPECT_TRUE(StateOf(kIdEvaluateSelection).enabled);
  frame_->ExecuteCommand(kIdEvaluateSelection);
  EXPECT_EQ(doc->EditorView()->Control().Text(), "N1 G0\r\nN2 X3\r\n");
  frame_->UpdateCommandStates();
  EXPECT_TRUE(frame_->PaneEnabled(frame_->PaneIndex(kPaneDocModified)));

  // Saving has to do two things: put the edited text on disk with its CR LF breaks intact, and
  // clear the modified flag.
  frame_->ExecuteCommand(kIdFileSave);
  EXPECT_EQ(Read(path), "N1 G0\r\nN2 X3\r\n");
  EXPECT_FALSE(doc->IsModified());

  // Ctrl+L through the frame: checked, and the lock pane shows.
  frame_->ExecuteCommand(kIdLock);
  EXPECT_TRUE(StateOf(kIdLock).checked);
  EXPECT_TRUE(frame_->PaneEnabled(frame_->PaneIndex(kPaneDocLock)));
  EXPECT_FALSE(StateOf(kIdDocDeleteLine).enabled);

  frame_->ExecuteCommand(57600);  // File New
  EXPECT_NE(ActiveNcDocument(*frame_), doc);
  EXPECT_EQ(OpenNcDocuments().size(), 2u);
  frame_->ExecuteCommand(kIdFileClose);
  // Pending events are run before counting, so that a window whose removal waits for the event
  // loop is gone by then.
  Pump();
  EXPECT_EQ(OpenNcDocuments().size(), 1u);
  EXPECT_FALSE(file_->actions().isEmpty());
  EXPECT_FALSE(program_->actions().isEmpty());
}

// Both programs would get PART.bak by name alone. The first keeps that name and the second moves
// on to PART_2.bak.
TEST_F(NcDocFrameTest, AutoSaveCopiesOfSameNamedProgramsStayApart) {
  fs::create_directories(folder_ / "a");
  fs::create_directories(folder_ / "b");
  CNCDoc* first = OpenNcDocument(*frame_, Write("a/PART.NC", "G0\r\n"));
  CNCDoc* second = OpenNcDocument(*frame_, Write("b/PART.NC", "G1\r\n"));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // Nothing is selected, so the letter is inserted at the start: "G0" becomes "XG0". The file on
  // disk still says "G0", so a copy holding "XG0" must come from the editor's text.
  first->EditorView()->Control().ReplaceSelection("X");
  second->EditorView()->Control().ReplaceSelection("Y");
  std::vector<std::string> errors;
  AutoSaveSinks sinks;
  sinks.error = [&errors](const std::string& e) { errors.push_back(e); };
  // Two documents are saved and the result is 1, so it reports success and is not a count of
  // copies.
  EXPECT_EQ(AutoSaveAll(NcAutoSaveDocuments(), sinks), 1);
  EXPECT_TRUE(errors.empty());
  const std::string one = services_.dir + "/PART.bak";
  const std::string two = services_.dir + "/PART_2.bak";
  EXPECT_EQ(Read(one), "XG0\r\n");
  EXPECT_EQ(Read(two), "YG1\r\n");
  // Closing the first program removes its own copy only.
  first->SetModifiedFlag(false);
  for (auto* child : frame_->Children())
    if (child->GetDocument() == first) delete child;
  // Both names begin with PART, so a removal by pattern instead of by exact path would take the
  // second copy too and fail here.
  EXPECT_FALSE(fs::exists(one));
  EXPECT_TRUE(fs::exists(two));
}

TEST_F(NcDocFrameTest, WithoutACoreToRunOnRunsAreDisabledAndDoNothing) {
  NcDocProgramServices program(nullptr);
  SetNcDocServices(&program);
  CNCDoc* doc = OpenNcDocument(*frame_, Write("IDLE.NC", "G0\r\n"));
  ASSERT_NE(doc, nullptr);
  for (int id : {kIdRunContinue, kIdDocQuickRun, kIdVerify, kIdDocQuickVerify, kIdEstimate})
    EXPECT_FALSE(StateOf(id).enabled) << id;
  // Going to a line works on the text alone, so it stays enabled and shows that the document
  // itself is active.
  EXPECT_TRUE(StateOf(kIdDocGotoLine).enabled);
  // The command goes straight to the document, past the disabled action, so the handler itself has
  // to refuse the run.
  doc->OnCommand(kIdDocQuickRun);
  EXPECT_EQ(CNCDoc::RunningDocument(), nullptr);
  // The local services object ends with this body, while the frame and its open document live
  // until TearDown, so the fixture's object is put back first.
  SetNcDocServices(&services_);
}

}  // namespace
