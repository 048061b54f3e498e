/*
 * Draws a program's moves as lines on a memory canvas, which Paint copies to the window. Begin
 * builds the view matrix and the canvas, then Clear draws the background, the stock outline and
 * the tool marker at the initial position. After that a move erases the marker, draws from the
 * pixel where the tip last stood, stores the new position and places the marker again. A mutex
 * guards the canvas between drawing and painting.
 */
#include "VELDMARK/shell/verify/CenterLinePlayer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "VELDMARK/core/Tolerance.h"
#include "VELDMARK/shell/verify/VerifyRecord.h"

namespace veld {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kChordStep = kPi / 18;  // 10 degrees

VerifyViewMatrix Translation(double x, double y, double z) {
  VerifyViewMatrix t;
  t.m[0][3] = x;
  t.m[1][3] = y;
  t.m[2][3] = z;
  return t;
}

// fmod keeps the sign of its argument, so a negative rest is lifted by one turn: -90 degrees
// becomes 270.
double Normalized(double angle) {
  angle = std::fmod(angle, 2 * kPi);
  return angle < 0 ? angle + 2 * kPi : angle;
}

}  // namespace

void VerifyViewMatrix::Apply(const double in[3], double out[3]) const {
  for (int r = 0; r < 3; ++r) out[r] = m[r][0] * in[0] + m[r][1] * in[1] + m[r][2] * in[2] + m[r][3];
}

// Multiplies step on the left, so it acts after the transforms already held. The fourth row is
// implied as 0 0 0 1, which is why step's offset enters the last column alone. m is still read
// while the product forms, hence the copy.
void VerifyViewMatrix::Then(const VerifyViewMatrix& step) {
  VerifyViewMatrix out;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) {
      double v = step.m[r][0] * m[0][c] + step.m[r][1] * m[1][c] + step.m[r][2] * m[2][c];
      if (c == 3) v += step.m[r][3];
      out.m[r][c] = v;
    }
  }
  *this = out;
}

// The stock turns about its centre, so the centre moves to zero first and to the view origin last.
// With both angles 0, scale 2, a 40 by 20 stock at origin 0 and view origin (100, 100), corner
// (40, 20) becomes (20, 10), then (40, -20), then pixel (140, 80).
VerifyViewMatrix BuildVerifyViewMatrix(const VerifySettings& s) {
  // The stock's centre, in the stock's own coordinates (its top at Z 0).
  const double kx = s.StockDim.x / 2;
  const double ky = s.StockDim.y / 2;
  const double kz = -s.StockDim.z / 2;
  VerifyViewMatrix view = Translation(-s.StockOrigin.x - kx, -s.StockOrigin.y - ky, -s.StockOrigin.z - kz);
  const double theta = s.ViewTheta * kPi / 180;
  VerifyViewMatrix rotateZ;
  rotateZ.m[0][0] = std::cos(theta);
  rotateZ.m[0][1] = -std::sin(theta);
  rotateZ.m[1][0] = std::sin(theta);
  rotateZ.m[1][1] = std::cos(theta);
  view.Then(rotateZ);
  const double phi = -s.ViewPhi * kPi / 180;
  VerifyViewMatrix rotateX;
  rotateX.m[1][1] = std::cos(phi);
  rotateX.m[1][2] = -std::sin(phi);
  rotateX.m[2][1] = std::sin(phi);
  rotateX.m[2][2] = std::cos(phi);
  view.Then(rotateX);
  VerifyViewMatrix scale;
  scale.m[0][0] = s.ViewScale;
  scale.m[1][1] = -s.ViewScale;
  scale.m[2][2] = -s.ViewScale;
  view.Then(scale);
  // The stock's centre lands on the view origin.
  view.Then(Translation(s.ViewOrigin.x, s.ViewOrigin.y, s.ViewOrigin.z));
  return view;
}

