#pragma once
// The link to a K7 drive (platform 30): the drive speaks Modbus, not ICM. A client's K7Frame
// record goes to the drive through the transport (serial RTU or USB), its reply comes back in the
// same record; the drive's own error register replaces the first exceptions when it can be read.
// Everything that only a controller does answers 1062.
#include <cstdint>
#include <memory>
#include <string>

#include "v5VXLServer/links/ServerAbstract.h"
#include "v5VXLServer/links/TransportLayerModbus.h"

namespace vm::vxl {

constexpr int16_t kK7Platform = 30;
// The drive's error register: the first of two holding registers.
constexpr uint16_t kK7ErrorRegister = 0xA0B2;

class CModbusController : public CServerAbstract {
public:
    // A serial link (the ICM lock is keyed by the node in decimal). A bad node leaves the link
    // without data link: its operations answer 1170, doDeviceOpen 1127.
    CModbusController(int16_t node, int16_t port, int32_t baudRate, bool open);
    // A USB link (the ICM lock is keyed by the link name without '\').
    explicit CModbusController(const std::string& linkName);
    // A link over a data link already made (tests); keyed by `key`.
    CModbusController(std::unique_ptr<CDataLinkLayerModbus> dataLink, const std::string& key);
    ~CModbusController() override;

    CTransportLayerModbus& GetTransport() { return m_transport; }
    CSynchronisation* getSync() override;

    // One record, modified in place: under the ICM lock and the process's one-exchange mark.
    int16_t transmitICMModbus(VARIANT* packet) override;
    int16_t transmitFrame(vorn::K7Frame* frame);

    void attachServer(Cv5VornServer* server) override;
    int16_t getControllerType(int16_t* type) override;
    int16_t getPlatform(int32_t* platform) override;
    int16_t doDeviceClose() override;
    int16_t getDeviceOpen(BOOL32* open) override;
    int16_t doDeviceOpen() override;
    int16_t getICMChannel(int16_t* channel) override;
    int16_t getLogFilename(std::string& name) override;
    int16_t getLogRXEnabled(BOOL32* on) override;
    int16_t getLogTXEnabled(BOOL32* on) override;
    int16_t setLogFilename(const char* name) override;
    int16_t setLogRXEnabled(BOOL32 on) override;
    int16_t setLogTXEnabled(BOOL32 on) override;
    // 1189 for a node outside 0 to 247 (the address stays).
    int16_t setNodeNumber(int16_t node) override;
    int16_t getPortSpeed(int32_t* speed) override;
    void installUSBDeviceChangedHandler(int32_t window, int32_t* notification) override;
    int16_t getUSBDriverVersion(std::string& version) override;
    int16_t getUSBLinkName(std::string& name) override;

private:
    std::unique_ptr<CTVXSync> m_sync;
    CTransportLayerModbus m_transport;
    std::string m_strLinkName;
};

}  // namespace vm::vxl
