/*
 * Plays a controller on a TCP listener for tests, with one thread that accepts and one more for
 * each connection. A connection thread reads a whole frame, records it, takes the next scripted
 * step and then answers, or misbehaves, as that step says. Steps, answers, statuses and recorded
 * frames are common to the connections and guarded by one lock, so a step goes to whichever
 * connection's frame is recorded next. A stop descriptor takes part in every poll, which lets the
 * destructor end threads that wait without a time limit.
 */
#include "v5VXLServer/testing/FakeEthernetController.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>

#include "common/host/ByteOrder.h"
#include "common/host/EthernetEventDatagram.h"
#include "common/host/TransportLayerPacket.h"

namespace vm::vxl::testing {

using host::TransportLayerPacket;

// The thread starts only when the listener came up, so a failed listener leaves an object that
// serves nothing and whose destructor has nothing to join.
FakeEthernetController::FakeEthernetController(uint32_t address, uint16_t port)
    : m_listener(address, port), m_stop(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (m_listener.Listening()) m_thread = std::thread([this] { serve(); });
}

FakeEthernetController::~FakeEthernetController() {
    const uint64_t one = 1;
    // Nobody reads the counter back, so the descriptor stays readable and this one write wakes
    // every waiting thread, however many there are.
    if (::write(m_stop.Get(), &one, sizeof one) < 0) {
        // Never full.
    }
    // One join is enough, because the accepting thread joins the connection threads before it
    // ends.
    if (m_thread.joinable()) m_thread.join();
}

void FakeEthernetController::Script(std::vector<Step> steps) {
    std::lock_guard<std::mutex> hold(m_lock);
    // New steps queue up behind those not yet used. Once the queue is empty, frames get the normal
    // answer.
    m_steps.insert(m_steps.end(), steps.begin(), steps.end());
}

void FakeEthernetController::SetAnswer(uint16_t keyword, std::vector<uint32_t> words) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_answers[keyword] = std::move(words);
}

void FakeEthernetController::SetStatus(uint16_t keyword, uint16_t status) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_status[keyword] = status;
}

std::vector<Bytes> FakeEthernetController::Frames() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_frames;
}

bool FakeEthernetController::WaitForFrames(size_t count) {
    std::unique_lock<std::mutex> hold(m_lock);
    // The count covers all frames recorded so far, not just those after the call. The result is
    // false if they have not come within 20 seconds.
    return m_changed.wait_for(hold, std::chrono::seconds(20), [&] { return m_frames.size() >= count; });
}

int FakeEthernetController::Connections() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_connections;
}

bool FakeEthernetController::SendEvent(uint16_t port, uint16_t code, uint32_t data0, uint32_t data1) {
    host::EthernetEventDatagram datagram;
    datagram.eventCode = code;
    datagram.data0 = data0;
    datagram.data1 = data1;
    Bytes bytes(host::EthernetEventDatagram::kBytes);
    host::EncodeEthernetEventDatagram(datagram, bytes.data());
    return vm::testing::SendDatagram(Address(), vm::testing::LoopbackAddress(1), port, bytes);
}

uint32_t FakeEthernetController::IdOf(const Bytes& frame) { return frame.size() >= 4 ? host::GetWordLE(frame.data()) : 0; }

uint16_t FakeEthernetController::KeywordOf(const Bytes& frame) {
    // The keyword is the half word at byte 8, so a frame needs 10 bytes to have one; a shorter
    // frame gives 0.
    return frame.size() >= 10 ? host::GetHalfLE(frame.data() + 8) : 0;
}

std::vector<uint32_t> FakeEthernetController::WordsOf(const Bytes& frame) {
    std::vector<uint32_t> words;
    // Data words start at byte 12, after the keyword and two more bytes. A 20-byte frame gives the
    // words at 12 and 16, and a broken last word is left out.
    for (size_t at = 12; at + 4 <= frame.size(); at += 4) words.push_back(host::GetWordLE(frame.data() + at));
    return words;
}

