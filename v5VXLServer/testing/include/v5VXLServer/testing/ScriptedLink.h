#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "v5VXLServer/links/V5Controller.h"

namespace vm::vxl::testing {

// An ICM link without hardware for tests: it records every packet handed to its transport and
// answers from a script of raw replies (or failures), and raises controller events on demand.
// Operations that need a transport it does not have answer 1062.
class CScriptedLink : public Cv5Controller {
public:
    struct SentPacket {
        std::vector<uint8_t> bytes;
        uint32_t timeoutMs = 0;
        uint8_t noReply = 0;
        int32_t broadcast = 0;
    };
    struct Reply {
        int16_t code = 0;            // nonzero: the transport fails with this code
        std::vector<uint8_t> bytes;  // the raw reply otherwise
    };
    // Decides the reply to a packet; used when the script is empty.
    using Responder = std::function<Reply(const SentPacket&)>;

    explicit CScriptedLink(int16_t node = 0);
    ~CScriptedLink() override;

    // Script: replies are taken in order; with none left the responder answers, or else the
    // status-only reply {0, 0, 0, 0}.
    void QueueReply(std::vector<uint8_t> raw);
    void QueueFailure(int16_t code);
    void SetResponder(Responder responder);

    std::vector<SentPacket> Sent() const;
    size_t SentCount() const;
    void ClearSent();
    // Blocks until at least count packets were sent (bounded by a generous real-time guard so
    // that a broken test fails instead of hanging); true when they were.
    bool WaitForSent(size_t count) const;

    // Stores the event's data words and wakes the kind of the code; false when the kind has no
    // wait handle (no handler installed), so the event is dropped.
    bool RaiseEvent(int32_t code, int32_t word0 = 0, int32_t word1 = 0);
    // Makes openEvent of the kind fail with code (0: succeed again).
    void SetOpenEventResult(int32_t kind, int16_t code);
    int32_t OpenEventCount() const;
    // Gives the link a dual-port memory location that getDPRLong answers (the others answer 1062).
    void SetDPRLong(int16_t location, int32_t value);
    int32_t CloseEventCount() const;

    CSynchronisation* getSync() override { return &m_sync; }
    CSynchronisation& Sync() { return m_sync; }

    int16_t transportTransaction(ByteBuffer& packet, ByteBuffer& reply, uint32_t timeoutMs, uint8_t noReply,
                                 int32_t broadcast) override;
    int16_t openEvent(int16_t kind) override;
    int16_t closeEvent(int16_t kind) override;
    void getEventData(int32_t* word0, int32_t* word1) override;

    int16_t getDPRLong(int16_t location, int32_t* value) override;
    int16_t getControllerPresent() override;
    int16_t doDeviceClose() override;
    int16_t getDeviceOpen(BOOL32* open) override;
    int16_t doDeviceOpen() override;
    int16_t setSerialString(const char* text, int32_t value1, int32_t value2) override;
    int16_t spareSerialOperation(int32_t v1, int32_t v2, int32_t v3, int32_t v4, int32_t v5) override;

private:
    mutable std::mutex m_lock;
    mutable std::condition_variable m_sentChanged;
    std::deque<Reply> m_script;
    Responder m_responder;
    std::vector<SentPacket> m_sent;
    int32_t m_word0 = 0;
    int32_t m_word1 = 0;
    int16_t m_openResult[kEventKinds] = {};
    int32_t m_openCount = 0;
    int32_t m_closeCount = 0;
    std::map<int16_t, int32_t> m_dpr;
    CSynchronisation m_sync;
};

}  // namespace vm::vxl::testing
