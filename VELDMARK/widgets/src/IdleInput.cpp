#include "VELDMARK/widgets/IdleInput.h"

#include <QCoreApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>

namespace {

Qt::KeyboardModifier ModifierOfKey(int key) {
  switch (key) {
    case Qt::Key_Control:
      return Qt::ControlModifier;
    case Qt::Key_Shift:
      return Qt::ShiftModifier;
    case Qt::Key_Alt:
      return Qt::AltModifier;
    case Qt::Key_Meta:
      return Qt::MetaModifier;
    default:
      return Qt::NoModifier;
  }
}

// Keeps the modifiers of the newest input event; a child of the application, so it goes with it.
class ModifierWatch : public QObject {
 public:
  explicit ModifierWatch(QCoreApplication* app) : QObject(app) { app->installEventFilter(this); }
  Qt::KeyboardModifiers Modifiers() const { return modifiers_; }

  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease: {
        auto* key = static_cast<QKeyEvent*>(event);
        Qt::KeyboardModifiers modifiers = key->modifiers();
        // A modifier key's own event: whether the state it carries is the one before or after the
        // key differs with the X server's keyboard extension, so the key itself says.
        if (const Qt::KeyboardModifier own = ModifierOfKey(key->key()); own != Qt::NoModifier) {
          modifiers.setFlag(own, event->type() == QEvent::KeyPress);
        }
        modifiers_ = modifiers;
        break;
      }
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
