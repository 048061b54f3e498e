#pragma once
// The verify window: CVerifyFrame is the docking bar (id 59402, "Verify"), CVerifyViewParent the
// button-bar window in it with the verify toolbar (resource 251), and CVerifyView the view that
// shows the recording played by its VerifyViewModel.
#include <atomic>
#include <memory>

#include <QImage>

#include "VELDMARK/shell/MainFrame.h"
#include "VELDMARK/widgets/CDockFloat.h"
#include "VELDMARK/shell/controls/CWndBtnBarChild.h"
#include "VELDMARK/shell/verify/VerifyViewModel.h"

class QPainter;

namespace veld {
struct CtlCore;
}

// Ids of the verify window.
inline constexpr int kVerifyBarId = 59402;
inline constexpr int kVerifyViewId = 18;
inline constexpr int kVerifyToolBar = 251;
inline constexpr int kVerifyTipId = 32860;
enum VerifyCommand : int {
  kCmdVerifySolid = 32801,
  kCmdVerifyCenterline = 32802,
  kCmdVerifySetup = 32816,
  kCmdVerifyRedraw = 32821,
  kCmdVerifyStopRedraw = 32822,
  kCmdVerifyReset = 32798,
  kCmdVerifyFaster = 33589,
  kCmdVerifySlower = 33591,
  kCmdVerifyTiltDown = 33500,
  kCmdVerifyTiltUp = 33501,
  kCmdVerifyRotateCcw = 33502,
  kCmdVerifyRotateCw = 33503,
  kCmdVerifyZoomIn = 33601,
  kCmdVerifyZoomOut = 33603,
  kCmdBarDockable = 32884,
  kCmdBarHide = 32872,
};

// The verify strings, toolbar and button pictures in the program's resources (once).
void RegisterVerifyResources();

class CVerifyView : public CDockFloatWnd, public veld::VerifyViewWindow {
 public:
  explicit CVerifyView(veld::CtlCore* core, QWidget* parent = nullptr);
  ~CVerifyView() override;

  // The view over the rectangle; false (message 2192 shown) when it cannot be made.
  bool Create(veld::CtlCore* core, QWidget* parent, const QRect& rect);
  // The commands of the view; false for an id it does not handle.
  bool OnCommand(int id);
  bool CommandEnabled(int id) const;
  bool CommandChecked(int id) const;

  veld::VerifyViewModel& Model() { return *model_; }
  // The view's current picture: the player's bitmap and the progress strip.
  QImage Picture();

  // VerifyViewWindow
  veld::VerifyRect ClientRect() override;
  std::unique_ptr<veld::VerifyCanvas> CreateCanvas(int width, int height) override;
  void Invalidate(const veld::VerifyRect& rect) override;
  void PostRestart() override;
  bool IsWindowVisible() override { return isVisible(); }
  void ProgressChanged() override;

  // The painter of the paint in progress (null outside paint).
  QPainter* PaintTarget() const { return paintTarget_; }

  // The one view while it exists.
  static CVerifyView* Instance();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void PaintStrip(QPainter& painter);

  std::unique_ptr<veld::VerifyViewModel> model_;
  QPainter* paintTarget_ = nullptr;
  std::atomic<int> width_{0};
  std::atomic<int> height_{0};
  std::atomic<bool> restartPosted_{false};
};

class CVerifyViewParent : public CWndBtnBarChild {
 public:
  CVerifyViewParent(veld::CtlCore* core, QWidget* parent);
  CVerifyView* View() const { return view_; }

 protected:
  QWidget* CreateContent(const QRect& area) override;

 private:
  veld::CtlCore* core_;
  CVerifyView* view_ = nullptr;
};

class CVerifyFrame : public CDockFloat {
 public:
  explicit CVerifyFrame(CMainFrame& frame);
  // Makes the button-bar window with the view and puts it in the bar; 0 when it fails.
  int Create();
  CVerifyViewParent* Parent() const { return parent_; }
  CVerifyView* View() const { return parent_ != nullptr ? parent_->View() : nullptr; }

 private:
  CMainFrame& frame_;  // the program's frame this bar docks into
  CVerifyViewParent* parent_ = nullptr;
};
