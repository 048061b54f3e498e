#include "VELDMARK/widgets/IdleInput.h"

#include <QCoreApplication>
#include <QCursor>
#include <QInputEvent>
#include <QPointer>
#include <QWidget>

namespace {

// Keeps the modifiers of the newest input event; a child of the application, so it goes with it.
class ModifierWatch : public QObject {
 public:
  explicit ModifierWatch(QCoreApplication* app) : QObject(app) { app->installEventFilter(this); }
  Qt::KeyboardModifiers Modifiers() const { return modifiers_; }

  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
      case QEvent::Wheel:
        modifiers_ = static_cast<QInputEvent*>(event)->modifiers();
        break;
      default:
        break;
    }
    return false;
  }

 private:
  Qt::KeyboardModifiers modifiers_;
};

QPointer<ModifierWatch>& TheWatch() {
  static QPointer<ModifierWatch> watch;
  return watch;
}

}  // namespace

void WatchInputModifiers() {
  QCoreApplication* app = QCoreApplication::instance();
  if (app != nullptr && TheWatch().isNull()) TheWatch() = new ModifierWatch(app);
}

Qt::KeyboardModifiers LastInputModifiers() {
  const ModifierWatch* watch = TheWatch().data();
  return watch != nullptr ? watch->Modifiers() : Qt::KeyboardModifiers();
}

bool PointerOverChild(const QWidget& window) {
  for (QObject* object : window.children()) {
    if (!object->isWidgetType()) continue;
    const auto* child = static_cast<const QWidget*>(object);
    if (child->isWindow() || !child->isVisible() || child->testAttribute(Qt::WA_TransparentForMouseEvents)) continue;
    if (child->underMouse()) return true;
  }
  return false;
}

void SetIdleCursor(QWidget& window) {
  const bool overItself = window.underMouse() && !PointerOverChild(window);
  const bool ctrl = (LastInputModifiers() & Qt::ControlModifier) != 0;
  const Qt::CursorShape shape = overItself && ctrl ? Qt::SizeAllCursor : Qt::ArrowCursor;
  // Elsewhere only a four-way arrow is taken back: the toolkit shows a window's cursor over its
  // child windows too.
  if (window.testAttribute(Qt::WA_SetCursor) ? window.cursor().shape() == shape : !overItself) return;
  window.setCursor(shape);
}
