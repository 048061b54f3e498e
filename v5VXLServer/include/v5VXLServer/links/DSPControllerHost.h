#pragma once
// The serial link to DSP-based drives: the serial controller link's port, locks, trace and
// terminal, but its traffic travels in stuffed frames and speaks the drives' parameter protocol.
// It does not carry ICM itself: its ICM requests go through the server object to the drive
// plug-in the server loaded for the drive.
//
// Drive-parameter requests (the stuffed frame's payload; 16-bit values little-endian):
//   query            code, 0                  (6 platform, 7 firmware build, 8 ICM channel)
//   read run         0, count - 1, first address
//   write run        3, count - 1, first address, count values
//   read listed      1, count - 1, count addresses
//   write listed     4, count - 1, count {address, value}
// Reply: a 16-bit status word (bit 3: EEPROM busy or error, bits 0-2: communication error), then
// the data.
#include <cstdint>
#include <vector>

#include "v5VXLServer/links/SerialController.h"

namespace vm::vxl {

constexpr int16_t kDSPControllerType = 22;
constexpr int16_t kErrSerialCommunication = 19;  // "Serial communication error"
constexpr int16_t kErrEEPROMAccess = 121;        // "Error accessing EEPROM device"
constexpr int kDSPWriteTries = 5;
constexpr uint32_t kDSPBusyWaitMs = 100;
// The drive parameters the link falls back on, and the reset.
constexpr int16_t kDSPPlatformParameter = 15198;
constexpr int16_t kDSPBuildParameter = 15199;
constexpr int16_t kDSPResetParameter = 15197;
// The reset code every drive of the family takes at its reset parameter.
constexpr int16_t kDSPResetCode = 0x5AA5;

class CDSPControllerHost : public Cv5SerialController {
public:
    // Takes the port with handshake option word 0 and opens it (with `open`) in `openMode`; the
    // server asks for mode 1.
    CDSPControllerHost(int16_t node, int16_t port, int32_t baudRate, bool open, int16_t openMode);
    ~CDSPControllerHost() override;

    // Through the server to its drive plug-in: 1127 without server, 1159 without plug-in.
    int16_t transmitICMCommand(ICMFrontStruct* request, int32_t broadcast) override;
    int16_t getControllerType(int16_t* type) override;
    int16_t doDeviceOpen() override;
    // Option word 0 whatever mode is asked.
    int16_t setSerialHandshakeMode(int16_t mode) override;
    // Terminal 0x10000 only: the character arrives as if the drive had sent it. Always 0.
    int16_t SimulateTerminalChar(int32_t terminal, uint8_t character) override;
    int16_t getPlatform(int32_t* platform) override;
    int16_t getFirmwareBuildNumber(int32_t* build) override;
    int16_t getICMChannel(int16_t* channel) override;
    // Writes the reset code to the reset parameter and waits for no reply.
    int16_t doProcessorReset(int16_t parameter) override;
    int16_t getDriveParameter(int16_t address, int16_t* value, BOOL32 broadcast, BOOL32 noResponse) override;
    int16_t setDriveParameter(int16_t address, int16_t value, BOOL32 broadcast, BOOL32 noResponse) override;
    int16_t getDriveArrayParameter(int16_t address, int16_t count, VARIANT* values, BOOL32 broadcast,
                                   BOOL32 noResponse) override;
    int16_t setDriveArrayParameter(int16_t address, const VARIANT& values, BOOL32 broadcast,
                                   BOOL32 noResponse) override;
    int16_t getDriveRandomArrayParameter(const VARIANT& addresses, VARIANT* values, BOOL32 broadcast,
                                         BOOL32 noResponse) override;
    int16_t setDriveRandomArrayParameter(const VARIANT& addresses, const VARIANT& values, BOOL32 broadcast,
                                         BOOL32 noResponse) override;
    // The stuffed exchange with the node as control base, under the serial lock.
    int16_t transportTransaction(ByteBuffer& packet, ByteBuffer& reply, uint32_t timeoutMs, uint8_t noReply,
                                 int32_t broadcast) override;

    // One query: its 16-bit answer.
    int16_t query(uint8_t code, int16_t* answer);
    // A read request; the values after the status word go to `values` (at most its size).
    int16_t readRequest(const std::vector<uint8_t>& request, std::vector<int16_t>& values, bool broadcast,
                        bool noResponse);
    // A write request with its busy retries.
    int16_t writeRequest(const std::vector<uint8_t>& request, bool broadcast, bool noResponse);
};

}  // namespace vm::vxl
