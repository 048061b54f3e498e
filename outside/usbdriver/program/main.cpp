// ZKTUSB: the stand-in for the controllers' USB driver, a driver program of its own. It brings up
// one USB device per simulated controller or drive and serves their pipes and control requests
// to the host programs over the runtime folder's socket until no handle has been open for the
// idle time.
//
//   ZKTUSB [--idle-ms N] [--device PID[:REV[:NODE]]]...   serve (default: one controller, 1:8:1)
//   ZKTUSB --register [arguments to serve with]           register under the device interface class
//   ZKTUSB --unregister
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SimulatedUsbController.h"
#include "platform/kernel/Device.h"
#include "platform/kernel/DeviceHost.h"
#include "platform/kernel/DeviceProtocol.h"
#include "platform/sys/Folders.h"
#include "usbdriver/UsbDriverInterface.h"

namespace {

using usbdriver::standin::DeviceConfig;

// Parts left out keep the defaults: "2" gives product 2, revision 8, node 1. An empty part, as in
// "2:" or "2::3", a part with other characters or a value above 65535 is refused, and config is
// then left as it was.
bool ParseDevice(const std::string& text, uint32_t number, DeviceConfig* config) {
    unsigned long values[3] = {1, 8, 1};
    size_t at = 0;
    for (int i = 0; i < 3 && at <= text.size(); ++i) {
        const size_t colon = text.find(':', at);
        const std::string item = text.substr(at, colon == std::string::npos ? std::string::npos : colon - at);
        char* end = nullptr;
        values[i] = std::strtoul(item.c_str(), &end, 10);
        if (item.empty() || *end != '\0' || values[i] > 0xFFFF) return false;
        if (colon == std::string::npos) break;
        at = colon + 1;
    }
    config->productId = static_cast<uint16_t>(values[0]);
    config->revision = static_cast<uint16_t>(values[1]);
    // The cast takes values above 32767 as negative nodes: 65535 becomes -1. A typed "-1" does not
    // get this far, since strtoul turns it into a value above the limit.
    config->node = static_cast<int16_t>(values[2]);
    config->number = number;
    return true;
}

// 2 marks a wrong command line, apart from the 1 that main returns when a registration, a device
// or the socket fails.
int Usage() {
    std::fprintf(stderr, "usage: ZKTUSB [--idle-ms N] [--device PID[:REV[:NODE]]]... | --register [args] | --unregister\n");
    return 2;
}

// Removals come from request handlers, which may not stop their own device: a thread of its own
// carries them out.
class Remover {
public:
    explicit Remover(vm::kernel::Driver*& driver) : m_driver(driver), m_thread([this] { run(); }) {}
    // Stopping wins over waiting work: run() looks at m_stop first, so indexes still queued are
    // dropped. The join ends the thread before the members it uses are destroyed.
    ~Remover() {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    // Only queues the index and returns, so a request handler can call it without waiting for the
    // removal.
    void Ask(size_t index) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_queue.push_back(index);
        m_wake.notify_all();
    }

private:
    void run() {
        std::unique_lock<std::mutex> hold(m_lock);
        for (;;) {
            m_wake.wait(hold, [this] { return m_stop || !m_queue.empty(); });
            if (m_stop) return;
            const size_t index = m_queue.front();
            m_queue.pop_front();
            hold.unlock();
            if (m_driver && index < m_driver->Devices().size()) m_driver->RemoveDevice(*m_driver->Devices()[index]);
            hold.lock();
        }
    }
    vm::kernel::Driver*& m_driver;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<size_t> m_queue;
    bool m_stop = false;
    // Declared last: the constructor starts run() at once, and it uses the lock, the condition,
    // the queue and m_stop, which must exist by then.
    std::thread m_thread;
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "--register") {
        // The quotes keep a program path with spaces in one piece in the registered command.
        std::string command(1, '"');
        command += vm::sys::ExecutablePath().string();
        command += '"';
        for (size_t i = 1; i < args.size(); ++i) {
            command += ' ';
            command += args[i];
        }
        return vm::kernel::RegisterDriverService(usbdriver::kServiceName, usbdriver::kInterfaceClass, command) ? 0 : 1;
    }
    if (!args.empty() && args[0] == "--unregister") {
        return vm::kernel::UnregisterDriverService(usbdriver::kServiceName, usbdriver::kInterfaceClass) ? 0 : 1;
    }
    uint32_t idleMs = 5000;
    std::vector<DeviceConfig> configs;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--idle-ms" && i + 1 < args.size()) {
            idleMs = static_cast<uint32_t>(std::strtoul(args[++i].c_str(), nullptr, 10));
        } else if (args[i] == "--device" && i + 1 < args.size()) {
            DeviceConfig config;
            // Numbers count from 1 in command-line order. DescribeDevice puts them into the bus
            // path, which keeps several devices of the same product apart.
            if (!ParseDevice(args[++i], static_cast<uint32_t>(configs.size() + 1), &config)) return Usage();
            configs.push_back(config);
        } else {
            return Usage();
        }
    }
    if (configs.empty()) configs.push_back(DeviceConfig{});

    vm::kernel::Driver* driverPointer = nullptr;
    // Made before the controllers, and so destroyed after them, because their callbacks refer to
    // it. An index taken up while the driver pointer is null is ignored.
    Remover remover(driverPointer);
    std::vector<std::unique_ptr<usbdriver::standin::SimulatedUsbController>> controllers;
    usbdriver::standin::SimulatedUsbController* adding = nullptr;
    vm::kernel::DriverConfig driverConfig;
    // The lambda sees the variable and not a copy, so adding has to point at the right controller
    // before each AddDevice call.
    driverConfig.deviceAdd = [&adding](vm::kernel::Driver&, vm::kernel::DeviceInit& init) { return adding->Add(init); };
    auto driver = std::make_unique<vm::kernel::Driver>(driverConfig);
    for (size_t i = 0; i < configs.size(); ++i) {
        // The callback carries the position at which this controller's device is added, and run()
        // uses it as the place in the driver's list.
        controllers.push_back(std::make_unique<usbdriver::standin::SimulatedUsbController>(
            configs[i], [&remover, i] { remover.Ask(i); }));
        adding = controllers.back().get();
        const vm::kernel::DeviceDescription description = usbdriver::standin::DescribeDevice(configs[i]);
        if (!vm::kernel::NT_SUCCESS(driver->AddDevice(description))) {
            std::fprintf(stderr, "ZKTUSB: a device did not start\n");
            return 1;
        }
    }
    driverPointer = driver.get();
    int result = 0;
    {
        // The block ends the host before the driver it refers to is unloaded.
        vm::kernel::DeviceHost host(*driver, usbdriver::kServiceName, idleMs);
        std::string error;
        if (host.Listen(&error)) {
            host.Run();
        } else {
            std::fprintf(stderr, "ZKTUSB: %s\n", error.c_str());
            result = 1;
        }
    }
    driverPointer = nullptr;
    driver->Unload();
    // The driver's queue handlers hold bare pointers to the controllers, so it goes while they
    // still exist.
    driver.reset();
    return result;
}
