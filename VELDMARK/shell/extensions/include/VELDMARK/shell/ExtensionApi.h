#pragma once
// What the program offers extension libraries (and any other library in its process) through its
// exported functions: the raw inputs and outputs, the analogue values, the controller manager's
// locks and state records, the target position and the run mode. Each function takes the core and,
// when it drives a real controller, its controller manager (null otherwise), so the exports are a
// thin layer over them.
//
// SetRawOutput writes outputs directly: it bypasses the interlocks that the operator's output
// commands and NC programs go through. An extension must keep the machine safe itself.
#include <cstdint>

struct Bits512;

namespace veld {

class CTVX;
class TvxSection;
struct CtlCore;

// The version answered by GetAppVersion.
inline constexpr int kExtensionAppVersion = 259;
// Outputs 0-24 of the raw output functions.
inline constexpr int kRawOutputCount = 25;
// The controller's input word in its dual-port memory.
inline constexpr std::int32_t kRawInputsAddress = 280;
// An output map entry that is not connected.
inline constexpr std::int16_t kRawOutputNone = -128;

// The output map entry of raw output n: 0 or more a logical output of the controller manager,
// -1 to -11 a digital output of the controller, -32 and below a stepper or auxiliary output,
// -128 not connected, -12 to -31 not driven.
std::int16_t RawOutputMapEntry(int index);

// The last value written to each raw output through SetRawOutput with a real controller.
std::uint32_t RawOutputMirror();
// Clears the mirror (for a new core).
void ResetRawOutputMirror();

std::uint32_t ExtGetRawInputs(CtlCore* core, CTVX* tvx);
std::uint32_t ExtGetRawOutputs(CtlCore* core, CTVX* tvx);
// 1 on success, 0 otherwise. An index outside the core's output set changes nothing.
int ExtSetRawOutput(CtlCore* core, CTVX* tvx, unsigned index, bool on);
// Entry index of the controller manager's analogue table; 0 without a controller or out of range.
std::uint16_t ExtGetADC(CTVX* tvx, int index);
// Stores into that table (nothing outside it); always 0.
int ExtSetADC(CTVX* tvx, int index, std::uint16_t value);
TvxSection* ExtGetTVXCritSection(CTVX* tvx);
TvxSection* ExtGetTVXIOCritSection(CTVX* tvx);
Bits512* ExtGetInputStateStruct(CtlCore* core, CTVX* tvx);
Bits512* ExtGetOutputStateStruct(CtlCore* core, CTVX* tvx);
// 1 when the text went into the controller manager's incident details.
int ExtAddDetailInfo(CTVX* tvx, const char* text);
// The axis mask (low 4 bits) of the active motion block's target and X, Y, Z, A into
// position[4]; 0 and nothing copied without one.
int ExtGetTargetPosition(CtlCore* core, double* position);

}  // namespace veld
