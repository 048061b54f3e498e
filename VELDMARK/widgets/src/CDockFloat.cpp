// The core's headers come before the toolkit's: the toolkit's keyword macros would change them.
#include "VELDMARK/core/AppProfile.h"
#include "VELDMARK/core/ProfileHelpers.h"
#include "VELDMARK/core/ResStrings.h"
#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/widgets/ControlIds.h"

#include "VELDMARK/widgets/CDockFloat.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QMenu>

#include "platform/ui/Window.h"

namespace {

void ShowError(int id) {
  veld::MessageBoxRequest request;
  request.text = LoadResString(id);
  veld::GetUiPort().MessageBox(request);
}

// QRect::right() and bottom() name the last pixel inside, one less than left plus width.
// Placements use the edge just past it, so a 300 x 200 rectangle at (10, 20) becomes 10, 20, 310,
// 220.
PlacementRect ToPlacement(const QRect& r) { return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

}  // namespace

// An id that is none of the four, 0 included, gives the top area.
Qt::DockWidgetArea DockAreaOf(int dockBarId) {
  switch (dockBarId) {
    case kDockBarBottom: return Qt::BottomDockWidgetArea;
    case kDockBarLeft: return Qt::LeftDockWidgetArea;
    case kDockBarRight: return Qt::RightDockWidgetArea;
    default: return Qt::TopDockWidgetArea;
  }
}

CDockFloat::CDockFloat(vm::ui::MainFrame& frame) : vm::ui::DockBar(0, "", nullptr, &frame), frame_(frame) {
  RegisterControlStrings();
  // The idle pass reaches the content too.
  OnMessage(kMsgBarIdle, [this](vm::ui::WParam wParam, vm::ui::LParam lParam) {
    // Content that is not a vm::ui::Window, or no longer exists, fails the cast and is skipped.
    if (auto* window = dynamic_cast<vm::ui::Window*>(content_.data())) window->Dispatch({kMsgBarIdle, wParam, lParam});
    return vm::ui::LResult{0};
  });
}

// The free frame is a child of the main window, not of the bar, and holds a reference to the bar,
// so it must not outlive it. Content still in the frame goes with it.
CDockFloat::~CDockFloat() { delete free_.data(); }

// Puts the content inside a client widget that supplies the margins, and docks the bar at the top.
// Without content it returns 0 and changes nothing.
int CDockFloat::CreateBar(QWidget* content, int id, std::uint16_t options) {
  if (content == nullptr) return 0;
  SetId(id);
  state_.Created(options);
  setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
  SetDockable(true);
  client_ = new QWidget;
  content_ = content;
  content->setParent(client_);
  content->move(state_.MarginX(), state_.MarginY());
  FitClient();
  setWidget(client_);
  frame_.AddDockBar(this, Qt::TopDockWidgetArea);
  // Changing a widget's parent hides it, so it has to be shown again.
  content->show();
  show();
  return 1;
}

// The fixed size keeps the dock layout from stretching the content; it must be set again whenever
// the content's size changes.
void CDockFloat::FitClient() {
  if (client_ != nullptr) client_->setFixedSize(FixedLayoutSize());
}

// The margin counts on both sides: content of 200 x 100 with margins of 1 needs 202 x 102.
QSize CDockFloat::FixedLayoutSize() const {
  if (content_ == nullptr) return {};
  return content_->size() + QSize(2 * state_.MarginX(), 2 * state_.MarginY());
}

QWidget* CDockFloat::Holder() const {
  if (free_ != nullptr) return free_;
  return &frame_;
}

int CDockFloat::IsBarVisible() const {
  if (content_ == nullptr) return 0;
  if (!state_.Dockable()) return free_ != nullptr && free_->isVisible() ? 1 : 0;
  // A bar not explicitly hidden also counts as visible while its main window is not on screen,
  // provided its own flag is set.
  return isVisible() || (!isHidden() && state_.Visible()) ? 1 : 0;
}

// Returns 1 even when nothing changes. Otherwise it shows or hides whichever window holds the
// content now.
int CDockFloat::ShowBar(bool show) {
  if (!state_.Show(show)) return 1;
  if (!state_.Dockable()) {
    if (free_ != nullptr) free_->setVisible(show);
    if (free_ != nullptr) free_->SetShown(show);
  } else {
    setVisible(show);
  }
  return 1;
}

CFloatFrame* CDockFloat::NewFloatFrame(bool resizable) { return new CFloatFrame(*this, resizable); }

// Moves the content from the bar into a new frame. The frame is made before anything else is
// touched, so a failure leaves the bar docked as it was.
int CDockFloat::MakeFree(bool hidden) {
  if (!state_.Dockable() || content_ == nullptr) return 0;
  CFloatFrame* made = NewFloatFrame((state_.Options() & DockFloatState::kResizable) != 0);
  if (made == nullptr) {
    ShowError(kIdsFrameFailed);
    return 0;
  }
  free_ = made;
  free_->setWindowTitle(windowTitle());
  // Hidden while it still holds the content, so a bar that was visible posts "not shown" before
  // the frame's own show event posts "shown".
  hide();
  free_->Adopt(content_, state_.MarginX(), state_.MarginY());
  // An empty rectangle means no earlier place is known, and the frame keeps its default position.
  if (!state_.FreeRectEmpty()) free_->MoveTo(state_.FreeRect());
  state_.BecameFree(hidden);
  free_->SetShown(!hidden);
  if (!hidden) free_->show();
  return 1;
}

// The reverse of MakeFree; returns 0 when the bar is already dockable or has no frame.
int CDockFloat::MakeDockable(bool hidden) {
  if (state_.Dockable() || free_ == nullptr) return 0;
  // Read now, because hiding the frame below takes its activation away.
  const bool wasActive = free_->isActiveWindow();
  // The content must leave the frame first, or it would be deleted together with it.
  content_->setParent(client_);
  content_->move(state_.MarginX(), state_.MarginY());
  content_->show();
  FitClient();
  if (wasActive) frame_.activateWindow();
  const PlacementRect frameRect = free_->ScreenRect();
  free_->hide();
  // Deletion is deferred because this can be called from the frame's own context menu handler,
  // which is still running.
  free_->deleteLater();
  // Cleared at once, so Holder and the drag methods turn to the bar without waiting for the
  // deletion.
  free_ = nullptr;
  state_.BecameDockable(hidden, frameRect);
  setVisible(!hidden);
  return 1;
}

PlacementRect CDockFloat::ContentScreenRect() const {
  if (content_ == nullptr) return {};
  return ToPlacement(QRect(content_->mapToGlobal(QPoint(0, 0)), content_->size()));
}

int CDockFloat::DockBarId() const {
  // A bar that is free, or floating outside the dock areas, is recorded as not docked.
  if (!state_.Dockable() || isFloating()) return 0;
  switch (frame_.dockWidgetArea(const_cast<CDockFloat*>(this))) {
    case Qt::TopDockWidgetArea: return kDockBarTop;
    case Qt::BottomDockWidgetArea: return kDockBarBottom;
    case Qt::LeftDockWidgetArea: return kDockBarLeft;
    case Qt::RightDockWidgetArea: return kDockBarRight;
    default: return 0;
  }
}

void CDockFloat::DockIn(int dockBarId) {
  if (isFloating()) setFloating(false);
  frame_.AddDockBar(this, DockAreaOf(dockBarId));
}

// Saves the placement under the given name, or loads it and carries out the steps planned by
// PlanLoad.
int CDockFloat::SerializePlacement(bool save, const std::string& name) {
  CAppProfile& profile = GetAppProfile();
  if (save) {
    std::optional<PlacementRect> frameRect;
    if (free_ != nullptr) frameRect = free_->ScreenRect();
    const FloatPlacement record = state_.Record(ContentScreenRect(), DockBarId(), frameRect);
    profile.WriteProfileString(kFloatWindowSection, name.c_str(), FormatFloatPlacement(record).c_str());
    return 1;
  }
  const std::string text = profile.GetProfileString(kFloatWindowSection, name.c_str(), "");
  const std::optional<FloatPlacement> record = ParseFloatPlacement(text);
  // Without a usable record the present rectangle stands in.
  const PlacementRect savedFree = record ? record->freeRect : state_.FreeRect();
  const DockFloatState::LoadPlan plan = state_.PlanLoad(record, IsDockBarId);
  if (plan.resize && content_ != nullptr && plan.width > 0 && plan.height > 0) {
    content_->resize(plan.width, plan.height);
    FitClient();
    // Adopting the same content again fits the frame to its new size.
    if (free_ != nullptr) free_->Adopt(content_, state_.MarginX(), state_.MarginY());
  }
  // Docking comes first, as MakeFree and MakeDockable below then settle whether the bar is shown.
  if (plan.dockAt != 0) DockIn(plan.dockAt);
  switch (plan.then) {
    case DockFloatState::LoadPlan::Then::MakeFree:
      MakeFree(plan.hidden);
      break;
    case DockFloatState::LoadPlan::Then::MoveFrame:
      if (free_ != nullptr) free_->MoveTo(savedFree);
      break;
    case DockFloatState::LoadPlan::Then::MakeDockable:
      MakeDockable(plan.hidden);
      // MakeDockable has just stored the frame's last rectangle, so the saved one is put back over
      // it.
      state_.SetFreeRect(savedFree);
      break;
    case DockFloatState::LoadPlan::Then::Nothing:
      break;
  }
  return plan.result;
}

void CDockFloat::TellContent(bool shown) {
  if (auto* window = dynamic_cast<vm::ui::Window*>(content_.data())) {
    // Posted, not sent, so the content handles it after the show or hide event has finished.
    vm::ui::PostMessage(window->Handle(), kMsgBarShown, shown ? 1 : 0, 0);
  }
}

void CDockFloat::showEvent(QShowEvent* event) {
  vm::ui::DockBar::showEvent(event);
  TellContent(true);
}

void CDockFloat::hideEvent(QHideEvent* event) {
  vm::ui::DockBar::hideEvent(event);
  TellContent(false);
}

void CDockFloat::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  QAction* hideItem = menu.addAction(QString::fromUtf8(LoadResString(kIdsHide)));
  QAction* dockable = menu.addAction(QStringLiteral("&Dockable"));
  dockable->setCheckable(true);
  dockable->setChecked(true);
  // Gives null when the menu is dismissed, which matches neither item.
  QAction* chosen = menu.exec(event->globalPos());
  if (chosen == hideItem) ShowBar(false);
  if (chosen == dockable) MakeFree(false);
}

