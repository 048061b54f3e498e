#pragma once
// One TCP client connection of the Ethernet link, with a watcher thread that notices when the
// controller ends the connection.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/sys/Event.h"
#include "platform/sys/Socket.h"
#include "platform/sys/Sync.h"
#include "platform/sys/Thread.h"

namespace vm::vxl {

class CZelvaneSocket {
public:
    // The states of the connection.
    enum : int32_t { kCreated = 0, kConnecting = 1, kConnected = 2, kClosing = 3, kNoSocket = 4 };

    CZelvaneSocket();
    // Closes without waiting and ends the watcher.
    virtual ~CZelvaneSocket();
    CZelvaneSocket(const CZelvaneSocket&) = delete;
    CZelvaneSocket& operator=(const CZelvaneSocket&) = delete;

    // Connects to the host (a dotted IPv4 address or a host name) and port without blocking and
    // checks the connection within 500 ms; true when connected. A socket already on its way is
    // only checked again. A refused connection is not a connection: the socket is let go and the
    // next call starts afresh.
    bool connect(const std::string& host, uint32_t port);
    // As connect, but keeps at it for up to timeoutMs of the process clock: a connect under way is
    // waited for (a controller whose queue of new connections is full takes the next one when its
    // handshake is sent again, a second later), and a refused one is made again after a short
    // pause (a controller that is only starting listens a moment later). A host that does not
    // resolve, or no port, gives false at once.
    bool connectWithin(const std::string& host, uint32_t port, uint32_t timeoutMs);
    // True when connected; while connecting, waits up to 500 ms for the connect to end.
    bool isConnected();
    // Ends the connection. With wait, the sending direction is shut first and the controller gets
    // 200 ms to close its end before the watcher is told to stop; returns when the watcher has
    // let the socket go. Without, the socket goes at once.
    void close(bool wait);
    // Bytes sent (every byte or fewer when 100 ms pass first; 0 without a connection).
    int32_t send(const uint8_t* buffer, int32_t length);
    // Up to three rounds, each waiting up to timeoutMs for what arrives; the bytes received (fewer
    // than asked when the rounds or the connection end first).
    int32_t receive(uint8_t* buffer, int32_t length, uint32_t timeoutMs);

    int32_t state() const { return m_nState; }
    // The local end's IPv4 address (host byte order) of the current or last connection.
    uint32_t localAddress() const { return m_nLocalAddress; }

private:
    // One connect attempt whose check of a connect under way waits up to checkMs.
    bool connectChecked(const std::string& host, uint32_t port, uint32_t checkMs);
    bool isConnected(uint32_t checkMs);
    bool onConnected(const std::shared_ptr<sys::TcpSocket>& socket);
    void watch(std::shared_ptr<sys::TcpSocket> socket);
    // Lets the current socket go (under the critical section): state 4.
    void release();
    std::shared_ptr<sys::TcpSocket> current();

    std::shared_ptr<sys::TcpSocket> m_socket;  // guarded by m_section
    std::atomic<int32_t> m_nState{kNoSocket};
    std::atomic<uint32_t> m_nLocalAddress{0};
    sys::CriticalSection m_section;
    sys::Event m_hDone{true, true};  // set while no watcher runs
    std::unique_ptr<sys::Thread> m_watcher;
};

}  // namespace vm::vxl
