#include "v5VXLServer/server/LinkFactory.h"

#include "v5VXLServer/links/DSPControllerHost.h"
#include "v5VXLServer/links/ModbusController.h"
#include "v5VXLServer/links/OfflineController.h"
#include "v5VXLServer/links/SerialController.h"
#include "v5VXLServer/links/ServerAbstract.h"
#include "v5VXLServer/links/Simvanta.h"
#include "v5VXLServer/links/TavrixPCI.h"
#include "v5VXLServer/links/USBController.h"
#include "v5VXLServer/links/USBDeviceList.h"
#include "v5VXLServer/links/WinsockController.h"

namespace vm::vxl {


CLinkFactory::~CLinkFactory() = default;

// A PCI link whose card cannot be opened is still installed; its operations answer 1039.
CLinkFactory::Result CLinkFactory::TavrixPCI1(int16_t node, int16_t card) {
    return {std::make_unique<Cv5TavrixPCI1>(node, card), 0};
}
CLinkFactory::Result CLinkFactory::TavrixPCI2(int16_t node, int16_t card) {
    return {std::make_unique<Cv5TavrixPCI2>(node, card), 0};
}
// The first simulated link of the process starts the simulated controller; later ones share it.
CLinkFactory::Result CLinkFactory::Simvanta(int16_t node) { return {std::make_unique<Cv5Simvanta>(node), 0}; }
// A serial link whose port cannot be opened is still installed; its operations answer 1039 (1034
// without a port stack).
CLinkFactory::Result CLinkFactory::SerialController(int16_t platform, int16_t node, int16_t port, int32_t baud,
                                                    bool open, int16_t handshakeOption, int16_t openMode) {
    return {std::make_unique<Cv5SerialController>(platform, node, port, baud, open, handshakeOption, openMode), 0};
}
// As a serial controller link, a DSP host link whose port cannot be opened is still installed.
CLinkFactory::Result CLinkFactory::DSPControllerHost(int16_t node, int16_t port, int32_t baud, bool open,
                                                     int16_t mode) {
    return {std::make_unique<CDSPControllerHost>(node, port, baud, open, mode), 0};
}
CLinkFactory::Result CLinkFactory::OfflineController(int16_t node, int16_t port, int32_t baud, int32_t version,
                                                     int16_t controller) {
    return {std::make_unique<COfflineController>(node, port, baud, version, controller), 0};
}
CLinkFactory::Result CLinkFactory::USBControllerByNode(int16_t node) {
    return {CUSBController::findUSBControllerByNode(node), 0};
}
// Only a device of the current enumeration is opened: a name from a client never makes the
// server open another file or device.
CLinkFactory::Result CLinkFactory::USBDevice(const char* linkName) {
    const std::string name = linkName ? linkName : "";
    int32_t revisionFlag = 0;
    {
        CUSBDeviceEnumeration devices(CUSBDeviceList::Instance(), CUSBDeviceList::kAnyProduct);
        const CUSBDeviceListEntry* entry = devices.Find(name);
        if (!entry) return {nullptr, kErrNoUSBDevice};
        revisionFlag = entry->revisionFlag;
    }
    int16_t error = 0;
    auto link = CUSBController::Create(name, revisionFlag, &error);
    if (!link) return {nullptr, error};
    return {std::move(link), 0};
}
// A drive link with a bad node or a port that cannot be opened is still installed; its operations
// answer 1170 or 1039.
CLinkFactory::Result CLinkFactory::ModbusSerial(int16_t node, int16_t port, int32_t baud, bool open) {
    return {std::make_unique<CModbusController>(node, port, baud, open), 0};
}
// As for a controller, only a device of the current enumeration is opened.
CLinkFactory::Result CLinkFactory::ModbusUSB(const std::string& linkName) {
    {
        CUSBDeviceEnumeration devices(CUSBDeviceList::Instance(), CUSBDeviceList::kAnyProduct);
        if (!devices.Find(linkName)) return {nullptr, kErrNoUSBDevice};
    }
    return {std::make_unique<CModbusController>(linkName), 0};
}
// Installed whether or not the controller answers yet: the first transaction connects it.
CLinkFactory::Result CLinkFactory::Ethernet(const char* address) {
    return {std::make_unique<CWinsockController>(address), 0};
}

CLinkFactory& DefaultLinkFactory() {
    static CLinkFactory factory;
    return factory;
}

}  // namespace vm::vxl
