#pragma once
// The controller behind one device of the USB driver stand-in: it answers ICM requests on the
// ICM pipes (echoing each request's sequence number), raises events through the event request,
// carries terminal characters on "\PIPE00", and plays a boot loader on the terminal pipes. Tests
// steer it with the stand-in's own control codes (StandInControl.h): scripted faults for the
// next requests, events, terminal input, removal.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "common/host/testing/K7DriveModel.h"
#include "platform/kernel/Device.h"
#include "usbdriver/StandInControl.h"

namespace usbdriver::standin {

struct DeviceConfig {
    uint16_t vendorId = 0x1f6b;
    uint16_t productId = 1;   // 1: controllers, 2: K7 drives
    uint16_t revision = 8;    // 8 and above: sequence-numbered packets
    uint32_t number = 1;      // makes the instance part distinct
    int16_t node = 1;         // what a read of keyword 353 answers
    int32_t platform = 21;    // what a read of keyword 369 answers
    int32_t build = 5500;     // what a read of keyword 0 answers
};

// The bus path, friendly name and hardware ids a device of that configuration is enumerated with.
vm::kernel::DeviceDescription DescribeDevice(const DeviceConfig& config);

class SimulatedUsbController {
public:
    // onRemove is called (from a request's thread) when the controller asks to be unplugged; it
    // must hand the removal to another thread.
    SimulatedUsbController(DeviceConfig config, std::function<void()> onRemove);

    // The driver's device add for this controller's device.
    vm::kernel::NTSTATUS Add(vm::kernel::DeviceInit& init);

private:
    struct BootLoader {
        uint8_t handshakeAnswer = 'S';
        uint8_t identityKind = 'P';
        uint16_t groups[4] = {0, 0, 0, 0};
        uint8_t ready = 'P';
        uint32_t complaintBlock = 0;
        uint8_t complaint = 0;
    };
    enum class BootState { Idle, Identity, Loading };

    void onWrite(const vm::kernel::RequestPtr& request);
    void onRead(const vm::kernel::RequestPtr& request, size_t length);
    void onControl(const vm::kernel::RequestPtr& request, uint32_t code);
    void onStop(const vm::kernel::RequestPtr& request);

    // Under m_lock.
    void icmRequest(const std::vector<uint8_t>& packet);
    void modbusRequest(const std::vector<uint8_t>& packet, Step step);
    std::vector<uint8_t> replyPacket(const std::vector<uint8_t>& icm, uint8_t sequence, uint8_t protocol);
    void terminalWrite(const std::vector<uint8_t>& bytes);
    void pushTerminal(const std::vector<uint8_t>& bytes);
    void raiseEvent(uint16_t code, uint32_t data0, uint32_t data1, const std::vector<uint32_t>& extended);
    void park(std::vector<vm::kernel::RequestPtr>& list, const vm::kernel::RequestPtr& request);
    void serve();

    DeviceConfig m_config;
    std::function<void()> m_onRemove;
    std::mutex m_lock;
    std::deque<std::vector<uint8_t>> m_icmReplies;
    std::deque<uint8_t> m_terminal;
    std::deque<std::vector<uint8_t>> m_events;
    std::vector<vm::kernel::RequestPtr> m_icmReads;
    std::vector<vm::kernel::RequestPtr> m_terminalReads;
    std::vector<vm::kernel::RequestPtr> m_eventRequests;
    std::deque<Step> m_script;
    std::map<uint16_t, std::pair<uint16_t, std::vector<uint32_t>>> m_answers;
    std::vector<uint8_t> m_lastRequest;
    vm::host::testing::K7DriveModel m_drive;  // product 2
    BootLoader m_boot;
    BootState m_bootState = BootState::Idle;
    bool m_readyPending = false;
    uint32_t m_blocks = 0;
    uint32_t m_requests = 0, m_pipeResets = 0, m_deviceResets = 0, m_imageBytes = 0, m_terminalBytes = 0,
             m_lastSequence = 0, m_bootCommands = 0;
};

}  // namespace usbdriver::standin
