/*
 * Presents a Modbus drive through the controller interface, handing device, log and frame calls to
 * one transport that the constructors set up as a serial link, a USB link or a supplied data link.
 * A packet arrives as a byte array, becomes a K7 frame, goes through transmitFrame() and is copied
 * back over the same array. An exchange runs under this controller's hold and a process-wide
 * mutex, and some failures trigger a second read that fetches the drive's own error code.
 */
#include "v5VXLServer/links/ModbusController.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "common/host/ByteOrder.h"
#include "common/host/HostErrors.h"
#include "platform/com/Variant.h"

namespace vm::vxl {

namespace modbus_link_detail {

// One Modbus exchange at a time in the process: a second one waits for the first.
std::mutex& ModbusExchangeMark() {
    // Built on the first call, which C++ makes thread-safe, so callers depend on no start-up
    // order.
    static std::mutex mark;
    return mark;
}

std::string WithoutBackslashes(std::string text) {
    // remove() only moves the kept characters forward; erase() then cuts off the leftover tail.
    text.erase(std::remove(text.begin(), text.end(), '\\'), text.end());
    return text;
}

bool ReplacedByErrorRegister(int16_t code) {
    return (code >= 1180 && code <= 1183) || code == kErrModbusBusy;
}

}  // namespace modbus_link_detail

using namespace modbus_link_detail;

CModbusController::CModbusController(int16_t node, int16_t port, int32_t baudRate, bool open)
    : m_sync(std::make_unique<CTVXSync>(std::to_string(node))) {
    m_transport.createSerialLink(node, port, baudRate, open);
}

CModbusController::CModbusController(const std::string& linkName)
    : m_sync(std::make_unique<CTVXSync>(WithoutBackslashes(linkName))), m_strLinkName(linkName) {
    m_transport.createUSBLink(linkName);
}

CModbusController::CModbusController(std::unique_ptr<CDataLinkLayerModbus> dataLink, const std::string& key)
    : m_sync(std::make_unique<CTVXSync>(key)) {
    m_transport.setDataLink(std::move(dataLink));
}

CModbusController::~CModbusController() = default;

CSynchronisation* CModbusController::getSync() { return m_sync.get(); }

int16_t CModbusController::transmitICMModbus(VARIANT* packet) {
    // The server has checked the record: a one-dimensional array of 533 bytes.
    if (!packet || !packet->parray || !packet->parray->pvData) return kErrInternal;
    auto* bytes = static_cast<uint8_t*>(packet->parray->pvData);
    vorn::K7Frame frame;
    std::memcpy(frame.bytes, bytes, vorn::K7Frame::kBytes);
    const int16_t rc = transmitFrame(&frame);
    // The frame goes back even when rc is an error, so the array shows the state the exchange
    // left.
    std::memcpy(bytes, frame.bytes, vorn::K7Frame::kBytes);
    return rc;
}

int16_t CModbusController::transmitFrame(vorn::K7Frame* frame) {
    CTakeICM hold(this);
    // Stays locked through the second transact() below, so no other exchange can come between a
    // failure and the reading of its cause.
    std::lock_guard<std::mutex> busy(ModbusExchangeMark());
    int16_t r = m_transport.transact(frame);
    if (ReplacedByErrorRegister(r)) {
        vorn::K7Frame read;
        // Modbus function 3, the register address high byte first, then a count of two registers.
        // The expected reply is six bytes: function, byte count and four of data.
        const uint8_t request[] = {3, static_cast<uint8_t>(kK7ErrorRegister >> 8),
                                   static_cast<uint8_t>(kK7ErrorRegister & 0xFF), 0, 2};
        std::memcpy(read.bytes, request, sizeof request);
        vorn::K7FrameFields fields;
        fields.requestLength = sizeof request;
        fields.maxReplyLength = 6;
        fields.minReplyLength = 6;
        vorn::EncodeK7FrameFields(fields, read);
        // The drive's own code says more than the exception; a register that reads 0 says nothing.
        if (m_transport.transact(&read) == 0) {
            // Skips the function and byte count to reach the first register: a reply of 03 04 04
            // A0 00 00 gives 0x04A0, so 1184 replaces the first code.
            const uint16_t value = host::GetHalfBE(read.bytes + vorn::K7Frame::kReply + 2);
            if (value != 0) r = static_cast<int16_t>(value);
        }
    }
    return r;
}

void CModbusController::attachServer(Cv5VornServer*) {}

int16_t CModbusController::getControllerType(int16_t* type) {
    if (type) *type = kK7Platform;
    return 0;
}
int16_t CModbusController::getPlatform(int32_t* platform) {
    if (platform) *platform = kK7Platform;
    return 0;
}
int16_t CModbusController::doDeviceClose() { return m_transport.closeDevice(); }
int16_t CModbusController::getDeviceOpen(BOOL32* open) {
    BOOL32 value = 0;
    const int16_t rc = m_transport.isOpen(&value);
    // Written only on success and reduced to 1 or 0; on failure the caller's variable keeps its
    // value.
    if (rc == 0 && open) *open = value ? 1 : 0;
    return rc;
}
int16_t CModbusController::doDeviceOpen() { return m_transport.openDevice(); }
int16_t CModbusController::getICMChannel(int16_t* channel) { return m_transport.getChannel(channel); }
int16_t CModbusController::getLogFilename(std::string& name) { return m_transport.getLogFilename(name); }
int16_t CModbusController::getLogRXEnabled(BOOL32* on) { return m_transport.getLogRXEnabled(on); }
int16_t CModbusController::getLogTXEnabled(BOOL32* on) { return m_transport.getLogTXEnabled(on); }
int16_t CModbusController::setLogFilename(const char* name) { return m_transport.setLogFilename(name); }
int16_t CModbusController::setLogRXEnabled(BOOL32 on) { return m_transport.setLogRXEnabled(on); }
int16_t CModbusController::setLogTXEnabled(BOOL32 on) { return m_transport.setLogTXEnabled(on); }

int16_t CModbusController::setNodeNumber(int16_t node) {
    // Modbus addresses single devices as 1 to 247 and uses 0 for broadcast; a refused node never
    // reaches the transport.
    if (node < 0 || node > 247) return kErrModbusNodeAddress;
    return m_transport.setSlaveAddress(node);
}

int16_t CModbusController::getPortSpeed(int32_t* speed) { return m_transport.getPortSpeed(speed); }
void CModbusController::installUSBDeviceChangedHandler(int32_t window, int32_t* notification) {
    m_transport.registerDeviceNotification(window, notification);
}
int16_t CModbusController::getUSBDriverVersion(std::string& version) { return m_transport.getDriverVersion(version); }
int16_t CModbusController::getUSBLinkName(std::string& name) {
    // Only the USB constructor stores a link name; the call returns 0 whatever the link.
    name = m_strLinkName;
    return 0;
}

}  // namespace vm::vxl
