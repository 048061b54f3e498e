#pragma once
// Links and a link factory for the server object's tests: every link kind the factory is asked
// for is a scripted link that remembers how it was built and counts itself while it lives.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "v5VXLServer/server/LinkFactory.h"
#include "v5VXLServer/server/ServerForwarding.h"
#include "v5VXLServer/testing/ScriptedLink.h"

namespace vm::vxl::servertest {

struct Built {
    std::string kind;
    std::vector<int32_t> args;
    std::string text;
};

class TestLink : public testing::CScriptedLink {
public:
    TestLink(std::atomic<int>& live, bool forwardsToServer, int32_t build)
        : CScriptedLink(0), m_live(live), m_forwards(forwardsToServer), m_build(build) {
        ++m_live;
    }
    ~TestLink() override { --m_live; }

    // A DSP-family link sends its requests through the server (and so through its drive plug-in).
    int16_t transmitICMCommand(ICMFrontStruct* request, int32_t broadcast) override {
        if (m_forwards) return ForwardICMToServer(GetServer(), request, broadcast);
        return CScriptedLink::transmitICMCommand(request, broadcast);
    }
    // Runs hold (when set) before the scripted transport answers, so a test can keep a call inside.
    int16_t transportTransaction(ByteBuffer& packet, ByteBuffer& reply, uint32_t timeoutMs, uint8_t noReply,
                                 int32_t broadcast) override {
        ++entered;
        if (hold) hold();
        return CScriptedLink::transportTransaction(packet, reply, timeoutMs, noReply, broadcast);
    }
    int16_t setSerialHandshakeMode(int16_t mode) override {
        handshakeMode = mode;
        return 0;
    }
    int16_t getFirmwareBuildNumber(int32_t* build) override {
        *build = m_build;
        return 0;
    }
    int16_t getControllerType(int16_t* type) override {
        *type = 7;
        return 0;
    }

    int16_t handshakeMode = -1;
    std::function<void()> hold;
    std::atomic<int> entered{0};

private:
    std::atomic<int>& m_live;
    bool m_forwards;
    int32_t m_build;
};

// Builds a TestLink for every kind; kinds listed in refuse answer the given code instead.
class TestFactory : public CLinkFactory {
public:
    std::vector<Built> built;
    std::atomic<int> live{0};
    int livesAtLastBuild = 0;
    int32_t firmwareBuild = 5563;
    bool usbControllerFound = true;
    int16_t usbDeviceError = 0;

    Result TavrixPCI1(int16_t node, int16_t card) override { return make("PCI1", {node, card}); }
    Result TavrixPCI2(int16_t node, int16_t card) override { return make("PCI2", {node, card}); }
    Result Simvanta(int16_t node) override { return make("Simvanta", {node}); }
    Result SerialController(int16_t platform, int16_t node, int16_t port, int32_t baud, bool open, int16_t handshake,
                            int16_t mode) override {
        return make("Serial", {platform, node, port, baud, open, handshake, mode});
    }
    Result DSPControllerHost(int16_t node, int16_t port, int32_t baud, bool open, int16_t mode) override {
        return make("DSP", {node, port, baud, open, mode}, true);
    }
    Result OfflineController(int16_t node, int16_t port, int32_t baud, int32_t version, int16_t controller) override {
        return make("Offline", {node, port, baud, version, controller}, true);
    }
    Result USBControllerByNode(int16_t node) override {
        if (!usbControllerFound) return {};
        return make("USBNode", {node});
    }
    Result USBDevice(const char* name) override {
        if (usbDeviceError) return {nullptr, usbDeviceError};
        return make("USBDevice", {}, false, name ? name : "<null>");
    }
    Result ModbusSerial(int16_t node, int16_t port, int32_t baud, bool open) override {
        return make("K7Serial", {node, port, baud, open});
    }
    Result ModbusUSB(const std::string& name) override { return make("K7USB", {}, false, name); }
    Result Ethernet(const char* address) override { return make("Ethernet", {}, false, address ? address : "<null>"); }

    TestLink* lastLink = nullptr;

private:
    Result make(std::string kind, std::vector<int32_t> args, bool forwards = false, std::string text = {}) {
        built.push_back({std::move(kind), std::move(args), std::move(text)});
        auto link = std::make_unique<TestLink>(live, forwards, firmwareBuild);
        livesAtLastBuild = live.load();
        lastLink = link.get();
        return {std::move(link), 0};
    }
};

}  // namespace vm::vxl::servertest
