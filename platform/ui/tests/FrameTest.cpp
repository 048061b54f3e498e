/*
 * Tests the window layer that hosts documents, with two smaller groups on widgets painted by their
 * owner and on stored window placements. The frame tests share a main frame, a document template
 * and a temporary folder; opening a path gives a child frame with a document and a view, and the
 * document leaves the template with its last view. Commands are found by number: update handlers
 * set their state, command handlers run them, and the active child comes before the main frame.
 * State is refreshed in passes, so the tests often change a variable first and then force or await
 * a pass.
 */
#include "platform/ui/testing/UiTest.h"
#include "TextDocument.h"

#include "platform/testing/HermeticFolders.h"
#include "platform/ui/DockBar.h"
#include "platform/ui/Frame.h"

#include <QAction>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>

#include <algorithm>
#include <fstream>
#include <set>
#include <tuple>
#include <vector>

namespace vm::ui {
namespace {

using testing::EditorView;
using testing::TextDocument;
using testing::UiTest;

// The stream is a temporary, closed at the end of its statement, so the file is complete before
// the path is handed on. Binary mode keeps line ends as given.
std::string WriteFile(const std::filesystem::path& folder, const std::string& name, const std::string& text) {
  auto path = folder / name;
  std::ofstream(path, std::ios::binary) << text;
  return path.string();
}

// Reads the bytes unchanged. A file that cannot be opened gives an empty string, the same as an
// empty file.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class Frames : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    folder = vm::testing::MakeTempFolder("frames");
    tmpl = testing::MakeTextTemplate();
    frame = std::make_unique<MainFrame>(MainFrame::Kind::Multiple);
    frame->resize(640, 480);
    frame->show();
  }
  // The frame goes before the base class is torn down and while the template that lists its
  // documents is alive; the template lasts until the fixture is destroyed.
  void TearDown() override {
    frame.reset();
    UiTest::TearDown();
  }
  std::filesystem::path folder;
  std::unique_ptr<DocTemplate> tmpl;
  std::unique_ptr<MainFrame> frame;
};

TEST_F(Frames, OpeningADocumentMakesAChildFrameWithItsView) {
  std::string path = WriteFile(folder, "PART1.NC", "G0 X1\nG1 Y2 (cut)\n");
  MdiChildFrame* child = frame->OpenDocument(*tmpl, path);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->windowTitle(), "PART1.NC");
  EXPECT_EQ(frame->ActiveChild(), child);
  auto* view = static_cast<EditorView*>(child->GetView());
  EXPECT_EQ(view->Editor().Line(2), "G1 Y2 (cut)");
  EXPECT_FALSE(child->GetDocument()->IsModified());

  MdiChildFrame* untitled = frame->OpenDocument(*tmpl);
  ASSERT_NE(untitled, nullptr);
  EXPECT_EQ(untitled->windowTitle(), "Program1");
  // Saved under a name: the frame takes the new title.
  untitled->GetDocument()->SetPathName((folder / "NEW1.NC").string());
  EXPECT_EQ(untitled->windowTitle(), "NEW1.NC");
  EXPECT_EQ(child->windowTitle(), "PART1.NC");
  EXPECT_EQ(frame->Children().size(), 2u);
  EXPECT_EQ(tmpl->Documents().size(), 2u);

  // A file that cannot be opened gives no child frame and leaves no half-made document in the
  // template's list, so the count stays 2.
  EXPECT_EQ(frame->OpenDocument(*tmpl, (folder / "missing.nc").string()), nullptr);
  EXPECT_EQ(tmpl->Documents().size(), 2u);

  untitled->close();
  Pump();
  EXPECT_EQ(frame->Children().size(), 1u);
  EXPECT_EQ(tmpl->Documents().size(), 1u) << "the document goes with its last view";
}