void CDockFloat::BeginDrag(const QPoint& globalPos) {
  dragging_ = true;
  dragStart_ = globalPos;
  vm::ui::SendMessage(frame_.Handle(), kMsgStatusText, 0,
                      reinterpret_cast<vm::ui::LParam>(LoadResString(kIdsCtrlDrag)));
  if (free_ != nullptr) {
    dragOrigin_ = free_->pos();
  } else {
    // A docked bar leaves its dock site and follows the pointer as a floating bar.
    if (!isFloating()) setFloating(true);
    // Read after the bar starts floating: while docked, pos() is relative to the main window, not
    // the screen.
    dragOrigin_ = pos();
  }
}

void CDockFloat::DragTo(const QPoint& globalPos) {
  if (!dragging_) return;
  // Worked out from the start of the drag each time, so no error builds up. With the window at
  // (100, 50), a drag from (300, 200) to (320, 190) puts it at (120, 40).
  const QPoint to = dragOrigin_ + (globalPos - dragStart_);
  if (free_ != nullptr) {
    free_->move(to);
  } else {
    move(to);
  }
}

void CDockFloat::EndDrag() {
  // A second call, or one without a drag, must not restore the status text again.
  if (!dragging_) return;
  dragging_ = false;
  vm::ui::SendMessage(frame_.Handle(), kMsgPopMessageString, kIdIdleMessage, 0);
}

