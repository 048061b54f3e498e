// The host's side of the controller (the host transaction, simulated inputs, terminal characters,
// host events) and the internal API client through which the firmware runs keywords on its own
// command server.
#include <algorithm>

#include "Simvanta/KeywordTable.h"
#include "Simvanta/Simvanta.h"
#include "common/host/ByteOrder.h"
#include "common/host/TransportLayerPacket.h"
#include "platform/sys/Clock.h"

using namespace vm::simvanta;
using vm::host::TransportLayerPacket;

namespace {

constexpr uint32_t kRetryMs = 10;
constexpr uint32_t kInternalWaitMs = 2000;  // controller time
constexpr uint8_t kRequestType = TransportLayerPacket::kRequestType;
// The largest request one packet carries behind the transport bytes.
constexpr uint16_t kMaxRequestBytes = kPacketBytes - TransportLayerPacket::kHeaderBytes;

// At its end, after a read this thread served itself: the tick learns whether its sleep stands.
class ServedHere {
public:
    explicit ServedHere(TickDriver& tick) : tick_(tick) {}
    ~ServedHere() {
        if (served) tick_.KeepOnTime();
    }
    ServedHere(const ServedHere&) = delete;
    ServedHere& operator=(const ServedHere&) = delete;
    bool served = false;

private:
    TickDriver& tick_;
};

// Counts its holder in `count` for as long as it lives.
class Counted {
public:
    explicit Counted(std::atomic<int>& count) : count_(count) { count_.fetch_add(1); }
    ~Counted() { count_.fetch_sub(1); }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;

private:
    std::atomic<int>& count_;
};

}  // namespace

uint16_t CSimvanta::transportLayerTransaction(const uint8_t* request, uint16_t requestLength, uint8_t* reply,
                                              uint16_t* replyLength, bool, bool) {
    uint16_t status = 0;
    HostTransaction(request, requestLength, reply, replyLength, false, &status);
    return status;
}

bool CSimvanta::HostTransactionNow(const uint8_t* request, uint16_t requestLength, uint8_t* reply,
                                   uint16_t* replyLength, uint16_t* status) {
    *status = 0;
    return HostTransaction(request, requestLength, reply, replyLength, true, status);
}

