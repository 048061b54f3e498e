#pragma once
// A controller at the far end of a serial line for tests: it reads the host's ZBP2 frames from
// the master side of a pseudo-terminal, acknowledges each command frame, puts the segments of a
// request together and answers the whole request in reply segments; it answers stuffed frames
// with a stuffed reply. What it acknowledges and how it cuts its replies can be scripted, and it
// can send event frames and raw bytes of its own.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace vm::vxl::testing {

class CScriptedZbp2Controller {
public:
    using Bytes = std::vector<uint8_t>;
    // The raw reply to a whole ICM packet (status headers and data); none: no answer.
    using Responder = std::function<std::optional<Bytes>(const Bytes& packet)>;
    // The segment payloads (header included) that carry a reply of transaction `id`.
    using Segmenter = std::function<std::vector<Bytes>(uint8_t id, const Bytes& reply)>;

    // The acknowledgement of the host's next command frames.
    struct Acknowledge {
        bool send = true;
        uint16_t status = 0;
        int sequenceOffset = 0;  // nonzero: the acknowledgement names another frame
        bool afterReply = false;  // the reply goes out before the acknowledgement
    };

    explicit CScriptedZbp2Controller(int masterFd);
    ~CScriptedZbp2Controller();
    CScriptedZbp2Controller(const CScriptedZbp2Controller&) = delete;
    CScriptedZbp2Controller& operator=(const CScriptedZbp2Controller&) = delete;

    // Answers keyword 0 (firmware build) with `build` and every other request with status 0
    // unless a responder is set.
    void SetBuild(uint32_t build);
    void SetResponder(Responder responder);
    void SetSegmenter(Segmenter segmenter);
    void SetAcknowledge(Acknowledge acknowledge);
    // Stuffed frames (kind 19) are answered with this payload in a kind-20 frame; none: no answer.
    void SetStuffedReply(std::optional<Bytes> payload);
    // Decides the reply to each stuffed frame's payload instead (none: no answer).
    using StuffedResponder = std::function<std::optional<Bytes>(const Bytes& payload)>;
    void SetStuffedResponder(StuffedResponder responder);

    // Sends an event frame (kind 22) with the code and two data words.
    void SendEvent(int32_t code, int32_t word0, int32_t word1, uint8_t node = 0);
    void SendRaw(const Bytes& bytes);

    // The standard cutting of a reply: 123 bytes per segment, type 2 in the first.
    static std::vector<Bytes> StandardSegments(uint8_t id, const Bytes& reply);
    // The segment payloads of the host's frames (kind 15) with a good CRC, in arrival order.
    std::vector<Bytes> Segments() const;
    // The whole requests put together from them (a segment sent again is taken once).
    std::vector<Bytes> Requests() const;
    // The command frames as they arrived (kind 15, whole frames).
    std::vector<Bytes> CommandFrames() const;
    // The host's acknowledgements of the controller's own frames (kind 14, whole frames).
    std::vector<Bytes> HostAcknowledgements() const;
    // The payloads of the host's stuffed frames, and the frames as sent.
    std::vector<Bytes> StuffedPayloads() const;
    // Waits (real time, at most `timeoutMs`) until `count` requests have arrived.
    bool WaitForRequests(size_t count, int timeoutMs = 5000) const;
    bool WaitForHostAcknowledgements(size_t count, int timeoutMs = 5000) const;

private:
    void run();
    void take(uint8_t byte);
    void handleCommandFrame(const Bytes& frame);
    // Takes a request's segment; once the request is whole, its reply's segments.
    void sendReply(const Bytes& segment, bool answer, std::vector<Bytes>& segments);
    void handleStuffedFrame(const Bytes& payload);
    void write(const Bytes& bytes);

    int m_fd;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    Responder m_responder;
    Segmenter m_segmenter;
    Acknowledge m_acknowledge;
    std::optional<Bytes> m_stuffedReply;
    StuffedResponder m_stuffedResponder;
    uint32_t m_build = 5600;
    uint8_t m_sequence = 0x40;
    std::vector<Bytes> m_segments;
    std::vector<Bytes> m_requests;
    std::vector<Bytes> m_commandFrames;
    std::vector<Bytes> m_hostAcks;
    std::vector<Bytes> m_stuffed;
    Bytes m_pending;  // the request being put together
    uint8_t m_lastNumber = 0;
    // Frame parser state.
    Bytes m_frame;
    bool m_inFrame = false;
    bool m_pairPending = false;
    std::mutex m_writeLock;
    std::thread m_thread;
};

}  // namespace vm::vxl::testing
