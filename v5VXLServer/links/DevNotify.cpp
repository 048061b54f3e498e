/*
 * Tells a window that a device it registered for has gone. RegisterForHandle stores a route under
 * a new number and sets a removal handler on the device; when the handler fires, removed sends a
 * device-change message through that route. The header builders and the two matching checks share
 * one byte layout, so a receiver can recognise its own registration or the interface class. m_lock
 * guards the registrations, the counter and the route source, and is let go before routes, sources
 * or devices are called, so those may call back in here without deadlock.
 */
#include "v5VXLServer/links/DevNotify.h"

#include "common/host/ByteOrder.h"
#include "platform/com/Guid.h"
#include "platform/kernel/DeviceIoControl.h"
#include "usbdriver/UsbDriverInterface.h"

namespace vm::vxl {

namespace devnotify_detail {

constexpr uint32_t kNotificationOffset = 16;
// Handle and class share offset 12 because they belong to two kinds of header; the type word at
// offset 4 tells which one applies.
constexpr uint32_t kDeviceHandleOffset = 12;
constexpr uint32_t kClassOffset = 12;

// The interface class as the 16 bytes of a GUID (little-endian first three fields).
std::vector<uint8_t> ClassBytes() {
    GUID guid{};
    com::GuidFromString(usbdriver::kInterfaceClass, &guid);
    std::vector<uint8_t> bytes(16);
    host::PutWordLE(bytes.data(), guid.Data1);
    host::PutHalfLE(bytes.data() + 4, guid.Data2);
    host::PutHalfLE(bytes.data() + 6, guid.Data3);
    for (int i = 0; i < 8; ++i) bytes[8 + i] = guid.Data4[i];
    return bytes;
}

}  // namespace devnotify_detail

using namespace devnotify_detail;

CDevNotify::~CDevNotify() = default;

CDevNotify& CDevNotify::Instance() {
    static CDevNotify notify;
    return notify;
}

void CDevNotify::SetRouteSource(RouteSource source) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_routeSource = std::move(source);
}

// Returns 0 when there is no device, no route source or no route, so 0 stands for no registration.
int32_t CDevNotify::RegisterForHandle(int32_t window, kernel::DeviceFile* device, int32_t deviceHandle) {
    if (!device) return 0;
    RouteSource source;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        source = m_routeSource;
    }
    Route route = source ? source() : Route{};
    if (!route) return 0;
    int32_t notification = 0;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        notification = ++m_nNext;
        // Keeps 0 and negative values from being handed out as numbers.
        if (notification <= 0) notification = m_nNext = 1;
        m_registrations[notification] = Registration{window, deviceHandle, std::move(route), device};
    }
    // The handler captures the number, not the registration, so if it runs after Unregister it
    // finds no entry and does nothing.
    device->SetRemovalHandler([this, notification] { removed(notification); });
    return notification;
}

// The stored device pointer is not owned: the DeviceFile must still exist when this is called.
// Returns 1 if the number was registered and 0 if not, so a repeated call is harmless.
int32_t CDevNotify::Unregister(int32_t notification) {
    kernel::DeviceFile* device = nullptr;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        auto found = m_registrations.find(notification);
        if (found == m_registrations.end()) return 0;
        device = found->second.device;
        m_registrations.erase(found);
    }
    device->SetRemovalHandler(nullptr);
    return 1;
}

// Works on a copy, so the route can run without the lock even if the entry is erased meanwhile.
// The entry itself stays until Unregister.
void CDevNotify::removed(int32_t notification) {
    Registration registration;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        auto found = m_registrations.find(notification);
        if (found == m_registrations.end()) return;
        registration = found->second;
    }
    registration.route(registration.window, kWmDeviceChange, kDbtDeviceRemoveComplete,
                       HandleHeader(registration.deviceHandle, notification));
}

// Size at offset 0, type at 4, handle at 12 and notification number at 16, all little-endian; the
// other bytes stay zero.
std::vector<uint8_t> CDevNotify::HandleHeader(int32_t deviceHandle, int32_t notification) {
    std::vector<uint8_t> header(kDevBroadcastHandleBytes, 0);
    host::PutWordLE(header.data(), kDevBroadcastHandleBytes);
    host::PutWordLE(header.data() + 4, kDbtDevTypeHandle);
    host::PutWordLE(header.data() + kDeviceHandleOffset, static_cast<uint32_t>(deviceHandle));
    host::PutWordLE(header.data() + kNotificationOffset, static_cast<uint32_t>(notification));
    return header;
}

std::vector<uint8_t> CDevNotify::InterfaceHeader() {
    std::vector<uint8_t> header(kDevBroadcastInterfaceBytes, 0);
    host::PutWordLE(header.data(), kDevBroadcastInterfaceBytes);
    host::PutWordLE(header.data() + 4, kDbtDevTypeDeviceInterface);
    const std::vector<uint8_t> cls = ClassBytes();
    std::copy(cls.begin(), cls.end(), header.begin() + kClassOffset);
    return header;
}

bool CDevNotify::IsOurNotification(int32_t notification, std::span<const uint8_t> header) {
    // The size test comes first, since the notification number is read from bytes 16 to 19 and so
    // needs a header of 20 bytes.
    return header.size() >= kNotificationOffset + 4 && host::GetWordLE(header.data() + 4) == kDbtDevTypeHandle &&
           host::GetWordLE(header.data() + kNotificationOffset) == static_cast<uint32_t>(notification);
}

bool CDevNotify::IsOurInterface(std::span<const uint8_t> header) {
    // The class ends at byte 28, so a shorter header is refused before it is compared.
    if (header.size() < kClassOffset + 16 || host::GetWordLE(header.data() + 4) != kDbtDevTypeDeviceInterface) return false;
    const std::vector<uint8_t> cls = ClassBytes();
    return std::equal(cls.begin(), cls.end(), header.begin() + kClassOffset);
}

}  // namespace vm::vxl
