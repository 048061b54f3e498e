// The main frame's idle pass (message 1233) in a bar's content window and in a scenic dialog: the
// four-way cursor over the window's own area while Ctrl is held, the status bar's idle text once
// the pointer has left what put a prompt there, and a pass that changes nothing while nothing
// moved. Pointer and keys travel the toolkit's own event road, as the operator's do.
#include "ControlsFixture.h"

#include "VELDMARK/core/ResStrings.h"
#include "VELDMARK/widgets/CDockFloat.h"
#include "VELDMARK/widgets/CScenicDialog.h"
#include "VELDMARK/widgets/MainWindow.h"

#include <QHelpEvent>
#include <QPushButton>
#include <QTest>

#include "platform/ui/ControlId.h"

namespace {

// Counts the cursor changes of a window.
class CursorChanges : public QObject {
 public:
  explicit CursorChanges(QWidget* window) { window->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::CursorChange) ++count;
    return false;
  }
  int count = 0;
};

class PromptDialog : public CScenicDialog {
 public:
  PromptDialog() : CScenicDialog(175) { resize(200, 100); }
  int GetToolTipText(QWidget*, std::string& out) override {
    out = "Controls the Feed Rate Override\nFeed Rate";
    return 1;
  }
};

// Where the pointer is, in a 200 x 100 content window with a button at (10, 10) of 50 x 20.
enum class Place { OwnArea, Button, Away };

const char* NameOf(Place place) {
  return place == Place::OwnArea ? "over the window itself" : place == Place::Button ? "over the button" : "away";
}

}  // namespace

class BarIdleTest : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    static const ResString kTexts[] = {{31501, "Starts the spindle\nSpindle On"}};
    RegisterResStrings(kTexts);
  }
  // A shown frame with a bar whose content is a new `Content` holding the button.
  template <typename Content>
  Content* NewContent() {
    NewFrame();
    frame_->show();
    auto* content = new Content();
    content->resize(200, 100);
    auto* bar = new CDockFloat(*frame_);
    EXPECT_EQ(bar->CreateBar(content, 59420, 0), 1);
    button_ = new QPushButton(content);
    button_->setGeometry(10, 10, 50, 20);
    vm::ui::SetControlId(button_, 31501);
    button_->show();
    Pump();
    return content;
  }
  void Point(QWidget* content, Place place) {
    if (place == Place::Away) {
      PointAway();
    } else {
      PointAt(content, place == Place::Button ? QPoint(35, 20) : QPoint(150, 80));
    }
  }
  static void Idle(vm::ui::Window* content) { content->Dispatch({kMsgBarIdle, 0, 6}); }
  // Ctrl pressed or let go. The state a key event carries is the one after the key, or (as X11's
  // core events bring it) the one before.
  void Ctrl(bool down, bool stateBefore = false) {
    if (down) {
      QTest::keyPress(frame_.get(), Qt::Key_Control, stateBefore ? Qt::NoModifier : Qt::ControlModifier);
    } else {
      QTest::keyRelease(frame_.get(), Qt::Key_Control, stateBefore ? Qt::ControlModifier : Qt::NoModifier);
    }
  }
  // The cursor by Ctrl over the window's own area only, and set only when it changes.
  template <typename Content>
  void CheckCursorByCtrl() {
    Content* content = NewContent<Content>();
    CursorChanges changes(content);
    Point(content, Place::OwnArea);
    Ctrl(false);
    Idle(content);
    EXPECT_TRUE(content->testAttribute(Qt::WA_SetCursor));
    EXPECT_EQ(content->cursor().shape(), Qt::ArrowCursor);
    for (bool stateBefore : {false, true}) {
      Ctrl(true, stateBefore);
      Idle(content);
      EXPECT_EQ(content->cursor().shape(), Qt::SizeAllCursor) << "the state before the key: " << stateBefore;
      Ctrl(false, stateBefore);
      Idle(content);
      EXPECT_EQ(content->cursor().shape(), Qt::ArrowCursor) << "the state before the key: " << stateBefore;
    }
    EXPECT_EQ(changes.count, 5);
    // Over a child window, or away from the window, the normal arrow comes back (the child
    // windows show their window's cursor), and Ctrl changes nothing.
    for (Place place : {Place::Button, Place::Away}) {
      Point(content, Place::OwnArea);
      Ctrl(true);
      Idle(content);
      ASSERT_EQ(content->cursor().shape(), Qt::SizeAllCursor) << NameOf(place);
      Point(content, place);
      Idle(content);
      EXPECT_EQ(content->cursor().shape(), Qt::ArrowCursor) << NameOf(place);
      Ctrl(true);
      Idle(content);
      EXPECT_EQ(content->cursor().shape(), Qt::ArrowCursor) << NameOf(place);
      EXPECT_EQ(button_->cursor().shape(), Qt::ArrowCursor) << NameOf(place);
      Ctrl(false);
    }
  }
  // With the pointer resting over the window's own area and no key touched, the passes after the
  // first leave the cursor alone.
  template <typename Content>
  void CheckQuietPasses() {
    Content* content = NewContent<Content>();
    Point(content, Place::OwnArea);
    Idle(content);
    CursorChanges changes(content);
    for (int pass = 0; pass < 5; ++pass) Idle(content);
    EXPECT_EQ(changes.count, 0) << content->metaObject()->className();
    EXPECT_EQ(content->cursor().shape(), Qt::ArrowCursor);
  }
  QPushButton* button_ = nullptr;
};

