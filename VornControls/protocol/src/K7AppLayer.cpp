/*
 * Turns drive operations into Modbus-style request frames and reads their replies. Each method
 * builds a frame with Request, naming the reply length it expects, and passes it to SendFrame,
 * which gives it to the router. The reply comes back in the same frame: two header bytes, then
 * data from byte 257. Parameter calls map a parameter number to a register pair and go on through
 * the register calls. Several readers fill their outputs without looking at the return code, so
 * callers must test it before using a value.
 */
#include "VornControls/protocol/K7AppLayer.h"

#include <cstring>

#include "K7Request.h"
#include "VornControls/protocol/ICMRouter.h"
#include "common/host/HostErrors.h"

namespace vm::vorn {

using k7::Request;

namespace {

constexpr uint8_t kReadCoils = 1;
constexpr uint8_t kReadDiscreteInputs = 2;
constexpr uint8_t kReadHoldingRegisters = 3;
constexpr uint8_t kReadInputRegisters = 4;
constexpr uint8_t kWriteMultipleCoils = 15;
constexpr uint8_t kWriteMultipleRegisters = 16;

// Marks a write for which Wait is not called at all, as distinct from a wait of 0.
constexpr uint16_t kNoExtraWait = 0xFFFF;
constexpr uint16_t kFirstAnalogInput = 30001;
// Parameter 52 makes the drive work a second before it answers; parameter 1704 restarts its link
// and may answer with a spoilt reply.
constexpr uint16_t kSlowParameter = 52;
constexpr uint16_t kSlowParameterWaitMs = 1000;
constexpr uint16_t kLinkResetParameter = 1704;

// Tests whether value lies in the count numbers from first on. Subtracting instead of adding first
// + count avoids overflow: 52 in 4 numbers from 50 gives 2 < 4, so true. A count of 0 is never in
// range.
bool InRange(uint32_t value, uint32_t first, uint32_t count) { return value >= first && value - first < count; }

// The register of parameter n; false when it lies beyond the register space.
bool ParameterRegister(uint16_t n, uint16_t count, uint16_t* address) {
    const uint32_t first = CK7AppLayer::kFirstParameterRegister + 2u * n;
    // Each parameter takes two registers. The sum is formed in 32 bits so that it can pass 0xFFFF
    // and be caught here rather than wrap to a low register; a last register of exactly 0xFFFF is
    // still allowed.
    if (first + 2u * count > 0x10000u) return false;
    *address = static_cast<uint16_t>(first);
    return true;
}

}  // namespace

// The frame is passed by reference because the router's answer is read from it afterwards. Without
// a router nothing is sent.
int16_t CK7AppLayer::SendFrame(K7Frame& frame) {
    if (!m_pRouter) return host::kErrNoLink;
    return m_pRouter->TransactFrame(&frame);
}

int16_t CK7AppLayer::SendFrameCommand(uint8_t function, uint8_t command, uint16_t waitMs) {
    return SendFrame(Request(function, command).Reply(2).Wait(waitMs).Frame());
}

int16_t CK7AppLayer::SendFrameCommandByte(uint8_t function, uint8_t command, uint8_t argument, uint16_t waitMs) {
    return SendFrame(Request(function, command).Byte(argument).Reply(3).Wait(waitMs).Frame());
}

// One data byte carries the coil states, hence the limit of 8, with bit 0 for the first coil.
// first is wider than an address so that negative or too large values are refused instead of being
// cut to 16 bits.
int16_t CK7AppLayer::WriteCoils(int32_t first, uint16_t count, uint8_t bits, bool noReplyOk, uint16_t waitMs) {
    if (first < 0 || first > 0xFFFF || count > 8) return host::kErrDataOutOfRange;
    Request r(kWriteMultipleCoils);
    r.Half(static_cast<uint16_t>(first)).Half(count).Byte(1).Byte(bits).Reply(5).NoReplyOk(noReplyOk).Wait(waitMs);
    return SendFrame(r.Frame());
}

int16_t CK7AppLayer::WriteCoil(uint16_t coil, bool on, bool noReplyOk, uint16_t waitMs) {
    return WriteCoils(coil, 1, on ? 1 : 0, noReplyOk, waitMs);
}

int16_t CK7AppLayer::ReadCoils(uint16_t first, uint16_t count, uint8_t* bits, uint16_t waitMs) {
    if (count > 8) return host::kErrDataOutOfRange;
    // The frame is copied out of the temporary Request, since its reply is read after this
    // statement has ended.
    K7Frame f = Request(kReadCoils).Half(first).Half(count).Reply(3).Wait(waitMs).Frame();
    const int16_t rc = SendFrame(f);
    if (bits) *bits = f.bytes[257];
    return rc;
}

int16_t CK7AppLayer::ReadCoil(uint16_t coil, bool* on, uint16_t waitMs) {
    uint8_t bits = 0;
    const int16_t rc = ReadCoils(coil, 1, &bits, waitMs);
    if (on) *on = (bits & 1) != 0;
    return rc;
}

int16_t CK7AppLayer::ReadDiscreteInputs(uint16_t first, uint16_t count, uint8_t* bits) {
    if (count > 8) return host::kErrDataOutOfRange;
    K7Frame f = Request(kReadDiscreteInputs).Half(first).Half(count).Reply(3).Frame();
    const int16_t rc = SendFrame(f);
    if (bits) *bits = f.bytes[257];
    return rc;
}

int16_t CK7AppLayer::ReadDiscreteInput(uint16_t address, bool* on) {
    uint8_t bits = 0;
    const int16_t rc = ReadDiscreteInputs(address, 1, &bits);
    if (on) *on = (bits & 1) != 0;
    return rc;
}

int16_t CK7AppLayer::ReadDriveEnableSwitch(bool* on) { return ReadDiscreteInput(kDriveEnableSwitch, on); }

int16_t CK7AppLayer::ReadAnalogInput(int channel, float* value) {
    if (channel < 1 || channel > 6) return 7;  // "Channel out of range" of the analog inputs
    // Each channel is a float over two registers, so channel 3 starts at 30001 + 4 = 30005.
    const auto address = static_cast<uint16_t>(kFirstAnalogInput + 2 * (channel - 1));
    K7Frame f = Request(kReadInputRegisters).Half(address).Half(2).Reply(6).Frame();
    const int16_t rc = SendFrame(f);
    if (value) {
        // The register pair holds the float's bit pattern; memcpy moves it over unchanged, where a
        // cast would convert the number.
        const uint32_t bits = k7::RegisterLong(f, 257);
        std::memcpy(value, &bits, sizeof bits);
    }
    return rc;
}

// A long spans two 16-bit registers. Three longs ask for 6 registers and 14 reply bytes, and their
// values start at bytes 257, 261 and 265.
int16_t CK7AppLayer::ReadRegisterLongs(uint16_t address, uint16_t count, int32_t* values) {
    if (count == 0 || count > kMaxRegisterLongs) return host::kErrDataOutOfRange;
    K7Frame f = Request(kReadHoldingRegisters).Half(address).Half(static_cast<uint16_t>(2 * count))
                     .Reply(4u * count + 2)
                     .Frame();
    const int16_t rc = SendFrame(f);
    if (values) {
        for (uint16_t i = 0; i < count; ++i) values[i] = static_cast<int32_t>(k7::RegisterLong(f, 257 + 4u * i));
    }
    return rc;
}

int16_t CK7AppLayer::ReadRegisterLong(uint16_t address, int32_t* value) { return ReadRegisterLongs(address, 1, value); }

int16_t CK7AppLayer::ReadParameters(uint16_t n, uint16_t count, int32_t* values) {
    uint16_t address = 0;
    if (!ParameterRegister(n, count, &address)) return host::kErrDataOutOfRange;
    return ReadRegisterLongs(address, count, values);
}

int16_t CK7AppLayer::ReadParameter(uint16_t n, int32_t* value) { return ReadParameters(n, 1, value); }

// States the size twice, as registers (2 per long) and as data bytes (4 per long): two longs give
// 4 and 8. An empty or oversized block, or a null pointer, is refused before a frame is built.
int16_t CK7AppLayer::WriteRegisterLongs(uint16_t address, uint16_t count, const int32_t* values, uint16_t waitMs) {
    if (count == 0 || count > kMaxRegisterLongs || !values) return host::kErrDataOutOfRange;
    Request r(kWriteMultipleRegisters);
    r.Half(address).Half(static_cast<uint16_t>(2 * count)).Byte(static_cast<uint8_t>(4 * count));
    for (uint16_t i = 0; i < count; ++i) r.RegisterLong(static_cast<uint32_t>(values[i]));
    r.Reply(5);
    if (waitMs != kNoExtraWait) r.Wait(waitMs);
    return SendFrame(r.Frame());
}

int16_t CK7AppLayer::WriteRegisterLong(uint16_t address, int32_t value) {
    return WriteRegisterLongs(address, 1, &value, kNoExtraWait);
}

// The special parameters are looked for anywhere in the block, not just at its start: writing 4
// parameters from 50 covers 52 and so gets the 1000 ms wait.
int16_t CK7AppLayer::WriteParameters(uint16_t n, uint16_t count, const int32_t* values) {
    uint16_t address = 0;
    if (!ParameterRegister(n, count, &address)) return host::kErrDataOutOfRange;
    const uint16_t wait = InRange(kSlowParameter, n, count) ? kSlowParameterWaitMs : 0;
    const int16_t rc = WriteRegisterLongs(address, count, values, wait);
    // Only the invalid-protocol error is forgiven, and only when the block includes the link
    // parameter; a timeout or any other error still reaches the caller.
    if (rc == host::kErrInvalidProtocol && InRange(kLinkResetParameter, n, count)) return 0;
    return rc;
}

int16_t CK7AppLayer::WriteParameter(uint16_t n, int32_t value) { return WriteParameters(n, 1, &value); }

int16_t CK7AppLayer::WriteOutputs(uint8_t bits) {
    Request r(kWriteMultipleCoils);
    r.Half(kFirstOutputCoil).Half(8).Byte(1).Byte(bits).Reply(5);
    return SendFrame(r.Frame());
}

// output counts from 0 and is added to the first output coil. Just that coil is addressed, so the
// other outputs keep their state, whereas WriteOutputs sets eight at once.
int16_t CK7AppLayer::WriteOutput(uint8_t output, bool on) {
    Request r(kWriteMultipleCoils);
    r.Half(static_cast<uint16_t>(kFirstOutputCoil + output)).Half(1).Byte(1).Byte(on ? 1 : 0).Reply(5);
    return SendFrame(r.Frame());
}

int16_t CK7AppLayer::ClearDriveErrors() { return WriteCoil(kCoilClearDriveErrors, true); }

int16_t CK7AppLayer::TriggerCapture() { return WriteCoil(kCoilTriggerCapture, true); }

int16_t CK7AppLayer::EnterBootloader() {
    // The drive resets into its boot block at once and may not answer.
    const int16_t rc = WriteCoil(kCoilEnterBootloader, true);
    // Silence is the expected result of the reset, so these two errors count as success; other
    // errors are returned.
    if (rc == host::kErrModbusReceiveTimeout || rc == host::kErrModbusEmptyPacket) return 0;
    return rc;
}

int16_t CK7AppLayer::RestartFirmware() { return WriteCoil(kCoilRestartFirmware, true); }

std::string CK7AppLayer::CleanDriveText(const std::string& text) {
    // The drive's character set has its own codes for the degree and ohm signs.
    std::string clean;
    clean.reserve(text.size());
    for (const char c : text) {
        // Where char is signed, 0x89 would compare as a negative number and never match, so the
        // byte is taken as unsigned first.
        const auto byte = static_cast<uint8_t>(c);
        if (byte == 0x89) {
            clean.push_back(static_cast<char>(0xB0));
        } else if (byte == 0x80) {
            clean += "Ohms";
        } else {
            clean.push_back(c);
        }
    }
    return clean;
}

int16_t CK7AppLayer::IsBootblockMode(bool* inBootblock) {
    std::string version;
    const int16_t rc = ReadFirmwareVersionText(version);
    if (rc != 0) return rc;
    // rfind from position 0 can match only at the start of the text, which makes this a prefix
    // test.
    if (inBootblock) *inBootblock = version.rfind("K7B", 0) == 0;
    return 0;
}

}  // namespace vm::vorn
