#pragma once
// ITVXWrapper: the one interface through which VELDMARK talks to its motion controller.
//
// Every operation answers a 32-bit result: 0 for success, a 16-bit host error code, -1 when the
// controller path is not connected (or, on the in-process path, for an operation it does not
// support), or on the controller-control path a raw negative COM result for a refusal whose code
// is not in the controller error table. Callers compare with 0 and use an output only when the
// result is 0; outputs are written through the caller's pointers and stay untouched when the
// operation fails before it reaches the controller.
//
// Axis, channel, bank, node, item and address arguments are 32-bit integers of which the low 16
// bits are used (CAN node numbers and node types: the low 8 bits). Floating-point values reach
// the controller in single precision and come back widened into the caller's double. Booleans are
// 32-bit integers, nonzero meaning true; an output flag receives 0 or 1.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "VELDMARK/controller/ControllerRecords.h"

namespace veld {

// True when the list (the machine profile's compatible builds, or a path's own list) names the
// build in decimal between parentheses, "(5600)".
bool FirmwareBuildListed(std::int32_t build, const std::string& list);

class ITVXWrapper {
 public:
  // The most axes one vector move carries.
  static constexpr int kMaxVectorAxes = 8;

  // Opens the controller: controller type 0 to 4; the board address serves the ISA card only.
  // 0, or a negative failure code.
  virtual std::int32_t Connect(std::int32_t controllerType, std::int32_t boardAddress) = 0;
  virtual void Disconnect() = 0;
  // Hook that the controller manager calls with the result of a failed call.
  virtual std::int32_t OnError(std::int32_t code) = 0;
  virtual std::int32_t getAAABuild(std::int32_t* build) = 0;
  // Resets the controller and loads the firmware file.
  virtual std::int32_t updateFirmware(const char* firmwareFile) = 0;
  // The firmware build this path expects (the result itself).
  virtual std::int32_t GetExpectedBuild() = 0;
  // True when the build is compatible. The in-process path does not consult the version text;
  // the control path also takes a build the text lists (see FirmwareBuildListed).
  virtual std::int32_t IsFirmwareCompatible(std::int32_t build, const std::string& version) = 0;
  virtual std::int32_t VORNBreak() = 0;
  virtual std::int32_t GetVORNExecuting(std::int32_t* executing) = 0;
  // Compiles (where the path needs it) and downloads a motion-language program.
  virtual std::int32_t downloadVORNFile(const char* programFile) = 0;
  virtual std::int32_t VORNRun(std::int32_t timeout) = 0;
  virtual std::int32_t getNumberOf(std::int32_t item, std::int32_t* count) = 0;
  virtual std::int32_t ABORT() = 0;
  virtual std::int32_t STOP(std::int32_t axis) = 0;
  virtual std::int32_t CANCEL(std::int32_t axis) = 0;
  virtual std::int32_t COMMSWrite(std::int32_t index, double value) = 0;
  virtual std::int32_t COMMSRead(std::int32_t index, double* value) = 0;
  virtual std::int32_t getFloat(std::int32_t address, float* value) = 0;
  virtual std::int32_t putFloat(std::int32_t address, float value) = 0;
  // Dual-port memory words; the controller-control path answers some addresses from controller
  // parameters (analogue inputs 272-279, input banks 280-281, output bank and relay 282).
  // Reads that do not depend on each other's answers, made as one: `reads` makes them through the
  // read operations of this interface and keeps each one's result and value where its caller looks
  // for them, nothing else. A path that can runs it twice: the first run only names the reads,
  // which then go to the controller together (one round trip for them all), and the second takes
  // each read's own answer or error, in order; only the second run's results count. Otherwise, and
  // by default, `reads` runs once, each read on its own.
  virtual void ReadTogether(const std::function<void()>& reads) { reads(); }
  virtual std::int32_t GetDPRLong(std::int32_t address, std::int32_t* value) = 0;
  virtual std::int32_t GetDPRWord(std::int32_t address, std::uint16_t* value) = 0;
  virtual std::int32_t GetIdle(std::int32_t axis, std::int32_t* idle) = 0;
  virtual std::int32_t GetVel(std::int32_t axis, double* velocity) = 0;
  virtual std::int32_t PutSuspend(std::int32_t axis, std::int32_t state) = 0;
  virtual std::int32_t PutPos(std::int32_t axis, double position) = 0;
  virtual std::int32_t GetPos(std::int32_t axis, double* position) = 0;
  virtual std::int32_t PutBacklashMode(std::int32_t axis, std::int32_t mode) = 0;
  virtual std::int32_t PutBacklash(std::int32_t axis, double amount) = 0;
  virtual std::int32_t setBacklashInterval(std::int32_t axis, std::int32_t interval) = 0;
  virtual std::int32_t GetMoveBufferID(std::int32_t axis, std::int32_t* id) = 0;
  virtual std::int32_t PutMoveBufferID(std::int32_t axis, std::int32_t id) = 0;
  // Starts the buffered moves of the axis.
  virtual std::int32_t GO(std::int32_t axis) = 0;
  virtual std::int32_t GetMoveBufferStatus(std::int32_t axis, std::int32_t* status) = 0;
  virtual std::int32_t setErrorInput(std::int32_t axis, std::int32_t input) = 0;
  virtual std::int32_t GetErrorInput(std::int32_t axis, std::int32_t* input) = 0;
  virtual std::int32_t SetStopSwitchInput(std::int32_t axis, std::int32_t input) = 0;
  virtual std::int32_t setStopSwitchMode(std::int32_t axis, std::int32_t mode) = 0;
  virtual std::int32_t GetActiveInputLevel(std::int32_t* levels) = 0;
  virtual std::int32_t SetActiveInputLevel(std::int32_t levels) = 0;
  // The output comes first. The controller-control path delivers 1 when the axis has a free
  // entry, else 0.
  virtual std::int32_t GetBufferMoveFree(std::int32_t* freeEntries, std::int32_t axis) = 0;
  virtual std::int32_t SetFeedrateMode(std::int32_t axis, std::int32_t on) = 0;
  virtual std::int32_t SetFeedrateOverride(std::int32_t axis, double value) = 0;
  virtual std::int32_t SetSpeed(std::int32_t axis, double speed) = 0;
  virtual std::int32_t SetContouring(std::int32_t axis, std::int32_t on) = 0;
  virtual std::int32_t SetCircleA(std::int32_t xAxis, std::int32_t yAxis, double xCentre, double yCentre,
                                  double angle) = 0;
  virtual std::int32_t SetHelixA(std::int32_t xAxis, std::int32_t yAxis, std::int32_t zAxis, double xCentre,
                                 double yCentre, double angle, double zPosition) = 0;
  // count: 1 to kMaxVectorAxes axes; axes and positions hold count entries each.
  virtual std::int32_t SetVectorA(std::int32_t count, const std::int32_t* axes, const double* positions) = 0;
  virtual std::int32_t VectorR(std::int32_t count, const std::int32_t* axes, const double* distances) = 0;
  virtual std::int32_t SetMoveR(std::int32_t axis, double distance) = 0;
  virtual std::int32_t GetPreHomePosition(std::int32_t axis, double* position) = 0;
  virtual std::int32_t SetHMSpeed(std::int32_t axis, double speed) = 0;
  virtual std::int32_t setBACKOFF(std::int32_t axis, double value) = 0;
  // Starts homing in the mode.
  virtual std::int32_t setHOME(std::int32_t axis, std::int32_t mode) = 0;
  virtual std::int32_t setHomeSwitchInput(std::int32_t axis, std::int32_t input) = 0;
  virtual std::int32_t setFOLLOW(std::int32_t axis, double ratio) = 0;
  virtual std::int32_t setMaximumSpeed(std::int32_t axis, double speed) = 0;
  virtual std::int32_t setMasterSource(std::int32_t axis, std::int32_t source) = 0;
  virtual std::int32_t setMasterChannel(std::int32_t axis, std::int32_t channel) = 0;
  virtual std::int32_t setOUTx(std::int32_t output, std::int32_t state) = 0;
  virtual std::int32_t setADCMode(std::int32_t channel, std::int32_t mode) = 0;
  virtual std::int32_t setCONFIG(std::int32_t axis, std::int32_t configuration) = 0;
  virtual std::int32_t setLOOPTIME(std::int32_t loopTime) = 0;
  virtual std::int32_t setActiveOutputLevel(std::int32_t levels) = 0;
  virtual std::int32_t setMoveBufferSize(std::int32_t axis, std::int32_t size) = 0;
  virtual std::int32_t PutDriveEnableOutput(std::int32_t axis, std::int32_t output) = 0;
  virtual std::int32_t PutLimitMode(std::int32_t axis, std::int32_t mode) = 0;
  virtual std::int32_t PutSoftLimitMode(std::int32_t axis, std::int32_t mode) = 0;
  virtual std::int32_t PutScaleFactor(std::int32_t axis, double factor) = 0;
  virtual std::int32_t PutEncoderScale(std::int32_t channel, double scale) = 0;
  virtual std::int32_t PutKDeriv(std::int32_t axis, double gain) = 0;
  virtual std::int32_t PutKProp(std::int32_t axis, double gain) = 0;
  virtual std::int32_t PutKInt(std::int32_t axis, double gain) = 0;
  virtual std::int32_t PutKIntLimit(std::int32_t axis, double limit) = 0;
  virtual std::int32_t PutAccel(std::int32_t axis, double acceleration) = 0;
  virtual std::int32_t PutDecel(std::int32_t axis, double deceleration) = 0;
  virtual std::int32_t PutFolErrorFatal(std::int32_t axis, double limit) = 0;
  virtual std::int32_t PutKVel(std::int32_t axis, double gain) = 0;
  virtual std::int32_t PutKVelFF(std::int32_t axis, double gain) = 0;
  virtual std::int32_t PutLimitForwardInput(std::int32_t axis, std::int32_t input) = 0;
  virtual std::int32_t PutLimitReverseInput(std::int32_t axis, std::int32_t input) = 0;
  // Auxiliary output (output - 4) of the ISA card; nothing elsewhere.
  virtual std::int32_t SetPCAuxOutput(std::int32_t output, std::int32_t state) = 0;
  // Stepper setting of (output - 4) set to 0; the two further integers are not used.
  virtual std::int32_t PutStepperIO(std::int32_t output, std::int32_t unused1, std::int32_t unused2) = 0;
  virtual std::int32_t PutPrecisionMode(std::int32_t axis, std::int32_t mode) = 0;
  virtual std::int32_t getPrecisionMode(std::int32_t axis, std::int32_t* mode) = 0;
  // forward[0] holds the point count n; forward[1..n] the forward values; reverse[0..n-1] the
  // reverse values.
  virtual std::int32_t setPrecisionTable(std::int32_t axis, const float* forward, const float* reverse) = 0;
  virtual std::int32_t PutPrecisionIncrement(std::int32_t axis, double increment) = 0;
  virtual std::int32_t PutPrecisionOffset(std::int32_t axis, double offset) = 0;
  virtual std::int32_t PutNodeType(std::int32_t node, std::int32_t nodeType) = 0;
  virtual std::int32_t getRemoteIN(std::int32_t node, std::int32_t* inputs) = 0;
  virtual std::int32_t PutRemoteOutX(std::int32_t node, std::int32_t output, std::int32_t state) = 0;
  virtual std::int32_t getRemoteOUT(std::int32_t node, std::int32_t* outputs) = 0;
  virtual std::int32_t getAsyncError(ControllerAsyncError* error) = 0;
  virtual std::int32_t SetAsyncError(const ControllerAsyncError& error) = 0;
  // For a controller that has no asynchronous-error record but keeps its errors in a list: the
  // axis errors active there, oldest first; clearing those of one axis; and the controller's own
  // text of an error code. -1 where the path has no such list.
  virtual std::int32_t getActiveAxisErrors(std::vector<ControllerAxisError>* errors) {
    (void)errors;
    return -1;
  }
  virtual std::int32_t clearActiveAxisErrors(std::int32_t axis) {
    (void)axis;
    return -1;
  }
  virtual std::int32_t getErrorText(std::int32_t code, std::string* text) {
    (void)code;
    (void)text;
    return -1;
  }
  // Whether the axis's motion was stopped because another program that had set it moving went
  // away (its motion stopped with this program's, by the controller's stop of the axis or its
  // abort), and nothing has set the axis moving since. -1 where the path cannot tell.
  virtual std::int32_t getMotionStoppedForGoneHost(std::int32_t axis, bool* stopped) {
    (void)axis;
    (void)stopped;
    return -1;
  }
  // Whether the axis's drive is enabled (1) or not (0), as a drive switched off outside this
  // program (an amplifier fault, an opened enable chain) leaves it. -1 where the path cannot read it.
  virtual std::int32_t GetDriveEnable(std::int32_t axis, std::int32_t* enabled) {
    (void)axis;
    (void)enabled;
    return -1;
  }
  // The identifier of the last move the controller retired from the axis's move buffer: the last
  // one it finished, or, where it dropped the moves it held (a drive switched off, a stop, an axis
  // error), the one it was executing then. -1 where the path cannot read it.
  virtual std::int32_t GetMoveBufferIDLast(std::int32_t axis, std::int32_t* id) {
    (void)axis;
    (void)id;
    return -1;
  }
  virtual std::int32_t PutRelay(std::int32_t state) = 0;
  virtual std::int32_t getRelay(std::int32_t* state) = 0;
  // The same controller command as CANCEL.
  virtual std::int32_t DoCancel(std::int32_t axis) = 0;
  virtual std::int32_t EnableDrive(std::int32_t axis) = 0;
  virtual std::int32_t DisableDrive(std::int32_t axis) = 0;
  virtual std::int32_t EnableLimits(std::int32_t axis) = 0;
  virtual std::int32_t DisableLimits(std::int32_t axis) = 0;
  virtual std::int32_t PutPWMPeriod(std::int32_t period) = 0;
  virtual std::int32_t PutPWMOnTime(std::int32_t axis, std::int32_t onTime) = 0;
  // Analogue output from a signed 12-bit count: 2047 is +100 %, -2048 is -100 %.
  virtual std::int32_t PutDAC(std::int32_t channel, std::int32_t counts) = 0;
  virtual std::int32_t getEncoderVel(std::int32_t channel, double* velocity) = 0;
  virtual std::int32_t getAxisError(std::int32_t axis, std::int32_t* bits) = 0;
  virtual std::int32_t getAxisMode(std::int32_t axis, std::int32_t* mode) = 0;
  virtual std::int32_t getAxisStatus(std::int32_t axis, std::int32_t* bits) = 0;
  virtual std::int32_t PutAbortMode(std::int32_t axis, std::int32_t mode) = 0;
  virtual std::int32_t getControllerProdInfo(ControllerProdInfo* info) = 0;
  // Chooses the CAN bus of the in-process path; nothing on the controller-control path.
  virtual std::int32_t SetCardMode(bool canOpen) = 0;
  virtual std::int32_t IsVorn5Interface() = 0;
  // Contour mode 3, then contour parameter 0 of the axis; -1 on the in-process path.
  virtual std::int32_t SetContourParameter(std::int32_t axis, float value) = 0;
  virtual ~ITVXWrapper() = default;
};

}  // namespace veld
