#pragma once
// The Modbus RTU data link on a COM port: the port's shared stack (opened in mode 2) carries each
// exchange under the port's serial lock, so the other links of the same port wait meanwhile.
#include <cstdint>

#include "v5VXLServer/links/DataLinkLayerModbus.h"
#include "v5VXLServer/links/Synchronisation.h"

namespace vm::vxl {

class Cv5SerialTransportLayer;

class CDataLinkLayerModbusSerial : public CDataLinkLayerModbus, public CSyncAbleObject {
public:
    // Takes the port's stack from the process's registry; opens it in mode 2 when asked (a port
    // that does not open leaves the link closed).
    CDataLinkLayerModbusSerial(int16_t address, int16_t port, int32_t baudRate, bool open);
    ~CDataLinkLayerModbusSerial() override;

    // The port's serial lock (null without port).
    CSynchronisation* getSync() override;

    void release() override;
    // 1039 without port; else the RTU exchange with the slave address.
    int16_t transact(vorn::K7Frame* frame) override;
    int16_t getChannel(int16_t* channel) override;
    int16_t closeDevice() override;
    int16_t openDevice() override;
    int16_t isOpen(BOOL32* open) override;
    int16_t getDriverVersion(std::string& version) override;  // 1062
    int16_t getPortSpeed(int32_t* baud) override;
    void registerDeviceNotification(int32_t window, int32_t* notification) override;  // nothing
    int16_t setSlaveAddress(int16_t address) override;

    // The port's comms trace (the base's while there is no port).
    int16_t getLogFilename(std::string& name) override;
    int16_t getLogRXEnabled(BOOL32* on) override;
    int16_t getLogTXEnabled(BOOL32* on) override;
    int16_t setLogFilename(const char* name) override;
    int16_t setLogRXEnabled(BOOL32 on) override;
    int16_t setLogTXEnabled(BOOL32 on) override;

    int16_t GetSlaveAddress() const { return m_nSlaveAddress; }

private:
    CLogFile& trace();

    Cv5SerialTransportLayer* m_pPort = nullptr;
    int16_t m_nPortNumber;
    int16_t m_nSlaveAddress = 0;
};

}  // namespace vm::vxl
