#pragma once
// Numbers of a K7 drive that the sequencer's operations share: parameters, raw registers, coils and
// discrete inputs, and the host error codes the drive's operations answer.
#include <cstdint>

namespace vm::vorn::k7_codes {

// Host error codes.
constexpr int16_t kErrAxisInMotion = 10;           // "Action not possible when axis in motion"
constexpr int16_t kErrAxisInError = 12;            // "Axis is in error"
constexpr int16_t kErrFeedbackMismatch = 24;       // the drive's feedback does not have encoder lines
constexpr int16_t kErrDriveNotEnabled = 40;        // "Drive is not enabled"
constexpr int16_t kErrIncompatibleSettings = 109;  // "Incompatible controller settings"
constexpr int16_t kErrUndecodable = 224;           // "Unrecognised value read from the drive"

// Parameters.
constexpr uint16_t kOverloadUsedParameter = 16;
constexpr uint16_t kInputsParameter = 17;
constexpr uint16_t kOutputsParameter = 18;
constexpr uint16_t kRatedCurrentParameter = 20;
constexpr uint16_t kSupplyVoltsParameter = 22;
constexpr uint16_t kFirstFeedbackTypeParameter = 43;  // 43 to 45: the type of feedback inputs 1 to 3
constexpr uint16_t kOperatingModeParameter = 1401;
constexpr uint16_t kCurrentLimitParameter = 2006;
constexpr uint16_t kEncoderLinesParameter = 2408;
constexpr uint16_t kFeedbackSourceParameter = 2409;
constexpr uint16_t kBrakeModeParameter = 2506;  // 2506 to 2509

// Raw holding registers.
constexpr uint16_t kAxisModeRegister = 40001;
constexpr uint16_t kSpeedRefRegister = 40013;  // 40015 for the drive's second speed unit
constexpr uint16_t kJogSpeedRegister = 40031;  // 40033 likewise
constexpr uint16_t kJogAccelTimeRegister = 40035;
constexpr uint16_t kJogDecelTimeRegister = 40037;

// Coils.
constexpr uint16_t kCoilSpeedControl = 2;  // 3: position control
constexpr uint16_t kCoilJogEnable = 15;
constexpr uint16_t kCoilControlModeStore = 35;
constexpr uint16_t kCoilRampSet = 42;  // 42 and 43: the reference set the ramps come from
constexpr uint16_t kCoilStop = 78;     // 78 to 80: stop, jog forward, jog reverse
constexpr uint16_t kCoilControlModeApply = 81;

// Discrete inputs.
constexpr uint16_t kInputEnabled = 10002;
constexpr uint16_t kInputJogEnabled = 10007;
constexpr uint16_t kInputFirstMoving = 10010;  // 10010 to 10012
constexpr uint16_t kInputInError = 10019;

// The drive's digital outputs.
constexpr int16_t kOutputCount = 4;
// DriveFeedback of an encoder.
constexpr int16_t kFeedbackEncoder = 1;

}  // namespace vm::vorn::k7_codes
