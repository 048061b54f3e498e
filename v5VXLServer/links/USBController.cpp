/*
 * Carries request and reply packets between the host and a controller over the pipes of one USB
 * device. Create opens the handles, takes a counted entry for the device in the process-wide table
 * and empties the reply pipe; the destructor gives these back. transportTransaction runs an
 * exchange through sendPacket and receivePacket while it holds the entry's device lock, so links
 * that share a device take turns. Incoming terminal characters and events reach the link through
 * the entry, whose reader thread fills a ring and signals the event handles that openEvent lends
 * it.
 */
#include "v5VXLServer/links/USBController.h"

#include <cstring>

#include "common/host/ByteOrder.h"
#include "common/host/HostErrors.h"
#include "platform/kernel/DeviceIoControl.h"
#include "platform/profile/Registry.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Event.h"
#include "usbdriver/UsbDriverInterface.h"
#include "v5VXLServer/links/DevNotify.h"
#include "v5VXLServer/links/USBControllerList.h"
#include "v5VXLServer/links/USBDeviceList.h"

namespace vm::vxl {

namespace usb_link_detail {

constexpr const char* kLinkSettingsKey = "Software\\Zelvane\\VXLServer";
constexpr uint32_t kMaxData = usbdriver::kMaxPacketBytes - usbdriver::kPacketHeaderBytes;  // 1020
constexpr int kStaleLimit = 50;
constexpr int kSends = 2;
constexpr uint32_t kDrainReadMs = 10;
// An upper bound on the replies thrown away in one drain; the first read that fails ends it
// sooner, so an idle pipe costs one 10 ms wait and the reset that follows it.
constexpr int kDrainReads = 52;
constexpr uint32_t kControlWaitMs = 5000;
constexpr uint32_t kCancelWaitMs = 5000;

// Waits for a transfer; on time-out cancels it and waits for the cancel to land. Returns true
// when it completed (its status says how): in time, or successfully while the cancel was on its
// way — a read that finished then carries bytes that are nowhere else, and a write that finished
// then went out.
bool WaitOrCancel(kernel::DeviceFile& handle, kernel::PendingIo& io, uint32_t timeoutMs, bool* cancelled) {
    *cancelled = false;
    // True means finished, not succeeded: a transfer that failed in time also returns here, so
    // callers test the status themselves.
    if (io.Completion().Wait(timeoutMs)) return true;
    *cancelled = handle.CancelIo();
    // A cancelled transfer completes too, but with a failing status, and that is why the status is
    // part of this test. The cancelled flag stays set either way and lets the caller tell a
    // time-out from a driver failure.
    return io.Completion().Wait(kCancelWaitMs) && kernel::NT_SUCCESS(io.Status());
}

}  // namespace usb_link_detail

using namespace usb_link_detail;

CUSBController::CUSBController(const std::string& linkName)
    : Cv5Controller(-1), m_strLinkName(linkName), m_sync(linkName) {
    // Without the settings key the time-outs keep their initial values; with it, a missing value
    // falls back to the default.
    if (const auto key = profile::RegKey::Open(profile::Hive::CurrentUser, kLinkSettingsKey)) {
        m_dwTxTimeout = key->GetDword(kUSBTxTimeoutValue).value_or(kUSBDefaultTimeoutMs);
        m_dwRxTimeout = key->GetDword(kUSBRxTimeoutValue).value_or(kUSBDefaultTimeoutMs);
    }
}

// Returns null, with kErrUSBPortInUse, when another process has the device. A device that does not
// open is no failure here: the link comes back without its handle, and getControllerPresent then
// reports it missing.
std::unique_ptr<CUSBController> CUSBController::Create(const std::string& linkName, int32_t revisionFlag,
                                                       int16_t* error) {
    if (error) *error = 0;
    std::unique_ptr<CUSBController> link(new CUSBController(linkName));
    CUSBControllerList& table = CUSBControllerList::Instance();
    {
        // The lookup, the test for another process and the addition under one hold, so two
        // processes cannot take the same device at once.
        host::CTakeMutex hold(&table.GetTableLock(), true);
        // IsAvailable, Add and Find each take the table lock again while it is held here, so this
        // lock must admit its owning thread repeatedly.
        if (!table.IsAvailable(linkName)) {
            if (error) *error = kErrUSBPortInUse;
            return nullptr;
        }
        link->doDeviceOpen();
        table.Add(linkName, revisionFlag);
        // The entry belongs to the table. The count taken by Add keeps this pointer valid until
        // the destructor calls Remove.
        link->m_pEntry = table.Find(linkName);
    }
    {
        // Another link of this process may be in the middle of an exchange on the same device;
        // draining without the device lock could swallow its reply. The table lock is already
        // released, so a slow drain does not hold up other devices.
        host::CTakeMutex hold(&link->m_pEntry->GetDeviceLock(), true);
        link->drainReplies();
    }
    return link;
}

// Opens the enumerated devices one after the other and asks for their node number. A link that
// does not match is destroyed at the end of its pass, which gives back its table entry; a device
// in use by another process is skipped. Null means that no device answered with this node or that
// the enumeration is unavailable.
std::unique_ptr<CUSBController> CUSBController::findUSBControllerByNode(int16_t node) {
    CUSBDeviceEnumeration devices(CUSBDeviceList::Instance(), 1);
    if (!devices.IsAvailable()) return nullptr;
    for (const auto& entry : devices.GetEntries()) {
        int16_t error = 0;
        auto link = Create(entry.linkName, entry.revisionFlag, &error);
        if (!link) continue;
        int16_t answered = -1;
        if (link->getControllerNodeNumber(&answered) == 0 && answered == node) {
            link->setNodeNumber(answered);
            return link;
        }
    }
    return nullptr;
}

CUSBController::~CUSBController() {
    if (m_hNotification != 0) CDevNotify::Instance().Unregister(m_hNotification);
    shutdownEvents();
    if (m_pEntry) {
        for (int32_t kind = 0; kind < kEventKinds; ++kind) {
            // The entry may be shared with other links, so kinds for which this link has no handle
            // are left as they are.
            if (eventHandle(kind)) m_pEntry->SetEventHandle(kind, nullptr);
        }
        // Dropping the last count destroys the entry and waits for its reader thread, so the entry
        // must not be touched after this call.
        CUSBControllerList::Instance().Remove(m_strLinkName);
        m_pEntry = nullptr;
    }
    doDeviceClose();
}

void CUSBController::getLinkDescription(std::string& text) const { text = "USB(" + m_strLinkName + ")"; }

// ---- Handles ---------------------------------------------------------------------------------

int16_t CUSBController::getControllerPresent() { return m_hDevice ? 0 : kErrUSBControllerMissing; }

// The type is the low half of the platform word: 0x00020003 gives 3. On failure the type is -1 and
// the code of getPlatform is returned.
int16_t CUSBController::getControllerType(int16_t* type) {
    int32_t platform = -1;
    const int16_t rc = getPlatform(&platform);
    if (type) *type = static_cast<int16_t>(rc == 0 ? platform & 0xFFFF : -1);
    return rc;
}

// Closes the link's own handles but keeps the table entry, so doDeviceOpen can open the same link
// again.
int16_t CUSBController::doDeviceClose() {
    // A registration belongs to the device handle that goes now.
    if (m_hNotification != 0) CDevNotify::Instance().Unregister(m_hNotification);
    m_hNotification = 0;
    m_hIcmInPipe.reset();
    m_hIcmOutPipe.reset();
    m_hTermInPipe.reset();
    m_hTermOutPipe.reset();
    m_hDevice.reset();
    return 0;
}

int16_t CUSBController::getDeviceOpen(BOOL32* open) {
    if (open) *open = m_hDevice ? 1 : 0;
    return 0;
}

// Opens just the handles that are missing, so a further call retries those that failed before. The
// result depends on the device handle alone; a missing pipe shows up later, when a transfer on it
// returns kErrDriverCallFailed.
int16_t CUSBController::doDeviceOpen() {
    auto openPipe = [this](std::unique_ptr<kernel::DeviceFile>& handle, const char* suffix) {
        if (!handle) handle = kernel::DeviceFile::Open(m_strLinkName + suffix, true);
    };
    openPipe(m_hIcmInPipe, usbdriver::kPipeIcmIn);
    openPipe(m_hIcmOutPipe, usbdriver::kPipeIcmOut);
    openPipe(m_hTermInPipe, usbdriver::kPipeTermIn);
    openPipe(m_hTermOutPipe, usbdriver::kPipeTermOut);
    if (!m_hDevice) m_hDevice = kernel::DeviceFile::Open(m_strLinkName, true);
    return m_hDevice ? 0 : kErrUSBBadHandle;
}

// Tries the pipe reset first and resets the whole device if that fails or takes longer than 5 s.
// The outcome is not reported, and a caller may be held for about 10 s in the worst case.
void CUSBController::pipeReset() {
    if (!m_hDevice) return;
    auto io = m_hDevice->Start(usbdriver::kIoctlResetPipe, {}, 0);
    if (io->Completion().Wait(kControlWaitMs) && kernel::NT_SUCCESS(io->Status())) return;
    io = m_hDevice->Start(usbdriver::kIoctlResetDevice, {}, 0);
    io->Completion().Wait(kControlWaitMs);
}

// ---- Transport -------------------------------------------------------------------------------

int16_t CUSBController::sendPacket(const ByteBuffer& request, CUSBControllerListItem* entry) {
    const uint32_t n = request.GetCount();
    std::vector<uint8_t> packet(usbdriver::kPacketHeaderBytes + n, 0);
    // The header has two forms. With the revision flag it is a 16-bit length, a sequence number
    // and a protocol byte; without it, a 32-bit length. For a request of 8 bytes that is 08 00
    // followed by the two extra bytes, or 08 00 00 00. The length limit in transportTransaction
    // keeps the upper half of the long form zero, so both forms carry the length in the first two
    // bytes.
    if (entry && entry->GetRevisionFlag()) {
        host::PutHalfLE(packet.data(), static_cast<uint16_t>(n));
        // Taken anew for each packet, so a repeated request goes out under a different number than
        // the first.
        packet[2] = entry->NextSequence();
        packet[3] = entry->GetProtocolByte();
    } else {
        host::PutWordLE(packet.data(), n);
    }
    if (n > 0) std::memcpy(packet.data() + usbdriver::kPacketHeaderBytes, request.GetData(), n);
    if (!m_hIcmOutPipe) {
        pipeReset();
        return host::kErrDriverCallFailed;
    }
    auto io = m_hIcmOutPipe->StartWrite(packet);
    bool cancelled = false;
    if (!WaitOrCancel(*m_hIcmOutPipe, *io, m_dwTxTimeout, &cancelled)) {
        pipeReset();
        return cancelled ? host::kErrHostTxTimeout : host::kErrDriverCallFailed;
    }
    if (!kernel::NT_SUCCESS(io->Status())) {
        pipeReset();
        return host::kErrDriverCallFailed;
    }
    return 0;
}

// Reads one transfer and strips its header. A timeoutMs of 0 selects the link's own receive
// time-out. The reply is resized and filled only after the checks have passed.
int16_t CUSBController::receivePacket(ByteBuffer& reply, CUSBControllerListItem* entry, uint32_t timeoutMs) {
    if (!m_hIcmInPipe) {
        pipeReset();
        return host::kErrDriverCallFailed;
    }
    auto io = m_hIcmInPipe->StartRead(usbdriver::kMaxPacketBytes);
    bool cancelled = false;
    if (!WaitOrCancel(*m_hIcmInPipe, *io, timeoutMs != 0 ? timeoutMs : m_dwRxTimeout, &cancelled)) {
        pipeReset();
        return cancelled ? host::kErrHostRxTimeout : host::kErrDriverCallFailed;
    }
    if (!kernel::NT_SUCCESS(io->Status())) {
        pipeReset();
        return host::kErrDriverCallFailed;
    }
    const std::vector<uint8_t> bytes = io->Output();
    // A transfer without bytes counts as a time-out but does not reset the pipe, and
    // transportTransaction may then send the request again.
    if (bytes.empty()) return host::kErrHostRxTimeout;
    // This test also keeps the subtraction below from wrapping around to a huge unsigned number.
    if (bytes.size() < usbdriver::kPacketHeaderBytes) {
        pipeReset();
        return host::kErrInvalidProtocol;
    }
    const uint32_t n = host::GetHalfLE(bytes.data());
    // A length beyond what arrived would read past the packet: the reply is refused.
    if (n > bytes.size() - usbdriver::kPacketHeaderBytes) {
        pipeReset();
        return host::kErrInvalidProtocol;
    }
    // A sequence byte of 0 is accepted unchecked. With a null entry nothing is compared, which
    // lets drainReplies take replies of any number.
    if (entry && entry->GetRevisionFlag() && bytes[2] != 0 && !entry->IsCurrentSequence(bytes[2])) {
        return kErrUSBPacketId;
    }
    reply.Resize(n);
    if (n > 0) std::memcpy(reply.GetData(), bytes.data() + usbdriver::kPacketHeaderBytes, n);
    return 0;
}

// The caller holds the device lock. When the pipe runs empty, the last read times out, and
// receivePacket resets the pipe before the loop ends.
void CUSBController::drainReplies() {
    ByteBuffer scratch;
    for (int i = 0; i < kDrainReads; ++i) {
        if (receivePacket(scratch, nullptr, kDrainReadMs) != 0) break;
    }
}

// Sends a request and waits for its reply: the inner loop skips replies to earlier packets, the
// outer one repeats the request after a time-out. A failed send is returned at once, without a
// repeat.
int16_t CUSBController::transportTransaction(ByteBuffer& packet, ByteBuffer& reply, uint32_t timeoutMs,
                                             uint8_t noReply, int32_t) {
    CUSBControllerListItem* entry = m_pEntry;
    if (!entry) return host::kErrNoLink;
    // A request must fit one transfer with its header; a longer one is not sent at all.
    if (packet.GetCount() > kMaxData) return kErrInternal;
    // Held until the exchange is over, repeats included, because replies in the pipe do not say
    // which link they are for. It also guards the entry's sequence counter.
    host::CTakeMutex hold(&entry->GetDeviceLock(), true);
    int sends = 0;
    for (;;) {
        int16_t rc = sendPacket(packet, entry);
        if (rc != 0) {
            entry->LogFailure(true, rc);
            return rc;
        }
        entry->LogTransfer(true, packet.GetData(), packet.GetCount());
        ++sends;
        if (noReply) return 0;
        int stale = 0;
        ByteBuffer received;
        for (;;) {
            rc = receivePacket(received, entry, timeoutMs);
            if (rc != 0) {
                entry->LogFailure(false, rc);
            } else {
                entry->LogTransfer(false, received.GetData(), received.GetCount());
            }
            // Up to 49 stale replies are skipped; the 50th ends the exchange with kErrUSBPacketId.
            // The count starts again after a repeated send.
            if (rc == kErrUSBPacketId && ++stale < kStaleLimit) continue;
            break;
        }
        // Only a receive time-out leads to a second send, and there is no third. The controller
        // may therefore see the same request twice if just its reply was late or lost.
        if (rc == host::kErrHostRxTimeout && sends < kSends) continue;
        if (rc == 0) {
            // A failed transaction leaves the caller's reply buffer as it was.
            reply.Resize(received.GetCount());
            if (received.GetCount() > 0) std::memcpy(reply.GetData(), received.GetData(), received.GetCount());
        }
        return rc;
    }
}

// ---- Terminal --------------------------------------------------------------------------------

int16_t CUSBController::readTermPipe(uint8_t* buffer, uint32_t count, uint32_t timeoutMs, uint32_t* got) {
    // Callers can rely on the count being 0 after any failure. Unlike the packet transfers, a
    // failed terminal read does not reset the pipe.
    if (got) *got = 0;
    if (!m_hTermInPipe) return host::kErrDriverCallFailed;
    auto io = m_hTermInPipe->StartRead(count);
    bool cancelled = false;
    if (!WaitOrCancel(*m_hTermInPipe, *io, timeoutMs, &cancelled)) return host::kErrHostRxTimeout;
    if (!kernel::NT_SUCCESS(io->Status())) return host::kErrDriverCallFailed;
    const std::vector<uint8_t> bytes = io->Output();
    if (bytes.empty()) return host::kErrHostRxTimeout;
    const size_t n = std::min<size_t>(bytes.size(), count);
    std::memcpy(buffer, bytes.data(), n);
    if (got) *got = static_cast<uint32_t>(n);
    return 0;
}

int16_t CUSBController::writeTermPipe(const uint8_t* bytes, uint32_t count, uint32_t timeoutMs) {
    if (!m_hTermOutPipe) return host::kErrDriverCallFailed;
    auto io = m_hTermOutPipe->StartWrite(std::span<const uint8_t>(bytes, count));
    bool cancelled = false;
    if (!WaitOrCancel(*m_hTermOutPipe, *io, timeoutMs, &cancelled)) return host::kErrHostTxTimeout;
    if (!kernel::NT_SUCCESS(io->Status())) return host::kErrDriverCallFailed;
    // A write that moved fewer bytes than asked is reported as a time-out: 7 of 10 bytes gives
    // kErrHostTxTimeout, though those 7 have gone out.
    return io->Information() < count ? host::kErrHostTxTimeout : 0;
}

int16_t CUSBController::getSerialBufferUsage(int16_t* usage) {
    if (!m_pEntry) return kErrNoUSBDevice;
    if (usage) *usage = m_pEntry->GetRing().FillPercent();
    return 0;
}

int16_t CUSBController::getSerialChar(int16_t* character) {
    if (!m_pEntry) return kErrNoUSBDevice;
    unsigned char c = 0;
    // Takes the character from the entry's ring, not from the pipe. The ring is filled by the
    // entry's reader thread, which starts once a callback has been installed through
    // setEventThread on some link of the device.
    if (!m_pEntry->GetRing().Get(c, true)) return host::kErrReceiveBufferEmpty;
    if (character) *character = c;
    return 0;
}

int16_t CUSBController::setSerialChar(int16_t character) {
    // Only the low eight bits are sent: 0x141 goes out as 0x41.
    const uint8_t byte = static_cast<uint8_t>(character);
    return writeTermPipe(&byte, 1, m_dwTxTimeout);
}

int16_t CUSBController::doSerialClearReceiveBuffer() {
    if (!m_pEntry) return host::kErrNoLink;
    host::CTakeMutex hold(&m_pEntry->GetDeviceLock(), true);
    drainReplies();
    return 0;
}

// ---- Events ----------------------------------------------------------------------------------

int16_t CUSBController::setEventThread(int32_t kind, EventCallback callback) {
    const int16_t rc = Cv5Controller::setEventThread(kind, callback);
    // Removing a callback does not stop the reader; it runs until the entry is destroyed, since
    // other links may depend on it.
    if (rc == 0 && callback && m_pEntry) m_pEntry->StartEventReader();
    return rc;
}

int16_t CUSBController::openEvent(int16_t kind) {
    const int16_t rc = createEventHandle(kind);
    if (rc != 0) return rc;
    // The entry shares ownership of the handle, so its reader thread can signal it without a call
    // into this link.
    if (m_pEntry) m_pEntry->SetEventHandle(kind, eventHandle(kind));
    return 0;
}

int16_t CUSBController::closeEvent(int16_t kind) {
    if (!m_pEntry) return 0;
    // Taken out of the entry before the link releases it, so that the reader finds no handle for
    // later events of this kind.
    m_pEntry->SetEventHandle(kind, nullptr);
    releaseEventHandle(kind);
    return 0;
}

void CUSBController::getEventData(int32_t* word0, int32_t* word1) {
    // Refreshes the link's copy with the words of the latest event on the device, which may have
    // been raised for another link that shares the entry.
    if (m_pEntry) m_pEntry->GetEventData(&m_lEventData[0], &m_lEventData[1]);
    if (word0) *word0 = m_lEventData[0];
    if (word1) *word1 = m_lEventData[1];
}

int16_t CUSBController::getExtendedEventData(VARIANT* data) {
    if (!m_pEntry) return host::kErrDeviceNotOpen;
    return m_pEntry->GetExtendedData(data);
}

// The window is told when this link's device goes; the registration lasts as long as the link.
void CUSBController::installUSBDeviceChangedHandler(int32_t window, int32_t* notification) {
    // A link keeps one registration at a time, so a new call replaces the earlier window.
    if (m_hNotification != 0) CDevNotify::Instance().Unregister(m_hNotification);
    const auto deviceHandle = static_cast<int32_t>(reinterpret_cast<uintptr_t>(m_hDevice.get()));
    m_hNotification = CDevNotify::Instance().RegisterForHandle(window, m_hDevice.get(), deviceHandle);
    if (notification) *notification = m_hNotification;
}

// ---- Driver version --------------------------------------------------------------------------

int16_t CUSBController::getUSBDriverVersion(std::string& version) {
    if (!m_hDevice) return host::kErrDriverCallFailed;
    auto io = m_hDevice->Start(usbdriver::kIoctlDriverVersion, {}, usbdriver::kVersionBytes);
    bool cancelled = false;
    if (!WaitOrCancel(*m_hDevice, *io, kControlWaitMs, &cancelled)) return cancelled ? host::kErrHostRxTimeout : 0;
    if (!kernel::NT_SUCCESS(io->Status())) return host::kErrDriverCallFailed;
    std::vector<uint8_t> text = io->Output();
    // The text is cut at its first zero byte. If the driver fills the buffer without one, the last
    // character gives way to the terminator.
    if (text.size() > usbdriver::kVersionBytes) text.resize(usbdriver::kVersionBytes);
    if (!text.empty()) text.back() = 0;  // the last byte is always the end
    version.assign(reinterpret_cast<const char*>(text.data()), strnlen(reinterpret_cast<const char*>(text.data()), text.size()));
    return 0;
}

int16_t CUSBController::getUSBLinkName(std::string& name) {
    name = m_strLinkName;
    return 0;
}

// ---- Downloads -------------------------------------------------------------------------------

int16_t CUSBController::updateBootloaderMemory(const char* file, int32_t, int16_t, ProgressCallback progress,
                                               void* context) {
    // The update methods of this group differ in the number that selects the target in
    // downloadImage; their two unnamed arguments are ignored.
    return downloadImage(6, file, progress, context);
}
int16_t CUSBController::updateCommsFirmwareMemory(const char* file, int32_t, int16_t, ProgressCallback progress,
                                                  void* context) {
    return downloadImage(5, file, progress, context);
}
int16_t CUSBController::updateAndProgramFirmware(const char* file, int32_t, int16_t, ProgressCallback progress,
                                                 void* context) {
    return downloadImage(4, file, progress, context);
}
int16_t CUSBController::updateFPGAMemory(const char* file, int32_t, int16_t, ProgressCallback progress,
                                         void* context) {
    return downloadImage(2, file, progress, context);
}

// ---- Options without effect, and what this link does not carry --------------------------------

int16_t CUSBController::getLogFilename(std::string&) { return 0; }
int16_t CUSBController::setLogFilename(const char*) { return 0; }
// Reports success but leaves the caller's byte as it was, so the caller has to initialise it.
int16_t CUSBController::getLinkOption(uint8_t*) { return 0; }
int16_t CUSBController::setLinkOption(BOOL32) { return 0; }

int16_t CUSBController::setSerialString(const char*, int32_t, int32_t) { return kErrNotOnPlatform; }
int16_t CUSBController::spareSerialOperation(int32_t, int32_t, int32_t, int32_t, int32_t) {
    return kErrNotOnPlatform;
}

}  // namespace vm::vxl
