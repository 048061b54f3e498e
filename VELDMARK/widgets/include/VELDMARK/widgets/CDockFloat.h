#pragma once
// A docking bar of the main frame that hosts one content window. It is dockable (the content
// sits in the bar, which docks on any side of the frame or floats with the toolkit's docking) or
// free (the content moves into a CFloatFrame of its own that never docks). Its placement is kept
// as one line of profile section "FloatWindow" under the bar's set name.
#include <cstdint>
#include <string>

#include <QPointer>
#include <QWidget>

#include "VELDMARK/widgets/DockFloatState.h"
#include "VELDMARK/widgets/MainWindow.h"
#include "platform/ui/DockBar.h"
#include "platform/ui/Frame.h"

class CFloatFrame;

class CDockFloat : public vm::ui::DockBar, public FrameLayoutBar {
 public:
  explicit CDockFloat(vm::ui::MainFrame& frame);
  ~CDockFloat() override;

  // Takes the content into the bar (at the margins) and docks the bar at the top of the frame;
  // 0 when the bar cannot be made.
  virtual int CreateBar(QWidget* content, int id, std::uint16_t options);
  // Shows or hides the bar (free: its frame); 1.
  virtual int ShowBar(bool show);
  // Free bar only: the content goes back into the bar; 1, or 0 when the bar is not free.
  virtual int MakeDockable(bool hidden);
  // Dockable bar only: the content moves into a new free frame; 0 (and string 2156 shown) when
  // the frame cannot be made, or when the bar is free already.
  virtual int MakeFree(bool hidden);
  // Saves or loads the placement record under the name; 1, or 0 when loading found no record
  // (the bar is then docked at the top).
  virtual int SerializePlacement(bool save, const std::string& name);
  void SerializeBarLayout(const std::string& setName, bool save) override { SerializePlacement(save, setName); }

  // 0 without content; else whether the bar (dockable) or its free frame (free) is visible.
  int IsBarVisible() const;
  bool IsDockable() const { return state_.Dockable(); }
  QWidget* Content() const { return content_; }
  // The main frame while dockable, the free frame while free.
  QWidget* Holder() const;
  CFloatFrame* FreeFrame() const { return free_; }
  vm::ui::MainFrame& MainFrame() const { return frame_; }
  const DockFloatState& State() const { return state_; }
  // The size the bar asks for: the content grown by the margins on each side.
  QSize FixedLayoutSize() const;
  // The dock bar holding the bar (59419-59422), 0 when it floats or is free.
  int DockBarId() const;
  // Docks the bar in the dock bar of that id.
  void DockIn(int dockBarId);

  // A drag of the bar started, moved or ended in its content (Ctrl held, or option 0x2).
  void BeginDrag(const QPoint& globalPos);
  void DragTo(const QPoint& globalPos);
  void EndDrag();
  bool Dragging() const { return dragging_; }
  bool DragsWithoutCtrl() const { return (state_.Options() & DockFloatState::kDragWithoutCtrl) != 0; }

  // Called by the free frame.
  void FrameClosed() { state_.FrameClosed(); }

 protected:
  // A new free frame around nothing yet; null when it cannot be made.
  virtual CFloatFrame* NewFloatFrame(bool resizable);
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void FitClient();
  PlacementRect ContentScreenRect() const;
  void TellContent(bool shown);

  vm::ui::MainFrame& frame_;
  QWidget* client_ = nullptr;
  QPointer<QWidget> content_;
  QPointer<CFloatFrame> free_;
  DockFloatState state_;
  bool dragging_ = false;
  QPoint dragStart_;
  QPoint dragOrigin_;
};

// The small top-level frame of a free bar. Closing it hides it; it keeps itself on the screen.
class CFloatFrame : public QWidget {
 public:
  CFloatFrame(CDockFloat& bar, bool resizable);

  // Takes the content at the bar's margins and sizes itself around it.
  void Adopt(QWidget* content, int marginX, int marginY);
  QWidget* Content() const { return content_; }
  CDockFloat& Bar() const { return bar_; }
  bool Shown() const { return shown_; }
  void SetShown(bool shown) { shown_ = shown; }
  PlacementRect ScreenRect() const;
  void MoveTo(const PlacementRect& rect);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void KeepOnScreen();
  CDockFloat& bar_;
  QWidget* content_ = nullptr;
  bool shown_ = false;
  bool resizable_;
  bool correcting_ = false;
  QSize contentMargin_;
};

// The dock area of a dock bar id; the top for any other id.
Qt::DockWidgetArea DockAreaOf(int dockBarId);
