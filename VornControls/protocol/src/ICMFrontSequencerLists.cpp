// PLC task conditions, the error string and error lists, list parameters and their descriptions,
// and network variables in several values. Counts the controller reports are taken only as far as
// both the reply and the caller's array reach.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "VornControls/protocol/ICMFrontSequencer.h"
#include "VornControls/protocol/IcmWords.h"
#include "common/host/HostErrors.h"

namespace vm::vorn {

namespace lists_detail {

// Exchanges task conditions, lists and network values with the controller as arrays of 4-byte
// words, where even a flag or a 16-bit value takes a whole word. The methods with caller-sized
// arrays first check count and pointer, then pack a request, pass it to ReadRecord or SendRecord,
// and unpack the reply word by word. The array getters and the error string touch the caller's
// output only after code 0. The getters for tasks and list descriptions instead unpack a
// zero-filled reply whatever the code, so their callers must look at the return value before using
// the outputs.
constexpr KeywordId kKeywordPLCTaskData = 607;
constexpr KeywordId kKeywordErrString = 934;
constexpr KeywordId kKeywordErrorList = 955;
constexpr KeywordId kKeywordPLCTask = 1016;
constexpr KeywordId kKeywordListData = 1017;
constexpr KeywordId kKeywordListOf = 1027;
constexpr KeywordId kKeywordNetFloatMultiple = 1144;
constexpr KeywordId kKeywordNetIntegerMultiple = 1145;

constexpr int16_t kErrStringBytes = 1024;
constexpr uint16_t kListDataBytes = 92;
// The label follows seven words (7 * 4 = 28) and takes the rest of the 92 bytes, so it is at most
// 64 characters long.
constexpr int kListLabelOffset = 28;
// The most words one request or reply holds.
constexpr std::size_t kMaxWords = 0xFFFF / 4;

// Widening to int32_t before the cast keeps the sign across the whole word: an int16_t of -1 goes
// out as 0xFFFFFFFF, not 0x0000FFFF.
uint32_t Signed(int32_t value) { return static_cast<uint32_t>(value); }

// Request bytes of the words.
std::vector<uint8_t> Words(std::initializer_list<uint32_t> head, std::size_t tailCount = 0) {
    // The tail words start as zero and lie behind the head. The caller fills them at byte offset 4
    // * head size, so that offset has to change together with the head.
    std::vector<uint8_t> bytes(4 * (head.size() + tailCount));
    std::size_t i = 0;
    for (const uint32_t w : head) PutWordLE(bytes.data() + 4 * i++, w);
    return bytes;
}

// A network multiple's count and array: at least one value, and the values with the index and count
// words within one request.
bool FitsNetMultiple(int16_t count, const void* values) {
    // With kMaxWords at 65535 / 4 = 16383, the largest count accepted is 16381, which makes a
    // request of 65532 bytes. Testing count >= 1 first also keeps a negative count from turning
    // into a huge size_t.
    return count >= 1 && values != nullptr && 2 + static_cast<std::size_t>(count) <= kMaxWords;
}

// Keeps the low 16 bits of the word and drops the rest: 0x0001FFFF comes out as -1.
int16_t LowHalf(const uint8_t* reply, int word) { return static_cast<int16_t>(GetWordLE(reply + 4 * word)); }

}  // namespace lists_detail

using namespace lists_detail;

int16_t CICMFrontSequencer::GetPLCTask(int16_t channel, uint8_t* enable, int16_t* condition1, int16_t* parameter1,
                                       int16_t* op, int16_t* condition2, int16_t* parameter2, int16_t* action,
                                       int16_t* actionParameter) {
    // Eight words: the enable flag in word 0 and the seven values in words 1 to 7.
    uint8_t reply[32] = {};
    const int16_t code = GetBuffer(kKeywordPLCTask, channel, reply, sizeof reply);
    if (enable) *enable = GetWordLE(reply) != 0 ? 1 : 0;
    // The order of this array is the order of the reply words, which is also the order SetPLCTask
    // sends after the channel. A null entry skips its word without shifting the others.
    int16_t* const outputs[] = {condition1, parameter1, op, condition2, parameter2, action, actionParameter};
    for (int i = 0; i < 7; ++i)
        if (outputs[i]) *outputs[i] = LowHalf(reply, i + 1);
    return code;
}

int16_t CICMFrontSequencer::SetPLCTask(int16_t channel, uint8_t enable, int16_t condition1, int16_t parameter1,
                                       int16_t op, int16_t condition2, int16_t parameter2, int16_t action,
                                       int16_t actionParameter) {
    // Nine words, 36 bytes: the channel, then the same eight words that GetPLCTask reads back.
    const std::vector<uint8_t> request =
        Words({Signed(channel), enable, Signed(condition1), Signed(parameter1), Signed(op), Signed(condition2),
               Signed(parameter2), Signed(action), Signed(actionParameter)});
    return SendRecord(kKeywordPLCTask, request);
}

int16_t CICMFrontSequencer::GetPLCTaskData(int16_t channel, BOOL* valid, int16_t* condition1, int16_t* parameter1,
                                           int16_t* op, int16_t* condition2, int16_t* parameter2) {
    uint8_t reply[24] = {};
    const int16_t code = GetBuffer(kKeywordPLCTaskData, channel, reply, sizeof reply);
    // The word is compared as signed, so a negative value gives FALSE just as zero does; a plain
    // test for non-zero would report it as TRUE.
    if (valid) *valid = static_cast<int32_t>(GetWordLE(reply)) > 0 ? TRUE : FALSE;
    int16_t* const outputs[] = {condition1, parameter1, op, condition2, parameter2};
    for (int i = 0; i < 5; ++i)
        if (outputs[i]) *outputs[i] = LowHalf(reply, i + 1);
    return code;
}

int16_t CICMFrontSequencer::GetErrString(std::string& text) {
    char reply[kErrStringBytes] = {};
    const int16_t code = GetBufferNoIndex(kKeywordErrString, reply, sizeof reply);
    // The length is bounded by the buffer, so a text that fills all 1024 bytes without a
    // terminator is still read correctly. On failure the caller's string keeps its old content.
    if (code == 0) text.assign(reply, strnlen(reply, sizeof reply));
    return code;
}

int16_t CICMFrontSequencer::GetErrorList(int16_t group, int32_t data, int32_t count, int32_t* values) {
    // Rejecting counts above 16383 keeps the reply size at 65532 bytes or less, so the cast to
    // uint16_t below loses nothing. A count of 0 passes even with a null array, and the request is
    // still sent.
    if (count < 0 || static_cast<std::size_t>(count) > kMaxWords || (count > 0 && !values))
        return host::kErrArraySizeOrPointer;
    std::vector<uint8_t> reply(4 * static_cast<std::size_t>(count));
    const std::vector<uint8_t> request = Words({Signed(group), Signed(data), Signed(count)});
    const int16_t code = ReadRecord(kKeywordErrorList, request, reply.data(), static_cast<uint16_t>(reply.size()));
    if (code != 0) return code;
    for (int32_t i = 0; i < count; ++i) values[i] = static_cast<int32_t>(GetWordLE(reply.data() + 4 * i));
    return code;
}

int16_t CICMFrontSequencer::GetListOf(int16_t list, int16_t parameter, int16_t count, int16_t* values) {
    if (count < 0 || (count > 0 && !values)) return host::kErrArraySizeOrPointer;
    // The first word is the list's own count, so an array of count elements has room for count - 1
    // entries.
    std::vector<uint8_t> reply(4 * static_cast<std::size_t>(count));
    const std::vector<uint8_t> request = Words({Signed(list), Signed(parameter)});
    const int16_t code = ReadRecord(kKeywordListOf, request, reply.data(), static_cast<uint16_t>(reply.size()));
    // Without room for even the count there is nothing to take from the reply.
    if (code != 0 || count == 0) return code;
    const int32_t n = static_cast<int32_t>(GetWordLE(reply.data()));
    // A negative count leaves the array untouched and still returns success.
    if (n < 0) return code;
    // The count and n entries, as far as the reply (as long as the caller's array) holds them; more
    // claimed is an error.
    const int32_t taken = std::min<int32_t>(n + 1, count);
    // values[0] receives the entry count and the entries follow. With count 4 and a reported n of
    // 2, three words are stored; with n of 5, min(6, 4) = 4 are stored, that is the 5 and the
    // first three entries, and the call returns kErrArraySizeOrPointer although the array has been
    // filled.
    for (int32_t i = 0; i < taken; ++i) values[i] = LowHalf(reply.data(), i);
    return n + 1 > count ? host::kErrArraySizeOrPointer : code;
}

int16_t CICMFrontSequencer::SetListOf(int16_t list, int16_t parameter, int16_t count, const int16_t* values) {
    // Three head words leave room for 16380 values, one fewer than the network multiples, whose
    // head has two.
    if (count < 0 || (count > 0 && !values) || 3 + static_cast<std::size_t>(count) > kMaxWords)
        return host::kErrArraySizeOrPointer;
    std::vector<uint8_t> request = Words({Signed(list), Signed(parameter), Signed(count)}, count);
    // The values begin at byte 12, right behind list, parameter and count.
    for (int i = 0; i < count; ++i) PutWordLE(request.data() + 12 + 4 * i, Signed(values[i]));
    return SendRecord(kKeywordListOf, request);
}

int16_t CICMFrontSequencer::GetListData(int16_t list, int16_t index, uint8_t* supported, uint8_t* isFloat,
                                        int16_t* enumeration, int16_t* channelMin, int16_t* channelMax,
                                        int16_t* channelType, std::string& label) {
    uint8_t reply[kListDataBytes] = {};
    const int16_t code = GetBuffer2D(kKeywordListData, list, index, reply, sizeof reply);
    if (supported) *supported = GetWordLE(reply) != 0 ? 1 : 0;
    if (isFloat) *isFloat = GetWordLE(reply + 4) != 0 ? 1 : 0;
    // These four come from words 2 to 5. Word 6, bytes 24 to 27, is not handed to the caller.
    int16_t* const outputs[] = {enumeration, channelMin, channelMax, channelType};
    for (int i = 0; i < 4; ++i)
        if (outputs[i]) *outputs[i] = LowHalf(reply, i + 2);
    const char* text = reinterpret_cast<const char*>(reply + kListLabelOffset);
    // The label is assigned even when the call failed, replacing what the caller's string held.
    // The bound stops at the end of the reply if no terminator is found.
    label.assign(text, strnlen(text, kListDataBytes - kListLabelOffset));
    return code;
}

int16_t CICMFrontSequencer::GetNetFloatMultiple(int16_t nIndex, int16_t count, float* values) {
    if (!FitsNetMultiple(count, values)) return host::kErrArraySizeOrPointer;
    // The reply holds the values alone, without a leading count as in GetListOf, so word i belongs
    // to values[i].
    std::vector<uint8_t> reply(4 * static_cast<std::size_t>(count));
    const int16_t code = ReadRecord(kKeywordNetFloatMultiple, Words({Signed(nIndex), Signed(count)}), reply.data(),
                                    static_cast<uint16_t>(reply.size()));
    if (code != 0) return code;
    // The word is taken as the bit pattern of a float, not converted as a number.
    for (int i = 0; i < count; ++i) values[i] = FloatFromBits(GetWordLE(reply.data() + 4 * i));
    return code;
}

int16_t CICMFrontSequencer::GetNetIntegerMultiple(int16_t nIndex, int16_t count, int32_t* values) {
    if (!FitsNetMultiple(count, values)) return host::kErrArraySizeOrPointer;
    std::vector<uint8_t> reply(4 * static_cast<std::size_t>(count));
    const int16_t code = ReadRecord(kKeywordNetIntegerMultiple, Words({Signed(nIndex), Signed(count)}), reply.data(),
                                    static_cast<uint16_t>(reply.size()));
    if (code != 0) return code;
    // Differs from the float form only in the keyword and in reading each word as a signed
    // integer.
    for (int i = 0; i < count; ++i) values[i] = static_cast<int32_t>(GetWordLE(reply.data() + 4 * i));
    return code;
}

int16_t CICMFrontSequencer::SetNetFloatMultiple(int16_t nIndex, int16_t count, const float* values) {
    if (!FitsNetMultiple(count, values)) return host::kErrArraySizeOrPointer;
    std::vector<uint8_t> request = Words({Signed(nIndex), Signed(count)}, count);
    // The values begin at byte 8, behind index and count, and travel as raw float bits.
    for (int i = 0; i < count; ++i) PutWordLE(request.data() + 8 + 4 * i, FloatBits(values[i]));
    return SendRecord(kKeywordNetFloatMultiple, request);
}

int16_t CICMFrontSequencer::SetNetIntegerMultiple(int16_t nIndex, int16_t count, const int32_t* values) {
    if (!FitsNetMultiple(count, values)) return host::kErrArraySizeOrPointer;
    std::vector<uint8_t> request = Words({Signed(nIndex), Signed(count)}, count);
    // Same layout as the float form; the sign is kept because the whole 32-bit value is sent.
    for (int i = 0; i < count; ++i) PutWordLE(request.data() + 8 + 4 * i, Signed(values[i]));
    return SendRecord(kKeywordNetIntegerMultiple, request);
}

}  // namespace vm::vorn
