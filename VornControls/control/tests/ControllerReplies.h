#pragma once
// Replies a test gives the scripted controller for the reads that name its table files: the
// firmware text and the controller record.
#include <cstdint>
#include <string>
#include <vector>

#include "VornControls/protocol/ICMFrontStruct.h"
#include "VornControls/protocol/IcmWords.h"

namespace vm::vorn::testing {

// A text as the controller sends it: NUL-ended, padded to whole words.
inline std::vector<uint8_t> TextReply(const std::string& text) {
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bytes.resize(4 * (text.size() / 4 + 1), 0);
    return bytes;
}

// The controller record with its expansion-card count (the other fields left 0).
inline std::vector<uint8_t> ControllerRecord(int16_t expansionCards) {
    std::vector<uint8_t> record(96, 0);
    PutHalfLE(record.data() + 92, static_cast<uint16_t>(expansionCards));
    return record;
}

// Keywords of those reads.
inline constexpr KeywordId kFirmwareTextKeyword = 921;
inline constexpr KeywordId kControllerRecordKeyword = 538;

}  // namespace vm::vorn::testing
