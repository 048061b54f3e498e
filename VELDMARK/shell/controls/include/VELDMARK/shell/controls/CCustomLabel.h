#pragma once
// A label with a frame and colours of its own (style bits in LabelStyle.h).
#include <cstdint>

#include "VELDMARK/shell/controls/LabelStyle.h"
#include "platform/ui/OwnerDraw.h"

class CCustomLabel : public vm::ui::OwnerDrawButton {
 public:
  explicit CCustomLabel(QWidget* parent = nullptr);
  // Takes the place of the dialog's control of that id with the style; false when there is none.
  bool SubclassWithStyle(QWidget* dialog, int controlId, std::uint32_t style);
  void SetStyle(std::uint32_t style) { style_ = style; update(); }
  // Colour references; -1 for none.
  void SetColors(std::int64_t background, std::int64_t text);
  std::uint32_t Style() const { return style_; }
  LabelLook Look() const { return ResolveLabelLook(style_, background_, text_); }

 protected:
  void DrawItem(QPainter& painter, const QRect& rect, const vm::ui::DrawItemState& state) override;

 private:
  std::uint32_t style_ = 0;
  std::int64_t background_ = kNoColour;
  std::int64_t text_ = kNoColour;
};
