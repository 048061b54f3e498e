#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "VornControls/protocol/ICMFrontStruct.h"

namespace vm::vorn {

struct K7Frame;

// The transport under a sequencer: carries one ICM request or one K7 frame to the controller and
// brings the reply back, and gives access to a few services of the link. Every operation answers a
// 16-bit host error code (0 = success). The sequencer that holds a router owns it.
class CICMRouter {
public:
    virtual ~CICMRouter() = default;

    // 1 when requests go through the host communication server, 0 otherwise.
    virtual int IsServerLink() = 0;

    // Runs one ICM request; on 0 the reply buffer holds nReplyBytes bytes of reply.
    virtual int16_t Transact(ICMFrontStruct* header, uint8_t bBroadcast) = 0;

    // Runs requests that do not depend on each other's replies, in their order, each as Transact
    // runs it: results[i] is the code of headers[i], and its reply goes to its own buffer only. A
    // router that can sends them all before it waits for the first reply; this one runs them one
    // after the other.
    virtual void TransactTogether(std::span<ICMFrontStruct* const> headers, std::span<int16_t> results) {
        for (std::size_t i = 0; i < headers.size() && i < results.size(); ++i) results[i] = Transact(headers[i], 0);
    }
    // True when TransactTogether sends its requests before it waits for the first reply.
    virtual bool SendsTogether() const { return false; }

    // Exchanges one K7 frame; the frame comes back with its reply part filled.
    virtual int16_t TransactFrame(K7Frame* frame) = 0;

    // Selects the device configuration section of a CAN node (device configuration routers only).
    virtual int16_t SetDCFSection(int16_t bus, int16_t node) = 0;

    // Number of connected USB devices of a product.
    virtual int16_t GetUSBDeviceCount(int32_t productId, int16_t* count) = 0;

    // Dual-port memory of the controller.
    virtual int16_t GetDPRFloat(int16_t address, float* value) = 0;
    virtual int16_t SetDPRFloat(int16_t address, float value) = 0;
    virtual int16_t GetDPRLong(int16_t address, int32_t* value) = 0;
    virtual int16_t SetDPRLong(int16_t address, int32_t value) = 0;
};

}  // namespace vm::vorn
