/*
 * Serves one controller node over a serial port that is acquired by number from a shared port
 * array and given back in the destructor. Most calls forward to that port, and those that need it
 * return kErrInternal when it could not be acquired. Transactions and single-character reads and
 * writes hold the serial guard while they use the port. Receive events run on a thread of their
 * own, which installSerialReceiveEventHandler starts and stopSerialReceive ends; the two sides
 * work together through m_stop, m_running, m_ended and the receive event registered at the port.
 */
#include "v5VXLServer/links/SerialController.h"

#include <cstring>
#include <thread>

#include "common/host/HostErrors.h"

namespace vm::vxl {

namespace serial_link_detail {

// After each call of the serial-receive callback the thread pauses this long (or until it is
// stopped): the callback runs again while characters wait, without spinning a core.
constexpr uint32_t kSerialReceivePaceMs = 1;

}  // namespace serial_link_detail

Cv5SerialController::Cv5SerialController(int16_t platform, int16_t node, int16_t port, int32_t baudRate, bool open,
                                         int16_t option, int32_t openMode)
    : Cv5Controller(node), m_nControllerType(platform), m_nPortNumber(port) {
    // This may yield null, so later uses of m_pPort test it first.
    m_pPort = AcquireSerialPort(port, static_cast<uint32_t>(baudRate), option);
    // The result of the open is not kept here; getDeviceOpen tells afterwards whether the port is
    // open.
    if (open && m_pPort) m_pPort->OpenPort(openMode);
}

Cv5SerialController::~Cv5SerialController() {
    shutdownEvents();
    // A null callback stops and joins the receive thread. This must come before the port is given
    // up, because the thread uses this object and the event registered at the port.
    installSerialReceiveEventHandler(nullptr);
    if (m_pPort) {
        // The link is detached while m_pPort is still held. After the release by number the
        // pointer must not be used again.
        m_pPort->ReleaseOwningLink(this);
        SerialPortArray().release(m_nPortNumber);
        m_pPort = nullptr;
    }
}

// Null means that there is no port and so no lock to share.
CSynchronisation* Cv5SerialController::getSync() { return m_pPort ? &m_pPort->GetSerialSync() : nullptr; }

void Cv5SerialController::attachServer(Cv5VornServer* server) {
    Cv5Controller::attachServer(server);
    // The port learns its owner here, not in the constructor; the destructor undoes it with
    // ReleaseOwningLink.
    if (m_pPort) m_pPort->SetOwningLink(this);
}

int16_t Cv5SerialController::getControllerType(int16_t* type) {
    if (type) *type = m_nControllerType;
    return 0;
}

int16_t Cv5SerialController::spareSerialOperation(int32_t, int32_t, int32_t, int32_t, int32_t) {
    return kErrNotOnPlatform;
}

int16_t Cv5SerialController::doDeviceClose() { return m_pPort ? m_pPort->ClosePort() : kErrInternal; }

int16_t Cv5SerialController::getDeviceOpen(BOOL32* open) {
    if (!m_pPort) return kErrInternal;
    if (open) *open = m_pPort->IsOpen() ? 1 : 0;
    return 0;
}

int16_t Cv5SerialController::doDeviceOpen() {
    // Reopening uses controller mode, whatever openMode the constructor was given.
    return m_pPort ? m_pPort->OpenPort(Cv5ZelvaneSerialPort::kModeController) : kErrInternal;
}

int16_t Cv5SerialController::getLogFilename(std::string& name) {
    return m_pPort ? m_pPort->getLogFilename(name) : kErrInternal;
}

int16_t Cv5SerialController::getLogRXEnabled(BOOL32* on) {
    if (!m_pPort) return kErrInternal;
    // The port reports the flag as a byte while callers expect a BOOL32, so it passes through a
    // local that starts as 0, meaning off.
    uint8_t value = 0;
    m_pPort->getLogRXEnabled(&value);
    if (on) *on = value;
    return 0;
}

int16_t Cv5SerialController::getLogTXEnabled(BOOL32* on) {
    if (!m_pPort) return kErrInternal;
    uint8_t value = 0;
    m_pPort->getLogTXEnabled(&value);
    if (on) *on = value;
    return 0;
}

int16_t Cv5SerialController::setLogFilename(const char* name) {
    return m_pPort ? m_pPort->setLogFilename(name) : kErrInternal;
}

int16_t Cv5SerialController::setLogRXEnabled(BOOL32 on) {
    // Any nonzero value becomes 1, so 2 and -1 both switch the log on.
    return m_pPort ? m_pPort->setLogRXEnabled(on ? 1 : 0) : kErrInternal;
}

int16_t Cv5SerialController::setLogTXEnabled(BOOL32 on) {
    return m_pPort ? m_pPort->setLogTXEnabled(on ? 1 : 0) : kErrInternal;
}

int16_t Cv5SerialController::setSerialString(const char* text, int32_t, int32_t) {
    if (!m_pPort) return kErrInternal;
    // Null text is sent as an empty line, and the two integer arguments have no effect.
    return m_pPort->writeLine(text ? text : "");
}

int16_t Cv5SerialController::getPortNumber(int16_t* port) {
    if (!m_pPort) return kErrInternal;
    if (port) *port = m_pPort->GetPortNumber();
    return 0;
}

int16_t Cv5SerialController::getPortSpeed(int32_t* speed) {
    if (!m_pPort) return kErrInternal;
    if (speed) *speed = static_cast<int32_t>(m_pPort->GetBaudRate());
    return 0;
}

int16_t Cv5SerialController::getSerialBufferUsage(int16_t* usage) {
    if (!m_pPort) return kErrInternal;
    // The null test has to come first. The guard is the same one that transportTransaction takes,
    // and it lasts until the function returns.
    CTakeSerial hold(this);
    return m_pPort->GetBufferUsage(usage);
}

int16_t Cv5SerialController::getSerialChar(int16_t* character) {
    if (!m_pPort) return kErrInternal;
    CTakeSerial hold(this);
    uint8_t c = 0;
    const int16_t rc = m_pPort->ReadChar(&c, 0);
    // The caller's variable changes only on success. The byte is unsigned, so a received 0xFF
    // arrives as 255 and not as -1.
    if (rc == 0 && character) *character = c;
    return rc;
}

int16_t Cv5SerialController::setSerialChar(int16_t character) {
    if (!m_pPort) return kErrInternal;
    CTakeSerial hold(this);
    // Only the low eight bits go out: 0x0141 is sent as 0x41.
    return m_pPort->WriteChar(static_cast<uint8_t>(character));
}

int16_t Cv5SerialController::doSerialClearError(int32_t* errors) {
    return m_pPort ? m_pPort->ClearError(errors) : kErrInternal;
}

int16_t Cv5SerialController::getSerialHandshakeMode(int16_t* mode) {
    if (!m_pPort) return kErrInternal;
    if (mode) *mode = m_pPort->GetHandshake();
    return 0;
}

int16_t Cv5SerialController::setSerialHandshakeMode(int16_t mode) {
    return m_pPort ? m_pPort->SetHandshake(mode) : kErrInternal;
}

int16_t Cv5SerialController::doSerialClearReceiveBuffer() {
    if (!m_pPort) return kErrInternal;
    CTakeSerial hold(this);
    return m_pPort->ClearReceiveBuffer();
}

int16_t Cv5SerialController::doSerialClearTransmitBuffer() {
    if (!m_pPort) return kErrInternal;
    CTakeSerial hold(this);
    return m_pPort->ClearTransmitBuffer();
}

int16_t Cv5SerialController::getCommsRead(int16_t address, float* value) {
    // The ANSI pair uses this link's own node number, while the ZCP2 pair below takes the node
    // from the caller.
    return commsRead(kCommsAnsi, m_nNodeNumber, address, value);
}

int16_t Cv5SerialController::setCommsWrite(int16_t address, const float* values, int16_t count) {
    return commsWrite(kCommsAnsi, m_nNodeNumber, address, values, count);
}

int16_t Cv5SerialController::getCommsReadZCP2(int16_t node, int16_t address, float* value) {
    return commsRead(kCommsZCP2, node, address, value);
}

int16_t Cv5SerialController::setCommsWriteZCP2(int16_t node, int16_t address, const float* values, int16_t count) {
    return commsWrite(kCommsZCP2, node, address, values, count);
}

int16_t Cv5SerialController::updateAndProgramFirmware(const char* file, int32_t baudRate, int16_t minBuild,
                                                      ProgressCallback progress, void* context) {
    // The four update calls share one download routine and differ only in the letter passed last,
    // which must stay matched to its call.
    return bootLoaderDownload(file, baudRate, minBuild, progress, context, 'A');
}

int16_t Cv5SerialController::updateFPGAMemory(const char* file, int32_t baudRate, int16_t minBuild,
                                              ProgressCallback progress, void* context) {
    return bootLoaderDownload(file, baudRate, minBuild, progress, context, 'C');
}

int16_t Cv5SerialController::updateBootloaderMemory(const char* file, int32_t baudRate, int16_t minBuild,
                                                    ProgressCallback progress, void* context) {
    return bootLoaderDownload(file, baudRate, minBuild, progress, context, 'E');
}

int16_t Cv5SerialController::updateCommsFirmwareMemory(const char* file, int32_t baudRate, int16_t minBuild,
                                                       ProgressCallback progress, void* context) {
    return bootLoaderDownload(file, baudRate, minBuild, progress, context, 'G');
}

int16_t Cv5SerialController::transportTransaction(ByteBuffer& packet, ByteBuffer& reply, uint32_t timeoutMs,
                                                  uint8_t noReply, int32_t broadcast) {
    // Tested before the port, so node -1 gives kErrNodeNotFound even when there is no port.
    if (m_nNodeNumber == -1) return kErrNodeNotFound;
    if (!m_pPort) return kErrInternal;
    CTakeSerial hold(this);
    std::vector<uint8_t> raw;
    const int16_t rc = m_pPort->transaction(static_cast<uint8_t>(m_nNodeNumber), packet.GetData(), packet.GetCount(),
                                            raw, timeoutMs, noReply != 0, broadcast != 0);
    // On an error, a no-reply request or a broadcast, reply keeps its old contents, so the caller
    // must not read it as an answer.
    if (rc != 0 || noReply || broadcast) return rc;
    reply.Resize(static_cast<uint32_t>(raw.size()));
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!raw.empty()) std::memcpy(reply.GetData(), raw.data(), raw.size());
    return 0;
}

