#include "VornControls/protocol/RawICMTranslator.h"

#include <algorithm>
#include <cstring>

#include "RawICMLayouts.h"
#include "common/host/ByteOrder.h"

namespace vm::vorn {

namespace raw_icm {

namespace {
constexpr std::size_t kReplyCopyLimit = 260;
constexpr int16_t kMaxAxes = 12;
// The production record of a drive unit: catalog number, serial number and build date texts, then
// the revision, beta and demonstration bytes.
constexpr std::size_t kDriveUnitRecordBytes = 80;
// A text reply that starts with its length word: the text may take the rest of the reply.
constexpr std::size_t kTextReplyBytes = RawICMArgs::kReplyWords * 4;
}  // namespace

RawICMArgs::RawICMArgs(std::span<const uint8_t> request) {
    const std::size_t n = std::min(request.size(), kRequestWords * 4);
    uint8_t bytes[kRequestWords * 4] = {};
    if (n > 0) std::memcpy(bytes, request.data(), n);
    for (std::size_t i = 0; i < kRequestWords; ++i) m_request[i] = host::GetWordLE(bytes + 4 * i);
}

bool RawICMArgs::Index(std::size_t i, int16_t* index) const {
    const int32_t word = Long(i);
    const auto low = static_cast<int16_t>(word & 0xFFFF);
    if (word != static_cast<int32_t>(low)) return false;
    *index = low;
    return true;
}

void RawICMArgs::AppendWord(uint32_t word) {
    if (m_nReplyWords < kReplyWords) m_reply[m_nReplyWords++] = word;
}

void RawICMArgs::ReplyBytes(const void* bytes, std::size_t count) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    for (std::size_t at = 0; at < count && m_nReplyWords < kReplyWords; at += 4) {
        uint8_t word[4] = {};
        std::memcpy(word, p + at, std::min<std::size_t>(4, count - at));
        AppendWord(host::GetWordLE(word));
    }
}

void RawICMArgs::CopyReply(uint8_t* out, std::size_t bytes) const {
    for (std::size_t i = 0; i < m_nReplyWords && 4 * i < bytes; ++i) {
        uint8_t word[4];
        host::PutWordLE(word, m_reply[i]);
        std::memcpy(out + 4 * i, word, std::min<std::size_t>(4, bytes - 4 * i));
    }
}

int16_t Kind19Write(CICMSequencer& s, RawICMArgs& a, int16_t (CServerICM::*op)(int16_t, const int16_t*)) {
    const int32_t count = a.Long(0);
    if (count < 0) return host::kErrDataOutOfRange;
    const auto n = static_cast<int16_t>(std::min<int32_t>(count, kMaxAxes));
    int16_t axes[kMaxAxes] = {};
    for (int16_t i = 0; i < n; ++i) axes[i] = static_cast<int16_t>(a.Word(1 + static_cast<std::size_t>(i)) & 0xFFFF);
    return (s.*op)(n, axes);
}

int16_t Kind25Read(CICMSequencer& s, RawICMArgs& a, int16_t (CServerICM::*op)(int16_t, int32_t, char*, int16_t)) {
    int16_t first = 0, second = 0;
    if (!a.Index(0, &first) || !a.Index(1, &second)) return host::kErrDataOutOfRange;
    char text[kTextReplyBytes] = {};
    const int16_t code = (s.*op)(first, second, text, static_cast<int16_t>(sizeof text));
    text[sizeof text - 1] = '\0';
    if (code == 0) a.ReplyText(text);
    return code;
}

int16_t Kind25Read(CICMSequencer& s, RawICMArgs& a, int16_t (CServerICM::*op)(int16_t, int16_t, std::string&)) {
    int16_t first = 0, second = 0;
    if (!a.Index(0, &first) || !a.Index(1, &second)) return host::kErrDataOutOfRange;
    std::string text;
    const int16_t code = (s.*op)(first, second, text);
    if (code == 0) a.ReplyText(text);
    return code;
}

int16_t Kind35Read(CICMSequencer& s, RawICMArgs& a,
                   int16_t (CServerICM::*op)(char*, char*, char*, uint8_t*, int32_t*, int32_t*)) {
    char catalog[33] = {}, serial[13] = {}, buildDate[10] = {};
    uint8_t revision = 0;
    int32_t beta = 0, demonstration = 0;
    const int16_t code = (s.*op)(catalog, serial, buildDate, &revision, &beta, &demonstration);
    if (code != 0) return code;
    uint8_t record[kDriveUnitRecordBytes] = {};
    std::memcpy(record, catalog, sizeof catalog);
    std::memcpy(record + 33, serial, sizeof serial);
    std::memcpy(record + 46, buildDate, sizeof buildDate);
    record[56] = revision;
    record[57] = static_cast<uint8_t>(beta);
    record[58] = static_cast<uint8_t>(demonstration);
    a.ReplyBytes(record, sizeof record);
    return code;
}

int16_t Kind39Read(CICMSequencer& s, RawICMArgs& a, int16_t (CServerICM::*op)(char*, int16_t)) {
    char text[kTextReplyBytes] = {};
    const int16_t code = (s.*op)(text, static_cast<int16_t>(sizeof text - 1));
    if (code == 0) a.ReplyText(text);
    return code;
}

int16_t Kind39Read(CICMSequencer& s, RawICMArgs& a, int16_t (CServerICM::*op)(char*, void*)) {
    // The reply of the serial number: its length word, then the text.
    uint8_t reply[4 + 256] = {};
    const int16_t code = (s.*op)(nullptr, reply);
    if (code != 0) return code;
    const uint32_t length = std::min<uint32_t>(host::GetWordLE(reply), sizeof reply - 5);
    a.ReplyBytes(reply, 4 + length + 1);
    return code;
}

int16_t Kind39Read(CICMSequencer& s, RawICMArgs& a, int16_t (CICMSequencer::*op)(int16_t*, char*)) {
    int16_t length = 0;
    char text[256] = {};
    const int16_t code = (s.*op)(&length, text);
    if (code != 0) return code;
    a.Reply(length);
    a.ReplyBytes(text, static_cast<std::size_t>(std::clamp<int16_t>(length, 0, 255)) + 1);
    return code;
}

int16_t Kind55Read(CICMSequencer& s, RawICMArgs& a,
                   int16_t (CServerICM::*op)(int16_t, int16_t, int16_t*, int16_t*, float*, float*, float*, float*)) {
    int16_t preset = 0, format = 0;
    if (!a.Index(0, &preset) || !a.Index(1, &format)) return host::kErrDataOutOfRange;
    int16_t type = 0, subType = 0;
    float position = 0, speed = 0, accel = 0, decel = 0;
    const int16_t code = (s.*op)(preset, format, &type, &subType, &position, &speed, &accel, &decel);
    if (code != 0) return code;
    a.Reply(type);
    a.Reply(subType);
    a.Reply(position);
    a.Reply(speed);
    a.Reply(accel);
    a.Reply(decel);
    return code;
}

int16_t Kind82Read(CICMSequencer& s, RawICMArgs& a, int16_t (CServerICM::*op)(uint8_t, int16_t*)) {
    int16_t flag = 0;
    if (!a.Index(0, &flag)) return host::kErrDataOutOfRange;
    int16_t value = 0;
    const int16_t code = (s.*op)(flag != 0 ? 1 : 0, &value);
    if (code == 0) a.Reply(value);
    return code;
}

int16_t Kind85Read(CICMSequencer& s, RawICMArgs& a, PLCTaskRead op) {
    int16_t task = 0;
    if (!a.Index(0, &task)) return host::kErrDataOutOfRange;
    uint8_t enabled = 0;
    int16_t v[7] = {};
    const int16_t code = (s.*op)(task, &enabled, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]);
    if (code != 0) return code;
    a.Reply(enabled);
    for (int16_t value : v) a.Reply(value);
    return code;
}

