// The main frame's print preview mode.
#include "VELDMARK/shell/CCustomStatBar.h"
#include "VELDMARK/shell/MainFrame.h"

#include <QToolBar>

#include <cstdio>

#include "platform/ui/Window.h"

namespace frame_preview_detail {

// The pane tips of the preview panes (the tip strings are the main panes' table).
const std::vector<std::pair<int, int>> kPreviewTips = {{kPanePages, 3108}, {kPaneClock, 3106}};

}  // namespace frame_preview_detail

void CMainFrame::ShowBottomBar(FrameBar bar, bool show) {
  vm::ui::Window* window = GetBar(bar);
  QWidget* widget = window != nullptr ? window->Widget() : nullptr;
  if (widget == nullptr) return;
  // A bottom bar sits in a tool-bar holder of its own: the holder goes with it.
  if (auto* holder = qobject_cast<QToolBar*>(widget->parentWidget())) widget = holder;
  widget->setVisible(show);
}

void CMainFrame::EnterPrintPreview(int pages) {
  if (!inPrintPreview_) {
    inPrintPreview_ = true;
    ShowBottomBar(FrameBar::Message, false);
    ShowBottomBar(FrameBar::MachineStatus, false);
    statusBar_->SetIndicatorsEx({{kPaneMessage, 0}, {kPanePages, 13}, {kPaneClock, 8}},
                                frame_preview_detail::kPreviewTips);
  }
  char text[32];
  std::snprintf(text, sizeof text, " %d %s", pages, pages == 1 ? "Page" : "Pages");
  SetPaneText(PaneIndex(kPanePages), text);
  UpdateCommandStates();
}

void CMainFrame::LeavePrintPreview() {
  if (!inPrintPreview_) return;
  inPrintPreview_ = false;
  SetMainPanes();
  ShowBottomBar(FrameBar::Message, true);
  ShowBottomBar(FrameBar::MachineStatus, true);
  UpdateCommandStates();
}