TEST_F(BarIdleTest, TheContentWindowShowsTheMoveCursorWhileCtrlIsHeldOverItsOwnArea) {
  CheckCursorByCtrl<RecordingWindow>();
}

TEST_F(BarIdleTest, TheScenicDialogShowsTheMoveCursorWhileCtrlIsHeldOverItsOwnArea) {
  CheckCursorByCtrl<PromptDialog>();
}

TEST_F(BarIdleTest, PassesWhileNothingMovesChangeNothing) {
  CheckQuietPasses<RecordingWindow>();
  CheckQuietPasses<PromptDialog>();
}

TEST_F(BarIdleTest, TheContentWindowsTipPromptStaysWhileThePointerIsOverAControl) {
  struct Case {
    Place place;
    bool promptStays;
  };
  const Case cases[] = {{Place::Button, true}, {Place::OwnArea, false}, {Place::Away, false}};
  RecordingWindow* content = NewContent<RecordingWindow>();
  for (const Case& c : cases) {
    Point(content, Place::Button);
    QHelpEvent help(QEvent::ToolTip, QPoint(35, 20), content->mapToGlobal(QPoint(35, 20)));
    QCoreApplication::sendEvent(content, &help);
    ASSERT_TRUE(content->TipShown());
    ASSERT_EQ(MessagePane(), "Starts the spindle");
    Point(content, c.place);
    Idle(content);
    Idle(content);
    EXPECT_EQ(content->TipShown(), c.promptStays) << NameOf(c.place);
    EXPECT_EQ(MessagePane(), c.promptStays ? "Starts the spindle" : "Ready") << NameOf(c.place);
  }
}

TEST_F(BarIdleTest, TheScenicDialogsStatusLineStaysWhileThePointerIsInsideIt) {
  struct Case {
    Place place;
    bool statusStays;
  };
  const Case cases[] = {{Place::OwnArea, true}, {Place::Button, true}, {Place::Away, false}};
  PromptDialog* dialog = NewContent<PromptDialog>();
  for (const Case& c : cases) {
    Point(dialog, Place::OwnArea);
    EXPECT_EQ(dialog->ToolTipFor(dialog), "Feed Rate");
    ASSERT_TRUE(dialog->StatusLineOwner());
    ASSERT_EQ(MessagePane(), "Controls the Feed Rate Override");
    Point(dialog, c.place);
    Idle(dialog);
    EXPECT_EQ(dialog->StatusLineOwner(), c.statusStays) << NameOf(c.place);
    EXPECT_EQ(MessagePane(), c.statusStays ? "Controls the Feed Rate Override" : "Ready") << NameOf(c.place);
  }
  // A release asked for while the bar was hidden still happens at the next pass.
  ASSERT_EQ(dialog->SetBackground(260), 1);
  ASSERT_EQ(dialog->LoadBackground(), 1);
  vm::ui::SendMessage(dialog->Handle(), 1271, 0, 0);
  Idle(dialog);
  EXPECT_FALSE(dialog->HasPicture());
  EXPECT_FALSE(dialog->ReleasePending());
}
