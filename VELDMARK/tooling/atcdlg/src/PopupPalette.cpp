// The station palette's geometry and texts.
#include "VELDMARK/tooling/atcdlg/PopupPalette.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "VELDMARK/tooling/CATC.h"
#include "VELDMARK/tooling/ToolLibrary.h"

namespace veld {

namespace palette_detail {

// Lays out a pop-up grid of changer stations with a two-line caption beneath it, and supplies the
// caption's words. The constructor fixes the columns and rows; sizes, cells, caption area and hit
// test are all worked out from them, so a change to the cell pitch has to reach Width and Height
// as well. PaletteStationTool and PaletteCaption need the changer and the tool library, not the
// geometry.
constexpr int kMinColumns = 4;

// Cell pitch across and down.
constexpr int kPitchX = PaletteGeometry::kMargin + 2 * PaletteGeometry::kBorder + PaletteGeometry::kCellWidth + 2;
constexpr int kPitchY = PaletteGeometry::kCellHeight + 2 * PaletteGeometry::kBorder + PaletteGeometry::kMargin + 2;

}  // namespace palette_detail

using namespace palette_detail;

// Columns are the square root rounded down, but at least four, and rows round up: 6 stations give
// 4 by 2, 30 give 5 by 6. The minimum also keeps the divisor above zero without stations.
PaletteGeometry::PaletteGeometry(int stations, int textHeight)
    : m_nCount(std::max(stations, 0)),
      m_nColumns(std::max(kMinColumns, static_cast<int>(std::sqrt(static_cast<double>(m_nCount))))),
      m_nRows((m_nCount + m_nColumns - 1) / m_nColumns),
      m_cyText(textHeight) {}

int PaletteGeometry::Width() const { return kMargin + (kCellWidth + kMargin + 2 * kBorder + 2) * m_nColumns; }

int PaletteGeometry::Height() const {
  return (kCellHeight + kMargin + 2 * kBorder + 2) * m_nRows + 2 * (kMargin + m_cyText) + 4;
}

PaletteRect PaletteGeometry::Cell(int i) const {
  const int column = i % m_nColumns;
  const int row = i / m_nColumns;
  PaletteRect r;
  r.left = kMargin + column * kPitchX + 1;
  r.top = kMargin + row * kPitchY + 1;
  r.right = r.left + 2 * kBorder + kMargin + kCellWidth;
  r.bottom = r.top + kCellHeight + 2 * kBorder + kMargin;
  return r;
}

PaletteRect PaletteGeometry::Inner(int i) const {
  PaletteRect r = Cell(i);
  constexpr int kShrink = kBorder + 1;
  return {r.left + kShrink, r.top + kShrink, r.right - kShrink, r.bottom - kShrink};
}

PaletteRect PaletteGeometry::CaptionArea() const {
  // The index one past the grid falls in column 0 of the row below the last, where the caption
  // starts.
  const PaletteRect first = Cell(m_nRows * m_nColumns);
  const PaletteRect last = Cell(m_nColumns - 1);
  PaletteRect r{first.left, first.top, last.right, first.top + 2 * m_cyText + kMargin};
  return {r.left - kMargin, r.top - kMargin, r.right + kMargin, r.bottom + kMargin};
}

int PaletteGeometry::HitTest(int x, int y, int current) const {
  if (x < 0 || y < 0 || x >= Width() || y >= Height()) return -1;
  if (y >= Cell(m_nRows * m_nColumns).top - 1) return -1;
  for (int i = 0; i < m_nRows * m_nColumns; ++i) {
    // The last row may have spare cells: with 6 stations, cells 6 and 7 give -1. A point in the
    // gap between cells matches none and keeps the current item.
    if (Cell(i).Contains(x, y)) return i < m_nCount ? i : -1;
  }
  return current;
}

PaletteRect PlacePalette(const PaletteRect& button, int width, int height, const PaletteRect& desktop) {
  PaletteRect r{button.left, button.bottom + 1, button.left + width, button.bottom + 1 + height};
  auto moveBy = [&r](int dx, int dy) {
    r.left += dx;
    r.right += dx;
    r.top += dy;
    r.bottom += dy;
  };
  // Kept whole on the desktop: a palette that reaches below its bottom moves up.
  if (r.bottom > desktop.bottom) moveBy(0, desktop.bottom - r.bottom);
  // Fitted after the bottom, so a palette taller than the desktop still shows its top.
  if (r.top < desktop.top) moveBy(0, desktop.top - r.top);
  if (r.right > desktop.right) {
    moveBy(desktop.right - r.right, 0);
  } else if (r.left < desktop.left) {
    moveBy(desktop.left - r.left, 0);
  }
  // This shift follows the fitting: with the desktop ending at 1000, a right edge of 1100 becomes
  // 1000, then 998.
  moveBy(-2, 0);
  return r;
}

int PaletteStationTool(const CATC* atc, int item) {
  // Items count from 1 and stations from 0, so item 1 reads station 0.
  if (atc == nullptr || item < 1 || item > atc->StationCount()) return 0;
  return atc->GetStationTool(item - 1);
}

std::string PaletteCaption(const CATC* atc, int hoverItem, int spindleItem, bool metric) {
  if (hoverItem == 0) return "Cancel";
  const int tool = PaletteStationTool(atc, hoverItem);
  std::string diameter;
  std::shared_ptr<CToolLibrary> library = GetToolLibrary();
  if (library != nullptr && tool >= 0 && tool < library->m_nToolCount) diameter = library->GetTool(tool).FormatDiameter(metric);
  char text[256];
  std::snprintf(text, sizeof text, "%s Tool %d\n%s", hoverItem == spindleItem ? "Remove" : "Insert", tool,
                diameter.c_str());
  return text;
}

}  // namespace veld