TEST_F(Frames, AModifiedDocumentAsksBeforeItsFrameCloses) {
  std::string path = WriteFile(folder, "A.NC", "G0 X1\n");
  MdiChildFrame* child = frame->OpenDocument(*tmpl, path);
  ASSERT_NE(child, nullptr);
  auto* doc = static_cast<TextDocument*>(child->GetDocument());
  auto* view = static_cast<EditorView*>(child->GetView());
  // The LF at the end of the file opens an empty second line, and M30 is typed there. The editor
  // returns CR LF, so the saved file has CR LF although it was read with a lone LF.
  view->Editor().SetSelection({0, 0, 2, 2});
  view->Editor().ReplaceSelection("M30");
  EXPECT_TRUE(doc->IsModified());

  int answer = kIdCancel;
  std::vector<std::string> asked;
  // The handler stands in for the question to the user. It captures answer by reference, so
  // setting the variable later changes the reply, and it commits the view before replying, ahead
  // of the save that kIdYes leads to.
  doc->SetSaveModifiedPrompt([&](const std::string& title) {
    asked.push_back(title);
    view->Commit();
    return answer;
  });
  EXPECT_FALSE(child->close());
  EXPECT_EQ(asked, std::vector<std::string>{"A.NC"});
  EXPECT_EQ(frame->Children().size(), 1u);
  EXPECT_FALSE(frame->close()) << "the main frame cannot close over it either";

  answer = kIdYes;
  EXPECT_TRUE(child->close());
  Pump();
  EXPECT_EQ(ReadFile(path), "G0 X1\r\nM30");
  EXPECT_TRUE(frame->Children().empty());
}

TEST_F(Frames, SavingGoesThroughATemporaryFileAndAFailedSaveKeepsTheOldFile) {
  std::string path = WriteFile(folder, "B.NC", "OLD");
  // The document is used on its own here, with no template, view or frame. After the save B.NC
  // must be the folder's only entry, hence the count of 1.
  TextDocument doc;
  ASSERT_TRUE(doc.OnOpenDocument(path));
  doc.text = "NEW";
  ASSERT_TRUE(doc.OnSaveDocument(path));
  EXPECT_EQ(ReadFile(path), "NEW");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1) << "no temporary file left";
  // A target inside a folder that does not exist cannot be written: nothing changes.
  doc.SetModifiedFlag(true);
  // A failed save must leave the modified flag set and the path at B.NC, so the work still counts
  // as unsaved under its old name.
  EXPECT_FALSE(doc.OnSaveDocument((folder / "no" / "C.NC").string()));
  EXPECT_TRUE(doc.IsModified());
  EXPECT_EQ(doc.PathName(), path);
}

TEST_F(Frames, CommandsRouteToTheActiveChildFirstAndUpdateWhileIdle) {
  bool locked = false;
  int frameRuns = 0, childRuns = 0;
  QAction* lock = frame->AddCommand(32858, "&QuickRun", QKeySequence("F9"));
  // The action has to sit on a visible bar: the idle pass refreshes only commands on show, and the
  // wait further down depends on that pass to disable it.
  frame->AddBar(128, "Standard")->addAction(lock);
  frame->OnCommand(32858, [&] { ++frameRuns; });
  frame->OnUpdateCommand(32858, [&](CommandState& s) { s.enabled = !locked; });
  ASSERT_TRUE(frame->ExecuteCommand(32858));
  EXPECT_EQ(frameRuns, 1);

  MdiChildFrame* child = frame->OpenDocument(*tmpl);
  // The child now has a handler for the same number, so the trigger raises childRuns to 1 and
  // leaves frameRuns at 1. The child sets no update handler, so the frame's still decides whether
  // the command may run.
  child->OnCommand(32858, [&] { ++childRuns; });
  lock->trigger();
  EXPECT_EQ(childRuns, 1);
  EXPECT_EQ(frameRuns, 1);

  locked = true;
  App().KickIdle();
  ASSERT_TRUE(PumpUntil([&] { return !lock->isEnabled(); }));
  EXPECT_FALSE(frame->ExecuteCommand(32858));
  EXPECT_EQ(childRuns, 1);

  // Keys from the operator's accelerator file reach the same command.
  EXPECT_TRUE(frame->AddAccelerator(32858, 9, 32));
  EXPECT_EQ(lock->shortcuts(), (QList<QKeySequence>{QKeySequence("F9"), QKeySequence("Ctrl+Space")}));
  EXPECT_FALSE(frame->AddAccelerator(32858, 1, 0xE7));
  EXPECT_TRUE(frame->AddAccelerator(32999, 1, 116));
  ASSERT_NE(frame->Command(32999), nullptr);

  int viaMessage = 0;
  frame->OnMessage(kMsgCommand, [&](WParam id, LParam) -> LResult {
    viaMessage = static_cast<int>(id);
    return 0;
  });
  frame->ExecuteCommand(57665);
  EXPECT_EQ(viaMessage, 57665) << "an unmapped command reaches the frame's message map";
}

