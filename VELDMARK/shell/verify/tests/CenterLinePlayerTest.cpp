// The centre-line player: the projection, the stock outline, lines and arcs as chords, and the
// tool marker.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "VELDMARK/shell/verify/CenterLinePlayer.h"

namespace veld::test {
namespace {

struct DrawnLine {
  VerifyPoint from;
  VerifyPoint to;
  uint32_t color;
  bool exclusiveOr;
};

class RecordingCanvas : public VerifyCanvas {
 public:
  explicit RecordingCanvas(std::vector<DrawnLine>& lines) : lines_(lines) {}
  void Fill(uint32_t) override { lines_.clear(); }
  void Line(int x0, int y0, int x1, int y1, const VerifyPen& pen, bool exclusiveOr) override {
    lines_.push_back({{x0, y0}, {x1, y1}, pen.color, exclusiveOr});
  }

 private:
  std::vector<DrawnLine>& lines_;
};

class RecordingHost : public VerifyPlayerHost {
 public:
  VerifyRect ClientRect() override { return {0, 0, 200, 150}; }
  std::unique_ptr<VerifyCanvas> CreateCanvas(int, int) override {
    return std::make_unique<RecordingCanvas>(lines);
  }
  void Invalidate(const VerifyRect&) override { ++invalidated; }
  std::vector<DrawnLine> lines;
  int invalidated = 0;
};

constexpr uint32_t kFeedPen = 0xC8C800;
constexpr uint32_t kRapidPen = 0x000000;
constexpr uint32_t kStockPen = 0x0000FF;
constexpr uint32_t kMarkerPen = 0x008080;

class CenterLinePlayerTest : public ::testing::Test {
 protected:
  // A top view: X to the right, Y up, 10 pixels per unit, the stock's centre at (100, 75).
  void Begin(double theta = 0, double phi = 0) {
    VerifySettings settings;
    settings.ViewTheta = theta;
    settings.ViewPhi = phi;
    settings.ViewScale = 10;
    settings.ViewOrigin = {100, 75, 0};
    player.SetSettings(settings);
    ASSERT_EQ(player.Begin(&host), 1);
    ASSERT_TRUE(player.Ready());
  }
  int Count(uint32_t color, bool exclusiveOr = false) const {
    int n = 0;
    for (const DrawnLine& line : host.lines) n += line.color == color && line.exclusiveOr == exclusiveOr;
    return n;
  }
  RecordingHost host;
  CCenterLinePlayer player;
};

TEST_F(CenterLinePlayerTest, TheViewLooksAtTheStockCentreFromTheAnglesGiven) {
  const struct {
    double theta, phi;
    double point[3];
    VerifyPoint pixel;
  } cases[] = {
      {0, 0, {1.5, 1, 0}, {100, 75}},     // the stock's centre (3 x 2, top at Z 0)
      {0, 0, {2.5, 1, 0}, {110, 75}},     // X to the right
      {0, 0, {1.5, 2, 0}, {100, 65}},     // Y up
      {0, 90, {1.5, 1, 0.25}, {100, 65}},  // from the front: Z up
      {90, 0, {2.5, 1, 0}, {100, 65}},    // turned a quarter counter-clockwise: X up
  };
  for (const auto& c : cases) {
    Begin(c.theta, c.phi);
    EXPECT_EQ(player.Project(c.point), c.pixel) << c.theta << " " << c.phi;
  }
}

// Fitted to a client area, the stock and the tool's start point take the relative scale of the
// tighter of its width and height, centred, from any angle; a stale scale and origin do not
// matter. An empty client or a zero relative scale leaves the view alone.
TEST(VerifyViewFit, TheStockAndTheStartPointFillTheTighterSideCentred) {
  const struct {
    const char* what;
    double theta, phi;
    VerifyVector start;
    int width, height;
    double scale;  // 0: not fitted
  } cases[] = {
      {"top view, wide client: the height binds", 0, 0, {0, 0, 0}, 400, 100, 0.8 * 100 / 2},
      {"top view, tall client: the width binds", 0, 0, {0, 0, 0}, 100, 400, 0.8 * 100 / 3},
      {"from the front, the start 1.5 above the stock", 0, 90, {1.5, 1, 1.5}, 300, 300, 0.8 * 300 / 3},
      {"turned and tilted", 60, 60, {0, 0, 0}, 202, 100, -1},
      {"no client", 0, 0, {0, 0, 0}, 0, 100, 0},
  };
  for (const auto& c : cases) {
    VerifySettings s;  // stock 3 x 2 x 1.5 from (0, 0, 0), relative scale 0.8
    s.ViewTheta = c.theta;
    s.ViewPhi = c.phi;
    s.InitToolPos = c.start;
    s.ViewScale = 500;
    s.ViewOrigin = {-40, 900, 0};
    EXPECT_EQ(FitVerifyView(s, c.width, c.height), c.scale != 0) << c.what;
    if (c.scale == 0) {
      EXPECT_EQ(s.ViewScale, 500) << c.what;
      continue;
    }
    if (c.scale > 0) EXPECT_NEAR(s.ViewScale, c.scale, 1e-9) << c.what;
    // Every stock corner and the start point inside, the extent touching 80 % of one side.
    const VerifyViewMatrix view = BuildVerifyViewMatrix(s);
    double low[2] = {1e9, 1e9}, high[2] = {-1e9, -1e9};
    std::vector<std::array<double, 3>> points = {{c.start.x, c.start.y, c.start.z}};
    for (double x : {0.0, 3.0})
      for (double y : {0.0, 2.0})
        for (double z : {-1.5, 0.0}) points.push_back({x, y, z});
    for (const auto& p : points) {
      double out[3];
      view.Apply(p.data(), out);
      for (int i = 0; i < 2; ++i) {
        low[i] = std::min(low[i], out[i]);
        high[i] = std::max(high[i], out[i]);
      }
    }
    EXPECT_NEAR(low[0] + high[0], c.width, 1e-6) << c.what;
    EXPECT_NEAR(low[1] + high[1], c.height, 1e-6) << c.what;
    EXPECT_NEAR(std::max((high[0] - low[0]) / c.width, (high[1] - low[1]) / c.height), 0.8, 1e-9) << c.what;
  }
  VerifySettings none;
  none.ViewScaleRelative = 0;
  EXPECT_FALSE(FitVerifyView(none, 200, 100));
}

TEST_F(CenterLinePlayerTest, TheStockOutlineLeavesOutTheThreeEdgesOfTheHiddenCorner) {
  const struct {
    double theta, phi;
    int hidden[3];
  } cases[] = {
      {60, 60, {0, 3, 8}},
      {135, 30, {1, 0, 9}},
      {200, 120, {6, 5, 10}},
      {300, 170, {7, 6, 11}},
  };
  for (const auto& c : cases) {
    int hidden[3];
    VerifyHiddenStockEdges(c.theta, c.phi, hidden);
    EXPECT_EQ(std::vector<int>(hidden, hidden + 3), std::vector<int>(c.hidden, c.hidden + 3))
        << c.theta << " " << c.phi;
  }
  Begin(60, 60);
  EXPECT_EQ(Count(kStockPen), 9);
  // The tool marker stands at the start position.
  EXPECT_EQ(Count(kMarkerPen, true), 1);
}

TEST_F(CenterLinePlayerTest, ArcsAreDrawnAsChordsOfAtMostTenDegrees) {
  constexpr double kPi = std::numbers::pi;
  const struct {
    const char* what;
    double endAngle;  // degrees on a unit circle about (1, 1), starting at angle 0
    int ccw;
    int plane;
    int chords;
  } cases[] = {
      {"95 degrees counter-clockwise", 95, 1, 0, 10},
      {"a full circle, end equal to start", 0, 1, 0, 36},
      {"a full circle clockwise", 0, 0, 0, 36},
      {"90 degrees clockwise", -90, 0, 0, 9},
      {"exactly 10 degrees", 10, 1, 0, 1},
      {"95 degrees in the ZX plane", 95, 1, 1, 10},
  };
  for (const auto& c : cases) {
    Begin();
    const double start[3] = {2, 1, -0.5};
    player.MoveTo(start, 7);
    host.lines.clear();
    int a = 0, b = 1;
    if (c.plane == 1) a = 2, b = 0;
    double end[3] = {start[0], start[1], start[2]};
    double centre[3] = {0, 0, 0};
    // The start lies at angle 0 of the plane's axes about the centre.
    centre[a] = -1;
    end[a] = start[a] - 1 + std::cos(c.endAngle * kPi / 180);
    end[b] = start[b] + std::sin(c.endAngle * kPi / 180);
    ASSERT_EQ(player.Arc(end, centre, 7, c.plane, c.ccw), 1);
    EXPECT_EQ(Count(kFeedPen), c.chords) << c.what;
    EXPECT_EQ(player.m_ptCurrent[a], end[a]) << c.what;
  }
}

TEST_F(CenterLinePlayerTest, FeedsDrawFromTheLastPointAndRapidsOnlyWhenShown) {
  Begin();
  const double from[3] = {1.5, 1, 0};
  player.MoveTo(from, 7);
  host.lines.clear();
  const double to[3] = {2.5, 1, 0};
  player.Feed(to, 1);
  ASSERT_EQ(Count(kFeedPen), 1);
  const DrawnLine* feed = nullptr;
  for (const DrawnLine& line : host.lines)
    if (line.color == kFeedPen) feed = &line;
  EXPECT_EQ(feed->from, (VerifyPoint{100, 75}));
  EXPECT_EQ(feed->to, (VerifyPoint{110, 75}));

  const double away[3] = {0.5, 1, 0};
  player.Rapid(away, 1);
  EXPECT_EQ(Count(kRapidPen), 1);
  player.m_Setup.ShowRapid = 0;
  const double back[3] = {1.5, 1.5, 0};
  host.lines.clear();
  player.Rapid(back, 3);
  EXPECT_EQ(Count(kRapidPen), 0);
  // The marker was erased where it stood and drawn at the new point.
  EXPECT_EQ(Count(kMarkerPen, true), 2);
  EXPECT_EQ(player.m_ptTip, (VerifyPoint{100, 70}));
}

TEST_F(CenterLinePlayerTest, WithoutAWindowNothingIsDrawnAndThePlayerIsNotReady) {
  EXPECT_EQ(player.Begin(nullptr), 0);
  EXPECT_FALSE(player.Ready());
  const double to[3] = {1, 1, 1};
  EXPECT_EQ(player.Feed(to, 7), 1);
}

}  // namespace
}  // namespace veld::test
