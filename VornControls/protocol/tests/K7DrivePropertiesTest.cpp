// The drive's properties through the K7 sequencer against the scripted drive: where each value
// lives, its conversion, the argument checks made before any drive access, and the properties
// that take several steps.
#include <gtest/gtest.h>

#include <bit>
#include <functional>

#include "K7SequencerTestSupport.h"
#include "common/host/HostErrors.h"

namespace vm::vorn::testing {
namespace {

using Model = host::testing::K7DriveModel;
using Pdu = std::vector<uint8_t>;
using Prepare = std::function<void(Model&)>;
using Call = std::function<int16_t(CICMK7Sequencer&, double*)>;

// A get of any result type, its result widened to a double.
template <class T, class F>
Call Reads(F get) {
    // The lambda copies the getter, so the Call stays usable after the Reads expression ends. The
    // value starts at zero and is handed on even when the getter fails, so a row with an error
    // code still has a defined value to compare.
    return [get](CICMK7Sequencer& k7, double* out) {
        T value{};
        const int16_t code = get(k7, &value);
        *out = static_cast<double>(value);
        return code;
    };
}

// A real fills two consecutive input registers, low half first. 2.5f has the bits 0x40200000, so
// the first address gets 0x0000 and the next one 0x4020. Swapping the halves would make the getter
// decode a different number.
void SetInputRegisterReal(Model& d, uint16_t address, float value) {
    const auto bits = std::bit_cast<uint32_t>(value);
    d.inputRegisters[address] = static_cast<uint16_t>(bits & 0xFFFF);
    // The sum is computed as int, and the cast brings it back to the 16-bit register range, where
    // 65535 is followed by 0.
    d.inputRegisters[static_cast<uint16_t>(address + 1)] = static_cast<uint16_t>(bits >> 16);
}

// The bits of the float are stored unchanged through the model's 32-bit register access. This is a
// reinterpretation, not a conversion: 3.25f is stored as 0x40500000, not as 3.
void SetRegisterReal(Model& d, uint16_t address, float value) { d.SetRegisterLong(address, std::bit_cast<int32_t>(value)); }

// The inverse of SetRegisterReal: it reinterprets the stored 32 bits, so a value written by a put
// can be compared exactly with the float passed in.
float RegisterReal(const Model& d, uint16_t address) { return std::bit_cast<float>(d.RegisterLong(address)); }

// Adds nothing to its base and only gives these tests a suite name of their own. K7(), Drive() and
// the record of requests come from the base.
class K7DrivePropertiesTest : public K7SequencerDriveTest {};

TEST_F(K7DrivePropertiesTest, GetsReadTheirPlaceAndConvertTheDrivesWord) {
    struct Case {
        const char* name;
        // Left null when a blank drive already gives the expected answer. The loop tests it before
        // calling, since calling an empty std::function throws.
        Prepare setup;
        Call get;
        // 0 is success. 224 answers a stored value that has no valid translation, such as
        // AuxDACMode index 4, or 40000 where the result is an int16_t. 109 answers the
        // contradictory coil pair 42 and 43, and 24 a drive without encoder feedback.
        int16_t code;
        // Compared on failure too. It is then 0 where the getter leaves its output alone or clears
        // it, but DriveFeedback must store -1 itself before it answers 224.
        double value;
    };
    // Some rows depend on bit arithmetic. Pos and FolError sign-extend 24 bits: 16777215 becomes
    // -1, and 0x7F000005 loses its top byte and gives 5. The input assignments use bits 1 to 8 for
    // inputs 0 to 7: 0x0130 has bits 4, 5 and 8 set, the lowest is bit 4, hence input 3; 0x0001
    // has none of them, hence -1. P2411 = -1 is read as 4294967295, which a float can only hold
    // rounded to 4294967296.
    const Case cases[] = {
        {"ADC channel 1 is the input register pair 30003", [](Model& d) { SetInputRegisterReal(d, 30003, 2.5f); },
         Reads<float>([](auto& k, float* v) { return k.GetADC(1, v); }), 0, 2.5},
        {"ADCGain channel 1", [](Model& d) { d.SetRealParameter(1410, 1.5f); },
         Reads<float>([](auto& k, float* v) { return k.GetADCGain(1, v); }), 0, 1.5},
        {"ADCFilter keeps the low half", [](Model& d) { d.SetParameter(1407, 0x00050007); },
         Reads<int16_t>([](auto& k, int16_t* v) { return k.GetADCFilter(0, v); }), 0, 7},
        {"AuxDAC channel 1 is R40103", [](Model& d) { SetRegisterReal(d, 40103, 3.25f); },
         Reads<float>([](auto& k, float* v) { return k.GetAuxDAC(1, v); }), 0, 3.25},
        {"AuxDACMode index 1 of channel 0", [](Model& d) { d.SetParameter(1510, 1); },
         Reads<int16_t>([](auto& k, int16_t* v) { return k.GetAuxDACMode(0, v); }), 0, 24},
        {"AuxDACMode index beyond the table", [](Model& d) { d.SetParameter(1510, 4); },
         Reads<int16_t>([](auto& k, int16_t* v) { return k.GetAuxDACMode(0, v); }), 224, 0},
        {"ScaleUnits index 0", [](Model& d) { d.SetParameter(2101, 0); },
         Reads<int16_t>([](auto& k, int16_t* v) { return k.GetScaleUnits(0, 1, v); }), 0, 2},
        {"OutX 2 is coil 99", [](Model& d) { d.coils[99] = true; },
         Reads<BOOL>([](auto& k, BOOL* v) { return k.GetOutX(2, v); }), 0, 1},
        {"OutputType of output 3", nullptr, Reads<int16_t>([](auto& k, int16_t* v) { return k.GetOutputType(3, v); }),
         0, 1},
        {"OutputActiveLevel", nullptr,
         Reads<int32_t>([](auto& k, int32_t* v) { return k.GetOutputActiveLevel(0, v); }), 0, 15},
        {"Looptime", nullptr, Reads<int16_t>([](auto& k, int16_t* v) { return k.GetLooptime(v); }), 0, 125},
        {"KIntMode", nullptr, Reads<int16_t>([](auto& k, int16_t* v) { return k.GetKIntMode(0, v); }), 0, 1},
        {"ErrorInput: the lowest input of bits 1 to 8", [](Model& d) { d.switches[5] = {true, 0x0130}; },
         Reads<int16_t>([](auto& k, int16_t* v) { return k.GetErrorInput(0, v); }), 0, 3},
        {"HomeInput with no input assigned", [](Model& d) { d.switches[3] = {true, 0x0001}; },
         Reads<int16_t>([](auto& k, int16_t* v) { return k.GetHomeInput(0, v); }), 0, -1},
        {"DriveEnableOutput bit 2", [](Model& d) { d.switches[10] = {false, 0x000C}; },
         Reads<int16_t>([](auto& k, int16_t* v) { return k.GetDriveEnableOutput(0, v); }), 0, 1000},
        {"GlobalErrorOutput bit 3", [](Model& d) { d.switches[9] = {false, 0x0008}; },
         Reads<int16_t>([](auto& k, int16_t* v) { return k.GetGlobalErrorOutput(v); }), 0, 1001},
        {"HomeSwitch is the active flag", [](Model& d) { d.switches[3] = {true, 0}; },
         Reads<BOOL>([](auto& k, BOOL* v) { return k.GetHomeSwitch(0, v); }), 0, 1},
        {"DriveEnable is P3 nonzero", [](Model& d) { d.SetParameter(3, 5); },
         Reads<BOOL>([](auto& k, BOOL* v) { return k.GetDriveEnable(0, v); }), 0, 1},
        {"DriveEnableSwitch is input 10065", [](Model& d) { d.discreteInputs[10065] = true; },
         Reads<BOOL>([](auto& k, BOOL* v) { return k.GetDriveEnableSwitch(0, v); }), 0, 1},
        {"Pos: all 24 low bits set", [](Model& d) { d.SetParameter(97, 16777215); },
         Reads<float>([](auto& k, float* v) { return k.GetPos(0, v); }), 0, -1.0},
        {"Pos: bit 23 only", [](Model& d) { d.SetParameter(97, 8388608); },
         Reads<float>([](auto& k, float* v) { return k.GetPos(0, v); }), 0, -8388608.0},
        {"Pos: bits above bit 23 are ignored", [](Model& d) { d.SetParameter(97, 0x7F000005); },
         Reads<float>([](auto& k, float* v) { return k.GetPos(0, v); }), 0, 5.0},
        {"FolError takes any axis", [](Model& d) { d.SetParameter(96, 0x00FFFFFE); },
         Reads<float>([](auto& k, float* v) { return k.GetFolError(3, v); }), 0, -2.0},
        {"TorqueProvingMode above 32767", [](Model& d) { d.SetParameter(2203, 40000); },
         Reads<int16_t>([](auto& k, int16_t* v) { return k.GetTorqueProvingMode(0, v); }), 224, 0},
        {"MotorLs in thousandths", [](Model& d) { d.SetRealParameter(1672, 0.002f); },
         Reads<float>([](auto& k, float* v) { return k.GetMotorLs(0, v); }), 0, 2.0},
        {"MotorResolverSpeed is unsigned", [](Model& d) { d.SetParameter(2411, -1); },
         Reads<float>([](auto& k, float* v) { return k.GetMotorResolverSpeed(0, v); }), 0, 4294967296.0},
        {"DBDelay channel 1 is P2508", [](Model& d) { d.SetRealParameter(2508, 0.5f); },
         Reads<float>([](auto& k, float* v) { return k.GetDBDelay(0, 1, v); }), 0, 500.0},
        {"VFDeadband channel 2", [](Model& d) { d.SetRealParameter(2706, 4.0f); },
         Reads<float>([](auto& k, float* v) { return k.GetVFDeadband(0, 2, v); }), 0, 4.0},
        {"CurrentMeas channel 3", [](Model& d) { d.SetRealParameter(63, 1.25f); },
         Reads<float>([](auto& k, float* v) { return k.GetCurrentMeas(0, 3, v); }), 0, 1.25},
        {"Coil of any number", [](Model& d) { d.coils[200] = true; },
         Reads<BOOL>([](auto& k, BOOL* v) { return k.GetCoil(200, v); }), 0, 1},
        {"HoldingRegister", [](Model& d) { d.SetRegisterLong(40123, -5); },
         Reads<int32_t>([](auto& k, int32_t* v) { return k.GetHoldingRegister(40123, v); }), 0, -5},
        {"In is P17 shifted as unsigned", [](Model& d) { d.SetParameter(17, static_cast<int32_t>(0x80000003u)); },
         Reads<int32_t>([](auto& k, int32_t* v) { return k.GetIn(0, v); }), 0, 0x40000001},
        {"InStateX 0 is bit 1 of P17", [](Model& d) { d.SetParameter(17, 0b110); },
         Reads<BOOL>([](auto& k, BOOL* v) { return k.GetInStateX(0, v); }), 0, 1},
        {"InX 2 is bit 3 of P17", [](Model& d) { d.SetParameter(17, 0b110); },
         Reads<BOOL>([](auto& k, BOOL* v) { return k.GetInX(2, v); }), 0, 0},
        {"AxisMode maps the register bit by bit", [](Model& d) { d.SetRegisterLong(40001, 0x4000 | 0x8 | 0x4 | 0x200); },
         Reads<int32_t>([](auto& k, int32_t* v) { return k.GetAxisMode(0, v); }), 0, 16 | 0x8000 | 0x20 | 4},
        {"ControlMode with both coils on", [](Model& d) { d.coils[2] = d.coils[3] = true; },
         Reads<int16_t>([](auto& k, int16_t* v) { return k.GetControlMode(0, v); }), 0, 1},
        {"ControlMode with coil 3 on", [](Model& d) { d.coils[3] = true; },
         Reads<int16_t>([](auto& k, int16_t* v) { return k.GetControlMode(0, v); }), 0, 2},
        {"ControlRate channel 2 of Config 1", [](Model& d) { d.SetParameter(1601, 3); },
         Reads<int32_t>([](auto& k, int32_t* v) { return k.GetControlRate(0, 2, v); }), 0, 8},
        {"ControlRate channel 1 of Config 19", [](Model& d) { d.SetParameter(1601, 0); },
         Reads<int32_t>([](auto& k, int32_t* v) { return k.GetControlRate(0, 1, v); }), 0, -1},
        {"ControlRate channel 2 of another axis answers the Config check", nullptr,
         Reads<int32_t>([](auto& k, int32_t* v) { return k.GetControlRate(1, 2, v); }), 2, 0},
        {"CurrentLimit as a percentage of P20",
         [](Model& d) {
             // P2006 holds the limit in the unit of P20, and the getter answers their ratio: 5 /
             // 10 gives 50 percent. The next row leaves P20 at zero and expects 0 with a success
             // code, so the division must be guarded.
             d.SetRealParameter(2006, 5.0f);
             d.SetRealParameter(20, 10.0f);
         },
         Reads<float>([](auto& k, float* v) { return k.GetCurrentLimit(0, v); }), 0, 50.0},
        {"CurrentLimit with P20 = 0", [](Model& d) { d.SetRealParameter(2006, 5.0f); },
         Reads<float>([](auto& k, float* v) { return k.GetCurrentLimit(0, v); }), 0, 0.0},
        {"DriveBusNominalVolts truncated", [](Model& d) { d.SetRealParameter(22, 230.0f); },
         Reads<int16_t>([](auto& k, int16_t* v) { return k.GetDriveBusNominalVolts(0, v); }), 0, 325},
        {"DriveOverloadArea", [](Model& d) { d.SetRealParameter(16, 30.0f); },
         Reads<float>([](auto& k, float* v) { return k.GetDriveOverloadArea(0, v); }), 0, 70.0},
        {"DriveFeedback of source 2 with type 14",
         [](Model& d) {
             // P2409 selects which parameter holds the feedback type: P43 for source 1 and P44 for
             // source 2. P43 stays blank here, so reading the wrong one would not give 3.
             d.SetParameter(2409, 2);
             d.SetParameter(44, 14);
         },
         Reads<int16_t>([](auto& k, int16_t* v) { return k.GetDriveFeedback(v); }), 0, 3},
        {"DriveFeedback of an unknown type",
         [](Model& d) {
             // Source 1 is valid, so the failure can only come from type 7 in P43. The row after
             // it fails one step earlier, on the source itself.
             d.SetParameter(2409, 1);
             d.SetParameter(43, 7);
         },
         Reads<int16_t>([](auto& k, int16_t* v) { return k.GetDriveFeedback(v); }), 224, -1},
        {"DriveFeedback of source 4", [](Model& d) { d.SetParameter(2409, 4); },
         Reads<int16_t>([](auto& k, int16_t* v) { return k.GetDriveFeedback(v); }), 224, -1},
        {"DBMode",
         [](Model& d) {
             // The mode packs three flags: P2509 is worth 1, P2506 is worth 2 and P2507 is worth
             // 4. With P2506 and P2509 set the answer is 2 + 1 = 3. The put of mode 5 further down
             // is the mirror case, 4 + 1, which sets P2507 and P2509 and clears P2506.
             d.SetParameter(2506, 1);
             // P2508 is a delay, not a mode flag, as the DBDelay row shows. The 9 proves that the
             // getter skips it although it lies between the flag parameters.
             d.SetParameter(2508, 9);
             d.SetParameter(2509, 1);
         },
         Reads<int16_t>([](auto& k, int16_t* v) { return k.GetDBMode(0, v); }), 0, 3},
        {"SpeedRef in the second unit is R40015",
         [](Model& d) {
             // The unit index in P2101 picks the register of the reference: index 1 reads R40015,
             // while index 0, the blank drive's value, uses R40013, as the SpeedRef put shows.
             // Index 2 has no register and answers 224.
             d.SetParameter(2101, 1);
             SetRegisterReal(d, 40015, 12.5f);
         },
         Reads<float>([](auto& k, float* v) { return k.GetSpeedRef(0, v); }), 0, 12.5},
        {"SpeedRef with an unknown unit", [](Model& d) { d.SetParameter(2101, 2); },
         Reads<float>([](auto& k, float* v) { return k.GetSpeedRef(0, v); }), 224, 0},
        {"JogSpeed in the first unit is R40031", [](Model& d) { SetRegisterReal(d, 40031, 7.5f); },
         Reads<float>([](auto& k, float* v) { return k.GetJogSpeed(0, v); }), 0, 7.5},
        {"SpeedRefAccelSource of coils 10", [](Model& d) { d.coils[43] = true; },
         Reads<int16_t>([](auto& k, int16_t* v) { return k.GetSpeedRefAccelSource(0, v); }), 0, 1},
        {"SpeedRefAccelSource of coils 11", [](Model& d) { d.coils[42] = d.coils[43] = true; },
         Reads<int16_t>([](auto& k, int16_t* v) { return k.GetSpeedRefAccelSource(0, v); }), 109, 0},
        {"SpeedRefAccelTime of set 1",
         [](Model& d) {
             // Coil 43 selects ramp set 1 and coil 42 selects set 0, so a ramp getter must look at
             // the coils before it knows which parameter to read.
             d.coils[43] = true;
             // The drive keeps seconds and the caller gets milliseconds: 0.75 becomes 750.
             d.SetRealParameter(1107, 0.75f);
         },
         Reads<float>([](auto& k, float* v) { return k.GetSpeedRefAccelTime(0, v); }), 0, 750.0},
        {"SpeedRefDecelJerkEndTime of set 0",
         [](Model& d) {
             d.coils[42] = true;
             // The drive stores a jerk time as a percentage of its ramp, so the getter needs both
             // parameters: 20 percent of the 2.0 s in P1104 is 0.4 s, answered as 400 ms.
             d.SetRealParameter(1106, 20.0f);
             d.SetRealParameter(1104, 2.0f);
         },
         Reads<float>([](auto& k, float* v) { return k.GetSpeedRefDecelJerkEndTime(0, v); }), 0, 400.0},
        {"JogAccelTimeMax of 0.25 s", [](Model& d) { SetRegisterReal(d, 40035, 0.25f); },
         Reads<int32_t>([](auto& k, int32_t* v) { return k.GetJogAccelTimeMax(0, v); }), 0, 200},
        {"JogCommand with jog disabled", [](Model& d) { d.coils[82] = d.coils[79] = true; },
         Reads<int16_t>([](auto& k, int16_t* v) { return k.GetJogCommand(0, v); }), 0, 0},
        {"JogCommand forward", [](Model& d) { d.coils[15] = d.coils[82] = d.coils[79] = true; },
         Reads<int16_t>([](auto& k, int16_t* v) { return k.GetJogCommand(0, v); }), 0, 1},
        {"JogCommand reverse", [](Model& d) { d.coils[15] = d.coils[82] = d.coils[80] = true; },
         Reads<int16_t>([](auto& k, int16_t* v) { return k.GetJogCommand(0, v); }), 0, -1},
        {"JogCommand while stopping", [](Model& d) { d.coils[15] = d.coils[82] = d.coils[78] = d.coils[79] = true; },
         Reads<int16_t>([](auto& k, int16_t* v) { return k.GetJogCommand(0, v); }), 0, 0},
        {"MotorEncoderLines with encoder feedback",
         [](Model& d) {
             // Source 1 with type 2 in P43 counts as encoder feedback, which this getter demands
             // before it reads the line count. The next row uses a blank drive and is refused with
             // 24.
             d.SetParameter(2409, 1);
             d.SetParameter(43, 2);
             d.SetParameter(2408, 4096);
         },
         Reads<int32_t>([](auto& k, int32_t* v) { return k.GetMotorEncoderLines(0, v); }), 0, 4096},
        {"MotorEncoderLines without encoder feedback", nullptr,
         Reads<int32_t>([](auto& k, int32_t* v) { return k.GetMotorEncoderLines(0, v); }), 24, 0},
        {"CommandRefSourceParameter", [](Model& d) { d.SetParameter(1402, 2); },
         Reads<int16_t>([](auto& k, int16_t* v) { return k.GetCommandRefSourceParameter(0, v); }), 0, 1},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the streamed
    // name tells which row failed.
    for (const Case& c : cases) {
        // A fresh model for each row keeps coils and parameters of earlier rows from leaking in.
        // Rows without a setup and rows that count on a zero parameter depend on it.
        Drive() = Model();
        if (c.setup) c.setup(Drive());
        double value = 0;
        EXPECT_EQ(c.code, c.get(K7(), &value)) << c.name;
        EXPECT_DOUBLE_EQ(c.value, value) << c.name;
    }
}

TEST_F(K7DrivePropertiesTest, ArgumentChecksAnswerBeforeAnyDriveAccess) {
    struct Case {
        const char* name;
        // There is no setup here, because the answer must not depend on anything the drive holds.
        std::function<int16_t(CICMK7Sequencer&)> call;
        int16_t code;
    };
    // Shared output targets for the getters below. Their contents are never compared; only the
    // code and the absence of traffic count.
    float f = 0;
    int16_t s = 0;
    int32_t l = 0;
    BOOL b = 0;
    // Both entries are the valid axis 0, so the refusal with 2 comes from the count alone. The
    // list below has a valid count and an invalid axis, which covers the other half of the check.
    const int16_t twoAxes[] = {0, 0};
    const int16_t axisOne[] = {1};
    // The codes follow the kind of argument: 2 for an axis or axis count, 3 for a value, 4 for a
    // channel, bank, input, output or register number. EncoderLinesOut answers 66 whatever it is
    // given. With two bad arguments the order of the checks shows: VFDeadband with axis 1 and
    // channel 5 must answer 2, not 4. The lambdas capture the locals above by reference, which
    // works because they are called only inside this test.
    const Case cases[] = {
        {"ADCDeadband of channel 0", [&](auto& k) { return k.GetADCDeadband(0, &f); }, 4},
        {"ADC of channel 2", [&](auto& k) { return k.GetADC(2, &f); }, 4},
        {"ADCMode of channel 2", [&](auto& k) { return k.GetADCMode(2, &s); }, 4},
        {"ADCMode put of 0x10 on channel 0", [&](auto& k) { return k.SetADCMode(0, 0x10); }, 3},
        {"AuxDACMode put of a code not in the table", [&](auto& k) { return k.SetAuxDACMode(0, 5); }, 3},
        {"Pos of axis 1", [&](auto& k) { return k.GetPos(1, &f); }, 2},
        {"VFDeadband: the axis is checked before the channel", [&](auto& k) { return k.GetVFDeadband(1, 5, &f); }, 2},
        {"VFDeadband of channel 3", [&](auto& k) { return k.GetVFDeadband(0, 3, &f); }, 4},
        {"ScaleUnits of channel 0", [&](auto& k) { return k.GetScaleUnits(0, 0, &s); }, 4},
        {"Temperature of channel 1", [&](auto& k) { return k.GetTemperature(1, &f); }, 4},
        {"CurrentMeas of channel 4", [&](auto& k) { return k.GetCurrentMeas(0, 4, &f); }, 4},
        {"MotorMagCurrentCoeff of channel 3", [&](auto& k) { return k.SetMotorMagCurrentCoeff(0, 3, 1.0f); }, 4},
        {"DriveError put of 1", [&](auto& k) { return k.SetDriveError(0, 1); }, 3},
        {"DoStop with two axes", [&](auto& k) { return k.DoStop(2, twoAxes); }, 2},
        {"DoStop of axis 1", [&](auto& k) { return k.DoStop(1, axisOne); }, 2},
        {"Out put above 32767", [&](auto& k) { return k.SetOut(0, 40000); }, 3},
        {"Out of bank 1", [&](auto& k) { return k.SetOut(1, 0); }, 4},
        {"In of bank 1", [&](auto& k) { return k.GetIn(1, &l); }, 4},
        {"InStateX of input 8", [&](auto& k) { return k.GetInStateX(8, &b); }, 4},
        {"OutX of output 4", [&](auto& k) { return k.SetOutX(4, TRUE); }, 4},
        {"OutputMonitorMode put of a negative value", [&](auto& k) { return k.SetOutputMonitorMode(0, -1); }, 3},
        {"OutputMonitorMode of output 4", [&](auto& k) { return k.SetOutputMonitorMode(4, 1); }, 4},
        {"OutputMonitorModeParameter put of 1", [&](auto& k) { return k.SetOutputMonitorModeParameter(0, 1); }, 3},
        {"HoldingRegister of a negative register", [&](auto& k) { return k.GetHoldingRegister(-1, &l); }, 4},
        {"EncoderLinesOut put, whatever its arguments", [&](auto& k) { return k.SetEncoderLinesOut(5, -1); }, 66},
        {"EncoderLinesIn put of a negative count", [&](auto& k) { return k.SetEncoderLinesIn(0, -1); }, 3},
        {"JogCommand put of 2", [&](auto& k) { return k.SetJogCommand(0, 2); }, 3},
        {"ControlMode put of 3", [&](auto& k) { return k.SetControlMode(0, 3); }, 3},
        {"DBMode put of 8", [&](auto& k) { return k.SetDBMode(0, 8); }, 3},
        {"ErrorInputMode put of a negative value", [&](auto& k) { return k.SetErrorInputMode(0, -1); }, 3},
        {"KVFilterLevel put of a negative value", [&](auto& k) { return k.SetKVFilterLevel(0, -1); }, 3},
        {"SpeedRefAccelSource put of 2", [&](auto& k) { return k.SetSpeedRefAccelSource(0, 2); }, 3},
        {"Config of axis 1", [&](auto& k) { return k.GetConfig(1, &s); }, 2},
        {"ControlRate of channel 4", [&](auto& k) { return k.GetControlRate(0, 4, &l); }, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.code, c.call(K7())) << c.name;
        // The frame record is not cleared between rows. Once a row sends something, that row and
        // all later ones fail, so the first name reported is the one to look at.
        EXPECT_EQ(0u, FrameCount()) << c.name;
    }
}

TEST_F(K7DrivePropertiesTest, PutsWriteTheirPlaceInTheDrivesForm) {
    struct Case {
        const char* name;
        Prepare setup;
        std::function<int16_t(CICMK7Sequencer&)> put;
        // Inspects the model after the put, so a row checks what the drive ends up holding and not
        // how many requests it took.
        std::function<bool(const Model&)> holds;
    };
    // Looking up a coil with at() throws if there is no entry for it, so a condition such as
    // !at(98) proves that the coil was written as off, not just left alone. ControlMode 2 uses
    // count(2) for the opposite claim: no entry for coil 2 may exist at all.
    const Case cases[] = {
        {"ADCGain channel 0", nullptr, [](auto& k) { return k.SetADCGain(0, 2.5f); },
         [](const Model& d) { return d.RealParameter(1405) == 2.5f; }},
        {"ADCFilter channel 1", nullptr, [](auto& k) { return k.SetADCFilter(1, -3); },
         [](const Model& d) { return d.Parameter(1413) == -3; }},
        {"AuxDACMode code 0 of channel 1 is index 1", nullptr, [](auto& k) { return k.SetAuxDACMode(1, 0); },
         [](const Model& d) { return d.Parameter(1513) == 1; }},
        {"MotorLs in thousandths", nullptr, [](auto& k) { return k.SetMotorLs(0, 4.0f); },
         [](const Model& d) { return d.RealParameter(1672) == 0.004f; }},
        {"MotorResolverSpeed truncated", nullptr, [](auto& k) { return k.SetMotorResolverSpeed(0, 1234.9f); },
         [](const Model& d) { return d.Parameter(2411) == 1234; }},
        {"DriveEnable is coil 82", nullptr, [](auto& k) { return k.SetDriveEnable(0, 7); },
         [](const Model& d) { return d.coils.at(82); }},
        {"Coil", nullptr, [](auto& k) { return k.SetCoil(300, 2); }, [](const Model& d) { return d.coils.at(300); }},
        {"HoldingRegister", nullptr, [](auto& k) { return k.SetHoldingRegister(40500, 77); },
         [](const Model& d) { return d.RegisterLong(40500) == 77; }},
        {"Out writes the low 8 bits to coils 97 to 104", nullptr, [](auto& k) { return k.SetOut(0, 0x1A5); },
         [](const Model& d) {
             // 0x1A5 is 1 1010 0101 in binary. Bit 8 is dropped, and bits 0 to 7 go to coils 97 to
             // 104 in order: bits 0, 2 and 7 turn on coils 97, 99 and 104, while bits 1 and 6 turn
             // off 98 and 103.
             return d.coils.at(97) && !d.coils.at(98) && d.coils.at(99) && !d.coils.at(103) && d.coils.at(104);
         }},
        {"OutX 3 is coil 100", nullptr, [](auto& k) { return k.SetOutX(3, TRUE); },
         [](const Model& d) { return d.coils.at(100); }},
        {"CurrentLimit as a percentage of P20", [](Model& d) { d.SetRealParameter(20, 8.0f); },
         [](auto& k) { return k.SetCurrentLimit(0, 50.0f); }, [](const Model& d) { return d.RealParameter(2006) == 4.0f; }},
        {"DBMode 5", nullptr, [](auto& k) { return k.SetDBMode(0, 5); },
         [](const Model& d) { return d.Parameter(2506) == 0 && d.Parameter(2507) == 1 && d.Parameter(2509) == 1; }},
        {"ControlMode 2", nullptr, [](auto& k) { return k.SetControlMode(0, 2); },
         [](const Model& d) { return !d.coils.count(2) && d.coils.at(3) && d.coils.at(81) && d.coils.at(35); }},
        {"SpeedRef then coil 78 off",
         [](Model& d) { d.coils[78] = true; }, [](auto& k) { return k.SetSpeedRef(0, 9.5f); },
         [](const Model& d) { return RegisterReal(d, 40013) == 9.5f && !d.coils.at(78); }},
        {"SpeedRefAccelSource 1", nullptr, [](auto& k) { return k.SetSpeedRefAccelSource(0, 1); },
         [](const Model& d) { return !d.coils.at(42) && d.coils.at(43); }},
        {"SpeedRefAccelJerkStartTime of set 0",
         [](Model& d) {
             // Set 0 has to be selected and its ramp filled in first, because the put divides by
             // the ramp: 500 ms of the 2.0 s in P1101 is 25 percent, which goes to P1102.
             d.coils[42] = true;
             d.SetRealParameter(1101, 2.0f);
         },
         [](auto& k) { return k.SetSpeedRefAccelJerkStartTime(0, 500.0f); },
         [](const Model& d) { return d.RealParameter(1102) == 25.0f; }},
        {"CommandRefSourceParameter 1 with source 1", [](Model& d) { d.SetParameter(1402, 1); },
         [](auto& k) { return k.SetCommandRefSourceParameter(0, 1); }, [](const Model& d) { return d.Parameter(1402) == 2; }},
        {"JogAccelTimeMax in seconds", nullptr, [](auto& k) { return k.SetJogAccelTimeMax(0, 1500); },
         [](const Model& d) { return RegisterReal(d, 40035) == 1.5f; }},
        {"DoAutotune writes 1 to the parameter of the operation", nullptr, [](auto& k) { return k.DoAutotune(0, 2300); },
         [](const Model& d) { return d.Parameter(2300) == 1; }},
        {"DoStop is coil 78", nullptr,
         [](auto& k) {
             // DoStop takes a count and a pointer to axis numbers, so the single axis needs a
             // variable whose address can be passed.
             const int16_t axis = 0;
             return k.DoStop(1, &axis);
         },
         [](const Model& d) { return d.coils.at(78); }},
        {"EncoderLinesIn without encoder feedback", nullptr, [](auto& k) { return k.SetEncoderLinesIn(0, 1000); },
         [](const Model& d) { return d.Parameter(2408) == 1000; }},
    };
    for (const Case& c : cases) {
        // The reset also removes coil entries left by earlier rows, without which the at() and
        // count() conditions could be met or broken by another row's writes.
        Drive() = Model();
        if (c.setup) c.setup(Drive());
        // Each row here must succeed; puts that are refused are covered by the argument checks and
        // by the tests further down.
        EXPECT_EQ(0, c.put(K7())) << c.name;
        EXPECT_TRUE(c.holds(Drive())) << c.name;
    }
}

TEST_F(K7DrivePropertiesTest, ADCModeTravelsAsIndexAndFlagInOneRequest) {
    // 0x48 on channel 0: code 8 (index 1) with the flag.
    ASSERT_EQ(0, K7().SetADCMode(0, 0x48));
    // ASSERT, because the lines below take the first request out of the record and need it to
    // exist.
    ASSERT_EQ(1u, FrameCount());
    // Function 16 writes 4 registers, 8 bytes, starting at 0xAB1E, which is 43806. Each parameter
    // takes two registers, low word first, so 0, 1, 0, 0 is the value 1: first the index in P1403,
    // then the flag in P1404. One request for both means the drive never holds a new index with an
    // old flag because a second write failed.
    const Pdu write = {16, 0xAB, 0x1E, 0, 4, 8, 0, 1, 0, 0, 0, 1, 0, 0};  // P1403..1404 at 43806
    EXPECT_EQ(write, Request(0));
    int16_t mode = 0;
    EXPECT_EQ(0, K7().GetADCMode(0, &mode));
    EXPECT_EQ(0x48, mode);
    // Function 3 reads the same 4 registers in one go, so index and flag come from the same
    // answer. The request has position 1 because the write above is still in the record.
    EXPECT_EQ((Pdu{3, 0xAB, 0x1E, 0, 4}), Request(1));

    // Channel 1 keeps its index in P1408 and its flag in P1409. Index 2 with the flag clear must
    // give the bare code 16, without the 0x40 that the flag adds.
    Drive().SetParameter(1408, 2);
    Drive().SetParameter(1409, 0);
    EXPECT_EQ(0, K7().GetADCMode(1, &mode));
    EXPECT_EQ(16, mode);
    // Index 5 has no code, so the getter answers 224 rather than an invented mode.
    Drive().SetParameter(1408, 5);
    EXPECT_EQ(224, K7().GetADCMode(1, &mode));
}

TEST_F(K7DrivePropertiesTest, DriveErrorClearsTwiceAndCancelStopsAtTheFirstFailure) {
    ASSERT_EQ(0, K7().SetDriveError(0, 0));
    // Function 15 on coil 66: one coil, one data byte, value 1. SetDriveError must send this
    // identical request twice.
    const Pdu clear = {15, 0, 66, 0, 1, 1, 1};
    EXPECT_EQ((std::vector<Pdu>{clear, clear}), Requests(15));

    m_server->frames.clear();
    // The next coil write is answered with Modbus exception 4. The host's error codes run in step
    // with the exception numbers, starting from illegal function as exception 1, so exception 4 is
    // expected as the base plus 3.
    Drive().FailNext(15, -1, Model::Fault::Exception, 4);
    EXPECT_EQ(host::kErrModbusIllegalFunction + 3, K7().DoCancelAll());
    // A single frame shows that the second clear is skipped once the first has failed.
    EXPECT_EQ(1u, FrameCount());

    m_server->frames.clear();
    // The refused axis sits between two valid ones. That shows both that the axes are checked one
    // at a time, after work on earlier ones is done, and that nothing follows a refusal.
    const int16_t axes[] = {0, 1, 0};
    EXPECT_EQ(2, K7().DoCancel(3, axes));
    EXPECT_EQ(2u, FrameCount());  // axis 0 cleared, axis 1 refused, the third never tried
}

TEST_F(K7DrivePropertiesTest, JogCommandChecksTheDriveBeforeItWritesTheCoils) {
    struct Case {
        const char* name;
        Prepare setup;
        int16_t value;
        int16_t code;
        // Holds only the function 15 requests, in the order sent. The status reads made beforehand
        // may change without breaking a row.
        std::vector<Pdu> coilWrites;
    };
    // Turns on coil 15, the jog enable. It has to precede the direction coils, as the expected
    // order in the rows below fixes.
    const Pdu jogEnable = {15, 0, 15, 0, 1, 1, 1};
    // The direction write covers coils 78 to 80 in one request, with one bit for each: 1 sets coil
    // 78 to stop, 2 sets coil 79 for forward, 4 sets coil 80 for reverse, and the other two are
    // cleared by the same write. The first row also fixes the order of the checks: its drive is
    // not enabled either, yet the axis error wins with 12 over 40.
    const Case cases[] = {
        {"axis in error", [](Model& d) { d.discreteInputs[10019] = true; }, 1, 12, {}},
        {"drive not enabled", nullptr, 1, 40, {}},
        {"axis in motion",
         [](Model& d) {
             // Input 10002 reports the drive as enabled. Without it the row would answer 40 and
             // never reach the motion check on input 10011.
             d.discreteInputs[10002] = true;
             d.discreteInputs[10011] = true;
         },
         1, 10, {}},
        {"forward from rest", [](Model& d) { d.discreteInputs[10002] = true; }, 1, 0,
         {jogEnable, {15, 0, 78, 0, 3, 1, 2}}},
        {"reverse with jog already enabled",
         [](Model& d) {
             d.discreteInputs[10002] = true;
             // Input 10007 reports that jog is already enabled, so the write to coil 15 is left
             // out and only the direction request remains.
             d.discreteInputs[10007] = true;
         },
         -1, 0, {{15, 0, 78, 0, 3, 1, 4}}},
        {"stop needs neither an enabled drive nor a still axis", [](Model& d) { d.discreteInputs[10011] = true; }, 0, 0,
         {jogEnable, {15, 0, 78, 0, 3, 1, 1}}},
    };
    for (const Case& c : cases) {
        Drive() = Model();
        // Requests(15) looks at the whole record, so writes from the previous row would otherwise
        // show up in this one.
        m_server->frames.clear();
        if (c.setup) c.setup(Drive());
        EXPECT_EQ(c.code, K7().SetJogCommand(0, c.value)) << c.name;
        EXPECT_EQ(c.coilWrites, Requests(15)) << c.name;
    }
}

TEST_F(K7DrivePropertiesTest, AFailedLaterWriteKeepsTheEarlierOnes) {
    // Coil 78 starts on so that the failed attempt to turn it off leaves a visible trace.
    Drive().coils[78] = true;
    Drive().FailNext(15, -1, Model::Fault::Exception, 4);
    EXPECT_EQ(host::kErrModbusIllegalFunction + 3, K7().SetSpeedRef(0, 9.5f));
    // The reference is written before coil 78 and by a different function, so it gets through and
    // is not rolled back. A caller that receives this error has to expect the new reference in the
    // drive with the stop coil still on.
    EXPECT_EQ(9.5f, RegisterReal(Drive(), 40013));
    EXPECT_TRUE(Drive().coils.at(78));

    // A jerk time cannot be a percentage of a ramp of zero.
    Drive().coils[42] = true;
    // P1101 was never set and is zero, so the percentage would need a division by zero. The put
    // answers 3, as for a bad value, and must leave P1103 unwritten.
    EXPECT_EQ(3, K7().SetSpeedRefAccelJerkEndTime(0, 100.0f));
    EXPECT_EQ(0, Drive().Parameter(1103));
}

TEST_F(K7DrivePropertiesTest, CommandRefSourceParameterFollowsTheSource) {
    struct Case {
        int32_t source;  // P1402
        int16_t value, code;
        int32_t written;  // P1402 afterwards
    };
    // Source 1 accepts 1 and moves P1402 to 2, but refuses -1. Source 4 accepts -1 and stays at 4,
    // but refuses 0. Sources 3 and 7 answer 224, so the code tells a value that does not suit the
    // source from a source the put does not handle.
    for (const Case c : {Case{1, 1, 0, 2}, Case{1, -1, 3, 1}, Case{4, -1, 0, 4}, Case{4, 0, 3, 4}, Case{3, -1, 224, 3},
                         Case{7, -1, 224, 7}}) {
        // No fresh model is needed here, since each pass overwrites P1402, the parameter under
        // test.
        Drive().SetParameter(1402, c.source);
        EXPECT_EQ(c.code, K7().SetCommandRefSourceParameter(0, c.value)) << c.source << " " << c.value;
        // For the refused cases the expected value equals the starting source, which proves that a
        // refusal leaves P1402 unchanged.
        EXPECT_EQ(c.written, Drive().Parameter(1402)) << c.source << " " << c.value;
    }
}

}  // namespace
}  // namespace vm::vorn::testing
