#pragma once
// The tool bar's station button and its palette without widgets: the palette's geometry, which
// station the pointer is over, the caption it shows and the tool each station holds.
#include <string>

namespace veld {

class CATC;

// Messages from the palette to the button that opened it.
inline constexpr int kMsgPaletteChoice = 1057;     // station index
inline constexpr int kMsgPaletteNoChoice = 1058;
inline constexpr int kMsgPaletteHover = 1059;      // station + 1, 0 none
inline constexpr int kMsgPaletteAskTool = 1060;    // station + 1; answered with the tool
// The information display the button is registered as.
inline constexpr int kPopDownDisplayId = 65511;
// The frame's command that inserts station n's tool is this + n.
inline constexpr int kCmdInsertStationTool = 38501;
inline constexpr const char* kPaletteWindowName = "ToolPalette";

struct PaletteRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
  bool operator==(const PaletteRect&) const = default;
};

class PaletteGeometry {
 public:
  // A palette of `stations` cells with captions of text height `textHeight`.
  PaletteGeometry(int stations, int textHeight);

  int Columns() const { return m_nColumns; }
  int Rows() const { return m_nRows; }
  int Count() const { return m_nCount; }
  int Width() const;
  int Height() const;
  // Cell i with its frame, and the face inside the frame.
  PaletteRect Cell(int i) const;
  PaletteRect Inner(int i) const;
  PaletteRect CaptionArea() const;
  // The station under (x, y) of the client area: the cell's index; -1 outside the area, in the
  // caption area below the cells and on cells past the last station; `current` between cells.
  int HitTest(int x, int y, int current) const;

  static constexpr int kCellWidth = 22;
  static constexpr int kCellHeight = 26;
  static constexpr int kBorder = 1;
  static constexpr int kMargin = 2;

 private:
  int m_nCount;
  int m_nColumns;
  int m_nRows;
  int m_cyText;
};

// Where the palette opens: under the button's screen rectangle (left, one pixel below), kept on
// the desktop, then 2 pixels left.
PaletteRect PlacePalette(const PaletteRect& button, int width, int height, const PaletteRect& desktop);

// The tool in station + 1 `item` of the changer (0: none, an empty or an unknown station).
int PaletteStationTool(const CATC* atc, int item);
// The caption for the hovered station + 1: "Cancel" for none, else "Insert Tool %d\n..." or, for
// the spindle's station, "Remove Tool %d\n..." with the tool's diameter and type.
std::string PaletteCaption(const CATC* atc, int hoverItem, int spindleItem, bool metric);

}  // namespace veld
