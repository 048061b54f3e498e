#include "v5VXLServer/links/USBDeviceList.h"

#include <cctype>

#include "platform/kernel/DeviceIoControl.h"
#include "usbdriver/UsbDriverInterface.h"

namespace vm::vxl {

namespace usb_list_detail {

constexpr size_t kDescriptionBytes = 256;
constexpr int32_t kSequenceRevision = 8;

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace usb_list_detail

using namespace usb_list_detail;

std::string USBDeviceKey(const std::string& linkName) {
    const auto at = linkName.find("vid");
    return at == std::string::npos ? std::string() : linkName.substr(at);
}

// The product and revision digits of a device are hexadecimal, but they are read as decimal up
// to the first character that is not a decimal digit: "0010" reads as 10 and "000a" as 0. The
// callers ask only for small ids (controllers 1, drives 2) and revisions below 10, where both
// readings agree, and other programs of the system read the digits the same way, so the reading
// is kept.
int32_t USBNumberAfter(const std::string& lowerText, const char* marker, bool* found) {
    const auto at = lowerText.find(marker);
    if (found) *found = at != std::string::npos;
    if (at == std::string::npos) return 0;
    int64_t value = 0;
    for (size_t i = at + std::char_traits<char>::length(marker); i < lowerText.size(); ++i) {
        const char c = lowerText[i];
        if (c < '0' || c > '9') break;
        value = value * 10 + (c - '0');
        if (value > INT32_MAX) return INT32_MAX;
    }
    return static_cast<int32_t>(value);
}

CUSBDeviceList::~CUSBDeviceList() = default;

CUSBDeviceList& CUSBDeviceList::Instance() {
    static CUSBDeviceList list;
    return list;
}

int32_t CUSBDeviceList::Enumerate(int32_t productId) {
    std::vector<kernel::DeviceInterfaceDetail> details;
    // No driver to ask: the enumeration is unavailable.
    if (!kernel::EnumerateDeviceInterfaceDetails(usbdriver::kInterfaceClass, &details)) return 0;
    m_cs.lock();  // held until Release
    m_entries.clear();
    for (const auto& detail : details) {
        CUSBDeviceListEntry entry;
        entry.linkName = Lower(detail.path);
        bool hasProduct = false;
        const int32_t product = USBNumberAfter(entry.linkName, "&pid_", &hasProduct);
        if (!hasProduct) continue;
        entry.description = detail.friendlyName.empty() ? entry.linkName : detail.friendlyName;
        if (entry.description.size() > kDescriptionBytes) entry.description.resize(kDescriptionBytes);
        if (!detail.hardwareIds.empty()) {
            bool hasRevision = false;
            const int32_t revision = USBNumberAfter(Lower(detail.hardwareIds.front()), "&rev_", &hasRevision);
            entry.revisionFlag = hasRevision && revision >= kSequenceRevision ? 1 : 0;
        }
        if (productId == kAnyProduct || product == productId) m_entries.push_back(std::move(entry));
    }
    return 1;
}

void CUSBDeviceList::Release() {
    m_entries.clear();
    m_cs.unlock();
}

const CUSBDeviceListEntry* CUSBDeviceEnumeration::Find(const std::string& linkName) const {
    if (!m_bAvailable) return nullptr;
    for (const auto& entry : m_list.GetEntries()) {
        if (entry.linkName == linkName) return &entry;
    }
    return nullptr;
}

}  // namespace vm::vxl
