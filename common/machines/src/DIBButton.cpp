/*
 * Shows a bitmap resource on an owner-drawn button. Sizing and drawing do nothing until a picture
 * has loaded.
 */
#include "common/machines/DIBButton.h"

#include <QPainter>

CDIBButton::CDIBButton(QWidget* parent) : vm::ui::OwnerDrawButton(parent) {}

int CDIBButton::LoadBitmap(int id) {
  // The old picture must go first: a loaded CDIBResource answers 1 without looking at the new id.
  picture_.Free();
  const int loaded = picture_.Load(id);
  update();
  return loaded;
}

void CDIBButton::SizeToContent() {
  if (!picture_.IsLoaded()) return;
  const QSize size(picture_.Width(), picture_.Height());
  SetPreferredSize(size);
  resize(size);
}

const std::vector<DibPaletteEntry>* CDIBButton::GetPalette() const {
  return picture_.HasPalette() ? &picture_.Palette() : nullptr;
}

void CDIBButton::DrawItem(QPainter& painter, const QRect& rect, const vm::ui::DrawItemState&) {
  if (!picture_.IsLoaded()) return;
  picture_.Draw(painter, rect, QRect(0, 0, picture_.Width(), picture_.Height()));
}
