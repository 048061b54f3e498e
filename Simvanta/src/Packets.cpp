// The router, the command server's serve pass and the reply dispatcher: how packets move between
// the pools and queues of the controller.
#include "Simvanta/Simvanta.h"

using namespace vm::simvanta;

namespace {

constexpr uint8_t kToTerminal0 = 0x20;
constexpr uint8_t kToTerminal1 = 0x40;
constexpr uint8_t kToHost = 0x60;

bool IsRequestType(uint8_t type) { return type == 2 || type == 4 || type == 6; }
bool IsReplyType(uint8_t type) { return type == 3 || type == 5 || type == 7; }
bool IsInternalNode(uint8_t node) { return node == 0x80 || node == 0x81 || node == 0x88 || node == 0x90; }

}  // namespace

PacketSlot* CSimvanta::TakeRequestSlot() {
    std::lock_guard<vm::sys::RecursiveMutex> hold(m_atomicMutex);
    return m_requestPool.take();
}

void CSimvanta::FreeSlot(PacketSlot* slot) {
    if (slot == nullptr) return;
    slot->inUse.store(0);
    if (m_requestPool.owns(slot)) {
        // A firmware call may wait for this slot.
        m_requestSlotsFreed.fetch_add(1);
        if (m_requestSlotWaiters.load() != 0) m_requestSlotFreed.Set();
        return;
    }
    // A request that found no reply slot waits in the queue: a freed one lets a channel take it.
    if (m_replyPool.owns(slot)) {
        std::lock_guard<vm::sys::RecursiveMutex> hold(m_atomicMutex);
        if (!m_commandQueue.empty()) APIQueueEvent();
    }
}

// The terminal channels are never opened in this controller: a packet for one is answered at
// once with 66 ("Function not available").
bool CSimvanta::TurnIntoTerminalReply(PacketSlot* packet) {
    const uint32_t w2 = packet->words[2];
    const uint8_t flags = static_cast<uint8_t>(w2 >> 16);
    const uint8_t extra = static_cast<uint8_t>(w2 >> 24);
    packet->setTransport(static_cast<uint8_t>(packet->type() + 1), packet->node(), 12);
    packet->words[2] = uint32_t{static_cast<uint8_t>(flags & 0x9F)} | uint32_t{extra} << 8 |
                       uint32_t{kErrFunctionNotAvailable} << 16;
    if ((packet->node() & 0x80) != 0) {
        if (!m_internalReplyQueue.push(packet)) return false;
        DispatchInternalReplies();
        return true;
    }
    if (!m_externalQueue.push(packet)) return false;
    ExternalTxQueueEvent();
    return true;
}

bool CSimvanta::Route(PacketSlot* packet, bool keepOnFull, bool signalQueue) {
    std::lock_guard<vm::sys::RecursiveMutex> hold(m_atomicMutex);
    const uint8_t type = packet->type();
    const uint8_t node = packet->node();
    if (IsRequestType(type)) {
        const uint8_t destination = packet->destination();
        if (destination == kToHost || (packet->keyword() >= kKeywordCount && (node & 0x80) != 0)) {
            if (!m_externalQueue.push(packet, keepOnFull)) return false;
            ExternalTxQueueEvent();
            return true;
        }
        if (destination == kToTerminal0 || destination == kToTerminal1) return TurnIntoTerminalReply(packet);
        if (!m_commandQueue.push(packet, keepOnFull)) return false;
        if (signalQueue) APIQueueEvent();
        return true;
    }
    if (IsReplyType(type)) {
        if (IsInternalNode(node)) {
            if (!m_internalReplyQueue.push(packet, keepOnFull)) return false;
            DispatchInternalReplies();
            return true;
        }
        if ((node & 0x86) == 0x82 || (node & 0x86) == 0x84) return TurnIntoTerminalReply(packet);
        if (!m_externalQueue.push(packet, keepOnFull)) return false;
        ExternalTxQueueEvent();
        return true;
    }
    return false;
}

