#pragma once
// A verify player: what draws the records a recording plays. The player draws into a canvas of
// the window it was begun on and tells that window which rectangles it changed.
#include <atomic>
#include <cstdint>
#include <memory>

#include "VELDMARK/shell/verify/VerifySettings.h"

namespace veld {

struct VerifyRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
};

// A pen of the centre-line drawing: a colour (0x00BBGGRR) and whether it is dashed.
struct VerifyPen {
  uint32_t color = 0;
  bool dashed = false;
};

// The memory bitmap a player draws into (one pixel wide lines; exclusive-or lines draw the tool
// marker so that drawing it again erases it).
class VerifyCanvas {
 public:
  virtual ~VerifyCanvas() = default;
  virtual void Fill(uint32_t color) = 0;
  virtual void Line(int x0, int y0, int x1, int y1, const VerifyPen& pen, bool exclusiveOr) = 0;
  // Copies the rectangle to the window being painted (the window's paint only).
  virtual void Present(const VerifyRect& rect) { (void)rect; }
  // Replaces the bitmap's pixels (0x00RRGGBB, rows top to bottom) from a picture drawn elsewhere.
  virtual void Blit(const uint32_t* pixels, int width, int height) {
    (void)pixels;
    (void)width;
    (void)height;
  }
};

// The window a player draws for.
class VerifyPlayerHost {
 public:
  virtual ~VerifyPlayerHost() = default;
  virtual VerifyRect ClientRect() = 0;
  // A new bitmap of that size for the window; null when it cannot be made.
  virtual std::unique_ptr<VerifyCanvas> CreateCanvas(int width, int height) = 0;
  // The rectangle must be repainted from the bitmap (any thread).
  virtual void Invalidate(const VerifyRect& rect) = 0;
};

class CVerifyPlayer {
 public:
  virtual ~CVerifyPlayer() = default;

  virtual int SetSettings(const VerifySettings& settings);
  virtual int SetTool(int tool, int station, int shape, double diameter, double length,
                      double radius, double angle);
  virtual int MoveTo(const double position[3], int mask) = 0;
  virtual int Feed(const double position[3], int mask) = 0;
  virtual int Rapid(const double position[3], int mask) = 0;
  // centre: the offsets from the start point on the plane's two axes (0 on the third).
  virtual int Arc(const double end[3], const double centre[3], int mask, int plane, int ccw) = 0;
  virtual int ToolChange(int tool, int station, int shape, double diameter, double length,
                         double radius, double angle) = 0;
  virtual int Text(int code, const uint8_t* bytes, int length) = 0;
  // Starts a fresh drawing on the window; the base keeps the window.
  virtual int Begin(VerifyPlayerHost* host);
  virtual int Paint() = 0;
  virtual int Idle() = 0;
  virtual VerifySetupPlayer& GetSetup() = 0;

  bool Ready() const { return m_bReady.load() != 0; }
  VerifyPlayerHost* Host() const { return m_hWnd; }

  VerifyPlayerHost* m_hWnd = nullptr;
  int m_bChanged = 0;
  VerifySettings m_Settings;
  int m_nTool = 0;
  int m_nStation = 0;
  int m_nShape = 1;
  double m_dDiameter = 0.25;
  double m_dLength = 1.0;
  double m_dRadius = 0;
  double m_dAngle = 90;
  std::atomic<int> m_bReady{0};
};

}  // namespace veld
