#include "v5VXLServer/links/ZelvaneSocket.h"

#include <algorithm>
#include <mutex>

#include "platform/sys/Clock.h"

namespace vm::vxl {

namespace socket_detail {

constexpr uint32_t kConnectCheckMs = 500;
// Between connects a controller refused while a transaction still has time.
constexpr uint32_t kRefusedRetryMs = 20;
constexpr uint32_t kSendMs = 100;
constexpr uint32_t kGracefulCloseMs = 200;
constexpr int kReceiveRounds = 3;

}  // namespace socket_detail

using namespace socket_detail;

CZelvaneSocket::CZelvaneSocket() = default;

CZelvaneSocket::~CZelvaneSocket() {
    close(false);
    if (m_watcher) m_watcher->Join();
}

std::shared_ptr<sys::TcpSocket> CZelvaneSocket::current() {
    std::lock_guard<sys::CriticalSection> hold(m_section);
    return m_socket;
}

void CZelvaneSocket::release() {
    if (m_socket) {
        // A transaction still inside a send or receive holds its own reference: it sees the end of
        // the connection, and the descriptor is closed when it lets go.
        m_socket->Shutdown();
        m_socket->Cancel();
        m_socket.reset();
    }
    m_nState = kNoSocket;
}

bool CZelvaneSocket::connect(const std::string& host, uint32_t port) {
    return connectChecked(host, port, kConnectCheckMs);
}

bool CZelvaneSocket::connectWithin(const std::string& host, uint32_t port, uint32_t timeoutMs) {
    const uint64_t deadline = sys::DeadlineAfter(timeoutMs);
    for (;;) {
        const uint64_t now = sys::NowMs();
        const uint32_t left =
            now >= deadline ? 0 : static_cast<uint32_t>(std::min<uint64_t>(deadline - now, timeoutMs));
        if (connectChecked(host, port, left)) return true;
        // Only a refused connect (the socket let go) or one still under way is worth another look;
        // an address that did not resolve stays unresolved.
        const int32_t state = m_nState;
        if (left == 0 || (state != kNoSocket && state != kConnecting)) return false;
        if (state == kNoSocket) sys::SleepMs(std::min(kRefusedRetryMs, left));
    }
}

bool CZelvaneSocket::connectChecked(const std::string& host, uint32_t port, uint32_t checkMs) {
    std::shared_ptr<sys::TcpSocket> socket;
    {
        std::lock_guard<sys::CriticalSection> hold(m_section);
        if (m_nState == kNoSocket) {
            std::shared_ptr<sys::TcpSocket> created = sys::TcpSocket::Create();
            if (!created) return false;
            m_socket = std::move(created);
            m_nState = kCreated;
        }
        if (m_nState == kCreated) socket = m_socket;
    }
    if (!socket) return isConnected(checkMs);

    std::optional<sys::Ipv4Address> address = sys::ParseIpv4(host);
    if (!address) address = sys::ResolveIpv4(host);
    if (!address || port == 0 || port > 0xFFFF) return isConnected(checkMs);
    switch (socket->StartConnect(*address, static_cast<uint16_t>(port))) {
        case sys::TcpSocket::ConnectState::Connected:
            onConnected(socket);
            break;
        case sys::TcpSocket::ConnectState::Pending:
            m_nState = kConnecting;
            break;
        case sys::TcpSocket::ConnectState::Failed: {
            // A socket whose connect failed is not used again: the next attempt takes a new one.
            std::lock_guard<sys::CriticalSection> hold(m_section);
            if (m_socket == socket) release();
            break;
        }
    }
    return isConnected(checkMs);
}

bool CZelvaneSocket::isConnected() { return isConnected(kConnectCheckMs); }

bool CZelvaneSocket::isConnected(uint32_t checkMs) {
    if (m_nState == kConnecting) {
        if (std::shared_ptr<sys::TcpSocket> socket = current()) {
            switch (socket->WaitConnected(checkMs)) {
                case sys::TcpSocket::ConnectState::Connected:
                    onConnected(socket);
                    break;
                case sys::TcpSocket::ConnectState::Failed: {
                    // Refused or unreachable: not connected, whatever the notification said.
                    std::lock_guard<sys::CriticalSection> hold(m_section);
                    if (m_socket == socket) release();
                    break;
                }
                case sys::TcpSocket::ConnectState::Pending:
                    break;
            }
        }
    }
    return m_nState == kConnected;
}

bool CZelvaneSocket::onConnected(const std::shared_ptr<sys::TcpSocket>& socket) {
    // The previous connection's watcher has let its socket go (or is about to): wait for its end.
    if (m_watcher) m_watcher->Join();
    m_nLocalAddress = socket->LocalAddress();
    m_nState = kConnected;
    m_hDone.Reset();
    m_watcher = std::make_unique<sys::Thread>();
    if (!m_watcher->Start("EthernetWatch", [this, socket] { watch(socket); })) {
        m_hDone.Set();
        std::lock_guard<sys::CriticalSection> hold(m_section);
        if (m_socket == socket) release();
        return false;
    }
    return true;
}

void CZelvaneSocket::watch(std::shared_ptr<sys::TcpSocket> socket) {
    // The controller ended the connection, or a close asked the watcher to stop.
    socket->WaitPeerClosed();
    {
        std::lock_guard<sys::CriticalSection> hold(m_section);
        if (m_socket == socket) release();
    }
    m_hDone.Set();
}

void CZelvaneSocket::close(bool wait) {
    {
        std::lock_guard<sys::CriticalSection> hold(m_section);
        if (m_nState < kClosing) {
            if (m_nState == kConnected && m_socket) {
                m_socket->ShutdownSend();
            } else {
                wait = false;  // no watcher to wait for
            }
            m_nState = kClosing;
        }
        if (m_nState == kClosing && !wait) release();
    }
    if (!wait) return;
    if (!m_hDone.Wait(kGracefulCloseMs)) {
        if (std::shared_ptr<sys::TcpSocket> socket = current()) socket->Cancel();
        m_hDone.Wait(sys::kInfinite);
    }
}

int32_t CZelvaneSocket::send(const uint8_t* buffer, int32_t length) {
    std::shared_ptr<sys::TcpSocket> socket = current();
    if (!socket || !buffer || length <= 0) return 0;
    return static_cast<int32_t>(socket->Send(buffer, static_cast<size_t>(length), kSendMs).bytes);
}

int32_t CZelvaneSocket::receive(uint8_t* buffer, int32_t length, uint32_t timeoutMs) {
    std::shared_ptr<sys::TcpSocket> socket = current();
    if (!socket || !buffer || length <= 0) return 0;
    int32_t total = 0;
    for (int round = 0; round < kReceiveRounds && total < length; ++round) {
        const sys::IoResult r =
            socket->ReceiveSome(buffer + total, static_cast<size_t>(length - total), timeoutMs);
        total += static_cast<int32_t>(r.bytes);
        if (r.status != sys::IoStatus::Done) break;
    }
    return total;
}

}  // namespace vm::vxl