// Events ----------------------------------------------------------------------------------------

int16_t Cv5SerialController::openEvent(int16_t kind) { return createEventHandle(kind); }

int16_t Cv5SerialController::closeEvent(int16_t kind) {
    releaseEventHandle(kind);
    return 0;
}

void Cv5SerialController::getEventData(int32_t* word0, int32_t* word1) {
    if (word0) *word0 = m_nEventWord0;
    if (word1) *word1 = m_nEventWord1;
}

void Cv5SerialController::serialEvent(int32_t kind, int32_t word0, int32_t word1) {
    // Both words are stored before the signal, so a waiter that it wakes finds them through
    // getEventData. There is one pair of words, and a later event replaces it.
    m_nEventWord0 = word0;
    m_nEventWord1 = word1;
    signalEvent(kind);
}

// Installs, replaces or removes the callback. With a live thread only the pointer is exchanged;
// otherwise the event is registered and a new thread is started.
int16_t Cv5SerialController::installSerialReceiveEventHandler(EventCallback callback) {
    if (!callback) return stopSerialReceive();
    m_serialCallback = callback;
    // A running thread that has been told to stop does not count as live, because it will leave
    // its loop without serving the new callback.
    if (m_running.IsSet() && !m_stop.IsSet()) return 0;
    if (!m_pPort) return kErrInternal;
    if (m_serialThread) {
        // A thread that removed its own callback has ended or is ending.
        m_serialThread->Join();
        m_serialThread.reset();
    }
    // Registered before the thread starts, so the thread has an event to wait on from its first
    // pass.
    const int16_t rc = m_pPort->SetReceiveEvent(m_receive);
    if (rc != 0) return rc;
    // An earlier stop leaves this event set; without the reset the new thread would end at its
    // first wait.
    m_stop.Reset();
    m_serialThread = std::make_unique<sys::Thread>();
    if (!m_serialThread->Start("SerialReceive", [this] { serialReceiveThread(); }, sys::Priority::Highest)) {
        // Undoes the registration, since no thread will serve the event.
        m_pPort->ReleaseReceiveEvent(m_receive.get());
        m_serialThread.reset();
        return kErrInternal;
    }
    // The thread clears m_ended before it sets m_running. Waiting here ensures that a following
    // stop cannot mistake the end of an earlier run for the end of this one.
    m_running.Wait();
    return 0;
}

