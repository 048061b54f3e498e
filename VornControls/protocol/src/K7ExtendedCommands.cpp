// The drive's own command classes 'A' to 'E': byte 1 of a request is the command number, and the
// replies that the drive echoes begin with the request's class and command.
#include <cstring>
#include <utility>

#include "K7Request.h"
#include "VornControls/protocol/K7AppLayer.h"
#include "common/host/HostErrors.h"

namespace vm::vorn {

using k7::kClassA;
using k7::kClassB;
using k7::kClassD;
using k7::kClassE;
using k7::Request;

namespace {

// Erasing one block and programming from the drive's buffer share this wait.
constexpr uint16_t kEraseWaitMs = 8000;
constexpr uint16_t kFullEraseWaitMs = 60000;
constexpr uint16_t kClearBufferWaitMs = 30000;
constexpr uint16_t kChecksumWaitMs = 5000;
// With 122 words the reply is 2 * 122 + 7 = 251 bytes long.
constexpr int kMaxBootWords = 122;
// These are four-byte values: 50 of them give a byte count of 200, which still fits the one-byte
// count field of the request.
constexpr int kMaxEEPROMWords = 50;
constexpr int kLastFlashBlock = 18;

}  // namespace

// The caller's array must have room for count words; it is written only after the exchange has
// succeeded. Zero and negative counts are refused as too small, so the cast to a byte cannot wrap.
int16_t CK7AppLayer::ReadBootWords(uint32_t address, int16_t count, uint16_t* words) {
    if (count > kMaxBootWords) return host::kErrPacketTooBig;
    if (count < 1) return host::kErrPacketTooSmall;
    K7Frame f = Request(kClassA, 4).Word(address).Byte(static_cast<uint8_t>(count)).Reply(2u * count + 7).Frame();
    const int16_t rc = SendFrame(f);
    if (rc != 0) return rc;
    // The data start seven bytes into the reply, at offset 262 of the frame. Three words make a
    // 13-byte reply and are read at 262, 264 and 266.
    for (int i = 0; i < count; ++i) words[i] = k7::Half(f, 262 + 2 * i);
    return 0;
}

// Blocks are numbered 0 to 18. The range is checked before the cast, since a number such as 256
// would otherwise be sent as block 0 and erase the wrong one.
int16_t CK7AppLayer::EraseFlashBlock(int block) {
    if (block < 0 || block > kLastFlashBlock) return host::kErrFlashBlockInvalid;
    return SendFrameCommandByte(kClassA, 5, static_cast<uint8_t>(block), kEraseWaitMs);
}

int16_t CK7AppLayer::EraseFlash() { return SendFrameCommand(kClassA, 7, kFullEraseWaitMs); }

// Fills one of the drive's buffers without programming anything; ProgramFlashFromBuffer does that
// in a second request. The length is given in bytes but sent as a count of 16-bit words, so 64
// bytes go out with a count of 32. Null data is reported as a packet that is too small.
int16_t CK7AppLayer::WriteFlashBuffer(int buffer, int16_t length, const uint8_t* data) {
    if (buffer < 0 || buffer > 255) return host::kErrPacketIdInvalid;
    if (length > kMaxFlashData) return host::kErrPacketTooBig;
    if (length < 2 || !data) return host::kErrPacketTooSmall;
    Request r(kClassA, 9);
    r.Byte(static_cast<uint8_t>(buffer)).Byte(static_cast<uint8_t>(length / 2)).Bytes(data, length).Reply(4);
    return SendFrame(r.Frame());
}

// The CRC is the one ProgramFlash computes over the bytes it put in the buffer, so the buffer must
// be filled first with exactly those bytes.
int16_t CK7AppLayer::ProgramFlashFromBuffer(uint32_t address, uint16_t crc) {
    return SendFrame(Request(kClassA, 10).Word(address).Half(crc).Reply(6).Wait(kEraseWaitMs).Frame());
}

// Each value is 32 bits wide, and the request carries the length in bytes: three values are asked
// for as 12 and come back in a reply of 4 * 3 + 6 = 18 bytes.
int16_t CK7AppLayer::ReadEEPROMWords(int device, int32_t address, int16_t count, uint32_t* values) {
    if (device < 0 || device > 255) return host::kErrSpiDeviceInvalid;
    if (count > kMaxEEPROMWords) return host::kErrPacketTooBig;
    if (count < 1) return host::kErrPacketTooSmall;
    // The address travels as 16 bits, so a negative or larger one is refused here instead of being
    // cut to another valid address.
    if (address < 0 || address > 0xFFFF) return host::kErrBadAddressRecord;
    K7Frame f = Request(kClassA, 14)
                    .Byte(static_cast<uint8_t>(device))
                    .Half(static_cast<uint16_t>(address))
                    .Byte(static_cast<uint8_t>(4 * count))
                    .Reply(4u * count + 6)
                    .Frame();
    const int16_t rc = SendFrame(f);
    if (rc != 0) return rc;
    for (int i = 0; i < count; ++i) values[i] = k7::Word(f, 261 + 4 * i);
    return 0;
}

int16_t CK7AppLayer::ClearFlashBuffer() { return SendFrameCommand(kClassA, 15, kClearBufferWaitMs); }

int16_t CK7AppLayer::WriteRealTimeClock(const K7ClockTime& date) {
    Request r(kClassA, 20);
    // The drive counts months from zero, so January goes out as 0 and December as 11. The day and
    // the year are sent as they are.
    r.Byte(static_cast<uint8_t>(date.month - 1))
        .Byte(static_cast<uint8_t>(date.day))
        .Half(static_cast<uint16_t>(date.year))
        .Byte(static_cast<uint8_t>(date.dayOfWeek))
        .Byte(static_cast<uint8_t>(date.hour))
        .Byte(static_cast<uint8_t>(date.minute))
        .Byte(static_cast<uint8_t>(date.second))
        .Reply(10);
    return SendFrame(r.Frame());
}

// Asks whether the drive can run firmware type n. In the reply 0 means yes and 1 means no, and a
// higher value is a protocol error. A drive's "illegal function" answer is passed on as an error,
// because CheckFirmwareCompatibility reads it as a drive without this query.
int16_t CK7AppLayer::QueryFirmwareType(int n, bool* accepted) {
    if (n < 1 || n > 9) return host::kErrIncorrectFileType;
    K7Frame f = Request(kClassA, 21).Byte(static_cast<uint8_t>(n)).Reply(3).Frame();
    const int16_t rc = SendFrame(f);
    if (rc != 0) return rc;
    if (f.bytes[257] > 1) return host::kErrInvalidProtocol;
    if (accepted) *accepted = f.bytes[257] == 0;
    return 0;
}

int16_t CK7AppLayer::SelectFirmwareType(bool bootArea, uint8_t type) {
    K7Frame f = Request(kClassA, 23).Byte(bootArea ? 1 : 0).Byte(type).Reply(3).Frame();
    const int16_t rc = SendFrame(f);
    if (rc != 0) return rc;
    // A nonzero answer is a refusal, and the area asked for decides which error the caller sees.
    if (f.bytes[257] != 0) return bootArea ? host::kErrBootLoaderProgramming : host::kErrInvalidFirmware;
    return 0;
}

// The sum is stored before the echo is checked, so it may have been written even when an error
// comes back; use it only when the result is 0.
int16_t CK7AppLayer::ComputeChecksum(uint32_t first, uint32_t last, uint32_t* sum, uint32_t start) {
    K7Frame f = Request(kClassA, 24).Word(first).Word(last).Word(start).Reply(6).Wait(kChecksumWaitMs).Frame();
    const int16_t rc = SendFrame(f);
    if (rc != 0) return rc;
    if (sum) *sum = k7::Word(f, 257);
    return k7::EchoMatches(f) ? 0 : host::kErrInvalidProtocol;
}

// The text kind is itself the command number of the request. The reply repeats the 16-bit index at
// 257, which puts the text at 259.
int16_t CK7AppLayer::GetDriveText(uint8_t kind, uint16_t index, std::string& text) {
    K7Frame f = Request(kClassB, kind).Half(index).Reply(5, 21).Frame();
    const int16_t rc = SendFrame(f);
    if (rc != 0) return rc;
    text = CleanDriveText(k7::ReplyText(f, 259, 16));
    return 0;
}

int16_t CK7AppLayer::GetParameterHelpText(uint16_t parameter, std::string& text) {
    K7Frame f = Request(kClassB, 2).Half(parameter).Reply(5, 253).Frame();
    const int16_t rc = SendFrame(f);
    if (rc != 0) return rc;
    text = CleanDriveText(k7::ReplyText(f, 259, 248));
    return 0;
}

// Some help texts hold both parts, divided by ".~": "Ramp.~Time to full speed" gives the name
// "Ramp" and the description "Time to full speed". Without the divider the whole text is the
// description and the name costs a second request. If that one fails, the description has already
// been set.
int16_t CK7AppLayer::GetParameterNameAndHelp(uint16_t parameter, std::string& name, std::string& description) {
    std::string help;
    if (int16_t rc = GetParameterHelpText(parameter, help); rc != 0) return rc;
    if (const std::size_t split = help.find(".~"); split != std::string::npos) {
        name = help.substr(0, split);
        description = help.substr(split + 2);
        return 0;
    }
    description = std::move(help);
    return GetParameterName(parameter, name);
}

// The parameter and the value stand ahead of the text in the reply, two bytes each, so the text
// begins at 261 and not at 259.
int16_t CK7AppLayer::GetEnumText(uint16_t parameter, uint16_t value, std::string& text) {
    K7Frame f = Request(kClassB, 3).Half(parameter).Half(value).Reply(7, 134).Frame();
    const int16_t rc = SendFrame(f);
    if (rc != 0) return rc;
    text = CleanDriveText(k7::ReplyText(f, 261, 127));
    return 0;
}

int16_t CK7AppLayer::ReadFirmwareVersionText(std::string& text) {
    K7Frame f = Request(kClassB, 5).Reply(3, 19).Frame();
    const int16_t rc = SendFrame(f);
    if (rc != 0) return rc;
    // This text does not go through CleanDriveText as the parameter texts do. CheckLanguagePack
    // relies on character positions in it.
    text = k7::ReplyText(f, 257, 17);
    return 0;
}

int16_t CK7AppLayer::GetListEntryText(bool flag, int index, std::string& text, int16_t* number) {
    if (index < 0 || index > 255) return host::kErrIndexOutOfRange;
    // The flag is sent inverted: true goes out as 0 and false as 1.
    K7Frame f = Request(kClassB, 8).Byte(flag ? 0 : 1).Byte(static_cast<uint8_t>(index)).Reply(6, 253).Frame();
    const int16_t rc = SendFrame(f);
    if (rc != 0) return rc;
    text = k7::ReplyText(f, 260, 247);
    if (number) *number = f.bytes[259];
    return 0;
}

int16_t CK7AppLayer::GetUnitText(int unit, std::string& text) {
    if (unit < 0 || unit > 255) return host::kErrIndexOutOfRange;
    K7Frame f = Request(kClassB, 9).Byte(static_cast<uint8_t>(unit)).Reply(4, 20).Frame();
    const int16_t rc = SendFrame(f);
    if (rc != 0) return rc;
    text = CleanDriveText(k7::ReplyText(f, 258, 16));
    return 0;
}

// Addresses count 16-bit words, so callers step by one to reach the next word. The byte after the
// address is the number of words wanted, 1 here and 2 in ReadMemoryLong, and the reply is 7 bytes
// plus the data: 9 or 11.
int16_t CK7AppLayer::ReadMemoryWord(uint32_t address, uint16_t* value) {
    K7Frame f = Request(kClassD, 1).Word(address).Byte(1).Reply(9).Frame();
    const int16_t rc = SendFrame(f);
    if (rc != 0) return rc;
    if (value) *value = k7::Half(f, 262);
    return 0;
}

int16_t CK7AppLayer::ReadMemoryLong(uint32_t address, uint32_t* value) {
    K7Frame f = Request(kClassD, 1).Word(address).Byte(2).Reply(11).Frame();
    const int16_t rc = SendFrame(f);
    if (rc != 0) return rc;
    if (value) *value = k7::Word(f, 262);
    return 0;
}

int16_t CK7AppLayer::SendCaptureCommand(uint8_t command, uint8_t* state) {
    K7Frame f = Request(kClassD, 4).Byte(command).Reply(3).Frame();
    const int16_t rc = SendFrame(f);
    if (rc != 0) return rc;
    if (state) *state = f.bytes[257];
    return 0;
}

// The reply holds a one-byte count followed by that many 16-bit codes. The list is cleared only
// once the reply has proved complete, so an error leaves the caller's old codes in place.
int16_t CK7AppLayer::ReadActiveEventCodes(uint8_t command, std::vector<int16_t>& codes) {
    K7Frame f = Request(kClassD, command).Reply(3, 253).Frame();
    const int16_t rc = SendFrame(f);
    if (rc != 0) return rc;
    const uint32_t n = f.bytes[257];
    // The count comes from the drive and is held against the length received: four codes need 2 *
    // 4 + 3 = 11 bytes. Without this, a short reply would yield codes from bytes it never filled.
    if (host::GetWordLE(f.bytes + K7Frame::kReplyLength) < 2 * n + 3) return host::kErrModbusPacketSize;
    codes.clear();
    for (uint32_t i = 0; i < n; ++i) codes.push_back(static_cast<int16_t>(k7::Half(f, 258 + 2 * i)));
    return 0;
}

int16_t CK7AppLayer::GetActiveEventCodes0(std::vector<int16_t>& codes) { return ReadActiveEventCodes(6, codes); }

int16_t CK7AppLayer::GetActiveEventCodes1(std::vector<int16_t>& codes) { return ReadActiveEventCodes(9, codes); }

int16_t CK7AppLayer::ReadSwitchState(uint16_t switchNumber, int16_t* value, bool* active) {
    K7Frame f = Request(kClassE, 1).Half(switchNumber).Reply(7).Frame();
    const int16_t rc = SendFrame(f);
    if (rc != 0) return rc;
    if (active) *active = f.bytes[259] != 0;
    if (value) *value = static_cast<int16_t>(k7::Half(f, 260));
    return 0;
}

// The 46 bytes are the two echoed ones, two 16-bit parameters and ten 32-bit values. Nothing is
// written to the output unless the echo matches.
int16_t CK7AppLayer::ReadCompRefCalcs(K7CompRefCalcs* out) {
    K7Frame f = Request(kClassE, 8).Reply(46).Frame();
    const int16_t rc = SendFrame(f);
    if (rc != 0) return rc;
    if (!k7::EchoMatches(f)) return host::kErrInvalidProtocol;
    if (out) {
        out->parameterA = static_cast<int16_t>(k7::Half(f, 257));
        out->parameterB = static_cast<int16_t>(k7::Half(f, 259));
        // The order of these pointers is the order of the values in the reply, from offset 261 to
        // 297 in steps of four. Moving an entry assigns the values to the wrong fields.
        uint32_t* values[] = {&out->rawA, &out->a,     &out->aGain,     &out->aFunction, &out->rawB,
                              &out->b,    &out->bGain, &out->bFunction, &out->cOperator, &out->cFunction};
        for (std::size_t i = 0; i < std::size(values); ++i) *values[i] = k7::Word(f, 261 + 4 * i);
    }
    return 0;
}

int16_t CK7AppLayer::ReadCompRefLog(K7CompRefLog* out) {
    K7Frame f = Request(kClassE, 9).Reply(30).Frame();
    const int16_t rc = SendFrame(f);
    if (rc != 0) return rc;
    if (!k7::EchoMatches(f)) return host::kErrInvalidProtocol;
    if (out) {
        out->parameterA = static_cast<int16_t>(k7::Half(f, 257));
        out->parameterB = static_cast<int16_t>(k7::Half(f, 259));
        // As in ReadCompRefCalcs, the order follows the reply; six values make its length 2 + 4 +
        // 24 = 30.
        uint32_t* values[] = {&out->maximum, &out->maximumALog, &out->maximumBLog,
                              &out->minimum, &out->minimumALog, &out->minimumBLog};
        for (std::size_t i = 0; i < std::size(values); ++i) *values[i] = k7::Word(f, 261 + 4 * i);
    }
    return 0;
}

// The reply is nothing but the echoed class and command, so the echo check is the only
// confirmation of the reset.
int16_t CK7AppLayer::ResetCompRefLog() {
    K7Frame f = Request(kClassE, 10).Reply(2).Frame();
    const int16_t rc = SendFrame(f);
    if (rc != 0) return rc;
    return k7::EchoMatches(f) ? 0 : host::kErrInvalidProtocol;
}

int16_t CK7AppLayer::ReadPLCStatus(uint32_t* status) {
    K7Frame f = Request(kClassE, 13).Reply(6).Frame();
    const int16_t rc = SendFrame(f);
    if (rc != 0) return rc;
    if (status) *status = k7::Word(f, 257);
    return k7::EchoMatches(f) ? 0 : host::kErrInvalidProtocol;
}

int16_t CK7AppLayer::ReadPLCTaskStatus(uint16_t task, int16_t* status) {
    K7Frame f = Request(kClassE, 14).Half(task).Reply(6).Frame();
    const int16_t rc = SendFrame(f);
    if (rc != 0) return rc;
    // The task number comes first in the reply, which moves the status to 259. It is stored before
    // the echo check, as in ReadPLCStatus.
    if (status) *status = static_cast<int16_t>(k7::Half(f, 259));
    return k7::EchoMatches(f) ? 0 : host::kErrInvalidProtocol;
}

}  // namespace vm::vorn
