#pragma once
// The rows of the position display: one fixed-width text per axis (letter, value with the axis'
// decimals, unit), and which characters changed since they were last redrawn. The status poller
// writes the rows and the paint on the UI thread reads them; every access takes the rows' lock.
#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

inline constexpr int kPosRowCount = 4;
inline constexpr int kPosRowChars = 16;

// `PosDispWidth` clamped to 10 ... 15 characters.
int PosDisplayWidth(int setting);

// Decimals and scale of an axis in the units shown (axis 3 is the rotary axis: its scale is the
// core's degrees per rotary unit).
struct PosAxisFormat {
  int decimals = 0;
  double scale = 1.0;
};
PosAxisFormat PosAxisFormatOf(int axis, bool inch, double degreesPerUnit);

// The W characters of an axis row for a value (position minus offset, internal units). A value
// too wide for the row fills the number's places with '#' (letter and unit stay), rather than
// losing its leading digits.
std::string FormatPosRow(char letter, int axis, double value, bool inch, double degreesPerUnit, int width);

// One character cell of a row.
struct PosCell {
  int row = 0;
  int column = 0;
  bool operator==(const PosCell&) const = default;
};

class PosRows {
 public:
  explicit PosRows(int width);

  int Width() const { return width_; }
  // Stores a row's new text; the characters that differ are marked changed.
  void SetRow(int row, const std::string& text);
  std::string Row(int row) const;
  // The changed characters of the rows in mask become cells to redraw, in row then column
  // order, and their marks are cleared. True when cells were waiting for none before (the
  // window is then told once).
  bool InvalidateChanged(std::uint8_t mask);
  // The cells to redraw, taken by the window.
  std::vector<PosCell> TakeInvalid();

 private:
  mutable std::mutex lock_;
  int width_;
  std::array<std::array<char, kPosRowChars>, kPosRowCount> text_{};
  std::array<std::array<std::uint8_t, kPosRowChars>, kPosRowCount> changed_{};
  std::vector<PosCell> invalid_;
};
