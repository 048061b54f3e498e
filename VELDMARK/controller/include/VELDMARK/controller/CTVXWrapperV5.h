/*
 * Puts a motion card behind the general ITVXWrapper interface by passing each operation to a COM
 * automation control. A caller connects once, configures and moves axes through the operations,
 * and disconnects at the end. Most operations return a 32-bit result and hand values back through
 * pointers, so the result has to be checked before the value is used. The object itself keeps only
 * a few fields, while the connection state is shared by the whole process and the control
 * instances belong to threads. The fields have no lock of their own and depend on the one their
 * callers hold.
 */
#pragma once
// CTVXWrapperV5: ITVXWrapper over the controller control of VornControls, reached only through
// its dispatch interface with fixed dispatch identifiers. Every calling thread uses its own
// control instance, created and linked on the thread's first call and released by the thread's
// cleanup list; the instance of the thread that connects lives until Disconnect.
//
// The connected flag and the controller type are process-wide: Connect and Disconnect (on the
// user-interface thread) write them, every thread reads them. Callers hold the controller
// manager's lock around every call.

#include <cstdint>
#include <string>

#include "VELDMARK/controller/ITVXWrapper.h"
#include "platform/com/Variant.h"

// Declared outside namespace veld so that the name means the COM interface; inside the namespace
// it would be a new, unrelated type. The forward declaration also spares users of this header the
// COM headers.
struct IDispatch;

namespace veld {

// Used through ITVXWrapper pointers. Two objects of this class would share one connection and
// controller type, but each would have its own product information, axis error values and bus
// number.
class CTVXWrapperV5 final : public ITVXWrapper {
 public:
  // Keep this between the two bounds below when it changes, as 5411 is between 5400 and 5499 now;
  // otherwise the build named as expected would lie outside the range named as compatible.
  static constexpr std::int32_t kExpectedBuild = 5411;
  static constexpr std::int32_t kFirstCompatibleBuild = 5400;
  static constexpr std::int32_t kLastCompatibleBuild = 5499;

  // Takes no controller type or board address; those arrive with Connect.
  CTVXWrapperV5();
  ~CTVXWrapperV5() override;
  // Copying is barred because a copy would be a second object able to end the same process-wide
  // connection. Deleting it also leaves the class without a move, so ownership passes by pointer.
  CTVXWrapperV5(const CTVXWrapperV5&) = delete;
  CTVXWrapperV5& operator=(const CTVXWrapperV5&) = delete;

  // Which PCI card generation answers on the card number: 1, 2, or 0 for none.
  static int ProbePCICardType(int card);

  // The process-wide state.
  static bool IsConnected();
  // Every control of the process made from now on reaches the card through the communication
  // server, on its link to a first-generation card (`SetTavrixPCI1Link`), instead of its own fast
  // link: the road's route through the server, for its checks.
  static void SetServerRoute(bool on);
  // Static, so code without a wrapper object can ask which controller type is connected.
  static std::int32_t ControllerType();

