/*
 * Takes the place of a real controller link, so that the Cv5Controller base can be driven without
 * a device. Each transaction is recorded and answered from the queue first, then by the responder,
 * and otherwise with four zero bytes. An event is raised by storing its two data words and then
 * signalling its code; getEventData hands the words out. One lock guards the script, the records
 * and the event state.
 */
#include "v5VXLServer/testing/ScriptedLink.h"

#include <chrono>
#include <cstring>

namespace vm::vxl::testing {

CScriptedLink::CScriptedLink(int16_t node) : Cv5Controller(node) {}

// Done here while this class's overrides and members still exist; they are gone once the base
// destructor runs.
CScriptedLink::~CScriptedLink() { shutdownEvents(); }

void CScriptedLink::QueueReply(std::vector<uint8_t> raw) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_script.push_back(Reply{0, std::move(raw)});
}

void CScriptedLink::QueueFailure(int16_t code) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_script.push_back(Reply{code, {}});
}

// The responder is called with the lock held, so it must not call Sent, QueueReply or other
// locking methods of this link.
void CScriptedLink::SetResponder(Responder responder) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_responder = std::move(responder);
}

std::vector<CScriptedLink::SentPacket> CScriptedLink::Sent() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_sent;
}

size_t CScriptedLink::SentCount() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_sent.size();
}

void CScriptedLink::ClearSent() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_sent.clear();
}

// Counts the packets held since the last ClearSent, and returns false if ten seconds pass before
// there are enough.
bool CScriptedLink::WaitForSent(size_t count) const {
    std::unique_lock<std::mutex> hold(m_lock);
    return m_sentChanged.wait_for(hold, std::chrono::seconds(10), [&] { return m_sent.size() >= count; });
}

int16_t CScriptedLink::transportTransaction(ByteBuffer& packet, ByteBuffer& reply, uint32_t timeoutMs,
                                            uint8_t noReply, int32_t broadcast) {
    Reply answer;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        SentPacket sent;
        sent.bytes.assign(packet.GetData(), packet.GetData() + packet.GetCount());
        sent.timeoutMs = timeoutMs;
        sent.noReply = noReply;
        sent.broadcast = broadcast;
        if (!m_script.empty()) {
            answer = std::move(m_script.front());
            m_script.pop_front();
        } else if (m_responder) {
            answer = m_responder(sent);
        } else {
            answer.bytes = {0, 0, 0, 0};
        }
        // Packets are recorded whether the answer is a reply or a failure.
        m_sent.push_back(std::move(sent));
    }
    m_sentChanged.notify_all();
    // On failure the caller's reply buffer is left untouched. A packet that wants no reply still
    // uses up its queue entry.
    if (answer.code != 0) return answer.code;
    if (noReply) return 0;
    reply.Resize(static_cast<uint32_t>(answer.bytes.size()));
    if (!answer.bytes.empty()) std::memcpy(reply.GetData(), answer.bytes.data(), answer.bytes.size());
    return 0;
}

bool CScriptedLink::RaiseEvent(int32_t code, int32_t word0, int32_t word1) {
    {
        // The words are stored before the signal so that they are ready for whoever it wakes. The
        // lock is released first because getEventData takes it as well. One pair is kept, so the
        // next event replaces it.
        std::lock_guard<std::mutex> hold(m_lock);
        m_word0 = word0;
        m_word1 = word1;
    }
    return signalEventCode(code);
}

void CScriptedLink::SetOpenEventResult(int32_t kind, int16_t code) {
    std::lock_guard<std::mutex> hold(m_lock);
    // Kinds out of range are ignored; a code of 0 lets the kind open normally again.
    if (kind >= 0 && kind < kEventKinds) m_openResult[kind] = code;
}

int32_t CScriptedLink::OpenEventCount() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_openCount;
}

int32_t CScriptedLink::CloseEventCount() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_closeCount;
}

int16_t CScriptedLink::openEvent(int16_t kind) {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // Attempts that are made to fail are counted too.
        ++m_openCount;
        if (kind >= 0 && kind < kEventKinds && m_openResult[kind] != 0) return m_openResult[kind];
    }
    return createEventHandle(kind);
}

int16_t CScriptedLink::closeEvent(int16_t kind) {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        ++m_closeCount;
    }
    releaseEventHandle(kind);
    return 0;
}

void CScriptedLink::getEventData(int32_t* word0, int32_t* word1) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (word0) *word0 = m_word0;
    if (word1) *word1 = m_word1;
}

void CScriptedLink::SetDPRLong(int16_t location, int32_t value) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_dpr[location] = value;
}

int16_t CScriptedLink::getDPRLong(int16_t location, int32_t* value) {
    std::lock_guard<std::mutex> hold(m_lock);
    const auto it = m_dpr.find(location);
    // A location that was not set gives an error, which keeps it distinct from one that holds 0.
    if (it == m_dpr.end()) return kErrNotOnPlatform;
    if (value) *value = it->second;
    return 0;
}

int16_t CScriptedLink::getControllerPresent() { return 0; }
int16_t CScriptedLink::doDeviceClose() { return 0; }
int16_t CScriptedLink::getDeviceOpen(BOOL32* open) {
    if (open) *open = 1;
    return 0;
}
int16_t CScriptedLink::doDeviceOpen() { return 0; }
int16_t CScriptedLink::setSerialString(const char*, int32_t, int32_t) { return kErrNotOnPlatform; }
int16_t CScriptedLink::spareSerialOperation(int32_t, int32_t, int32_t, int32_t, int32_t) { return kErrNotOnPlatform; }

}  // namespace vm::vxl::testing
