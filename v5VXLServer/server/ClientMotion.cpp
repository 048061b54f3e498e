/*
 * Connects the server's objects to one motion ledger per controller. Attach and Detach count an
 * owner's objects there; around each request, BeforeRequest runs ahead of the sending and Note
 * afterwards with the answer. When the count runs out, Detach takes what the owner left moving out
 * of the ledger and has it stopped, on a separate thread where the link allows it. m_lock guards
 * the maps and is let go before anything is sent through a link, so a slow controller does not
 * block calls about others.
 */
#include "ClientMotion.h"

#include <cstdint>
#include <cstdio>
#include <thread>
#include <vector>

#include "VornControls/protocol/IcmWords.h"
#include "platform/com/remote/ClientWindows.h"
#include "v5VXLServer/links/EventKinds.h"
#include "v5VXLServer/links/ServerAbstract.h"
#include "v5VXLServer/links/Synchronisation.h"
#include "v5VXLServer/links/V5Controller.h"
#include "v5VXLServer/server/ServerModule.h"

namespace vm::vxl {

namespace {

// Packs the header into the word form the ledger works on: the keyword in the low bits, flags for
// write and for no response (0x20000) above it.
uint32_t CommandWord(const vorn::ICMFrontStruct& header) {
    return header.nKeywordId | (vorn::IsWriteRequest(header) ? tavrixpci::kIcmWriteFlag : 0) |
           (header.bNoResponse ? 2u << 16 : 0) | tavrixpci::kIcmRequestTop;
}

std::vector<uint32_t> Words(const void* bytes, size_t count) {
    std::vector<uint32_t> words(count);
    // Each word is 4 bytes, lowest first: 01 02 00 00 gives 513. Callers divide a byte count by 4,
    // so 10 bytes give 2 words and the last 2 bytes are left out.
    for (size_t i = 0; i < count; ++i) words[i] = vorn::GetWordLE(static_cast<const uint8_t*>(bytes) + 4 * i);
    return words;
}

// The command word and the arguments of a request.
std::vector<uint32_t> RequestWords(const vorn::ICMFrontStruct& request) {
    std::vector<uint32_t> words = {CommandWord(request)};
    if (request.pRequest != nullptr) {
        const std::vector<uint32_t> args = Words(request.pRequest, request.nRequestBytes / 4);
        words.insert(words.end(), args.begin(), args.end());
    }
    return words;
}

// The requests of the ledger through a link.
tavrixpci::ControllerTransaction LinkTransaction(CServerAbstract& link) {
    // Holds the link by reference, so the link must outlive the returned function. A request needs
    // at least its command word, or the size below would wrap round.
    return [&link](std::span<const uint32_t> request, std::vector<uint32_t>* reply) {
        std::vector<uint8_t> args(4 * (request.size() - 1));
        for (size_t i = 1; i < request.size(); ++i) vorn::PutWordLE(args.data() + 4 * (i - 1), request[i]);
        uint8_t answer[1024] = {};
        vorn::ICMFrontStruct header;
        header.nKeywordId = static_cast<uint16_t>(request[0] & 0xFFFF);
        header.bWrite = (request[0] & tavrixpci::kIcmWriteFlag) != 0 ? 1 : 0;
        header.nRequestBytes = static_cast<uint16_t>(args.size());
        header.pRequest = args.empty() ? nullptr : args.data();
        header.nReplyBytes = header.bWrite ? 0 : sizeof answer;
        header.pReply = header.bWrite ? nullptr : answer;
        const int16_t code = link.transmitICMCommand(&header, 0);
        // A successful read always yields 256 words, whatever the real length of the answer; a
        // write or a failure leaves `reply` as it was.
        if (code == 0 && !header.bWrite) *reply = Words(answer, sizeof answer / 4);
        return static_cast<uint16_t>(code);
    };
}

// Whether a link may be left to a stop of its own: nothing of it calls back into the object it was
// attached to (its installed events would).
bool StandsAlone(CServerAbstract& link) {
    // Only a Cv5Controller is examined for installed events; links of other types count as
    // standing alone.
    const auto* controller = dynamic_cast<const Cv5Controller*>(&link);
    if (controller == nullptr) return true;
    for (int32_t kind = 0; kind < kEventKinds; ++kind)
        if (controller->HasEventCallback(kind)) return false;
    return true;
}

}  // namespace

CClientMotion& CClientMotion::Instance() {
    static CClientMotion instance;
    return instance;
}

CClientMotion::Owner CClientMotion::CallingOwner(const void* object) {
    if (const auto peer = com::remote::CallingClientCredentials()) return static_cast<Owner>(peer->pid);
    // The top bit keeps an object's address from being taken for a process number.
    return static_cast<Owner>(reinterpret_cast<uintptr_t>(object)) | (Owner{1} << 63);
}

std::string CClientMotion::ControllerKey(CServerAbstract& link) {
    // Links that share a key share a ledger. Without a key the link's own address serves, so its
    // motion is tracked for that link alone.
    if (const auto* sync = dynamic_cast<const CTVXSync*>(link.getSync())) return sync->GetKey();
    char text[32];
    std::snprintf(text, sizeof text, "link %p", static_cast<void*>(&link));
    return text;
}

// The caller holds m_lock. Ledgers are not removed from the map, so the reference stays valid
// after the lock is released.
tavrixpci::MotionLedger& CClientMotion::Ledger(const std::string& key) {
    std::unique_ptr<tavrixpci::MotionLedger>& ledger = m_ledgers[key];
    if (!ledger) ledger = std::make_unique<tavrixpci::MotionLedger>();
    return *ledger;
}

void CClientMotion::Attach(Owner owner, const std::string& key) {
    std::lock_guard<std::mutex> hold(m_lock);
    ++m_attached[{owner, key}];
}

void CClientMotion::BeforeRequest(Owner owner, const std::string& key, const vorn::ICMFrontStruct& request,
                                  CServerAbstract& link) {
    tavrixpci::MotionLedger* ledger = nullptr;
    {
        std::unique_lock<std::mutex> hold(m_lock);
        // Placed before the test for motion, so that requests which move nothing wait for the stop
        // too.
        m_stopsDone.wait(hold, [&] { return m_pendingStops.count(key) == 0; });
        if (!tavrixpci::MayMoveAxes(CommandWord(request))) return;
        ledger = &Ledger(key);
    }
    ledger->BeforeRequest(owner, RequestWords(request), LinkTransaction(link));
}

void CClientMotion::Note(Owner owner, const std::string& key, const vorn::ICMFrontStruct& request, int16_t code) {
    if (!tavrixpci::MayMoveAxes(CommandWord(request))) return;
    const std::vector<uint32_t> words = RequestWords(request);
    const std::vector<uint32_t> reply =
        code == 0 && request.pReply != nullptr ? Words(request.pReply, request.nReplyBytes / 4) : std::vector<uint32_t>();
    tavrixpci::AnsweredRequest answered;
    answered.request = words;
    // An error code from the controller still counts as an answer; negative codes and those from
    // kFirstHostCode up do not.
    answered.answered = code >= 0 && code < tavrixpci::kFirstHostCode;
    answered.status = static_cast<uint16_t>(code);
    answered.reply = reply;
    tavrixpci::MotionLedger* ledger = nullptr;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        ledger = &Ledger(key);
    }
    ledger->Note(owner, answered);
}

