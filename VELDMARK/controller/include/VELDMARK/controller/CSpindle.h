#pragma once
// CSpindle: the spindle object the controller manager owns. The spindle classes themselves
// (open-loop, servo and the XT spindles) come with the tooling subsystem; the manager knows them
// only through these operations, in this order.

namespace veld {

struct TVXConfigBlock;

class CSpindle {
 public:
  virtual ~CSpindle() = default;
  // Configures the spindle from the block at the end of the configuration send.
  virtual int Configure(const TVXConfigBlock& config) = 0;
  virtual void InstallBlockHooks() = 0;
  // The calibrated output value; forward is 1 when logical output 8 is off.
  virtual int SetOutput(int value, int forward) = 0;
  // Non-zero when the spindle drives an axis of its own.
  virtual int UsesAxis() = 0;
  virtual int SetServoMode(int on) = 0;
  // Non-zero while the spindle is in its positioned (servo) mode.
  virtual int IsServoMode() = 0;
  virtual void SetHomed(int homed) = 0;
  virtual int IsHomed() = 0;
  virtual int GetPosition(double* out, int degrees) = 0;
  // The servo spindle's stored orientation offsets (index 0-3, in revolutions) and its
  // orientation rate; the other spindles have none.
  virtual double GetOrientOffset(int index) {
    (void)index;
    return 0.0;
  }
  virtual double GetOrientRate() { return 0.0; }
};

// The spindle classes the manager's spindle factory asks for.
enum class SpindleClass { kTVX, kXT, kXT45K };

}  // namespace veld
