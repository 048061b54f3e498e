#pragma once
// The COM port driver: one serial port of the process with its line settings, a receive thread
// that feeds a ring of received characters, timed writes and the comms trace of both directions.
// It is the lowest layer of a port's stack (the ZBP2 data link and transport derive from it).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/sys/Event.h"
#include "platform/sys/SerialPort.h"
#include "platform/sys/Thread.h"
#include "v5VXLServer/links/CircularBuffer.h"
#include "v5VXLServer/links/LinkTypes.h"
#include "v5VXLServer/links/LogFile.h"
#include "v5VXLServer/links/Synchronisation.h"

namespace vm::vxl {

// Host error codes of the serial stack.
constexpr int16_t kErrPortNotOpened = 1046;       // "The port could not be opened"
constexpr int16_t kErrSerialNotOpen = 1039;       // "The serial port has not been opened, or the hardware ..."
constexpr int16_t kErrPortIsOpen = 1137;          // "Action not possible with serial port open"
constexpr int16_t kErrParameter3 = 1140;          // "Error with parameter 3"
constexpr int16_t kErrTransmitFull = 1057;        // "The transmit buffer is full"
constexpr int16_t kErrSerialUnrecognised = 1060;  // "An unrecognised serial error occurred"
constexpr int16_t kErrReceiveEmpty = 1056;        // "The receive buffer is empty"

// The link whose controller events a port's stack raises (set while a link owns the port).
class CSerialEventTarget {
public:
    virtual ~CSerialEventTarget() = default;
    // An event of `kind` arrived with its two data words.
    virtual void serialEvent(int32_t kind, int32_t word0, int32_t word1) = 0;
};

class Cv5ZelvaneSerialPort : public CLogFile, public CSerialLockOwner {
public:
    // Sees each received byte first; true when it took the byte.
    using ReceiveHook = std::function<bool(uint8_t)>;

    static constexpr uint32_t kReceiveRingBytes = 1024;
    // Modes of OpenPort: the serial controller link, the DSP host link, the serial Modbus layer.
    static constexpr int32_t kModeController = 0;
    static constexpr int32_t kModeDSP = 1;
    static constexpr int32_t kModeModbus = 2;
    // Bit 0 of the option word: hardware handshake (CTS/RTS).
    static constexpr int16_t kHardwareHandshake = 1;

    Cv5ZelvaneSerialPort(int16_t port, uint32_t baudRate, int16_t option, ReceiveHook hook);
    ~Cv5ZelvaneSerialPort() override;

    // Opens COM n (the device vm::sys::SerialDevicePath gives) in mode 0, 1 or 2; the mode in force
    // changes nothing, another mode reopens the port. 1046 when the port cannot be opened or
    // refuses its line settings (then it stays closed), 1034 for another mode.
    int16_t OpenPort(int32_t mode);
    int16_t ClosePort();
    // 1137 while the port is open (the old rate stays).
    int16_t SetBaudRate(uint32_t baudRate);
    // Stores the option word and re-applies the line settings of an open port (1046 when refused).
    int16_t SetHandshake(int16_t option);
    // Writes with a write time-out of `multiplier` ms per byte (0: 1 ms in all): 1039 closed, 1140
    // for a negative multiplier (nothing sent), 1057 when the bytes did not all go out within it
    // (after a second try), 1060 for a device error. `written` (may be null) gets the count sent.
    int16_t Write(const uint8_t* bytes, uint16_t count, int32_t multiplier, uint8_t traceTag, uint16_t* written);
    int16_t WriteChar(uint8_t character);
    // One received character within the time-out: 1039 closed, 1056 when none came.
    int16_t ReadChar(uint8_t* character, uint32_t timeoutMs);
    int16_t ClearReceiveBuffer();
    // A character taken into the receive path as if it had arrived on the line.
    void SimulateReceived(uint8_t character) { deliverByte(character); }
    int16_t ClearTransmitBuffer();
    int16_t ClearError(int32_t* errors);
    int16_t GetTransmitQueueCount(uint16_t* count);
    // Unread received characters x 100 / 1024.
    int16_t GetBufferUsage(int16_t* percent);
    // The owner's event, set while received characters wait (null: none). Set at once when some
    // are already waiting.
    int16_t SetReceiveEvent(std::shared_ptr<sys::Event> event);
    // Takes the event back, unless another owner's has replaced it meanwhile.
    void ReleaseReceiveEvent(const sys::Event* event);

    // Mode 2 only (no receive thread): reads and writes the device directly with that mode's
    // time-outs. Bytes moved; -1 for a device error or a port not open in mode 2.
    long ReadDirect(uint8_t* buffer, size_t size);
    long WriteDirect(const uint8_t* bytes, size_t count);

    // The link whose events the stack raises; a link that goes clears only its own ownership.
    void SetOwningLink(CSerialEventTarget* link);
    void ReleaseOwningLink(const CSerialEventTarget* link);
    CSerialSync& GetSerialSync() { return m_sync; }

    bool IsOpen() const;
    int32_t GetMode() const { return m_nMode; }
    int16_t GetPortNumber() const { return m_nPort; }
    uint32_t GetBaudRate() const { return m_nBaudRate; }
    int16_t GetHandshake() const { return m_nOption; }
    // The device's current time-outs (all zero while closed).
    sys::Timeouts CurrentTimeouts() const;

    // Mode 2's read interval time-out: ceiling(9600 / baud x 20) ms.
    static uint32_t ModbusReadIntervalMs(uint32_t baudRate);

    // The serial lock was given back: report characters that arrived meanwhile.
    void serialLockReleased() override;

protected:
    // Hands an event of `kind` to the owning link, when there is one.
    void raiseEvent(int32_t kind, int32_t word0, int32_t word1);

private:
    int16_t openLocked(int32_t mode);
    void closeDeviceLocked();
    // Stops the receive thread; takes neither port mutex while it waits for the thread, so a byte
    // being delivered (which may write an acknowledgement) is finished first.
    void stopReceiveThread();
    bool applyLineSettingsLocked();
    void receiveThread(sys::SerialPort* device);
    void deliverByte(uint8_t byte);
    void signalReceiveEventIfWaiting();

    const int16_t m_nPort;
    std::atomic<uint32_t> m_nBaudRate;
    std::atomic<int16_t> m_nOption;
    std::atomic<int32_t> m_nMode{-1};
    int32_t m_nWriteMultiplier = 0;
    ReceiveHook m_hook;
    CCircularBuffer<uint8_t> m_receiveRing{kReceiveRingBytes, true};
    CSerialSync m_sync{this};
    std::unique_ptr<sys::SerialPort> m_device;
    std::atomic<bool> m_bOpen{false};
    std::unique_ptr<sys::Thread> m_receiveThread;
    std::atomic<bool> m_bStop{false};
    sys::Event m_stopped{true, false};  // set while the receive thread must end
    // Lock order: open lock, then the write mutex, then the read mutex.
    std::mutex m_openLock;
    mutable std::mutex m_writeMutex;
    mutable std::mutex m_readMutex;
    std::mutex m_eventLock;  // the owner's receive event
    std::shared_ptr<sys::Event> m_receiveEvent;
    std::mutex m_ownerLock;  // the owning link
    CSerialEventTarget* m_pOwner = nullptr;
};

}  // namespace vm::vxl
