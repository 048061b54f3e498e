#pragma once
// A controller on the loopback range for the Ethernet link's tests: a TCP server that speaks the
// link's protocol (every request and reply behind the 8-byte transport header) and sends event
// datagrams to the host's event port. It answers each request as a controller does, echoing the
// transaction id, unless a scripted step for that request says otherwise.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/LoopbackSockets.h"

namespace vm::vxl::testing {

using Bytes = std::vector<uint8_t>;

class FakeEthernetController {
public:
    // What the controller does with one request.
    enum class Step {
        Answer,           // one reply with the request's id
        WrongIdFirst,     // a reply with another id, then the right one
        WrongIdsOnly,     // two replies with other ids and none with the right one
        Silent,           // no reply at all
        ShortReply,       // a header announcing 4 bytes more than follow
        BadLength,        // a header whose length field is below the header's own size
        HugeLength,       // a header announcing more bytes than any frame holds
        CloseConnection,  // the connection ends without a reply
        SwitchOff,        // the connection ends and the controller listens no more
        Flood,            // replies with other ids without end, until the host lets the connection go
    };

    // Listens on `address` (host byte order) at `port` (0: a free port).
    explicit FakeEthernetController(uint32_t address = vm::testing::LoopbackAddress(1), uint16_t port = 0);
    ~FakeEthernetController();
    FakeEthernetController(const FakeEthernetController&) = delete;
    FakeEthernetController& operator=(const FakeEthernetController&) = delete;

    bool Listening() const { return m_listener.Listening(); }
    uint16_t Port() const { return m_listener.Port(); }
    uint32_t Address() const { return m_listener.Address(); }
    // The address text a link is made with: "a.b.c.d:port".
    std::string AddressText() const { return m_listener.Text(); }

    // Steps for the next requests, in order; a request with no step left is answered.
    void Script(std::vector<Step> steps);
    // The data words the controller answers a read of `keyword` with (default: none).
    void SetAnswer(uint16_t keyword, std::vector<uint32_t> words);
    // The status the controller answers `keyword` with (default 0).
    void SetStatus(uint16_t keyword, uint16_t status);

    // Every request frame received so far, header included.
    std::vector<Bytes> Frames();
    // Waits (real time, bounded) until at least `count` frames have arrived.
    bool WaitForFrames(size_t count);
    // Connections accepted so far.
    int Connections();

    // Sends an event datagram from the controller's address to `port` of 127.0.0.1.
    bool SendEvent(uint16_t port, uint16_t code, uint32_t data0, uint32_t data1);

    // The id of a frame (little-endian bytes 0-3), its keyword (bytes 8-9) and flag byte (10).
    static uint32_t IdOf(const Bytes& frame);
    static uint16_t KeywordOf(const Bytes& frame);
    // The request words after the 4-byte command header.
    static std::vector<uint32_t> WordsOf(const Bytes& frame);

private:
    void serve();
    // One connection until it ends (each on a thread of its own).
    void serveConnection(int fd);
    bool waitReadable(int fd);
    bool sendAll(int fd, const Bytes& bytes);
    Bytes replyTo(uint32_t id, const Bytes& icm);

    vm::testing::LoopbackListener m_listener;
    vm::testing::TestFd m_stop;  // eventfd that ends every wait of the server thread
    std::thread m_thread;
    std::vector<std::thread> m_connectionThreads;  // used by the accepting thread only

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<Step> m_steps;
    std::map<uint16_t, std::vector<uint32_t>> m_answers;
    std::map<uint16_t, uint16_t> m_status;
    std::vector<Bytes> m_frames;
    int m_connections = 0;
    bool m_bSwitchedOff = false;
    std::vector<int> m_open;  // descriptors of the connections being served
};

}  // namespace vm::vxl::testing
