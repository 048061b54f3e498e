/*
 * Checks, against a recording control, what the wrapper's operations send to the controller, what
 * they return and what they log. A table pairs each listed operation with the one dispatch call it
 * should make, and a single test walks that table. The other tests set a value or an error for a
 * member id on the control, call the wrapper, and compare the result, the caller's output
 * variable, the recorded calls or the log lines. They begin with ConnectAs, which also forgets the
 * calls and lines of connecting, so the expected lists hold only what the test itself caused.
 * Values and errors set on the control stay until they are set again, which matters for the order
 * of steps within a test.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "V5Fixture.h"
#include "VELDMARK/controller/UnloggedReads.h"
#include "common/host/HostErrors.h"

namespace veld::testing {
namespace {

namespace id = vorn_dispid;
using vm::com::Variant;

// An expected argument: its type and its value as text.
struct Arg {
  // The variant type is compared on its own, so a number sent as VT_I4 instead of VT_I2 fails even
  // when its text agrees.
  VARTYPE vt;
  std::string value;
};

// The value is not narrowed here: I2(70000) would expect the text "70000", which no 16-bit
// argument can give. Rows must state the value after the wrapper's own conversion.
Arg I2(int v) { return {VT_I2, std::to_string(v)}; }
Arg I4(long v) { return {VT_I4, std::to_string(v)}; }
// Takes text because the comparison is made on the output of VariantToString, where 3.0 reads "3"
// and 90.0 reads "90".
Arg R4(const char* v) { return {VT_R4, v}; }
// VARIANT_TRUE is -1, so true is expected as "-1". The setOUTx row spells out its argument
// instead, because there the wrapper passes the caller's 1 through in a VT_BOOL.
Arg B(bool v) { return {VT_BOOL, v ? "-1" : "0"}; }

// One operation with the dispatch call it must cause. The label is compared exactly, so the space
// that ends some labels is part of the expectation.
struct Mapping {
  const char* label;  // logged on success
  std::function<std::int32_t(CTVXWrapperV5&)> call;
  DISPID id;
  WORD kind;
  std::vector<Arg> args;
};

constexpr WORD M = DISPATCH_METHOD;
constexpr WORD G = DISPATCH_PROPERTYGET;
constexpr WORD P = DISPATCH_PROPERTYPUT;

// Builds the table of operations. Several rows pin down a conversion. GetDPRLong reads 280 and 281
// as InState 0 and 1, while 282 goes to DPRLong. SetFeedrateMode sends 3 for 1 and 1 for 0, and
// SetContouring sends 1 for 5. PutStepperIO(6, 123, 456) sends 2 and 0, so its last two arguments
// do not show in the call. VORNRun's 5000 is not sent either. PutDAC turns 2047 into 100 and -2048
// into -100, so both ends of the uneven range give full scale.
std::vector<Mapping> Mappings() {
  // The outputs are static because the lambdas run after this function has returned; being static
  // they need no capture. Rows share them, and the table test does not look at what is read into
  // them.
  static double d = 0;
  static std::int32_t out = 0;
  using W = CTVXWrapperV5;
  // The rows assume a connection of type 3: the leading 2 of the remote input and output rows is
  // the CAN bus chosen for that type, and type 4 would send 1. getRemoteIN(0x105) sends 5, without
  // the high byte. PutRemoteOutX(5, 3, 7) and PutRelay(2) send true for a nonzero value. Arguments
  // that may exceed 16 bits, such as the 70000 of PutMoveBufferID, go as VT_I4. Calls with several
  // expectations, such as PutDAC, have one row for each.
  return {
      {"VORNBreak", [](W& w) { return w.VORNBreak(); }, id::DoVornBreak, M, {}},
      {"VORNRun", [](W& w) { return w.VORNRun(5000); }, id::DoVornRun, M, {}},
      {"getAAABuild", [](W& w) { return w.getAAABuild(&out); }, id::AAABuild, G, {}},
      {"getNumberOf", [](W& w) { return w.getNumberOf(4, &out); }, id::NumberOf, G, {I2(4)}},
      {"ABORT", [](W& w) { return w.ABORT(); }, id::DoAbort, M, {}},
      {"STOP", [](W& w) { return w.STOP(2); }, id::DoStop, M, {I2(2)}},
      {"CANCEL", [](W& w) { return w.CANCEL(3); }, id::DoCancel, M, {I2(3)}},
      {"DoCancel ", [](W& w) { return w.DoCancel(3); }, id::DoCancel, M, {I2(3)}},
      {"COMMSWrite", [](W& w) { return w.COMMSWrite(99, 1.25); }, id::Comms, P, {I2(99), R4("1.25")}},
      {"COMMSRead", [](W& w) { return w.COMMSRead(98, &d); }, id::Comms, G, {I2(98)}},
      {"putFloat", [](W& w) { return w.putFloat(0x120, 0.5f); }, id::DPRFloat, P, {I2(0x120), R4("0.5")}},
      {"GetInState", [](W& w) { return w.GetDPRLong(280, &out); }, id::InState, G, {I2(0)}},
      {"GetInState.1", [](W& w) { return w.GetDPRLong(281, &out); }, id::InState, G, {I2(1)}},
      {"GetDPRLong", [](W& w) { return w.GetDPRLong(282, &out); }, id::DPRLong, G, {I2(282)}},
      {"PutSuspend", [](W& w) { return w.PutSuspend(1, 1); }, id::Suspend, P, {I2(1), I2(1)}},
      {"PutPos", [](W& w) { return w.PutPos(0, 2.5); }, id::Pos, P, {I2(0), R4("2.5")}},
      {"PutBacklashMode", [](W& w) { return w.PutBacklashMode(1, 7); }, id::BacklashMode, P, {I2(1), I2(7)}},
      {"PutBacklash", [](W& w) { return w.PutBacklash(1, 0.125); }, id::Backlash, P, {I2(1), R4("0.125")}},
      {"setBacklashInterval", [](W& w) { return w.setBacklashInterval(1, 20); }, id::BacklashInterval, P, {I2(1), I2(20)}},
      {"GetMoveBufferID", [](W& w) { return w.GetMoveBufferID(2, &out); }, id::MoveBufferID, G, {I2(2)}},
      {"PutMoveBufferID", [](W& w) { return w.PutMoveBufferID(2, 70000); }, id::MoveBufferID, P, {I2(2), I4(70000)}},
      {"GO", [](W& w) { return w.GO(1); }, id::DoGo1, M, {I2(1)}},
      {"setErrorInput", [](W& w) { return w.setErrorInput(0, 12); }, id::ErrorInput, P, {I2(0), I2(12)}},
      {"SetStopSwitchInput", [](W& w) { return w.SetStopSwitchInput(0, 3); }, id::StopInput, P, {I2(0), I2(3)}},
      {"setStopSwitchMode", [](W& w) { return w.setStopSwitchMode(0, 2); }, id::StopInputMode, P, {I2(0), I2(2)}},
      {"GetActiveInputLevel", [](W& w) { return w.GetActiveInputLevel(&out); }, id::InputActiveLevel, G, {I2(0)}},
      {"SetActiveInputLevel", [](W& w) { return w.SetActiveInputLevel(0x12345); }, id::InputActiveLevel, P, {I2(0), I4(0x12345)}},
      {"SetFeedrateMode", [](W& w) { return w.SetFeedrateMode(2, 1); }, id::FeedrateMode, P, {I2(2), I2(3)}},
      {"SetFeedrateMode", [](W& w) { return w.SetFeedrateMode(2, 0); }, id::FeedrateMode, P, {I2(2), I2(1)}},
      {"SetFeedrateOverride", [](W& w) { return w.SetFeedrateOverride(1, 1.5); }, id::FeedrateParameter, P, {I2(1), I2(1), R4("1.5")}},
      {"SetSpeed", [](W& w) { return w.SetSpeed(0, 3.0); }, id::Speed, P, {I2(0), R4("3")}},
      {"SetContouring", [](W& w) { return w.SetContouring(0, 5); }, id::ContourMode, P, {I2(0), I2(1)}},
      {"SetCircleA", [](W& w) { return w.SetCircleA(0, 1, 1.5, -2.5, 90.0); }, id::CircleA, M,
       {I2(0), I2(1), R4("1.5"), R4("-2.5"), R4("90")}},
      {"SetHelixA", [](W& w) { return w.SetHelixA(0, 1, 2, 1.0, 2.0, -180.0, 0.5); }, id::HelixA, M,
       {I2(0), I2(1), I2(2), R4("1"), R4("2"), R4("-180"), R4("0.5")}},
      {"SetMoveR", [](W& w) { return w.SetMoveR(3, -1.0); }, id::MoveR, P, {I2(3), R4("-1")}},
      {"GetPreHomePosition", [](W& w) { return w.GetPreHomePosition(1, &d); }, id::HomePos, G, {I2(1)}},
      {"SetHMSpeed", [](W& w) { return w.SetHMSpeed(1, 0.25); }, id::HomeSpeed, P, {I2(1), R4("0.25")}},
      {"setBACKOFF", [](W& w) { return w.setBACKOFF(1, 0.5); }, id::HomeBackoff, P, {I2(1), R4("0.5")}},
      {"setHOME", [](W& w) { return w.setHOME(1, 9); }, id::Home, P, {I2(1), I2(9)}},
      {"setHomeSwitchInput", [](W& w) { return w.setHomeSwitchInput(1, 4); }, id::HomeInput, P, {I2(1), I2(4)}},
      {"setFOLLOW", [](W& w) { return w.setFOLLOW(1, 2.0); }, id::Follow, P, {I2(1), R4("2")}},
      {"setMaximumSpeed", [](W& w) { return w.setMaximumSpeed(1, 8.0); }, id::MaxSpeed, P, {I2(1), R4("8")}},
      {"setMasterSource", [](W& w) { return w.setMasterSource(4, 1); }, id::MasterSource, P, {I2(4), I2(1)}},
      {"setMasterChannel", [](W& w) { return w.setMasterChannel(4, 3); }, id::MasterChannel, P, {I2(4), I2(3)}},
      {"setOUTx", [](W& w) { return w.setOUTx(8, 1); }, id::OutX, P, {I2(8), {VT_BOOL, "1"}}},
      {"setADCMode", [](W& w) { return w.setADCMode(0, 2); }, id::ADCMode, P, {I2(0), I2(2)}},
      {"setLOOPTIME", [](W& w) { return w.setLOOPTIME(500); }, id::Looptime, P, {I2(500)}},
      {"setActiveOutputLevel", [](W& w) { return w.setActiveOutputLevel(0xF0F0F); }, id::OutputActiveLevel, P, {I2(0), I4(0xF0F0F)}},
      {"setMoveBufferSize", [](W& w) { return w.setMoveBufferSize(0, 100); }, id::MoveBufferSize, P, {I2(0), I2(100)}},
      {"PutDriveEnableOutput ", [](W& w) { return w.PutDriveEnableOutput(0, 5); }, id::DriveEnableOutput, P, {I2(0), I2(5)}},
      {"PutLimitMode ", [](W& w) { return w.PutLimitMode(0, 2); }, id::LimitMode, P, {I2(0), I2(2)}},
      {"PutSoftLimitMode ", [](W& w) { return w.PutSoftLimitMode(0, 1); }, id::SoftLimitMode, P, {I2(0), I2(1)}},
      {"PutScaleFactor ", [](W& w) { return w.PutScaleFactor(0, 4000.0); }, id::ScaleFactor, P, {I2(0), R4("4000")}},
      {"PutEncoderScale ", [](W& w) { return w.PutEncoderScale(1, -1.0); }, id::EncoderScale, P, {I2(1), R4("-1")}},
      {"PutKDeriv ", [](W& w) { return w.PutKDeriv(0, 1.0); }, id::KDeriv, P, {I2(0), R4("1")}},
      {"PutKProp ", [](W& w) { return w.PutKProp(0, 2.0); }, id::KProp, P, {I2(0), R4("2")}},
      {"PutKInt ", [](W& w) { return w.PutKInt(0, 3.0); }, id::KInt, P, {I2(0), R4("3")}},
      {"PutKIntLimit ", [](W& w) { return w.PutKIntLimit(0, 4.0); }, id::KIntLimit, P, {I2(0), R4("4")}},
      {"PutAccel ", [](W& w) { return w.PutAccel(0, 5.0); }, id::Accel, P, {I2(0), R4("5")}},
      {"PutDecel ", [](W& w) { return w.PutDecel(0, 6.0); }, id::Decel, P, {I2(0), R4("6")}},
      {"PutFolErrorFatal ", [](W& w) { return w.PutFolErrorFatal(0, 7.0); }, id::FolErrorFatal, P, {I2(0), R4("7")}},
      {"PutKVel ", [](W& w) { return w.PutKVel(0, 8.0); }, id::KVel, P, {I2(0), R4("8")}},
      {"PutKVelFF ", [](W& w) { return w.PutKVelFF(0, 9.0); }, id::KVelFF, P, {I2(0), R4("9")}},
      {"PutLimitForwardInput ", [](W& w) { return w.PutLimitForwardInput(0, 10); }, id::LimitForwardInput, P, {I2(0), I2(10)}},
      {"PutLimitReverseInput ", [](W& w) { return w.PutLimitReverseInput(0, 11); }, id::LimitReverseInput, P, {I2(0), I2(11)}},
      {"PutStepperIO ", [](W& w) { return w.PutStepperIO(6, 123, 456); }, id::StepperIO, P, {I2(2), I2(0)}},
      {"PutPrecisionMode ", [](W& w) { return w.PutPrecisionMode(1, 1); }, id::PrecisionMode, P, {I2(1), I2(1)}},
      {"getPrecisionMode", [](W& w) { return w.getPrecisionMode(1, &out); }, id::PrecisionMode, G, {I2(1)}},
      {"PutPrecisionIncrement ", [](W& w) { return w.PutPrecisionIncrement(1, 0.5); }, id::PrecisionIncrement, P, {I2(1), R4("0.5")}},
      {"PutPrecisionOffset ", [](W& w) { return w.PutPrecisionOffset(1, -0.5); }, id::PrecisionOffset, P, {I2(1), R4("-0.5")}},
      {"getRemoteIN", [](W& w) { return w.getRemoteIN(0x105, &out); }, id::RemoteIn, G, {I2(2), I2(5)}},
      {"PutRemoteOutX ", [](W& w) { return w.PutRemoteOutX(5, 3, 7); }, id::RemoteOutX, P, {I2(2), I2(5), I2(3), B(true)}},
      {"getRemoteOUT", [](W& w) { return w.getRemoteOUT(5, &out); }, id::RemoteOut, G, {I2(2), I2(5)}},
      {"PutRelay ", [](W& w) { return w.PutRelay(2); }, id::Relay, P, {I2(0), B(true)}},
      {"getRelay", [](W& w) { return w.getRelay(&out); }, id::Relay, G, {I2(0)}},
      {"PutDriveEnable ", [](W& w) { return w.EnableDrive(2); }, id::DriveEnable, P, {I2(2), B(true)}},
      {"PutDriveEnable ", [](W& w) { return w.DisableDrive(2); }, id::DriveEnable, P, {I2(2), B(false)}},
      {"PutLimitMode ", [](W& w) { return w.EnableLimits(1); }, id::LimitMode, P, {I2(1), I2(1)}},
      {"PutLimitMode ", [](W& w) { return w.DisableLimits(1); }, id::LimitMode, P, {I2(1), I2(0)}},
      {"PutPWMPeriod ", [](W& w) { return w.PutPWMPeriod(1000); }, id::PWMPeriod, P, {I2(1000)}},
      {"PutPWMOnTime ", [](W& w) { return w.PutPWMOnTime(4, 250); }, id::PWMOnTime, P, {I2(4), I2(250)}},
      {"PutDAC ", [](W& w) { return w.PutDAC(4, 2047); }, id::DAC, P, {I2(4), R4("100")}},
      {"PutDAC ", [](W& w) { return w.PutDAC(4, -2048); }, id::DAC, P, {I2(4), R4("-100")}},
      {"PutDAC ", [](W& w) { return w.PutDAC(4, 0); }, id::DAC, P, {I2(4), R4("0")}},
      {"getEncoderVel", [](W& w) { return w.getEncoderVel(1, &d); }, id::EncoderVel, G, {I2(1)}},
      {"getAxisError", [](W& w) { return w.getAxisError(1, &out); }, id::AxisError, G, {I2(1)}},
      {"getAxisMode", [](W& w) { return w.getAxisMode(1, &out); }, id::AxisMode, G, {I2(1)}},
      {"getAxisStatus", [](W& w) { return w.getAxisStatus(1, &out); }, id::AxisStatus, G, {I2(1)}},
      {"PutAbortMode ", [](W& w) { return w.PutAbortMode(1, 2); }, id::AbortMode, P, {I2(1), I2(2)}},
      {"GetVORNExecuting", [](W& w) { return w.GetVORNExecuting(&out); }, id::VornExecuting, G, {}},
      {"GetIdle", [](W& w) { return w.GetIdle(3, &out); }, id::Idle, G, {I2(3)}},
      {"GetVel", [](W& w) { return w.GetVel(3, &d); }, id::Vel, G, {I2(3)}},
      {"GetPos", [](W& w) { return w.GetPos(3, &d); }, id::Pos, G, {I2(3)}},
      {"GetMoveBufferStatus", [](W& w) { return w.GetMoveBufferStatus(3, &out); }, id::MoveBufferStatus, G, {I2(3)}},
      {"GetErrorInput", [](W& w) { return w.GetErrorInput(3, &out); }, id::ErrorInput, G, {I2(3)}},
      {"GetBufferMoveFree", [](W& w) { return w.GetBufferMoveFree(&out, 3); }, id::MoveBufferFree, G, {I2(3)}},
  };
}

// Runs the whole table over one connection. A new operation is covered by adding a row to
// Mappings; it must make exactly one dispatch call and write exactly one log line, or it needs a
// test of its own as setCONFIG has.
TEST_F(V5Test, EachOperationMakesItsDispatchCallAndLogsItsLabel) {
  ConnectAs(3);
  for (const Mapping& m : Mappings()) {
    SCOPED_TRACE(m.label);
    // Both records are emptied for each row, since OnlyCall expects a single call and the log is
    // compared as a whole.
    control.ClearCalls();
    log.Clear();
    // A nonzero answer ends the test at this row, so later rows are not tried; the label in the
    // trace tells which one it was.
    ASSERT_EQ(m.call(wrapper), 0);
    const RecordedCall call = OnlyCall();
    EXPECT_EQ(call.id, m.id);
    EXPECT_EQ(call.kind, m.kind);
    // The count is settled first because the loop indexes both lists by the expected size.
    ASSERT_EQ(call.args.size(), m.args.size());
    for (std::size_t n = 0; n < m.args.size(); ++n) {
      EXPECT_EQ(call.args[n].vt, m.args[n].vt) << "argument " << n;
      // Booleans are compared by their stored number, which keeps the 1 of setOUTx apart from the
      // -1 that other rows expect.
      const std::string sent = call.args[n].vt == VT_BOOL ? std::to_string(call.args[n].boolVal)
                                                          : vm::com::VariantToString(call.args[n]);
      EXPECT_EQ(sent, m.args[n].value) << "argument " << n;
    }
    // Comparing the full list also proves that a success writes no second line.
    EXPECT_EQ(log.All(), std::vector<std::string>{m.label});
  }
}

// An axis's type is set while the controller's axis processing is stopped, with the channels of
// the axis's number assigned first for the types built from channels; the processing is started
// again as it was, and a system that was stopped stays stopped.
TEST_F(V5Test, AnAxisTypeIsSetWithTheSystemStoppedAndItsChannelsAssigned) {
  // The cases run on one connection, and each sets the state the control reports before it calls
  // setCONFIG.
  ConnectAs(3);
  // One expected call. Arguments are compared as text only, so this test does not check their
  // variant types.
  struct Step {
    DISPID id;
    WORD kind;
    std::vector<std::string> args;
  };
  const WORD G = DISPATCH_PROPERTYGET, P = DISPATCH_PROPERTYPUT;
  // The table shows two separate choices. The state decides the frame: 3 or 7 is read, set to 1
  // and put back as the same number, whereas 1 is read and not written at all. The type decides
  // the channels: 1 assigns position encoder, velocity encoder and DAC, 2 assigns the PD output,
  // and 0 and 3 assign none. For axis 2, type 2 in state 7 this gives five calls: read, put 1,
  // AxisPDOutput(2, 2), Config(2, 2), put 7.
  const struct {
    const char* what;
    SHORT state;
    std::int32_t axis, type;
    std::vector<Step> steps;
  } cases[] = {
      {"servo while running", 3, 1, 1,
       {{id::SystemState, G, {}}, {id::SystemState, P, {"1"}}, {id::AxisPosEncoder, P, {"1", "1"}},
        {id::AxisVelEncoder, P, {"1", "1"}}, {id::AxisDAC, P, {"1", "1"}}, {id::Config, P, {"1", "1"}},
        {id::SystemState, P, {"3"}}}},
      {"stepper while running with bit 2", 7, 2, 2,
       {{id::SystemState, G, {}}, {id::SystemState, P, {"1"}}, {id::AxisPDOutput, P, {"2", "2"}},
        {id::Config, P, {"2", "2"}}, {id::SystemState, P, {"7"}}}},
      {"released while stopped", 1, 4, 0, {{id::SystemState, G, {}}, {id::Config, P, {"4", "0"}}}},
      {"a PWM output while stopped", 1, 4, 3, {{id::SystemState, G, {}}, {id::Config, P, {"4", "3"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // This is what the wrapper finds when it reads SystemState, and so what it must restore
    // afterwards.
    control.SetValue(id::SystemState, Variant(c.state));
    control.ClearCalls();
    ASSERT_EQ(wrapper.setCONFIG(c.axis, c.type), 0);
    const std::vector<RecordedCall> calls = control.Calls();
    // Equal counts come first, so a superfluous stop or restart fails here and the loop below
    // cannot run past the expected steps.
    ASSERT_EQ(calls.size(), c.steps.size());
    for (std::size_t n = 0; n < calls.size(); ++n) {
      // Steps are matched by position, which makes the order part of the test: channels before
      // Config, and the restart last.
      EXPECT_EQ(calls[n].id, c.steps[n].id) << "call " << n;
      EXPECT_EQ(calls[n].kind, c.steps[n].kind) << "call " << n;
      std::vector<std::string> args;
      for (const auto& arg : calls[n].args) args.push_back(vm::com::VariantToString(arg));
      EXPECT_EQ(args, c.steps[n].args) << "call " << n;
    }
  }
}

// Index arguments travel as 16-bit integers. The int is cut rather than refused, so an index
// beyond that range reaches another axis instead of giving an error.
TEST_F(V5Test, IndexArgumentsKeepTheirLow16Bits) {
  ConnectAs(3);
  EXPECT_EQ(wrapper.PutPos(0x10002, 1.0), 0);
  // 0x10002 loses its upper half and leaves 2. Recorded arguments stand in declared order, so the
  // axis comes first.
  EXPECT_EQ(OnlyCall().args[0].iVal, 2);
  control.ClearCalls();
  EXPECT_EQ(wrapper.setHOME(1, 0xFFFF), 0);
  // The low 16 bits are kept as a signed number, so 0xFFFF arrives as -1.
  EXPECT_EQ(OnlyCall().args[1].iVal, -1);
}

// Covers the numeric widths, the booleans and the buffer count, each with the type the control
// answers in.
TEST_F(V5Test, ReadsConvertTheControlsAnswerToTheCallersType) {
  ConnectAs(3);
  std::int32_t out = 0;
  double d = 0;
  float f = 0;
  control.SetValue(id::Pos, Variant(1.75f));
  EXPECT_EQ(wrapper.GetPos(0, &d), 0);
  EXPECT_EQ(d, 1.75);
  // 0.1 has no exact binary form: the single-precision value widens to about 0.10000000149, which
  // differs from the double 0.1. The earlier 1.75 is exact in both and could not show this.
  control.SetValue(id::Pos, Variant(0.1f));
  EXPECT_EQ(wrapper.GetPos(0, &d), 0);
  EXPECT_EQ(d, static_cast<double>(0.1f));  // single precision widened, not rounded back
  control.SetValue(id::DPRFloat, Variant(-3.5f));
  EXPECT_EQ(wrapper.getFloat(0x200, &f), 0);
  EXPECT_EQ(f, -3.5f);
  control.SetValue(id::NumberOf, Variant(SHORT{6}));
  EXPECT_EQ(wrapper.getNumberOf(1, &out), 0);
  EXPECT_EQ(out, 6);
  // A negative LONG must keep its sign on the way to the caller.
  control.SetValue(id::AxisStatus, Variant(LONG{-2}));
  EXPECT_EQ(wrapper.getAxisStatus(0, &out), 0);
  EXPECT_EQ(out, -2);

  // Callers get 1 for true, not the -1 of VARIANT_TRUE, so they may compare with 1.
  const std::pair<Variant, int> flags[] = {{Variant(true), 1}, {Variant(false), 0}};
  for (const auto& [value, expected] : flags) {
    control.SetValue(id::Idle, value);
    control.SetValue(id::Relay, value);
    control.SetValue(id::VornExecuting, value);
    // 9 is neither expected answer, so a read that returned 0 without writing its output would be
    // noticed. It is set again before each read because the variable is shared.
    out = 9;
    EXPECT_EQ(wrapper.GetIdle(0, &out), 0);
    EXPECT_EQ(out, expected);
    out = 9;
    EXPECT_EQ(wrapper.getRelay(&out), 0);
    EXPECT_EQ(out, expected);
    out = 9;
    EXPECT_EQ(wrapper.GetVORNExecuting(&out), 0);
    EXPECT_EQ(out, expected);
  }
  // The wrapper reduces the number of free entries to a flag: 5 and 1 give 1, while 0 and the
  // negative -1 give 0. A caller cannot learn from it how many moves still fit.
  const std::pair<SHORT, int> free[] = {{5, 1}, {1, 1}, {0, 0}, {-1, 0}};
  for (const auto& [entries, expected] : free) {
    control.SetValue(id::MoveBufferFree, Variant(entries));
    out = 9;
    EXPECT_EQ(wrapper.GetBufferMoveFree(&out, 0), 0);
    EXPECT_EQ(out, expected) << entries;
  }
}

// Code 59 is in the wrapper's error table, so the plain number comes back instead of a COM result.
// The output keeps its earlier value, and callers must look at the result before they use it.
TEST_F(V5Test, ARefusalInTheTableAnswersItsCodeAndLogsItsNameAndText) {
  ConnectAs(3);
  // The error belongs to the member id, and reading and writing the position share it, so this one
  // line makes both GetPos and PutPos fail.
  control.SetError(id::Pos, 59);
  double position = 4.5;
  EXPECT_EQ(wrapper.GetPos(0, &position), 59);
  EXPECT_EQ(position, 4.5);
  EXPECT_EQ(wrapper.PutPos(0, 1.0), 59);
  EXPECT_EQ(log.All(),
            (std::vector<std::string>{
                "VORN5: GetPos returns (59) : Move buffer full\tThe move cannot be loaded into the move buffer because it is full.",
                "VORN5: PutPos returns (59) : Move buffer full\tThe move cannot be loaded into the move buffer because it is full."}));
}

// A member the controller has not got ("Function not available", 66) is asked once a connection:
// later calls answer 66 without a call and without a line; another member is still asked, and a
// new connection asks again.
TEST_F(V5Test, AMemberTheControllerHasNotGotIsAskedOnceAConnection) {
  ConnectAs(3);
  control.SetError(id::Relay, 66);
  std::int32_t relay = 7;
  // Three polls all answer 66, but the single call and the single line checked below show that
  // only the first one reached the control.
  for (int poll = 0; poll < 3; ++poll) EXPECT_EQ(wrapper.getRelay(&relay), 66);
  EXPECT_EQ(relay, 7);
  EXPECT_EQ(control.CallsTo(id::Relay).size(), 1u);
  EXPECT_EQ(log.All(), std::vector<std::string>{"VORN5: getRelay returns (66) : Function not available\tFunction not available"});
  // The memory is kept for each member, so a missing relay must not silence the position.
  double position = 0;
  EXPECT_EQ(wrapper.GetPos(0, &position), 0);
  wrapper.Disconnect();
  // ConnectAs clears the recorded calls, so the count of one that follows belongs to the new
  // connection alone. The control still holds the error, which is why the answer is 66 again.
  ConnectAs(3);
  EXPECT_EQ(wrapper.getRelay(&relay), 66);
  EXPECT_EQ(control.CallsTo(id::Relay).size(), 1u);
}

// FileLines includes the category and tab in front of the text, which log.All leaves out. The
// label "PutAccel " brings its own trailing space, hence the two spaces before "returns" in the
// expected line.
TEST_F(V5Test, SuccessesAreLoggedAsApiCallsAndRefusalsAsControllerErrors) {
  ConnectAs(3);
  EXPECT_EQ(wrapper.PutAccel(0, 1.0), 0);
  control.SetError(id::Accel, 10);
  EXPECT_EQ(wrapper.PutAccel(0, 1.0), 10);
  EXPECT_EQ(log.FileLines(), (std::vector<std::string>{
                                 "VORN API \tPutAccel ",
                                 "VORN ERR  \tVORN5: PutAccel  returns (10) : Action not possible when axis in motion\t" +
                                     vm::host::ErrorText(10)}));
}

// The state read over and over (a service pass, the position display) is not logged read by read:
// inside the thread's scope a read that succeeds writes no line; a command and a failed read do,
// and outside the scope every read is logged again.
TEST_F(V5Test, ReadsInsideTheUnloggedScopeWriteNoLineButCommandsAndFailuresDo) {
  ConnectAs(3);
  double position = 0;
  {
    // The object has to be named: a temporary would end with its own statement, and the reads
    // after it would be logged. The scope lasts until the closing brace.
    const veld::UnloggedReads unlogged;
    EXPECT_EQ(wrapper.GetPos(0, &position), 0);
    EXPECT_EQ(wrapper.PutAccel(0, 1.0), 0);
    control.SetError(id::Pos, 10);
    EXPECT_EQ(wrapper.GetPos(0, &position), 10);
    // Cleared so that the read after the scope succeeds, since it is there to show that successes
    // are logged again.
    control.SetError(id::Pos, 0);
  }
  // Leaving the block must switch the state off for this thread, or later reads would stay out of
  // the log.
  EXPECT_FALSE(veld::UnloggedReads::Active());
  EXPECT_EQ(wrapper.GetPos(0, &position), 0);
  // Four calls leave three lines. The missing one is the first GetPos, the only read that
  // succeeded inside the scope.
  EXPECT_EQ(log.FileLines(), (std::vector<std::string>{
                                 "VORN API \tPutAccel ",
                                 "VORN ERR  \tVORN5: GetPos returns (10) : Action not possible when axis in motion\t" +
                                     vm::host::ErrorText(10),
                                 "VORN API \tGetPos"}));
}

// Code 16 is not in the table, so the caller gets the whole HRESULT, 0x80040200 + 0x10 =
// 0x80040210. As a signed 32-bit number that is negative, while codes in the table are positive,
// so a failure has to be tested as nonzero and not as greater than zero.
TEST_F(V5Test, ARefusalOutsideTheTableAnswersTheComResultItself) {
  ConnectAs(3);
  control.SetError(id::KProp, 16);
  EXPECT_EQ(wrapper.PutKProp(0, 1.0), static_cast<std::int32_t>(0x80040210u));
  EXPECT_EQ(log.All(), std::vector<std::string>{"VORN5: PutKProp  returns unknown error 0x80040210"});
}

// The control answers with success here, but its text cannot be converted to a number. Only a
// nonzero result is required, not a particular code, and the output must stay as it was.
TEST_F(V5Test, AnAnswerOfTheWrongKindIsAFailureNotAValue) {
  ConnectAs(3);
  control.SetValue(id::Pos, Variant("not a number"));
  double position = 4.5;
  EXPECT_NE(wrapper.GetPos(0, &position), 0);
  EXPECT_EQ(position, 4.5);
}

// A result of 0 says only that the path is connected and the thread has an instance; nothing is
// sent to the controller. Before a connection the same call answers -1.
TEST_F(V5Test, SetPCAuxOutputTakesTheThreadsInstanceButCallsNothing) {
  ConnectAs(1);
  EXPECT_EQ(wrapper.SetPCAuxOutput(5, 1), 0);
  EXPECT_TRUE(control.Calls().empty());
}

}  // namespace
}  // namespace veld::testing
