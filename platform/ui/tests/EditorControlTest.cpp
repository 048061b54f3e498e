/*
 * Checks the editor control through its own calls and through Qt events. One group keeps a control
 * inside a host widget built afresh for each test, and covers text, selections, the lock, edit
 * commands and scrolling. The other builds its windows inside the tests, because there the
 * surroundings matter: wheel and menu handlers, shortcuts held by the window, focus and caret
 * blinking, and PDF output. Text may go in with a lone LF or CR but comes out with CR LF, so
 * lengths count two characters for a line break, in selections too.
 */
#include "platform/ui/testing/UiTest.h"

#include "platform/ui/EditorControl.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QWidget>

namespace vm::ui {
namespace {

using testing::UiTest;

class Editor : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    host = std::make_unique<QWidget>();
    host->resize(400, 200);
    editor = std::make_unique<EditorControl>(host.get());
    editor->Widget()->resize(400, 200);
    host->show();
  }
  // The control goes before the host it was built on, and both go before the base class is torn
  // down. Left to the members' destructors, they would outlive UiTest::TearDown.
  void TearDown() override {
    editor.reset();
    host.reset();
    UiTest::TearDown();
  }
  std::unique_ptr<QWidget> host;
  std::unique_ptr<EditorControl> editor;
};

TEST_F(Editor, TextComesBackWithCrLfLinesAndLinesAreOneBased) {
  // A lone LF and a lone CR each count as one line end. The length adds up as 5 + 2 + 5 + 2 + 3 =
  // 17, and LineLength(2) is 5 because the line end is not part of the line.
  editor->SetText("G0 X1\nG1 Y2\rM30");
  EXPECT_EQ(editor->Text(), "G0 X1\r\nG1 Y2\r\nM30");
  EXPECT_EQ(editor->TextLength(), 17);
  EXPECT_EQ(editor->LineCount(), 3);
  EXPECT_EQ(editor->Line(1), "G0 X1");
  EXPECT_EQ(editor->Line(3), "M30");
  EXPECT_EQ(editor->LineLength(2), 5);
  // Line numbers outside 1 to LineCount() give an empty string, not a failure.
  EXPECT_EQ(editor->Line(4), "");
  EXPECT_EQ(editor->Line(0), "");
  EXPECT_FALSE(editor->IsModified()) << "setting the text is not an edit";
  EXPECT_FALSE(editor->IsCommandAvailable(kEdUndo));

  editor->SetText("");
  EXPECT_EQ(editor->LineCount(), 1);
  EXPECT_EQ(editor->TextLength(), 0);
}

TEST_F(Editor, TextGoesInAndOutWithItsLengthNulBytesIncluded) {
  // The explicit length keeps the NUL, which would otherwise end the literal: 7 + 8 + 5 = 20
  // bytes. The closing CR LF opens an empty fourth line.
  const std::string text("G0 X1\r\n\0G1 Y2\r\nM30\r\n", 20);
  editor->SetText(text);
  EXPECT_EQ(editor->Text(), text);
  EXPECT_EQ(editor->TextLength(), 20);
  EXPECT_EQ(editor->LineCount(), 4);
  EXPECT_EQ(editor->Line(2), std::string("\0G1 Y2", 6));
  EXPECT_EQ(editor->Line(3), "M30");
  // Typed text with a NUL in it goes in whole as well.
  editor->SetSelection({0, 0, 3, 3});
  editor->ReplaceSelection(std::string("N5\0 ", 4));
  EXPECT_EQ(editor->Line(3), std::string("N5\0 M30", 7));
  EXPECT_EQ(editor->GetSelection().endColumn, 4);  // the caret after what was typed
}

TEST_F(Editor, SelectionRecordsUseLinesFromOneAndColumnsFromZero) {
  editor->SetText("G0 X1\nG1 Y2.5\nM30");
  editor->SetSelection({3, 6, 2, 2});
  EditorSelection s = editor->GetSelection();
  EXPECT_EQ(s.startLine, 2);
  EXPECT_EQ(s.startColumn, 3);
  EXPECT_EQ(s.endLine, 2);
  EXPECT_EQ(s.endColumn, 6);
  EXPECT_EQ(editor->SelectedText(), "Y2.");
  EXPECT_EQ(editor->SelectedTextLength(), 3);

  // Selecting a whole line for display: from its start to column 1024 (clamped to its end).
  editor->SetSelection({0, 1024, 3, 3});
  EXPECT_EQ(editor->SelectedText(), "M30");
  editor->SetSelection({0, 0, 9, 9});  // past the end: the last line
  EXPECT_EQ(editor->GetSelection().startLine, 3);

  editor->SetSelection({3, 8, 2, 2});
  editor->ReplaceSelection("Y7");
  EXPECT_EQ(editor->Line(2), "G1 Y7");
  EXPECT_TRUE(editor->IsModified());
  editor->ResetModified();
  EXPECT_FALSE(editor->IsModified());
}

