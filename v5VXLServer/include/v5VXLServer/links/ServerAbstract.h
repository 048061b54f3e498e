#pragma once
#include <cstdint>
#include <string>

#include "v5VXLServer/links/LinkTypes.h"
#include "v5VXLServer/links/Synchronisation.h"

namespace vm::vxl {

// The abstract link: every controller operation a server object can ask of its current link.
// Each answers a 16-bit host error code (0 success); a link that cannot carry an operation answers
// 1062. Out arguments are written on success only. Operations without a body here are supplied by
// every concrete link; the others answer 1062 unless a link replaces them.
class CServerAbstract : public CSyncAbleObject {
public:
    ~CServerAbstract() override = default;

    virtual int16_t setControllerTarget(int16_t target) { (void)target; return kErrNotOnPlatform; }
    virtual int16_t transmitICMCommand(ICMFrontStruct* request, int32_t broadcast) = 0;
    virtual int16_t transmitICMModbus(VARIANT* packet) = 0;
    virtual void attachServer(Cv5VornServer* server) = 0;
    virtual int16_t getFirmwareBuildNumber(int32_t* build) = 0;
    virtual int16_t getCardNumber(int16_t* card) = 0;
    virtual int16_t getControllerPresent() = 0;
    virtual int16_t getControllerType(int16_t* type) = 0;
    virtual int16_t doControllerReset() = 0;
    virtual int16_t doDeviceClose() = 0;
    virtual int16_t getDeviceOpen(BOOL32* open) = 0;
    virtual int16_t doDeviceOpen() = 0;
    virtual int16_t getDriveParameter(int16_t address, int16_t* value, BOOL32 broadcast, BOOL32 noResponse);
    virtual int16_t setDriveParameter(int16_t address, int16_t value, BOOL32 broadcast, BOOL32 noResponse);
    virtual int16_t getDriveArrayParameter(int16_t address, int16_t count, VARIANT* values, BOOL32 broadcast,
                                           BOOL32 noResponse);
    virtual int16_t setDriveArrayParameter(int16_t address, const VARIANT& values, BOOL32 broadcast,
                                           BOOL32 noResponse);
    virtual int16_t getDriveRandomArrayParameter(const VARIANT& addresses, VARIANT* values, BOOL32 broadcast,
                                                 BOOL32 noResponse);
    virtual int16_t setDriveRandomArrayParameter(const VARIANT& addresses, const VARIANT& values, BOOL32 broadcast,
                                                 BOOL32 noResponse);
    virtual int16_t getICMChannel(int16_t* channel) = 0;
    virtual int16_t getLogFilename(std::string& name) = 0;
    virtual int16_t getLogRXEnabled(BOOL32* on) = 0;
    virtual int16_t getLogTXEnabled(BOOL32* on) = 0;
    virtual int16_t setLogFilename(const char* name) = 0;
    virtual int16_t setLogRXEnabled(BOOL32 on) = 0;
    virtual int16_t setLogTXEnabled(BOOL32 on) = 0;
    virtual int16_t getLinkOption(uint8_t* flag) = 0;
    virtual int16_t setLinkOption(BOOL32 on) = 0;
    virtual int16_t getVornLineExecuting(int32_t* line) = 0;
    virtual int16_t getControllerNodeNumber(int16_t* node) = 0;
    virtual int16_t getNodeNumber(int16_t* node) = 0;
    virtual int16_t setNodeNumber(int16_t node) = 0;
    virtual int16_t getPlatform(int32_t* platform) = 0;
    virtual int16_t doProcessorReset(int16_t parameter) = 0;
    virtual int16_t getPortNumber(int16_t* port) = 0;
    virtual int16_t getPortSpeed(int32_t* speed) = 0;
    virtual int16_t doPushRedirect(const RedirectRecord* redirect) = 0;
    virtual int16_t doPopRedirect() = 0;
    virtual int16_t getSerialBufferUsage(int16_t* usage) { (void)usage; return kErrNotOnPlatform; }
    virtual int16_t getSerialChar(int16_t* character) = 0;
    virtual int16_t setSerialChar(int16_t character) = 0;
    virtual int16_t doSerialClearError(int32_t* errors) = 0;
    virtual int16_t getSerialHandshakeMode(int16_t* mode) = 0;
    virtual int16_t setSerialHandshakeMode(int16_t mode) = 0;
    virtual int16_t doSerialClearReceiveBuffer() = 0;
    virtual int16_t doSerialClearTransmitBuffer() = 0;
    virtual int16_t SimulateTerminalChar(int32_t terminal, uint8_t character);
    virtual int16_t updateBootloaderMemory(const char* file, int32_t baudRate, int16_t minBuild,
                                           ProgressCallback progress, void* context) = 0;
    virtual int16_t updateCommsFirmwareMemory(const char* file, int32_t baudRate, int16_t minBuild,
                                              ProgressCallback progress, void* context) = 0;
    virtual int16_t updateAndProgramFirmware(const char* file, int32_t baudRate, int16_t minBuild,
                                             ProgressCallback progress, void* context) = 0;
    virtual int16_t updateFPGAMemory(const char* file, int32_t baudRate, int16_t minBuild, ProgressCallback progress,
                                     void* context) = 0;
    virtual int16_t updatePLXEEPROM(const VARIANT& words);
    virtual int16_t updateHardware(int16_t kind, int16_t channel, int32_t value);
    virtual int16_t getCommsRead(int16_t address, float* value) = 0;
    virtual int16_t setCommsWrite(int16_t address, const float* values, int16_t count) = 0;
    virtual int16_t getCommsReadZCP2(int16_t node, int16_t address, float* value);
    virtual int16_t setCommsWriteZCP2(int16_t node, int16_t address, const float* values, int16_t count);
    virtual int16_t installAxisIdleEventHandler(EventCallback callback) = 0;
    virtual int16_t installCAN1EventHandler(EventCallback callback) = 0;
    virtual int16_t installCAN2EventHandler(EventCallback callback) = 0;
    virtual int16_t installCommsEventHandler(EventCallback callback) = 0;
    virtual int16_t installDPREventHandler(EventCallback callback) = 0;
    virtual int16_t installErrorEventHandler(EventCallback callback) = 0;
    virtual int16_t installFastInEventHandler(EventCallback callback) = 0;
    virtual int16_t installInputEventHandler(EventCallback callback) = 0;
    virtual int16_t installKnifeEventHandler(EventCallback callback) = 0;
    virtual int16_t installMoveBufferLowEventHandler(EventCallback callback) = 0;
    virtual int16_t installSerialReceiveEventHandler(EventCallback callback) = 0;
    virtual int16_t installStopSwitchEventHandler(EventCallback callback) = 0;
    virtual int16_t installTimerEventHandler(EventCallback callback) = 0;
    virtual int16_t installUnknownEventHandler(EventCallback callback) = 0;
    virtual int16_t installResetEventHandler(EventCallback callback) = 0;
    virtual int16_t installLatchEventHandler(EventCallback callback) = 0;
    virtual int16_t installBusMessageEventHandler(EventCallback callback) = 0;
    virtual int16_t installTerminalReceiveEventHandler(EventCallback callback) = 0;
    virtual int16_t installStopEventHandler(EventCallback callback) = 0;
    virtual int16_t getDPRLong(int16_t location, int32_t* value) = 0;
    virtual int16_t setDPRLong(int16_t location, int32_t value) = 0;
    virtual int16_t getDPRWord(int16_t location, int16_t* value) = 0;
    virtual int16_t setDPRWord(int16_t location, int16_t value) = 0;
    virtual int16_t getDPRFloat(int16_t location, float* value) = 0;
    virtual int16_t setDPRFloat(int16_t location, float value) = 0;
    virtual int16_t getPLXData(int16_t reg, int32_t* value);
    virtual int16_t setPLXData(int16_t reg, int32_t value);
    virtual int16_t setEEPROMData(int16_t address, int16_t value);
    virtual int16_t getEEPROMData(int16_t address, int16_t* value);
    // Only the USB link registers the window and writes the handle; the others do nothing.
    virtual void installUSBDeviceChangedHandler(int32_t window, int32_t* notification) = 0;
    virtual int16_t getUSBDriverVersion(std::string& version) = 0;
    virtual int16_t getExtendedEventData(VARIANT* data) = 0;
    virtual int16_t getUSBLinkName(std::string& name) = 0;
};

// A link that speaks ICM.
class CServerICM : public CServerAbstract {};

}  // namespace vm::vxl
