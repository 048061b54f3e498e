#pragma once
// What an idle pass of a bar reads of the operator's pointer and keys, without asking the display
// server: on X11 the pointer's place (QCursor::pos), the keys held (queryKeyboardModifiers) and the
// window under a point (widgetAt) are each a round trip to the server, and the main frame's idle
// pass reaches every bar twice a second. The toolkit marks each window the pointer is over from
// its enter and leave events (QWidget::underMouse), and every key and pointer event carries the
// modifier keys' state; these are read instead.
#include <Qt>

class QWidget;

// Starts following the modifiers of the application's input events (once per application; a later
// call does nothing). UI thread.
void WatchInputModifiers();

// The modifiers of the newest key, mouse button, pointer move or wheel event the application
// received since WatchInputModifiers (a modifier key's own press or release sets or clears its
// modifier); none before the first. The toolkit's own record (QGuiApplication::keyboardModifiers)
// does not serve: on X11 it takes a modifier key's press and release from the state before the
// key, so it reads no Ctrl while Ctrl is held and Ctrl once it is released.
Qt::KeyboardModifiers LastInputModifiers();

// Whether the pointer is over one of the window's shown child windows (one that takes the mouse).
bool PointerOverChild(const QWidget& window);

// The idle pass's cursor: while the pointer is over the window itself (over none of its child
// windows), the four-way arrow while Ctrl is held and the normal arrow otherwise; elsewhere a
// four-way arrow goes back to the normal one, which the child windows then show. The cursor is set
// only when it changes.
void SetIdleCursor(QWidget& window);