// Waits without limit until the descriptor has something to report or the stop is raised. The stop
// wins when both are ready, so waiting input is then left unread.
bool FakeEthernetController::waitReadable(int fd) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {m_stop.Get(), POLLIN, 0}};
    for (;;) {
        const int r = ::poll(fds, 2, -1);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 || (fds[1].revents & POLLIN)) return false;
        // A hang-up or error counts as readable too: the caller's next call on the socket then
        // reports it and the caller can finish.
        return (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    }
}

// Sends everything or returns false, possibly after a part has gone out. Polling together with the
// stop descriptor keeps a host that does not read from holding the thread for good.
bool FakeEthernetController::sendAll(int fd, const Bytes& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        pollfd fds[2] = {{fd, POLLOUT, 0}, {m_stop.Get(), POLLIN, 0}};
        const int r = ::poll(fds, 2, -1);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 || (fds[1].revents & POLLIN) || (fds[0].revents & (POLLERR | POLLHUP))) return false;
        // MSG_NOSIGNAL turns a write to a closed connection into an error, where a SIGPIPE would
        // end the whole test program.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// The controller's answer: the request's flag and extra bytes, the status, then the data words.
Bytes FakeEthernetController::replyTo(uint32_t id, const Bytes& icm) {
    const uint16_t keyword = icm.size() >= 2 ? host::GetHalfLE(icm.data()) : 0;
    // Flag and extra byte are echoed, or 0 where the request was too short to have them. The two
    // zeros are the status, which stays 0 unless one was set for the keyword.
    Bytes payload{icm.size() > 2 ? icm[2] : uint8_t{0}, icm.size() > 3 ? icm[3] : uint8_t{0}, 0, 0};
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (auto s = m_status.find(keyword); s != m_status.end()) host::PutHalfLE(payload.data() + 2, s->second);
        if (auto a = m_answers.find(keyword); a != m_answers.end()) {
            for (uint32_t word : a->second) {
                payload.resize(payload.size() + 4);
                host::PutWordLE(payload.data() + payload.size() - 4, word);
            }
        }
    }
    TransportLayerPacket header;
    header.transactionId = id;
    header.packetType = TransportLayerPacket::kRequestType + 1;
    header.node = TransportLayerPacket::kTcpHostNode;
    // The length counts the header as well as the payload. Two data words make a payload of 4 + 8
    // = 12 bytes on top of the header.
    header.totalLength = static_cast<uint16_t>(TransportLayerPacket::kHeaderBytes + payload.size());
    Bytes frame(TransportLayerPacket::kHeaderBytes);
    host::EncodeTransportLayerPacket(header, frame.data());
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

void FakeEthernetController::serve() {
    while (waitReadable(m_listener.Fd())) {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            // SwitchOff sets this flag before it shuts the listener down, so the wake-up that
            // follows ends the loop here.
            if (m_bSwitchedOff) break;
        }
        vm::testing::TestFd connection = m_listener.Accept(0);
        if (!connection.Valid()) continue;
        const int fd = connection.Get();
        {
            std::lock_guard<std::mutex> hold(m_lock);
            ++m_connections;
            // Entered before the connection's thread starts, so that a SwitchOff on another
            // connection finds this one in the list.
            m_open.push_back(fd);
        }
        m_connectionThreads.emplace_back([this, c = std::make_shared<vm::testing::TestFd>(std::move(connection))] {
            serveConnection(c->Get());
            {
                std::lock_guard<std::mutex> hold(m_lock);
                // Taken off the list before the descriptor is closed. The system may reuse a
                // closed number at once, and SwitchOff would then shut down an unrelated socket.
                std::erase(m_open, c->Get());
            }
            c->Reset();
        });
    }
    for (std::thread& t : m_connectionThreads) t.join();
}

