#pragma once
// The value of a bar gauge: clamped to 0 ... maximum, and the bar's width in a given interior.
#include <cstdint>

class GaugeModel {
 public:
  int Maximum() const { return maximum_; }
  int Value() const { return value_; }
  // True when the value changed (the gauge repaints only then).
  bool SetPos(int value) {
    if (value < 0) value = 0;
    if (value > maximum_) value = maximum_;
    if (value == value_) return false;
    value_ = value;
    return true;
  }
  // A maximum below 0 counts as 0; the value is clamped again.
  bool SetMaximum(int maximum) {
    maximum_ = maximum < 0 ? 0 : maximum;
    const int old = value_;
    if (value_ > maximum_) value_ = maximum_;
    return old != value_;
  }
  // inner width x value / maximum, in 64 bits so that no product overflows; 0 without a maximum.
  int BarWidth(int innerWidth) const {
    if (maximum_ <= 0 || innerWidth <= 0) return 0;
    return static_cast<int>(static_cast<std::int64_t>(innerWidth) * value_ / maximum_);
  }

 private:
  int maximum_ = 100;
  int value_ = 0;
};
