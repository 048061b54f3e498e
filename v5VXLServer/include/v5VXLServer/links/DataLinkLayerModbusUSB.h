#pragma once
// The Modbus data link on a K7 drive's USB interface. Each request travels as one packet on the
// request pipe and the drive answers on the reply pipe:
//   0 packet id (the reply carries its request's id) | 1 data length n | 2..n+1 the Modbus
//   protocol unit | n+2, n+3 Modbus CRC over bytes 0 to n+1, low byte first.
// The device lock is named by the device key, the name the USB controller link's device entry
// uses, so exchanges with one drive exclude each other in every process.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "v5VXLServer/links/DataLinkLayerModbus.h"

namespace vm::host {
class CZelvaneMutex;
}
namespace vm::kernel {
class DeviceFile;
}

namespace vm::vxl {

constexpr int16_t kErrModbusDriverNotInstalled = 1070;  // "Device driver not installed, or not configured ..."
constexpr uint32_t kModbusUSBWriteWaitMs = 100;
constexpr uint32_t kModbusUSBReadExtraMs = 100;
constexpr uint32_t kModbusUSBReadBytes = 1024;
constexpr uint32_t kModbusUSBVersionWaitMs = 5000;
// Replies with another packet id are read past at most this often in one exchange.
constexpr int kModbusUSBStaleLimit = 50;

// The system's text for an error code of the platform; when it has none, "FormatMessage failed,
// GetLastError returned 0x" and the code in eight hexadecimal digits.
std::string LastErrorText(uint32_t error);

class CDataLinkLayerModbusUSB : public CDataLinkLayerModbus {
public:
    // The start of the packet ids.
    using PacketIdSource = std::function<uint8_t()>;
    // A random byte from a generator seeded with the tick count.
    static uint8_t RandomPacketId();

    // Opens the device and its two pipes (see openPipes). Without a source the packet ids start
    // at RandomPacketId().
    explicit CDataLinkLayerModbusUSB(const std::string& linkName, PacketIdSource source = {});
    ~CDataLinkLayerModbusUSB() override;

    // 1070 when a pipe does not open (everything is closed again); else 0.
    int16_t openPipes();

    void release() override;
    // 1170 with a pipe closed, 1034 for a request or a longest reply above 255 bytes; the send's
    // failure; else the reply's result (replies with another packet id are read past, 1214 when
    // no right one followed).
    int16_t transact(vorn::K7Frame* frame) override;
    int16_t getChannel(int16_t* channel) override;
    int16_t closeDevice() override;
    int16_t openDevice() override;  // 1062: the pipes open only at construction
    int16_t isOpen(BOOL32* open) override;
    int16_t getDriverVersion(std::string& version) override;
    int16_t getPortSpeed(int32_t* baud) override;  // 1062
    // Registers the window for the removal of the drive; the handle, or 0.
    void registerDeviceNotification(int32_t window, int32_t* notification) override;
    int16_t setSlaveAddress(int16_t address) override;  // 0, ignored

    uint8_t GetPacketId() const { return m_nPacketId; }
    const std::string& GetLinkName() const { return m_strLinkName; }

private:
    int16_t sendModbusPacket(const vorn::K7Frame& frame);
    int16_t writePacket(const std::vector<uint8_t>& packet);
    // Trace texts of one receive (error or not), written with the packet's dump.
    using TraceLines = std::vector<std::pair<bool, std::string>>;
    int16_t readPacket(uint32_t timeoutMs, std::vector<uint8_t>& bytes, TraceLines& lines);
    int16_t receiveModbusPacket(uint32_t timeoutMs, std::vector<uint8_t>& data);
    int16_t checkModbusPacket(int16_t rc, const std::vector<uint8_t>& bytes, std::vector<uint8_t>& data,
                              TraceLines& lines) const;
    void releaseLocked();

    std::string m_strLinkName;
    std::unique_ptr<host::CZelvaneMutex> m_pDeviceLock;
    std::unique_ptr<kernel::DeviceFile> m_hDevice;
    std::unique_ptr<kernel::DeviceFile> m_hRequestPipe;
    std::unique_ptr<kernel::DeviceFile> m_hReplyPipe;
    int32_t m_hNotification = 0;
    uint8_t m_nPacketId = 0;
};

}  // namespace vm::vxl
