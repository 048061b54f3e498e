#pragma once
// CTVXSpindle: the open-loop spindle, driven either through the controller's PWM output 4 or
// through the analogue output of the spindle's channel with the logical enable (107) and reverse
// (8) outputs.

#include <cstdint>

#include "VELDMARK/controller/CSpindle.h"

namespace veld {

class CTVXSpindle : public CSpindle {
 public:
  explicit CTVXSpindle(int controllerPWM) : m_bControllerPWM(controllerPWM ? 1 : 0) {}
  int Configure(const TVXConfigBlock& config) override;
  int SetOutput(int value, int forward) override;

  // 1: the controller's PWM output 4; 0: the analogue output of the spindle's channel.
  std::uint8_t m_bControllerPWM;
};

// Logical outputs and the option bit the open-loop spindles use.
inline constexpr int kOutSpindleEnable = 107;
inline constexpr int kOutSpindleReverse = 8;
inline constexpr int kOutSpindleOn = 0;
// Option: the enable output goes off at zero speed (instead of only on at non-zero speed).
inline constexpr std::int32_t kOptionEnableOffAtZero = 0x800;
// The controller's PWM output channel and its configuration.
inline constexpr int kPwmChannel = 4;
inline constexpr int kPwmConfiguration = 3;

}  // namespace veld