// A bar refreshes its own block of commands: only their handlers run. Commands, handlers and
// panes added or replaced after a pass take part in the next one, each state still following
// its own condition.
TEST_F(Frames, ABlockOfCommandsUpdatesAloneAndLaterAdditionsJoinTheNextPass) {
  bool on = false;
  std::vector<int> ran;
  const auto follow = [&](int id) {
    // id is copied because it is a parameter of follow, gone by the time a pass runs the handler;
    // on and ran are the test's own variables and stay by reference.
    frame->OnUpdateCommand(id, [&, id](CommandState& s) {
      ran.push_back(id);
      s.enabled = on;
      s.checked = on;
    });
  };
  for (int id : {39000, 39001, 39002, 39300}) {
    frame->AddCommand(id, "io");
    follow(id);
  }
  frame->UpdateCommandStates();
  EXPECT_EQ(ran, (std::vector<int>{39000, 39001, 39002, 39300}));

  on = true;
  ran.clear();
  // Both ends of the range are included: 39000 and 39001 run, while 39002 and 39300 keep the
  // disabled state of the first pass although on is now true.
  frame->UpdateCommandStates(39000, 39001);
  EXPECT_EQ(ran, (std::vector<int>{39000, 39001}));
  EXPECT_TRUE(frame->Command(39001)->isEnabled());
  EXPECT_TRUE(frame->Command(39001)->isChecked());
  EXPECT_FALSE(frame->Command(39002)->isEnabled());
  EXPECT_FALSE(frame->Command(39300)->isEnabled());

  // A new command with its handler, a replaced handler and a pane's handler.
  frame->AddCommand(39005, "io");
  follow(39005);
  frame->OnUpdateCommand(39001, [&](CommandState& s) {
    // The minus sign tells the new handler from the old: a plain 39001 in the list would mean that
    // the replaced one still ran.
    ran.push_back(-39001);
    s.enabled = false;
  });
  frame->SetIndicators({{0, 0}, {39010, 6}});
  frame->OnUpdateCommand(39010, [&](CommandState& s) {
    ran.push_back(39010);
    s.text = "Homed";
  });
  ran.clear();
  frame->UpdateCommandStates(39000, 39299);
  // Handlers run in order of number, the pane's among those of the commands. 39001 keeps its place
  // although its new handler was set after that of 39005, and 39300 lies outside the block.
  EXPECT_EQ(ran, (std::vector<int>{39000, -39001, 39002, 39005, 39010}));
  EXPECT_FALSE(frame->Command(39001)->isEnabled());
  EXPECT_TRUE(frame->Command(39005)->isEnabled());
  EXPECT_EQ(frame->PaneText(frame->PaneIndex(39010)), "Homed");
  EXPECT_FALSE(frame->Command(39300)->isEnabled());

  // The rule for commands without a handler follows the handlers as they are at the pass.
  frame->SetDisableUnhandledCommands(true);
  QAction* bare = frame->AddCommand(41000, "bare");
  frame->UpdateCommandStates();
  // 41000 has neither kind of handler and is disabled. 39300 has no command handler either, but
  // its update handler decides for it and enables it. Once 41000 gets a command handler, the next
  // pass enables it too.
  EXPECT_FALSE(bare->isEnabled());
  EXPECT_TRUE(frame->Command(39300)->isEnabled());
  frame->OnCommand(41000, [] {});
  frame->UpdateCommandStates();
  EXPECT_TRUE(bare->isEnabled());
}