void FakeEthernetController::serveConnection(int fd) {
    for (;;) {
        uint8_t head[TransportLayerPacket::kHeaderBytes];
        size_t got = 0;
        // TCP keeps no frame borders, so a header can arrive in pieces; the loop collects until
        // all of it is there.
        while (got < sizeof head) {
            if (!waitReadable(fd)) return;
            const ssize_t n = ::recv(fd, head + got, sizeof head - got, MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (n <= 0) return;  // the host ended the connection
            got += static_cast<size_t>(n);
        }
        const TransportLayerPacket header = host::DecodeTransportLayerPacket(head);
        Bytes frame(head, head + sizeof head);
        // The header tells how much payload follows. With none, the next loop is skipped and the
        // frame is the header alone.
        frame.resize(sizeof head + header.payloadBytes());
        got = sizeof head;
        while (got < frame.size()) {
            if (!waitReadable(fd)) return;
            const ssize_t n = ::recv(fd, frame.data() + got, frame.size() - got, MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (n <= 0) return;
            got += static_cast<size_t>(n);
        }
        Step step = Step::Answer;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            // Recorded before any answer goes out, so a test that has seen the reply also finds
            // the frame in the record.
            m_frames.push_back(frame);
            if (!m_steps.empty()) {
                step = m_steps.front();
                m_steps.pop_front();
            }
        }
        m_changed.notify_all();

        const Bytes icm(frame.begin() + sizeof head, frame.end());
        const uint32_t id = header.transactionId;
        Bytes reply = replyTo(id, icm);
        switch (step) {
            case Step::Answer:
                if (!sendAll(fd, reply)) return;
                break;
            case Step::WrongIdFirst: {
                // For request 5 the host gets reply 1005 and then reply 5 in one burst, and has to
                // pass over the first to find its own.
                Bytes other = replyTo(id + 1000, icm);
                other.insert(other.end(), reply.begin(), reply.end());
                if (!sendAll(fd, other)) return;
                break;
            }
            case Step::WrongIdsOnly: {
                // For request 5 the replies carry 4 and 6, so the host gets no answer to its own
                // request.
                Bytes two = replyTo(id - 1, icm);
                const Bytes second = replyTo(id + 1, icm);
                two.insert(two.end(), second.begin(), second.end());
                if (!sendAll(fd, two)) return;
                break;
            }
            case Step::Silent:
                break;
            case Step::ShortReply: {
                // The length field, high byte first at offset 6, claims four bytes more than are
                // sent: a 20-byte reply says 24. The connection stays open, so the host waits for
                // the rest.
                host::PutHalfBE(reply.data() + 6, static_cast<uint16_t>(reply.size() + 4));
                if (!sendAll(fd, reply)) return;
                break;
            }
            case Step::BadLength:
                // A total of 5 is less than the header alone, so no payload length can be worked
                // out from it.
                host::PutHalfBE(reply.data() + 6, 5);
                if (!sendAll(fd, reply)) return;
                break;
            case Step::HugeLength:
                host::PutHalfBE(reply.data() + 6, 0xF000);
                // The header claims 61440 bytes (0xF000) but 4096 are sent, filled up with 0xEE.
                reply.resize(4096, 0xEE);
                if (!sendAll(fd, reply)) return;
                break;
            case Step::CloseConnection:
                return;
            case Step::SwitchOff: {
                // Every connection ends and no new one is taken: the listener goes with the
                // accepting thread, which this wakes.
                std::lock_guard<std::mutex> hold(m_lock);
                m_bSwitchedOff = true;
                ::shutdown(m_listener.Fd(), SHUT_RDWR);
                // Shutdown wakes the threads polling these sockets but leaves the descriptors
                // open; each connection's own thread closes its descriptor.
                for (int open : m_open) ::shutdown(open, SHUT_RDWR);
                return;
            }
            case Step::Flood: {
                const Bytes other = replyTo(id + 7, icm);
                Bytes burst;
                for (int i = 0; i < 64; ++i) burst.insert(burst.end(), other.begin(), other.end());
                // Repeats 64 replies with a foreign id (request 5 sees 12) until sending fails,
                // which happens when the host drops the connection or the stop is raised.
                while (sendAll(fd, burst)) {
                }
                return;
            }
        }
    }
}

}  // namespace vm::vxl::testing