bool FitVerifyView(VerifySettings& s, int width, int height) {
  if (width <= 0 || height <= 0 || !(s.ViewScaleRelative > 0) || !std::isfinite(s.ViewScaleRelative)) return false;
  // The view at one pixel per length unit about pixel 0: fitting only scales and moves it.
  VerifySettings unit = s;
  unit.ViewScale = 1;
  unit.ViewOrigin = {0, 0, 0};
  const VerifyViewMatrix view = BuildVerifyViewMatrix(unit);
  double low[2] = {HUGE_VAL, HUGE_VAL};
  double high[2] = {-HUGE_VAL, -HUGE_VAL};
  const auto take = [&](double x, double y, double z) {
    const double in[3] = {x, y, z};
    double out[3];
    view.Apply(in, out);
    for (int i = 0; i < 2; ++i) {
      low[i] = std::min(low[i], out[i]);
      high[i] = std::max(high[i], out[i]);
    }
  };
  for (const double x : {s.StockOrigin.x, s.StockOrigin.x + s.StockDim.x})
    for (const double y : {s.StockOrigin.y, s.StockOrigin.y + s.StockDim.y})
      for (const double z : {s.StockOrigin.z - s.StockDim.z, s.StockOrigin.z}) take(x, y, z);
  take(s.InitToolPos.x, s.InitToolPos.y, s.InitToolPos.z);
  const double across = high[0] - low[0];
  const double down = high[1] - low[1];
  const double scale = s.ViewScaleRelative * std::min(across > 0 ? width / across : HUGE_VAL,
                                                      down > 0 ? height / down : HUGE_VAL);
  if (!std::isfinite(scale) || !(scale > 0)) return false;
  s.ViewScale = scale;
  // Centres the extents in the window: width 200, scale 2 and extents -10 to 30 give 100 - 2 * 10
  // = 80, so they land on 60 and 140.
  s.ViewOrigin.x = width / 2.0 - scale * (low[0] + high[0]) / 2;
  s.ViewOrigin.y = height / 2.0 - scale * (low[1] + high[1]) / 2;
  return true;
}

// Gives three edge numbers for DrawStock to skip: two neighbours in one ring of four and one from
// 8 to 11. Theta must be at least 0 and below 360. Theta 100 and phi 30 give 1, 0 and 9; phi 120
// gives 5, 4 and 9.
void VerifyHiddenStockEdges(double theta, double phi, int hidden[3]) {
  int q = static_cast<int>(theta / 90);
  if (phi > 90 && phi < 270) q += 4;
  hidden[0] = q;
  hidden[1] = ((q + 3) % 4) + (q & 4);
  hidden[2] = 8 + (q % 4);
}

CCenterLinePlayer::CCenterLinePlayer() : m_dTolerance(LinearTolerance()) {
  m_apPens[0] = {0x008080, false};  // tool marker
  m_apPens[1] = {0xC8C800, false};  // feed moves and arcs
  m_apPens[2] = {0x000000, true};   // rapid moves
  m_apPens[3] = {0x0000FF, false};  // stock outline
}

VerifyPoint CCenterLinePlayer::Project(const double position[3]) const {
  double out[3];
  m_mView.Apply(position, out);
  return {static_cast<int>(out[0]), static_cast<int>(out[1])};
}

void CCenterLinePlayer::DrawLine(const VerifyPoint& a, const VerifyPoint& b, int pen,
                                 bool exclusiveOr) {
  {
    std::lock_guard<std::mutex> hold(m_csDraw);
    if (m_pMemDC == nullptr) return;
    m_pMemDC->Line(a.x, a.y, b.x, b.y, m_apPens[pen], exclusiveOr);
  }
  // Called with the lock released: Paint takes the same mutex, and one thread can't lock a
  // std::mutex twice. The margin covers the pixels at the line's ends.
  if (m_hWnd != nullptr) {
    m_hWnd->Invalidate({std::min(a.x, b.x) - 1, std::min(a.y, b.y) - 1, std::max(a.x, b.x) + 2,
                        std::max(a.y, b.y) + 2});
  }
}

