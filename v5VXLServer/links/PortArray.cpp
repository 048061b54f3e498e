/*
 * Shares one transport per port number by counting its users: acquire() creates or reuses it, and
 * the release() that brings the count to zero destroys it. Each successful acquire() needs one
 * release().
 */
#include "v5VXLServer/links/PortArray.h"

namespace vm::vxl {

CPortArray::CPortArray(Factory factory) : m_factory(std::move(factory)) {}

CPortArray::~CPortArray() = default;

CPortTransport* CPortArray::acquire(int32_t port, uint32_t baudRate, int16_t handshakeMode) {
    if (port < 0 || port >= kPorts) return nullptr;
    host::CTakeMutex hold(&m_mutex, true);
    Entry& entry = m_entries[static_cast<size_t>(port)];
    if (entry.transport) {
        // The newest user's settings apply to everyone already sharing the port.
        entry.transport->applyPortSettings(baudRate, handshakeMode);
    } else {
        if (!m_factory) return nullptr;
        entry.transport = m_factory(static_cast<int16_t>(port), baudRate, handshakeMode);
        // A failed creation leaves the entry empty, so the next acquire() tries again.
        if (!entry.transport) return nullptr;
        entry.useCount = 0;
    }
    ++entry.useCount;
    // The array keeps ownership; the pointer is good until the last release().
    return entry.transport.get();
}

void CPortArray::release(int32_t port) {
    if (port < 0 || port >= kPorts) return;
    std::unique_ptr<CPortTransport> gone;
    {
        host::CTakeMutex hold(&m_mutex, true);
        Entry& entry = m_entries[static_cast<size_t>(port)];
        if (!entry.transport || entry.useCount <= 0) return;
        if (--entry.useCount == 0) gone = std::move(entry.transport);
    }
    // The transport closes its port outside the registry's lock.
}

int16_t CPortArray::GetUseCount(int32_t port) const {
    if (port < 0 || port >= kPorts) return 0;
    host::CTakeMutex hold(&m_mutex, true);
    return m_entries[static_cast<size_t>(port)].useCount;
}

}  // namespace vm::vxl
