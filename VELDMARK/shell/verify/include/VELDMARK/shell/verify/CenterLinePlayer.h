#pragma once
// The centre-line player: draws the tool centre line of the played records into a bitmap of its
// window with the view's own projection (stock outline, feed and rapid lines, arcs as chords of
// at most 10 degrees, and the tool marker, drawn with exclusive-or).
#include <memory>
#include <mutex>

#include "VELDMARK/shell/verify/VerifyPlayer.h"

namespace veld {

// The 3 x 4 transform from length units to pixels (x and y of the result are the pixel).
struct VerifyViewMatrix {
  double m[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  void Apply(const double in[3], double out[3]) const;
  // this = step after this.
  void Then(const VerifyViewMatrix& step);
};

struct VerifyPoint {
  int x = 0;
  int y = 0;
  bool operator==(const VerifyPoint&) const = default;
};

// Translate by -StockOrigin; rotate by ViewTheta about Z and by -ViewPhi about X, both through
// the stock's centre; scale about the centre by (ViewScale, -ViewScale, -ViewScale); translate
// by ViewOrigin.
VerifyViewMatrix BuildVerifyViewMatrix(const VerifySettings& settings);
// Fits the view to a client area of width x height pixels in its present angles: the stock and
// the tool's start position, seen from there, take `ViewScaleRelative` of the client's width or
// height, whichever is the tighter, centred. Sets `ViewScale` and `ViewOrigin`; false, with both
// left alone, for an empty client, stock or relative scale.
bool FitVerifyView(VerifySettings& settings, int width, int height);

// The twelve stock edges (corner pairs, corners 0-3 at the stock's bottom: X max Y max, X max
// Y min, X min Y min, X min Y max; 4-7 the same at its top) and the three the view hides.
inline constexpr int kStockEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                           {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
void VerifyHiddenStockEdges(double theta, double phi, int hidden[3]);

class CCenterLinePlayer : public CVerifyPlayer {
 public:
  static constexpr uint32_t kBackground = 0x808040;  // 0x00BBGGRR

  CCenterLinePlayer();

  int MoveTo(const double position[3], int mask) override;
  int Feed(const double position[3], int mask) override;
  int Rapid(const double position[3], int mask) override;
  int Arc(const double end[3], const double centre[3], int mask, int plane, int ccw) override;
  int ToolChange(int tool, int station, int shape, double diameter, double length, double radius,
                 double angle) override;
  int Text(int code, const uint8_t* bytes, int length) override;
  int Begin(VerifyPlayerHost* host) override;
  int Paint() override;
  int Idle() override { return 1; }
  VerifySetupPlayer& GetSetup() override { return m_Setup; }

  VerifyPoint Project(const double position[3]) const;
  // The sweep an arc is drawn with (radians, signed: positive counter-clockwise), and its chords.
  double ArcSweep(const double start[3], const double end[3], const double centre[3], int plane,
                  int ccw) const;
  static int ArcChords(double sweep);

  VerifySetupCLine m_Setup;
  VerifyRect m_rcClient;
  VerifyViewMatrix m_mView;
  uint32_t m_crBack = kBackground;
  std::unique_ptr<VerifyCanvas> m_pMemDC;
  std::mutex m_csDraw;
  int m_bToolShown = 0;
  VerifyPen m_apPens[4];
  VerifyPoint m_ptTip;
  VerifyPoint m_ptTop;
  double m_ptCurrent[3] = {0, 0, 0};
  double m_dToolMarkLength = 1.0;
  int m_bShowToolMark = 1;
  int m_bDrawStock = 1;
  // Sweeps no larger than this are full circles.
  double m_dTolerance;

 private:
  void DrawLine(const VerifyPoint& a, const VerifyPoint& b, int pen, bool exclusiveOr);
  void Clear();
  void DrawStock();
  void PlaceMarker(const double position[3]);
  void EraseMarker();
  int Segment(const double position[3], int pen, bool drawn);
};

}  // namespace veld
