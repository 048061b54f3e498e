#pragma once
// A machine-panel push button with an 18 x 18 picture. The parent hears every change of its
// pressed state (message 1231: wParam the control id, lParam pressed) and gets the command only
// when the button is released with the pointer inside.
#include <QImage>

#include "VELDMARK/widgets/PressTracker.h"
#include "platform/ui/OwnerDraw.h"

class CJogBtn : public vm::ui::OwnerDrawButton {
 public:
  static constexpr int kPictureSize = 18;

  explicit CJogBtn(QWidget* parent = nullptr);
  // Takes the place of the dialog's control (a null dialog: just takes the id) and loads the
  // picture; 1, or 0 when the dialog has no such control.
  int SubclassWithBitmap(int controlId, QWidget* dialog, int bitmapId);
  // 1 when the state changed: the button shows it and the parent gets message 1231.
  int SetPressed(bool pressed);
  // Lit (the picture inverted); repaints only on a change.
  void SetActive(bool lit);
  void SetDisabledLook(bool disabled);

  bool Pressed() const { return pressed_; }
  bool Lit() const { return lit_; }
  const PressTracker& Tracker() const { return tracker_; }
  const QImage& Picture() const { return picture_; }

 protected:
  void DrawItem(QPainter& painter, const QRect& rect, const vm::ui::DrawItemState& state) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  PressTracker tracker_;
  QImage picture_;
  bool disabledLook_ = false;
  bool pressed_ = false;
  bool lit_ = false;
};

// The mouse rule of the program's push buttons on any owner-drawn button: press, track, and
// release inside to send the command.
void PressDown(vm::ui::OwnerDrawButton& button, PressTracker& tracker);
void PressMove(vm::ui::OwnerDrawButton& button, PressTracker& tracker, const QPoint& local);
// True when the command was sent.
bool PressUp(vm::ui::OwnerDrawButton& button, PressTracker& tracker);