bool CSimvanta::HostTransaction(const uint8_t* request, uint16_t requestLength, uint8_t* reply, uint16_t* replyLength,
                                bool onlyNow, uint16_t* status) {
    if (requestLength > kMaxRequestBytes) {
        *status = kErrTelegramTooLong;
        return true;
    }
    // The request finds the controller as if every tick had run on its time, and the tick keeps
    // its time until the answer (a read this thread serves itself ends before the next tick, and
    // changes nothing: a housekeeper asleep past deadlines may sleep on).
    ServedHere servedHere(*m_tick);
    const Counted answering(m_hostTransactions);
    m_tick->MakeUp();
    std::unique_lock<vm::sys::CriticalSection> hold(m_csHostTransaction, std::defer_lock);
    if (!onlyNow)
        hold.lock();
    else if (!hold.try_lock())
        return false;
    // What waits in the external queue now is no one's answer (late replies, packets for the
    // host): dropped, so that their reply slots serve this request.
    {
        std::lock_guard<vm::sys::RecursiveMutex> atomic(m_atomicMutex);
        bool dropped = false;
        for (; !m_externalQueue.empty(); m_externalQueue.pop()) {
            FreeSlot(m_externalQueue.at(0));
            dropped = true;
        }
        if (dropped && !m_commandQueue.empty()) APIQueueEvent();
    }

    PacketSlot* slot;
    while ((slot = TakeRequestSlot()) == nullptr) {
        if (onlyNow) return false;
        if (m_hStop.IsSet()) return true;
        vm::sys::SleepMs(kRetryMs);
    }
    // Word 0 tags the transaction, so that only its own reply is taken as its answer.
    const uint32_t tag = ++m_nHostTag;
    slot->words.fill(0);
    slot->words[0] = tag;
    slot->setTransport(kRequestType, kNodeHost, static_cast<uint16_t>(requestLength + TransportLayerPacket::kHeaderBytes));
    for (uint16_t at = 0; at < requestLength; ++at)
        slot->words[2 + at / 4] |= uint32_t{request[at]} << (8 * (at % 4));
    const bool wantsReply = slot->wantsReply();
    // A read for the command server, which has nothing to do: this thread serves it itself, in the
    // queue's order, instead of handing it to a channel through the API-queue thread (two thread
    // switches there and two back). It is queued without the queue's event, which is raised only
    // for what is left after this thread's pass. A read waits for nothing; a write may (a timed
    // wait, a drive's handshake) and goes to a channel, so that the wait below bounds the host's.
    // So does a batch, whatever its own word says: the keywords it carries may write.
    bool serveHere = false;
    {
        std::lock_guard<vm::sys::RecursiveMutex> atomic(m_atomicMutex);
        if (slot->destination() == 0 && !slot->writes() && slot->keyword() != kKeywordBatch && m_commandQueue.empty() &&
            m_commandServer.busyCount.load() == 0)
            serveHere = Route(slot, true, false);
    }
    if (onlyNow && !serveHere) {
        FreeSlot(slot);
        return false;
    }
    if (!serveHere) m_tick->CatchUp();
    // A full queue: the slot stays ours and is routed again.
    while (!serveHere && !Route(slot, true)) {
        if (m_hStop.IsSet()) {
            FreeSlot(slot);
            return true;
        }
        vm::sys::SleepMs(kRetryMs);
    }
    if (serveHere) {
        servedHere.served = true;
        {
            std::unique_lock<vm::sys::RecursiveMutex> lock(m_VMLServerMutex);
            ServePass(lock, false);
        }
        // A channel took the request meanwhile, or another came before it: the channels serve
        // what is left.
        std::lock_guard<vm::sys::RecursiveMutex> atomic(m_atomicMutex);
        if (!m_commandQueue.empty()) APIQueueEvent();
    }
    // A request the controller answers with no reply has nothing to wait for: the host's own
    // pause after it (20 ms) follows at once, not the whole wait for an answer.
    if (!wantsReply) return true;

    const uint64_t deadline = vm::sys::NowMs() + m_options.hostWaitMs;
    for (;;) {
        const uint64_t now = vm::sys::NowMs();
        if (now >= deadline) return true;
        if (vm::sys::WaitAny({&m_hStop, &m_hExternalTxQueue}, static_cast<uint32_t>(deadline - now)) != 1) return true;
        PacketSlot* answer = nullptr;
        {
            std::lock_guard<vm::sys::RecursiveMutex> atomic(m_atomicMutex);
            while (!m_externalQueue.empty() && answer == nullptr) {
                PacketSlot* p = m_externalQueue.at(0);
                m_externalQueue.pop();
                if (p == nullptr) continue;
                if (p->words[0] == tag && p->type() == kRequestType + 1)
                    answer = p;
                else
                    FreeSlot(p);  // a late reply or a packet for the host: no client's answer
            }
            if (!m_externalQueue.empty()) ExternalTxQueueEvent();
            // A freed reply slot may be what a queued request waits for.
            if (answer == nullptr && !m_commandQueue.empty()) APIQueueEvent();
        }
        if (answer == nullptr) continue;
        const uint16_t bytes = static_cast<uint16_t>(
            std::min<int>(answer->length() - static_cast<int>(TransportLayerPacket::kHeaderBytes), kMaxRequestBytes));
        for (uint16_t at = 0; at < bytes; ++at)
            reply[at] = static_cast<uint8_t>(answer->words[2 + at / 4] >> (8 * (at % 4)));
        *replyLength = bytes;
        *status = static_cast<uint16_t>(answer->words[2] >> 16);
        FreeSlot(answer);
        return true;
    }
}

// ---- Internal API client --------------------------------------------------------------------------

PacketSlot* CSimvanta::BuildInternal(uint16_t keyword, uint8_t flags, std::span<const uint32_t> args,
                                     uint16_t* status) {
    if (args.size() > static_cast<size_t>(kPacketDataWords)) {
        *status = kErrTelegramTooLong;
        return nullptr;
    }
    PacketSlot* slot = TakeRequestSlot();
    if (slot == nullptr) {
        *status = kErrHostBusy;
        return nullptr;
    }
    slot->words.fill(0);
    slot->setTransport(kRequestType, kNodeApiClient, static_cast<uint16_t>(12 + 4 * args.size()));
    slot->words[2] = uint32_t{keyword} | uint32_t{flags} << 16;
    std::copy(args.begin(), args.end(), slot->words.begin() + kPacketHeaderWords);
    *status = 0;
    return slot;
}

uint16_t CSimvanta::InternalCall(uint16_t keyword, uint8_t flags, std::span<const uint32_t> args,
                                 std::vector<uint32_t>* reply) {
    bool notSent = false;
    return InternalCallOnce(keyword, flags, args, reply, &notSent);
}

uint16_t CSimvanta::InternalCallWhenSlotFree(uint16_t keyword, uint8_t flags, std::span<const uint32_t> args,
                                             std::vector<uint32_t>* reply, const std::function<bool()>& giveUp) {
    const uint32_t start = ControllerTimeMs();
    for (;;) {
        const uint64_t freed = m_requestSlotsFreed.load();
        bool notSent = false;
        const uint16_t status = InternalCallOnce(keyword, flags, args, reply, &notSent);
        if (!notSent || !AwaitRequestSlot(freed, start, giveUp)) return status;
    }
}

