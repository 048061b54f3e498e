/*
 * Maps a knob's value to a point on a 270-degree arc and back, and clamps new values to the knob's
 * range before an optional validator sees them.
 */
#include "VELDMARK/shell/panel/RotaryKnob.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

RotaryPoint RotaryPointFromValue(int minimum, int maximum, int value, int centreX, int centreY, int r) {
  const double span = maximum - minimum;
  // 2.36 and 4.71 radians are about 135 and 270 degrees; y grows downward, so the arc starts at
  // lower left and runs over the top.
  const double a = (span > 0 ? (value - minimum) * 4.71 / span : 0.0) + 2.36;
  return {centreX + static_cast<int>(std::trunc(std::cos(a) * r)), centreY + static_cast<int>(std::trunc(std::sin(a) * r))};
}

std::uint16_t RotaryValueFromPoint(int minimum, int maximum, int centreX, int centreY, int x, int y) {
  int dx = x - centreX;
  int dy = y - centreY;
  if (dx == 0 && dy == 0) dx = dy = 1;
  double a = std::atan2(static_cast<double>(dy), static_cast<double>(dx)) * 57.3;
  if (a > 45 && a <= 90) {
    a = 45;
  } else if (a > 90 && a < 135) {
    a = 135;
  }
  double turned = a - 135;
  if (turned < 0) turned += 360;
  // The fraction is cut off: straight up on 0 to 200 turns 134.99 degrees and gives 99.
  return static_cast<std::uint16_t>(static_cast<int>(minimum + turned * (maximum - minimum) / 270));
}

std::uint16_t RotaryKnob::SetValue(std::uint16_t value, const Validate& validate, bool* changed) {
  if (changed != nullptr) *changed = false;
  // A step below zero wraps: 3 - 5 becomes 0xFFFE, whose high bit selects the minimum.
  if ((value & 0x8000) != 0 || value < minimum_) {
    value = minimum_;
  } else if (value > maximum_) {
    value = maximum_;
  } else if (value == value_) {
    return value_;
  }
  const std::uint16_t old = value_;
  value_ = validate ? validate(value, old) : value;
  if (changed != nullptr) *changed = true;
  return value_;
}

std::uint16_t RotaryKnob::ValueFromText(const char* text) {
  if (text == nullptr) return 0;
  char* end = nullptr;
  errno = 0;
  const long n = std::strtol(text, &end, 10);
  if (end == text) return 0;
  // SetValue turns 0x8000 into the minimum.
  if (n < 0) return 0x8000;
  if (n > 0x7FFF || errno == ERANGE) return 0x7FFF;
  return static_cast<std::uint16_t>(n);
}
