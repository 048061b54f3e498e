// Reading a whole move preset in one request: its type, sub-type and four reals.
#include "VornControls/protocol/ICMFrontSequencer.h"
#include "VornControls/protocol/IcmWords.h"

namespace vm::vorn {

namespace presets_detail {

constexpr KeywordId kKeywordPresetMoveData = 649;
constexpr KeywordId kKeywordPresetMoveDataOld = 608;
constexpr int kPresetReplyWords = 6;

// Reply words 0 and 1 carry the type and sub-type in their low 16 bits, words 2 to 5 the position,
// speed, acceleration and deceleration as IEEE bits. The outputs are written whatever the code.
void StorePresetReply(const uint8_t* reply, int16_t* type, int16_t* subType, float* position, float* speed,
                      float* accel, float* decel) {
    const auto low16 = [&](int i) { return static_cast<int16_t>(GetWordLE(reply + 4 * i) & 0xFFFF); };
    const auto real = [&](int i) { return FloatFromBits(GetWordLE(reply + 4 * i)); };
    if (type) *type = low16(0);
    if (subType) *subType = low16(1);
    if (position) *position = real(2);
    if (speed) *speed = real(3);
    if (accel) *accel = real(4);
    if (decel) *decel = real(5);
}

}  // namespace presets_detail

int16_t CICMFrontSequencer::GetPresetMoveData(int16_t nPreset, int16_t nAccelFormat, int16_t* type, int16_t* subType,
                                              float* position, float* speed, float* accel, float* decel) {
    uint8_t reply[4 * presets_detail::kPresetReplyWords] = {};
    const uint32_t index[] = {SignExtend16(nPreset), SignExtend16(nAccelFormat)};
    const int16_t result = ReadBuffer(presets_detail::kKeywordPresetMoveData, index, 2, reply, sizeof(reply));
    presets_detail::StorePresetReply(reply, type, subType, position, speed, accel, decel);
    return result;
}

int16_t CICMFrontSequencer::GetPresetMoveDataOld(int16_t nPreset, int16_t* type, int16_t* subType, float* position,
                                                 float* speed, float* accel, float* decel) {
    uint8_t reply[4 * presets_detail::kPresetReplyWords] = {};
    const uint32_t index[] = {SignExtend16(nPreset)};
    const int16_t result = ReadBuffer(presets_detail::kKeywordPresetMoveDataOld, index, 1, reply, sizeof(reply));
    presets_detail::StorePresetReply(reply, type, subType, position, speed, accel, decel);
    return result;
}

}  // namespace vm::vorn