bool CSimvanta::AwaitRequestSlot(uint64_t freed, uint32_t start, const std::function<bool()>& giveUp) {
    // Counted while it waits: every slot freed from now on signals the wait, and the tick keeps
    // its time (a slot freed since the failed take has already moved the count).
    const Counted waiting(m_requestSlotWaiters);
    m_tick->Wake();
    // A slot that a full queue drops is freed without a signal: the wait looks again every tick.
    while (m_requestSlotsFreed.load() == freed) {
        if (Stopping() || giveUp() || ControllerTimeMs() - start > kInternalWaitMs) return false;
        vm::sys::WaitAny({&m_hStop, &m_requestSlotFreed}, TickDriver::kPeriodMs);
    }
    return !Stopping() && !giveUp();
}

uint16_t CSimvanta::InternalCallOnce(uint16_t keyword, uint8_t flags, std::span<const uint32_t> args,
                                     std::vector<uint32_t>* reply, bool* notSent) {
    std::lock_guard<vm::sys::RecursiveMutex> turn(m_apiClientMutex);
    uint16_t status = 0;
    PacketSlot* slot = BuildInternal(keyword, flags, args, &status);
    if (slot == nullptr) {
        *notSent = status == kErrHostBusy;
        m_apiLastStatus.store(status);
        return status;
    }
    // Word 0 tags the call: a reply that comes after its caller gave up is dropped.
    const uint32_t tag = m_apiTag.fetch_add(1) + 1;
    slot->words[0] = tag;
    m_apiReply.store(nullptr);
    m_apiWaiting.store(true);
    // The wait counts from the send: the keyword may run, and controller time pass, before this
    // thread gets on again.
    const uint32_t start = ControllerTimeMs();
    if (!Route(slot)) {
        *notSent = true;  // the full queue dropped the request
        m_apiWaiting.store(false);
        m_apiLastStatus.store(kErrHostBusy);
        return kErrHostBusy;
    }
    // The wait counts controller time: the tick keeps its time until the reply.
    m_tick->Wake();
    while (m_apiWaiting.load()) {
        // A stopping controller ends the wait at once: its tick and command server are ending,
        // so neither the reply nor the controller time of the time-out would come.
        if (Stopping() || ControllerTimeMs() - start > kInternalWaitMs) {
            bool expected = true;
            if (m_apiWaiting.compare_exchange_strong(expected, false)) {
                m_apiLastStatus.store(kErrHostBusy);
                return kErrHostBusy;
            }
            break;
        }
        // The idle of a waiting call: up to a millisecond, cut short by the reply.
        vm::sys::WaitAny({&m_hStop, &m_apiReplyArrived}, 1);
    }
    PacketSlot* answer;
    {
        // The reply callback stores the reply under the atomic-section mutex.
        std::lock_guard<vm::sys::RecursiveMutex> atomic(m_atomicMutex);
        answer = m_apiReply.exchange(nullptr);
    }
    status = static_cast<uint16_t>(answer->words[2] >> 16);
    if (reply) {
        const int words = std::min(answer->dataWords(), kPacketDataWords);
        reply->assign(answer->words.begin() + kPacketHeaderWords, answer->words.begin() + kPacketHeaderWords + words);
    }
    FreeSlot(answer);
    m_apiLastStatus.store(status);
    return status;
}

uint16_t CSimvanta::InternalSend(uint16_t keyword, uint8_t flags, std::span<const uint32_t> args) {
    uint16_t status = 0;
    PacketSlot* slot = BuildInternal(keyword, flags, args, &status);
    if (slot == nullptr) {
        m_apiLastStatus.store(status);
        return status;
    }
    slot->words[0] = 0;
    if (!Route(slot)) {
        m_apiLastStatus.store(kErrHostBusy);
        return kErrHostBusy;
    }
    return 0;
}

void CSimvanta::OnApiReply(PacketSlot* reply) {
    // Under the atomic-section mutex (the router's).
    bool expected = true;
    if (reply->words[0] == m_apiTag.load() && m_apiWaiting.compare_exchange_strong(expected, false)) {
        m_apiReply.store(reply);
        m_apiReplyArrived.Set();
    } else {
        FreeSlot(reply);
    }
}

// ---- Terminal, inputs, events, clocks -------------------------------------------------------------

