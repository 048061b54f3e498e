// The plain rules of the custom controls: label looks, docked dialog bars, tool-bar re-docking.
#include "VELDMARK/shell/controls/BarDockLayout.h"
#include "VELDMARK/shell/controls/LabelStyle.h"
#include "VELDMARK/shell/controls/ToolBarRedock.h"

#include <algorithm>

// When several frame bits are set, raised wins over sunken and sunken over black. Alignment bits
// that match neither centred nor right, such as 0x100, give left.
LabelLook ResolveLabelLook(std::uint32_t style, std::int64_t background, std::int64_t text) {
  LabelLook look;
  if ((style & kLabelRaised) != 0) {
    look.frame = LabelLook::Frame::Raised;
  } else if ((style & kLabelSunken) != 0) {
    look.frame = LabelLook::Frame::Sunken;
  } else if ((style & kLabelBlackFrame) != 0) {
    look.frame = LabelLook::Frame::Black;
  }
  switch (style & kLabelAlignMask) {
    case kLabelCentred: look.align = LabelLook::Align::Centre; break;
    case kLabelRight: look.align = LabelLook::Align::Right; break;
    default: look.align = LabelLook::Align::Left; break;
  }
  const bool own = (style & kLabelOwnColours) != 0;
  // An own colour needs both the style bit and a colour other than kNoColour. Style 0x1010 with
  // background -1 therefore falls back to the window colour, and the text is decided separately.
  if (own && background != kNoColour) {
    look.background = LabelLook::Colour::Own;
    look.backgroundRef = static_cast<std::uint32_t>(background);
  } else {
    look.background = (style & kLabelWindowBackground) != 0 ? LabelLook::Colour::Window : LabelLook::Colour::ButtonFace;
  }
  if (own && text != kNoColour) {
    look.text = LabelLook::Colour::Own;
    look.textRef = static_cast<std::uint32_t>(text);
  }
  return look;
}

bool PlaceDockedBar(int dockCode, int width, int height, PlacementRect& r, PlacementRect& bar) {
  // Limits the bar to what is left, and to 0 when the size is negative or nothing remains.
  const int w = std::max(0, std::min(width, r.right - r.left));
  const int h = std::max(0, std::min(height, r.bottom - r.top));
  switch (dockCode) {
    case kDockLeft:
      // The bar takes the full remaining height and is set before r shrinks, as it needs the old
      // edge. With r from 0 to 100, a left bar of 30 gets 0 to 30; a right bar of 90 after it gets
      // only 30 to 100.
      bar = {r.left, r.top, r.left + w, r.bottom};
      r.left += w;
      return true;
    case kDockTop:
      bar = {r.left, r.top, r.right, r.top + h};
      r.top += h;
      return true;
    case kDockRight:
      bar = {r.right - w, r.top, r.right, r.bottom};
      r.right -= w;
      return true;
    case kDockBottom:
      bar = {r.left, r.bottom - h, r.right, r.bottom};
      r.bottom -= h;
      return true;
    default:
      return false;
  }
}

// Only the coordinate along the bar's row counts. With a site 800 wide, a top bar redocks from x
// 795 on, but not at 794.
bool NeedsRedock(DockSide side, int x, int y, int siteWidth, int siteHeight) {
  switch (side) {
    case DockSide::Top:
    case DockSide::Bottom:
      return x >= siteWidth - 5;
    case DockSide::Left:
    case DockSide::Right:
      return y >= siteHeight - 5;
    case DockSide::Floating:
      return false;
  }
  return false;
}
