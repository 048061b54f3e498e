/*
 * Each parent gets one event filter, installed by the first bar created on it, which calls
 * RepositionBars on every resize or layout request. That walks the parent's direct children and
 * hands a shrinking rectangle from bar to bar, so an earlier bar takes its strip first. CreateBar
 * also runs one layout at once, without waiting for an event.
 */
#include "VELDMARK/shell/controls/CBarDialog.h"

#include <QEvent>
#include <QPainter>
#include <QVariant>

#include "platform/ui/Drawing.h"

namespace {

// Lays out the parent's bar dialogs whenever the parent changes size.
class BarLayoutFilter : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest) {
      auto* parent = static_cast<QWidget*>(watched);
      CBarDialog::RepositionBars(parent, parent->contentsRect());
    }
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

CBarDialog::CBarDialog(vm::ui::DialogModel& model, QWidget* parent) : vm::ui::Dialog(model, parent) {}

int CBarDialog::CreateBar(int templateId, QWidget* parent, int dockCode) {
  if (parent == nullptr) return 0;
  templateId_ = templateId;
  dockCode_ = dockCode;
  setParent(parent, Qt::Widget);
  // Taken before the first layout changes the geometry. Later layouts start from these values, so
  // a bar squeezed by a small parent grows back.
  width_ = width();
  height_ = height();
  // The property marks the parent as served; without it each further bar would add a filter and
  // repeat the whole layout. The parent owns the filter.
  if (!parent->property("vmBarLayout").toBool()) {
    parent->setProperty("vmBarLayout", true);
    parent->installEventFilter(new BarLayoutFilter(parent));
  }
  show();
  RepositionBars(parent, parent->contentsRect());
  return 1;
}

void CBarDialog::SetAutoDelete(bool on) { setAttribute(Qt::WA_DeleteOnClose, on); }

QRect CBarDialog::RepositionBars(QWidget* parent, QRect remaining) {
  // Right and bottom lie one past the last pixel: left 0 and width 100 give right 100, where
  // QRect::right() would give 99.
  PlacementRect r{remaining.left(), remaining.top(), remaining.left() + remaining.width(),
                  remaining.top() + remaining.height()};
  for (QWidget* child : parent->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    auto* bar = dynamic_cast<CBarDialog*>(child);
    if (bar == nullptr || bar->isHidden() || bar->dockCode_ == kDockNone) continue;
    PlacementRect place;
    if (!PlaceDockedBar(bar->dockCode_, bar->width_, bar->height_, r, place)) continue;
    bar->setGeometry(place.left, place.top, place.right - place.left, place.bottom - place.top);
  }
  return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

void CBarDialog::paintEvent(QPaintEvent* event) {
  vm::ui::Dialog::paintEvent(event);
  QPainter painter(this);
  const QColor frame = vm::ui::SystemDrawColors(palette()).windowFrame;
  const QRect r = rect();
  switch (dockCode_) {
    case kDockLeft: painter.fillRect(QRect(r.right(), 0, 1, r.height()), frame); break;
    case kDockTop: painter.fillRect(QRect(0, r.bottom(), r.width(), 1), frame); break;
    case kDockRight: painter.fillRect(QRect(0, 0, 1, r.height()), frame); break;
    case kDockBottom: painter.fillRect(QRect(0, 0, r.width(), 1), frame); break;
    default: break;
  }
}
