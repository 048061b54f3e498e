/*
 * Turns drive parameter calls into small byte packets and exchanges them with the controller over
 * the serial port. A request is a command code, a second byte (count minus one for parameter
 * requests), then 16-bit words, low byte first; a reply is a 16-bit status word followed by the
 * values. Reads pass through readRequest and writes through writeRequest, which repeats a write
 * while the drive is busy; these and the short queries all end in transportTransaction, which uses
 * the port. ICM requests take another path and are handed to the server object.
 */
#include "v5VXLServer/links/DSPControllerHost.h"

#include <algorithm>
#include <cstring>

#include "common/host/ByteOrder.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"
#include "platform/sys/Clock.h"
#include "v5VXLServer/server/ServerForwarding.h"

namespace vm::vxl {

namespace dsp_detail {

// The first byte of a request. A run names one start address for all its values; a listed request
// carries an address for each value.
constexpr uint8_t kReadRun = 0;
constexpr uint8_t kReadListed = 1;
constexpr uint8_t kWriteRun = 3;
constexpr uint8_t kWriteListed = 4;
constexpr uint8_t kQueryPlatform = 6;
constexpr uint8_t kQueryBuild = 7;
constexpr uint8_t kQueryChannel = 8;
constexpr int32_t kTerminalSimulated = 0x10000;
constexpr size_t kStatusBytes = 2;
constexpr uint16_t kStatusBusy = 0x0008;
constexpr uint16_t kStatusCommsError = 0x0007;
constexpr int kMaxValues = 256;  // the count travels as count - 1 in one byte

// Used for queries and reads, where busy is tested first: 0x0009 answers kErrEEPROMAccess here,
// while writeRequest answers kErrSerialCommunication for the same word.
int16_t StatusResult(uint16_t status) {
    if (status & kStatusBusy) return kErrEEPROMAccess;
    if (status & kStatusCommsError) return kErrSerialCommunication;
    return 0;
}

// The cast to unsigned keeps the shift free of sign bits: -2 is 0xFFFE and goes out as FE FF.
void PutHalf(std::vector<uint8_t>& bytes, int16_t value) {
    bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(value) & 0xFF));
    bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(value) >> 8));
}

// The values of a VT_I2 vector; false when it is none or empty.
bool ValuesOf(const VARIANT& v, std::vector<int16_t>& values) {
    // The type must match exactly, so an array passed by reference (VT_BYREF) or of another
    // element type is refused.
    if (v.vt != (VT_ARRAY | VT_I2) || !v.parray || !v.parray->pvData) return false;
    const ULONG n = com::SafeArrayTotalCount(v.parray);
    const auto* p = static_cast<const int16_t*>(v.parray->pvData);
    values.assign(p, p + n);
    return !values.empty();
}

// Fills the array the caller already supplies and allocates none. The smaller count decides: 4
// values into an array of 3 copy 3, and 2 values leave its third element as it was. Without a
// fitting array nothing is copied and no error is raised.
void CopyOut(const std::vector<int16_t>& values, VARIANT* out) {
    if (!out || out->vt != (VT_ARRAY | VT_I2) || !out->parray || !out->parray->pvData) return;
    const ULONG n = std::min<ULONG>(com::SafeArrayTotalCount(out->parray), static_cast<ULONG>(values.size()));
    std::memcpy(out->parray->pvData, values.data(), n * sizeof(int16_t));
}

}  // namespace dsp_detail

using namespace dsp_detail;

CDSPControllerHost::CDSPControllerHost(int16_t node, int16_t port, int32_t baudRate, bool open, int16_t openMode)
    : Cv5SerialController(kDSPControllerType, node, port, baudRate, open, 0, openMode) {}

CDSPControllerHost::~CDSPControllerHost() = default;

int16_t CDSPControllerHost::transmitICMCommand(ICMFrontStruct* request, int32_t broadcast) {
    return ForwardICMToServer(GetServer(), request, broadcast);
}

int16_t CDSPControllerHost::getControllerType(int16_t* type) {
    if (type) *type = kDSPControllerType;
    return 0;
}

int16_t CDSPControllerHost::doDeviceOpen() {
    return m_pPort ? m_pPort->OpenPort(Cv5ZelvaneSerialPort::kModeDSP) : kErrInternal;
}

// The requested mode is ignored; handshake 0 is set whatever the caller asks for.
int16_t CDSPControllerHost::setSerialHandshakeMode(int16_t) { return m_pPort ? m_pPort->SetHandshake(0) : kErrInternal; }

// A character for any other terminal is dropped, and the call still answers 0.
int16_t CDSPControllerHost::SimulateTerminalChar(int32_t terminal, uint8_t character) {
    if (terminal == kTerminalSimulated && m_pPort) m_pPort->SimulateReceived(character);
    return 0;
}

