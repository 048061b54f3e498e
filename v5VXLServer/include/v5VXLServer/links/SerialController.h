#pragma once
// The link to a controller or drive on a serial line: ICM in ZBP2 frames over the COM port's
// shared stack, the comms-array protocols (ANSI for nodes 0 to 15, ZCP2 for nodes 0 to 255), the
// serial-receive callback and the boot-loader download of firmware, boot-loader, comms-processor
// and FPGA images.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/sys/Event.h"
#include "platform/sys/Thread.h"
#include "v5VXLServer/links/SerialTransportLayer.h"
#include "v5VXLServer/links/V5Controller.h"

namespace vm::vxl {

constexpr int16_t kErrNodeNotFound = 1169;       // "Node not found"
constexpr int16_t kErrAnsiNodeRange = 1154;      // "Maximum node number for ANSI 328 host comms is 15"
constexpr int16_t kErrNotCurrentlyAvailable = 1087;  // "Function not currently available"

// The comms-array frames: type 1 is ANSI (node 0 to 15), type 2 ZCP2 (node 0 to 255).
constexpr int kCommsAnsi = 1;
constexpr int kCommsZCP2 = 2;

// The request bytes of a comms-array read or write (without writing them); a write's data text is
// the values formatted "%f" and ",%f". Empty with the code in *error for a refused request.
std::string CommsReadRequest(int type, int node, int address, int16_t* error);
std::string CommsWriteRequest(int type, int node, int address, const float* values, int count, int16_t* error);

// The speed letter of a boot loader for a baud rate ('0' 9600 to '4' 115200) and the rate it
// stands for; any other rate is taken as 57600 ('3').
char BootLoaderSpeedLetter(int32_t baudRate, int32_t* actual);

class Cv5SerialController : public Cv5Controller, public CSerialEventTarget {
public:
    // Takes the port's stack (port, baud, option) from the process's registry and, with `open`,
    // opens the port in `openMode`. A port number outside 0 to 255 leaves the link without a
    // stack: its port operations answer 1034.
    Cv5SerialController(int16_t platform, int16_t node, int16_t port, int32_t baudRate, bool open, int16_t option,
                        int32_t openMode);
    ~Cv5SerialController() override;

    CSynchronisation* getSync() override;
    void attachServer(Cv5VornServer* server) override;
    int16_t getControllerType(int16_t* type) override;
    int16_t doDeviceClose() override;
    int16_t getDeviceOpen(BOOL32* open) override;
    int16_t doDeviceOpen() override;
    int16_t getLogFilename(std::string& name) override;
    int16_t getLogRXEnabled(BOOL32* on) override;
    int16_t getLogTXEnabled(BOOL32* on) override;
    int16_t setLogFilename(const char* name) override;
    int16_t setLogRXEnabled(BOOL32 on) override;
    int16_t setLogTXEnabled(BOOL32 on) override;
    int16_t setSerialString(const char* text, int32_t value1, int32_t value2) override;
    int16_t spareSerialOperation(int32_t v1, int32_t v2, int32_t v3, int32_t v4, int32_t v5) override;
    int16_t getPortNumber(int16_t* port) override;
    int16_t getPortSpeed(int32_t* speed) override;
    int16_t getSerialBufferUsage(int16_t* usage) override;
    int16_t getSerialChar(int16_t* character) override;
    int16_t setSerialChar(int16_t character) override;
    int16_t doSerialClearError(int32_t* errors) override;
    int16_t getSerialHandshakeMode(int16_t* mode) override;
    int16_t setSerialHandshakeMode(int16_t mode) override;
    int16_t doSerialClearReceiveBuffer() override;
    int16_t doSerialClearTransmitBuffer() override;
    int16_t getCommsRead(int16_t address, float* value) override;
    int16_t setCommsWrite(int16_t address, const float* values, int16_t count) override;
    int16_t getCommsReadZCP2(int16_t node, int16_t address, float* value) override;
    int16_t setCommsWriteZCP2(int16_t node, int16_t address, const float* values, int16_t count) override;
    int16_t updateAndProgramFirmware(const char* file, int32_t baudRate, int16_t minBuild, ProgressCallback progress,
                                     void* context) override;
    int16_t updateFPGAMemory(const char* file, int32_t baudRate, int16_t minBuild, ProgressCallback progress,
                             void* context) override;
    int16_t updateBootloaderMemory(const char* file, int32_t baudRate, int16_t minBuild, ProgressCallback progress,
                                   void* context) override;
    int16_t updateCommsFirmwareMemory(const char* file, int32_t baudRate, int16_t minBuild,
                                      ProgressCallback progress, void* context) override;
    int16_t installSerialReceiveEventHandler(EventCallback callback) override;
    int16_t transportTransaction(ByteBuffer& packet, ByteBuffer& reply, uint32_t timeoutMs, uint8_t noReply,
                                 int32_t broadcast) override;
    int16_t openEvent(int16_t kind) override;
    int16_t closeEvent(int16_t kind) override;
    void getEventData(int32_t* word0, int32_t* word1) override;

    // An event frame of the port's stack.
    void serialEvent(int32_t kind, int32_t word0, int32_t word1) override;

    // Comms-array read and write of type 1 (ANSI) or 2 (ZCP2).
    int16_t commsRead(int type, int16_t node, int16_t address, float* value);
    int16_t commsWrite(int type, int16_t node, int16_t address, const float* values, int16_t count);
    // The boot-loader download with the command letter 'A', 'C', 'E' or 'G'.
    int16_t bootLoaderDownload(const char* file, int32_t baudRate, int32_t identity, ProgressCallback progress,
                               void* context, char letter);

    Cv5SerialTransportLayer* GetPort() const { return m_pPort; }
    bool SerialReceiveRunning() const { return m_running.IsSet(); }

protected:
    int16_t m_nControllerType;
    int16_t m_nPortNumber;
    Cv5SerialTransportLayer* m_pPort = nullptr;

private:
    void serialReceiveThread();
    int16_t stopSerialReceive();

    // The serial-receive thread's events (manual-reset): stop, receive (the port's receive
    // event), running, ended.
    sys::Event m_stop{true, false};
    std::shared_ptr<sys::Event> m_receive = std::make_shared<sys::Event>(true, false);
    sys::Event m_running{true, false};
    sys::Event m_ended{true, false};
    std::atomic<EventCallback> m_serialCallback{nullptr};
    std::unique_ptr<sys::Thread> m_serialThread;
    std::atomic<int32_t> m_nEventWord0{0};
    std::atomic<int32_t> m_nEventWord1{0};
};

}  // namespace vm::vxl
