#pragma once
// The "Machine Info" window: a grid of labelled values, the part time and the program lines
// around the current one, drawn from a MachineInfoModel that the information manager feeds.
// CMachineInfoBar is its docking bar (59401).
#include <array>
#include <atomic>
#include <memory>
#include <string>

#include <QColor>
#include <QFont>

#include "VELDMARK/shell/MainFrame.h"
#include "VELDMARK/widgets/CDockFloat.h"
#include "VELDMARK/shell/displays/CWndListView.h"
#include "VELDMARK/shell/displays/MachineInfoModel.h"

namespace veld {
struct CtlCore;
}
class CInfoManager;

inline constexpr int kMachineInfoBarId = 59401;

// The labels of the view, split once for the program; the first split that finds fewer than
// eight shows "Invalid MachineInfo Desc Rsrc".
const std::array<std::string, kInfoCells>& MachineInfoLabels();

class CMachineInfoView : public CWndListView {
 public:
  CMachineInfoView(veld::CtlCore* core, QWidget* parent = nullptr);
  // Unregisters from the manager first: no call of the poller's thread reaches a dying view.
  ~CMachineInfoView() override;

  // Registers the view's model with the manager over the core.
  void Register(CInfoManager& manager);
  MachineInfoModel& Model() { return model_; }
  // The three program-line texts as last drawn.
  const std::array<std::string, kInfoLineSlots>& DrawnLines() const { return drawnLines_; }
  // The tool-tip command of a point of the client area.
  int TipIdAt(const QPoint& point) const;
  QRect CellRect(int cell) const;

 protected:
  void BeginPaintRows(QPainter& painter) override;
  void DrawRow(QPainter& painter, const QRect& rect, int row) override;
  void EndPaintRows(QPainter& painter) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool event(QEvent* event) override;

 private:
  int ColumnStart(int column) const;
  void RedrawPending();

  veld::CtlCore* core_;
  MachineInfoModel model_;
  CInfoManager* manager_ = nullptr;
  QFont font_;
  QColor text_;
  QColor light_;
  QColor shadow_;
  std::array<std::string, kInfoLineSlots> drawnLines_;
  bool running_ = false;
  // Cells waiting to be redrawn, one bit each (the poller's thread sets them).
  std::shared_ptr<std::atomic<std::uint32_t>> pending_;
};

class CMachineInfoBar : public CDockFloat {
 public:
  explicit CMachineInfoBar(CMainFrame& frame);
  // Makes the view, registers it with the manager and puts it in the bar; 0 when the bar cannot
  // be made (the view is then destroyed).
  int CreateInfoBar(CInfoManager& manager);
  CMachineInfoView* View() const { return view_; }

 private:
  CMainFrame& frame_;  // the program's frame this bar docks into
  CMachineInfoView* view_ = nullptr;
};
