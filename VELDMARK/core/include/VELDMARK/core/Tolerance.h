#pragma once

// The three process-wide tolerances every geometric comparison uses.
// They are written once at start-up, before the run thread starts, and only read afterwards.

namespace veld {

// Distance below which two lengths or coordinates count as equal (initially 0.000001).
double LinearTolerance();
// Always 1 % of the linear tolerance once SetLinearTolerance has run (initially 0.00000001).
double FineTolerance();
// Bound below which a sine, cosine or vector component counts as zero (initially 0.00001).
double AngularTolerance();

// linear := t, fine := t * 0.01, angular scaled by the same ratio as linear.
// A value that is not a positive finite number is ignored.
void SetLinearTolerance(double t);
// angular := linear * f.
void SetAngularToleranceFactor(double f);

// The profile's `Tolerance` setting: its default and the range it is clamped to.
inline constexpr double kToleranceSettingDefault = 0.00005;
inline constexpr double kToleranceSettingMin = 0.000001;
inline constexpr double kToleranceSettingMax = 0.005;

// Start-up: clamps the profile value into range, sets it as the linear tolerance and makes the
// angular tolerance ten times it. Returns the value used.
double ApplyToleranceSetting(double profileValue);

}  // namespace veld