void CClientMotion::Detach(Owner owner, const std::string& key, std::unique_ptr<CServerAbstract>& link) {
    tavrixpci::MotionLedger* ledger = nullptr;
    tavrixpci::MotionLedger::Left left;
    bool apart = false;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        const auto it = m_attached.find({owner, key});
        // With two objects on the controller, the first to leave brings the count to 1 and nothing
        // is stopped. An owner with no count goes on as if its last object had left.
        if (it != m_attached.end() && --it->second > 0) return;
        if (it != m_attached.end()) m_attached.erase(it);
        ledger = &Ledger(key);
        left = ledger->Forget(owner);
        if (left.Empty()) return;
        apart = StandsAlone(*link);
        // Counted under the same lock as the Forget above, so no request can slip in between the
        // owner's leaving and its stop.
        if (apart) ++m_pendingStops[key];
    }
    if (!apart) {
        ledger->StopLeft(left, LinkTransaction(*link));
        return;
    }
    // The object may be gone before the stop is done, so the link must no longer refer to it.
    link->attachServer(nullptr);
    // The server program stays while the stop goes out.
    CServerModule::Lock();
    std::thread([this, key, ledger, left = std::move(left), gone = std::move(link)]() mutable {
        ledger->StopLeft(left, LinkTransaction(*gone));
        // Closes its device and ends its threads.
        gone.reset();
        {
            std::lock_guard<std::mutex> hold(m_lock);
            // The entry has to be erased at 0, because BeforeRequest waits until the key is
            // absent, not until its count is 0.
            if (--m_pendingStops[key] == 0) m_pendingStops.erase(key);
        }
        // Comes after the link is deleted, so waiting requests go out only once its device is
        // closed.
        m_stopsDone.notify_all();
        CServerModule::Unlock();
    }).detach();
}

bool CClientMotion::StoppedForGoneHost(const std::string& key, uint16_t axis) {
    tavrixpci::MotionLedger* ledger = nullptr;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // A controller not seen before gets a new ledger here, which then gives the answer.
        ledger = &Ledger(key);
    }
    return ledger->StoppedForGoneHost(axis);
}

}  // namespace vm::vxl
