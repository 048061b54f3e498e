#pragma once
// A picture button with a normal, a pressed and a checked (lit) picture. It tracks the mouse as
// CJogBtn does; with style 0x2 the parent hears its pressed changes (message 1231).
#include <cstdint>

#include <QImage>

#include "VELDMARK/widgets/PressTracker.h"
#include "platform/ui/OwnerDraw.h"

inline constexpr std::uint16_t kCheckTransparent = 0x1;  // navy (0x800000) left out
inline constexpr std::uint16_t kCheckNotifyPressed = 0x2;
inline constexpr std::uint16_t kCheckStandardCursor = 0x4;
inline constexpr std::uint16_t kCheckStretch = 0x8;

class CODCheckBox : public vm::ui::OwnerDrawButton {
 public:
  explicit CODCheckBox(QWidget* parent = nullptr);
  // Takes the place of the dialog's control (a null dialog: just takes the id), loads the
  // pictures (a checked id of 0: none) and, unless style 0x8, takes the normal picture's size;
  // 1, or 0 when the dialog has no such control.
  int SubclassWithBitmaps(int controlId, QWidget* dialog, int normalId, int pressedId, int checkedId,
                          std::uint16_t style);
  int SetPressed(bool pressed);
  void SetCheck(bool checked);
  bool Pressed() const { return pressed_; }
  bool Checked() const { return checked_; }
  std::uint16_t Style() const { return style_; }
  int BitmapWidth() const { return bitmapWidth_; }
  int BitmapHeight() const { return bitmapHeight_; }
  // The picture drawn now: pressed while held, else checked when checked, else normal.
  const QImage& CurrentPicture() const;

 protected:
  void DrawItem(QPainter& painter, const QRect& rect, const vm::ui::DrawItemState& state) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  PressTracker tracker_;
  QImage normal_;
  QImage pressedPicture_;
  QImage checkedPicture_;
  std::uint16_t style_ = 0;
  bool pressed_ = false;
  bool checked_ = false;
  int bitmapWidth_ = 0;
  int bitmapHeight_ = 0;
};
