#pragma once
// The USB devices that links of this process use: one entry per device, shared by every link of
// the process that addresses it, holding the device lock, the event reader, the terminal ring,
// the packet sequence counter, the extended event words and the traffic log.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/host/ZelvaneMutex.h"
#include "v5VXLServer/links/CircularBuffer.h"
#include "v5VXLServer/links/LinkTypes.h"

namespace vm::host {
class CICMLogFile;
}
namespace vm::kernel {
class DeviceFile;
}
namespace vm::sys {
class Event;
class Thread;
}  // namespace vm::sys

namespace vm::vxl {

// The per-user settings of the device logs (key "Software\Zelvane\VXLServer").
constexpr const char* kUSBLoggingValue = "USB Logging";
constexpr const char* kUSBLogLinesValue = "USB Logfile Lines";
constexpr int32_t kUSBLogDefaultLines = 100000;
constexpr uint32_t kUSBTerminalRingBytes = 512;

class CUSBControllerListItem {
public:
    CUSBControllerListItem(const std::string& linkName, int32_t revisionFlag);
    // Stops the event reader and waits for it.
    virtual ~CUSBControllerListItem();
    CUSBControllerListItem(const CUSBControllerListItem&) = delete;
    CUSBControllerListItem& operator=(const CUSBControllerListItem&) = delete;

    const std::string& GetLinkName() const { return m_strLinkName; }
    bool NameEquals(const std::string& text) const { return m_strLinkName == text; }
    int32_t AddRef() { return ++m_nRefCount; }
    int32_t Release() { return --m_nRefCount; }
    int32_t GetRefCount() const { return m_nRefCount; }

    // Serialises the transactions on the device (named by the device key: every process).
    host::CZelvaneMutex& GetDeviceLock() { return *m_pDeviceLock; }

    int32_t GetRevisionFlag() const { return m_nRevisionFlag; }
    void SetRevisionFlag(int32_t flag);
    uint8_t GetProtocolByte() const { return m_nProtocol; }
    // The last sequence number plus one; 255 is followed by 1. Under the device lock.
    uint8_t NextSequence();
    bool IsCurrentSequence(uint8_t sequence) const { return sequence == m_nLastSequence; }
    uint8_t GetLastSequence() const { return m_nLastSequence; }

    // The links' wait handles per event kind (null: none).
    void SetEventHandle(int32_t kind, std::shared_ptr<sys::Event> handle);
    void Signal(int32_t kind);
    // Lets the event reader begin requesting events.
    void StartEventReader();
    bool IsEventReaderRunning() const;
    void GetEventData(int32_t* word0, int32_t* word1) const;

    void SetExtendedData(uint32_t count, const uint32_t* words);
    uint32_t GetExtendedCount() const;
    // A VT_ARRAY | VT_R4 vector of the words, bit for bit, when there are any (else unchanged).
    int16_t GetExtendedData(VARIANT* data) const;

    CCircularBuffer<unsigned char>& GetRing() { return m_ring; }

    // Traffic log lines (nothing without a log). The packet is the ICM request or reply.
    void LogTransfer(bool send, const uint8_t* packet, uint32_t bytes);
    void LogFailure(bool send, int16_t code);
    const host::CICMLogFile* GetLog() const { return m_pLog.get(); }

private:
    void eventThread();
    void processRecord(const std::vector<uint8_t>& record);
    int32_t readSerialPipe();
    void resetPipe(kernel::DeviceFile* handle);

    std::atomic<int32_t> m_nRefCount{1};
    std::string m_strLinkName;
    std::unique_ptr<host::CZelvaneMutex> m_pDeviceLock;
    std::unique_ptr<host::CICMLogFile> m_pLog;
    CCircularBuffer<unsigned char> m_ring{kUSBTerminalRingBytes, true};
    std::atomic<int32_t> m_nRevisionFlag{0};
    uint8_t m_nProtocol = 255;
    uint8_t m_nLastSequence = 255;
    std::atomic<int32_t> m_lEventData[2] = {0, 0};
    mutable std::mutex m_eventLock;  // guards m_hEvents
    std::array<std::shared_ptr<sys::Event>, kEventKinds> m_hEvents;
    mutable std::mutex m_cs;  // guards the extended words
    uint32_t m_nExtendedCount = 0;
    uint32_t m_extended[8] = {};
    // The event reader's own handles: the device and its "\PIPE00".
    std::unique_ptr<kernel::DeviceFile> m_hEventDevice;
    std::unique_ptr<kernel::DeviceFile> m_hTermPipe;
    std::unique_ptr<sys::Event> m_hStart;  // auto-reset
    std::unique_ptr<sys::Event> m_hStop;   // manual-reset
    std::atomic<bool> m_bReading{false};
    std::unique_ptr<sys::Thread> m_thread;
};

class CUSBControllerList {
public:
    CUSBControllerList();
    virtual ~CUSBControllerList();
    CUSBControllerList(const CUSBControllerList&) = delete;
    CUSBControllerList& operator=(const CUSBControllerList&) = delete;

    static CUSBControllerList& Instance();

    // All four take the table lock for their duration.
    CUSBControllerListItem* Find(const std::string& linkName);
    // A new entry (true), or one more reference to the existing one with its flag overwritten.
    bool Add(const std::string& linkName, int32_t revisionFlag);
    // One reference less; true when that deleted the entry.
    bool Remove(const std::string& linkName);
    // False when another process uses the device (its device-key mutex is open there).
    bool IsAvailable(const std::string& linkName);

    // The table lock "ZKTGlobalUSBList", for a caller that looks up and tests under one hold.
    host::CZelvaneMutex& GetTableLock() { return m_tableLock; }
    size_t GetCount();

private:
    std::vector<std::unique_ptr<CUSBControllerListItem>> m_entries;
    host::CZelvaneMutex m_tableLock;
};

}  // namespace vm::vxl
