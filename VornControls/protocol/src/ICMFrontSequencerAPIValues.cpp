// Values of the controller's API definition table: read and written by family, index and argument
// words, with the type the controller reports; the extended read also takes the limits and the
// default, and the argument values of one argument.
#include <algorithm>
#include <cstring>
#include <vector>

#include "VornControls/protocol/ICMFrontSequencer.h"
#include "VornControls/protocol/IcmWords.h"
#include "VornControls/protocol/TypedValue.h"
#include "common/host/HostErrors.h"
#include "platform/com/SafeArray.h"

namespace vm::vorn {

namespace api_values_detail {

constexpr KeywordId kKeywordAPIValue = 834;
constexpr KeywordId kKeywordAPIArgumentValues = 915;
constexpr KeywordId kKeywordAPIValueLimits = 937;
constexpr std::size_t kExReplyBytes = 1024;
// Byte counts are passed on as 16-bit numbers, so a request or a reply holds at most 16383 whole
// words, 65532 bytes.
constexpr std::size_t kMaxRequestWords = 0xFFFF / 4;

// An int16_t argument is sign-extended on the way in: -1 becomes 0xFFFFFFFF.
uint32_t WordOf(int32_t value) { return static_cast<uint32_t>(value); }

// The argument words of an extended read's argument: none, one 32-bit integer or real, or a
// one-dimensional array of either. False for any other type.
bool ArgumentWords(const VARIANT* args, std::vector<uint32_t>& words) {
    words.clear();
    // One level of reference is followed, since Automation callers often pass a variable this way.
    if (args && args->vt == (VT_BYREF | VT_VARIANT) && args->pvarVal) args = args->pvarVal;
    if (!args || args->vt == VT_EMPTY) return true;
    if (args->vt == VT_I4) {
        words.push_back(static_cast<uint32_t>(args->lVal));
        return true;
    }
    if (args->vt == VT_R4) {
        words.push_back(FloatBits(args->fltVal));
        return true;
    }
    // Only the array flag is removed, so an array passed by reference keeps VT_BYREF in element
    // and is refused.
    const VARTYPE element = static_cast<VARTYPE>(args->vt & ~VT_ARRAY);
    if (!(args->vt & VT_ARRAY) || (element != VT_I4 && element != VT_R4) || !args->parray ||
        SafeArrayGetDim(args->parray) != 1)
        return false;
    // These bounds describe an empty array until the calls below set them. An empty array is not
    // locked and gives no words.
    LONG lower = 0;
    LONG upper = -1;
    SafeArrayGetLBound(args->parray, 1, &lower);
    SafeArrayGetUBound(args->parray, 1, &upper);
    void* data = nullptr;
    if (upper >= lower && FAILED(SafeArrayAccessData(args->parray, &data))) return false;
    // Counted from the array's own bounds, so 1 to 3 gives three words. Integers and reals alike
    // are copied as raw 32 bits.
    for (LONG i = 0; i <= upper - lower; ++i) {
        uint32_t word = 0;
        std::memcpy(&word, static_cast<const uint8_t*>(data) + 4 * i, 4);
        words.push_back(word);
    }
    if (data) SafeArrayUnaccessData(args->parray);
    return true;
}

void SetTyped(VARIANT* out, int type, const uint8_t* value) {
    if (!out) return;
    // Frees what the caller's VARIANT held, so it must have been initialised before the call.
    VariantClear(out);
    TypedValueToVariant(type, value, out);
}

}  // namespace api_values_detail

using namespace api_values_detail;

int16_t CICMFrontSequencer::GetAPIValue(int16_t /*table*/, int16_t family, int16_t index, int16_t argCount,
                                        const int32_t* args, int16_t* type, int16_t* word1, int32_t* values,
                                        int16_t maxValues) {
    // Checked before the buffers are sized, as a negative count would become huge when converted
    // to size_t. The reply has two leading words, so maxValues may be at most 16381.
    if (argCount < 0 || maxValues < 0 || (argCount > 0 && !args) || (maxValues > 0 && !values) ||
        3 + static_cast<std::size_t>(argCount) > kMaxRequestWords || 2 + static_cast<std::size_t>(maxValues) > kMaxRequestWords)
        return host::kErrArraySizeOrPointer;
    std::vector<uint8_t> request(4 * (3 + static_cast<std::size_t>(argCount)));
    const uint32_t head[] = {WordOf(family), WordOf(index), WordOf(argCount)};
    for (int i = 0; i < 3; ++i) PutWordLE(request.data() + 4 * i, head[i]);
    // Three words lead the request, so the arguments start at byte 12.
    for (int i = 0; i < argCount; ++i) PutWordLE(request.data() + 12 + 4 * i, WordOf(args[i]));
    std::vector<uint8_t> reply(4 * (2 + static_cast<std::size_t>(maxValues)));
    const int16_t code = ReadRecord(kKeywordAPIValue, request, reply.data(), static_cast<uint16_t>(reply.size()));
    if (code != 0) return code;
    // The outputs are written only after a successful read; type and word1 may be null.
    if (type) *type = static_cast<int16_t>(GetWordLE(reply.data()));
    if (word1) *word1 = static_cast<int16_t>(GetWordLE(reply.data() + 4));
    // All maxValues entries are copied, whatever the controller filled in; the reply buffer starts
    // zeroed.
    for (int i = 0; i < maxValues; ++i) values[i] = static_cast<int32_t>(GetWordLE(reply.data() + 8 + 4 * i));
    return code;
}

int16_t CICMFrontSequencer::SetAPIValue(int16_t /*table*/, int16_t family, int16_t index, int16_t argCount,
                                        const int32_t* args, int16_t valueType, int16_t valueCount,
                                        const int32_t* values) {
    if (argCount < 0 || valueCount < 0 || (argCount > 0 && !args) || (valueCount > 0 && !values) ||
        5 + static_cast<std::size_t>(argCount) + static_cast<std::size_t>(valueCount) > kMaxRequestWords)
        return host::kErrArraySizeOrPointer;
    // One argument and two values make 5 + 1 + 2 = 8 words, 32 bytes, with the arguments ahead of
    // the values.
    std::vector<uint32_t> words = {WordOf(family), WordOf(index), WordOf(argCount), WordOf(valueType),
                                   WordOf(valueCount)};
    for (int i = 0; i < argCount; ++i) words.push_back(WordOf(args[i]));
    // Values go out bit for bit; valueType is sent along but causes no conversion here.
    for (int i = 0; i < valueCount; ++i) words.push_back(WordOf(values[i]));
    std::vector<uint8_t> request(4 * words.size());
    for (std::size_t i = 0; i < words.size(); ++i) PutWordLE(request.data() + 4 * i, words[i]);
    return SendRecord(kKeywordAPIValue, request);
}

// Two reads use the same request. The first gives the type, the stride and the current value; the
// second gives the limits and the default, which are decoded with that type and stride. If the
// second read or the stride check fails, current has already been set while the other outputs are
// unchanged.
int16_t CICMFrontSequencer::GetAPIValueEx(int16_t /*table*/, int16_t family, int16_t index, VARIANT* args,
                                          VARIANT* current, VARIANT* minimum, VARIANT* maximum, VARIANT* defaultValue,
                                          BSTR* /*units*/, int16_t* dataType) {
    std::vector<uint32_t> argumentWords;
    if (!ArgumentWords(args, argumentWords)) return host::kErrIncompatibleDataType;
    if (3 + argumentWords.size() > kMaxRequestWords) return host::kErrArraySizeOrPointer;
    std::vector<uint8_t> request(4 * (3 + argumentWords.size()));
    PutWordLE(request.data(), WordOf(family));
    PutWordLE(request.data() + 4, WordOf(index));
    PutWordLE(request.data() + 8, static_cast<uint32_t>(argumentWords.size()));
    for (std::size_t i = 0; i < argumentWords.size(); ++i) PutWordLE(request.data() + 12 + 4 * i, argumentWords[i]);

    // One byte more than the reply, always NUL, so that a text value ends inside the buffer.
    std::vector<uint8_t> reply(kExReplyBytes + 1, 0);
    int16_t code = ReadRecord(kKeywordAPIValue, request, reply.data(), kExReplyBytes);
    if (code != 0) return code;
    const auto type = static_cast<int32_t>(GetWordLE(reply.data()));
    const auto stride = static_cast<int32_t>(GetWordLE(reply.data() + 4));
    SetTyped(current, type, reply.data() + 8);

    // Clears the first reply, so that none of its bytes can pass for limits, and keeps the closing
    // NUL.
    std::fill(reply.begin(), reply.end(), 0);
    code = ReadRecord(kKeywordAPIValueLimits, request, reply.data(), kExReplyBytes);
    if (code != 0) return code;
    // The three values lie stride words apart; a stride that puts them outside the reply is refused.
    constexpr int32_t kWords = static_cast<int32_t>(kExReplyBytes / 4);
    // Stride 126 puts the default at word 2 + 252 = 254 of 256 and passes; 127 gives 256 and is
    // refused. The 64-bit sum cannot overflow for a large stride.
    if (stride < 0 || 2 + 2 * static_cast<int64_t>(stride) >= kWords) return host::kErrArraySizeOrPointer;
    // With stride 1 the minimum, maximum and default start at bytes 8, 12 and 16.
    SetTyped(minimum, type, reply.data() + 8);
    SetTyped(maximum, type, reply.data() + 8 + 4 * stride);
    SetTyped(defaultValue, type, reply.data() + 8 + 8 * stride);
    if (dataType) *dataType = static_cast<int16_t>(type);
    return code;
}

int16_t CICMFrontSequencer::GetAPIArgumentValues(int16_t /*table*/, int16_t argument, int16_t* count, int32_t* values,
                                                 int16_t maxValues) {
    // One word of the reply is the count, so maxValues may be at most 16382.
    if (maxValues < 0 || (maxValues > 0 && !values) || 1 + static_cast<std::size_t>(maxValues) > kMaxRequestWords)
        return host::kErrArraySizeOrPointer;
    std::vector<uint8_t> reply(4 * (1 + static_cast<std::size_t>(maxValues)));
    uint8_t request[4];
    PutWordLE(request, WordOf(argument));
    const int16_t code =
        ReadRecord(kKeywordAPIArgumentValues, request, reply.data(), static_cast<uint16_t>(reply.size()));
    if (code != 0) return code;
    const auto n = static_cast<int32_t>(GetWordLE(reply.data()));
    // The controller's count is reported even when it exceeds maxValues: 5 values for an array of
    // 3 set count to 5, copy three and return the error.
    if (count) *count = static_cast<int16_t>(n);
    // As many values as both the reply and the caller's array hold; more claimed is an error.
    const int32_t taken = std::clamp<int32_t>(n, 0, maxValues);
    for (int32_t i = 0; i < taken; ++i) values[i] = static_cast<int32_t>(GetWordLE(reply.data() + 4 + 4 * i));
    return n > maxValues ? host::kErrArraySizeOrPointer : code;
}

}  // namespace vm::vorn
