#pragma once
// CSpindle: the spindle object the controller manager owns. The spindle classes themselves
// (open-loop, servo and the XT spindles) come with the tooling subsystem; the manager knows them
// only through these operations, in this order, and through the servo settings below.

#include <cstdint>

namespace veld {

class CTVX;
struct TVXConfigBlock;

// What the manager's spindle homing and positioning moves use of a servo spindle, and the flags
// word both sides share: bit 0x2, the spindle homes on several index pulses per revolution (from
// the spindle's settings); bit 0x1, the spindle is not at the correct index pulse (written by the
// manager after such a homing; the spindle then corrects the positions it reads).
struct ServoSpindleSettings {
  double m_dHomeOffset = 0.0;    // revolutions; added to positioning targets, subtracted from reads
  double m_dHomeSpeed = 120.0;   // revolutions per minute
  double m_dHomeBackoff = 120.0;  // divisor of the homing speed for the back-off
  std::int32_t m_nFlags = 0;
  // Revolutions between the index pulse the homing found and the correct one; subtracted from
  // targets while bit 0x1 is set and added back to positions read.
  double m_dIndexOffset = 0.0;
};

inline constexpr std::int32_t kSpindleFlagWrongIndex = 0x1;
inline constexpr std::int32_t kSpindleFlagMultiIndex = 0x2;

// The base answers are those of a spindle without an axis of its own: nothing to install, no
// position control, never homed, no position.
class CSpindle {
 public:
  virtual ~CSpindle() = default;
  // Configures the spindle from the block at the end of the configuration send.
  virtual int Configure(const TVXConfigBlock& config) = 0;
  // Called once at the end of the real controller's start.
  virtual void InstallBlockHooks() {}
  // The calibrated output value; forward is 1 when logical output 8 is off.
  virtual int SetOutput(int value, int forward) = 0;
  // Non-zero when the spindle drives an axis of its own.
  virtual int UsesAxis() { return 0; }
  virtual int SetServoMode(int /*on*/) { return 1; }
  // Non-zero while the spindle is in its positioned (servo) mode.
  virtual int IsServoMode() { return 0; }
  virtual void SetHomed(int /*homed*/) {}
  virtual int IsHomed() { return 0; }
  virtual int GetPosition(double* /*out*/, int /*degrees*/) { return 0; }
  // The servo spindle's stored orientation offsets (index 0-3, in revolutions) and its
  // orientation rate; the other spindles have none.
  virtual double GetOrientOffset(int /*index*/) { return 0.0; }
  virtual double GetOrientRate() { return 0.0; }
  // Orientation offset `index` in degrees as the tool-change sequences use it: 0-2 as stored,
  // 3 with offset 0 added, any other 0.
  double GetHolderLockOffsetDeg(int index) {
    if (index >= 0 && index <= 2) return GetOrientOffset(index) * 360.0;
    if (index == 3) return (GetOrientOffset(3) + GetOrientOffset(0)) * 360.0;
    return 0.0;
  }

  // The servo spindle's settings; null for a spindle without an axis of its own.
  ServoSpindleSettings* ServoSettings() const { return m_pServoSettings; }

  // The owning controller manager, set by the factory right after construction.
  CTVX* m_pTVX = nullptr;

 protected:
  ServoSpindleSettings* m_pServoSettings = nullptr;
};

// The spindle classes the manager's spindle factory asks for.
enum class SpindleClass { kTVX, kXT, kXT45K };

}  // namespace veld
