/*
 * Turns text command lines into a cut stock and a picture of it. Open feeds the set-up file's
 * lines through Command, the same path later lines take. Stock commands build the grid, tool
 * commands choose the cutter, and moves go through Arc and Sweep down to Stamp, which lowers
 * cells. Accepted commands mark the picture as outdated, and Refresh then has Render redraw it.
 * The class takes no lock of its own, so callers must serialize their calls.
 */
#include "outside/solidpreview/SolidEngine.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

namespace outside::preview {

namespace {

constexpr double kPi = 3.14159265358979323846;
// The longest chord of an arc, radians.
constexpr double kChordStep = kPi / 72;
// Sweeps this small are whole circles.
constexpr double kFullCircle = 1e-7;
constexpr uint32_t kBackground = 0x408080;
// Lengths beyond this are refused as nonsense rather than swept.
constexpr double kLargest = 1e6;

bool Number(const std::string& token, double* out) {
  if (token.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(token.c_str(), &end);
  // The whole token must be a number, so "1.5x" is refused, as are infinities, NaN and values out
  // of range.
  if (end != token.c_str() + token.size() || errno == ERANGE || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

bool Whole(const std::string& token, long* out) {
  double v = 0;
  // The limit keeps the cast to long in range even where long has 32 bits. "2e1" passes as 20.
  if (!Number(token, &v) || v != std::floor(v) || std::fabs(v) > 1e9) return false;
  *out = static_cast<long>(v);
  return true;
}

bool Numbers(const std::vector<std::string>& tokens, size_t from, std::vector<double>* out) {
  out->clear();
  for (size_t i = from; i < tokens.size(); ++i) {
    double v = 0;
    if (!Number(tokens[i], &v) || std::fabs(v) > kLargest) return false;
    out->push_back(v);
  }
  return true;
}

// Scales each colour channel by the light. The clamp keeps a channel within its 8 bits, so it
// cannot spill into the next one: 0xFF at 0.5 gives 128.
uint32_t Shade(uint32_t rgb, double light) {
  light = std::clamp(light, 0.0, 1.0);
  const auto channel = [&](int shift) {
    return static_cast<uint32_t>(std::lround(((rgb >> shift) & 0xFF) * light)) << shift;
  };
  return channel(16) | channel(8) | channel(0);
}

}  // namespace

bool SolidEngine::Open(const std::filesystem::path& project, PreviewTarget* target) {
  // Closing first leaves the engine closed on each failing return below.
  Close();
  std::ifstream in(project);
  if (!in) return false;
  std::filesystem::path setup;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // When several such lines exist, the last one counts.
    if (line.rfind("SETUP=", 0) == 0) setup = line.substr(6);
  }
  if (setup.empty()) return false;
  if (setup.is_relative()) setup = project.parent_path() / setup;
  std::ifstream lines(setup);
  if (!lines) return false;
  *this = SolidEngine{};
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(' ') == std::string::npos) continue;
    if (!Command(line)) return false;
  }
  // Set only after the set-up lines, so these ask for no repaint. The target is not owned and must
  // outlive the open preview.
  target_ = target;
  open_ = true;
  dirty_ = true;
  return true;
}

void SolidEngine::Close() {
  open_ = false;
  target_ = nullptr;
}

bool SolidEngine::Command(const std::string& line) {
  std::istringstream split(line);
  std::vector<std::string> tokens;
  for (std::string token; split >> token;) tokens.push_back(token);
  long number = 0;
  long command = 0;
  // The line number is checked but not used further. The command code selects what follows.
  if (tokens.size() < 2 || !Whole(tokens[0], &number) || number < 0 || !Whole(tokens[1], &command)) return false;
  std::vector<double> v;
  bool accepted = false;
  if (command >= 20000 && command <= 20099) {
    long tool = 0;
    if (tokens.size() < 3 || tokens[2].size() < 2 || tokens[2][0] != 'T' || !Whole(tokens[2].substr(1), &tool))
      return false;
    // Eight values are required after the tool name. Those at 3, 4 and 6 are not used, but must
    // still be valid numbers.
    if (!Numbers(tokens, 3, &v) || v.size() < 8) return false;
    PreviewTool t;
    t.shape = static_cast<int>(v[0]);
    t.diameter = v[1];
    t.cornerRadius = v[2];
    t.angle = v[5];
    t.length = v[7];
    // The first comparison refuses a fractional shape such as 2.5. A corner radius above half the
    // diameter would make ToolBottom's flat part negative.
    if (v[0] != t.shape || t.shape < 1 || t.shape > 4 || t.diameter < 0 || t.cornerRadius < 0 ||
        t.cornerRadius > t.diameter / 2 || t.length < 0)
      return false;
    auto known = std::find_if(tools_.begin(), tools_.end(), [&](const auto& e) { return e.first == tool; });
    if (known != tools_.end())
      known->second = t;
    else
      tools_.emplace_back(static_cast<int>(tool), t);
    // Defining a tool also puts it in the spindle. current_ is a copy, so growth of tools_ does
    // not affect it.
    current_ = t;
    accepted = true;
  } else {
    if (!Numbers(tokens, 2, &v)) return false;
    switch (command) {
      case 24000:
        accepted = v.size() == 6 && SetStock(v.data());
        break;
      // These codes change nothing in the solid, yet their values must be numbers and they cause a
      // redraw.
      case 24002:
      case 24003:
      case 24005:
      case 24100:
      case 24101:
      case 24102:
        accepted = true;
        break;
      case 7000:
        if (v.size() != 3) return false;
        // Moves the tool without cutting.
        std::copy(v.begin(), v.end(), position_);
        accepted = true;
        break;
      case 7001: {
        if (v.size() != 3) return false;
        const double from[3] = {position_[0], position_[1], position_[2]};
        Sweep(from, v.data());
        std::copy(v.begin(), v.end(), position_);
        accepted = true;
        break;
      }
      case 7172:
      case 7173:
      case 7182:
      case 7183:
      case 7192:
      case 7193:
        // Arc moves position_ itself, unlike the straight cut above.
        accepted = v.size() == 6 && Arc(static_cast<int>(command), v.data());
        break;
      default:
        return false;
    }
  }
  if (accepted) {
    dirty_ = true;
    // PreviewCommand holds the library's lock during this call, so the callback must only pass the
    // request on and not call the Preview functions itself.
    if (open_ && target_ != nullptr && target_->repaint != nullptr) target_->repaint(target_->context);
  }
  return accepted;
}

// Takes the low corner in v[0..2] and the size in v[3..5], and starts with an uncut block. The
// comparisons are written so that NaN fails too.
bool SolidEngine::SetStock(const double v[6]) {
  if (!(v[3] > 0) || !(v[4] > 0) || !(v[5] > 0)) return false;
  // Cells are square, sized by the longer side: a stock of 4 by 2 gets cells of 1/60, so 240
  // columns and 120 rows.
  const double cell = std::max(v[3], v[4]) / kCellsLongSide;
  const double columns = std::ceil(v[3] / cell);
  const double rows = std::ceil(v[4] / cell);
  std::copy(v, v + 3, origin_);
  std::copy(v + 3, v + 6, size_);
  cell_ = cell;
  columns_ = std::max(1, static_cast<int>(columns));
  rows_ = std::max(1, static_cast<int>(rows));
  // Row by row: cell (i, j) is at j * columns_ + i.
  top_.assign(static_cast<size_t>(columns_) * static_cast<size_t>(rows_), origin_[2] + size_[2]);
  return true;
}

// The pointer leads into tools_, so a later tool definition or Open can make it invalid.
const PreviewTool* SolidEngine::Tool(int number) const {
  for (const auto& [n, tool] : tools_)
    if (n == number) return &tool;
  return nullptr;
}

std::optional<double> SolidEngine::HeightAt(double x, double y) const {
  if (columns_ == 0) return std::nullopt;
  const double i = std::floor((x - origin_[0]) / cell_);
  const double j = std::floor((y - origin_[1]) / cell_);
  // Compared as doubles before the cast, so points far away cannot overflow an index. The far
  // edges count as outside.
  if (i < 0 || j < 0 || i >= columns_ || j >= rows_) return std::nullopt;
  return top_[static_cast<size_t>(j) * static_cast<size_t>(columns_) + static_cast<size_t>(i)];
}

// The height of the tool's cutting edge above its tip at a distance from its axis.
double SolidEngine::ToolBottom(double d) const {
  const double r = current_.diameter / 2;
  switch (current_.shape) {
    case 2:
      // With diameter 0.5 at distance 0.15: 0.25 - sqrt(0.0625 - 0.0225) = 0.05. The max keeps
      // rounding at the rim from giving a negative root.
      return r - std::sqrt(std::max(0.0, r * r - d * d));
    case 3: {
      const double rc = current_.cornerRadius;
      if (d <= r - rc) return 0;
      // Beyond the flat middle the corner is a quarter circle. With diameter 1 and corner radius
      // 0.25, distance 0.4 lies 0.15 into the corner, and the edge is 0.05 above the tip.
      const double out = d - (r - rc);
      return rc - std::sqrt(std::max(0.0, rc * rc - out * out));
    }
    case 4:
      // Dividing by 360 gives half the point angle in radians. A 90 degree point rises by 0.1 at
      // distance 0.1; other angles outside 0 to 180 count as flat.
      if (current_.angle > 0 && current_.angle < 180) return d / std::tan(current_.angle * kPi / 360);
      return 0;
    default:
      return 0;
  }
}

// Lowers the cells under the tool at one position. The index box is cut to the grid, so a tool
// wholly beside the stock leaves an empty loop.
void SolidEngine::Stamp(const double at[3]) {
  const double r = current_.diameter / 2;
  if (r <= 0) return;  // no tool in the spindle cuts nothing
  const int i0 = std::max(0, static_cast<int>(std::floor((at[0] - r - origin_[0]) / cell_)));
  const int i1 = std::min(columns_ - 1, static_cast<int>(std::floor((at[0] + r - origin_[0]) / cell_)));
  const int j0 = std::max(0, static_cast<int>(std::floor((at[1] - r - origin_[1]) / cell_)));
  const int j1 = std::min(rows_ - 1, static_cast<int>(std::floor((at[1] + r - origin_[1]) / cell_)));
  for (int j = j0; j <= j1; ++j) {
    const double cy = origin_[1] + (j + 0.5) * cell_;
    for (int i = i0; i <= i1; ++i) {
      const double cx = origin_[0] + (i + 0.5) * cell_;
      const double d = std::hypot(cx - at[0], cy - at[1]);
      // The box is square and the tool round. A cell is cut only when its centre lies under the
      // tool.
      if (d > r) continue;
      double& top = top_[static_cast<size_t>(j) * static_cast<size_t>(columns_) + static_cast<size_t>(i)];
      // The min means that material is only removed, never added. The max stops a deep cut at the
      // stock's bottom.
      top = std::max(origin_[2], std::min(top, at[2] + ToolBottom(d)));
    }
  }
}

void SolidEngine::Sweep(const double from[3], const double to[3]) {
  if (columns_ == 0) return;
  const double length = std::sqrt((to[0] - from[0]) * (to[0] - from[0]) + (to[1] - from[1]) * (to[1] - from[1]) +
                                  (to[2] - from[2]) * (to[2] - from[2]));
  // Steps of at most half a cell leave no uncut gaps: length 1 with cells of 0.25 takes 8 steps. A
  // move of no length still takes one, which avoids dividing by zero and lets the tool cut in
  // place.
  const int steps = std::max(1, static_cast<int>(std::ceil(length / (cell_ / 2))));
  for (int s = 0; s <= steps; ++s) {
    const double f = static_cast<double>(s) / steps;
    const double at[3] = {from[0] + f * (to[0] - from[0]), from[1] + f * (to[1] - from[1]),
                          from[2] + f * (to[2] - from[2])};
    Stamp(at);
  }
}

// Cuts an arc from position_ around an absolute centre v[0..2] to the end v[3..5]. The third axis
// moves evenly along, which makes a helix.
bool SolidEngine::Arc(int code, const double v[6]) {
  // 7183 gives 83 / 10 - 7 = 1, the ZX plane, and its last digit 3 means counterclockwise.
  const int plane = (code - 7100) / 10 - 7;  // 0 XY, 1 ZX, 2 YZ
  const bool ccw = code % 10 == 3;
  int a = 0;
  int b = 1;
  int c = 2;
  if (plane == 1) {
    // Z comes before X here, so that a positive angle turns counterclockwise seen from positive Y,
    // as in the other planes from their own axis.
    a = 2;
    b = 0;
    c = 1;
  } else if (plane == 2) {
    a = 1;
    b = 2;
    c = 0;
  }
  const double* centre = v;
  const double* end = v + 3;
  const double start[3] = {position_[0], position_[1], position_[2]};
  const double radius = std::hypot(start[a] - centre[a], start[b] - centre[b]);
  double sweep = 0;
  const double from = std::atan2(start[b] - centre[b], start[a] - centre[a]);
  // With the start on the centre there is no angle; the sweep stays 0 and one straight chord leads
  // to the end.
  if (radius > 0) {
    const double to = std::atan2(end[b] - centre[b], end[a] - centre[a]);
    sweep = to - from;
    // atan2 jumps at 180 degrees. From 170 to -170 the difference is -340, and a counterclockwise
    // arc adds 360 to get 20.
    if (ccw && sweep < 0) sweep += 2 * kPi;
    if (!ccw && sweep > 0) sweep -= 2 * kPi;
    // Start and end at the same angle mean a full turn, not an empty move.
    if (std::fabs(sweep) <= kFullCircle) sweep = ccw ? 2 * kPi : -2 * kPi;
  }
  const int chords = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / kChordStep)));
  double previous[3] = {start[0], start[1], start[2]};
  for (int k = 1; k <= chords; ++k) {
    // The last chord ends exactly at the commanded end, whatever the rounding of the points before
    // it.
    double point[3] = {end[0], end[1], end[2]};
    if (k < chords) {
      const double angle = from + sweep * k / chords;
      point[a] = centre[a] + radius * std::cos(angle);
      point[b] = centre[b] + radius * std::sin(angle);
      point[c] = start[c] + (end[c] - start[c]) * k / chords;
    }
    Sweep(previous, point);
    std::copy(point, point + 3, previous);
  }
  std::copy(end, end + 3, position_);
  return true;
}

