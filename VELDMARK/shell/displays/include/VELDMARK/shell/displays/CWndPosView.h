#pragma once
// The position display: one framed row per axis with the axis letter, its position in work
// coordinates and the unit, in a fixed-pitch font so that a changed character is redrawn alone.
// The view owns the program's status poller (StatusPoller). CWndPos is its docking bar (59400).
#include <atomic>
#include <cstdint>
#include <memory>

#include <QColor>
#include <QFont>

#include "VELDMARK/shell/MainFrame.h"
#include "VELDMARK/widgets/CDockFloat.h"
#include "VELDMARK/shell/displays/CWndListView.h"
#include "VELDMARK/shell/displays/PosRows.h"
#include "VELDMARK/shell/displays/StatusPoller.h"

namespace veld {
struct CtlCore;
}
class PosViewClient;
struct PosClientLink;

inline constexpr int kPosBarId = 59400;
inline constexpr int kIdsPosition = 2198;
inline constexpr int kPosTipId = 32856;
inline constexpr int kCmdSetPosition = 32784;
inline constexpr int kCmdGotoPosition = 32786;

class CWndPosView : public CWndListView {
 public:
  // width: `PosDispWidth` (clamped to 10 ... 15).
  CWndPosView(veld::CtlCore* core, int width, QWidget* parent = nullptr);
  ~CWndPosView() override;

  // Makes the window, registers with the core's position publisher and starts the poll thread;
  // 0 when the window or the registration fails.
  int CreatePosView();
  // Stops the poll thread: 1 once it stopped, 0 after timeoutMs without (the UI thread handles
  // its messages meanwhile).
  int StopPolling(unsigned timeoutMs);

  int Width() const { return rows_ != nullptr ? rows_->Width() : 0; }
  std::string RowText(int row) const { return posRows_->Row(row); }
  StatusPoller* Poller() const { return poller_.get(); }
  bool Registered() const { return client_ != nullptr; }
  // The cell of a character in client coordinates.
  QRect CellRect(int row, int column) const;
  int CharWidth() const { return charWidth_; }
  // Cells invalidated since the last call (what a redraw after a change covered).
  std::vector<PosCell> TakeRedrawnCells();
  // Where the status poller's inputs and outputs refresh goes (the main frame's bars by default).
  void SetBarWindows(vm::ui::WindowHandle inputs, vm::ui::WindowHandle outputs);

 protected:
  void BeginPaintRows(QPainter& painter) override;
  void DrawRow(QPainter& painter, const QRect& rect, int row) override;
  void EndPaintRows(QPainter& painter) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void MakeFont(int height);
  void RedrawInvalidCells();

  veld::CtlCore* core_;
  std::shared_ptr<PosRows> posRows_;
  PosRows* rows_;
  PosViewClient* client_ = nullptr;  // owned by the publisher once registered
  std::shared_ptr<PosClientLink> link_;
  std::unique_ptr<StatusPoller> poller_;
  std::shared_ptr<std::atomic<bool>> visible_;
  QFont font_;
  QColor textColour_;
  bool hasFont_ = false;
  int fontHeight_ = -1;
  int charWidth_ = 8;
  std::vector<PosCell> redrawn_;
  std::atomic<vm::ui::WindowHandle> inputsBar_{0};
  std::atomic<vm::ui::WindowHandle> outputsBar_{0};
  int idleHandler_ = 0;  // wakes the resting poller after the program did something
  std::uint64_t seenActivity_ = 0;
};

class CWndPos : public CDockFloat {
 public:
  explicit CWndPos(CMainFrame& frame);
  // Makes the view and the bar around it; 0 (nothing kept) when either fails.
  int CreateView();
  CWndPosView* View() const { return view_; }

 private:
  CMainFrame& frame_;  // the program's frame this bar docks into
  CWndPosView* view_ = nullptr;
};