void CSimvanta::TerminalWrite(const uint8_t* chars, int n) {
    {
        std::lock_guard<std::mutex> hold(m_terminalLock);
        for (int i = 0; i < n; ++i) m_outputRing.put(chars[i]);
    }
    // The tick signals the terminal's event while output waits.
    m_tick->Wake();
}

uint16_t CSimvanta::TerminalRead(uint8_t* chars, int n, int* got) {
    std::lock_guard<std::mutex> hold(m_terminalLock);
    *got = 0;
    while (*got < n && m_inputRing.take(&chars[*got])) ++*got;
    return *got == 0 && n > 0 ? kErrTerminalEmpty : 0;
}

int CSimvanta::TerminalOutputCount() {
    std::lock_guard<std::mutex> hold(m_terminalLock);
    return m_outputRing.count();
}

int16_t CSimvanta::GetSerialChar(int16_t* character) {
    uint8_t c = 0;
    {
        std::lock_guard<std::mutex> hold(m_terminalLock);
        if (!m_outputRing.take(&c)) return kErrTerminalEmpty;
    }
    *character = static_cast<int16_t>((static_cast<uint16_t>(*character) & 0xFF00) | c);
    return 0;
}

int16_t CSimvanta::SetSerialChar(int16_t character) {
    std::lock_guard<std::mutex> hold(m_terminalLock);
    m_inputRing.put(static_cast<uint8_t>(character));
    return 0;
}

void CSimvanta::updateHardware(int16_t kind, int16_t index, int32_t value) {
    std::atomic<int32_t>* input = nullptr;
    if (kind == 0 && index == 0) input = &m_nDigitalInputs;
    if (kind == 1 && index >= 0 && index < 2) input = &m_nAnalogInputs[static_cast<size_t>(index)];
    if (kind == 2 && index >= 0 && index < 3) input = &m_nEncoders[static_cast<size_t>(index)];
    if (input == nullptr || input->load() == value) return;
    // The ticks put off read the value before the change; the next tick reads it on its time.
    m_tick->CatchUp();
    input->store(value);
}

void CSimvanta::AbortMotion() { vm::simvanta::handlers::WriteAbort(nullptr); }

int32_t CSimvanta::SimulatedInput(int kind, int index) const {
    if (kind == 0 && index == 0) return m_nDigitalInputs.load();
    if (kind == 1 && index >= 0 && index < 2) return m_nAnalogInputs[static_cast<size_t>(index)].load();
    if (kind == 2 && index >= 0 && index < 3) return m_nEncoders[static_cast<size_t>(index)].load();
    return 0;
}

int32_t CSimvanta::NoisyAnalogInput(int index) {
    const int32_t noise = static_cast<int32_t>(m_noise() & 15) - 7;
    return SimulatedInput(1, index) + noise;
}

void CSimvanta::SetSimulatedOutput(int kind, int index, int32_t value) {
    if (kind == 0 && index == 0) m_nOutputBank0.store(value);
    if (kind == 1 && index >= 0 && index < 4) m_nAnalogOutputs[static_cast<size_t>(index)].store(value);
}

int32_t CSimvanta::SimulatedOutput(int kind, int index) const {
    if (kind == 0 && index == 0) return m_nOutputBank0.load();
    if (kind == 1 && index >= 0 && index < 4) return m_nAnalogOutputs[static_cast<size_t>(index)].load();
    return 0;
}

void CSimvanta::SetEventHandle(int kind, std::shared_ptr<vm::sys::Event> handle) {
    if (kind < 0 || kind >= kExternalEventKinds) return;
    std::lock_guard<std::mutex> hold(m_eventLock);
    m_hExternalEvent[static_cast<size_t>(kind)] = std::move(handle);
}

void CSimvanta::CreateExternalEvent(int16_t kind, int32_t data0, int32_t data1) {
    if (kind < 0 || kind >= kExternalEventKinds) return;
    std::shared_ptr<vm::sys::Event> handle;
    {
        std::lock_guard<std::mutex> hold(m_eventLock);
        m_nEventData[0] = data0;
        m_nEventData[1] = data1;
        handle = m_hExternalEvent[static_cast<size_t>(kind)];
    }
    if (handle) handle->Set();
}

void CSimvanta::GetEventData(int32_t* data0, int32_t* data1) {
    std::lock_guard<std::mutex> hold(m_eventLock);
    if (data0) *data0 = m_nEventData[0];
    if (data1) *data1 = m_nEventData[1];
}

uint32_t CSimvanta::FirmwareClock(int which) const {
    return which >= 0 && which < 3 ? m_firmwareClock[static_cast<size_t>(which)].load() : 0;
}

void CSimvanta::SetFirmwareClock(int which, uint32_t value) {
    if (which >= 0 && which < 3) m_firmwareClock[static_cast<size_t>(which)].store(value);
}
