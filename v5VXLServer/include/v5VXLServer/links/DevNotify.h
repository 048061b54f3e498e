#pragma once
// Device notifications for client windows: a window registered for a USB device's handle is told
// when that device is removed, with the device-change message and a by-handle broadcast header
// that carries the registration's notification handle. Arrivals are not reported this way (a
// client lists the devices again). The window lives in the client's process, so each registration
// keeps the route to the windows of the client that registered (in the server program, that
// client's connection); without a route the registration fails and answers no handle.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <vector>

namespace vm::kernel {
class DeviceFile;
}

namespace vm::vxl {

constexpr uint32_t kWmDeviceChange = 0x0219;
constexpr uint32_t kDbtDeviceArrival = 0x8000;
constexpr uint32_t kDbtDeviceRemoveComplete = 0x8004;
constexpr uint32_t kDbtDevTypeDeviceInterface = 5;
constexpr uint32_t kDbtDevTypeHandle = 6;
// By-handle header: u32 size 44, u32 type 6, u32 reserved, u32 device handle, u32 notification
// handle (offset 16), 16 bytes event class, u32 name offset, data; all else 0.
constexpr uint32_t kDevBroadcastHandleBytes = 44;
// By-interface header: u32 size 32, u32 type 5, u32 reserved, 16 bytes interface class, name.
constexpr uint32_t kDevBroadcastInterfaceBytes = 32;

class CDevNotify {
public:
    // Carries one message to a window of a client: (window, message, wParam, header bytes).
    using Route = std::function<void(int32_t window, uint32_t message, uint32_t wParam, std::vector<uint8_t> header)>;
    // The route to the windows of the client that is registering (asked on the registering
    // thread); an empty route when there is none.
    using RouteSource = std::function<Route()>;

    CDevNotify() = default;
    virtual ~CDevNotify();
    CDevNotify(const CDevNotify&) = delete;
    CDevNotify& operator=(const CDevNotify&) = delete;

    static CDevNotify& Instance();

    void SetRouteSource(RouteSource source);

    // Registers the window for the removal of the device behind the handle; the notification
    // handle, or 0 when there is no route or no device.
    int32_t RegisterForHandle(int32_t window, kernel::DeviceFile* device, int32_t deviceHandle);
    // Nonzero when the registration existed; it is gone afterwards.
    int32_t Unregister(int32_t notification);

    static bool IsArrival(uint32_t wParam) { return wParam == kDbtDeviceArrival; }
    static bool IsRemoveComplete(uint32_t wParam) { return wParam == kDbtDeviceRemoveComplete; }
    static bool IsOurNotification(int32_t notification, std::span<const uint8_t> header);
    static bool IsOurInterface(std::span<const uint8_t> header);
    static std::vector<uint8_t> HandleHeader(int32_t deviceHandle, int32_t notification);
    static std::vector<uint8_t> InterfaceHeader();

private:
    struct Registration {
        int32_t window = 0;
        int32_t deviceHandle = 0;
        Route route;
        kernel::DeviceFile* device = nullptr;
    };
    void removed(int32_t notification);

    mutable std::mutex m_lock;
    RouteSource m_routeSource;
    int32_t m_nNext = 0;
    std::map<int32_t, Registration> m_registrations;
};

}  // namespace vm::vxl