// The idle pass refreshes the commands on show only: those of a visible tool bar and the status
// panes, not those of a hidden bar, a closed menu or a key. A menu's commands are taken anew as
// it opens (and while it stays open), and a command's own state decides as it is run, so every
// state is right whenever it is seen or used.
TEST_F(Frames, IdleRefreshesTheCommandsOnShowAndAMenuItsOwnAsItOpens) {
  bool on = false;
  std::vector<int> ran;
  for (int id : {39100, 39101, 39102, 39103, 39104}) {
    frame->AddCommand(id, "io");
    frame->OnCommand(id, [] {});
    frame->OnUpdateCommand(id, [&, id](CommandState& s) {
      ran.push_back(id);
      s.enabled = on;
      s.checked = on;
    });
  }
  // Each number is reached in its own way: 39102 by this key alone, 39100 on a visible bar, 39103
  // on a hidden one, 39101 in a menu and 39104 in its submenu.
  frame->Command(39102)->setShortcut(QKeySequence("F8"));
  frame->AddBar(128, "Standard")->addAction(frame->Command(39100));
  QToolBar* hidden = frame->AddBar(129, "ATC");
  hidden->addAction(frame->Command(39103));
  hidden->hide();
  QMenu* menu = frame->menuBar()->addMenu("&Machine");
  menu->addAction(frame->Command(39101));
  QMenu* sub = menu->addMenu("&Stations");
  sub->addAction(frame->Command(39104));
  frame->SetIndicators({{0, 0}, {39110, 6}});
  frame->OnUpdateCommand(39110, [&](CommandState& s) {
    ran.push_back(39110);
    s.text = on ? "On" : "Off";
  });
  // A full pass with on false disables all five, so a command found enabled later must have been
  // refreshed since.
  frame->UpdateCommandStates();
  for (int id : {39100, 39101, 39102, 39103, 39104}) ASSERT_FALSE(frame->Command(id)->isEnabled()) << id;

  on = true;
  ran.clear();
  App().KickIdle();
  ASSERT_TRUE(PumpUntil([&] { return !ran.empty(); }));
  Pump();
  EXPECT_EQ(std::set<int>(ran.begin(), ran.end()), (std::set<int>{39100, 39110}));
  EXPECT_TRUE(frame->Command(39100)->isEnabled());
  EXPECT_TRUE(frame->Command(39100)->isChecked());
  EXPECT_EQ(frame->PaneText(frame->PaneIndex(39110)), "On");
  for (int id : {39101, 39102, 39103, 39104}) EXPECT_FALSE(frame->Command(id)->isEnabled()) << id;

  // The menu opens showing the state as it is now; its submenu's commands wait for the submenu.
  ran.clear();
  // popup returns at once, unlike exec, so the test can look at the menu while it is open. 39101
  // must come first in ran: the menu refreshes its commands as it opens, ahead of the next idle
  // pass.
  menu->popup(frame->mapToGlobal(QPoint(20, 20)));
  ASSERT_TRUE(PumpUntil([&] { return menu->isVisible(); }));
  ASSERT_FALSE(ran.empty());
  EXPECT_EQ(ran.front(), 39101);
  EXPECT_EQ(std::count(ran.begin(), ran.end(), 39104), 0);
  EXPECT_TRUE(frame->Command(39101)->isEnabled());
  EXPECT_TRUE(frame->Command(39101)->isChecked());
  EXPECT_FALSE(frame->Command(39104)->isEnabled());
  // While it is open, it follows the state at each idle pass.
  on = false;
  App().KickIdle();
  ASSERT_TRUE(PumpUntil([&] { return !frame->Command(39101)->isEnabled(); }));
  EXPECT_FALSE(frame->Command(39101)->isChecked());
  menu->hide();
  on = true;
  // The submenu is opened on its own after its parent is hidden, so the refresh of 39104 comes
  // from showing the submenu itself.
  sub->popup(frame->mapToGlobal(QPoint(40, 40)));
  ASSERT_TRUE(PumpUntil([&] { return sub->isVisible(); }));
  EXPECT_TRUE(frame->Command(39104)->isEnabled());
  sub->hide();

  // A command that is not on show runs, or not, by its state at that moment.
  int runs = 0;
  frame->OnCommand(39102, [&] { ++runs; });
  on = false;
  // No pass is forced between these calls. ExecuteCommand takes the state at the call, so the same
  // command is refused with on false and runs with on true; the return value says which.
  EXPECT_FALSE(frame->ExecuteCommand(39102));
  on = true;
  EXPECT_TRUE(frame->ExecuteCommand(39102));
  EXPECT_EQ(runs, 1);
  // Shown again, the hidden bar's command follows from the next idle pass.
  ran.clear();
  hidden->show();
  App().KickIdle();
  ASSERT_TRUE(PumpUntil([&] { return frame->Command(39103)->isEnabled(); }));
}

