#pragma once
// Owner-drawn controls: widgets whose whole face is painted by their owner.
#include <QAbstractButton>
#include <QWidget>

#include <functional>

namespace vm::ui {

// The state a button is drawn in.
struct DrawItemState {
  bool pressed = false;
  bool checked = false;
  bool hover = false;
  bool focus = false;
  bool enabled = true;
};

// A plain area painted by a drawing routine (the routine, or an override of DrawItem).
class OwnerDrawWidget : public QWidget {
 public:
  using Painter = std::function<void(QPainter&, const QRect&)>;
  explicit OwnerDrawWidget(QWidget* parent = nullptr) : QWidget(parent) {}
  void SetPainter(Painter painter) {
    painter_ = std::move(painter);
    update();
  }

 protected:
  virtual void DrawItem(QPainter& painter, const QRect& rect);
  void paintEvent(QPaintEvent* event) override;

 private:
  Painter painter_;
};

// A push button whose face the owner draws in each state.
class OwnerDrawButton : public QAbstractButton {
 public:
  using Painter = std::function<void(QPainter&, const QRect&, const DrawItemState&)>;
  explicit OwnerDrawButton(QWidget* parent = nullptr);
  void SetPainter(Painter painter) {
    painter_ = std::move(painter);
    update();
  }
  void SetPreferredSize(QSize size) { preferred_ = size; updateGeometry(); }
  QSize sizeHint() const override { return preferred_; }
  DrawItemState CurrentState() const;

 protected:
  virtual void DrawItem(QPainter& painter, const QRect& rect, const DrawItemState& state);
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  Painter painter_;
  QSize preferred_{75, 23};
  bool hover_ = false;
};

}  // namespace vm::ui