int16_t Cv5SerialController::stopSerialReceive() {
    if (!m_serialThread) return 0;
    if (m_pPort) m_pPort->ReleaseReceiveEvent(m_receive.get());
    m_stop.Set();
    // The thread skips a null callback, so a wake that is already under way need not lead to a
    // call.
    m_serialCallback = nullptr;
    // Removed from its own callback: the thread ends when the callback returns and is joined by
    // the next install or by the link's end.
    if (m_serialThread->Id() == std::this_thread::get_id()) return 0;
    // Reached only from another thread; the receive thread waiting for its own end would never
    // return.
    m_ended.Wait();
    m_serialThread->Join();
    m_serialThread.reset();
    m_serialCallback = nullptr;
    return 0;
}

void Cv5SerialController::serialReceiveThread() {
    m_ended.Reset();
    m_running.Set();
    for (;;) {
        // Index 0 is m_stop, the first in the list; any other result means that the receive event
        // woke the thread.
        if (sys::WaitAny({&m_stop, m_receive.get()}) == 0) break;
        // The pointer is copied once, so the test and the call see the same value even if the
        // member is cleared between them.
        if (EventCallback callback = m_serialCallback) callback(this, 0, 0);
        if (m_stop.Wait(serial_link_detail::kSerialReceivePaceMs)) break;
    }
    // Cleared before m_ended is set, so whoever wakes on m_ended no longer sees the thread as
    // running.
    m_running.Reset();
    m_ended.Set();
}

}  // namespace vm::vxl
