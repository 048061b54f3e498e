#pragma once
// The solid preview engine: the stock as a height field (a grid over X and Y holding the top Z of
// each cell), tools of flat, ball, bull-nose and drill shape swept along the commanded moves
// (arcs as short chords), and a shaded picture of the field seen from the view angles.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "outside/solidpreview/PreviewApi.h"

namespace outside::preview {

// The cutting shape of a tool: 1 flat, 2 ball, 3 bull nose, 4 drill (the client's shape + 1).
struct PreviewTool {
  int shape = 1;
  double diameter = 0.05;
  double cornerRadius = 0;
  double angle = 0;  // drill point angle, degrees
  double length = 2;
};

class SolidEngine {
 public:
  // Cells along the longer side of the stock (so the field never holds more than 240 x 240).
  static constexpr int kCellsLongSide = 240;

  // Reads the project file and the set-up file it names ("SETUP=" line, relative to the
  // project's folder unless absolute); false when either is missing or refused.
  bool Open(const std::filesystem::path& project, PreviewTarget* target);
  void Close();
  bool IsOpen() const { return open_; }
  // One command line ("<number> <command> <values>"); false when refused.
  bool Command(const std::string& line);
  void SetViewAngles(float rotation, float tilt);
  // Draws into the target when something changed since the last picture.
  void Refresh();
  // Draws into a buffer of its own size (tests, and the target's picture).
  void Render(uint32_t* pixels, int width, int height) const;

  // The top of the stock at (x, y); empty outside the stock or without one.
  std::optional<double> HeightAt(double x, double y) const;
  bool HasStock() const { return columns_ > 0; }
  const PreviewTool* Tool(int number) const;
  const double* Position() const { return position_; }

 private:
  bool SetStock(const double v[6]);
  void Sweep(const double from[3], const double to[3]);
  void Stamp(const double at[3]);
  double ToolBottom(double distance) const;
  bool Arc(int code, const double v[6]);

  bool open_ = false;
  PreviewTarget* target_ = nullptr;
  bool dirty_ = true;
  float rotation_ = -150;
  float tilt_ = 60;
  // The field.
  double origin_[3] = {0, 0, 0};
  double size_[3] = {0, 0, 0};
  double cell_ = 1;
  int columns_ = 0;
  int rows_ = 0;
  std::vector<double> top_;
  // Tools by number and the one in the spindle.
  std::vector<std::pair<int, PreviewTool>> tools_;
  PreviewTool current_;
  double position_[3] = {0, 0, 0};
};

}  // namespace outside::preview
