/*
 * Keeps one counted entry for each USB device this process uses and runs an event reader thread
 * for it. Add creates an entry or counts one more link on it; the Remove that drops the last count
 * destroys it, which stops and joins the thread. The thread idles until StartEventReader, then
 * requests events from the driver one by one. processRecord stores an event's data, moves terminal
 * characters into the ring and signals the handle set for that kind. The entry also holds what
 * links of one device must share: the device lock, the sequence counter and the optional log.
 */
#include "v5VXLServer/links/USBControllerList.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/host/ByteOrder.h"
#include "common/host/HostErrors.h"
#include "common/host/ICMLogFile.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"
#include "platform/kernel/DeviceIoControl.h"
#include "platform/profile/Registry.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Event.h"
#include "platform/sys/Folders.h"
#include "platform/sys/NamedMutex.h"
#include "platform/sys/Thread.h"
#include "usbdriver/UsbDriverInterface.h"
#include "v5VXLServer/links/EventKinds.h"
#include "v5VXLServer/links/ICMLogFileStore.h"
#include "v5VXLServer/links/USBDeviceList.h"

namespace vm::vxl {

namespace usb_table_detail {

// CUSBController::Create relies on this lock to keep two processes from taking the same device, so
// they have to agree on the name.
constexpr const char* kTableLockName = "ZKTGlobalUSBList";
constexpr const char* kTableSettingsKey = "Software\\Zelvane\\VXLServer";
// The pause between attempts to reopen a device; it is spent waiting on the stop event, so a
// shutdown cuts it short.
constexpr uint32_t kFailurePauseMs = 1000;
constexpr uint32_t kTerminalReadMs = 5000;
constexpr uint32_t kTerminalReadBytes = 1024;
constexpr uint32_t kResetWaitMs = 5000;

// The device key as a file name: it comes from the driver's enumeration, but a separator in it
// must never reach outside the log folder.
std::string LogKey(std::string key) {
    std::replace(key.begin(), key.end(), '/', '_');
    return key;
}

}  // namespace usb_table_detail

using namespace usb_table_detail;

// ---- CUSBControllerListItem ----------------------------------------------------------------

CUSBControllerListItem::CUSBControllerListItem(const std::string& linkName, int32_t revisionFlag)
    : m_strLinkName(linkName),
      m_pDeviceLock(std::make_unique<host::CZelvaneMutex>(USBDeviceKey(linkName).c_str())),
      m_nRevisionFlag(revisionFlag),
      m_hStart(std::make_unique<sys::Event>(false, false)),
      m_hStop(std::make_unique<sys::Event>(true, false)) {
    // With the revision flag the first packet gets sequence 2, as NextSequence steps before it
    // returns. Without it the counter starts at 255, so if SetRevisionFlag turns the flag on
    // later, numbering begins at 1.
    m_nProtocol = m_nLastSequence = revisionFlag ? 1 : 255;
    m_thread = std::make_unique<sys::Thread>();
    // The thread waits on the start and stop events at once, so both must exist before this line.
    // The log may follow later because the thread does not write to it.
    m_thread->Start("USBEventThread", [this] { eventThread(); }, sys::Priority::Highest);

    const auto key = profile::RegKey::Open(profile::Hive::CurrentUser, kTableSettingsKey);
    const auto logging = key ? key->GetDword(kUSBLoggingValue) : std::nullopt;
    const std::string deviceKey = USBDeviceKey(linkName);
    // Logging needs a nonzero setting and a link name that yields a device key, since the key
    // names the log. Otherwise m_pLog stays null and the log methods return at once.
    if (logging && *logging != 0 && !deviceKey.empty()) {
        const int32_t lines =
            static_cast<int32_t>(key->GetDword(kUSBLogLinesValue).value_or(static_cast<uint32_t>(kUSBLogDefaultLines)));
        const std::string folder = CICMLogFileStore::MakeLogFolder(sys::UserConfigFolder());
        if (!folder.empty()) m_pLog = std::make_unique<host::CICMLogFile>(lines, folder, LogKey(deviceKey));
    }
}

CUSBControllerListItem::~CUSBControllerListItem() {
    // The stop event has to be set before the join: it ends the idle wait, the failure pause and a
    // pending event or terminal read, which could otherwise hold the thread without limit.
    m_hStop->Set();
    m_thread->Join();
    m_thread.reset();
}

void CUSBControllerListItem::SetRevisionFlag(int32_t flag) { m_nRevisionFlag = flag; }

uint8_t CUSBControllerListItem::NextSequence() {
    // Runs from 1 to 255 and skips 0, which receivePacket takes as a reply without a number: 254
    // is followed by 255, then 1. There is no lock here; transportTransaction calls it under the
    // device lock.
    m_nLastSequence = static_cast<uint8_t>(m_nLastSequence >= 255 ? 1 : m_nLastSequence + 1);
    return m_nLastSequence;
}

void CUSBControllerListItem::SetEventHandle(int32_t kind, std::shared_ptr<sys::Event> handle) {
    if (kind < 0 || kind >= kEventKinds) return;
    std::lock_guard<std::mutex> hold(m_eventLock);
    m_hEvents[static_cast<size_t>(kind)] = std::move(handle);
}

void CUSBControllerListItem::Signal(int32_t kind) {
    if (kind < 0 || kind >= kEventKinds) return;
    std::shared_ptr<sys::Event> handle;
    {
        std::lock_guard<std::mutex> hold(m_eventLock);
        // The copied pointer keeps the event alive if closeEvent empties the slot meanwhile, and
        // the event is set outside the lock.
        handle = m_hEvents[static_cast<size_t>(kind)];
    }
    if (handle) handle->Set();
}

// Has an effect once: after the thread has left its idle wait, nothing waits on this event again.
void CUSBControllerListItem::StartEventReader() { m_hStart->Set(); }

bool CUSBControllerListItem::IsEventReaderRunning() const { return m_bReading; }

void CUSBControllerListItem::GetEventData(int32_t* word0, int32_t* word1) const {
    if (word0) *word0 = m_lEventData[0];
    if (word1) *word1 = m_lEventData[1];
}

void CUSBControllerListItem::SetExtendedData(uint32_t count, const uint32_t* words) {
    std::lock_guard<std::mutex> hold(m_cs);
    // The count comes from the device's record, so it is capped to the array: 12 keeps the first 8
    // words, and 0 clears the earlier data.
    m_nExtendedCount = std::min<uint32_t>(count, 8);
    for (uint32_t i = 0; i < m_nExtendedCount; ++i) m_extended[i] = words[i];
}

uint32_t CUSBControllerListItem::GetExtendedCount() const {
    std::lock_guard<std::mutex> hold(m_cs);
    return m_nExtendedCount;
}

int16_t CUSBControllerListItem::GetExtendedData(VARIANT* data) const {
    std::lock_guard<std::mutex> hold(m_cs);
    // Having no extended data is not an error: the call returns 0 and leaves the caller's variant
    // untouched.
    if (m_nExtendedCount == 0 || !data) return 0;
    SAFEARRAY* array = SafeArrayCreateVector(VT_R4, 0, m_nExtendedCount);
    if (!array) return 0;
    void* raw = nullptr;
    if (SafeArrayAccessData(array, &raw) == S_OK) {
        for (uint32_t i = 0; i < m_nExtendedCount; ++i) {
            float value;
            // For example, the word 0x3F800000 arrives as 1.0.
            std::memcpy(&value, &m_extended[i], sizeof value);  // the words travel bit for bit
            static_cast<float*>(raw)[i] = value;
        }
        SafeArrayUnaccessData(array);
    }
    // Releases what the variant held, so the caller must pass an initialised one. From here on the
    // variant owns the array, and the caller frees it by clearing the variant.
    VariantClear(data);
    V_VT(data) = static_cast<VARTYPE>(VT_ARRAY | VT_R4);
    V_ARRAY(data) = array;
    return 0;
}

void CUSBControllerListItem::LogTransfer(bool send, const uint8_t* packet, uint32_t bytes) {
    if (!m_pLog) return;
    // The first word tells the kind of packet. In a request bit 16 marks a set, so 0x0001000C is
    // logged as SetICM(12). In a reply the upper half is the error, so 0x00020000 is logged as
    // Error 2.
    const uint32_t first = bytes >= 4 ? host::GetWordLE(packet) : 0;
    char head[48];
    if (send) {
        std::snprintf(head, sizeof head, "%cetICM(%u) ->", (first & 0x10000u) ? 'S' : 'G', first & 0xFFFFu);
    } else if (first < 0x10000u) {
        std::snprintf(head, sizeof head, "ICM <-");
    } else {
        std::snprintf(head, sizeof head, "ICM <- Error %u", first >> 16);
    }
    // Counts the whole words after the first: 14 bytes hold three words, so 8 bytes are logged and
    // the odd 2 are left out. Below 8 bytes there is nothing to add.
    const uint32_t rest = bytes > 7 ? (bytes / 4 - 1) * 4 : 0;
    m_pLog->WriteText(head, packet + 4, static_cast<int32_t>(rest));
}

void CUSBControllerListItem::LogFailure(bool send, int16_t code) {
    if (!m_pLog) return;
    char line[64];
    // The code is sign-extended before printing, so -5 appears as 0xfffffffb.
    std::snprintf(line, sizeof line, "%s failed with error 0x%x", send ? "ICM ->" : "ICM <-",
                  static_cast<unsigned>(static_cast<int32_t>(code)));
    m_pLog->WriteText(line);
}

// Falls back to a device reset when the pipe reset fails or does not finish in time. A null handle
// is accepted, as the terminal pipe may not be open.
void CUSBControllerListItem::resetPipe(kernel::DeviceFile* handle) {
    if (!handle) return;
    auto io = handle->Start(usbdriver::kIoctlResetPipe, {}, 0);
    if (io->Completion().Wait(kResetWaitMs) && kernel::NT_SUCCESS(io->Status())) return;
    io = handle->Start(usbdriver::kIoctlResetDevice, {}, 0);
    io->Completion().Wait(kResetWaitMs);
}

// The device's event reader: idle until the first handler is installed on a link of the device,
// then one event request after the other until the entry goes.
void CUSBControllerListItem::eventThread() {
    // Any result but 0 means the entry goes before a handler was installed; the thread then ends
    // without having opened the device.
    if (sys::WaitAny({m_hStart.get(), m_hStop.get()}) != 0) return;
    m_bReading = true;
    while (!m_hStop->IsSet()) {
        // The reader uses a handle of its own, so it goes on when a link closes or reopens its
        // handles.
        if (!m_hEventDevice) m_hEventDevice = kernel::DeviceFile::Open(m_strLinkName, true);
        if (!m_hEventDevice) {
            m_hTermPipe.reset();
            m_hStop->Wait(kFailurePauseMs);
            continue;
        }
        auto io = m_hEventDevice->Start(usbdriver::kIoctlGetEvent, {}, usbdriver::kEventRecordBytes);
        // The request has no time limit, since an event may be long in coming; only the stop event
        // breaks the wait.
        if (sys::WaitAny({&io->Completion(), m_hStop.get()}) != 0) {
            m_hEventDevice->CancelIo();
            // Waits for the cancel to land before the request and its handle are given up.
            io->Completion().Wait(kResetWaitMs);
            break;
        }
        if (kernel::NT_SUCCESS(io->Status())) {
            const std::vector<uint8_t> record = io->Output();
            // A success without data is treated as a fault of the connection: the handles are
            // reopened, here without a pause.
            if (record.empty()) {
                resetPipe(m_hEventDevice.get());
                m_hEventDevice.reset();
                m_hTermPipe.reset();
            } else {
                processRecord(record);
            }
            continue;
        }
        // The device went or refused: both handles are opened again after a pause.
        m_hEventDevice.reset();
        m_hTermPipe.reset();
        m_hStop->Wait(kFailurePauseMs);
    }
    m_hEventDevice.reset();
    m_hTermPipe.reset();
    m_bReading = false;
}

void CUSBControllerListItem::processRecord(const std::vector<uint8_t>& record) {
    using namespace usbdriver;
    std::vector<uint8_t> bytes = record;
    const size_t n = bytes.size();
    // Pads a short record with zeros, so the reads at fixed offsets stay within the buffer. The
    // length received is kept in n for the test further down.
    bytes.resize(std::max<size_t>(n, kEventRecordBytes), 0);
    m_lEventData[0] = static_cast<int32_t>(host::GetWordLE(bytes.data() + kEventData0Offset));
    m_lEventData[1] = static_cast<int32_t>(host::GetWordLE(bytes.data() + kEventData1Offset));
    const int32_t kind = eventKindFromCode(host::GetHalfLE(bytes.data() + kEventCodeOffset));
    if (kind == kEventSerialReceive) {
        // The characters go into the ring before the signal, so a woken handler finds them there.
        // The signal is given even if the read failed.
        if (readSerialPipe() != 0) resetPipe(m_hTermPipe.get());
        Signal(kind);
    } else if (kind == kEventUnknown) {
        resetPipe(m_hTermPipe.get());
    } else {
        Signal(kind);
    }
    // Tests the received length, not the padded one, so a short record leaves the earlier extended
    // data in place. Words missing from a longer record read as zero.
    if (n != kEventShortRecordBytes && n >= kEventExtendedOffset) {
        uint32_t words[kEventMaxExtendedWords];
        for (uint32_t i = 0; i < kEventMaxExtendedWords; ++i)
            words[i] = host::GetWordLE(bytes.data() + kEventExtendedOffset + 4 * i);
        SetExtendedData(host::GetWordLE(bytes.data() + kEventExtendedCountOffset), words);
    }
}

// Appends the terminal characters waiting on "\PIPE00" to the ring; 0, or a failure code.
int32_t CUSBControllerListItem::readSerialPipe() {
    if (!m_hTermPipe) m_hTermPipe = kernel::DeviceFile::Open(m_strLinkName + usbdriver::kPipeTermIn, true);
    if (!m_hTermPipe) return kErrNoUSBDevice;
    auto io = m_hTermPipe->StartRead(kTerminalReadBytes);
    // The stop event is watched here too, so a silent terminal pipe does not delay the shutdown by
    // the full 5 s.
    const int woke = sys::WaitAny({&io->Completion(), m_hStop.get()}, kTerminalReadMs);
    if (woke != 0 || !kernel::NT_SUCCESS(io->Status())) {
        m_hTermPipe->CancelIo();
        // The next serial event opens the pipe again.
        m_hTermPipe.reset();
        return host::kErrDriverCallFailed;
    }
    for (uint8_t byte : io->Output()) m_ring.Put(byte);
    return 0;
}

// ---- CUSBControllerList --------------------------------------------------------------------

CUSBControllerList::CUSBControllerList() : m_tableLock(kTableLockName) {}

CUSBControllerList::~CUSBControllerList() = default;

CUSBControllerList& CUSBControllerList::Instance() {
    static CUSBControllerList list;
    return list;
}

// The returned pointer is borrowed: it stays valid only while the caller holds the table lock or a
// count on the entry.
CUSBControllerListItem* CUSBControllerList::Find(const std::string& linkName) {
    host::CTakeMutex hold(&m_tableLock, true);
    for (auto& entry : m_entries) {
        if (entry->NameEquals(linkName)) return entry.get();
    }
    return nullptr;
}

bool CUSBControllerList::Add(const std::string& linkName, int32_t revisionFlag) {
    host::CTakeMutex hold(&m_tableLock, true);
    if (CUSBControllerListItem* entry = Find(linkName)) {
        // The flag given last applies to all links that share the entry. The result is true just
        // for a new entry, but a count is taken either way.
        entry->SetRevisionFlag(revisionFlag);
        entry->AddRef();
        return false;
    }
    m_entries.push_back(std::make_unique<CUSBControllerListItem>(linkName, revisionFlag));
    return true;
}

bool CUSBControllerList::Remove(const std::string& linkName) {
    // Declared outside the lock's scope so that the entry is destroyed on return. The result is
    // false both for an unknown name and while other links still use the entry.
    std::unique_ptr<CUSBControllerListItem> gone;
    {
        host::CTakeMutex hold(&m_tableLock, true);
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (!(*it)->NameEquals(linkName)) continue;
            if ((*it)->Release() > 0) return false;
            gone = std::move(*it);
            m_entries.erase(it);
            break;
        }
    }
    // Stopping the reader waits for it: never under the table lock.
    return gone != nullptr;
}

bool CUSBControllerList::IsAvailable(const std::string& linkName) {
    host::CTakeMutex hold(&m_tableLock, true);
    // The own table is asked first, because an entry there means that this process already uses
    // the device and may share it. A name without a device key cannot be checked and counts as
    // available. The answer holds only as long as the caller keeps the table lock.
    if (Find(linkName)) return true;
    const std::string key = USBDeviceKey(linkName);
    return key.empty() || !sys::NamedMutex::OpenElsewhere(key);
}

size_t CUSBControllerList::GetCount() {
    host::CTakeMutex hold(&m_tableLock, true);
    return m_entries.size();
}

}  // namespace vm::vxl
