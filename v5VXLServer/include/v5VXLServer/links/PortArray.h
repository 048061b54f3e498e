#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "common/host/ZelvaneMutex.h"

namespace vm::vxl {

// What the port registry shares among the links of one COM port: the port's transport stack.
class CPortTransport {
public:
    virtual ~CPortTransport() = default;
    // A further link opened the port with these settings; the shared port takes them on.
    virtual void applyPortSettings(uint32_t baudRate, int16_t handshakeMode) = 0;
};

// The process's registry of open COM ports: one transport object per port number, shared by every
// link of the process on that port and deleted when the last of them lets it go.
class CPortArray {
public:
    static constexpr int kPorts = 256;
    using Factory = std::function<std::unique_ptr<CPortTransport>(int16_t port, uint32_t baudRate,
                                                                  int16_t handshakeMode)>;

    explicit CPortArray(Factory factory);
    ~CPortArray();
    CPortArray(const CPortArray&) = delete;
    CPortArray& operator=(const CPortArray&) = delete;

    // The port's transport (made on first use, otherwise given the new settings), one use more;
    // null for a port number outside 0 to 255 or when none can be made.
    CPortTransport* acquire(int32_t port, uint32_t baudRate, int16_t handshakeMode);
    // One use less; the last use deletes the transport. A port not held is left alone.
    void release(int32_t port);

    int16_t GetUseCount(int32_t port) const;

private:
    struct Entry {
        std::unique_ptr<CPortTransport> transport;
        int16_t useCount = 0;
    };
    Factory m_factory;
    std::array<Entry, kPorts> m_entries;
    mutable host::CZelvaneMutex m_mutex;
};

}  // namespace vm::vxl
