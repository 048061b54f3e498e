/*
 * Opens a serial device in one of several modes and moves bytes between it and the callers. In the
 * controller and DSP modes a receive thread reads the device, offers each byte to the hook and
 * puts what the hook leaves into a ring; an event tells the owner, and ReadChar empties the ring.
 * Modbus mode has no thread, and ReadDirect reads the device itself. Locks are taken in the order
 * m_openLock, m_writeMutex, m_readMutex, m_eventLock. The device is replaced only under both
 * mutexes, after the receive thread has been joined.
 */
#include "v5VXLServer/links/ZelvaneSerialPort.h"

#include <algorithm>

#include "common/host/HostErrors.h"
#include "v5VXLServer/links/LinkTypes.h"

namespace vm::vxl {

namespace serial_port_detail {

// Mode 2's fixed time-outs.
constexpr uint32_t kModbusReadTotalMs = 306;
constexpr uint32_t kModbusWriteTotalMs = 256;
// A receive thread whose device reports a hang-up or an error looks again after this pause (or at
// once when the port is closed).
constexpr uint32_t kReceiveRetryMs = 50;

// Reads return at once with what is there; writes take `multiplier` ms per byte, and 1 ms in all
// when the multiplier is 0 (`zeroMeansOne`) or no limit (the open's setting).
sys::Timeouts OverlappedTimeouts(int32_t multiplier, bool zeroMeansOne) {
    sys::Timeouts t;
    t.writeTotalMultiplier = static_cast<uint32_t>(multiplier);
    // Write passes new limits on only when the multiplier changes, so a Write with the multiplier
    // the port was opened with keeps the open's limits.
    t.writeTotalConstant = zeroMeansOne && multiplier == 0 ? 1 : 0;
    return t;
}

sys::Timeouts ModbusTimeouts(uint32_t baud) {
    sys::Timeouts t;
    t.readInterval = Cv5ZelvaneSerialPort::ModbusReadIntervalMs(baud);
    t.readTotalConstant = kModbusReadTotalMs;
    t.writeTotalConstant = kModbusWriteTotalMs;
    return t;
}

sys::LineSettings SettingsFor(int32_t mode, uint32_t baud, int16_t option) {
    sys::LineSettings line;
    line.baud = baud;
    line.dataBits = 8;
    line.parity = sys::Parity::None;
    line.stopBits = mode == Cv5ZelvaneSerialPort::kModeDSP ? sys::StopBits::Two : sys::StopBits::One;
    // The option counts in controller mode alone; the other modes run without CTS flow control
    // whatever it says.
    line.ctsFlow = mode == Cv5ZelvaneSerialPort::kModeController && (option & Cv5ZelvaneSerialPort::kHardwareHandshake);
    return line;
}

// The modem lines of the mode. A device without them (a pseudo-terminal) refuses the change,
// which is not a failure.
void SetModemLines(sys::SerialPort& device, int32_t mode, int16_t option) {
    switch (mode) {
        case Cv5ZelvaneSerialPort::kModeController:
            // With hardware handshake the driver moves RTS; without it RTS is held on.
            if ((option & Cv5ZelvaneSerialPort::kHardwareHandshake) == 0) device.SetRts(true);
            break;
        case Cv5ZelvaneSerialPort::kModeDSP:
            device.SetDtr(false);
            device.SetRts(false);
            break;
        default:
            device.SetDtr(true);
            device.SetRts(true);
            break;
    }
}

}  // namespace serial_port_detail

Cv5ZelvaneSerialPort::Cv5ZelvaneSerialPort(int16_t port, uint32_t baudRate, int16_t option, ReceiveHook hook)
    : m_nPort(port), m_nBaudRate(baudRate), m_nOption(option), m_hook(std::move(hook)) {}

Cv5ZelvaneSerialPort::~Cv5ZelvaneSerialPort() { ClosePort(); }

// Rounds 192000 / baud up to whole milliseconds: 9600 baud gives 20, 19200 gives 10, and 115200
// gives 2 rather than 1. Rounding up keeps the interval from reaching 0 at fast rates; 230400
// still gives 1.
uint32_t Cv5ZelvaneSerialPort::ModbusReadIntervalMs(uint32_t baudRate) {
    if (baudRate == 0) return 0;
    return (9600u * 20u + baudRate - 1) / baudRate;
}

bool Cv5ZelvaneSerialPort::IsOpen() const { return m_bOpen; }

// Opening again in the same mode changes nothing. For another mode the port is closed first and
// only then is the mode checked, so a mode out of range leaves the port closed.
int16_t Cv5ZelvaneSerialPort::OpenPort(int32_t mode) {
    std::lock_guard<std::mutex> open(m_openLock);
    if (m_bOpen && mode == m_nMode) return 0;
    if (m_bOpen) {
        stopReceiveThread();
        // These guards must end with the block: the same mutexes are locked again below, and a
        // std::mutex must not be locked twice by one thread.
        std::lock_guard<std::mutex> write(m_writeMutex);
        std::lock_guard<std::mutex> read(m_readMutex);
        closeDeviceLocked();
    }
    if (mode < kModeController || mode > kModeModbus) return kErrInternal;
    std::lock_guard<std::mutex> write(m_writeMutex);
    std::lock_guard<std::mutex> read(m_readMutex);
    return openLocked(mode);
}

// The caller holds m_openLock and both mutexes, and the port is closed. On failure the port is
// closed again when this returns.
int16_t Cv5ZelvaneSerialPort::openLocked(int32_t mode) {
    const auto path = sys::SerialDevicePath(m_nPort);
    if (path.empty()) return kErrPortNotOpened;
    const sys::Timeouts timeouts = mode == kModeModbus
                                       ? serial_port_detail::ModbusTimeouts(m_nBaudRate)
                                       : serial_port_detail::OverlappedTimeouts(m_nWriteMultiplier, false);
    // A device that refuses the line settings is closed again: the port is either open and
    // configured or closed.
    m_device = sys::SerialPort::Open(path, serial_port_detail::SettingsFor(mode, m_nBaudRate, m_nOption), timeouts);
    if (!m_device) return kErrPortNotOpened;
    serial_port_detail::SetModemLines(*m_device, mode, m_nOption);
    m_nMode = mode;
    m_bOpen = true;
    // ReadDirect takes the bytes straight from the device in this mode; a receive thread would
    // compete with it for them.
    if (mode == kModeModbus) return 0;
    // The last stop left both the flag and the event set. Unless they are cleared before the
    // start, the new thread would leave its loop at once.
    m_bStop = false;
    m_stopped.Reset();
    m_receiveThread = std::make_unique<sys::Thread>();
    // The thread works on a plain pointer, which stays valid because the thread is joined before
    // m_device is reset.
    sys::SerialPort* device = m_device.get();
    if (!m_receiveThread->Start(
            "COM" + std::to_string(m_nPort) + " receive", [this, device] { receiveThread(device); },
            sys::Priority::TimeCritical)) {
        m_receiveThread.reset();
        closeDeviceLocked();
        return kErrPortNotOpened;
    }
    return 0;
}

// Closing a closed port succeeds, so the destructor may call this in any state.
int16_t Cv5ZelvaneSerialPort::ClosePort() {
    std::lock_guard<std::mutex> open(m_openLock);
    if (!m_bOpen) return 0;
    stopReceiveThread();
    std::lock_guard<std::mutex> write(m_writeMutex);
    std::lock_guard<std::mutex> read(m_readMutex);
    closeDeviceLocked();
    return 0;
}

// Called with m_openLock held and before the device goes, since it still needs m_device. The flag
// is set first, so that the thread finds it once the event ends a retry pause or CancelWait ends
// an unlimited wait. The hook runs on the thread joined here, so it must not open or close the
// port.
void Cv5ZelvaneSerialPort::stopReceiveThread() {
    if (!m_receiveThread) return;
    m_bStop = true;
    m_stopped.Set();
    m_device->CancelWait();
    m_receiveThread->Join();
    m_receiveThread.reset();
}

// The caller holds both mutexes and has stopped the receive thread. Bytes not yet read from the
// ring are dropped.
void Cv5ZelvaneSerialPort::closeDeviceLocked() {
    m_receiveRing.Wake();
    m_receiveRing.Clear();
    if (m_device) m_device->SetRts(false);
    m_device.reset();
    m_bOpen = false;
    m_nMode = -1;
}

// Reads until the device has nothing more, and only then waits without limit. If the wait reports
// input and the next read gives 0 bytes, `readable` is still true and the thread pauses instead of
// waiting again.
void Cv5ZelvaneSerialPort::receiveThread(sys::SerialPort* device) {
    uint8_t buffer[256];
    bool readable = false;
    while (!m_bStop) {
        const long n = device->ReadAvailable(buffer, sizeof buffer);
        if (n > 0) {
            for (long i = 0; i < n; ++i) deliverByte(buffer[i]);
            readable = false;
            continue;
        }
        // A device that reports input but gives none (a hang-up) or fails is looked at again
        // after a pause, so the thread never spins.
        if (n < 0 || readable) {
            m_stopped.Wait(serial_port_detail::kReceiveRetryMs);
            readable = false;
            continue;
        }
        const sys::WaitResult w = device->WaitReadable(sys::kInfinite);
        readable = w == sys::WaitResult::Readable;
        if (w == sys::WaitResult::Failed || w == sys::WaitResult::HungUp) {
            m_stopped.Wait(serial_port_detail::kReceiveRetryMs);
        }
    }
}

// A byte the hook accepts goes no further: it is neither traced nor put in the ring. A byte the
// ring does not take signals nothing.
void Cv5ZelvaneSerialPort::deliverByte(uint8_t byte) {
    if (m_hook && m_hook(byte)) return;
    uint8_t traceReceived = 0;
    getLogRXEnabled(&traceReceived);
    if (traceReceived) traceChar(byte, 1, 0, 1);
    // While a link holds the serial lock the owner is not told; giving the lock back tells it.
    if (m_receiveRing.Put(byte) && m_sync.GetSerialLockCount() == 0) signalReceiveEventIfWaiting();
}

void Cv5ZelvaneSerialPort::signalReceiveEventIfWaiting() {
    // ReadChar resets the event under the same lock, so testing the ring and setting the event
    // cannot fall in the middle of that reset.
    std::lock_guard<std::mutex> hold(m_eventLock);
    if (m_receiveEvent && !m_receiveRing.IsEmpty()) m_receiveEvent->Set();
}

void Cv5ZelvaneSerialPort::serialLockReleased() {
    // When the lock was taken twice, giving it back once leaves the count at 1 and the owner is
    // not told yet.
    if (m_sync.GetSerialLockCount() == 0) signalReceiveEventIfWaiting();
}

int16_t Cv5ZelvaneSerialPort::SetReceiveEvent(std::shared_ptr<sys::Event> event) {
    {
        // The lock is let go before signalReceiveEventIfWaiting takes it again. That call sets the
        // new event at once when bytes are already waiting.
        std::lock_guard<std::mutex> hold(m_eventLock);
        m_receiveEvent = std::move(event);
    }
    signalReceiveEventIfWaiting();
    return 0;
}

void Cv5ZelvaneSerialPort::ReleaseReceiveEvent(const sys::Event* event) {
    std::lock_guard<std::mutex> hold(m_eventLock);
    // An event registered by someone else in the meantime stays in place.
    if (m_receiveEvent.get() == event) m_receiveEvent.reset();
}

int16_t Cv5ZelvaneSerialPort::SetBaudRate(uint32_t baudRate) {
    std::lock_guard<std::mutex> open(m_openLock);
    if (m_bOpen) return kErrPortIsOpen;
    m_nBaudRate = baudRate;
    return 0;
}

int16_t Cv5ZelvaneSerialPort::SetHandshake(int16_t option) {
    std::lock_guard<std::mutex> open(m_openLock);
    // The option is stored even while the port is closed, and the next open uses it.
    m_nOption = option;
    if (!m_bOpen) return 0;
    std::lock_guard<std::mutex> write(m_writeMutex);
    std::lock_guard<std::mutex> read(m_readMutex);
    return applyLineSettingsLocked() ? 0 : kErrPortNotOpened;
}

// Needs an open port, with both mutexes held by the caller.
bool Cv5ZelvaneSerialPort::applyLineSettingsLocked() {
    if (!m_device->Configure(serial_port_detail::SettingsFor(m_nMode, m_nBaudRate, m_nOption))) return false;
    serial_port_detail::SetModemLines(*m_device, m_nMode, m_nOption);
    if (m_nMode == kModeModbus) m_device->SetTimeouts(serial_port_detail::ModbusTimeouts(m_nBaudRate));
    return true;
}

// The multiplier is kept for later writes and for the next open. `written` tells how much went out
// even on failure: of 10 bytes, 6 and then 3 give 9 with kErrTransmitFull; 6 and then an error
// give 6 with kErrSerialUnrecognised. A count of 0 succeeds without touching the device's output.
int16_t Cv5ZelvaneSerialPort::Write(const uint8_t* bytes, uint16_t count, int32_t multiplier, uint8_t traceTag,
                                    uint16_t* written) {
    if (written) *written = 0;
    std::lock_guard<std::mutex> hold(m_writeMutex);
    if (!m_bOpen) return kErrSerialNotOpen;
    if (multiplier != m_nWriteMultiplier) {
        if (multiplier < 0) return kErrParameter3;
        m_nWriteMultiplier = multiplier;
        // SetTimeouts replaces the read limits along with the write limits, so the read limits of
        // Modbus mode have to be filled in again.
        sys::Timeouts t = serial_port_detail::OverlappedTimeouts(multiplier, true);
        if (m_nMode == kModeModbus) {
            // Mode 2's reads keep their own time-outs.
            const sys::Timeouts modbus = serial_port_detail::ModbusTimeouts(m_nBaudRate);
            t.readInterval = modbus.readInterval;
            t.readTotalConstant = modbus.readTotalConstant;
        }
        m_device->SetTimeouts(t);
    }
    int16_t result = 0;
    long sent = count == 0 ? 0 : m_device->Write(bytes, count);
    if (sent < 0) {
        result = kErrSerialUnrecognised;
        sent = 0;
    } else if (sent < count) {
        // The rest once more; what does not go out then has no room.
        const long more = m_device->Write(bytes + sent, static_cast<size_t>(count - sent));
        if (more < 0) {
            result = kErrSerialUnrecognised;
        } else {
            sent += more;
            if (sent < count) result = kErrTransmitFull;
        }
    }
    if (written) *written = static_cast<uint16_t>(sent);
    uint8_t traceSent = 0;
    getLogTXEnabled(&traceSent);
    if (traceSent && sent > 0) traceBytes(bytes, static_cast<int32_t>(sent), 0, 0, traceTag);
    return result;
}

int16_t Cv5ZelvaneSerialPort::WriteChar(uint8_t character) {
    int32_t multiplier = 0;
    {
        // The lock ends before the call because Write takes m_writeMutex itself.
        std::lock_guard<std::mutex> hold(m_writeMutex);
        multiplier = m_nWriteMultiplier;
    }
    return Write(&character, 1, multiplier, 1, nullptr);
}

// Holds m_readMutex during the wait, so a close or ClearReceiveBuffer can be held up until the
// wait ends.
int16_t Cv5ZelvaneSerialPort::ReadChar(uint8_t* character, uint32_t timeoutMs) {
    std::lock_guard<std::mutex> hold(m_readMutex);
    if (!m_bOpen) return kErrSerialNotOpen;
    uint8_t c = 0;
    if (!m_receiveRing.GetWithTimeout(c, timeoutMs)) return kErrReceiveEmpty;
    if (character) *character = c;
    if (m_receiveRing.IsEmpty()) {
        std::lock_guard<std::mutex> events(m_eventLock);
        if (m_receiveEvent) {
            m_receiveEvent->Reset();
            // A character that came in between keeps the owner told.
            if (!m_receiveRing.IsEmpty()) m_receiveEvent->Set();
        }
    }
    return 0;
}

int16_t Cv5ZelvaneSerialPort::ClearReceiveBuffer() {
    std::lock_guard<std::mutex> write(m_writeMutex);
    std::lock_guard<std::mutex> read(m_readMutex);
    // The device is emptied before the ring; the other way round, the receive thread could refill
    // the ring with old bytes from the device.
    if (m_device) m_device->Purge(true, false);
    m_receiveRing.Clear();
    std::lock_guard<std::mutex> events(m_eventLock);
    if (m_receiveEvent) m_receiveEvent->Reset();
    return 0;
}

int16_t Cv5ZelvaneSerialPort::ClearTransmitBuffer() {
    // Without m_readMutex, a ReadChar that is waiting does not delay this.
    std::lock_guard<std::mutex> write(m_writeMutex);
    if (m_device) m_device->Purge(false, true);
    return 0;
}

int16_t Cv5ZelvaneSerialPort::ClearError(int32_t* errors) {
    std::lock_guard<std::mutex> write(m_writeMutex);
    std::lock_guard<std::mutex> read(m_readMutex);
    // A closed port reports no errors and still succeeds.
    const uint32_t bits = m_device ? m_device->ClearErrors() : 0;
    if (errors) *errors = static_cast<int32_t>(bits);
    return 0;
}

int16_t Cv5ZelvaneSerialPort::GetTransmitQueueCount(uint16_t* count) {
    std::lock_guard<std::mutex> write(m_writeMutex);
    if (!m_bOpen) return kErrSerialNotOpen;
    // Capped rather than cut: 70000 waiting bytes give 65535, where a plain cast would give 4464.
    if (count) *count = static_cast<uint16_t>(std::min<size_t>(m_device->TransmitQueueCount(), 0xFFFF));
    return 0;
}

int16_t Cv5ZelvaneSerialPort::GetBufferUsage(int16_t* percent) {
    // Multiplying first keeps the whole percents; dividing first would give 0 until the ring is
    // full.
    if (percent) *percent = static_cast<int16_t>(m_receiveRing.FillLevel() * 100 / kReceiveRingBytes);
    return 0;
}

long Cv5ZelvaneSerialPort::ReadDirect(uint8_t* buffer, size_t size) {
    std::lock_guard<std::mutex> hold(m_readMutex);
    if (!m_bOpen || m_nMode != kModeModbus) return -1;
    return m_device->Read(buffer, size);
}

// Unlike Write, this neither sends a remainder again nor traces, so the caller has to check for a
// short count.
long Cv5ZelvaneSerialPort::WriteDirect(const uint8_t* bytes, size_t count) {
    std::lock_guard<std::mutex> hold(m_writeMutex);
    if (!m_bOpen || m_nMode != kModeModbus) return -1;
    return m_device->Write(bytes, count);
}

sys::Timeouts Cv5ZelvaneSerialPort::CurrentTimeouts() const {
    // One of the two mutexes is enough to keep m_device in place, because replacing it takes both.
    std::lock_guard<std::mutex> write(m_writeMutex);
    return m_device ? m_device->GetTimeouts() : sys::Timeouts{0, 0, 0, 0, 0};
}

void Cv5ZelvaneSerialPort::SetOwningLink(CSerialEventTarget* link) {
    std::lock_guard<std::mutex> hold(m_ownerLock);
    m_pOwner = link;
}

void Cv5ZelvaneSerialPort::ReleaseOwningLink(const CSerialEventTarget* link) {
    std::lock_guard<std::mutex> hold(m_ownerLock);
    if (m_pOwner == link) m_pOwner = nullptr;
}

void Cv5ZelvaneSerialPort::raiseEvent(int32_t kind, int32_t word0, int32_t word1) {
    // The lock is held during the callback, so once ReleaseOwningLink returns no event is still
    // running in that link. For the same reason serialEvent must not set or release the owning
    // link.
    std::lock_guard<std::mutex> hold(m_ownerLock);
    if (m_pOwner) m_pOwner->serialEvent(kind, word0, word1);
}

}  // namespace vm::vxl