TEST_F(Editor, ALockedEditorRefusesEveryChange) {
  editor->SetText("G0 X1");
  editor->SetReadOnly(true);
  // With text selected, a refused cut can only come from the lock; copying changes nothing and
  // stays available.
  editor->SetSelection({0, 2, 1, 1});
  editor->ReplaceSelection("XX");
  EXPECT_EQ(editor->Text(), "G0 X1");
  EXPECT_FALSE(editor->IsCommandAvailable(kEdCut));
  EXPECT_TRUE(editor->IsCommandAvailable(kEdCopy));
  EXPECT_FALSE(editor->ExecuteCommand(kEdClearAll));
  EXPECT_EQ(editor->Text(), "G0 X1");
  editor->SetText("G1");  // the program may still load a new text
  EXPECT_EQ(editor->Text(), "G1");
  EXPECT_TRUE(editor->IsReadOnly());
}

TEST_F(Editor, EditCommandsAndTheirAvailability) {
  editor->SetText("ABC\nDEF");
  struct Case {
    int command;
    bool available;
  };
  EXPECT_FALSE(editor->IsCommandAvailable(kEdCopy)) << "nothing selected";
  EXPECT_TRUE(editor->IsCommandAvailable(kEdPrint));
  ASSERT_TRUE(editor->ExecuteCommand(kEdSelectAll));
  // The line break counts as CR LF here as well: 3 + 2 + 3 = 8.
  EXPECT_EQ(editor->SelectedTextLength(), 8);
  editor->SetSelection({0, 3, 1, 1});
  ASSERT_TRUE(editor->ExecuteCommand(kEdCut));
  EXPECT_EQ(editor->Line(1), "");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "ABC");
  ASSERT_TRUE(editor->ExecuteCommand(kEdUndo));
  EXPECT_EQ(editor->Line(1), "ABC");
  ASSERT_TRUE(editor->ExecuteCommand(kEdRedo));
  EXPECT_EQ(editor->Line(1), "");
  // An empty selection before DEF: the paste inserts the ABC that the cut left on the clipboard.
  editor->SetSelection({0, 0, 2, 2});
  ASSERT_TRUE(editor->ExecuteCommand(kEdPaste));
  EXPECT_EQ(editor->Line(2), "ABCDEF");

  // With false as the last argument the lower-case pattern still finds DEF, so case is ignored.
  // Replace acts on the match that Find has selected, and afterwards no match remains for
  // FindNext.
  editor->SetSearch("def", "XYZ", false);
  editor->SetSelection({0, 0, 1, 1});
  ASSERT_TRUE(editor->ExecuteCommand(kEdFind));
  EXPECT_EQ(editor->SelectedText(), "DEF");
  ASSERT_TRUE(editor->ExecuteCommand(kEdReplace));
  EXPECT_EQ(editor->Line(2), "ABCXYZ");
  EXPECT_FALSE(editor->FindNext());
  ASSERT_TRUE(editor->ExecuteCommand(kEdClearAll));
  EXPECT_EQ(editor->TextLength(), 0);
}

TEST_F(Editor, ScrollingSetsTheFirstVisibleLineAndChangesAreNotified) {
  std::string text;
  for (int i = 1; i <= 200; ++i) text += "N" + std::to_string(i) + " G1 X" + std::to_string(i) + "\n";
  editor->SetText(text);
  editor->ScrollToLine(50);
  EXPECT_EQ(editor->FirstVisibleLine(), 50);
  int changes = 0;
  editor->SetChangeListener([&] { ++changes; });
  editor->SetSelection({0, 0, 1, 1});
  editor->ReplaceSelection(";");
  EXPECT_GE(changes, 1);
}

}  // namespace
}  // namespace vm::ui

#include "platform/testing/HermeticFolders.h"

#include <QAction>
#include <QTest>
#include <QWheelEvent>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

namespace vm::ui {
namespace {

class EditorHooks : public testing::UiTest {};

TEST_F(EditorHooks, TheOwnerTakesWheelTurnsAndContextMenus) {
  QWidget host;
  host.resize(300, 150);
  EditorControl editor(&host);
  editor.Widget()->resize(300, 150);
  host.show();
  std::string text;
  for (int i = 1; i <= 100; ++i) text += "N" + std::to_string(i) + "\n";
  editor.SetText(text);
  editor.ScrollToLine(40);
  // The view's rule: a notch scrolls one line, ten with Ctrl.
  editor.SetWheelHandler([&](int notches, bool ctrl) {
    editor.ScrollToLine(editor.FirstVisibleLine() - notches * (ctrl ? 10 : 1));
    return true;
  });
  // The events are sent to the scroll area's viewport, which Qt gives this object name, and not to
  // the outer widget.
  auto* viewport = editor.Widget()->findChild<QWidget*>("qt_scrollarea_viewport");
  ASSERT_NE(viewport, nullptr);
  QPointF at(20, 20);
  QWheelEvent down(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::ControlModifier,
                   Qt::NoScrollPhase, false);
  QApplication::sendEvent(viewport, &down);
  EXPECT_EQ(editor.FirstVisibleLine(), 50);
  QWheelEvent up(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, 240), Qt::NoButton, Qt::NoModifier,
                 Qt::NoScrollPhase, false);
  QApplication::sendEvent(viewport, &up);
  EXPECT_EQ(editor.FirstVisibleLine(), 48);