// The answer is stored before the status is judged, and is left alone when the reply holds only a
// status word. Callers therefore preset it to 0 and use it only when the result is 0.
int16_t CDSPControllerHost::query(uint8_t code, int16_t* answer) {
    ByteBuffer packet(2);
    packet[0] = code;
    packet[1] = 0;
    ByteBuffer reply;
    const int16_t rc = transportTransaction(packet, reply, 0, 0, 0);
    if (rc != 0) return rc;
    if (reply.GetCount() < kStatusBytes) return kErrInternal;
    if (answer && reply.GetCount() >= kStatusBytes + 2) *answer = static_cast<int16_t>(host::GetHalfLE(reply.GetData() + 2));
    return StatusResult(host::GetHalfLE(reply.GetData()));
}

int16_t CDSPControllerHost::getPlatform(int32_t* platform) {
    int16_t value = 0;
    int16_t rc = query(kQueryPlatform, &value);
    // Any failed query, a busy status included, falls back to reading the same fact as a drive
    // parameter.
    if (rc != 0) rc = getDriveParameter(kDSPPlatformParameter, &value, 0, 0);
    // Going through uint16_t keeps large values positive: 0x8001 becomes 32769, not -32767.
    if (rc == 0 && platform) *platform = static_cast<uint16_t>(value);
    return rc;
}

int16_t CDSPControllerHost::getFirmwareBuildNumber(int32_t* build) {
    int16_t value = 0;
    int16_t rc = query(kQueryBuild, &value);
    if (rc != 0) rc = getDriveParameter(kDSPBuildParameter, &value, 0, 0);
    if (rc == 0 && build) *build = static_cast<uint16_t>(value);
    return rc;
}

int16_t CDSPControllerHost::getICMChannel(int16_t* channel) {
    int16_t value = 0;
    const int16_t rc = query(kQueryChannel, &value);
    if (rc == 0 && channel) *channel = value;
    return rc;
}

// Sent with noResponse set, so writeRequest returns after one exchange without reading a status; 0
// says only that the transport reported no error.
int16_t CDSPControllerHost::doProcessorReset(int16_t) { return setDriveParameter(kDSPResetParameter, kDSPResetCode, 0, 1); }

// The size of values on entry is the number of values wanted. A shorter reply leaves the remaining
// elements at the caller's zeros and is not an error.
int16_t CDSPControllerHost::readRequest(const std::vector<uint8_t>& request, std::vector<int16_t>& values,
                                        bool broadcast, bool noResponse) {
    ByteBuffer packet(static_cast<uint32_t>(request.size()));
    std::memcpy(packet.GetData(), request.data(), request.size());
    ByteBuffer reply;
    const int16_t rc = transportTransaction(packet, reply, 0, noResponse ? 1 : 0, broadcast ? 1 : 0);
    if (noResponse || rc != 0) return rc;
    if (reply.GetCount() < kStatusBytes + 2) return kErrInternal;
    // A 10-byte reply gives (10 - 2) / 2 = 4 values; an odd last byte is dropped.
    const size_t available = (reply.GetCount() - kStatusBytes) / 2;
    for (size_t i = 0; i < std::min(available, values.size()); ++i)
        values[i] = static_cast<int16_t>(host::GetHalfLE(reply.GetData() + kStatusBytes + 2 * i));
    return StatusResult(host::GetHalfLE(reply.GetData()));
}

// A drive that is busy writing its EEPROM sets bit 3: the write goes again after a pause, five
// tries in all.
int16_t CDSPControllerHost::writeRequest(const std::vector<uint8_t>& request, bool broadcast, bool noResponse) {
    for (int attempt = 0; attempt < kDSPWriteTries; ++attempt) {
        // The pause comes only between tries, so the first goes out at once.
        if (attempt > 0) sys::SleepMs(kDSPBusyWaitMs);
        // transportTransaction takes the packet by non-const reference, so each try gets a fresh
        // copy of the request.
        ByteBuffer packet(static_cast<uint32_t>(request.size()));
        std::memcpy(packet.GetData(), request.data(), request.size());
        ByteBuffer reply;
        const int16_t rc = transportTransaction(packet, reply, 0, noResponse ? 1 : 0, broadcast ? 1 : 0);
        // Only a busy status leads to another try; a transport error ends the write at once.
        if (noResponse || rc != 0) return rc;
        if (reply.GetCount() < kStatusBytes) return kErrInternal;
        const uint16_t status = host::GetHalfLE(reply.GetData());
        if (status & kStatusCommsError) return kErrSerialCommunication;
        if (!(status & kStatusBusy)) return 0;
    }
    return kErrEEPROMAccess;
}

