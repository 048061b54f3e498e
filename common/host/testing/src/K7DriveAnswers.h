/*
 * Packs byte vectors into the model's answer type and appends fields in wire order, high byte
 * first, so a handler builds a unit by pushing its parts in sequence.
 */
#pragma once
// Building the K7 drive model's answers: replies and exceptions, big-endian numbers and texts.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "common/host/testing/K7DriveModel.h"

namespace vm::host::testing::k7_answers {

using Answer = K7DriveModel::Answer;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t kIllegalFunction = 1;
constexpr uint8_t kIllegalAddress = 2;
constexpr uint8_t kIllegalValue = 3;
constexpr uint8_t kDeviceFailure = 4;

inline Answer Reply(Bytes pdu) { return Answer{Answer::Kind::Reply, std::move(pdu)}; }
inline Answer Exception(uint8_t function, uint8_t code) {
    // Bit 7 marks a refusal: function 3 with code 2 gives {0x83, 2}, and class 'A' (0x41) gives
    // 0xC1.
    return Answer{Answer::Kind::Exception, {static_cast<uint8_t>(function | 0x80), code}};
}

inline void AppendHalf(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}
inline void AppendWord(Bytes& b, uint32_t v) {
    AppendHalf(b, static_cast<uint16_t>(v >> 16));
    AppendHalf(b, static_cast<uint16_t>(v));
}
// Cuts the text at maxChars bytes and adds no terminator; callers whose format has one push it
// themselves.
inline void AppendText(Bytes& b, const std::string& text, std::size_t maxChars) {
    b.insert(b.end(), text.begin(), text.begin() + static_cast<long>(std::min(text.size(), maxChars)));
}

}  // namespace vm::host::testing::k7_answers
