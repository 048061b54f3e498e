#pragma once
// The working buffers and argument layouts of the raw-ICM translator, shared by its hand-written
// part and the per-keyword functions generated from raw_icm_keywords.tsv.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>

#include "VornControls/protocol/ServerICM.h"
#include "common/host/HostErrors.h"

namespace vm::vorn::raw_icm {

// One raw request's words behind its KeywordId, and the reply words it produces.
class RawICMArgs {
public:
    static constexpr std::size_t kRequestWords = 63;  // 252 bytes behind the KeywordId
    static constexpr std::size_t kReplyWords = 65;

    // The request bytes, at most kRequestWords words; the rest of the working request is zero.
    explicit RawICMArgs(std::span<const uint8_t> request);

    // Request word i, little-endian (0 past the request).
    uint32_t Word(std::size_t i) const { return i < kRequestWords ? m_request[i] : 0; }
    int32_t Long(std::size_t i) const { return static_cast<int32_t>(Word(i)); }
    float Float(std::size_t i) const { return std::bit_cast<float>(Word(i)); }
    // Word i taken as a 16-bit index: false when it is not the sign extension of its low half.
    bool Index(std::size_t i, int16_t* index) const;

    // Appends one reply word: an integer sign-extended (an unsigned byte as it is), a real as its
    // single-precision bits. Words past kReplyWords are dropped.
    template <class T>
    void Reply(T value) {
        if constexpr (std::is_floating_point_v<T>) {
            AppendWord(std::bit_cast<uint32_t>(static_cast<float>(value)));
        } else {
            AppendWord(static_cast<uint32_t>(static_cast<int32_t>(value)));
        }
    }
    // Appends bytes as reply words (the last word zero-padded), as far as the reply holds them.
    void ReplyBytes(const void* bytes, std::size_t count);
    // A text with its NUL.
    void ReplyText(const std::string& text) { ReplyBytes(text.c_str(), text.size() + 1); }

    std::size_t ReplyWordCount() const { return m_nReplyWords; }
    // The reply words as little-endian bytes.
    void CopyReply(uint8_t* out, std::size_t bytes) const;

private:
    void AppendWord(uint32_t word);

    uint32_t m_request[kRequestWords] = {};
    uint32_t m_reply[kReplyWords] = {};
    std::size_t m_nReplyWords = 0;
};

using RawICMHandler = int16_t (*)(CICMSequencer& sequencer, RawICMArgs& args);

// One KeywordId: its layout kind (-1 when the keyword has no operation) and its read and write.
struct RawICMEntry {
    int16_t kind;
    RawICMHandler read;
    RawICMHandler write;
};

// Layout whose operations no drive offers: 1062 in both directions.
constexpr int16_t kRefusedKind = 90;

// The table by KeywordId, 0 to 1172 (generated).
std::span<const RawICMEntry> RawICMTable();

// ---- Layouts of their own ----
// 19: the first word is the count (at most 12 are passed; negative answers 3), then the axes.
int16_t Kind19Write(CICMSequencer& s, RawICMArgs& a, int16_t (CServerICM::*op)(int16_t, const int16_t*));
// 25: two index words, a text as the reply.
int16_t Kind25Read(CICMSequencer& s, RawICMArgs& a, int16_t (CServerICM::*op)(int16_t, int32_t, char*, int16_t));
int16_t Kind25Read(CICMSequencer& s, RawICMArgs& a, int16_t (CServerICM::*op)(int16_t, int16_t, std::string&));
// 35: the drive unit's production record, 20 words.
int16_t Kind35Read(CICMSequencer& s, RawICMArgs& a,
                   int16_t (CServerICM::*op)(char*, char*, char*, uint8_t*, int32_t*, int32_t*));
// 39: a text as the reply (the serial number and the firmware version with their length first).
int16_t Kind39Read(CICMSequencer& s, RawICMArgs& a, int16_t (CServerICM::*op)(char*, int16_t));
int16_t Kind39Read(CICMSequencer& s, RawICMArgs& a, int16_t (CServerICM::*op)(char*, void*));
int16_t Kind39Read(CICMSequencer& s, RawICMArgs& a, int16_t (CICMSequencer::*op)(int16_t*, char*));
// 55: two index words; type, subtype and four reals.
int16_t Kind55Read(CICMSequencer& s, RawICMArgs& a,
                   int16_t (CServerICM::*op)(int16_t, int16_t, int16_t*, int16_t*, float*, float*, float*, float*));
// 82: one index word taken as a flag; a short.
int16_t Kind82Read(CICMSequencer& s, RawICMArgs& a, int16_t (CServerICM::*op)(uint8_t, int16_t*));
// 85: one index word; a long and seven shorts. Write: the index, the flag and seven words.
using PLCTaskRead = int16_t (CServerICM::*)(int16_t, uint8_t*, int16_t*, int16_t*, int16_t*, int16_t*, int16_t*,
                                            int16_t*, int16_t*);
using PLCTaskWrite = int16_t (CServerICM::*)(int16_t, uint8_t, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t,
                                             int16_t);
int16_t Kind85Read(CICMSequencer& s, RawICMArgs& a, PLCTaskRead op);
int16_t Kind85Write(CICMSequencer& s, RawICMArgs& a, PLCTaskWrite op);

}  // namespace vm::vorn::raw_icm
