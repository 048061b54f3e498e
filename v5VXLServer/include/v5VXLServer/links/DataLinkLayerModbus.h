#pragma once
// The data link of the K7 drives' Modbus link: one request and one reply at a time, carried in a
// K7Frame (request from byte 0, reply stored from byte 255, the lengths and flags around them).
// A serial data link speaks Modbus RTU on the shared COM port stack; a USB data link sends
// numbered packets on the drive's ICM pipes. Every data link keeps a comms trace.
#include <cstdint>
#include <string>

#include "VornControls/protocol/K7Frame.h"
#include "v5VXLServer/links/LinkTypes.h"
#include "v5VXLServer/links/LogFile.h"

namespace vm::vxl {

constexpr int16_t kErrModbusException = 1179;       // "ModBus exception returned"
constexpr int16_t kErrModbusIllegalAddress = 1181;  // exception 2
constexpr int16_t kErrModbusAcknowledge = 1184;     // exception 5
constexpr int16_t kErrModbusBusy = 1185;            // exception 6
constexpr int16_t kErrModbusProtocolError = 1186;   // "ModBus protocol error"
constexpr int16_t kErrModbusNodeAddress = 1189;     // "Modbus node address incorrect"
constexpr int16_t kErrModbusEmpty = 1193;           // "Empty Modbus packet received"
constexpr int16_t kErrDriveLengthError = 1211;      // "Drive reports length error"
constexpr int16_t kErrDriveCRCError = 1212;         // "Drive reports CRC error"
constexpr int16_t kErrModbusPacketId = 1214;        // "Protocol error : packet ID mismatch"

// Link kinds that getChannel answers.
constexpr int16_t kModbusChannelSerial = 1;
constexpr int16_t kModbusChannelUSB = 7;

class CDataLinkLayerModbus {
public:
    CDataLinkLayerModbus() = default;
    virtual ~CDataLinkLayerModbus();
    CDataLinkLayerModbus(const CDataLinkLayerModbus&) = delete;
    CDataLinkLayerModbus& operator=(const CDataLinkLayerModbus&) = delete;

    // Closes what the layer holds.
    virtual void release() = 0;
    // One exchange: the frame's request out, its reply (and reply length) in.
    virtual int16_t transact(vorn::K7Frame* frame) = 0;
    virtual int16_t getChannel(int16_t* channel) = 0;
    virtual int16_t closeDevice() = 0;
    virtual int16_t openDevice() = 0;
    virtual int16_t isOpen(BOOL32* open) = 0;
    virtual int16_t getDriverVersion(std::string& version) = 0;
    virtual int16_t getPortSpeed(int32_t* baud) = 0;
    virtual void registerDeviceNotification(int32_t window, int32_t* notification) = 0;
    virtual int16_t setSlaveAddress(int16_t address) = 0;

    // The comms trace.
    virtual int16_t getLogFilename(std::string& name);
    virtual int16_t getLogRXEnabled(BOOL32* on);
    virtual int16_t getLogTXEnabled(BOOL32* on);
    virtual int16_t setLogFilename(const char* name);
    virtual int16_t setLogRXEnabled(BOOL32 on);
    virtual int16_t setLogTXEnabled(BOOL32 on);

protected:
    CLogFile& log() { return m_log; }

private:
    CLogFile m_log;
};

}  // namespace vm::vxl