void CCenterLinePlayer::PlaceMarker(const double position[3]) {
  const double top[3] = {position[0], position[1], position[2] + m_dToolMarkLength};
  // Stored even when the marker stays hidden, because Segment and Arc start their lines at
  // m_ptTip.
  m_ptTip = Project(position);
  m_ptTop = Project(top);
  if (m_Setup.ShowTool == 0 || m_bShowToolMark == 0) return;
  DrawLine(m_ptTip, m_ptTop, 0, true);
  m_bToolShown = 1;
}

// A second exclusive-or over the same pixels restores what was under the marker, so this must run
// before new lines cross it. The flag stops a repeated call from drawing the marker again.
void CCenterLinePlayer::EraseMarker() {
  if (m_bToolShown == 0) return;
  DrawLine(m_ptTip, m_ptTop, 0, true);
  m_bToolShown = 0;
}

int CCenterLinePlayer::Segment(const double position[3], int pen, bool drawn) {
  EraseMarker();
  const VerifyPoint from = m_ptTip;
  const VerifyPoint to = Project(position);
  if (drawn) DrawLine(from, to, pen, false);
  for (int i = 0; i < 3; ++i) m_ptCurrent[i] = position[i];
  PlaceMarker(m_ptCurrent);
  return 1;
}

int CCenterLinePlayer::MoveTo(const double position[3], int) {
  EraseMarker();
  for (int i = 0; i < 3; ++i) m_ptCurrent[i] = position[i];
  PlaceMarker(m_ptCurrent);
  return 1;
}

int CCenterLinePlayer::Feed(const double position[3], int) { return Segment(position, 1, true); }

int CCenterLinePlayer::Rapid(const double position[3], int) {
  return Segment(position, 2, m_Setup.ShowRapid != 0);
}

// The centre is given as offsets from the start. The result is signed, positive for
// counter-clockwise, measured from Z toward X in plane 1. Going from 0 to 270 degrees clockwise
// gives 270 - 360 = -90. Equal start and end angles mean a full turn.
double CCenterLinePlayer::ArcSweep(const double start[3], const double end[3],
                                   const double centre[3], int plane, int ccw) const {
  int a = 0;
  int b = 1;
  if (plane == 1) {
    a = 2;
    b = 0;
  } else if (plane == 2) {
    a = 1;
    b = 2;
  }
  const double ma = start[a] + centre[a];
  const double mb = start[b] + centre[b];
  const double from = Normalized(std::atan2(start[b] - mb, start[a] - ma));
  const double to = Normalized(std::atan2(end[b] - mb, end[a] - ma));
  double sweep = to - from;
  if (ccw != 0 && sweep < 0) sweep += 2 * kPi;
  if (ccw == 0 && sweep > 0) sweep -= 2 * kPi;
  if (std::fabs(sweep) <= m_dTolerance) sweep = ccw != 0 ? 2 * kPi : -2 * kPi;
  return sweep;
}

// 90 degrees gives 9 chords, 95 gives 10, and a tiny sweep still gives one.
int CCenterLinePlayer::ArcChords(double sweep) {
  // A sweep of a whole number of steps is that many chords, not one more.
  return std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / kChordStep - 1e-9)));
}

int CCenterLinePlayer::Arc(const double end[3], const double centre[3], int, int plane, int ccw) {
  int a = 0;
  int b = 1;
  if (plane == 1) {
    a = 2;
    b = 0;
  } else if (plane == 2) {
    a = 1;
    b = 2;
  }
  double start[3] = {m_ptCurrent[0], m_ptCurrent[1], m_ptCurrent[2]};
  const double sweep = ArcSweep(start, end, centre, plane, ccw);
  const int chords = ArcChords(sweep);
  const double ma = start[a] + centre[a];
  const double mb = start[b] + centre[b];
  const double radius = std::hypot(start[a] - ma, start[b] - mb);
  const double from = std::atan2(start[b] - mb, start[a] - ma);
  const double step = sweep < 0 ? -kChordStep : kChordStep;
  EraseMarker();
  VerifyPoint previous = m_ptTip;
  // These points lie at whole 10 degree steps; the last chord takes the rest and goes straight to
  // the given end. A sweep of 25 degrees is drawn as 10, 10 and 5.
  for (int i = 1; i < chords; ++i) {
    double point[3] = {end[0], end[1], end[2]};
    point[a] = ma + radius * std::cos(from + i * step);
    point[b] = mb + radius * std::sin(from + i * step);
    const VerifyPoint next = Project(point);
    DrawLine(previous, next, 1, false);
    previous = next;
  }
  DrawLine(previous, Project(end), 1, false);
  for (int i = 0; i < 3; ++i) m_ptCurrent[i] = end[i];
  PlaceMarker(m_ptCurrent);
  return 1;
}

