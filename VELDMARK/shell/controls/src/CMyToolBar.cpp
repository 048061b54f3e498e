// The core's headers come before the toolkit's: the toolkit's keyword macros would change them.
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/ResStrings.h"
#include "VELDMARK/shell/MainFrame.h"
#include "VELDMARK/shell/QOVA32App.h"
#include "VELDMARK/shell/doc/CMDIOwnerDrawChildWnd.h"

#include "VELDMARK/shell/controls/CMyToolBar.h"

#include <QAction>
#include <QEvent>
#include <QMainWindow>
#include <QMoveEvent>
#include <QToolButton>

#include "VELDMARK/widgets/ControlIds.h"

namespace {

// Eats the mouse on an input's button: an input cannot be pressed.
class NoPressFilter : public QObject {
 public:
  using QObject::QObject;
  // Returning true ends the event before the button sees it. A double click needs its own case
  // because the toolkit sends it in place of the second press. Other events pass, so painting and
  // tool tips still work.
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
        return true;
      default:
        return false;
    }
  }
};

}  // namespace

CMyToolBar::CMyToolBar(QWidget* parent) : QToolBar(parent) {
  OnMessage(kMsgRedockBar, [this](vm::ui::WParam, vm::ui::LParam lParam) {
    // The low half carries x and the next 16 bits y, both signed. Without the cast a bar at -2
    // would arrive as 65534 and count as beyond the edge.
    const auto x = static_cast<std::int16_t>(lParam & 0xFFFF);
    const auto y = static_cast<std::int16_t>((lParam >> 16) & 0xFFFF);
    return static_cast<vm::ui::LResult>(RedockIfBeyondEdge(x, y));
  });
}

// A bar that floats, has no main window as parent or sits in no known area answers Floating, which
// NeedsRedock never accepts.
DockSide CMyToolBar::Side() const {
  auto* window = qobject_cast<QMainWindow*>(parentWidget());
  if (window == nullptr || isFloating()) return DockSide::Floating;
  switch (window->toolBarArea(const_cast<CMyToolBar*>(this))) {
    case Qt::TopToolBarArea: return DockSide::Top;
    case Qt::BottomToolBarArea: return DockSide::Bottom;
    case Qt::LeftToolBarArea: return DockSide::Left;
    case Qt::RightToolBarArea: return DockSide::Right;
    default: return DockSide::Floating;
  }
}

int CMyToolBar::RedockIfBeyondEdge(int x, int y) {
  auto* window = qobject_cast<QMainWindow*>(parentWidget());
  const DockSide side = Side();
  if (window == nullptr || side == DockSide::Floating) return 0;
  const Qt::ToolBarArea area = window->toolBarArea(this);
  if (!isAreaAllowed(area)) return 0;
  if (!NeedsRedock(side, x, y, window->width(), window->height())) return 0;
  // Removing and adding the bar can move it, and moveEvent would then call this method again in
  // the middle of the change.
  redocking_ = true;
  window->removeToolBar(this);
  // The break has to go in before the bar: both are appended to the area, so the bar lands behind
  // the break and opens the new row.
  window->addToolBarBreak(area);
  window->addToolBar(area, this);
  // removeToolBar hides the bar, and adding it again does not show it.
  show();
  redocking_ = false;
  return 1;
}

void CMyToolBar::moveEvent(QMoveEvent* event) {
  QToolBar::moveEvent(event);
  if (redocking_ || event->pos() == event->oldPos()) return;
  CQOVA32App* app = CQOVA32App::Instance();
  // Moves made while the application has kAppBarsRelayout set do not count as a push to the edge.
  if (app != nullptr && (app->GetStateFlags() & kAppBarsRelayout) != 0) return;
  RedockIfBeyondEdge(event->pos().x(), event->pos().y());
}

// Searches by the command stored in the action, since entries without an image have no button and
// positions in the bar do not match n.
QAction* CWndIoBar::Button(int n) const {
  for (QAction* action : actions()) {
    if (action->data().toInt() == first_ + n) return action;
  }
  return nullptr;
}

int CWndIoBar::ButtonCount() const { return static_cast<int>(actions().size()); }

int CWndIoBar::CreateIoBar(CMainFrame& frame, const veld::CtlCore* core, bool output) {
  RegisterControlStrings();
  first_ = output ? kCmdOutputFirst : kCmdInputFirst;
  setParent(&frame);
  setObjectName(QStringLiteral("bar%1").arg(output ? kIdOutputsBar : kIdInputsBar));
  setWindowTitle(QString::fromUtf8(LoadResString(output ? kIdsOutputs : kIdsInputs)));
  setIconSize(QSize(22, 26));
  setToolButtonStyle(Qt::ToolButtonIconOnly);
  setAllowedAreas(Qt::AllToolBarAreas);
  frame.addToolBar(Qt::TopToolBarArea, this);
  // Counts all entries of the map, not the buttons: with 10 outputs of which 3 have an image, the
  // range still spans 10 commands. Without a core it is 0 and the bar stays empty.
  commands_ = core == nullptr ? 0 : static_cast<int>(output ? core->outputMap.size() : core->inputMap.size());
  // The status poller asks a visible bar to show the current input and output states: the bar's
  // own buttons, not every command of the frame.
  OnMessage(vm::ui::kMsgIdleUpdateCmdUi, [this, &frame](vm::ui::WParam, vm::ui::LParam) {
    // The count check keeps an empty bar from asking for a range whose last command lies before
    // its first.
    if (isVisible() && commands_ > 0) frame.UpdateCommandStates(first_, first_ + commands_ - 1);
    return vm::ui::LResult{0};
  });
  if (core != nullptr) {
    const std::size_t count = static_cast<std::size_t>(commands_);
    const int first = output ? kCmdOutputFirst : kCmdInputFirst;
    for (std::size_t n = 0; n < count; ++n) {
      // The image index is read as a signed 16-bit number, so 0xFFFF becomes -1 and the entry gets
      // no button. Its command number stays reserved, because command is first plus n.
      const auto image = static_cast<std::int16_t>(output ? core->outputMap[n].image : core->inputMap[n].image);
      if (image < 0) continue;
      const int command = first + static_cast<int>(n);
      // An action the frame already has for this command is reused, so its icon, tip and data
      // change wherever else it is shown.
      QAction* action = frame.Command(command);
      if (action == nullptr) action = frame.AddCommand(command, QString::number(command));
      action->setData(command);
      action->setIcon(QIcon(frame.Image(output, image)));
      std::string tip;
      if (CMDIOwnerDrawChildWnd::ToolTipText(core, command, tip)) action->setToolTip(QString::fromStdString(tip));
      addAction(action);
      // The button exists only once the action has been added, so size and filter come after
      // addAction. The button owns its filter.
      if (auto* button = qobject_cast<QToolButton*>(widgetForAction(action))) {
        button->setFixedSize(29, 32);
        if (!output) button->installEventFilter(new NoPressFilter(button));
      }
    }
  }
  show();
  return 1;
}
