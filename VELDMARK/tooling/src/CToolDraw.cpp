// The outline of a tool as the tool windows draw it.
#include <cmath>

#include "VELDMARK/tooling/ToolLibrary.h"

namespace veld {
namespace {

// Turns a tool into polylines in whole pixels, with y growing downward and the tip at the bottom.
// Draw centres the shape in the rectangle, starts it at the top edge and picks the outline by
// type; AddArc adds the rounded parts. The length comes from the scale alone and is not cut to the
// rectangle.
constexpr double kPi = 3.14159265358979323846;
constexpr int kArcChords = 8;

// Points of the ellipse arc about (cx, cy) with radii rx, ry from angle a0 to a1 (radians, y down).
void AddArc(ToolPolyline& line, double cx, double cy, double rx, double ry, double a0, double a1) {
  // Both ends are included, so eight chords give nine points and the arc meets the straight sides.
  for (int i = 0; i <= kArcChords; ++i) {
    const double a = a0 + (a1 - a0) * i / kArcChords;
    line.push_back({static_cast<int>(std::lround(cx + rx * std::cos(a))), static_cast<int>(std::lround(cy + ry * std::sin(a)))});
  }
}

}  // namespace

std::vector<ToolPolyline> CTool::Draw(const ToolRect& rect, double scale, double extraLength) const {
  const int w = static_cast<int>(scale * DrawWidth());
  const int h = static_cast<int>(scale * (m_dHeight + extraLength));
  const int cx = (rect.left + rect.right) / 2;
  const int left = cx - w / 2;
  // Taken from the left edge so that an odd width is kept: width 5 about 50 runs from 48 to 53.
  const int right = left + w;
  const int top = rect.top;
  const int bottom = top + h;
  const ToolPolyline box = {{left, top}, {right, top}, {right, bottom}, {left, bottom}, {left, top}};
  switch (m_nType) {
    case kToolEndMill:
      return {box};
    case kToolBallMill: {
      const int r = static_cast<int>(scale * m_dDiam / 2);
      // An arc this small would not show, so the plain box is used.
      if (r < 2) return {box};
      // Down both sides, then a half ellipse through the bottom edge.
      ToolPolyline line = {{left, bottom - r}, {left, top}, {right, top}, {right, bottom - r}};
      // With y down, 0 to pi runs from the right side through the bottom to the left side, where
      // the line began.
      AddArc(line, (left + right) / 2.0, bottom - r, w / 2.0, r, 0.0, kPi);
      return {line};
    }
    case kToolBullMill: {
      const int r = static_cast<int>(scale * m_dExtra1);
      if (r < 2) return {box};
      ToolPolyline line = {{left, bottom - r}, {left, top}, {right, top}, {right, bottom - r}};
      AddArc(line, right - r, bottom - r, r, r, 0.0, kPi / 2);
      // The flat bottom is the segment that joins the end of the right corner to the start of this
      // one.
      AddArc(line, left + r, bottom - r, r, r, kPi / 2, kPi);
      return {line};
    }
    case kToolDrill: {
      const int point = static_cast<int>(scale * m_dDiam / 2);
      return {{{cx, bottom}, {left, bottom - point}, {left, top}, {right, top}, {right, bottom - point}, {cx, bottom}}};
    }
    case kToolTaperedEndMill: {
      const int t = static_cast<int>(scale * m_dDiam / 2);
      const double m = (m_dExtra2 - m_dDiam) / 2;
      // Height of the cone: half the difference of the diameters times the tangent of the angle.
      // Diameters 0.25 and 0.75 at 60 degrees and scale 100 give 0.25 * 1.732 * 100, so 43 pixels;
      // equal diameters give none.
      const int taper = std::fabs(m) > 1e-6 ? static_cast<int>(scale * m * std::tan(m_dExtra1 * kPi / 180.0)) : 0;
      return {{{left, top}, {right, top}, {right, bottom - taper}, {cx + t, bottom}, {cx - t, bottom}, {left, bottom - taper}, {left, top}}};
    }
    default:
      return {};
  }
}

}  // namespace veld
