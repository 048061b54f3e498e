// The operations of the in-process path that forward to one library member each: floating-point
// values narrowed to single precision, 16-bit outputs sign-extended, the library's code answered
// sign-extended.
#include <cmath>
#include <limits>

#include "InProcessInternal.h"
#include "VELDMARK/controller/CTVXWrapper.h"
#include "VELDMARK/controller/inprocess/CController.h"

namespace veld {

using namespace inprocess;

namespace inprocess {

// Goes through the signed 16-bit type so that negative codes survive the widening: 0xFFFF becomes
// -1, not 65535.
std::int32_t Code(std::uint16_t result) { return static_cast<std::int16_t>(result); }

// Keeps the low 16 bits without a range check, so 65537 becomes 1. Callers that need a limit must
// apply it before the call.
std::int16_t H(std::int32_t value) { return static_cast<std::int16_t>(value); }

float F(double value) { return static_cast<float>(value); }

// Clamps first because converting an out-of-range double to an integer is undefined. 3e9 gives
// 2147483647, and -2.7 gives -2 since the fraction is dropped. The negated comparisons matter: NaN
// fails the first one and yields the minimum instead of reaching the cast.
std::int32_t W(double value) {
  if (!(value > std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  if (!(value < std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(value);
}

}  // namespace inprocess

// Returns from the method that uses it, so it fits only methods answering a 32-bit code and must
// stand before the first Lib() call. The semicolon is left to the place of use.
#define VELD_NEEDS_LIBRARY \
  if (!Connected()) return vm::host::kErrPortNotOpen

// One value read through the library: the value into *out when asked for, the call's code.
template <class Value, class Out, class Call>
std::int32_t ReadValue(Call call, Out* out) {
  // Value is the type the library writes and Out the type the caller wants, so a 16-bit -1 arrives
  // as -1 in a 32-bit variable. Starting from zero means a call that stores nothing yields 0. The
  // output is written even when the code reports an error, so callers must check the code.
  Value value{};
  const std::int32_t code = Code(call(&value));
  if (out) *out = static_cast<Out>(value);
  return code;
}

std::int32_t CTVXWrapper::getAAABuild(std::int32_t* build) {
  VELD_NEEDS_LIBRARY;
  // The caller's pointer goes straight to the library here; there is no local copy and no null
  // check as in ReadValue.
  return Code(Lib().Api0(build));
}

std::int32_t CTVXWrapper::getNumberOf(std::int32_t item, std::int32_t* count) {
  VELD_NEEDS_LIBRARY;
  // The library stores 16 bits for this item, so it must not be given the caller's 32-bit variable
  // directly; ReadValue supplies a matching local and widens it.
  return ReadValue<std::int16_t>([&](auto* value) { return Lib().Api284(H(item), value); }, count);
}

std::int32_t CTVXWrapper::ABORT() {
  VELD_NEEDS_LIBRARY;
  return Code(Lib().Api1());
}

std::int32_t CTVXWrapper::STOP(std::int32_t axis) {
  VELD_NEEDS_LIBRARY;
  return Code(Lib().Api397(H(axis)));
}

std::int32_t CTVXWrapper::CANCEL(std::int32_t axis) {
  VELD_NEEDS_LIBRARY;
  return Code(Lib().Api57(H(axis)));
}

// A second name for CANCEL, with the same connection check and the same codes.
std::int32_t CTVXWrapper::DoCancel(std::int32_t axis) { return CANCEL(axis); }

std::int32_t CTVXWrapper::COMMSWrite(std::int32_t index, double value) {
  VELD_NEEDS_LIBRARY;
  // The library's result is returned as it is, without Code(), as in the other memory and program
  // calls below.
  return Lib().WriteCommsFloat(index, F(value));
}

// Reads single precision into a local and widens it, so a stored 0.1 comes back as about
// 0.1000000015. A null pointer is accepted, and a failed call that stores nothing yields 0.
std::int32_t CTVXWrapper::COMMSRead(std::int32_t index, double* value) {
  VELD_NEEDS_LIBRARY;
  float f = 0.0f;
  const std::int32_t code = Lib().ReadCommsFloat(index, &f);
  if (value) *value = f;
  return code;
}

std::int32_t CTVXWrapper::getFloat(std::int32_t address, float* value) {
  VELD_NEEDS_LIBRARY;
  return Lib().ReadDSPFloat(address, value);
}

std::int32_t CTVXWrapper::putFloat(std::int32_t address, float value) {
  VELD_NEEDS_LIBRARY;
  return Lib().WriteDSPFloat(address, value);
}

std::int32_t CTVXWrapper::GetDPRLong(std::int32_t address, std::int32_t* value) {
  VELD_NEEDS_LIBRARY;
  return Lib().ReadDPRLong(address, value);
}

// The library delivers a signed word; the cast keeps its bits, so -1 reaches the caller as 65535.
std::int32_t CTVXWrapper::GetDPRWord(std::int32_t address, std::uint16_t* value) {
  VELD_NEEDS_LIBRARY;
  std::int16_t word = 0;
  const std::int32_t code = Lib().ReadDPRWord(address, &word);
  if (value) *value = static_cast<std::uint16_t>(word);
  return code;
}

std::int32_t CTVXWrapper::GetIdle(std::int32_t axis, std::int32_t* idle) {
  VELD_NEEDS_LIBRARY;
  return Code(Lib().Api205(H(axis), idle));
}

std::int32_t CTVXWrapper::GetVel(std::int32_t axis, double* velocity) {
  VELD_NEEDS_LIBRARY;
  // The library gives a 32-bit integer, which a double holds exactly, so nothing is lost on the
  // way to the caller.
  return ReadValue<std::int32_t>([&](auto* value) { return Lib().Api422(H(axis), value); }, velocity);
}

std::int32_t CTVXWrapper::PutSuspend(std::int32_t axis, std::int32_t state) {
  VELD_NEEDS_LIBRARY;
  return Code(Lib().Api405(H(axis), H(state)));
}

// Positions go through W rather than a plain cast: 1234.9 is sent as 1234, and a value beyond 32
// bits stops at the limit instead of wrapping to the other side.
std::int32_t CTVXWrapper::PutPos(std::int32_t axis, double position) {
  VELD_NEEDS_LIBRARY;
  return Code(Lib().Api302(H(axis), W(position)));
}

// The counterpart of PutPos. It returns whole numbers only, since the library's value is a 32-bit
// integer.
std::int32_t CTVXWrapper::GetPos(std::int32_t axis, double* position) {
  VELD_NEEDS_LIBRARY;
  return ReadValue<std::int32_t>([&](auto* value) { return Lib().Api301(H(axis), value); }, position);
}

std::int32_t CTVXWrapper::PutBacklashMode(std::int32_t axis, std::int32_t mode) {
  VELD_NEEDS_LIBRARY;
  // Any non-zero mode is sent as 1, so a value such as 65536 can't turn into 0 through 16-bit
  // narrowing.
  return Code(Lib().Api38(H(axis), mode != 0 ? 1 : 0));
}

// Accepts and ignores its arguments. It answers 0 even without a connection, unlike its
// neighbours.
std::int32_t CTVXWrapper::PutBacklash(std::int32_t, double) { return 0; }

std::int32_t CTVXWrapper::setBacklashInterval(std::int32_t axis, std::int32_t interval) {
  VELD_NEEDS_LIBRARY;
  return Code(Lib().Api36(H(axis), H(interval)));
}

std::int32_t CTVXWrapper::GetMoveBufferID(std::int32_t axis, std::int32_t* id) {
  VELD_NEEDS_LIBRARY;
  return ReadValue<std::int16_t>([&](auto* value) { return Lib().Api270(H(axis), value); }, id);
}

std::int32_t CTVXWrapper::PutMoveBufferID(std::int32_t axis, std::int32_t id) {
  VELD_NEEDS_LIBRARY;
  return Code(Lib().Api271(H(axis), H(id)));
}

std::int32_t CTVXWrapper::GO(std::int32_t axis) {
  VELD_NEEDS_LIBRARY;
  // The library call takes a list of axes; a single axis is passed as a list of one, and the count
  // must match the array.
  const std::int16_t axes[] = {H(axis)};
  return Code(Lib().Api168(1, axes));
}

std::int32_t CTVXWrapper::GetMoveBufferStatus(std::int32_t axis, std::int32_t* status) {
  VELD_NEEDS_LIBRARY;
  return ReadValue<std::int16_t>([&](auto* value) { return Lib().Api275(H(axis), value); }, status);
}

std::int32_t CTVXWrapper::setErrorInput(std::int32_t axis, std::int32_t input) {
  VELD_NEEDS_LIBRARY;
  return Code(Lib().Api129(H(axis), H(input)));
}

std::int32_t CTVXWrapper::GetErrorInput(std::int32_t axis, std::int32_t* input) {
  VELD_NEEDS_LIBRARY;
  return ReadValue<std::int16_t>([&](auto* value) { return Lib().Api128(H(axis), value); }, input);
}

std::int32_t CTVXWrapper::SetStopSwitchInput(std::int32_t axis, std::int32_t input) {
  VELD_NEEDS_LIBRARY;
  return Code(Lib().Api401(H(axis), H(input)));
}

std::int32_t CTVXWrapper::setStopSwitchMode(std::int32_t axis, std::int32_t mode) {
  VELD_NEEDS_LIBRARY;
  return Code(Lib().Api403(H(axis), H(mode)));
}

std::int32_t CTVXWrapper::GetActiveInputLevel(std::int32_t* levels) {
  VELD_NEEDS_LIBRARY;
  // The bank comes from the holder, and the two setters below use the same one, so reading and
  // writing address the same group of lines.
  return Code(Lib().Api214(m_pHolder->bank, levels));
}

std::int32_t CTVXWrapper::SetActiveInputLevel(std::int32_t levels) {
  VELD_NEEDS_LIBRARY;
  return Code(Lib().Api215(m_pHolder->bank, levels));
}

std::int32_t CTVXWrapper::setActiveOutputLevel(std::int32_t levels) {
  VELD_NEEDS_LIBRARY;
  // The whole level word is written at once. To change one line, a caller has to supply the bits
  // of the others as well.
  return Code(Lib().Api297(m_pHolder->bank, levels));
}

// This call takes the output pointer first and the axis after it, the reverse of the other
// getters, and passes the axis as a list of one.
std::int32_t CTVXWrapper::GetBufferMoveFree(std::int32_t* freeEntries, std::int32_t axis) {
  VELD_NEEDS_LIBRARY;
  const std::int16_t axes[] = {H(axis)};
  return Code(Lib().Api291(freeEntries, 1, axes));
}

std::int32_t CTVXWrapper::SetFeedrateMode(std::int32_t axis, std::int32_t on) {
  VELD_NEEDS_LIBRARY;
  // The library is given 3 for on and 1 for off, not 1 and 0, so the caller's flag must not be
  // forwarded unchanged.
  return Code(Lib().Api152(H(axis), on != 0 ? 3 : 1));
}

std::int32_t CTVXWrapper::SetFeedrateOverride(std::int32_t axis, double value) {
  VELD_NEEDS_LIBRARY;
  return Code(Lib().Api154(H(axis), F(value)));
}

std::int32_t CTVXWrapper::SetSpeed(std::int32_t axis, double speed) {
  VELD_NEEDS_LIBRARY;
  return Code(Lib().Api382(H(axis), F(speed)));
}

std::int32_t CTVXWrapper::SetContouring(std::int32_t axis, std::int32_t on) {
  VELD_NEEDS_LIBRARY;
  return Code(Lib().Api81(H(axis), on != 0 ? 1 : 0));
}

// Both axis numbers are cut to 16 bits, and centre and angle are narrowed to single precision,
// which keeps about seven significant digits.
std::int32_t CTVXWrapper::SetCircleA(std::int32_t xAxis, std::int32_t yAxis, double xCentre, double yCentre,
                                     double angle) {
  VELD_NEEDS_LIBRARY;
  return Code(Lib().Api69(H(xAxis), H(yAxis), F(xCentre), F(yCentre), F(angle)));
}

// Works like SetCircleA with a third axis and its end value; the z position comes last in the
// library's argument list, after the angle.
std::int32_t CTVXWrapper::SetHelixA(std::int32_t xAxis, std::int32_t yAxis, std::int32_t zAxis, double xCentre,
                                    double yCentre, double angle, double zPosition) {
  VELD_NEEDS_LIBRARY;
  return Code(Lib().Api627(H(xAxis), H(yAxis), H(zAxis), F(xCentre), F(yCentre), F(angle), F(zPosition)));
}

// Fill copies the axes and positions into local arrays of the library's types and refuses a count
// outside 0 to 8 or a null array. A refused move never reaches the library. A count of 0 passes,
// even with null arrays, and gives empty spans.
std::int32_t CTVXWrapper::SetVectorA(std::int32_t count, const std::int32_t* axes, const double* positions) {
  VELD_NEEDS_LIBRARY;
  VectorArgs args;
  if (!args.Fill(count, axes, positions)) return vm::host::kErrArraySizeOrPointer;
  return Code(Lib().Api420(H(count), args.Axes(), args.Values()));
}

// Prepares its arguments exactly as SetVectorA does but hands them to a different library member,
// so a change to the checks belongs in VectorArgs::Fill, where both get it.
std::int32_t CTVXWrapper::VectorR(std::int32_t count, const std::int32_t* axes, const double* distances) {
  VELD_NEEDS_LIBRARY;
  VectorArgs args;
  if (!args.Fill(count, axes, distances)) return vm::host::kErrArraySizeOrPointer;
  return Code(Lib().Api421(H(count), args.Axes(), args.Values()));
}

std::int32_t CTVXWrapper::SetMoveR(std::int32_t axis, double distance) {
  VELD_NEEDS_LIBRARY;
  return Code(Lib().Api276(H(axis), F(distance)));
}

std::int32_t CTVXWrapper::GetPreHomePosition(std::int32_t axis, double* position) {
  VELD_NEEDS_LIBRARY;
  // This value is single precision in the library, unlike the 32-bit integer that GetPos reads,
  // hence the float type here.
  return ReadValue<float>([&](auto* value) { return Lib().Api189(H(axis), value); }, position);
}

// Defines one method that checks the connection, narrows the value to float and forwards it. An
// infinity or NaN from the caller is passed on unchanged.
#define VELD_AXIS_FLOAT(name, member)                        \
  std::int32_t CTVXWrapper::name(std::int32_t axis, double v) { \
    VELD_NEEDS_LIBRARY;                                      \
    return Code(Lib().member(H(axis), F(v)));                \
  }
// The same for integer settings. The value is cut to its low 16 bits without a check, so 65536
// would be sent as 0.
#define VELD_AXIS_SHORT(name, member)                              \
  std::int32_t CTVXWrapper::name(std::int32_t axis, std::int32_t v) { \
    VELD_NEEDS_LIBRARY;                                            \
    return Code(Lib().member(H(axis), H(v)));                      \
  }

// Each pair names the wrapper's method and the library member behind it. A pair with the wrong
// member still compiles when the signatures agree, so the pairing needs care when a line is added
// or changed.
VELD_AXIS_FLOAT(SetHMSpeed, Api191)
VELD_AXIS_FLOAT(setBACKOFF, Api186)
VELD_AXIS_FLOAT(setFOLLOW, Api157)
VELD_AXIS_FLOAT(setMaximumSpeed, Api263)
VELD_AXIS_FLOAT(PutScaleFactor, Api368)
VELD_AXIS_FLOAT(PutEncoderScale, Api117)
VELD_AXIS_FLOAT(PutKDeriv, Api230)
VELD_AXIS_FLOAT(PutKProp, Api240)
VELD_AXIS_FLOAT(PutKInt, Api234)
VELD_AXIS_FLOAT(PutKIntLimit, Api236)
VELD_AXIS_FLOAT(PutAccel, Api3)
VELD_AXIS_FLOAT(PutDecel, Api104)
VELD_AXIS_FLOAT(PutFolErrorFatal, Api306)
VELD_AXIS_FLOAT(PutKVel, Api242)
VELD_AXIS_FLOAT(PutKVelFF, Api244)
VELD_AXIS_FLOAT(PutPrecisionIncrement, Api312)
VELD_AXIS_FLOAT(PutPrecisionOffset, Api316)

VELD_AXIS_SHORT(setHOME, Api184)
VELD_AXIS_SHORT(setHomeSwitchInput, Api188)
VELD_AXIS_SHORT(setMasterSource, Api261)
VELD_AXIS_SHORT(setMasterChannel, Api257)
VELD_AXIS_SHORT(setADCMode, Api12)
VELD_AXIS_SHORT(setCONFIG, Api76)
VELD_AXIS_SHORT(setMoveBufferSize, Api274)
VELD_AXIS_SHORT(PutDriveEnableOutput, Api110)
VELD_AXIS_SHORT(PutLimitMode, Api250)
VELD_AXIS_SHORT(PutSoftLimitMode, Api378)
VELD_AXIS_SHORT(PutLimitForwardInput, Api248)
VELD_AXIS_SHORT(PutLimitReverseInput, Api253)
VELD_AXIS_SHORT(PutPrecisionMode, Api314)
VELD_AXIS_SHORT(PutPWMOnTime, Api322)
VELD_AXIS_SHORT(PutAbortMode, Api439)

#undef VELD_AXIS_FLOAT
#undef VELD_AXIS_SHORT

std::int32_t CTVXWrapper::setOUTx(std::int32_t output, std::int32_t state) {
  VELD_NEEDS_LIBRARY;
  // Only the output number is narrowed; the state goes through with its full 32 bits.
  return Code(Lib().Api295(H(output), state));
}

std::int32_t CTVXWrapper::setLOOPTIME(std::int32_t loopTime) {
  VELD_NEEDS_LIBRARY;
  return Code(Lib().Api255(H(loopTime)));
}

std::int32_t CTVXWrapper::getPrecisionMode(std::int32_t axis, std::int32_t* mode) {
  VELD_NEEDS_LIBRARY;
  // Reads back the mode that PutPrecisionMode sets, through a 16-bit local that is widened for the
  // caller.
  return ReadValue<std::int16_t>([&](auto* value) { return Lib().Api313(H(axis), value); }, mode);
}

// The two tables differ in length: forward carries its point count in front, reverse holds points
// only. A first element of 100 therefore means 101 readable floats in forward and 100 in reverse.
// The caller must provide that much memory, as the lengths can't be checked here.
std::int32_t CTVXWrapper::setPrecisionTable(std::int32_t axis, const float* forward, const float* reverse) {
  VELD_NEEDS_LIBRARY;
  // Element 0 of the forward table holds the point count.
  const double first = forward ? std::trunc(static_cast<double>(forward[0])) : -1.0;
  // A missing forward table gives -1 and is refused. Written as a negated range test, this also
  // refuses NaN, and it keeps the cast below within range. A null reverse table is accepted only
  // when there are no points.
  if (!(first >= 0.0 && first <= 65535.0) || (first > 0.0 && !reverse)) return vm::host::kErrArraySizeOrPointer;
  const auto points = static_cast<std::size_t>(first);
  const std::span<const float> reverseTable = reverse ? std::span<const float>(reverse, points) : std::span<const float>();
  return Code(Lib().Api317(H(axis), std::span<const float>(forward, points + 1), reverseTable));
}

// Unpacks the library's record of 26 words: word 0 is the present flag, word 1 the miscellaneous
// bits, the axis errors start at word 2 and the warnings at word 14. That leaves room for twelve
// axes in each group, so a larger axis count would overlap them.
std::int32_t CTVXWrapper::getAsyncError(ControllerAsyncError* error) {
  VELD_NEEDS_LIBRARY;
  CController::Record26 record{};
  const std::int32_t code = Code(Lib().Api15(record));
  // Filled even when the call fails; the record starts at zero, so a call that stores nothing
  // reports no errors. The returned code tells the two cases apart.
  if (error) {
    error->present = static_cast<std::int32_t>(record[0]);
    error->misc = static_cast<std::int32_t>(record[1]);
    for (int i = 0; i < ControllerAsyncError::kAxes; ++i) {
      error->axisErrors[i] = static_cast<std::int32_t>(record[2 + static_cast<std::size_t>(i)]);
      error->axisWarnings[i] = static_cast<std::int32_t>(record[14 + static_cast<std::size_t>(i)]);
    }
  }
  return code;
}

// Packs the record with the same word positions as getAsyncError; the two must be changed
// together. Words not covered by a field stay zero.
std::int32_t CTVXWrapper::SetAsyncError(const ControllerAsyncError& error) {
  VELD_NEEDS_LIBRARY;
  CController::Record26 record{};
  record[0] = static_cast<std::uint32_t>(error.present);
  record[1] = static_cast<std::uint32_t>(error.misc);
  for (int i = 0; i < ControllerAsyncError::kAxes; ++i) {
    record[2 + static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(error.axisErrors[i]);
    record[14 + static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(error.axisWarnings[i]);
  }
  return Code(Lib().Api16(record));
}

std::int32_t CTVXWrapper::PutRelay(std::int32_t state) {
  VELD_NEEDS_LIBRARY;
  // The relay number is fixed at 0 here and in getRelay, so both address the same relay.
  return Code(Lib().Api329(0, state));
}

std::int32_t CTVXWrapper::getRelay(std::int32_t* state) {
  VELD_NEEDS_LIBRARY;
  return Code(Lib().Api328(0, state));
}

std::int32_t CTVXWrapper::EnableDrive(std::int32_t axis) {
  VELD_NEEDS_LIBRARY;
  // DisableDrive calls the same member with 0, so the pair differs only in that last argument.
  return Code(Lib().Api108(H(axis), 1));
}

std::int32_t CTVXWrapper::DisableDrive(std::int32_t axis) {
  VELD_NEEDS_LIBRARY;
  return Code(Lib().Api108(H(axis), 0));
}

std::int32_t CTVXWrapper::EnableLimits(std::int32_t axis) {
  VELD_NEEDS_LIBRARY;
  // The same library member as PutLimitMode, so this call and DisableLimits overwrite whatever
  // mode was set there.
  return Code(Lib().Api250(H(axis), 1));
}

std::int32_t CTVXWrapper::DisableLimits(std::int32_t axis) {
  VELD_NEEDS_LIBRARY;
  return Code(Lib().Api250(H(axis), 0));
}

std::int32_t CTVXWrapper::PutPWMPeriod(std::int32_t period) {
  VELD_NEEDS_LIBRARY;
  return Code(Lib().Api324(H(period)));
}

// Converts signed converter counts to percent. The positive side has one step fewer than the
// negative, so each has its own divisor: 2047 gives 100, -2048 gives -100 and 0 gives 0. Nothing
// is clamped, so 4094 counts would ask for 200 percent.
std::int32_t CTVXWrapper::PutDAC(std::int32_t channel, std::int32_t counts) {
  VELD_NEEDS_LIBRARY;
  const float percent = counts > 0 ? static_cast<float>(counts) * 100.0f / 2047.0f
                                   : static_cast<float>(counts) * 100.0f / 2048.0f;
  return Code(Lib().Api92(H(channel), percent));
}

std::int32_t CTVXWrapper::getEncoderVel(std::int32_t channel, double* velocity) {
  VELD_NEEDS_LIBRARY;
  // Read as a float and widened; GetVel takes a different member and an integer, so the two can't
  // share a type.
  return ReadValue<float>([&](auto* value) { return Lib().Api118(H(channel), value); }, velocity);
}

std::int32_t CTVXWrapper::getAxisError(std::int32_t axis, std::int32_t* bits) {
  VELD_NEEDS_LIBRARY;
  // The bit word goes directly into the caller's variable, so what it holds after an error depends
  // on the library call.
  return Code(Lib().Api28(H(axis), bits));
}

std::int32_t CTVXWrapper::getAxisMode(std::int32_t axis, std::int32_t* mode) {
  VELD_NEEDS_LIBRARY;
  return Code(Lib().Api30(H(axis), mode));
}

std::int32_t CTVXWrapper::getAxisStatus(std::int32_t axis, std::int32_t* bits) {
  VELD_NEEDS_LIBRARY;
  return Code(Lib().Api31(H(axis), bits));
}

// ---- Library operations ----

std::int32_t CTVXWrapper::VORNBreak() {
  VELD_NEEDS_LIBRARY;
  return Lib().StopProgram();
}

std::int32_t CTVXWrapper::GetVORNExecuting(std::int32_t* executing) {
  VELD_NEEDS_LIBRARY;
  // Like the other program operations here, this returns the library's result without the 16-bit
  // sign extension.
  return Lib().IsBusy(executing);
}

std::int32_t CTVXWrapper::downloadVORNFile(const char* programFile) {
  VELD_NEEDS_LIBRARY;
  // A null name becomes an empty string, because building a string from a null pointer is
  // undefined. The library then decides how to answer it.
  return Lib().DownloadProgram(programFile ? programFile : "", 1, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace veld