  // Call this before the operations that need the card, and on the same thread as Disconnect,
  // since this thread's control instance lasts until then. The type also settles the CAN bus
  // number.
  std::int32_t Connect(std::int32_t controllerType, std::int32_t boardAddress) override;
  // Returns nothing, so a caller cannot learn of a failure here. The connected flag it writes is
  // seen by every thread, not just by users of this object.
  void Disconnect() override;
  std::int32_t OnError(std::int32_t code) override;
  std::int32_t getAAABuild(std::int32_t* build) override;
  std::int32_t updateFirmware(const char* firmwareFile) override;
  // There is no out parameter, so the return value is the build itself and not a result code.
  // Passing it to ReportError would treat a number such as 5411 as a failure.
  std::int32_t GetExpectedBuild() override;
  std::int32_t IsFirmwareCompatible(std::int32_t build, const std::string& version) override;
  std::int32_t VORNBreak() override;
  std::int32_t GetVORNExecuting(std::int32_t* executing) override;
  // Loading and starting are separate steps: VORNRun takes no program name, so it depends on what
  // was loaded earlier.
  std::int32_t downloadVORNFile(const char* programFile) override;
  std::int32_t VORNRun(std::int32_t timeout) override;
  std::int32_t getNumberOf(std::int32_t item, std::int32_t* count) override;
  // Has no axis parameter, unlike STOP and CANCEL, so a caller cannot limit it to one axis.
  std::int32_t ABORT() override;
  std::int32_t STOP(std::int32_t axis) override;
  std::int32_t CANCEL(std::int32_t axis) override;
  std::int32_t COMMSWrite(std::int32_t index, double value) override;
  std::int32_t COMMSRead(std::int32_t index, double* value) override;
  std::int32_t getFloat(std::int32_t address, float* value) override;
  // The value is single precision, whereas COMMSWrite takes a double. Whole numbers above 16777216
  // may be rounded: 16777217 arrives as 16777216.
  std::int32_t putFloat(std::int32_t address, float value) override;
  // Through the control's reads sent ahead, on the calling thread's instance.
  void ReadTogether(const std::function<void()>& reads) override;
  std::int32_t GetDPRLong(std::int32_t address, std::int32_t* value) override;
  // The word is unsigned: 0xFFFF reads as 65535, not -1, so a caller that expects a signed
  // quantity must convert it.
  std::int32_t GetDPRWord(std::int32_t address, std::uint16_t* value) override;
  std::int32_t GetIdle(std::int32_t axis, std::int32_t* idle) override;
  std::int32_t GetVel(std::int32_t axis, double* velocity) override;
  std::int32_t PutSuspend(std::int32_t axis, std::int32_t state) override;
  std::int32_t PutPos(std::int32_t axis, double position) override;
  std::int32_t GetPos(std::int32_t axis, double* position) override;
  std::int32_t PutBacklashMode(std::int32_t axis, std::int32_t mode) override;
  std::int32_t PutBacklash(std::int32_t axis, double amount) override;
  std::int32_t setBacklashInterval(std::int32_t axis, std::int32_t interval) override;
  std::int32_t GetMoveBufferID(std::int32_t axis, std::int32_t* id) override;
  std::int32_t PutMoveBufferID(std::int32_t axis, std::int32_t id) override;
  std::int32_t GO(std::int32_t axis) override;
  std::int32_t GetMoveBufferStatus(std::int32_t axis, std::int32_t* status) override;
  std::int32_t setErrorInput(std::int32_t axis, std::int32_t input) override;
  std::int32_t GetErrorInput(std::int32_t axis, std::int32_t* input) override;
  std::int32_t SetStopSwitchInput(std::int32_t axis, std::int32_t input) override;
  std::int32_t setStopSwitchMode(std::int32_t axis, std::int32_t mode) override;
  std::int32_t GetActiveInputLevel(std::int32_t* levels) override;
  // Takes one value for the levels and no input number. To change a single input, read the present
  // value with GetActiveInputLevel, alter it and write the whole back.
  std::int32_t SetActiveInputLevel(std::int32_t levels) override;
  // The out pointer comes first and the axis second, the reverse of GetIdle, GetPos and the other
  // axis queries.
  std::int32_t GetBufferMoveFree(std::int32_t* freeEntries, std::int32_t axis) override;
  std::int32_t SetFeedrateMode(std::int32_t axis, std::int32_t on) override;
  std::int32_t SetFeedrateOverride(std::int32_t axis, double value) override;
  std::int32_t SetSpeed(std::int32_t axis, double speed) override;
  std::int32_t SetContouring(std::int32_t axis, std::int32_t on) override;
  // The arc is given by centre and angle, without radius or end point, so both follow from where
  // the axes start. A start 3 away from the centre on one axis and 4 on the other gives a radius
  // of 5.
  std::int32_t SetCircleA(std::int32_t xAxis, std::int32_t yAxis, double xCentre, double yCentre,
                          double angle) override;
  std::int32_t SetHelixA(std::int32_t xAxis, std::int32_t yAxis, std::int32_t zAxis, double xCentre,
                         double yCentre, double angle, double zPosition) override;
  // The arrays run in parallel and must each hold at least count entries. With count 2, axes {0,
  // 2} and positions {10, 5}, axis 0 goes to 10 and axis 2 to 5.
  std::int32_t SetVectorA(std::int32_t count, const std::int32_t* axes, const double* positions) override;
  // Takes distances where SetVectorA takes positions: for an axis standing at 10, the value 5
  // means an end at 15 here, but at 5 there.
  std::int32_t VectorR(std::int32_t count, const std::int32_t* axes, const double* distances) override;
  std::int32_t SetMoveR(std::int32_t axis, double distance) override;
  std::int32_t GetPreHomePosition(std::int32_t axis, double* position) override;
  std::int32_t SetHMSpeed(std::int32_t axis, double speed) override;
  std::int32_t setBACKOFF(std::int32_t axis, double value) override;
  std::int32_t setHOME(std::int32_t axis, std::int32_t mode) override;
  std::int32_t setHomeSwitchInput(std::int32_t axis, std::int32_t input) override;
  std::int32_t setFOLLOW(std::int32_t axis, double ratio) override;
  std::int32_t setMaximumSpeed(std::int32_t axis, double speed) override;
  std::int32_t setMasterSource(std::int32_t axis, std::int32_t source) override;
  std::int32_t setMasterChannel(std::int32_t axis, std::int32_t channel) override;
  std::int32_t setOUTx(std::int32_t output, std::int32_t state) override;
  std::int32_t setADCMode(std::int32_t channel, std::int32_t mode) override;
  std::int32_t setCONFIG(std::int32_t axis, std::int32_t configuration) override;
  std::int32_t setLOOPTIME(std::int32_t loopTime) override;
  std::int32_t setActiveOutputLevel(std::int32_t levels) override;
  std::int32_t setMoveBufferSize(std::int32_t axis, std::int32_t size) override;
  std::int32_t PutDriveEnableOutput(std::int32_t axis, std::int32_t output) override;
  std::int32_t PutLimitMode(std::int32_t axis, std::int32_t mode) override;
  std::int32_t PutSoftLimitMode(std::int32_t axis, std::int32_t mode) override;
  std::int32_t PutScaleFactor(std::int32_t axis, double factor) override;
  std::int32_t PutEncoderScale(std::int32_t channel, double scale) override;
  std::int32_t PutKDeriv(std::int32_t axis, double gain) override;
  std::int32_t PutKProp(std::int32_t axis, double gain) override;
  std::int32_t PutKInt(std::int32_t axis, double gain) override;
  std::int32_t PutKIntLimit(std::int32_t axis, double limit) override;
  std::int32_t PutAccel(std::int32_t axis, double acceleration) override;
  std::int32_t PutDecel(std::int32_t axis, double deceleration) override;
  std::int32_t PutFolErrorFatal(std::int32_t axis, double limit) override;
  std::int32_t PutKVel(std::int32_t axis, double gain) override;
  std::int32_t PutKVelFF(std::int32_t axis, double gain) override;
  std::int32_t PutLimitForwardInput(std::int32_t axis, std::int32_t input) override;
  std::int32_t PutLimitReverseInput(std::int32_t axis, std::int32_t input) override;
  std::int32_t SetPCAuxOutput(std::int32_t output, std::int32_t state) override;
  std::int32_t PutStepperIO(std::int32_t output, std::int32_t unused1, std::int32_t unused2) override;
  std::int32_t PutPrecisionMode(std::int32_t axis, std::int32_t mode) override;
  std::int32_t getPrecisionMode(std::int32_t axis, std::int32_t* mode) override;
  // No length is passed with the two tables, so the caller must supply as many entries as the call
  // expects for the axis, in both directions.
  std::int32_t setPrecisionTable(std::int32_t axis, const float* forward, const float* reverse) override;
  std::int32_t PutPrecisionIncrement(std::int32_t axis, double increment) override;
  std::int32_t PutPrecisionOffset(std::int32_t axis, double offset) override;
  std::int32_t PutNodeType(std::int32_t node, std::int32_t nodeType) override;
  std::int32_t getRemoteIN(std::int32_t node, std::int32_t* inputs) override;
  // Sets one numbered output of a node, while getRemoteOUT returns the node's outputs together in
  // one value.
  std::int32_t PutRemoteOutX(std::int32_t node, std::int32_t output, std::int32_t state) override;
  std::int32_t getRemoteOUT(std::int32_t node, std::int32_t* outputs) override;
  std::int32_t getAsyncError(ControllerAsyncError* error) override;
  std::int32_t SetAsyncError(const ControllerAsyncError& error) override;
  std::int32_t getActiveAxisErrors(std::vector<ControllerAxisError>* errors) override;
  std::int32_t clearActiveAxisErrors(std::int32_t axis) override;
  std::int32_t getErrorText(std::int32_t code, std::string* text) override;
  std::int32_t getMotionStoppedForGoneHost(std::int32_t axis, bool* stopped) override;
  std::int32_t PutRelay(std::int32_t state) override;
  std::int32_t getRelay(std::int32_t* state) override;
  std::int32_t DoCancel(std::int32_t axis) override;
  std::int32_t EnableDrive(std::int32_t axis) override;
  std::int32_t GetDriveEnable(std::int32_t axis, std::int32_t* enabled) override;
  std::int32_t GetMoveBufferIDLast(std::int32_t axis, std::int32_t* id) override;
  std::int32_t DisableDrive(std::int32_t axis) override;
  std::int32_t EnableLimits(std::int32_t axis) override;
  std::int32_t DisableLimits(std::int32_t axis) override;
  // The period has no axis parameter but the on time does, so a new period shifts the duty of each
  // axis whose on time stays as it was. In equal units, an on time of 250 is 25% of a period of
  // 1000 but 50% of 500.
  std::int32_t PutPWMPeriod(std::int32_t period) override;
  std::int32_t PutPWMOnTime(std::int32_t axis, std::int32_t onTime) override;
  // Takes converter counts, not volts, so any scaling is up to the caller.
  std::int32_t PutDAC(std::int32_t channel, std::int32_t counts) override;
  std::int32_t getEncoderVel(std::int32_t channel, double* velocity) override;
  std::int32_t getAxisError(std::int32_t axis, std::int32_t* bits) override;
  std::int32_t getAxisMode(std::int32_t axis, std::int32_t* mode) override;
  std::int32_t getAxisStatus(std::int32_t axis, std::int32_t* bits) override;
  std::int32_t PutAbortMode(std::int32_t axis, std::int32_t mode) override;
  std::int32_t getControllerProdInfo(ControllerProdInfo* info) override;
  std::int32_t SetCardMode(bool canOpen) override;
  std::int32_t IsVorn5Interface() override;
  std::int32_t SetContourParameter(std::int32_t axis, float value) override;

  // The CAN bus in use (1 CANopen for controller type 4, else 2).
  std::int32_t CanBus() const { return m_canBus; }

 private:
  ControllerProdInfo m_prodInfo;
  bool m_fileTried = false;
  // Dispatch calls exchange their values as variants, which is why this field and the next have
  // that type and not the ControllerAxisError entries that callers receive.
  vm::com::Variant m_axisErrors;
  vm::com::Variant m_axisWarnings;
  // Starts at the value for every controller type but 4, so CanBus() gives 2 on a newly built
  // object.
  std::int32_t m_canBus = 2;
  bool m_canReset = false;
};

}  // namespace veld
