/*
 * The label keeps only its style and two colour references; each paint resolves them anew through
 * Look(), so a setter just stores and asks for a repaint. DrawItem then works inwards: frame,
 * background, text.
 */
#include "VELDMARK/shell/controls/CCustomLabel.h"

#include <QPainter>

#include "platform/ui/ControlId.h"
#include "platform/ui/Drawing.h"

CCustomLabel::CCustomLabel(QWidget* parent) : vm::ui::OwnerDrawButton(parent) { setFocusPolicy(Qt::NoFocus); }

// The style is stored before the replacement is tried, so it stays set even when the result is
// false.
bool CCustomLabel::SubclassWithStyle(QWidget* dialog, int controlId, std::uint32_t style) {
  style_ = style;
  return vm::ui::ReplaceControl(dialog, controlId, this);
}

void CCustomLabel::SetColors(std::int64_t background, std::int64_t text) {
  background_ = background;
  text_ = text;
  update();
}

void CCustomLabel::DrawItem(QPainter& painter, const QRect& rect, const vm::ui::DrawItemState&) {
  const vm::ui::DrawColors colors = vm::ui::SystemDrawColors(palette());
  const LabelLook look = Look();
  QRect inside = rect;
  switch (look.frame) {
    case LabelLook::Frame::Black:
      vm::ui::Draw3dRect(painter, rect, Qt::black, Qt::black);
      // The frame is one pixel thick, so background and text keep off it; without a frame they use
      // the full rectangle.
      inside.adjust(1, 1, -1, -1);
      break;
    case LabelLook::Frame::Sunken:
      // Sunken and raised differ only in the order of the shadow and highlight colours.
      vm::ui::Draw3dRect(painter, rect, colors.buttonShadow, colors.buttonHighlight);
      inside.adjust(1, 1, -1, -1);
      break;
    case LabelLook::Frame::Raised:
      vm::ui::Draw3dRect(painter, rect, colors.buttonHighlight, colors.buttonShadow);
      inside.adjust(1, 1, -1, -1);
      break;
    case LabelLook::Frame::None:
      break;
  }
  // Button face is the starting value and covers the ButtonFace case; Own and Window replace it.
  QColor background = colors.buttonFace;
  if (look.background == LabelLook::Colour::Own) background = vm::ui::FromColorRef(look.backgroundRef);
  if (look.background == LabelLook::Colour::Window) background = colors.window;
  // The background leaves the rightmost pixel of the interior alone.
  painter.fillRect(inside.adjusted(0, 0, -1, 0), background);
  painter.setPen(look.text == LabelLook::Colour::Own ? vm::ui::FromColorRef(look.textRef) : colors.buttonText);
  int align = Qt::AlignVCenter | Qt::TextSingleLine;
  align |= look.align == LabelLook::Align::Centre ? Qt::AlignHCenter
           : look.align == LabelLook::Align::Right ? Qt::AlignRight
                                                   : Qt::AlignLeft;
  // The text is aligned in the whole interior, including the column the background skips.
  painter.drawText(inside, align, text());
}
