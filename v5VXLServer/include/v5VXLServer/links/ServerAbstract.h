/*
 * Gives a server object one set of calls for whatever link it currently holds, so it can pass an
 * operation on without knowing whether a serial port, a Modbus drive or a drive plug-in is behind
 * it. A call lands in the link's override or else in the refusing default, so the return code
 * tells the caller what the link supports. The class keeps no data: connection and callback state
 * belong to the derived links. The lock comes from the synchronisation base through getSync, which
 * may be null, as it is for the offline link.
 */
#pragma once
#include <cstdint>
#include <string>

#include "v5VXLServer/links/LinkTypes.h"
#include "v5VXLServer/links/Synchronisation.h"

namespace vm::vxl {

// The abstract link: every controller operation a server object can ask of its current link.
// Each answers a 16-bit host error code (0 success); out arguments are written on success only.
// Here every operation answers 1062 "not available on this platform" (and the USB notification
// does nothing): a link replaces only the operations it carries, and an operation added here is
// refused by every link that does not.
class CServerAbstract : public CSyncAbleObject {
public:
    // Virtual, so that deleting a link through this type also runs the derived destructor, where a
    // link gives up its transport and lock.
    ~CServerAbstract() override = default;

    virtual int16_t setControllerTarget(int16_t target);
    // The reply comes back through the request itself: CRedirectList::parseReply fills the
    // request's reply buffer, so that buffer must stay valid until the call returns and be large
    // enough, or the answer is 1101.
    virtual int16_t transmitICMCommand(ICMFrontStruct* request, int32_t broadcast);
    virtual int16_t transmitICMModbus(VARIANT* packet);
    // Pure, so a link has to define what it does with the server. The offline link forwards its
    // requests through this object and answers 1127 until it has one, so attach before
    // transmitting.
    virtual void attachServer(Cv5VornServer* server) = 0;
    virtual int16_t getFirmwareBuildNumber(int32_t* build);
    virtual int16_t getCardNumber(int16_t* card);
    virtual int16_t getControllerPresent();
    virtual int16_t getControllerType(int16_t* type);
    virtual int16_t doControllerReset();
    virtual int16_t doDeviceClose();
    // The return code says whether the question could be answered and *open holds the answer, so a
    // closed device can still return 0. Test both.
    virtual int16_t getDeviceOpen(BOOL32* open);
    virtual int16_t doDeviceOpen();
    virtual int16_t getDriveParameter(int16_t address, int16_t* value, BOOL32 broadcast, BOOL32 noResponse);
    virtual int16_t setDriveParameter(int16_t address, int16_t value, BOOL32 broadcast, BOOL32 noResponse);
    virtual int16_t getDriveArrayParameter(int16_t address, int16_t count, VARIANT* values, BOOL32 broadcast,
                                           BOOL32 noResponse);
    // There is no count here, unlike the read above, so the number of values has to come from the
    // VARIANT itself.
    virtual int16_t setDriveArrayParameter(int16_t address, const VARIANT& values, BOOL32 broadcast,
                                           BOOL32 noResponse);
    virtual int16_t getDriveRandomArrayParameter(const VARIANT& addresses, VARIANT* values, BOOL32 broadcast,
                                                 BOOL32 noResponse);
    virtual int16_t setDriveRandomArrayParameter(const VARIANT& addresses, const VARIANT& values, BOOL32 broadcast,
                                                 BOOL32 noResponse);
    virtual int16_t getICMChannel(int16_t* channel);
    virtual int16_t getLogFilename(std::string& name);
    virtual int16_t getLogRXEnabled(BOOL32* on);
    virtual int16_t getLogTXEnabled(BOOL32* on);
    virtual int16_t setLogFilename(const char* name);
    virtual int16_t setLogRXEnabled(BOOL32 on);
    virtual int16_t setLogTXEnabled(BOOL32 on);
    virtual int16_t getLinkOption(uint8_t* flag);
    virtual int16_t setLinkOption(BOOL32 on);
    virtual int16_t getVornLineExecuting(int32_t* line);
    virtual int16_t getControllerNodeNumber(int16_t* node);
    virtual int16_t getNodeNumber(int16_t* node);
    // The accepted range is the link's own: the K7 link stops at 247, while ZCP2 frames allow
    // nodes up to 255. Check the result instead of the number beforehand.
    virtual int16_t setNodeNumber(int16_t node);
    virtual int16_t getPlatform(int32_t* platform);
    virtual int16_t doProcessorReset(int16_t parameter);
    virtual int16_t getPortNumber(int16_t* port);
    virtual int16_t getPortSpeed(int32_t* speed);
    // In CRedirectList each push adds a 12-byte header and 2000 ms to the outermost time-out. With
    // two redirects, a 10-byte request becomes 24 + 4 + 10 = 38 bytes, the outer header carrying
    // base + 4000 ms and the inner one base + 2000.
    virtual int16_t doPushRedirect(const RedirectRecord* redirect);
    // Not a plain inverse of the push: CRedirectList::pop spends one call on clearing a nonzero
    // controller target. After two pushes and a target, three pops are needed to empty the list.
    virtual int16_t doPopRedirect();
    virtual int16_t getSerialBufferUsage(int16_t* usage);
    virtual int16_t getSerialChar(int16_t* character);
    virtual int16_t setSerialChar(int16_t character);
    virtual int16_t doSerialClearError(int32_t* errors);
    virtual int16_t getSerialHandshakeMode(int16_t* mode);
    virtual int16_t setSerialHandshakeMode(int16_t mode);
    virtual int16_t doSerialClearReceiveBuffer();
    virtual int16_t doSerialClearTransmitBuffer();
    virtual int16_t SimulateTerminalChar(int32_t terminal, uint8_t character);
    // The boot loader has speed letters for a few rates from 9600 to 115200; BootLoaderSpeedLetter
    // takes any other baudRate as 57600, so the line may run at a different speed from the one
    // passed.
    virtual int16_t updateBootloaderMemory(const char* file, int32_t baudRate, int16_t minBuild,
                                           ProgressCallback progress, void* context);
    virtual int16_t updateCommsFirmwareMemory(const char* file, int32_t baudRate, int16_t minBuild,
                                              ProgressCallback progress, void* context);
    virtual int16_t updateAndProgramFirmware(const char* file, int32_t baudRate, int16_t minBuild,
                                             ProgressCallback progress, void* context);
    virtual int16_t updateFPGAMemory(const char* file, int32_t baudRate, int16_t minBuild, ProgressCallback progress,
                                     void* context);
    virtual int16_t updatePLXEEPROM(const VARIANT& words);
    virtual int16_t updateHardware(int16_t kind, int16_t channel, int32_t value);
    // No node is passed, so the link has to supply it. Over ANSI frames it must be 0 to 15,
    // otherwise the request is refused.
    virtual int16_t getCommsRead(int16_t address, float* value);
    // The values travel as "%f" text, so 1.5 and 2 go out as "1.500000,2.000000". Anything beyond
    // six decimals is lost: 0.0000001 is sent as zero.
    virtual int16_t setCommsWrite(int16_t address, const float* values, int16_t count);
    // The node is named per call, so one link can address nodes other than its own.
    virtual int16_t getCommsReadZCP2(int16_t node, int16_t address, float* value);
    virtual int16_t setCommsWriteZCP2(int16_t node, int16_t address, const float* values, int16_t count);
    virtual int16_t installAxisIdleEventHandler(EventCallback callback);
    virtual int16_t installCAN1EventHandler(EventCallback callback);
    virtual int16_t installCAN2EventHandler(EventCallback callback);
    virtual int16_t installCommsEventHandler(EventCallback callback);
    virtual int16_t installDPREventHandler(EventCallback callback);
    virtual int16_t installErrorEventHandler(EventCallback callback);
    virtual int16_t installFastInEventHandler(EventCallback callback);
    virtual int16_t installInputEventHandler(EventCallback callback);
    virtual int16_t installKnifeEventHandler(EventCallback callback);
    virtual int16_t installMoveBufferLowEventHandler(EventCallback callback);
    // The serial link watches for received data on a thread of its own, so the callback must not
    // count on running on the thread that installed it. No context pointer is taken here, unlike
    // the download calls with their progress callback.
    virtual int16_t installSerialReceiveEventHandler(EventCallback callback);
    virtual int16_t installStopSwitchEventHandler(EventCallback callback);
    virtual int16_t installTimerEventHandler(EventCallback callback);
    virtual int16_t installUnknownEventHandler(EventCallback callback);
    virtual int16_t installResetEventHandler(EventCallback callback);
    virtual int16_t installLatchEventHandler(EventCallback callback);
    virtual int16_t installBusMessageEventHandler(EventCallback callback);
    virtual int16_t installTerminalReceiveEventHandler(EventCallback callback);
    virtual int16_t installStopEventHandler(EventCallback callback);
    // Any 32-bit pattern can be valid data, so failure shows in the return code and not in a
    // special value.
    virtual int16_t getDPRLong(int16_t location, int32_t* value);
    virtual int16_t setDPRLong(int16_t location, int32_t value);
    virtual int16_t getDPRWord(int16_t location, int16_t* value);
    virtual int16_t setDPRWord(int16_t location, int16_t value);
    virtual int16_t getDPRFloat(int16_t location, float* value);
    virtual int16_t setDPRFloat(int16_t location, float value);
    virtual int16_t getPLXData(int16_t reg, int32_t* value);
    virtual int16_t setPLXData(int16_t reg, int32_t value);
    virtual int16_t setEEPROMData(int16_t address, int16_t value);
    virtual int16_t getEEPROMData(int16_t address, int16_t* value);
    // Only the USB link registers the window and writes the handle; the others do nothing.
    virtual void installUSBDeviceChangedHandler(int32_t window, int32_t* notification);
    virtual int16_t getUSBDriverVersion(std::string& version);
    virtual int16_t getExtendedEventData(VARIANT* data);
    virtual int16_t getUSBLinkName(std::string& name);
    // Whether the axis's motion was stopped for a program that went away, with another program's,
    // by what the link reaches the controller through (the card driver: pcidriver/HostGone.h).
    virtual int16_t getMotionStoppedForGoneHost(int16_t axis, bool* stopped);
};

// A link that speaks ICM.
class CServerICM : public CServerAbstract {};

}  // namespace vm::vxl