void SolidEngine::SetViewAngles(float rotation, float tilt) {
  // Such angles would make the pixel positions in Render meaningless, so the old view stays.
  if (!std::isfinite(rotation) || !std::isfinite(tilt)) return;
  rotation_ = rotation;
  tilt_ = tilt;
  // No repaint is requested here; the new view appears at the next Refresh.
  dirty_ = true;
}

void SolidEngine::Refresh() {
  if (!open_ || target_ == nullptr || target_->pixels == nullptr || !dirty_) return;
  Render(target_->pixels, target_->width, target_->height);
  // Cleared only after the drawing, so an exception from Render leaves the picture due again.
  dirty_ = false;
}

void SolidEngine::Render(uint32_t* pixels, int width, int height) const {
  if (pixels == nullptr || width <= 0 || height <= 0) return;
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  std::fill(pixels, pixels + count, kBackground);
  if (columns_ == 0) return;
  // The largest value toward the viewer seen so far at each pixel. Cells can then be drawn in any
  // order.
  std::vector<double> depth(count, -std::numeric_limits<double>::infinity());
  // The client sends -(theta + 90): theta turns the stock about Z, phi tilts it toward the viewer.
  const double theta = (-rotation_ - 90) * kPi / 180;
  const double phi = tilt_ * kPi / 180;
  const double ct = std::cos(theta), st = std::sin(theta), cp = std::cos(phi), sp = std::sin(phi);
  const double centre[3] = {origin_[0] + size_[0] / 2, origin_[1] + size_[1] / 2, origin_[2] + size_[2] / 2};
  const double diagonal = std::sqrt(size_[0] * size_[0] + size_[1] * size_[1] + size_[2] * size_[2]);
  // Based on the space diagonal, so the stock fits the picture at every rotation.
  const double scale = 0.9 * std::min(width, height) / diagonal;
  // Each point is drawn as a square wider than a cell's image, so neighbours overlap without
  // holes.
  const int splat = std::max(1, static_cast<int>(std::ceil(scale * cell_ * 1.5)));
  // Light from above, a little from the viewer's left.
  double light[3] = {-0.35, -0.45, 1};
  const double ln = std::sqrt(light[0] * light[0] + light[1] * light[1] + light[2] * light[2]);
  for (double& l : light) l /= ln;
  const double stockTop = origin_[2] + size_[2];

  auto plot = [&](double x, double y, double z, uint32_t colour) {
    const double x0 = x - centre[0], y0 = y - centre[1], z0 = z - centre[2];
    const double x1 = x0 * ct - y0 * st;
    const double y1 = x0 * st + y0 * ct;
    // At tilt 0 this is y1 and the view is straight down; at 90 it is z0 and the stock is seen
    // from the side.
    const double up = y1 * cp + z0 * sp;
    const double toward = z0 * cp - y1 * sp;
    const int px = static_cast<int>(std::lround(width / 2.0 + scale * x1));
    const int py = static_cast<int>(std::lround(height / 2.0 - scale * up));
    for (int dy = -splat / 2; dy <= splat / 2; ++dy) {
      const int yy = py + dy;
      if (yy < 0 || yy >= height) continue;
      for (int dx = -splat / 2; dx <= splat / 2; ++dx) {
        const int xx = px + dx;
        if (xx < 0 || xx >= width) continue;
        const size_t at = static_cast<size_t>(yy) * static_cast<size_t>(width) + static_cast<size_t>(xx);
        if (toward > depth[at]) {
          depth[at] = toward;
          pixels[at] = colour;
        }
      }
    }
  };
  auto topAt = [&](int i, int j) {
    // Border cells use themselves as the neighbour they lack.
    i = std::clamp(i, 0, columns_ - 1);
    j = std::clamp(j, 0, rows_ - 1);
    return top_[static_cast<size_t>(j) * static_cast<size_t>(columns_) + static_cast<size_t>(i)];
  };
  for (int j = 0; j < rows_; ++j) {
    for (int i = 0; i < columns_; ++i) {
      const double x = origin_[0] + (i + 0.5) * cell_;
      const double y = origin_[1] + (j + 0.5) * cell_;
      const double z = topAt(i, j);
      const double gx = (topAt(i + 1, j) - topAt(i - 1, j)) / (2 * cell_);
      const double gy = (topAt(i, j + 1) - topAt(i, j - 1)) / (2 * cell_);
      const double nn = std::sqrt(gx * gx + gy * gy + 1);
      // The surface normal (-gx, -gy, 1) against the light. A flat cell gets about 0.87, so its
      // shade is 0.3 + 0.7 * 0.87 = 0.91.
      const double lit = (-gx * light[0] - gy * light[1] + light[2]) / nn;
      // The quarter cell of tolerance keeps very shallow cuts in the stock's own colour.
      const uint32_t base = z < stockTop - cell_ / 4 ? 0xD8B060 : 0xB8C0C8;  // cut faces in brass
      plot(x, y, z, Shade(base, 0.3 + 0.7 * lit));
      // The walls of a cut, up to the highest neighbour, so that nothing behind shows through.
      const double rim = std::max({topAt(i - 1, j), topAt(i + 1, j), topAt(i, j - 1), topAt(i, j + 1)});
      for (double h = z + cell_; h < rim; h += cell_) plot(x, y, h, Shade(0xD8B060, 0.55));
      // The stock's outer walls, down to its bottom.
      if (i == 0 || j == 0 || i == columns_ - 1 || j == rows_ - 1) {
        // Border walls are drawn on the stock's true faces, not at the cell centres half a cell
        // further in.
        const double wx = i == 0 ? origin_[0] : (i == columns_ - 1 ? origin_[0] + size_[0] : x);
        const double wy = j == 0 ? origin_[1] : (j == rows_ - 1 ? origin_[1] + size_[1] : y);
        const uint32_t wall = Shade(0xB8C0C8, (i == 0 || i == columns_ - 1) ? 0.55 : 0.75);
        for (double h = origin_[2]; h < z; h += cell_) plot(wx, wy, h, wall);
      }
    }
  }
}

}  // namespace outside::preview
