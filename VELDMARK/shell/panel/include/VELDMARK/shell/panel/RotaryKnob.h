#pragma once
// The state and geometry of a rotary override knob: a 16-bit range and value, set with the
// clamping rule of its messages, and the mapping between values and points on a 270-degree arc
// (minimum at lower left, maximum at lower right; angles in screen coordinates, y downwards).
#include <cstdint>
#include <functional>

#include "platform/ui/Message.h"

// Messages of a knob window (wParam and answers are 16-bit values).
inline constexpr vm::ui::MessageId RKM_SETMIN = 1025;
inline constexpr vm::ui::MessageId RKM_SETMAX = 1026;
inline constexpr vm::ui::MessageId RKM_SETVALUE = 1027;
inline constexpr vm::ui::MessageId RKM_GETVALUE = 1028;
inline constexpr vm::ui::MessageId RKN_CHANGING = 1030;  // to the parent during a drag
inline constexpr vm::ui::MessageId RKN_RELEASED = 1031;  // to the parent when a drag ends
inline constexpr vm::ui::MessageId RKM_CHANGED = 1032;
inline constexpr vm::ui::MessageId RKM_VALIDATE = 1033;

struct RotaryPoint {
  int x = 0;
  int y = 0;
};

// The point at radius r for a value (a range without width counts as its minimum).
RotaryPoint RotaryPointFromValue(int minimum, int maximum, int value, int centreX, int centreY, int r);
// The value a point stands for; the dead zone at the bottom folds to the nearer end.
std::uint16_t RotaryValueFromPoint(int minimum, int maximum, int centreX, int centreY, int x, int y);

class RotaryKnob {
 public:
  // Answers the value to accept for a proposed one (the old value given too).
  using Validate = std::function<std::uint16_t(std::uint16_t proposed, std::uint16_t old)>;

  std::uint16_t Minimum() const { return minimum_; }
  std::uint16_t Maximum() const { return maximum_; }
  std::uint16_t Value() const { return value_; }

  // Sets the value: bit 0x8000 or below the minimum gives the minimum, above the maximum the
  // maximum (both applied even when equal to the value); an unchanged value in range does
  // nothing. The accepted value is returned; changed says whether it was applied.
  std::uint16_t SetValue(std::uint16_t value, const Validate& validate, bool* changed = nullptr);
  // The range; the knob then sets its current value again (SetValue(Value())), which clamps it.
  void SetMinimum(std::uint16_t minimum) { minimum_ = minimum; }
  void SetMaximum(std::uint16_t maximum) { maximum_ = maximum; }

  // Where a drag goes next: toward the pointed value by at most 5.
  static int DragTarget(int current, int pointed) {
    if (pointed - current > 5) return current + 5;
    if (current - pointed > 5) return current - 5;
    return pointed;
  }
  // The value a step asks for, as a 16-bit value (a step below 0 wraps and lands on the minimum).
  std::uint16_t StepTarget(int step) const { return static_cast<std::uint16_t>(value_ + step); }
  // Typed text as a value: not a number reads 0; numbers too large for the knob's 15 bits read
  // as the largest, negative ones as the minimum.
  static std::uint16_t ValueFromText(const char* text);

 private:
  std::uint16_t minimum_ = 0;
  std::uint16_t maximum_ = 255;
  std::uint16_t value_ = 100;
};
