// The operations of the controller-control path that map onto one dispatch call each.
#include "V5Internal.h"
#include "VELDMARK/controller/VornControllerIds.h"

namespace veld {

using vm::com::Variant;
using namespace v5;
namespace id = vorn_dispid;

namespace v5 {

// ---- helpers for the common shapes ----

std::int32_t PutI2(const char* label, DISPID dispid, std::int32_t index, std::int32_t value) {
  // The session's constructor has already checked the connection and reported any failure to get
  // the thread's instance, so the refusal code is returned as it stands and the controller is not
  // called.
  V5Session session(label);
  if (session.Refused()) return session.Refused();
  // Index and value both travel as 16-bit signed numbers made from the low 16 bits. A value of
  // 32767 arrives unchanged, 40000 arrives as -25536 and 65536 as 0, so wider values need a put
  // through I4.
  return session.Put(label, dispid, {I2(index)}, I2(value));
}

// Same path as PutI2, but the value goes out in single precision. A double keeps only about seven
// significant digits on the way, so 16777217 reaches the controller as 16777216.
std::int32_t PutR4(const char* label, DISPID dispid, std::int32_t index, double value) {
  V5Session session(label);
  if (session.Refused()) return session.Refused();
  return session.Put(label, dispid, {I2(index)}, R4(value));
}

// Reads a property with one index as a 32-bit integer. The caller's variable is written only on
// code 0 and keeps its old content on a refusal or a failed read, so the return code has to be
// checked before the value is used.
std::int32_t GetI4(const char* label, DISPID dispid, std::int32_t index, std::int32_t* value) {
  V5Session session(label);
  if (session.Refused()) return session.Refused();
  Variant result;
  // Get converts the result to the type asked for here, which is what makes reading lVal below
  // valid; the type and the union member must be changed together.
  const std::int32_t code = session.Get(label, dispid, {I2(index)}, VT_I4, &result);
  // A null pointer is accepted: the read is still made and its code returned, and only the value
  // is dropped.
  if (code == 0 && value) *value = result.lVal;
  return code;
}

// The floating-point counterpart of GetI4. The controller's value comes back in single precision
// and is widened, so 0.1 is seen by the caller as roughly 0.100000001 and should not be compared
// for equality with a double constant.
std::int32_t GetR4(const char* label, DISPID dispid, std::int32_t index, double* value) {
  V5Session session(label);
  if (session.Refused()) return session.Refused();
  Variant result;
  const std::int32_t code = session.Get(label, dispid, {I2(index)}, VT_R4, &result);
  if (code == 0 && value) *value = static_cast<double>(result.fltVal);
  return code;
}

// Takes a whole argument list instead of one number, because GetVORNExecuting reads a flag without
// an index while GetIdle, GetDriveEnable and getRelay pass one.
std::int32_t GetFlag(const char* label, DISPID dispid, vm::com::CallArgs index, std::int32_t* value) {
  V5Session session(label);
  if (session.Refused()) return session.Refused();
  Variant result;
  const std::int32_t code = session.Get(label, dispid, index, VT_BOOL, &result);
  // A VARIANT_BOOL holds true as -1. Callers get a plain 1 or 0, so they may compare the result
  // with 1.
  if (code == 0 && value) *value = result.boolVal != 0 ? 1 : 0;
  return code;
}

// Shared by the commands whose single argument is an axis. These are method calls, not property
// writes, and the returned code is that of the call itself.
std::int32_t MethodAxis(const char* label, DISPID dispid, std::int32_t axis) {
  V5Session session(label);
  if (session.Refused()) return session.Refused();
  return session.Method(label, dispid, {I2(axis)});
}

}  // namespace v5

// ---- operations without a controller call ----

std::int32_t CTVXWrapperV5::OnError(std::int32_t) { return 0; }
// This is a fixed number that needs no connection. The compatibility check below does not use it;
// it works on a range of builds.
std::int32_t CTVXWrapperV5::GetExpectedBuild() { return kExpectedBuild; }
// The test needs no controller call, as the caller supplies the build number. Both ends of the
// built-in range count as compatible, and only a build outside it is looked up in the configured
// list under the given version.
std::int32_t CTVXWrapperV5::IsFirmwareCompatible(std::int32_t build, const std::string& version) {
  if (build >= kFirstCompatibleBuild && build <= kLastCompatibleBuild) return 1;
  // A machine whose controller runs a later release names that build in its [FirmwareVersions].
  return FirmwareBuildListed(build, version) ? 1 : 0;
}
// Accepts either mode and reports success without taking a session, so it also returns 0 when
// nothing is connected.
std::int32_t CTVXWrapperV5::SetCardMode(bool) { return 0; }
std::int32_t CTVXWrapperV5::IsVorn5Interface() { return 1; }

std::int32_t CTVXWrapperV5::SetPCAuxOutput(std::int32_t, std::int32_t) {
  // No auxiliary outputs on this path; taking the thread's instance keeps the thread's set-up
  // the same as for every other call.
  V5Session session("SetPCAuxOutput");
  // The arguments are ignored, yet the result can still be nonzero: -1 without a connection, or
  // the code reported when the thread's instance could not be obtained. Otherwise it is 0.
  return session.Refused();
}

// ---- one call each ----

std::int32_t CTVXWrapperV5::getAAABuild(std::int32_t* build) {
  // This property is read with no index at all. GetI4 passes an index in each call, so the read is
  // written out here with an empty argument list.
  const char* label = "getAAABuild";
  V5Session session(label);
  if (session.Refused()) return session.Refused();
  Variant result;
  const std::int32_t code = session.Get(label, id::AAABuild, {}, VT_I4, &result);
  if (code == 0 && build) *build = result.lVal;
  return code;
}

std::int32_t CTVXWrapperV5::VORNBreak() {
  V5Session session("VORNBreak");
  if (session.Refused()) return session.Refused();
  return session.Method("VORNBreak", id::DoVornBreak, {});
}

std::int32_t CTVXWrapperV5::GetVORNExecuting(std::int32_t* executing) {
  return GetFlag("GetVORNExecuting", id::VornExecuting, {}, executing);
}

// The argument is accepted but not passed on: the run command goes out with no arguments, whatever
// number the caller gives.
std::int32_t CTVXWrapperV5::VORNRun(std::int32_t) {
  V5Session session("VORNRun");
  if (session.Refused()) return session.Refused();
  return session.Method("VORNRun", id::DoVornRun, {});
}

// The item number is the property's index, so one property answers for the different kinds of
// item, and the controller decides which numbers it accepts.
std::int32_t CTVXWrapperV5::getNumberOf(std::int32_t item, std::int32_t* count) {
  return GetI4("getNumberOf", id::NumberOf, item, count);
}

std::int32_t CTVXWrapperV5::ABORT() {
  V5Session session("ABORT");
  if (session.Refused()) return session.Refused();
  return session.Method("ABORT", id::DoAbort, {});
}

std::int32_t CTVXWrapperV5::STOP(std::int32_t axis) { return MethodAxis("STOP", id::DoStop, axis); }
// CANCEL and DoCancel send the same command with the same argument. They differ only in the label
// under which the outcome is logged or reported.
std::int32_t CTVXWrapperV5::CANCEL(std::int32_t axis) { return MethodAxis("CANCEL", id::DoCancel, axis); }
std::int32_t CTVXWrapperV5::DoCancel(std::int32_t axis) { return MethodAxis("DoCancel ", id::DoCancel, axis); }
std::int32_t CTVXWrapperV5::GO(std::int32_t axis) { return MethodAxis("GO", id::DoGo1, axis); }

std::int32_t CTVXWrapperV5::COMMSWrite(std::int32_t index, double value) {
  return PutR4("COMMSWrite", id::Comms, index, value);
}
std::int32_t CTVXWrapperV5::COMMSRead(std::int32_t index, double* value) {
  return GetR4("COMMSRead", id::Comms, index, value);
}

// GetR4 delivers a double, so a local one receives the value before it is narrowed again. The
// number came from a single-precision result, so the round trip changes nothing.
std::int32_t CTVXWrapperV5::getFloat(std::int32_t address, float* value) {
  double widened = 0;
  const std::int32_t code = GetR4("getFloat", id::DPRFloat, address, &widened);
  // The local starts at 0, but that 0 never reaches the caller: after a failure the target is left
  // as it was.
  if (code == 0 && value) *value = static_cast<float>(widened);
  return code;
}
std::int32_t CTVXWrapperV5::putFloat(std::int32_t address, float value) {
  return PutR4("putFloat", id::DPRFloat, address, value);
}

// Two addresses are not read from the long memory property but answered from the input state: 280
// gives index 0 and 281 gives index 1. Any other address, 282 for example, is passed on as the
// index of DPRLong. The separate labels show in the log which way was taken.
std::int32_t CTVXWrapperV5::GetDPRLong(std::int32_t address, std::int32_t* value) {
  switch (address) {
    case 280: return GetI4("GetInState", id::InState, 0, value);
    case 281: return GetI4("GetInState.1", id::InState, 1, value);
    default: return GetI4("GetDPRLong", id::DPRLong, address, value);
  }
}

// The result is 1 or 0 through GetFlag, and it is valid only when the call returns 0. A caller
// that waits for an idle axis must test both, or a failed read would leave it looking at an old
// value.
std::int32_t CTVXWrapperV5::GetIdle(std::int32_t axis, std::int32_t* idle) {
  return GetFlag("GetIdle", id::Idle, {I2(axis)}, idle);
}
std::int32_t CTVXWrapperV5::GetVel(std::int32_t axis, double* velocity) {
  return GetR4("GetVel", id::Vel, axis, velocity);
}
std::int32_t CTVXWrapperV5::PutSuspend(std::int32_t axis, std::int32_t state) {
  return PutI2("PutSuspend", id::Suspend, axis, state);
}
std::int32_t CTVXWrapperV5::PutPos(std::int32_t axis, double position) {
  return PutR4("PutPos", id::Pos, axis, position);
}
std::int32_t CTVXWrapperV5::GetPos(std::int32_t axis, double* position) {
  return GetR4("GetPos", id::Pos, axis, position);
}
std::int32_t CTVXWrapperV5::PutBacklashMode(std::int32_t axis, std::int32_t mode) {
  return PutI2("PutBacklashMode", id::BacklashMode, axis, mode);
}
std::int32_t CTVXWrapperV5::PutBacklash(std::int32_t axis, double amount) {
  return PutR4("PutBacklash", id::Backlash, axis, amount);
}
std::int32_t CTVXWrapperV5::setBacklashInterval(std::int32_t axis, std::int32_t interval) {
  return PutI2("setBacklashInterval", id::BacklashInterval, axis, interval);
}
std::int32_t CTVXWrapperV5::GetMoveBufferID(std::int32_t axis, std::int32_t* value) {
  return GetI4("GetMoveBufferID", id::MoveBufferID, axis, value);
}
std::int32_t CTVXWrapperV5::GetMoveBufferIDLast(std::int32_t axis, std::int32_t* value) {
  return GetI4("GetMoveBufferIDLast", id::MoveBufferIDLast, axis, value);
}
// The identifier is written as a 32-bit value, so PutI2 cannot be used: an identifier of 70000
// would be cut to 4464 and would no longer match what GetMoveBufferID reads back.
std::int32_t CTVXWrapperV5::PutMoveBufferID(std::int32_t axis, std::int32_t value) {
  V5Session session("PutMoveBufferID");
  if (session.Refused()) return session.Refused();
  return session.Put("PutMoveBufferID", id::MoveBufferID, {I2(axis)}, I4(value));
}
std::int32_t CTVXWrapperV5::GetMoveBufferStatus(std::int32_t axis, std::int32_t* status) {
  return GetI4("GetMoveBufferStatus", id::MoveBufferStatus, axis, status);
}
std::int32_t CTVXWrapperV5::setErrorInput(std::int32_t axis, std::int32_t input) {
  return PutI2("setErrorInput", id::ErrorInput, axis, input);
}
std::int32_t CTVXWrapperV5::GetErrorInput(std::int32_t axis, std::int32_t* input) {
  return GetI4("GetErrorInput", id::ErrorInput, axis, input);
}
std::int32_t CTVXWrapperV5::SetStopSwitchInput(std::int32_t axis, std::int32_t input) {
  return PutI2("SetStopSwitchInput", id::StopInput, axis, input);
}
std::int32_t CTVXWrapperV5::setStopSwitchMode(std::int32_t axis, std::int32_t mode) {
  return PutI2("setStopSwitchMode", id::StopInputMode, axis, mode);
}
std::int32_t CTVXWrapperV5::GetActiveInputLevel(std::int32_t* levels) {
  return GetI4("GetActiveInputLevel", id::InputActiveLevel, 0, levels);
}
// The levels go out as one 32-bit word at index 0, the same index that GetActiveInputLevel reads.
// Through PutI2 the upper 16 bits would be lost. The write replaces the whole word, so a caller
// changing one bit has to read the word first and keep the others.
std::int32_t CTVXWrapperV5::SetActiveInputLevel(std::int32_t levels) {
  V5Session session("SetActiveInputLevel");
  if (session.Refused()) return session.Refused();
  return session.Put("SetActiveInputLevel", id::InputActiveLevel, {I2(0)}, I4(levels));
}

// Despite its name, the output parameter receives a yes or no and not the count: 12 free entries
// give 1, and a count of 0 or below gives 0.
std::int32_t CTVXWrapperV5::GetBufferMoveFree(std::int32_t* freeEntries, std::int32_t axis) {
  std::int32_t count = 0;
  const std::int32_t code = GetI4("GetBufferMoveFree", id::MoveBufferFree, axis, &count);
  if (code == 0 && freeEntries) *freeEntries = count > 0 ? 1 : 0;
  return code;
}

// The switch is translated to the controller's mode number: any nonzero argument writes 3, and
// zero writes 1. Zero is therefore a mode of its own here and is not sent as 0.
std::int32_t CTVXWrapperV5::SetFeedrateMode(std::int32_t axis, std::int32_t on) {
  return PutI2("SetFeedrateMode", id::FeedrateMode, axis, on ? 3 : 1);
}
// This property takes two indexes, the axis and a parameter number that is always 1 here. PutR4
// passes only one index, so the put is made directly.
std::int32_t CTVXWrapperV5::SetFeedrateOverride(std::int32_t axis, double value) {
  V5Session session("SetFeedrateOverride");
  if (session.Refused()) return session.Refused();
  return session.Put("SetFeedrateOverride", id::FeedrateParameter, {I2(axis), I2(1)}, R4(value));
}
std::int32_t CTVXWrapperV5::SetSpeed(std::int32_t axis, double speed) {
  return PutR4("SetSpeed", id::Speed, axis, speed);
}
std::int32_t CTVXWrapperV5::SetContouring(std::int32_t axis, std::int32_t on) {
  // Any nonzero argument becomes 1, so a caller's flag of, say, 4 does not reach the controller as
  // a mode number.
  return PutI2("SetContouring", id::ContourMode, axis, on ? 1 : 0);
}

// Both axes, the centre and the angle travel in one method call, in the order the control expects;
// an exchange of arguments of the same type would compile without complaint. The three coordinates
// are narrowed to single precision.
std::int32_t CTVXWrapperV5::SetCircleA(std::int32_t xAxis, std::int32_t yAxis, double xCentre, double yCentre,
                                       double angle) {
  V5Session session("SetCircleA");
  if (session.Refused()) return session.Refused();
  return session.Method("SetCircleA", id::CircleA, {I2(xAxis), I2(yAxis), R4(xCentre), R4(yCentre), R4(angle)});
}

// Extends the argument list of SetCircleA with a third axis, placed after the first two, and with
// that axis's position, placed last.
std::int32_t CTVXWrapperV5::SetHelixA(std::int32_t xAxis, std::int32_t yAxis, std::int32_t zAxis, double xCentre,
                                      double yCentre, double angle, double zPosition) {
  V5Session session("SetHelixA");
  if (session.Refused()) return session.Refused();
  return session.Method("SetHelixA", id::HelixA,
                        {I2(xAxis), I2(yAxis), I2(zAxis), R4(xCentre), R4(yCentre), R4(angle), R4(zPosition)});
}

// The distance is written as a property of the axis, so this goes through Put and not through
// Method as GO and STOP do.
std::int32_t CTVXWrapperV5::SetMoveR(std::int32_t axis, double distance) {
  return PutR4("SetMoveR", id::MoveR, axis, distance);
}
std::int32_t CTVXWrapperV5::GetPreHomePosition(std::int32_t axis, double* position) {
  return GetR4("GetPreHomePosition", id::HomePos, axis, position);
}
std::int32_t CTVXWrapperV5::SetHMSpeed(std::int32_t axis, double speed) {
  return PutR4("SetHMSpeed", id::HomeSpeed, axis, speed);
}
std::int32_t CTVXWrapperV5::setBACKOFF(std::int32_t axis, double value) {
  return PutR4("setBACKOFF", id::HomeBackoff, axis, value);
}
std::int32_t CTVXWrapperV5::setHOME(std::int32_t axis, std::int32_t mode) {
  return PutI2("setHOME", id::Home, axis, mode);
}
std::int32_t CTVXWrapperV5::setHomeSwitchInput(std::int32_t axis, std::int32_t input) {
  return PutI2("setHomeSwitchInput", id::HomeInput, axis, input);
}
std::int32_t CTVXWrapperV5::setFOLLOW(std::int32_t axis, double ratio) {
  return PutR4("setFOLLOW", id::Follow, axis, ratio);
}
std::int32_t CTVXWrapperV5::setMaximumSpeed(std::int32_t axis, double speed) {
  return PutR4("setMaximumSpeed", id::MaxSpeed, axis, speed);
}
std::int32_t CTVXWrapperV5::setMasterSource(std::int32_t axis, std::int32_t source) {
  return PutI2("setMasterSource", id::MasterSource, axis, source);
}
std::int32_t CTVXWrapperV5::setMasterChannel(std::int32_t axis, std::int32_t channel) {
  return PutI2("setMasterChannel", id::MasterChannel, axis, channel);
}
std::int32_t CTVXWrapperV5::setOUTx(std::int32_t output, std::int32_t state) {
  V5Session session("setOUTx");
  if (session.Refused()) return session.Refused();
  // The state is passed on as the low 16 bits the caller gave, without turning it into a standard
  // boolean: 1 travels as 1, not as -1, and 65536 travels as 0. PutRemoteOutX and PutRelay reduce
  // their state to true or false first.
  return session.Put("setOUTx", id::OutX, {I2(output)}, BoolRaw(state));
}
std::int32_t CTVXWrapperV5::setADCMode(std::int32_t channel, std::int32_t mode) {
  return PutI2("setADCMode", id::ADCMode, channel, mode);
}
// The controller takes an axis's type only while its axis processing is stopped, and builds a
// servo axis from the position encoder, velocity encoder and analogue output assigned to it (a
// stepper axis from its pulse/direction output). The manager's configuration knows the axis by
// its physical number only: the channels of that number are assigned to it, the processing is
// stopped for the change and started again as it was. A channel the card lacks is refused by the
// controller, and the type's answer then names what is missing.
std::int32_t CTVXWrapperV5::setCONFIG(std::int32_t axis, std::int32_t configuration) {
  const char* label = "setCONFIG";
  V5Session session(label);
  if (session.Refused()) return session.Refused();
  Variant state;
  // If the state cannot be read, it is treated as stopped. Neither the stop nor the restart is
  // then written, so processing is not started on the strength of an unknown state, and the type
  // is still offered to the controller.
  const bool known = session.Get("setCONFIG:SystemState", id::SystemState, {}, VT_I2, &state) == 0;
  const std::int32_t word = known ? state.iVal : v5::kSystemStopped;
  // The results of this put and of the channel puts below are logged or reported by the session
  // but do not end the sequence; the answer to the type write decides the outcome.
  if (word != v5::kSystemStopped) session.Put("setCONFIG:stop", id::SystemState, {}, I2(v5::kSystemStopped));
  // Only servo and stepper types get channels. With any other configuration the assignments stay
  // as they are and just the type is written.
  if (configuration == v5::kServoAxis) {
    // The axis number serves as both index and value, so axis 2 is given position encoder 2,
    // velocity encoder 2 and analogue output 2.
    session.Put("setCONFIG:AxisPosEncoder", id::AxisPosEncoder, {I2(axis)}, I2(axis));
    session.Put("setCONFIG:AxisVelEncoder", id::AxisVelEncoder, {I2(axis)}, I2(axis));
    session.Put("setCONFIG:AxisDAC", id::AxisDAC, {I2(axis)}, I2(axis));
  } else if (configuration == v5::kStepperAxis) {
    session.Put("setCONFIG:AxisPDOutput", id::AxisPDOutput, {I2(axis)}, I2(axis));
  }
  // This has to follow the channel assignments, because the controller builds the axis from them
  // when it takes the type. The code is kept and not returned yet, since the processing may still
  // have to be started again.
  const std::int32_t code = session.Put(label, id::Config, {I2(axis)}, I2(configuration));
  // Runs also when the type was refused; returning early on an error would leave the processing
  // stopped. If it was stopped beforehand, it stays stopped.
  if (word != v5::kSystemStopped) {
    // The start command is chosen from the word read before the stop. A word of 7 has bit 2 set (7
    // & 4 = 4) and is answered with 7; a word of 3 has not (3 & 4 = 0) and is answered with 3.
    const std::int32_t start = (word & v5::kSystemStartBits) == v5::kSystemStartBits ? v5::kSystemStartAll
                                                                                     : v5::kSystemStart;
    session.Put("setCONFIG:start", id::SystemState, {}, I2(start));
  }
  // The caller gets the result of the type write, not that of the restart.
  return code;
}
// The loop time belongs to the controller as a whole and not to an axis, so the put carries no
// index and cannot go through PutI2, which passes one.
std::int32_t CTVXWrapperV5::setLOOPTIME(std::int32_t loopTime) {
  V5Session session("setLOOPTIME");
  if (session.Refused()) return session.Refused();
  return session.Put("setLOOPTIME", id::Looptime, {}, I2(loopTime));
}
// Mirrors SetActiveInputLevel for the outputs: one 32-bit word at index 0, replaced as a whole.
std::int32_t CTVXWrapperV5::setActiveOutputLevel(std::int32_t levels) {
  V5Session session("setActiveOutputLevel");
  if (session.Refused()) return session.Refused();
  return session.Put("setActiveOutputLevel", id::OutputActiveLevel, {I2(0)}, I4(levels));
}
std::int32_t CTVXWrapperV5::setMoveBufferSize(std::int32_t axis, std::int32_t size) {
  return PutI2("setMoveBufferSize", id::MoveBufferSize, axis, size);
}
std::int32_t CTVXWrapperV5::PutDriveEnableOutput(std::int32_t axis, std::int32_t output) {
  return PutI2("PutDriveEnableOutput ", id::DriveEnableOutput, axis, output);
}
std::int32_t CTVXWrapperV5::PutLimitMode(std::int32_t axis, std::int32_t mode) {
  return PutI2("PutLimitMode ", id::LimitMode, axis, mode);
}
std::int32_t CTVXWrapperV5::PutSoftLimitMode(std::int32_t axis, std::int32_t mode) {
  return PutI2("PutSoftLimitMode ", id::SoftLimitMode, axis, mode);
}
std::int32_t CTVXWrapperV5::PutScaleFactor(std::int32_t axis, double factor) {
  return PutR4("PutScaleFactor ", id::ScaleFactor, axis, factor);
}
std::int32_t CTVXWrapperV5::PutEncoderScale(std::int32_t channel, double scale) {
  return PutR4("PutEncoderScale ", id::EncoderScale, channel, scale);
}
std::int32_t CTVXWrapperV5::PutKDeriv(std::int32_t axis, double gain) {
  return PutR4("PutKDeriv ", id::KDeriv, axis, gain);
}
std::int32_t CTVXWrapperV5::PutKProp(std::int32_t axis, double gain) {
  return PutR4("PutKProp ", id::KProp, axis, gain);
}
std::int32_t CTVXWrapperV5::PutKInt(std::int32_t axis, double gain) {
  return PutR4("PutKInt ", id::KInt, axis, gain);
}
std::int32_t CTVXWrapperV5::PutKIntLimit(std::int32_t axis, double limit) {
  return PutR4("PutKIntLimit ", id::KIntLimit, axis, limit);
}
std::int32_t CTVXWrapperV5::PutAccel(std::int32_t axis, double acceleration) {
  return PutR4("PutAccel ", id::Accel, axis, acceleration);
}
std::int32_t CTVXWrapperV5::PutDecel(std::int32_t axis, double deceleration) {
  return PutR4("PutDecel ", id::Decel, axis, deceleration);
}
std::int32_t CTVXWrapperV5::PutFolErrorFatal(std::int32_t axis, double limit) {
  return PutR4("PutFolErrorFatal ", id::FolErrorFatal, axis, limit);
}
std::int32_t CTVXWrapperV5::PutKVel(std::int32_t axis, double gain) {
  return PutR4("PutKVel ", id::KVel, axis, gain);
}
std::int32_t CTVXWrapperV5::PutKVelFF(std::int32_t axis, double gain) {
  return PutR4("PutKVelFF ", id::KVelFF, axis, gain);
}
std::int32_t CTVXWrapperV5::PutLimitForwardInput(std::int32_t axis, std::int32_t input) {
  return PutI2("PutLimitForwardInput ", id::LimitForwardInput, axis, input);
}
std::int32_t CTVXWrapperV5::PutLimitReverseInput(std::int32_t axis, std::int32_t input) {
  return PutI2("PutLimitReverseInput ", id::LimitReverseInput, axis, input);
}
// The property's index starts four below the output number, so output 4 writes index 0 and output
// 6 writes index 2. The value written is 0 whatever the two remaining arguments are.
std::int32_t CTVXWrapperV5::PutStepperIO(std::int32_t output, std::int32_t, std::int32_t) {
  return PutI2("PutStepperIO ", id::StepperIO, output - 4, 0);
}
std::int32_t CTVXWrapperV5::PutPrecisionMode(std::int32_t axis, std::int32_t mode) {
  return PutI2("PutPrecisionMode ", id::PrecisionMode, axis, mode);
}
std::int32_t CTVXWrapperV5::getPrecisionMode(std::int32_t axis, std::int32_t* mode) {
  return GetI4("getPrecisionMode", id::PrecisionMode, axis, mode);
}
std::int32_t CTVXWrapperV5::PutPrecisionIncrement(std::int32_t axis, double increment) {
  return PutR4("PutPrecisionIncrement ", id::PrecisionIncrement, axis, increment);
}
std::int32_t CTVXWrapperV5::PutPrecisionOffset(std::int32_t axis, double offset) {
  return PutR4("PutPrecisionOffset ", id::PrecisionOffset, axis, offset);
}

// Remote inputs are addressed by two indexes, the wrapper's CAN bus number and the node. Only the
// node's low byte is used, so 0x105 addresses node 5. The inputs come back together in one 32-bit
// word.
std::int32_t CTVXWrapperV5::getRemoteIN(std::int32_t node, std::int32_t* inputs) {
  const char* label = "getRemoteIN";
  V5Session session(label);
  if (session.Refused()) return session.Refused();
  Variant result;
  const std::int32_t code =
      session.Get(label, id::RemoteIn, {I2(m_canBus), I2(node & 0xFF)}, VT_I4, &result);
  if (code == 0 && inputs) *inputs = result.lVal;
  return code;
}

// Writes a single output of a node, chosen by a third index, so the node's other outputs need not
// be read first. Any nonzero state switches it on.
std::int32_t CTVXWrapperV5::PutRemoteOutX(std::int32_t node, std::int32_t output, std::int32_t state) {
  const char* label = "PutRemoteOutX ";
  V5Session session(label);
  if (session.Refused()) return session.Refused();
  return session.Put(label, id::RemoteOutX, {I2(m_canBus), I2(node & 0xFF), I2(output)}, Bool(state != 0));
}

// Reads back the outputs of a node as one word, with the same bus and node indexes as getRemoteIN;
// PutRemoteOutX by contrast addresses them one at a time.
std::int32_t CTVXWrapperV5::getRemoteOUT(std::int32_t node, std::int32_t* outputs) {
  const char* label = "getRemoteOUT";
  V5Session session(label);
  if (session.Refused()) return session.Refused();
  Variant result;
  const std::int32_t code =
      session.Get(label, id::RemoteOut, {I2(m_canBus), I2(node & 0xFF)}, VT_I4, &result);
  if (code == 0 && outputs) *outputs = result.lVal;
  return code;
}

// The relay is fixed at index 0 here and in getRelay, so the two refer to the same one.
std::int32_t CTVXWrapperV5::PutRelay(std::int32_t state) {
  V5Session session("PutRelay ");
  if (session.Refused()) return session.Refused();
  return session.Put("PutRelay ", id::Relay, {I2(0)}, Bool(state != 0));
}
std::int32_t CTVXWrapperV5::getRelay(std::int32_t* state) {
  return GetFlag("getRelay", id::Relay, {I2(0)}, state);
}

// EnableDrive and DisableDrive write the same property and share one label, so the label alone
// does not tell in a log which of the two was called.
std::int32_t CTVXWrapperV5::EnableDrive(std::int32_t axis) {
  V5Session session("PutDriveEnable ");
  if (session.Refused()) return session.Refused();
  return session.Put("PutDriveEnable ", id::DriveEnable, {I2(axis)}, Bool(true));
}
std::int32_t CTVXWrapperV5::GetDriveEnable(std::int32_t axis, std::int32_t* enabled) {
  return GetFlag("GetDriveEnable", id::DriveEnable, {I2(axis)}, enabled);
}
std::int32_t CTVXWrapperV5::DisableDrive(std::int32_t axis) {
  V5Session session("PutDriveEnable ");
  if (session.Refused()) return session.Refused();
  return session.Put("PutDriveEnable ", id::DriveEnable, {I2(axis)}, Bool(false));
}
// Writes the same property as PutLimitMode, with 1 to enable and 0 to disable. A different mode
// set earlier through PutLimitMode is overwritten and is not restored by enabling again.
std::int32_t CTVXWrapperV5::EnableLimits(std::int32_t axis) { return PutI2("PutLimitMode ", id::LimitMode, axis, 1); }
std::int32_t CTVXWrapperV5::DisableLimits(std::int32_t axis) { return PutI2("PutLimitMode ", id::LimitMode, axis, 0); }

// The period is a single value without an index, while the on-time below is set separately for
// each axis number.
std::int32_t CTVXWrapperV5::PutPWMPeriod(std::int32_t period) {
  V5Session session("PutPWMPeriod ");
  if (session.Refused()) return session.Refused();
  return session.Put("PutPWMPeriod ", id::PWMPeriod, {}, I2(period));
}
std::int32_t CTVXWrapperV5::PutPWMOnTime(std::int32_t axis, std::int32_t onTime) {
  return PutI2("PutPWMOnTime ", id::PWMOnTime, axis, onTime);
}

std::int32_t CTVXWrapperV5::PutDAC(std::int32_t channel, std::int32_t counts) {
  // Converts signed 12-bit counts to percent of full scale. The range has one more step below zero
  // than above it, so each side has its own divisor: 2047 gives 100 and -2048 gives -100, while
  // 1024 gives about 50.02 and -1024 gives -50. Zero takes the second branch and gives 0. Counts
  // beyond the range are not limited, so 4094 would ask for 200 percent.
  const double percent = counts > 0 ? counts * 100.0 / 2047.0 : counts * 100.0 / 2048.0;
  return PutR4("PutDAC ", id::DAC, channel, percent);
}

std::int32_t CTVXWrapperV5::getEncoderVel(std::int32_t channel, double* velocity) {
  return GetR4("getEncoderVel", id::EncoderVel, channel, velocity);
}
// The error and status words are read as full 32-bit integers and handed over undecoded; testing
// single bits is left to the caller, after checking that the returned code is 0.
std::int32_t CTVXWrapperV5::getAxisError(std::int32_t axis, std::int32_t* bits) {
  return GetI4("getAxisError", id::AxisError, axis, bits);
}
std::int32_t CTVXWrapperV5::getAxisMode(std::int32_t axis, std::int32_t* mode) {
  return GetI4("getAxisMode", id::AxisMode, axis, mode);
}
std::int32_t CTVXWrapperV5::getAxisStatus(std::int32_t axis, std::int32_t* bits) {
  return GetI4("getAxisStatus", id::AxisStatus, axis, bits);
}
std::int32_t CTVXWrapperV5::PutAbortMode(std::int32_t axis, std::int32_t mode) {
  return PutI2("PutAbortMode ", id::AbortMode, axis, mode);
}

}  // namespace veld
