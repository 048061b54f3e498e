#pragma once
// The attached USB devices of one product id, found through the platform's device enumeration
// of the USB driver's interface class, and what their names and hardware ids tell.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace vm::vxl {

constexpr int16_t kErrNoUSBDevice = 1167;  // "Unable to locate USB device"
constexpr int16_t kErrUSBPortInUse = 1220;  // "USB port in use"

// One attached device.
struct CUSBDeviceListEntry {
    std::string linkName;     // the device interface path, lower case
    std::string description;  // friendly name, else the path (at most 256 bytes)
    int32_t revisionFlag = 0;  // 1: hardware revision 8 or more (sequence-numbered packets)
};

// The device key of a link name: the name from its first "vid" to its end; empty without "vid".
std::string USBDeviceKey(const std::string& linkName);
// The number after `marker` in `lowerText`, read as decimal digits up to the first other
// character; found is false when the marker is missing.
int32_t USBNumberAfter(const std::string& lowerText, const char* marker, bool* found);

class CUSBDeviceList {
public:
    // Any product id: every attached device.
    static constexpr int32_t kAnyProduct = -1;

    CUSBDeviceList() = default;
    virtual ~CUSBDeviceList();
    CUSBDeviceList(const CUSBDeviceList&) = delete;
    CUSBDeviceList& operator=(const CUSBDeviceList&) = delete;

    // The process's list.
    static CUSBDeviceList& Instance();

    // Nonzero when the enumeration is available: the entries are filled and the list stays held
    // (other enumerations of the process wait) until Release. 0 otherwise, nothing held.
    int32_t Enumerate(int32_t productId);
    // Empties the entries and lets the list go; once after every nonzero Enumerate.
    void Release();
    const std::vector<CUSBDeviceListEntry>& GetEntries() const { return m_entries; }

private:
    std::vector<CUSBDeviceListEntry> m_entries;
    std::recursive_mutex m_cs;
};

// Enumerate and Release around one scope.
class CUSBDeviceEnumeration {
public:
    CUSBDeviceEnumeration(CUSBDeviceList& list, int32_t productId)
        : m_list(list), m_bAvailable(list.Enumerate(productId) != 0) {}
    ~CUSBDeviceEnumeration() {
        if (m_bAvailable) m_list.Release();
    }
    CUSBDeviceEnumeration(const CUSBDeviceEnumeration&) = delete;
    CUSBDeviceEnumeration& operator=(const CUSBDeviceEnumeration&) = delete;

    bool IsAvailable() const { return m_bAvailable; }
    const std::vector<CUSBDeviceListEntry>& GetEntries() const { return m_list.GetEntries(); }
    // The listed entry of that link name (compared exactly), or null.
    const CUSBDeviceListEntry* Find(const std::string& linkName) const;

private:
    CUSBDeviceList& m_list;
    bool m_bAvailable;
};

}  // namespace vm::vxl
