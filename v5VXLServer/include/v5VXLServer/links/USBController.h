#pragma once
// The link to a controller attached by USB: ICM transactions as sequence-numbered USB packets on
// the device's ICM pipes, terminal characters and boot-loader traffic on its terminal pipes, and
// the controller's events through the device entry's event reader. Links of one process share
// the device's entry; a device used by another process is refused.
#include <cstdint>
#include <memory>
#include <string>

#include "v5VXLServer/links/Synchronisation.h"
#include "v5VXLServer/links/V5Controller.h"

namespace vm::kernel {
class DeviceFile;
}

namespace vm::vxl {

class CUSBControllerListItem;

// Settings of "Software\Zelvane\VXLServer" (per user), in milliseconds.
constexpr const char* kUSBTxTimeoutValue = "USB Tx Timeout";
constexpr const char* kUSBRxTimeoutValue = "USB Rx Timeout";
constexpr uint32_t kUSBDefaultTimeoutMs = 600;

constexpr int16_t kErrUSBControllerMissing = 1014;  // "Unable to locate Tavrix"
constexpr int16_t kErrUSBBadHandle = 1025;          // "The handle to the controller is not valid"
constexpr int16_t kErrUSBPacketId = 1176;           // "Packet ID invalid"

class CUSBController : public Cv5Controller {
public:
    // Builds the link to the device of that link name; null with the reason in *error (1220: the
    // device is used by another process).
    static std::unique_ptr<CUSBController> Create(const std::string& linkName, int32_t revisionFlag, int16_t* error);
    // The attached controller that answers with the node; null when none does.
    static std::unique_ptr<CUSBController> findUSBControllerByNode(int16_t node);
    ~CUSBController() override;

    const std::string& GetLinkName() const { return m_strLinkName; }
    uint32_t GetTxTimeout() const { return m_dwTxTimeout; }
    uint32_t GetRxTimeout() const { return m_dwRxTimeout; }
    CUSBControllerListItem* GetDeviceEntry() const { return m_pEntry; }
    // "USB(" + link name + ")".
    void getLinkDescription(std::string& text) const;
    // A boot-loader download of kind 2 (FPGA), 4 (firmware), 5 (comms processor) or 6 (boot loader).
    int16_t downloadImage(int32_t kind, const char* file, ProgressCallback progress, void* context);

    CSynchronisation* getSync() override { return &m_sync; }
    int16_t getControllerPresent() override;
    int16_t getControllerType(int16_t* type) override;
    int16_t doDeviceClose() override;
    int16_t getDeviceOpen(BOOL32* open) override;
    int16_t doDeviceOpen() override;
    int16_t getSerialBufferUsage(int16_t* usage) override;
    int16_t getSerialChar(int16_t* character) override;
    int16_t setSerialChar(int16_t character) override;
    int16_t doSerialClearReceiveBuffer() override;
    int16_t updateBootloaderMemory(const char* file, int32_t baudRate, int16_t minBuild, ProgressCallback progress,
                                   void* context) override;
    int16_t updateCommsFirmwareMemory(const char* file, int32_t baudRate, int16_t minBuild,
                                      ProgressCallback progress, void* context) override;
    int16_t updateAndProgramFirmware(const char* file, int32_t baudRate, int16_t minBuild, ProgressCallback progress,
                                     void* context) override;
    int16_t updateFPGAMemory(const char* file, int32_t baudRate, int16_t minBuild, ProgressCallback progress,
                             void* context) override;
    void installUSBDeviceChangedHandler(int32_t window, int32_t* notification) override;
    int16_t getUSBDriverVersion(std::string& version) override;
    int16_t getExtendedEventData(VARIANT* data) override;
    int16_t getUSBLinkName(std::string& name) override;
    int16_t transportTransaction(ByteBuffer& packet, ByteBuffer& reply, uint32_t timeoutMs, uint8_t noReply,
                                 int32_t broadcast) override;
    int16_t setEventThread(int32_t kind, EventCallback callback) override;
    int16_t closeEvent(int16_t kind) override;
    int16_t openEvent(int16_t kind) override;
    void getEventData(int32_t* word0, int32_t* word1) override;
    int16_t getLogFilename(std::string& name) override;
    int16_t setLogFilename(const char* name) override;
    int16_t getLinkOption(uint8_t* flag) override;
    int16_t setLinkOption(BOOL32 on) override;

    // Not carried by this link: 1062.
    int16_t setSerialString(const char* text, int32_t value1, int32_t value2) override;
    int16_t spareSerialOperation(int32_t v1, int32_t v2, int32_t v3, int32_t v4, int32_t v5) override;

    // The terminal pipes: 0 with the bytes, 1092 when none came in time, 1084 when the read failed.
    int16_t readTermPipe(uint8_t* buffer, uint32_t count, uint32_t timeoutMs, uint32_t* got);
    // 0 when all were written, 1091 when fewer or not in time, 1084 when the write failed.
    int16_t writeTermPipe(const uint8_t* bytes, uint32_t count, uint32_t timeoutMs);

private:
    explicit CUSBController(const std::string& linkName);
    int16_t sendPacket(const ByteBuffer& request, CUSBControllerListItem* entry);
    int16_t receivePacket(ByteBuffer& reply, CUSBControllerListItem* entry, uint32_t timeoutMs);
    void drainReplies();
    void pipeReset();
    int16_t bootloaderHandshake(const std::string& command, uint8_t* answer, ProgressCallback progress, void* context);
    int16_t waitBootloaderReady(ProgressCallback progress, void* context);

    std::string m_strLinkName;
    CTVXSync m_sync;
    uint32_t m_dwTxTimeout = kUSBDefaultTimeoutMs;
    uint32_t m_dwRxTimeout = kUSBDefaultTimeoutMs;
    std::unique_ptr<kernel::DeviceFile> m_hDevice;
    std::unique_ptr<kernel::DeviceFile> m_hIcmOutPipe;
    std::unique_ptr<kernel::DeviceFile> m_hIcmInPipe;
    std::unique_ptr<kernel::DeviceFile> m_hTermOutPipe;
    std::unique_ptr<kernel::DeviceFile> m_hTermInPipe;
    CUSBControllerListItem* m_pEntry = nullptr;  // one of the entry's references is this link's
    int32_t m_hNotification = 0;
    int32_t m_lEventData[2] = {0, 0};
};

}  // namespace vm::vxl
