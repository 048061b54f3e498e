/*
 * Carries Modbus exchanges over a serial port taken from a shared port array. The constructor
 * acquires the port by number and can open it in Modbus mode; transact runs one exchange on it,
 * and release hands it back. Everything turns on m_pPort: while it is null, exchanges, opening and
 * the speed query answer kErrSerialNotOpen. Trace settings go to the port's log while there is a
 * port and to the link's own log otherwise.
 */
#include "v5VXLServer/links/DataLinkLayerModbusSerial.h"

#include "v5VXLServer/links/SerialTransportLayer.h"

namespace vm::vxl {

namespace {
// Bit 0 of the port's option word: the drives' lines use the hardware handshake.
constexpr int16_t kModbusPortOption = 1;
}  // namespace

// If no port can be acquired, the object still exists but has no port, and the address is not
// stored. The result of OpenPort is not kept, so isOpen is the way to learn whether the port
// opened.
CDataLinkLayerModbusSerial::CDataLinkLayerModbusSerial(int16_t address, int16_t port, int32_t baudRate, bool open)
    : m_nPortNumber(port) {
    m_pPort = AcquireSerialPort(port, static_cast<uint32_t>(baudRate), kModbusPortOption);
    if (!m_pPort) return;
    m_nSlaveAddress = address;
    if (open) m_pPort->OpenPort(Cv5ZelvaneSerialPort::kModeModbus);
}

CDataLinkLayerModbusSerial::~CDataLinkLayerModbusSerial() { release(); }

CSynchronisation* CDataLinkLayerModbusSerial::getSync() { return m_pPort ? &m_pPort->GetSerialSync() : nullptr; }

// May be called more than once: m_pPort is cleared on the first call, so the destructor's call
// after an earlier release returns at once and the array gets one release for one acquire.
void CDataLinkLayerModbusSerial::release() {
    if (!m_pPort) return;
    m_pPort = nullptr;
    SerialPortArray().release(m_nPortNumber);
}

int16_t CDataLinkLayerModbusSerial::transact(vorn::K7Frame* frame) {
    if (!m_pPort) return kErrSerialNotOpen;
    if (!frame) return kErrInternal;
    CTakeSerial hold(this);
    // The hold above lasts until this returns, so it covers the whole exchange. Only the low 8
    // bits of the slave address are passed on.
    return m_pPort->modbusExchange(*frame, static_cast<uint8_t>(m_nSlaveAddress));
}

int16_t CDataLinkLayerModbusSerial::getChannel(int16_t* channel) {
    if (channel) *channel = kModbusChannelSerial;
    return 0;
}

// Closes the port but keeps it acquired, so openDevice can open it again; only release gives it
// up.
int16_t CDataLinkLayerModbusSerial::closeDevice() {
    if (m_pPort && m_pPort->IsOpen()) m_pPort->ClosePort();
    return 0;
}

int16_t CDataLinkLayerModbusSerial::openDevice() {
    return m_pPort ? m_pPort->OpenPort(Cv5ZelvaneSerialPort::kModeModbus) : kErrSerialNotOpen;
}

int16_t CDataLinkLayerModbusSerial::isOpen(BOOL32* open) {
    if (open) *open = m_pPort && m_pPort->IsOpen() ? 1 : 0;
    return 0;
}

int16_t CDataLinkLayerModbusSerial::getDriverVersion(std::string&) { return kErrNotOnPlatform; }

int16_t CDataLinkLayerModbusSerial::getPortSpeed(int32_t* baud) {
    if (!m_pPort) return kErrSerialNotOpen;
    if (baud) *baud = static_cast<int32_t>(m_pPort->GetBaudRate());
    return 0;
}

void CDataLinkLayerModbusSerial::registerDeviceNotification(int32_t, int32_t*) {}

int16_t CDataLinkLayerModbusSerial::setSlaveAddress(int16_t address) {
    m_nSlaveAddress = address;
    return 0;
}

// The port is itself a CLogFile. Settings made while m_pPort is set stay in the port's log and do
// not carry over to log() after release.
CLogFile& CDataLinkLayerModbusSerial::trace() { return m_pPort ? static_cast<CLogFile&>(*m_pPort) : log(); }

int16_t CDataLinkLayerModbusSerial::getLogFilename(std::string& name) { return trace().getLogFilename(name); }
int16_t CDataLinkLayerModbusSerial::getLogRXEnabled(BOOL32* on) {
    uint8_t value = 0;
    const int16_t rc = trace().getLogRXEnabled(&value);
    if (on) *on = value;
    return rc;
}
int16_t CDataLinkLayerModbusSerial::getLogTXEnabled(BOOL32* on) {
    uint8_t value = 0;
    const int16_t rc = trace().getLogTXEnabled(&value);
    if (on) *on = value;
    return rc;
}
int16_t CDataLinkLayerModbusSerial::setLogFilename(const char* name) { return trace().setLogFilename(name); }
int16_t CDataLinkLayerModbusSerial::setLogRXEnabled(BOOL32 on) { return trace().setLogRXEnabled(on ? 1 : 0); }
int16_t CDataLinkLayerModbusSerial::setLogTXEnabled(BOOL32 on) { return trace().setLogTXEnabled(on ? 1 : 0); }

}  // namespace vm::vxl