int CCenterLinePlayer::ToolChange(int tool, int station, int shape, double diameter,
                                  double length, double radius, double angle) {
  m_nTool = tool;
  m_nStation = station;
  m_nShape = shape;
  m_dDiameter = diameter;
  m_dLength = length;
  m_dRadius = radius;
  m_dAngle = angle;
  return 1;
}

int CCenterLinePlayer::Text(int, const uint8_t*, int) { return 1; }

void CCenterLinePlayer::DrawStock() {
  const VerifySettings& s = m_Settings;
  const double x0 = s.StockOrigin.x;
  const double x1 = s.StockOrigin.x + s.StockDim.x;
  const double y0 = s.StockOrigin.y;
  const double y1 = s.StockOrigin.y + s.StockDim.y;
  const double top = s.StockOrigin.z;
  const double bottom = s.StockOrigin.z - s.StockDim.z;
  // The entries of kStockEdges index this table, so the corner order can't change on its own. Nine
  // of the twelve edges get drawn.
  const double corners[8][3] = {{x1, y1, bottom}, {x1, y0, bottom}, {x0, y0, bottom}, {x0, y1, bottom},
                                {x1, y1, top},    {x1, y0, top},    {x0, y0, top},    {x0, y1, top}};
  int hidden[3];
  VerifyHiddenStockEdges(s.ViewTheta, s.ViewPhi, hidden);
  for (int e = 0; e < 12; ++e) {
    if (e == hidden[0] || e == hidden[1] || e == hidden[2]) continue;
    DrawLine(Project(corners[kStockEdges[e][0]]), Project(corners[kStockEdges[e][1]]), 3, false);
  }
}

void CCenterLinePlayer::Clear() {
  {
    // The lock must end with this block, because DrawLine takes it again for the stock and the
    // marker.
    std::lock_guard<std::mutex> hold(m_csDraw);
    if (m_pMemDC != nullptr) m_pMemDC->Fill(m_crBack);
  }
  if (m_bDrawStock != 0) DrawStock();
  const double start[3] = {m_Settings.InitToolPos.x, m_Settings.InitToolPos.y,
                           m_Settings.InitToolPos.z};
  for (int i = 0; i < 3; ++i) m_ptCurrent[i] = start[i];
  PlaceMarker(m_ptCurrent);
}

int CCenterLinePlayer::Begin(VerifyPlayerHost* host) {
  m_bReady.store(0);
  if (host == nullptr) return 0;
  CVerifyPlayer::Begin(host);
  m_crBack = kBackground;
  // The new canvas holds no marker, so a leftover flag would make the next EraseMarker draw one.
  m_bToolShown = 0;
  m_rcClient = host->ClientRect();
  m_bChanged = 0;
  m_mView = BuildVerifyViewMatrix(m_Settings);
  std::unique_ptr<VerifyCanvas> canvas =
      host->CreateCanvas(std::max(1, m_rcClient.Width()), std::max(1, m_rcClient.Height()));
  if (canvas == nullptr) return 0;
  {
    std::lock_guard<std::mutex> hold(m_csDraw);
    m_pMemDC = std::move(canvas);
  }
  Clear();
  host->Invalidate(m_rcClient);
  m_bReady.store(1);
  return 1;
}

int CCenterLinePlayer::Paint() {
  // Held during the copy so that Begin can't swap the canvas, nor DrawLine change it, halfway
  // through.
  std::lock_guard<std::mutex> hold(m_csDraw);
  if (m_pMemDC != nullptr) m_pMemDC->Present(m_rcClient);
  return 1;
}

}  // namespace veld
