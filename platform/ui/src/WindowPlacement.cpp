/*
 * Reads and restores a widget's position and show state, and converts that record to and from the
 * form kept in the profile.
 */
#include "platform/ui/WindowPlacement.h"

#include <QWidget>

namespace vm::ui {

WindowPlacement GetWindowPlacement(const QWidget* window) {
  WindowPlacement p;
  if (window == nullptr) return p;
  Qt::WindowStates state = window->windowState();
  // Minimized is tested first, so a window that is both minimized and maximized reports minimized.
  p.showCmd = (state & Qt::WindowMinimized)   ? WindowPlacement::kShowMinimized
              : (state & Qt::WindowMaximized) ? WindowPlacement::kShowMaximized
                                              : WindowPlacement::kShowNormal;
  // In these states the current position and size are not the ones to return to, so the normal
  // geometry is used when it is valid.
  QRect normal = (state & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))
                     ? window->normalGeometry()
                     : QRect(window->pos(), window->size());
  if (!normal.isValid()) normal = QRect(window->pos(), window->size());
  p.left = normal.left();
  p.top = normal.top();
  // Right and bottom lie one past the last pixel: left 10 and width 100 give 110, where
  // QRect::right() would give 109. SetWindowPlacement gets the width back by subtraction.
  p.right = normal.left() + normal.width();
  p.bottom = normal.top() + normal.height();
  return p;
}

void SetWindowPlacement(QWidget* window, const WindowPlacement& p) {
  if (window == nullptr) return;
  int width = p.right - p.left;
  int height = p.bottom - p.top;
  // The window goes back to normal first, so that the move and resize set the rectangle it later
  // restores to.
  window->setWindowState(Qt::WindowNoState);
  window->move(p.left, p.top);
  // An empty or inverted rectangle moves the window but keeps its size.
  if (width >= 1 && height >= 1) window->resize(width, height);
  Qt::WindowState state = p.showCmd == WindowPlacement::kShowMinimized   ? Qt::WindowMinimized
                          : p.showCmd == WindowPlacement::kShowMaximized ? Qt::WindowMaximized
                                                                         : Qt::WindowNoState;
  window->setWindowState(state);
}

// The flags and the minimum and maximum points are carried unchanged; GetWindowPlacement itself
// leaves them at their defaults.
vm::profile::StoredPlacement ToStored(const WindowPlacement& p) {
  vm::profile::StoredPlacement out;
  out.length = 44;
  out.flags = p.flags;
  out.showCmd = p.showCmd;
  out.minPosition = {p.minX, p.minY};
  out.maxPosition = {p.maxX, p.maxY};
  out.normalPosition = {p.left, p.top, p.right, p.bottom};
  return out;
}

WindowPlacement FromStored(const vm::profile::StoredPlacement& p) {
  WindowPlacement out;
  out.flags = p.flags;
  out.showCmd = p.showCmd;
  out.minX = p.minPosition.x;
  out.minY = p.minPosition.y;
  out.maxX = p.maxPosition.x;
  out.maxY = p.maxPosition.y;
  out.left = p.normalPosition.left;
  out.top = p.normalPosition.top;
  out.right = p.normalPosition.right;
  out.bottom = p.normalPosition.bottom;
  return out;
}

}  // namespace vm::ui
