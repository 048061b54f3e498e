#pragma once
// A push button that shows a bitmap resource of the program: it loads the picture with its
// palette, sizes itself to it and draws it (copied as it is when the button has the picture's
// size, stretched otherwise). A picture that cannot be loaded leaves the button empty.
#include <vector>

#include "common/machines/DIBResource.h"
#include "platform/ui/OwnerDraw.h"

class CDIBButton : public vm::ui::OwnerDrawButton {
 public:
  explicit CDIBButton(QWidget* parent = nullptr);

  // 1 when the bitmap resource was loaded, else 0 (the button is then empty). A button holds one
  // picture: loading another releases the first.
  int LoadBitmap(int id);
  // The button takes the picture's size and keeps its top-left corner; nothing happens without a
  // picture.
  void SizeToContent();
  // The palette of the picture, null when there is no picture or it has none (true colour).
  const std::vector<DibPaletteEntry>* GetPalette() const;
  const CDIBResource& Picture() const { return picture_; }

 protected:
  void DrawItem(QPainter& painter, const QRect& rect, const vm::ui::DrawItemState& state) override;

 private:
  CDIBResource picture_;
};