// A key finds its command as it is when pressed: a state that changed since the last idle
// moment (no event in between to refresh it) is taken anew, both ways.
TEST_F(Frames, AKeyRunsItsCommandByTheStateAtThePress) {
  bool runnable = false;
  int runs = 0;
  QAction* run = frame->AddCommand(32771, "&Run", QKeySequence("F5"));
  frame->AddCommand(32782, "&Verify", QKeySequence("F6"));
  frame->OnCommand(32771, [&] { ++runs; });
  frame->OnUpdateCommand(32771, [&](CommandState& s) { s.enabled = runnable; });
  frame->UpdateCommandStates();
  // A plain label takes no focus by default. With the strong policy it can hold the focus inside
  // the frame, so that the keys are sent there and matched against the frame's commands.
  auto* field = new QLabel(frame.get());
  field->setFocusPolicy(Qt::StrongFocus);
  frame->statusBar()->addWidget(field);
  frame->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
  field->setFocus();
  ASSERT_FALSE(run->isEnabled());

  // Flipped without a pass, so the action is still disabled when the key arrives. Qt does not fire
  // the shortcut of a disabled action; the run therefore shows that the state was taken anew
  // first.
  runnable = true;
  QTest::keyClick(field, Qt::Key_F5);
  EXPECT_EQ(runs, 1);
  runnable = false;
  QTest::keyClick(field, Qt::Key_F5);
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(run->isEnabled());

  // A key no command has leaves the states alone.
  runnable = true;
  QTest::keyClick(field, Qt::Key_F7);
  EXPECT_FALSE(run->isEnabled());
  EXPECT_TRUE(frame->IsCommandKey(QKeySequence("F6")));
  EXPECT_FALSE(frame->IsCommandKey(QKeySequence("F7")));
}

