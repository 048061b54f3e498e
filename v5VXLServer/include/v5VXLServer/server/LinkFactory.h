#pragma once
// How a server object builds the link its setters ask for. Each kind of link answers either the
// new link or a host error code with none; the server installs what it gets.
#include <cstdint>
#include <memory>
#include <string>

#include "v5VXLServer/links/LinkTypes.h"

namespace vm::vxl {

class CLinkFactory {
public:
    struct Result {
        std::unique_ptr<CServerAbstract> link;
        // With no link: nonzero refuses the setter with this code and keeps the current link;
        // 0 installs "no link" (a USB controller search that found none).
        int16_t error = 0;
    };

    virtual ~CLinkFactory();

    virtual Result TavrixPCI1(int16_t node, int16_t card);
    virtual Result TavrixPCI2(int16_t node, int16_t card);
    virtual Result Simvanta(int16_t node);
    virtual Result SerialController(int16_t platform, int16_t node, int16_t port, int32_t baud, bool open,
                                    int16_t handshakeOption, int16_t openMode);
    virtual Result DSPControllerHost(int16_t node, int16_t port, int32_t baud, bool open, int16_t openMode);
    virtual Result OfflineController(int16_t node, int16_t port, int32_t baud, int32_t version, int16_t controller);
    // The attached USB controller that answers with the node; no link (error 0) when none does.
    virtual Result USBControllerByNode(int16_t node);
    // The USB device of the link name (null: none); 1220 when its port is in use.
    virtual Result USBDevice(const char* linkName);
    virtual Result ModbusSerial(int16_t node, int16_t port, int32_t baud, bool open);
    virtual Result ModbusUSB(const std::string& linkName);
    // The Ethernet controller at the address (null: none).
    virtual Result Ethernet(const char* address);
};

// The process's factory: builds the links this server program carries.
CLinkFactory& DefaultLinkFactory();

}  // namespace vm::vxl
