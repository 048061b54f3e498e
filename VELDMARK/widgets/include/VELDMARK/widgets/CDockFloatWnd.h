#pragma once
// The base of a docking bar's content window: tool tips for its child controls (the part of a
// control's string after the first line break), their prompts in the status bar, the four-way
// cursor while Ctrl is held, and a Ctrl-drag that moves the bar.
#include <string>

#include <QWidget>

#include "platform/ui/Window.h"

class CDockFloat;

class CDockFloatWnd : public QWidget, public vm::ui::Window {
 public:
  explicit CDockFloatWnd(QWidget* parent = nullptr);
  QWidget* Widget() override { return this; }

  // The bar that holds this window (set by CDockFloat::CreateBar), or null.
  CDockFloat* Bar() const;
  bool TipShown() const { return tipShown_; }

  // The tool tip of a control id: the string after its first line break, at most 80 characters;
  // empty when the id has no string.
  static std::string ToolTipOf(int id);
  // The idle pass: the cursor by the Ctrl key, and the status bar's idle text once the pointer
  // left the control whose tip was shown. It asks the display server nothing (IdleInput.h).
  void OnBarIdle();

 protected:
  bool event(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool tipShown_ = false;
};

// Where the main window's status messages go (the frame while it exists).
vm::ui::WindowHandle MainWindowHandle();