TEST_F(Frames, StatusPanesAndBarLayoutSurviveASaveAndLoad) {
  // Pane indexes follow the list: 1 is 59137 and 2 is 59138. An unknown number gives index -1, and
  // setting text at an index past the end does nothing.
  frame->SetIndicators({{0, 0}, {59137, 12}, {59138, 8}});
  frame->SetPaneText(frame->PaneIndex(59137), "Line 12");
  EXPECT_EQ(frame->PaneText(1), "Line 12");
  EXPECT_EQ(frame->PaneIndex(4242), -1);
  frame->SetPaneText(7, "ignored");

  // A pane follows its update handler while idle: disabled it shows its text greyed.
  bool homed = false;
  frame->OnUpdateCommand(59138, [&](CommandState& s) {
    s.enabled = homed;
    s.text = "Homed";
  });
  frame->UpdateCommandStates();
  auto* homedLabel = frame->findChild<QLabel*>("pane59138");
  ASSERT_NE(homedLabel, nullptr);
  // PaneText gives an empty string for a disabled pane, while its label keeps the text.
  EXPECT_EQ(frame->PaneText(2), "");
  EXPECT_EQ(homedLabel->text(), "Homed");
  EXPECT_FALSE(homedLabel->isEnabled());
  homed = true;
  frame->UpdateCommandStates();
  EXPECT_EQ(frame->PaneText(2), "Homed");
  EXPECT_TRUE(homedLabel->isEnabled());
  frame->SetPaneTip(2, "Machine Homed State");

  // Hit test and double click by pane.
  Pump();
  QLabel* pane = frame->findChild<QLabel*>("pane59137");
  ASSERT_NE(pane, nullptr);
  // HitTestPane takes points in status bar coordinates and returns the pane's number, or -1
  // outside the panes; the double-click handler gets the index instead, here 1 for 59137.
  QPoint inPane = pane->mapTo(frame->statusBar(), pane->rect().center());
  EXPECT_EQ(frame->HitTestPane(inPane.x(), inPane.y()), 59137);
  EXPECT_EQ(frame->HitTestPane(-5, -5), -1);
  std::vector<int> clicked;
  frame->OnPaneDoubleClick([&](int index) { clicked.push_back(index); });
  QTest::mouseDClick(pane, Qt::LeftButton);
  EXPECT_EQ(clicked, std::vector<int>{1});

  QToolBar* bar = frame->AddBar(128, "Standard");
  bar->addAction("Open");
  auto* content = new QLabel("positions");
  auto* dock = new DockBar(59420, "Position", content, frame.get());
  frame->AddDockBar(dock, Qt::RightDockWidgetArea);
  Pump();
  std::string docked = frame->SaveBarState();

  frame->removeToolBar(bar);
  frame->addToolBar(Qt::LeftToolBarArea, bar);
  // removeToolBar hides the bar, and adding it again does not show it.
  bar->show();
  dock->Float(true);
  EXPECT_TRUE(dock->IsFloating());
  std::string moved = frame->SaveBarState();
  EXPECT_NE(moved, docked);

  ASSERT_TRUE(frame->LoadBarState(docked));
  EXPECT_EQ(frame->toolBarArea(bar), Qt::TopToolBarArea);
  EXPECT_FALSE(dock->IsFloating());
  EXPECT_EQ(frame->dockWidgetArea(dock), Qt::RightDockWidgetArea);

  // Text that is not a saved state is refused with false and leaves the layout as it was.
  EXPECT_FALSE(frame->LoadBarState("zz"));
  EXPECT_FALSE(frame->LoadBarState(""));
  EXPECT_EQ(frame->toolBarArea(bar), Qt::TopToolBarArea);

  dock->SetDockable(false);
  EXPECT_EQ(dock->allowedAreas(), Qt::NoDockWidgetArea);
}

TEST_F(Frames, ASingleDocumentFrameSwapsItsOneView) {
  MainFrame sdi(MainFrame::Kind::Single);
  std::string a = WriteFile(folder, "A.NC", "A");
  std::string b = WriteFile(folder, "B.NC", "B");
  sdi.OpenDocument(*tmpl, a);
  ASSERT_NE(sdi.SingleView(), nullptr);
  EXPECT_EQ(sdi.centralWidget(), sdi.SingleView()->Widget());
  // The second open replaces the central view, and the first document leaves the template with its
  // only view, so one document remains.
  sdi.OpenDocument(*tmpl, b);
  EXPECT_EQ(static_cast<EditorView*>(sdi.SingleView())->Editor().Text(), "B");
  EXPECT_EQ(tmpl->Documents().size(), 1u);
}

}  // namespace
}  // namespace vm::ui

#include "platform/ui/OwnerDraw.h"

#include <QPainter>
#include <QTest>

namespace vm::ui {
namespace {

class OwnerDrawn : public testing::UiTest {};

TEST_F(OwnerDrawn, TheOwnerPaintsTheFaceInEachState) {
  OwnerDrawButton button;
  button.SetPreferredSize(QSize(40, 20));
  button.resize(40, 20);
  // Each paint adds its state here, so back() is the latest one. grab() makes the widget paint at
  // once, and setDown changes the look without sending clicked, so only the mouse click is
  // counted.
  std::vector<DrawItemState> states;
  button.SetPainter([&](QPainter& p, const QRect& r, const DrawItemState& s) {
    states.push_back(s);
    p.fillRect(r, s.pressed ? Qt::blue : Qt::red);
  });
  int clicks = 0;
  QObject::connect(&button, &QAbstractButton::clicked, [&] { ++clicks; });
  button.show();
  QImage up = button.grab().toImage();
  EXPECT_EQ(up.pixelColor(20, 10), QColor(Qt::red));
  button.setDown(true);
  QImage down = button.grab().toImage();
  EXPECT_EQ(down.pixelColor(20, 10), QColor(Qt::blue));
  ASSERT_FALSE(states.empty());
  EXPECT_TRUE(states.back().pressed);
  button.setDown(false);
  QTest::mouseClick(&button, Qt::LeftButton);
  EXPECT_EQ(clicks, 1);
  button.setEnabled(false);
  button.grab();
  EXPECT_FALSE(states.back().enabled);

  OwnerDrawWidget area;
  area.resize(10, 10);
  area.SetPainter([](QPainter& p, const QRect& r) { p.fillRect(r, QColor(0xC0, 0xC0, 0xC0)); });
  EXPECT_EQ(area.grab().toImage().pixelColor(5, 5), QColor(0xC0, 0xC0, 0xC0));
}

}  // namespace
}  // namespace vm::ui