// A single read is a run with count byte 0, meaning one value: address 0x0102 goes out as 00 00 02
// 01.
int16_t CDSPControllerHost::getDriveParameter(int16_t address, int16_t* value, BOOL32 broadcast, BOOL32 noResponse) {
    std::vector<int16_t> values(1, 0);
    std::vector<uint8_t> request{kReadRun, 0};
    PutHalf(request, address);
    const int16_t rc = readRequest(request, values, broadcast != 0, noResponse != 0);
    if (rc == 0 && value) *value = values[0];
    return rc;
}

// Address 5 with value -2 goes out as 03 00 05 00 FE FF.
int16_t CDSPControllerHost::setDriveParameter(int16_t address, int16_t value, BOOL32 broadcast, BOOL32 noResponse) {
    std::vector<uint8_t> request{kWriteRun, 0};
    PutHalf(request, address);
    PutHalf(request, value);
    return writeRequest(request, broadcast != 0, noResponse != 0);
}

int16_t CDSPControllerHost::getDriveArrayParameter(int16_t address, int16_t count, VARIANT* values, BOOL32 broadcast,
                                                   BOOL32 noResponse) {
    // The range keeps count - 1 within one byte: 1 travels as 0 and 256 as 255.
    if (count < 1 || count > kMaxValues) return kErrArraySize;
    std::vector<int16_t> read(static_cast<size_t>(count), 0);
    std::vector<uint8_t> request{kReadRun, static_cast<uint8_t>(count - 1)};
    PutHalf(request, address);
    const int16_t rc = readRequest(request, read, broadcast != 0, noResponse != 0);
    if (rc == 0) CopyOut(read, values);
    return rc;
}

int16_t CDSPControllerHost::setDriveArrayParameter(int16_t address, const VARIANT& values, BOOL32 broadcast,
                                                   BOOL32 noResponse) {
    std::vector<int16_t> v;
    // ValuesOf refuses an empty array, so size() - 1 below cannot wrap around.
    if (!ValuesOf(values, v) || v.size() > kMaxValues) return kErrArraySize;
    std::vector<uint8_t> request{kWriteRun, static_cast<uint8_t>(v.size() - 1)};
    PutHalf(request, address);
    for (int16_t value : v) PutHalf(request, value);
    return writeRequest(request, broadcast != 0, noResponse != 0);
}

// Values are matched to addresses by position: the first value in the reply belongs to the first
// address listed.
int16_t CDSPControllerHost::getDriveRandomArrayParameter(const VARIANT& addresses, VARIANT* values, BOOL32 broadcast,
                                                         BOOL32 noResponse) {
    std::vector<int16_t> a;
    if (!ValuesOf(addresses, a) || a.size() > kMaxValues) return kErrArraySize;
    std::vector<int16_t> read(a.size(), 0);
    std::vector<uint8_t> request{kReadListed, static_cast<uint8_t>(a.size() - 1)};
    for (int16_t address : a) PutHalf(request, address);
    const int16_t rc = readRequest(request, read, broadcast != 0, noResponse != 0);
    if (rc == 0) CopyOut(read, values);
    return rc;
}

int16_t CDSPControllerHost::setDriveRandomArrayParameter(const VARIANT& addresses, const VARIANT& values,
                                                         BOOL32 broadcast, BOOL32 noResponse) {
    std::vector<int16_t> a, v;
    // Surplus values are allowed and ignored: 3 addresses with 5 values send 3 pairs. Fewer values
    // than addresses are refused, which keeps v[i] in range in the loop below.
    if (!ValuesOf(addresses, a) || !ValuesOf(values, v) || a.size() > kMaxValues || v.size() < a.size())
        return kErrArraySize;
    std::vector<uint8_t> request{kWriteListed, static_cast<uint8_t>(a.size() - 1)};
    for (size_t i = 0; i < a.size(); ++i) {
        PutHalf(request, a[i]);
        PutHalf(request, v[i]);
    }
    return writeRequest(request, broadcast != 0, noResponse != 0);
}

int16_t CDSPControllerHost::transportTransaction(ByteBuffer& packet, ByteBuffer& reply, uint32_t timeoutMs,
                                                 uint8_t noReply, int32_t broadcast) {
    if (!m_pPort) return kErrInternal;
    // The hold lives until the function returns, so it spans the whole exchange.
    CTakeSerial hold(this);
    std::vector<uint8_t> raw;
    const int16_t rc = m_pPort->stuffedExchange(static_cast<uint8_t>(m_nNodeNumber), packet.GetData(),
                                                packet.GetCount(), raw, timeoutMs, noReply != 0, broadcast != 0);
    // Without an expected reply, or after an error, the caller's reply buffer stays untouched.
    if (rc != 0 || noReply || broadcast) return rc;
    reply.Resize(static_cast<uint32_t>(raw.size()));
    // An empty answer still returns 0 with an empty reply, which is why callers check the length
    // before reading the status.
    if (!raw.empty()) std::memcpy(reply.GetData(), raw.data(), raw.size());
    return 0;
}

}  // namespace vm::vxl