void CSimvanta::DispatchInternalReplies() {
    // Under the atomic-section mutex (Route holds it).
    while (!m_internalReplyQueue.empty()) {
        PacketSlot* packet = m_internalReplyQueue.at(0);
        if (packet != nullptr) {
            if (packet->node() == kNodeApiClient) {
                OnApiReply(packet);
            } else {
                // The machine keeps a copy of its reply: the slot is free at once.
                if (VmReplyHook* hook = m_hooks.reply.load(); hook != nullptr && packet->node() == kNodeVirtualMachine) {
                    const int words = std::min(packet->dataWords(), kPacketDataWords);
                    hook(packet->words[0], static_cast<uint16_t>(packet->words[2] >> 16),
                         std::span<const uint32_t>(packet->words.data() + kPacketHeaderWords, static_cast<size_t>(words)));
                    m_machineReplyArrived.Set();
                }
                FreeSlot(packet);
            }
        }
        m_internalReplyQueue.pop();
    }
}

bool CSimvanta::HostRequestWaiting() {
    std::lock_guard<vm::sys::RecursiveMutex> hold(m_atomicMutex);
    for (int i = 0; i < m_commandQueue.size(); ++i) {
        const PacketSlot* p = m_commandQueue.at(i);
        if (p != nullptr && p->node() != kNodeApiClient) return true;
    }
    return false;
}

void CSimvanta::ServePass(std::unique_lock<vm::sys::RecursiveMutex>& lock, bool keepTickOnTime) {
    PacketSlot* chosen = nullptr;
    {
        std::lock_guard<vm::sys::RecursiveMutex> hold(m_atomicMutex);
        if (m_commandQueue.empty()) return;
        if (m_commandQueue.at(0) == nullptr) {
            m_commandQueue.pop();  // the empty place of a request taken from further back
            // The pass ends here; what waits behind the place gets a pass of its own, or it
            // would wait for a request that may never come.
            if (!m_commandQueue.empty()) APIQueueEvent();
            return;
        }
        if (m_commandServer.busyCount.load() == 0) {
            chosen = m_commandQueue.at(0);
        } else {
            // While a channel executes, only the internal API client's requests overtake it (a
            // handler waiting for an internal call is served meanwhile).
            for (int i = 0; i < m_commandQueue.size(); ++i) {
                PacketSlot* p = m_commandQueue.at(i);
                if (p != nullptr && p->node() == kNodeApiClient) {
                    chosen = p;
                    break;
                }
            }
        }
    }
    if (chosen != nullptr) ExecuteRequest(lock, chosen, keepTickOnTime);
}

void CSimvanta::ExecuteRequest(std::unique_lock<vm::sys::RecursiveMutex>& lock, PacketSlot* request, bool keepTickOnTime) {
    PacketSlot* reply;
    bool more;
    {
        std::lock_guard<vm::sys::RecursiveMutex> hold(m_atomicMutex);
        reply = m_replyPool.take();
        if (reply == nullptr) return;  // the request stays queued for the next pass
        // Found again: a push since the pass chose it may have closed up the places before it (only
        // this server takes requests out, so it is still there).
        const int position = m_commandQueue.find(request);
        m_commandServer.busyCount.fetch_add(1);
        if (position == 0)
            m_commandQueue.pop();
        else
            m_commandQueue.leaveEmptyPlace(position);
        // Requests queued together raise the queue event once: another channel is woken for
        // the rest now, or an internal call behind a handler that waits for it would wait forever.
        more = !m_commandQueue.empty();
    }
    if (more) APIQueueEvent();
    lock.unlock();

    const int dataWords = m_commandServer.buildReply(*request, *reply);
    const bool wantsReply = request->wantsReply();
    reply->words[0] = request->words[0];
    // The length covers the 8 transport bytes, the status word and the data words.
    reply->setTransport(static_cast<uint8_t>(request->type() + 1), request->node(),
                        static_cast<uint16_t>(4 * (2 + 1 + dataWords)));
    // The request's slot is free before its reply goes out: a caller that sends again as soon as
    // it has its answer finds the slot it used free, not held by a channel that has yet to get on.
    FreeSlot(request);
    if (!wantsReply)
        FreeSlot(reply);
    else
        Route(reply);
    m_commandServer.busyCount.fetch_sub(1);
    // What the keyword changed has its next tick on time (the host's own pass asks after its
    // transaction).
    if (keepTickOnTime) m_tick->KeepOnTime();

    {
        std::lock_guard<vm::sys::RecursiveMutex> hold(m_atomicMutex);
        more = !m_commandQueue.empty();
    }
    if (more) APIQueueEvent();
}
