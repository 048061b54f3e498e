#pragma once
// The link to the simulated controller that runs inside this process: every simulated link of the
// process shares the one CSimvanta, which the first of them creates and which lives until the
// process ends.
#include <cstdint>

#include "platform/sys/Sync.h"
#include "v5VXLServer/links/Synchronisation.h"
#include "v5VXLServer/links/V5Controller.h"

class CSimvanta;

namespace vm::vxl {

// The process's one simulated controller and the number of simulated links that use it.
class CInstantiateSimvanta {
public:
    static CInstantiateSimvanta& Instance();
    virtual ~CInstantiateSimvanta();

    // The controller (created when the first link asks), counted for the link.
    CSimvanta* Acquire();
    // The link's count goes when the link's controller is the current one.
    void Release(CSimvanta* controller);
    int LinkCount();
    CSimvanta* Controller();

private:
    CInstantiateSimvanta();
    CSimvanta* m_pInstance = nullptr;
    int m_nLinkCount = 0;
    sys::CriticalSection m_cs;
};

class Cv5Simvanta : public Cv5Controller {
public:
    explicit Cv5Simvanta(int16_t node);
    ~Cv5Simvanta() override;

    CSimvanta* GetController() const { return m_pController; }

    CSynchronisation* getSync() override { return &m_sync; }
    // Always 12, the simulated controller's platform code.
    int16_t getControllerType(int16_t* type) override;
    int16_t getSerialChar(int16_t* character) override;
    int16_t setSerialChar(int16_t character) override;
    // Kind 0 digital input bank, 1 analog input, 2 encoder; answers 0.
    int16_t updateHardware(int16_t kind, int16_t channel, int32_t value) override;
    // The simulated controller waits for its reply by itself (up to 1000 ms): the time-out is not
    // passed on, and a reply that does not come answers 0 with an empty reply.
    int16_t transportTransaction(ByteBuffer& packet, ByteBuffer& reply, uint32_t timeoutMs, uint8_t noReply,
                                 int32_t broadcast) override;
    int16_t openEvent(int16_t kind) override;
    int16_t closeEvent(int16_t kind) override;
    void getEventData(int32_t* word0, int32_t* word1) override;
    void installUSBDeviceChangedHandler(int32_t window, int32_t* notification) override;

    // Not carried by this link: 1062.
    int16_t getCardNumber(int16_t* card) override;
    int16_t getControllerPresent() override;
    int16_t doControllerReset() override;
    int16_t doDeviceClose() override;
    int16_t getDeviceOpen(BOOL32* open) override;
    int16_t doDeviceOpen() override;
    int16_t getLogFilename(std::string& name) override;
    int16_t getLogRXEnabled(BOOL32* on) override;
    int16_t getLogTXEnabled(BOOL32* on) override;
    int16_t setLogFilename(const char* name) override;
    int16_t setLogRXEnabled(BOOL32 on) override;
    int16_t setLogTXEnabled(BOOL32 on) override;
    int16_t getLinkOption(uint8_t* flag) override;
    int16_t setLinkOption(BOOL32 on) override;
    int16_t getVornLineExecuting(int32_t* line) override;
    int16_t getPortNumber(int16_t* port) override;
    int16_t getPortSpeed(int32_t* speed) override;
    int16_t doSerialClearError(int32_t* errors) override;
    int16_t getSerialHandshakeMode(int16_t* mode) override;
    int16_t setSerialHandshakeMode(int16_t mode) override;
    int16_t doSerialClearReceiveBuffer() override;
    int16_t doSerialClearTransmitBuffer() override;
    int16_t updateBootloaderMemory(const char* file, int32_t baudRate, int16_t minBuild, ProgressCallback progress,
                                   void* context) override;
    int16_t updateCommsFirmwareMemory(const char* file, int32_t baudRate, int16_t minBuild,
                                      ProgressCallback progress, void* context) override;
    int16_t updateAndProgramFirmware(const char* file, int32_t baudRate, int16_t minBuild, ProgressCallback progress,
                                     void* context) override;
    int16_t updateFPGAMemory(const char* file, int32_t baudRate, int16_t minBuild, ProgressCallback progress,
                             void* context) override;
    int16_t getCommsRead(int16_t address, float* value) override;
    int16_t setCommsWrite(int16_t address, const float* values, int16_t count) override;
    int16_t getUSBDriverVersion(std::string& version) override;
    int16_t getUSBLinkName(std::string& name) override;
    int16_t setSerialString(const char* text, int32_t value1, int32_t value2) override;
    int16_t spareSerialOperation(int32_t v1, int32_t v2, int32_t v3, int32_t v4, int32_t v5) override;
    // The operation of five arguments this link adds.
    virtual int16_t spareSimvantaOperation(int32_t v1, int32_t v2, int32_t v3, int32_t v4, int32_t v5);

private:
    CTVXSync m_sync;
    CSimvanta* m_pController;
};

}  // namespace vm::vxl
