#include "ClientMotion.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "VornControls/protocol/IcmWords.h"
#include "platform/com/remote/ClientWindows.h"
#include "v5VXLServer/links/ServerAbstract.h"
#include "v5VXLServer/links/Synchronisation.h"

namespace vm::vxl {

namespace {

uint32_t CommandWord(const vorn::ICMFrontStruct& header) {
    return header.nKeywordId | (vorn::IsWriteRequest(header) ? tavrixpci::kIcmWriteFlag : 0) |
           (header.bNoResponse ? 2u << 16 : 0) | tavrixpci::kIcmRequestTop;
}

std::vector<uint32_t> Words(const void* bytes, size_t count) {
    std::vector<uint32_t> words(count);
    for (size_t i = 0; i < count; ++i) words[i] = vorn::GetWordLE(static_cast<const uint8_t*>(bytes) + 4 * i);
    return words;
}

}  // namespace

CClientMotion& CClientMotion::Instance() {
    static CClientMotion instance;
    return instance;
}

CClientMotion::Owner CClientMotion::CallingOwner(const void* object) {
    if (const auto peer = com::remote::CallingClientCredentials()) return static_cast<Owner>(peer->pid);
    return static_cast<Owner>(reinterpret_cast<uintptr_t>(object)) | (Owner{1} << 63);
}

std::string CClientMotion::ControllerKey(CServerAbstract& link) {
    if (const auto* sync = dynamic_cast<const CTVXSync*>(link.getSync())) return sync->GetKey();
    char text[32];
    std::snprintf(text, sizeof text, "link %p", static_cast<void*>(&link));
    return text;
}

tavrixpci::MotionLedger& CClientMotion::Ledger(const std::string& key) {
    std::unique_ptr<tavrixpci::MotionLedger>& ledger = m_ledgers[key];
    if (!ledger) ledger = std::make_unique<tavrixpci::MotionLedger>();
    return *ledger;
}

void CClientMotion::Attach(Owner owner, const std::string& key) {
    std::lock_guard<std::mutex> hold(m_lock);
    ++m_attached[{owner, key}];
}

void CClientMotion::Note(Owner owner, const std::string& key, const vorn::ICMFrontStruct& request, int16_t code) {
    if (!tavrixpci::MayMoveAxes(CommandWord(request))) return;
    std::vector<uint32_t> words = {CommandWord(request)};
    if (request.pRequest != nullptr) {
        const std::vector<uint32_t> args = Words(request.pRequest, request.nRequestBytes / 4);
        words.insert(words.end(), args.begin(), args.end());
    }
    const std::vector<uint32_t> reply =
        code == 0 && request.pReply != nullptr ? Words(request.pReply, request.nReplyBytes / 4) : std::vector<uint32_t>();
    tavrixpci::AnsweredRequest answered;
    answered.request = words;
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

void CClientMotion::Detach(Owner owner, const std::string& key, CServerAbstract& link) {
    tavrixpci::MotionLedger::Left left;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        const auto it = m_attached.find({owner, key});
        if (it != m_attached.end() && --it->second > 0) return;
        if (it != m_attached.end()) m_attached.erase(it);
        left = Ledger(key).Forget(owner);
    }
    if (left.Empty()) return;
    tavrixpci::StopMotionLeft(left, [&link](std::span<const uint32_t> request, std::vector<uint32_t>* reply) {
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
        if (code == 0 && !header.bWrite) *reply = Words(answer, sizeof answer / 4);
        return static_cast<uint16_t>(code);
    });
}

}  // namespace vm::vxl
