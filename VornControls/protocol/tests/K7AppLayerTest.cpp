// The K7 layer's requests and replies: the request units byte for byte with the frame's fields, the
// argument checks made before sending, and the replies of a scripted drive.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "K7TestSupport.h"
#include "VornControls/protocol/testing/RecordingRouter.h"
#include "common/host/HostErrors.h"

namespace vm::vorn::testing {
namespace {

using Drive = host::testing::K7DriveModel;

// Each case names a call, the request unit it must produce, the shortest and longest reply the
// frame allows and, where given, the extra wait and the flag that a reply may stay away. Addresses
// and counts go out high byte first. The results the calls read into are thrown away, as only the
// request is compared.
TEST(K7AppLayerRequests, EveryRequestIsBuiltFieldByField) {
    // Five values for parameters 50 to 54. That range covers 52 and its frame carries a wait of
    // 1000, while the write of 53 alone carries 0. A parameter takes two registers from 41000 on,
    // so 50 starts at 41100, which is 0xA08C.
    static const int32_t five[5] = {1, 2, 3, 4, 5};
    // Some numbers in the units are converted on the way out. A long is sent low half first, so
    // 0x12345678 becomes 56 78 12 34. The four flash bytes are counted as 2 words, while the 3
    // EEPROM words are counted as 12 bytes. In the clock, month 12 is sent as 11 and the year 2026
    // as 0x07EA. Reply lengths follow the count: 60 longs are 120 registers, 240 bytes, plus 2
    // bytes in front.
    const std::vector<RequestCase> cases = {
        {"WriteCoils", [](CK7AppLayer& l) { return l.WriteCoils(5, 3, 0x05, true, 250); },
         {15, 0, 5, 0, 3, 1, 5}, 5, 5, 250, true},
        {"ReadCoil", [](CK7AppLayer& l) { bool on; return l.ReadCoil(66, &on); }, {1, 0, 66, 0, 1}, 3, 3},
        {"ReadDriveEnableSwitch", [](CK7AppLayer& l) { bool on; return l.ReadDriveEnableSwitch(&on); },
         {2, 0x27, 0x51, 0, 1}, 3, 3},
        {"ReadAnalogInput 3", [](CK7AppLayer& l) { float v; return l.ReadAnalogInput(3, &v); },
         {4, 0x75, 0x35, 0, 2}, 6, 6},
        {"ReadRegisterLongs 60", [](CK7AppLayer& l) { int32_t v[60]; return l.ReadRegisterLongs(40001, 60, v); },
         {3, 0x9C, 0x41, 0, 120}, 242, 242},
        {"ReadParameter 7", [](CK7AppLayer& l) { int32_t v; return l.ReadParameter(7, &v); },
         {3, 0xA0, 0x36, 0, 2}, 6, 6},
        {"WriteRegisterLong", [](CK7AppLayer& l) { return l.WriteRegisterLong(40101, 0x12345678); },
         {16, 0x9C, 0xA5, 0, 2, 4, 0x56, 0x78, 0x12, 0x34}, 5, 5},
        {"WriteParameters over 52", [](CK7AppLayer& l) { return l.WriteParameters(50, 5, five); },
         {16, 0xA0, 0x8C, 0, 10, 20, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0}, 5, 5, 1000},
        {"WriteParameter 53", [](CK7AppLayer& l) { return l.WriteParameter(53, -2); },
         {16, 0xA0, 0x92, 0, 2, 4, 0xFF, 0xFE, 0xFF, 0xFF}, 5, 5, 0},
        {"WriteOutputs", [](CK7AppLayer& l) { return l.WriteOutputs(0xA5); }, {15, 0, 97, 0, 8, 1, 0xA5}, 5, 5},
        {"WriteOutput 3", [](CK7AppLayer& l) { return l.WriteOutput(3, true); }, {15, 0, 100, 0, 1, 1, 1}, 5, 5},
        {"ClearDriveErrors", [](CK7AppLayer& l) { return l.ClearDriveErrors(); }, {15, 0, 66, 0, 1, 1, 1}, 5, 5},
        {"EnterBootloader", [](CK7AppLayer& l) { return l.EnterBootloader(); }, {15, 0, 72, 0, 1, 1, 1}, 5, 5},
        {"RestartFirmware", [](CK7AppLayer& l) { return l.RestartFirmware(); }, {15, 0, 73, 0, 1, 1, 1}, 5, 5},
        {"TriggerCapture", [](CK7AppLayer& l) { return l.TriggerCapture(); }, {15, 0, 75, 0, 1, 1, 1}, 5, 5},
        {"ReadBootWords", [](CK7AppLayer& l) { uint16_t w[3]; return l.ReadBootWords(0x3D7BFC, 3, w); },
         {'A', 4, 0, 0x3D, 0x7B, 0xFC, 3}, 13, 13},
        {"EraseFlashBlock", [](CK7AppLayer& l) { return l.EraseFlashBlock(13); }, {'A', 5, 13}, 3, 3, 8000},
        {"EraseFlash", [](CK7AppLayer& l) { return l.EraseFlash(); }, {'A', 7}, 2, 2, 60000},
        {"WriteFlashBuffer", [](CK7AppLayer& l) { const uint8_t d[4] = {1, 2, 3, 4}; return l.WriteFlashBuffer(0, 4, d); },
         {'A', 9, 0, 2, 1, 2, 3, 4}, 4, 4},
        {"ProgramFlashFromBuffer", [](CK7AppLayer& l) { return l.ProgramFlashFromBuffer(0x17FFFE, 0xBEEF); },
         {'A', 10, 0, 0x17, 0xFF, 0xFE, 0xBE, 0xEF}, 6, 6, 8000},
        {"ReadEEPROMWords", [](CK7AppLayer& l) { uint32_t v[3]; return l.ReadEEPROMWords(1, 0x120, 3, v); },
         {'A', 14, 1, 0x01, 0x20, 12}, 18, 18},
        {"ClearFlashBuffer", [](CK7AppLayer& l) { return l.ClearFlashBuffer(); }, {'A', 15}, 2, 2, 30000},
        {"WriteRealTimeClock",
         [](CK7AppLayer& l) { return l.WriteRealTimeClock(K7ClockTime{2026, 12, 13, 1, 14, 5, 59}); },
         {'A', 20, 11, 13, 0x07, 0xEA, 1, 14, 5, 59}, 10, 10},
        {"QueryFirmwareType", [](CK7AppLayer& l) { bool a; return l.QueryFirmwareType(9, &a); }, {'A', 21, 9}, 3, 3},
        {"SelectFirmwareType", [](CK7AppLayer& l) { return l.SelectFirmwareType(true, 'Z'); }, {'A', 23, 1, 'Z'}, 3, 3},
        {"ComputeChecksum", [](CK7AppLayer& l) { uint32_t s; return l.ComputeChecksum(0x150000, 0x17EFFD, &s, 7); },
         {'A', 24, 0, 0x15, 0, 0, 0, 0x17, 0xEF, 0xFD, 0, 0, 0, 7}, 6, 6, 5000},
        {"GetParameterName", [](CK7AppLayer& l) { std::string t; return l.GetParameterName(300, t); },
         {'B', 1, 1, 44}, 5, 21},
        {"GetParameterHelpText", [](CK7AppLayer& l) { std::string t; return l.GetParameterHelpText(2, t); },
         {'B', 2, 0, 2}, 5, 253},
        {"GetEnumText", [](CK7AppLayer& l) { std::string t; return l.GetEnumText(300, 2, t); },
         {'B', 3, 1, 44, 0, 2}, 7, 134},
        {"ReadFirmwareVersionText", [](CK7AppLayer& l) { std::string t; return l.ReadFirmwareVersionText(t); },
         {'B', 5}, 3, 19},
        {"GetListEntryText", [](CK7AppLayer& l) { std::string t; int16_t n; return l.GetListEntryText(true, 5, t, &n); },
         {'B', 8, 0, 5}, 6, 253},
        {"GetUnitText", [](CK7AppLayer& l) { std::string t; return l.GetUnitText(9, t); }, {'B', 9, 9}, 4, 20},
        {"ReadMemoryWord", [](CK7AppLayer& l) { uint16_t v; return l.ReadMemoryWord(0x17EFFE, &v); },
         {'D', 1, 0, 0x17, 0xEF, 0xFE, 1}, 9, 9},
        {"ReadMemoryLong", [](CK7AppLayer& l) { uint32_t v; return l.ReadMemoryLong(0x17FFFE, &v); },
         {'D', 1, 0, 0x17, 0xFF, 0xFE, 2}, 11, 11},
        {"SendCaptureCommand", [](CK7AppLayer& l) { uint8_t s; return l.SendCaptureCommand(4, &s); }, {'D', 4, 4}, 3, 3},
        {"GetActiveEventCodes1", [](CK7AppLayer& l) { std::vector<int16_t> c; return l.GetActiveEventCodes1(c); },
         {'D', 9}, 3, 253},
        {"ReadSwitchState", [](CK7AppLayer& l) { int16_t v; bool a; return l.ReadSwitchState(0x0102, &v, &a); },
         {'E', 1, 1, 2}, 7, 7},
        {"ReadCompRefCalcs", [](CK7AppLayer& l) { K7CompRefCalcs c; return l.ReadCompRefCalcs(&c); }, {'E', 8}, 46, 46},
        {"ReadCompRefLog", [](CK7AppLayer& l) { K7CompRefLog c; return l.ReadCompRefLog(&c); }, {'E', 9}, 30, 30},
        {"ResetCompRefLog", [](CK7AppLayer& l) { return l.ResetCompRefLog(); }, {'E', 10}, 2, 2},
        {"ReadPLCStatus", [](CK7AppLayer& l) { uint32_t s; return l.ReadPLCStatus(&s); }, {'E', 13}, 6, 6},
        {"ReadPLCTaskStatus", [](CK7AppLayer& l) { int16_t s; return l.ReadPLCTaskStatus(3, &s); },
         {'E', 14, 0, 3}, 6, 6},
    };
    ExpectRequests(cases);
}

// Each call breaks one limit by the smallest step or close to it, and its code must come back
// without a frame being sent. Too many items and too few have codes of their own, 1171 and 1172,
// in the flash and EEPROM calls. A single byte for the flash buffer counts as too few, since the
// buffer is filled in words of two bytes.
TEST(K7AppLayerRequests, ArgumentsOutOfRangeAreAnsweredBeforeAnythingIsSent) {
    const uint8_t data[250] = {};
    // Both arrays are larger than the counts tested with them need, so the refusal is about the
    // limit and not about the caller's memory.
    int32_t values[61] = {};
    // The parameter limit comes from the 16-bit register address. Parameter 12268 would start at
    // 41000 + 2 * 12268 = 65536, one past the last register. Ten parameters from 12260 start at
    // 65520, which still fits, but their 20 registers would run up to 65539, so the end of the
    // range has to be checked as well as its start.
    const std::vector<RefusalCase> cases = {
        {"WriteCoils first -1", [](CK7AppLayer& l) { return l.WriteCoils(-1, 1, 1, false, 0); }, 3},
        {"WriteCoils count 9", [](CK7AppLayer& l) { return l.WriteCoils(0, 9, 1, false, 0); }, 3},
        {"ReadCoils count 9", [](CK7AppLayer& l) { uint8_t b; return l.ReadCoils(0, 9, &b); }, 3},
        {"ReadDiscreteInputs count 9", [](CK7AppLayer& l) { uint8_t b; return l.ReadDiscreteInputs(0, 9, &b); }, 3},
        {"ReadAnalogInput 0", [](CK7AppLayer& l) { float v; return l.ReadAnalogInput(0, &v); }, 7},
        {"ReadAnalogInput 7", [](CK7AppLayer& l) { float v; return l.ReadAnalogInput(7, &v); }, 7},
        {"ReadRegisterLongs 0", [&](CK7AppLayer& l) { return l.ReadRegisterLongs(40001, 0, values); }, 3},
        {"ReadRegisterLongs 61", [&](CK7AppLayer& l) { return l.ReadRegisterLongs(40001, 61, values); }, 3},
        {"WriteRegisterLongs 61", [&](CK7AppLayer& l) { return l.WriteRegisterLongs(40001, 61, values, 0); }, 3},
        {"ReadParameters past the registers", [&](CK7AppLayer& l) { return l.ReadParameters(12268, 1, values); }, 3},
        {"WriteParameters past the registers", [&](CK7AppLayer& l) { return l.WriteParameters(12260, 10, values); }, 3},
        {"ReadBootWords 123", [](CK7AppLayer& l) { uint16_t w[123]; return l.ReadBootWords(0, 123, w); }, 1171},
        {"ReadBootWords 0", [](CK7AppLayer& l) { uint16_t w[1]; return l.ReadBootWords(0, 0, w); }, 1172},
        {"EraseFlashBlock 19", [](CK7AppLayer& l) { return l.EraseFlashBlock(19); }, 1174},
        {"EraseFlashBlock -1", [](CK7AppLayer& l) { return l.EraseFlashBlock(-1); }, 1174},
        {"WriteFlashBuffer buffer 256", [&](CK7AppLayer& l) { return l.WriteFlashBuffer(256, 4, data); }, 1176},
        {"WriteFlashBuffer 245 bytes", [&](CK7AppLayer& l) { return l.WriteFlashBuffer(0, 245, data); }, 1171},
        {"WriteFlashBuffer 1 byte", [&](CK7AppLayer& l) { return l.WriteFlashBuffer(0, 1, data); }, 1172},
        {"ReadEEPROMWords device 256", [](CK7AppLayer& l) { uint32_t v[1]; return l.ReadEEPROMWords(256, 0, 1, v); }, 1177},
        {"ReadEEPROMWords 51", [](CK7AppLayer& l) { uint32_t v[51]; return l.ReadEEPROMWords(0, 0, 51, v); }, 1171},
        {"ReadEEPROMWords 0", [](CK7AppLayer& l) { uint32_t v[1]; return l.ReadEEPROMWords(0, 0, 0, v); }, 1172},
        {"ReadEEPROMWords address", [](CK7AppLayer& l) { uint32_t v[1]; return l.ReadEEPROMWords(0, 65536, 1, v); }, 1004},
        {"QueryFirmwareType 0", [](CK7AppLayer& l) { bool a; return l.QueryFirmwareType(0, &a); }, 1029},
        {"QueryFirmwareType 10", [](CK7AppLayer& l) { bool a; return l.QueryFirmwareType(10, &a); }, 1029},
        {"GetListEntryText 256", [](CK7AppLayer& l) { std::string t; int16_t n; return l.GetListEntryText(false, 256, t, &n); }, 1192},
        {"GetUnitText -1", [](CK7AppLayer& l) { std::string t; return l.GetUnitText(-1, t); }, 1192},
    };
    ExpectRefusedBeforeSending(cases);
}

TEST(K7AppLayerRequests, ParameterWritesThatRestartTheLinkAcceptASpoiltReply) {
    RecordingRouter router;
    // The router now answers this code for the frames that follow, until the test changes it.
    router.frameCode = host::kErrInvalidProtocol;
    CK7AppLayer layer(&router);
    const int32_t values[3] = {};
    EXPECT_EQ(0, layer.WriteParameters(1704, 1, values));
    // Parameters 1702 to 1704 are written here, so the exception also holds for a range that
    // reaches 1704 without starting there. The write of 1705 below shows where it ends.
    EXPECT_EQ(0, layer.WriteParameters(1702, 3, values));
    EXPECT_EQ(host::kErrInvalidProtocol, layer.WriteParameters(1705, 1, values));
    // Only a spoilt reply is accepted. A timeout is still reported, even for parameter 1704.
    router.frameCode = host::kErrModbusReceiveTimeout;
    EXPECT_EQ(host::kErrModbusReceiveTimeout, layer.WriteParameter(1704, 0));
}

// A layer may be built on a null router; the call then answers a code of its own instead of using
// the pointer.
TEST(K7AppLayerRequests, WithoutARouterNothingIsSent) {
    CK7AppLayer layer(nullptr);
    EXPECT_EQ(host::kErrNoLink, layer.ClearDriveErrors());
}

// The degree sign is replaced byte for byte, but the single byte 0x80 becomes the four letters
// Ohms, so a cleaned text can be longer than what the drive sent.
TEST(CleanDriveText, TheDrivesOwnSignsBecomeDegreesAndOhms) {
    EXPECT_EQ("90\xB0 C", CK7AppLayer::CleanDriveText("90\x89 C"));
    EXPECT_EQ("4.7 kOhms", CK7AppLayer::CleanDriveText("4.7 k\x80"));
    EXPECT_EQ("plain", CK7AppLayer::CleanDriveText("plain"));
}

// Adds nothing to its base; it only gives these tests their own name. The layer and the scripted
// drive come from K7DriveTest.
class K7AppLayerTest : public K7DriveTest {};

TEST_F(K7AppLayerTest, ParametersRoundTripThroughTheDrivesRegisters) {
    // The values cover a pattern with different halves, both signs and zero, so swapped halves or
    // a lost sign would show in the round trip.
    const int32_t written[5] = {0x12345678, -1, 0, 1000000, -2000000};
    ASSERT_EQ(0, m_layer.WriteParameters(50, 5, written));
    EXPECT_EQ(0x12345678, Drive().Parameter(50));
    EXPECT_EQ(-2000000, Drive().Parameter(54));
    // The low half in the first register.
    EXPECT_EQ(0x5678, Drive().holdingRegisters[41100]);
    EXPECT_EQ(0x1234, Drive().holdingRegisters[41101]);

    int32_t read[5] = {};
    ASSERT_EQ(0, m_layer.ReadParameters(50, 5, read));
    EXPECT_TRUE(std::equal(std::begin(written), std::end(written), std::begin(read)));
}

// Sixty parameters are the most that one read takes. Parameter i holds i * 3 - 20, so the last one
// is 59 * 3 - 20 = 157, and the reply is 60 * 4 bytes plus 2 in front, 242.
TEST_F(K7AppLayerTest, SixtyRegisterLongsFillTheLongestReply) {
    for (uint16_t i = 0; i < 60; ++i) Drive().SetParameter(i, i * 3 - 20);
    int32_t values[60] = {};
    ASSERT_EQ(0, m_layer.ReadParameters(0, 60, values));
    EXPECT_EQ(-20, values[0]);
    EXPECT_EQ(157, values[59]);
    EXPECT_EQ(242u, DecodeK7FrameFields(Frame(0)).maxReplyLength);
}

TEST_F(K7AppLayerTest, CoilsOutputsAndInputsReadBackWhatTheDriveHolds) {
    // The outputs are the coils from 97 on, lowest bit first. 0x81 therefore sets coils 97 and 104
    // and clears the six between them.
    ASSERT_EQ(0, m_layer.WriteOutputs(0x81));
    bool on = false;
    ASSERT_EQ(0, m_layer.ReadCoil(97, &on));
    EXPECT_TRUE(on);
    ASSERT_EQ(0, m_layer.ReadCoil(98, &on));
    EXPECT_FALSE(on);
    uint8_t bits = 0;
    ASSERT_EQ(0, m_layer.ReadCoils(97, 8, &bits));
    EXPECT_EQ(0x81, bits);
    // Outputs are counted from 0, so output 1 is coil 98, which was off until now.
    ASSERT_EQ(0, m_layer.WriteOutput(1, true));
    EXPECT_TRUE(Drive().coils[98]);

    // The enable switch is discrete input 10065, the same address as the 0x27 0x51 in the request
    // table.
    Drive().discreteInputs[10065] = true;
    ASSERT_EQ(0, m_layer.ReadDriveEnableSwitch(&on));
    EXPECT_TRUE(on);

    // Analog input 2 at 30003: the float's bits, low register first.
    uint32_t bits32 = 0;
    const float volts = -2.5f;
    std::memcpy(&bits32, &volts, sizeof bits32);
    // -2.5 is 0xC0200000 as a float, so register 30003 gets 0 and register 30004 gets 0xC020.
    // Halves in the wrong order would give a quite different number.
    Drive().inputRegisters[30003] = static_cast<uint16_t>(bits32 & 0xFFFF);
    Drive().inputRegisters[30004] = static_cast<uint16_t>(bits32 >> 16);
    float value = 0;
    ASSERT_EQ(0, m_layer.ReadAnalogInput(2, &value));
    EXPECT_EQ(volts, value);
}

TEST_F(K7AppLayerTest, TransportAndDriveErrorsComeBackUnchanged) {
    // The first two arguments pick the request to spoil: the function code, and a sub-command or
    // -1 where there is none. Exception 2 comes back as 1181, and exception 4 as 1183 in the tests
    // further on.
    Drive().FailNext(3, -1, Drive::Fault::Exception, 2);
    int32_t value = 0;
    EXPECT_EQ(1181, m_layer.ReadParameter(1, &value));
    Drive().FailNext(16, -1, Drive::Fault::NoReply);
    EXPECT_EQ(host::kErrModbusReceiveTimeout, m_layer.WriteParameter(1, 5));
    // A write that tolerates no reply.
    Drive().FailNext(15, -1, Drive::Fault::NoReply);
    EXPECT_EQ(0, m_layer.WriteCoils(97, 1, 1, true, 0));
    // The same fault without the flag is a timeout again, so the 0 above comes from the flag and
    // not from the write.
    Drive().FailNext(15, -1, Drive::Fault::NoReply);
    EXPECT_EQ(host::kErrModbusReceiveTimeout, m_layer.WriteCoils(97, 1, 1, false, 0));
}

// A drive that jumps into its bootloader may never answer the coil write, so the layer has to take
// silence as success here. The test then asks the drive itself whether it has arrived.
TEST_F(K7AppLayerTest, EnteringTheBootloaderSucceedsWhenTheDriveResetsWithoutAnswering) {
    EXPECT_EQ(0, m_layer.EnterBootloader());
    EXPECT_TRUE(Drive().inBootblock);
    bool boot = false;
    ASSERT_EQ(0, m_layer.IsBootblockMode(&boot));
    EXPECT_TRUE(boot);
    // Other failures of the coil write are still failures.
    Drive().FailNext(15, -1, Drive::Fault::Exception, 4);
    EXPECT_EQ(1183, m_layer.EnterBootloader());
}

// Extended commands are repeated in the reply, and a reply with another command must not pass as
// success. For the checksum and the PLC status the value has already been stored by then, so a
// caller has to look at the code before using the result.
TEST_F(K7AppLayerTest, EchoedRepliesWithAnotherCommandAnswerInvalidProtocol) {
    Drive().flash[0x150000] = 0x1234;
    Drive().FailNext('A', 24, Drive::Fault::WrongEcho);
    uint32_t sum = 0;
    // The sum starts from the last argument: 0x1234 from the flash plus 1 gives 0x1235.
    EXPECT_EQ(host::kErrInvalidProtocol, m_layer.ComputeChecksum(0x150000, 0x150001, &sum, 1));
    EXPECT_EQ(0x1235u, sum);  // stored before the echo check

    Drive().plcStatus = 0xCAFE;
    Drive().FailNext('E', 13, Drive::Fault::WrongEcho);
    uint32_t status = 0;
    EXPECT_EQ(host::kErrInvalidProtocol, m_layer.ReadPLCStatus(&status));
    EXPECT_EQ(0xCAFEu, status);

    Drive().FailNext('E', 8, Drive::Fault::WrongEcho);
    K7CompRefCalcs calcs;
    EXPECT_EQ(host::kErrInvalidProtocol, m_layer.ReadCompRefCalcs(&calcs));
    // Resetting the log has no result to store, so the code is the one sign of a wrong echo.
    Drive().FailNext('E', 10, Drive::Fault::WrongEcho);
    EXPECT_EQ(host::kErrInvalidProtocol, m_layer.ResetCompRefLog());
    Drive().FailNext('E', 14, Drive::Fault::WrongEcho);
    int16_t task = 0;
    EXPECT_EQ(host::kErrInvalidProtocol, m_layer.ReadPLCTaskStatus(2, &task));
}

TEST_F(K7AppLayerTest, RepliesAreUnpackedFromTheirPositions) {
    // Compensation reference: two 16-bit numbers, then ten 32-bit values.
    for (std::size_t i = 0; i < 44; ++i) Drive().compRefCalcs[i] = static_cast<uint8_t>(i + 1);
    K7CompRefCalcs calcs;
    ASSERT_EQ(0, m_layer.ReadCompRefCalcs(&calcs));
    EXPECT_EQ(0x0102, calcs.parameterA);
    EXPECT_EQ(0x0304, calcs.parameterB);
    EXPECT_EQ(0x05060708u, calcs.rawA);
    EXPECT_EQ(0x292A2B2Cu, calcs.cFunction);
    // Counting from 0x80 sets the top bit in each byte. The 16-bit number must therefore come out
    // negative, while the 32-bit values stay unsigned. The last field starts at offset 24, which
    // gives 0x98.
    for (std::size_t i = 0; i < 28; ++i) Drive().compRefLog[i] = static_cast<uint8_t>(0x80 + i);
    K7CompRefLog log;
    ASSERT_EQ(0, m_layer.ReadCompRefLog(&log));
    EXPECT_EQ(static_cast<int16_t>(0x8081), log.parameterA);
    EXPECT_EQ(0x84858687u, log.maximum);
    EXPECT_EQ(0x98999A9Bu, log.minimumBLog);

    // A negative value checks that the 16 bits are read with their sign.
    Drive().switches[12] = {true, -7};
    int16_t value = 0;
    bool active = false;
    ASSERT_EQ(0, m_layer.ReadSwitchState(12, &value, &active));
    EXPECT_TRUE(active);
    EXPECT_EQ(-7, value);

    Drive().plcTaskStatus[3] = -2;
    int16_t task = 0;
    ASSERT_EQ(0, m_layer.ReadPLCTaskStatus(3, &task));
    EXPECT_EQ(-2, task);

    Drive().activeEvents[0] = {17, -3, 300};
    // The old entry must vanish, because the reply replaces the list and is not added to it. 300
    // and -3 show that a code takes two signed bytes.
    std::vector<int16_t> codes = {99};
    ASSERT_EQ(0, m_layer.GetActiveEventCodes0(codes));
    EXPECT_EQ((std::vector<int16_t>{17, -3, 300}), codes);
    // No events were set up for this second list, so the call succeeds and empties what the first
    // one left.
    ASSERT_EQ(0, m_layer.GetActiveEventCodes1(codes));
    EXPECT_TRUE(codes.empty());

    // The read starts at word 1 of device 2, so the first word is skipped and the other two fill
    // the array.
    Drive().eeprom[2] = {0x11223344, 0xA5A5A5A5, 7};
    uint32_t words[2] = {};
    ASSERT_EQ(0, m_layer.ReadEEPROMWords(2, 1, 2, words));
    EXPECT_EQ(0xA5A5A5A5u, words[0]);
    EXPECT_EQ(7u, words[1]);

    Drive().firmwareTypes = {3};
    bool accepted = false;
    ASSERT_EQ(0, m_layer.QueryFirmwareType(3, &accepted));
    EXPECT_TRUE(accepted);
    // A type the drive does not accept is an answer and no failure: the code is 0 and only the
    // flag says no.
    ASSERT_EQ(0, m_layer.QueryFirmwareType(4, &accepted));
    EXPECT_FALSE(accepted);
}

TEST_F(K7AppLayerTest, TextsAreCutAtTheirLimitsAndCleaned) {
    // The literal is split after \x89 because C is a hex digit and would otherwise be read as part
    // of the escape. The first number of the key is the text command, the second the index.
    Drive().texts[{1, 300}] = "Temp limit \x89" "C and more than sixteen";
    Drive().texts[{9, 4}] = "k\x80";
    // An enum text has two indexes, packed into one key: the parameter in the upper 16 bits and
    // the choice in the lower.
    Drive().texts[{3, (300u << 16) | 2}] = "Second choice";
    Drive().texts[{8, 5}] = "Entry five";
    Drive().listEntryNumbers[5] = 42;
    std::string text;
    ASSERT_EQ(0, m_layer.GetParameterName(300, text));
    // Sixteen characters are left, counting the degree sign as one. That fits the longest reply of
    // 21 bytes in the request table, which has 5 bytes besides the text.
    EXPECT_EQ("Temp limit \xB0" "C an", text);
    ASSERT_EQ(0, m_layer.GetUnitText(4, text));
    EXPECT_EQ("kOhms", text);
    ASSERT_EQ(0, m_layer.GetEnumText(300, 2, text));
    EXPECT_EQ("Second choice", text);
    int16_t number = 0;
    ASSERT_EQ(0, m_layer.GetListEntryText(true, 5, text, &number));
    EXPECT_EQ("Entry five", text);
    EXPECT_EQ(42, number);
    ASSERT_EQ(0, m_layer.ReadFirmwareVersionText(text));
    EXPECT_EQ(Drive().firmwareVersion, text);
}

TEST(K7AppLayerReplies, AnEventListLongerThanItsReplyLeavesTheCallersListAlone) {
    // The router points to the server and the layer to the router. Declared in this order, they
    // are destroyed from the layer back to the server.
    auto server = vm::com::MakeObject<FakeVornServer>();
    CICMRouterToServer router(server.Get());
    CK7AppLayer layer(&router);
    // Ten codes announced, twenty bytes in all.
    Bytes reply = {'D', 6, 10};
    // After the three leading bytes 17 are left, but ten codes of two bytes need 20. The announced
    // count must be checked against the reply's length before a code is read.
    reply.resize(20, 0);
    server->QueueAnswer(S_OK, reply);
    // The list must come back unchanged, so the codes may not be put into it until the whole reply
    // has been accepted.
    std::vector<int16_t> codes = {1, 2};
    EXPECT_EQ(host::kErrModbusPacketSize, layer.GetActiveEventCodes0(codes));
    EXPECT_EQ((std::vector<int16_t>{1, 2}), codes);
}

}  // namespace
}  // namespace vm::vorn::testing
