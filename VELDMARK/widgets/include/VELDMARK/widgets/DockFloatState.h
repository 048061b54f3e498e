#pragma once
// The dockable/free state of a docking bar without its windows: what MakeFree, MakeDockable,
// ShowBar and a saved placement do to it, and what loading a placement asks the bar to do.
#include <cstdint>
#include <functional>
#include <optional>

#include "VELDMARK/widgets/FloatPlacement.h"

class DockFloatState {
 public:
  // A free frame may be resized.
  static constexpr std::uint16_t kResizable = 0x1;
  // The bar can be dragged without holding Ctrl.
  static constexpr std::uint16_t kDragWithoutCtrl = 0x2;

  explicit DockFloatState(std::uint16_t options = 0) : options_(options) {}

  std::uint16_t Options() const { return options_; }
  bool Dockable() const { return dockable_; }
  // The bar's own visible flag (meant to be shown while dockable).
  bool Visible() const { return visible_; }
  // The free frame's shown flag (while free).
  bool FrameShown() const { return frameShown_; }
  const PlacementRect& FreeRect() const { return freeRect_; }
  void SetFreeRect(const PlacementRect& rect) { freeRect_ = rect; }
  bool FreeRectEmpty() const { return freeRect_.right <= freeRect_.left || freeRect_.bottom <= freeRect_.top; }
  int MarginX() const { return marginX_; }
  int MarginY() const { return marginY_; }

  void Created(std::uint16_t options) {
    options_ = options;
    visible_ = true;
  }
  // The free frame now holds the content (shown unless hidden).
  void BecameFree(bool hidden) {
    dockable_ = false;
    frameShown_ = !hidden;
  }
  // The content is back in the bar; the frame's last rectangle is kept for the next MakeFree.
  void BecameDockable(bool hidden, const PlacementRect& frameRect) {
    freeRect_ = frameRect;
    dockable_ = true;
    frameShown_ = false;
    visible_ = !hidden;
  }
  // Whether showing or hiding changes anything; then the flags follow.
  bool Show(bool show);
  // The free frame was closed with "&Hide".
  void FrameClosed() { frameShown_ = false; }

  // The record to save; the free rectangle is refreshed from the frame while free.
  FloatPlacement Record(const PlacementRect& content, int dockBarId, const std::optional<PlacementRect>& frameRect);

  // What loading a saved record asks of the bar.
  struct LoadPlan {
    enum class Then { Nothing, MakeFree, MoveFrame, MakeDockable };
    int result = 1;      // 0 when the record was missing or malformed
    int dockAt = 0;      // the dock bar to dock in, 0 for none
    bool resize = false;  // resize the content to width x height (not moved)
    int width = 0;
    int height = 0;
    Then then = Then::Nothing;
    bool hidden = false;
  };
  // Plans the load of a record (empty: missing or malformed); a saved dock bar that the frame
  // lacks becomes the left one. The saved free rectangle is taken over.
  LoadPlan PlanLoad(const std::optional<FloatPlacement>& record, const std::function<bool(int)>& hasDockBar);

 private:
  std::uint16_t options_;
  bool dockable_ = true;
  bool visible_ = false;
  bool frameShown_ = false;
  PlacementRect freeRect_;
  int marginX_ = 1;
  int marginY_ = 1;
};
