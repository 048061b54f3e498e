#pragma once
// A bar's content window with a row of buttons along its top (27 pixels high) and a content
// window below it. Commands of the buttons reach this window's own handlers first, then the
// content window.
#include <functional>
#include <map>

#include <QPointer>
#include <QRect>

#include "VELDMARK/widgets/CDockFloatWnd.h"

class QToolBar;

// A tool-bar resource ("TOOLBAR" in the resource bundle, with the picture strip "BITMAP" of the
// same id), little-endian: u16 version (1), u16 button width, u16 button height, u16 count, then
// count u16 command ids (0 for a separator).
struct ToolBarResource {
  int width = 0;
  int height = 0;
  std::vector<int> commands;
};
bool ReadToolBarResource(int id, ToolBarResource& resource);

class CWndBtnBarChild : public CDockFloatWnd {
 public:
  static constexpr int kBarHeight = 27;

  explicit CWndBtnBarChild(QWidget* parent = nullptr);
  // Builds the button bar, then the content (CreateContent) below it; false when either fails.
  bool Create();
  // The buttons of a tool-bar resource; false when it cannot be read.
  bool LoadButtons(int toolBarId);
  QToolBar* ButtonBar() const { return buttons_; }
  QWidget* ContentWindow() const { return content_; }
  int BarHeight() const { return barHeight_; }
  // A command handler of this window (runs before the content window's).
  void OnCommand(int id, std::function<void()> handler) { handlers_[id] = std::move(handler); }
  // Routes a command: own handlers, then the content window; true when someone handled it.
  bool RouteCommand(int id);

 protected:
  // Makes the content window over the area below the button bar; null when it fails.
  virtual QWidget* CreateContent(const QRect& area) = 0;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QToolBar* buttons_ = nullptr;
  QPointer<QWidget> content_;
  int barHeight_ = kBarHeight;
  std::map<int, std::function<void()>> handlers_;
};