int16_t Kind85Write(CICMSequencer& s, RawICMArgs& a, PLCTaskWrite op) {
    int16_t task = 0;
    if (!a.Index(0, &task)) return host::kErrDataOutOfRange;
    int16_t v[7];
    for (std::size_t i = 0; i < 7; ++i) v[i] = static_cast<int16_t>(a.Word(2 + i) & 0xFFFF);
    return (s.*op)(task, a.Word(1) != 0 ? 1 : 0, v[0], v[1], v[2], v[3], v[4], v[5], v[6]);
}

}  // namespace raw_icm

int16_t TranslateRawICM(CICMSequencer& sequencer, ICMFrontStruct& request) {
    using namespace raw_icm;
    // The working request holds 63 words behind the KeywordId; a longer one is refused whole.
    if (request.nRequestBytes > RawICMArgs::kRequestWords * 4) return host::kErrArraySizeOrPointer;
    const auto table = RawICMTable();
    if (request.nKeywordId >= table.size()) return host::kErrFunctionNotAvailable;
    const RawICMEntry& entry = table[request.nKeywordId];
    if (entry.kind < 0) return host::kErrFunctionNotAvailable;
    if (entry.kind == kRefusedKind) return host::kErrNotAvailableOnPlatform;

    const auto* bytes = static_cast<const uint8_t*>(request.pRequest);
    RawICMArgs args(bytes ? std::span<const uint8_t>(bytes, request.nRequestBytes) : std::span<const uint8_t>());
    if (IsWriteRequest(request)) {
        return entry.write ? entry.write(sequencer, args) : host::kErrFunctionNotAvailable;
    }
    if (!entry.read) return host::kErrFunctionNotAvailable;
    const int16_t code = entry.read(sequencer, args);
    if (code == 0 && request.pReply) {
        const std::size_t n = std::min({static_cast<std::size_t>(request.nReplyBytes), 4 * args.ReplyWordCount(),
                                        kReplyCopyLimit});
        args.CopyReply(static_cast<uint8_t*>(request.pReply), n);
    }
    return code;
}

}  // namespace vm::vorn
