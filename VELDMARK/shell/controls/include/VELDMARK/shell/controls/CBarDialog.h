#pragma once
// A modeless dialog that docks to one side of its parent: on each layout of the parent it takes
// its own width (left, right) or height (top, bottom) of the parent's remaining area, never
// more than that area, and draws a line along the side that faces the rest.
#include <QRect>

#include "VELDMARK/shell/controls/BarDockLayout.h"
#include "platform/ui/Dialog.h"

class CBarDialog : public vm::ui::Dialog {
 public:
  explicit CBarDialog(vm::ui::DialogModel& model, QWidget* parent = nullptr);

  // Stores the dock code and makes the dialog a child of the parent, with the size it has now;
  // 1, or 0 without a parent.
  int CreateBar(int templateId, QWidget* parent, int dockCode);
  int DockCode() const { return dockCode_; }
  int TemplateId() const { return templateId_; }
  // The width and height taken when it was created.
  QSize OwnSize() const { return QSize(width_, height_); }
  // The object deletes itself once its window is closed.
  void SetAutoDelete(bool on);

  // Lays out the visible bar dialogs of a parent, in creation order, over its remaining area;
  // answers what is left of it.
  static QRect RepositionBars(QWidget* parent, QRect remaining);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int dockCode_ = kDockNone;
  int templateId_ = 0;
  int width_ = 0;
  int height_ = 0;
};