#include "platform/ui/WindowPlacement.h"

namespace vm::ui {
namespace {

class Placement : public testing::UiTest {};

TEST_F(Placement, ANormalAndAMaximisedPlacementRoundTrip) {
  QWidget window;
  WindowPlacement p;
  // The edges give 650 - 10 = 640 wide and 500 - 20 = 480 high. The checks compare these sizes,
  // not the position.
  p.left = 10;
  p.top = 20;
  p.right = 650;
  p.bottom = 500;
  SetWindowPlacement(&window, p);
  window.show();
  Pump();
  WindowPlacement back = GetWindowPlacement(&window);
  EXPECT_EQ(back.showCmd, WindowPlacement::kShowNormal);
  EXPECT_EQ(back.right - back.left, 640);
  EXPECT_EQ(back.bottom - back.top, 480);

  p.showCmd = WindowPlacement::kShowMaximized;
  SetWindowPlacement(&window, p);
  Pump();
  EXPECT_TRUE(window.isMaximized());
  back = GetWindowPlacement(&window);
  EXPECT_EQ(back.showCmd, WindowPlacement::kShowMaximized);
  EXPECT_EQ(back.right - back.left, 640) << "the normal rectangle survives maximising";

  p.showCmd = 9;  // unknown: shown normally
  p.right = p.left;  // an empty rectangle keeps the size
  SetWindowPlacement(&window, p);
  Pump();
  EXPECT_FALSE(window.isMaximized());
  EXPECT_EQ(window.width(), 640);
}

TEST_F(Placement, TheStoredFormKeepsEveryFieldInItsPlace) {
  WindowPlacement p;
  // The values all differ and the minimum position is negative, so two swapped fields or a lost
  // sign would show.
  p.flags = 2;
  p.showCmd = WindowPlacement::kShowMaximized;
  p.minX = -3;
  p.minY = -4;
  p.maxX = 5;
  p.maxY = 6;
  p.left = 7;
  p.top = 8;
  p.right = 900;
  p.bottom = 700;
  const vm::profile::StoredPlacement stored = ToStored(p);
  // The length is that of the stored record: eleven fields of four bytes, 44 in all. The
  // comparison after the way back covers the other ten.
  EXPECT_EQ(stored.length, 44u);
  EXPECT_EQ(stored.flags, 2u);
  EXPECT_EQ(stored.showCmd, 3u);
  EXPECT_EQ(stored.minPosition.x, -3);
  EXPECT_EQ(stored.minPosition.y, -4);
  EXPECT_EQ(stored.maxPosition.x, 5);
  EXPECT_EQ(stored.maxPosition.y, 6);
  EXPECT_EQ(stored.normalPosition.left, 7);
  EXPECT_EQ(stored.normalPosition.top, 8);
  EXPECT_EQ(stored.normalPosition.right, 900);
  EXPECT_EQ(stored.normalPosition.bottom, 700);
  const WindowPlacement back = FromStored(stored);
  EXPECT_EQ(std::tie(back.flags, back.showCmd, back.minX, back.minY, back.maxX, back.maxY, back.left, back.top,
                     back.right, back.bottom),
            std::tie(p.flags, p.showCmd, p.minX, p.minY, p.maxX, p.maxY, p.left, p.top, p.right, p.bottom));
}

}  // namespace
}  // namespace vm::ui
