#pragma once
// The link to a DSP-family drive without a transport of its own in the server: it keeps the
// connection settings it was given, answers the questions that need no drive from them, and hands
// every ICM request through the server object to the drive plug-in the server loaded. It has no
// device, no events and no lock.
#include <cstdint>

#include "v5VXLServer/links/V5Controller.h"

namespace vm::vxl {

class COfflineController : public Cv5Controller {
public:
    COfflineController(int16_t node, int16_t port, int32_t baudRate, int32_t version, int16_t controller);
    ~COfflineController() override;

    CSynchronisation* getSync() override { return nullptr; }
    // Through the server to its drive plug-in: 1127 without server, 1159 without plug-in; else
    // what the forwarded call reported.
    int16_t transmitICMCommand(ICMFrontStruct* request, int32_t broadcast) override;
    int16_t getControllerType(int16_t* type) override;
    int16_t getPortNumber(int16_t* port) override;
    int16_t getPortSpeed(int32_t* speed) override;
    void getEventData(int32_t* word0, int32_t* word1) override;

    int32_t GetVersion() const { return m_lVersion; }

    // Not carried: 1062.
    int16_t setSerialString(const char* text, int32_t value1, int32_t value2) override;
    int16_t spareSerialOperation(int32_t v1, int32_t v2, int32_t v3, int32_t v4, int32_t v5) override;
    int16_t transportTransaction(ByteBuffer& packet, ByteBuffer& reply, uint32_t timeoutMs, uint8_t noReply,
                                 int32_t broadcast) override;
    int16_t closeEvent(int16_t kind) override;
    int16_t openEvent(int16_t kind) override;

private:
    int16_t m_nCommPort;
    int32_t m_lBaudRate;
    int32_t m_lVersion;
    int16_t m_nController;
};

}  // namespace vm::vxl
