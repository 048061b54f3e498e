#pragma once
// The transport of the K7 drives' Modbus link: owns the data link, checks each reply, turns Modbus
// exceptions into host error codes, retries what the drive reports as damaged (three exchanges in
// all) and polls out the answers of long operations the drive acknowledged.
#include <cstdint>
#include <memory>
#include <string>

#include "v5VXLServer/links/DataLinkLayerModbus.h"

namespace vm::vxl {

constexpr int kModbusAttempts = 3;
constexpr uint8_t kModbusPollFunction = 14;
// The poll is bounded: at most this many busy answers, and this much time on the process clock.
constexpr int kModbusPollLimit = 1000;
constexpr uint32_t kModbusPollTimeLimitMs = 60000;

// The host error code of a Modbus exception code (1 to 6, 17 to 31, 33 to 35; any other 1179).
int16_t MapModbusException(uint8_t exception);

class CTransportLayerModbus {
public:
    CTransportLayerModbus() = default;
    virtual ~CTransportLayerModbus();
    CTransportLayerModbus(const CTransportLayerModbus&) = delete;
    CTransportLayerModbus& operator=(const CTransportLayerModbus&) = delete;

    // Replaces the data link. 1189 for an address with bit 15 set or above 247 (no data link
    // remains).
    int16_t createSerialLink(int16_t address, int16_t port, int32_t baudRate, bool open);
    int16_t createUSBLink(const std::string& linkName);
    // Takes over a data link already made (tests build theirs).
    void setDataLink(std::unique_ptr<CDataLinkLayerModbus> link) { m_pDataLink = std::move(link); }
    CDataLinkLayerModbus* getDataLink() const { return m_pDataLink.get(); }

    int16_t transact(vorn::K7Frame* frame);
    int16_t checkReply(const vorn::K7Frame& frame) const;
    int16_t pollAnswer(vorn::K7Frame* frame);

    // The data link's operations: 1170 without data link (openDevice 1127).
    int16_t release();
    int16_t closeDevice();
    int16_t openDevice();
    int16_t isOpen(BOOL32* open);
    int16_t getChannel(int16_t* channel);
    int16_t getDriverVersion(std::string& version);
    int16_t getPortSpeed(int32_t* baud);
    void registerDeviceNotification(int32_t window, int32_t* notification);
    int16_t setSlaveAddress(int16_t address);
    int16_t getLogFilename(std::string& name);
    int16_t getLogRXEnabled(BOOL32* on);
    int16_t getLogTXEnabled(BOOL32* on);
    int16_t setLogFilename(const char* name);
    int16_t setLogRXEnabled(BOOL32 on);
    int16_t setLogTXEnabled(BOOL32 on);

private:
    std::unique_ptr<CDataLinkLayerModbus> m_pDataLink;
};

}  // namespace vm::vxl
