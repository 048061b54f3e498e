#pragma once
// The program's tool bars: a bar pushed to the far edge of its dock site starts a new row, and
// a double click on a button counts as two presses. CWndOutputs and CWndInputs hold one button
// per configured output or input that has a tool-bar image.
#include <QToolBar>

#include "VELDMARK/shell/MainFrame.h"
#include "VELDMARK/shell/controls/ToolBarRedock.h"
#include "platform/ui/Window.h"

class CMainFrame;
namespace veld {
struct CtlCore;
}

class CMyToolBar : public QToolBar, public vm::ui::Window {
 public:
  explicit CMyToolBar(QWidget* parent = nullptr);
  QWidget* Widget() override { return this; }

  // Re-docks the bar on a new row of its dock site when x (top, bottom) or y (left, right) is at
  // or beyond the site's width (height) minus 5; 1 when it did.
  int RedockIfBeyondEdge(int x, int y);
  DockSide Side() const;

 protected:
  void moveEvent(QMoveEvent* event) override;

 private:
  bool redocking_ = false;
};

class CWndIoBar : public CMyToolBar {
 public:
  // The button of output (input) n of the core's map, null when it has none.
  QAction* Button(int n) const;
  int ButtonCount() const;

 protected:
  // Makes the bar on the frame: one button per output (input) whose image index is 0 or more,
  // with command first + n; 1, or 0 when the bar cannot be made.
  int CreateIoBar(CMainFrame& frame, const veld::CtlCore* core, bool output);

 private:
  int first_ = 0;
  int commands_ = 0;  // the commands first_ .. first_ + commands_ - 1 are the bar's
};

class CWndOutputs : public CWndIoBar {
 public:
  int Create(CMainFrame& frame, const veld::CtlCore* core) { return CreateIoBar(frame, core, true); }
};

// An input cannot be pressed: its buttons only show the input's state.
class CWndInputs : public CWndIoBar {
 public:
  int Create(CMainFrame& frame, const veld::CtlCore* core) { return CreateIoBar(frame, core, false); }
};