  int menus = 0;
  editor.SetContextMenuHandler([&](int, int) { ++menus; });
  emit editor.Widget()->customContextMenuRequested(QPoint(5, 5));
  EXPECT_EQ(menus, 1);
}

TEST_F(EditorHooks, TheWindowsKeysWinOverTheEditorsOwn) {
  // Ctrl+L is the editor's "cut line", and the window's command; Ctrl+T ("transpose lines") is not
  // the window's and stays the editor's.
  QWidget host;
  host.resize(300, 150);
  EditorControl editor(&host);
  editor.Widget()->resize(300, 150);
  auto* lock = new QAction(&host);
  lock->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
  host.addAction(lock);
  int locks = 0;
  QObject::connect(lock, &QAction::triggered, [&locks] { ++locks; });
  host.show();
  host.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
  editor.SetText("N1\nN2\nN3\n");
  editor.SetSelection({0, 0, 2, 2});
  editor.Widget()->setFocus();
  // Were the editor locked, the text would stay unchanged for the wrong reason and the checks
  // below would prove nothing.
  ASSERT_FALSE(editor.IsReadOnly());

  QTest::keyClick(editor.Widget(), Qt::Key_L, Qt::ControlModifier);
  EXPECT_EQ(locks, 1);
  EXPECT_EQ(editor.Text(), "N1\r\nN2\r\nN3\r\n");
  // Also while the window's command cannot run: the key does nothing rather than cut.
  lock->setEnabled(false);
  QTest::keyClick(editor.Widget(), Qt::Key_L, Qt::ControlModifier);
  EXPECT_EQ(locks, 1);
  EXPECT_EQ(editor.Text(), "N1\r\nN2\r\nN3\r\n");
  QTest::keyClick(editor.Widget(), Qt::Key_T, Qt::ControlModifier);
  EXPECT_EQ(editor.Text(), "N2\r\nN1\r\nN3\r\n");
}

// Left alone, the caret stops blinking (and so stops waking the program) and stays lit; a key,
// a click or the focus brings the blink back.
TEST_F(EditorHooks, TheCaretRestsWhenLeftAloneAndWakesOnAKeyOrAClick) {
  QWidget host;
  host.resize(300, 150);
  EditorControl editor(&host);
  editor.Widget()->resize(300, 150);
  host.show();
  host.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
  editor.SetText("N1\nN2\n");
  editor.SetCaretBlinkTimeout(20);
  editor.Widget()->setFocus();
  ASSERT_TRUE(PumpUntil([&] { return !editor.CaretBlinking(); }));

  auto* viewport = editor.Widget()->findChild<QWidget*>("qt_scrollarea_viewport");
  ASSERT_NE(viewport, nullptr);
  // The order counts: Down moves the caret to the second line and the click brings it back to the
  // first, as the last check relies on.
  const std::function<void()> wakes[] = {
      [&] { QTest::keyClick(editor.Widget(), Qt::Key_Down); },
      [&] { QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5)); },
      [&] {
        host.setFocus();
        editor.Widget()->setFocus();
      },
  };
  for (std::size_t i = 0; i < std::size(wakes); ++i) {
    // A long timeout, so the check below does not race the rest.
    editor.SetCaretBlinkTimeout(60000);
    // Setting a new timeout must not itself restart the blink, or the wake below would prove
    // nothing.
    ASSERT_FALSE(editor.CaretBlinking()) << i;
    wakes[i]();
    EXPECT_TRUE(editor.CaretBlinking()) << i;
    editor.SetCaretBlinkTimeout(20);
    ASSERT_TRUE(PumpUntil([&] { return !editor.CaretBlinking(); })) << i;
  }
  EXPECT_EQ(editor.GetSelection().endLine, 1) << "the click put the caret back on the first line";
}

TEST_F(EditorHooks, PrintsToAPdfFile) {
  EditorControl editor;
  editor.SetText("G0 X1 (first)\nM30\n");
  auto folder = vm::testing::MakeTempFolder("print");
  auto pdf = folder / "program.pdf";
  ASSERT_TRUE(editor.PrintToPdf(pdf.string(), "PART1.NC"));
  std::ifstream in(pdf, std::ios::binary);
  std::string head(5, '\0');
  in.read(head.data(), 5);
  EXPECT_EQ(head, "%PDF-");
  // The folder "no" was never created; printing reports this by returning false.
  EXPECT_FALSE(editor.PrintToPdf((folder / "no" / "x.pdf").string(), "x"));
  EXPECT_TRUE(editor.IsCommandAvailable(kEdPrint));
}

}  // namespace
}  // namespace vm::ui
