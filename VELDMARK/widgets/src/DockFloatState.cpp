/*
 * Keeps a bar's shown state and free position, and turns a saved placement into a plan for the
 * caller to carry out. dockable_ decides which flag counts: visible_ for a dockable bar,
 * frameShown_ for a free one.
 */
#include "VELDMARK/widgets/DockFloatState.h"

bool DockFloatState::Show(bool show) {
  const bool now = dockable_ ? visible_ : frameShown_;
  if (now == show) return false;
  if (!dockable_) frameShown_ = show;
  visible_ = show;
  return true;
}

FloatPlacement DockFloatState::Record(const PlacementRect& content, int dockBarId,
                                      const std::optional<PlacementRect>& frameRect) {
  // A dockable bar leaves freeRect_ alone, so its last free position is still saved.
  if (!dockable_ && frameRect) freeRect_ = *frameRect;
  FloatPlacement p;
  p.content = content;
  p.dockBarId = dockBarId;
  p.freeRect = freeRect_;
  p.dockable = dockable_ ? 1 : 0;
  p.visible = (dockable_ ? visible_ : frameShown_) ? 1 : 0;
  return p;
}

DockFloatState::LoadPlan DockFloatState::PlanLoad(const std::optional<FloatPlacement>& record,
                                                  const std::function<bool(int)>& hasDockBar) {
  LoadPlan plan;
  if (!record) {
    plan.result = 0;
    plan.dockAt = kDockBarTop;
    return plan;
  }
  const FloatPlacement& p = *record;
  plan.resize = true;
  plan.width = p.content.right - p.content.left;
  plan.height = p.content.bottom - p.content.top;
  // A saved dock bar that cannot be found becomes the left one; id 0 leaves dockAt at its default.
  if (p.dockBarId != 0) plan.dockAt = hasDockBar && hasDockBar(p.dockBarId) ? p.dockBarId : kDockBarLeft;
  freeRect_ = p.freeRect;
  const bool savedDockable = p.dockable != 0;
  plan.hidden = p.visible == 0;
  if (!savedDockable) {
    // A bar that is already free only needs its frame moved.
    plan.then = dockable_ ? LoadPlan::Then::MakeFree : LoadPlan::Then::MoveFrame;
  } else if (!dockable_) {
    plan.then = LoadPlan::Then::MakeDockable;
  }
  return plan;
}
