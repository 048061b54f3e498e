#pragma once
// The "Verify Setup" sheet on the toolkit: the three pages' controls, each page's preview with
// its tilt and rotation bars, and the sheet shown modally (no Apply button).
#include <QWidget>

#include "VELDMARK/shell/verify/VerifySetup.h"

namespace veld {

// Shows the sheet on its start page; true when OK ended it.
bool RunVerifySetupSheet(CDlgVerSetup& sheet, QWidget* parent);

// The preview of a page: an owner-drawn button showing the sheet's preview player; the mouse
// turns, tilts and zooms through the page.
class CVerPreviewButton : public QWidget, public VerifyPlayerHost {
 public:
  static constexpr int kWidth = 200;
  static constexpr int kHeight = 150;
  CVerPreviewButton(CPropVerifyBase& page, QWidget* parent);

  VerifyRect ClientRect() override { return {0, 0, width(), height()}; }
  std::unique_ptr<VerifyCanvas> CreateCanvas(int width, int height) override;
  void Invalidate(const VerifyRect&) override { update(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override { mousePressEvent(event); }
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  CPropVerifyBase& page_;
  QPainter* painter_ = nullptr;
};

}  // namespace veld