// --- CFloatFrame ---

CFloatFrame::CFloatFrame(CDockFloat& bar, bool resizable)
    : QWidget(&bar.MainFrame(), Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      bar_(bar),
      resizable_(resizable) {
  setObjectName(QStringLiteral("float%1").arg(bar.Id()));
  setAutoFillBackground(true);
  QPalette p = palette();
  // The automatic fill uses the palette's Window colour, so this gives the margins the colour of
  // buttons.
  p.setColor(QPalette::Window, p.color(QPalette::Button));
  setPalette(p);
}

void CFloatFrame::Adopt(QWidget* content, int marginX, int marginY) {
  content_ = content;
  content->setParent(this);
  content->move(marginX, marginY);
  content->show();
  // Must be set before the resize below, since resizeEvent subtracts it to size the content.
  contentMargin_ = QSize(marginX, marginY);
  const QSize size = content->size() + QSize(2 * marginX, 2 * marginY);
  if (resizable_) {
    resize(size);
  } else {
    setFixedSize(size);
  }
}

PlacementRect CFloatFrame::ScreenRect() const {
  // Includes the title bar and borders; move() places the same outer corner, so a saved position
  // can be given back to it.
  const QRect r = frameGeometry();
  return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

// A fixed frame takes only the position; a resizable one also takes the size, unless the rectangle
// is empty.
void CFloatFrame::MoveTo(const PlacementRect& rect) {
  move(rect.left, rect.top);
  if (resizable_ && rect.right > rect.left && rect.bottom > rect.top) resize(rect.right - rect.left, rect.bottom - rect.top);
  KeepOnScreen();
}

void CFloatFrame::KeepOnScreen() {
  // The move below raises another moveEvent, which calls this again; the flag stops that
  // recursion.
  if (correcting_) return;
  PlacementRect rect = ScreenRect();
  if (KeepFloatbarOnScreen(rect, true) != 0) {
    correcting_ = true;
    move(rect.left, rect.top);
    correcting_ = false;
  }
}

void CFloatFrame::closeEvent(QCloseEvent* event) {
  // Never destroyed by the operator: closing only hides it.
  event->ignore();
  shown_ = false;
  // Hiding alone does not tell the bar, and ShowBar relies on the bar's state to decide whether
  // there is anything to do.
  bar_.FrameClosed();
  hide();
}

void CFloatFrame::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  KeepOnScreen();
}

void CFloatFrame::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (content_ != nullptr && resizable_) {
    // The content fills the frame less its margins: a 302 x 202 frame with margins of 1 gives 300
    // x 200.
    content_->resize(size() - QSize(2 * contentMargin_.width(), 2 * contentMargin_.height()));
  }
}

void CFloatFrame::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The content gets the same message here as from a docked bar, so it need not know which window
  // holds it.
  if (auto* window = dynamic_cast<vm::ui::Window*>(content_)) vm::ui::PostMessage(window->Handle(), kMsgBarShown, 1, 0);
}

void CFloatFrame::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (auto* window = dynamic_cast<vm::ui::Window*>(content_)) vm::ui::PostMessage(window->Handle(), kMsgBarShown, 0, 0);
}

void CFloatFrame::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  QAction* hideItem = menu.addAction(QString::fromUtf8(LoadResString(kIdsHide)));
  QAction* dockable = menu.addAction(QStringLiteral("&Dockable"));
  dockable->setCheckable(true);
  QAction* chosen = menu.exec(event->globalPos());
  // Goes through closeEvent, so the frame is hidden and kept.
  if (chosen == hideItem) close();
  // The frame is only marked for deletion here, so the menu, its child, is still destroyed
  // normally on return.
  if (chosen == dockable) bar_.MakeDockable(false);
}
