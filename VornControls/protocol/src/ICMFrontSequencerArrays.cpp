// Caller-sized blocks of words in one transaction: baud lists, the character buffer, the bus
// process-data names and telegrams, the communication map and arrays, and a device's latch set-up.
// Counts and lengths the controller reports are taken only as far as both the reply and the
// caller's array reach; a claim beyond them answers 1066.
#include <algorithm>
#include <cstring>
#include <vector>

#include "VornControls/protocol/ICMFrontSequencer.h"
#include "VornControls/protocol/IcmWords.h"
#include "common/host/HostErrors.h"

namespace vm::vorn {

namespace arrays_detail {

// Ids 629, 684, 974 and 1011 each serve both a read and a write; the direction is set by calling
// ReadRecord or SendRecord. The process-data lists and the bus telegrams that are read have one id
// for input and another for output instead.
constexpr KeywordId kKeywordCommsMultipleRemote = 629;
constexpr KeywordId kKeywordCommsMultiple = 684;
constexpr KeywordId kKeywordBusProcessDataListOut = 691;
constexpr KeywordId kKeywordBusProcessDataListIn = 721;
constexpr KeywordId kKeywordBootloaderBauds = 722;
constexpr KeywordId kKeywordBusReceiveTelegram = 760;
constexpr KeywordId kKeywordBusTelegramIn = 761;
constexpr KeywordId kKeywordBusTelegramOut = 762;
constexpr KeywordId kKeywordCommsMapList = 790;
constexpr KeywordId kKeywordBufferChars = 974;
constexpr KeywordId kKeywordLatchSetupMultiple = 1011;

// The most words one request or reply holds.
constexpr std::size_t kMaxArrayWords = 0xFFFF / 4;

// A list of words as request bytes.
class WordList {
public:
    // The buffer grows first and the address is taken afterwards, because resize may move the
    // storage. A 16-bit argument is widened with its sign on the way in, so -1 goes out as
    // 0xFFFFFFFF. Returning the object lets a request be written as a chain in the order the words
    // travel.
    WordList& Add(int32_t value) {
        m_bytes.resize(m_bytes.size() + 4);
        PutWordLE(m_bytes.data() + m_bytes.size() - 4, static_cast<uint32_t>(value));
        return *this;
    }
    // Each element becomes one word whatever its own width, so int16_t values are sign-extended
    // just as in Add. A count of zero leaves the pointer unread, so it may then be null.
    template <class T>
    WordList& AddAll(const T* values, int count) {
        for (int i = 0; i < count; ++i) Add(static_cast<int32_t>(values[i]));
        return *this;
    }
    // 16383 words are 65532 bytes, the largest whole number of words whose byte length still fits
    // in 16 bits. The test looks at what has been added so far, so it belongs after the last Add
    // and before the send.
    bool Fits() const { return m_bytes.size() / 4 <= kMaxArrayWords; }
    // The view points into m_bytes: the list must outlive it, and no word may be added while it is
    // in use.
    std::span<const uint8_t> Bytes() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

// A cleared reply of the given number of words.
std::vector<uint8_t> ArrayReply(std::size_t words) { return std::vector<uint8_t>(4 * words, 0); }

// There is no bounds check here; the caller keeps i below the number of words it gave ArrayReply.
int32_t ArrayWord(const std::vector<uint8_t>& reply, std::size_t i) {
    return static_cast<int32_t>(GetWordLE(reply.data() + 4 * i));
}

// The character buffer's word count: bytes / 4 rounded to the nearest integer, halves up.
std::size_t CharWords(int16_t bytes) { return (static_cast<std::size_t>(bytes) + 2) / 4; }

// A communication array's count and array: at least one value, within one request.
bool FitsCommsArray(int16_t count, const void* values) {
    // The 3 stands for the longest header, node, index and count, so local and remote calls share
    // one limit of 16380 values. The sign must be tested first: -1 cast to size_t plus 3 wraps to
    // 2 and would pass the size test.
    return count >= 1 && values != nullptr && 3 + static_cast<std::size_t>(count) <= kMaxArrayWords;
}

}  // namespace arrays_detail

using namespace arrays_detail;

int16_t CICMFrontSequencer::GetBootloaderBaudsSupported(int16_t maxCount, int16_t* count, int32_t* values) {
    // The limit keeps the reply's byte length within the uint16_t passed to ReadRecord, which
    // allows a maxCount of up to 16382. Testing for a negative maxCount first matters, since the
    // unsigned sum would wrap to a small number.
    if (maxCount < 0 || (maxCount > 0 && !values) || 1 + static_cast<std::size_t>(maxCount) > kMaxArrayWords)
        return host::kErrArraySizeOrPointer;
    std::vector<uint8_t> reply = ArrayReply(1 + static_cast<std::size_t>(maxCount));
    const int16_t code = ReadRecord(kKeywordBootloaderBauds, {}, reply.data(), static_cast<uint16_t>(reply.size()));
    if (code != 0) return code;
    const int32_t n = ArrayWord(reply, 0);
    if (count) *count = static_cast<int16_t>(n);
    // A negative number from the controller becomes zero copies, and a large one stops at the end
    // of the caller's array.
    const int32_t taken = std::clamp<int32_t>(n, 0, maxCount);
    for (int32_t i = 0; i < taken; ++i) values[i] = ArrayWord(reply, 1 + i);
    return code;
}

int16_t CICMFrontSequencer::GetBufferChars(int16_t bytes, int16_t* length, void* data) {
    if (bytes < 0 || (bytes > 0 && !data)) return host::kErrArraySizeOrPointer;
    const std::size_t n = CharWords(bytes);
    std::vector<uint8_t> reply = ArrayReply(n + 1);
    const int16_t code = ReadRecord(kKeywordBufferChars, {}, reply.data(), static_cast<uint16_t>(reply.size()));
    if (code != 0) return code;
    const int32_t claimed = ArrayWord(reply, 0);
    if (length) *length = static_cast<int16_t>(claimed);
    // The characters within both the reply and the caller's bytes.
    const int32_t room = std::min<int32_t>(static_cast<int32_t>(4 * n), bytes);
    // Room depends on how CharWords rounds. For 5 bytes n is 1 and room is 4, limited by the
    // reply; for 6 bytes n is 2 and room is 6, limited by the caller's buffer.
    const int32_t taken = std::clamp<int32_t>(claimed, 0, room);
    if (taken > 0) std::memcpy(data, reply.data() + 4, static_cast<std::size_t>(taken));
    // By now the length and the characters that fit have been stored. A claim of 10 against a room
    // of 6 therefore leaves length at 10 and six characters in data, together with the error.
    return claimed < 0 || claimed > room ? host::kErrArraySizeOrPointer : code;
}

int16_t CICMFrontSequencer::SetBufferChars(int16_t bytes, const void* data) {
    if (bytes < 0 || (bytes > 0 && !data)) return host::kErrArraySizeOrPointer;
    // The byte count, the bytes and zero padding to n + 2 words.
    std::vector<uint8_t> request = ArrayReply(CharWords(bytes) + 2);
    PutWordLE(request.data(), static_cast<uint32_t>(bytes));
    // The two extra words cover the count and whatever CharWords rounded away. For 5 bytes the
    // request is 1 + 2 words, or 12 bytes, of which the count and the data use 9.
    if (bytes > 0) std::memcpy(request.data() + 4, data, static_cast<std::size_t>(bytes));
    return SendRecord(kKeywordBufferChars, request);
}

// Shared by GetBusProcessDataList and GetCommsMapList, whose replies have the same shape: mode,
// parameter, the name's length in words, then the name itself. The callers differ in the keyword
// and in the request words that select the entry.
int16_t CICMFrontSequencer::ReadNamedEntry(KeywordId keywordId, std::span<const uint8_t> request, int16_t* mode,
                                           int16_t* parameter, char* name, int16_t nameBytes) {
    if (nameBytes < 0 || (nameBytes > 0 && !name)) return host::kErrArraySizeOrPointer;
    // Rounding down asks for no more name than the caller can take: a 10-byte buffer gives 2
    // words, so at most 8 bytes are copied.
    const std::size_t nameWords = static_cast<std::size_t>(nameBytes) / 4;
    std::vector<uint8_t> reply = ArrayReply(nameWords + 3);
    const int16_t code = ReadRecord(keywordId, request, reply.data(), static_cast<uint16_t>(reply.size()));
    if (code != 0) return code;
    if (mode) *mode = static_cast<int16_t>(ArrayWord(reply, 0));
    if (parameter) *parameter = static_cast<int16_t>(ArrayWord(reply, 1));
    // The name's words as far as the caller's bytes and the reply reach.
    const int64_t claimed = 4 * static_cast<int64_t>(ArrayWord(reply, 2));
    const int64_t taken = std::clamp<int64_t>(claimed, 0, std::min<int64_t>(nameBytes, 4 * nameWords));
    // The name starts at byte 12, behind the three leading words.
    if (taken > 0) std::memcpy(name, reply.data() + 12, static_cast<std::size_t>(taken));
    return code;
}

int16_t CICMFrontSequencer::GetBusProcessDataList(int16_t bus, BOOL input, int16_t index, int16_t* mode,
                                                  int16_t* parameter, char* name, int16_t nameBytes) {
    WordList request;
    request.Add(bus).Add(index);
    // Zero selects the output list and any other value the input list, so a BOOL other than 1
    // still works.
    return ReadNamedEntry(input == 0 ? kKeywordBusProcessDataListOut : kKeywordBusProcessDataListIn,
                          request.Bytes(), mode, parameter, name, nameBytes);
}

int16_t CICMFrontSequencer::GetCommsMapList(int16_t index, int16_t* mode, int16_t* parameter, char* name,
                                            int16_t nameBytes) {
    WordList request;
    request.Add(index);
    // The index alone selects the entry, as this list has no bus argument.
    return ReadNamedEntry(kKeywordCommsMapList, request.Bytes(), mode, parameter, name, nameBytes);
}

int16_t CICMFrontSequencer::GetBusProcessDataTelegram(int16_t bus, BOOL input, int32_t* control, int16_t maxCount,
                                                      int16_t* count, int32_t* raw, float* values) {
    // Every entry takes two reply words, one raw and one value, after the control word and the
    // count. That limits maxCount to 8190.
    if (maxCount < 0 || (maxCount > 0 && (!raw || !values)) || 2 + 2 * static_cast<std::size_t>(maxCount) > kMaxArrayWords)
        return host::kErrArraySizeOrPointer;
    WordList request;
    request.Add(bus);
    std::vector<uint8_t> reply = ArrayReply(2 + 2 * static_cast<std::size_t>(maxCount));
    const int16_t code = ReadRecord(input != 0 ? kKeywordBusTelegramIn : kKeywordBusTelegramOut, request.Bytes(),
                                    reply.data(), static_cast<uint16_t>(reply.size()));
    if (code != 0) return code;
    if (control) *control = ArrayWord(reply, 0);
    const int32_t n = ArrayWord(reply, 1);
    if (count) *count = static_cast<int16_t>(n);
    // The raw words follow the count and the values follow the raw words; both within the caller's
    // arrays, and so within the reply.
    const int32_t taken = std::clamp<int32_t>(n, 0, maxCount);
    for (int32_t i = 0; i < taken; ++i) raw[i] = ArrayWord(reply, 2 + i);
    const int64_t valuesStart = 2 + std::max<int32_t>(n, 0);
    // The values start where the controller's own n raw words end, not where the caller's array
    // would end. With maxCount 4 the reply has 10 words. For n 3 the values come from words 5 to
    // 7. For n 6 they start at word 8, so just words 8 and 9 are read, and values[2] and values[3]
    // keep what they held.
    for (int32_t i = 0; i < taken && valuesStart + i < 2 + 2 * maxCount; ++i)
        values[i] = FloatFromBits(static_cast<uint32_t>(ArrayWord(reply, static_cast<std::size_t>(valuesStart + i))));
    // The error comes after the copying, so control, count and the entries that fit are already
    // with the caller.
    return n < 0 || n > maxCount ? host::kErrArraySizeOrPointer : code;
}

int16_t CICMFrontSequencer::SetBusReceiveTelegram(int16_t bus, int16_t count, const int32_t* data) {
    if (count < 0 || (count > 0 && !data)) return host::kErrArraySizeOrPointer;
    WordList request;
    request.Add(bus).Add(count).AddAll(data, count);
    // The bus and count words are included in this test, which makes 16381 the largest count that
    // can be sent.
    if (!request.Fits()) return host::kErrArraySizeOrPointer;
    return SendRecord(kKeywordBusReceiveTelegram, request.Bytes());
}

int16_t CICMFrontSequencer::GetCommsMultiple(int16_t index, int32_t* values, int16_t count) {
    if (!FitsCommsArray(count, values)) return host::kErrArraySizeOrPointer;
    WordList request;
    request.Add(index).Add(count);
    std::vector<uint8_t> reply = ArrayReply(static_cast<std::size_t>(count));
    const int16_t code =
        ReadRecord(kKeywordCommsMultiple, request.Bytes(), reply.data(), static_cast<uint16_t>(reply.size()));
    if (code != 0) return code;
    // This reply carries no count of its own: word 0 is already the first value, and exactly the
    // requested number is copied. After a failed read the caller's array is left as it was.
    for (int i = 0; i < count; ++i) values[i] = ArrayWord(reply, static_cast<std::size_t>(i));
    return code;
}

int16_t CICMFrontSequencer::GetCommsMultipleRemote(int16_t node, int16_t index, int32_t* values, int16_t count) {
    if (!FitsCommsArray(count, values)) return host::kErrArraySizeOrPointer;
    WordList request;
    // The node goes in front of the index; the reply is laid out as in GetCommsMultiple.
    request.Add(node).Add(index).Add(count);
    std::vector<uint8_t> reply = ArrayReply(static_cast<std::size_t>(count));
    const int16_t code =
        ReadRecord(kKeywordCommsMultipleRemote, request.Bytes(), reply.data(), static_cast<uint16_t>(reply.size()));
    if (code != 0) return code;
    for (int i = 0; i < count; ++i) values[i] = ArrayWord(reply, static_cast<std::size_t>(i));
    return code;
}

int16_t CICMFrontSequencer::SetCommsMultiple(int16_t index, const int32_t* values, int16_t count) {
    // An empty array is refused here, whereas SetBusReceiveTelegram and SetLatchSetupMultiple send
    // a zero count.
    if (!FitsCommsArray(count, values)) return host::kErrArraySizeOrPointer;
    WordList request;
    request.Add(index).Add(count).AddAll(values, count);
    return SendRecord(kKeywordCommsMultiple, request.Bytes());
}

int16_t CICMFrontSequencer::SetCommsMultipleRemote(int16_t node, int16_t index, const int32_t* values,
                                                   int16_t count) {
    if (!FitsCommsArray(count, values)) return host::kErrArraySizeOrPointer;
    WordList request;
    // With 16380 values this request is exactly 16383 words long, so the check above is enough and
    // Fits is not needed.
    request.Add(node).Add(index).Add(count).AddAll(values, count);
    return SendRecord(kKeywordCommsMultipleRemote, request.Bytes());
}

int16_t CICMFrontSequencer::GetLatchSetupMultiple(int16_t nDeviceType, int16_t nChannel, int16_t* count,
                                                  int16_t maxCount, int16_t* values) {
    if (maxCount < 0 || (maxCount > 0 && !values) || 1 + static_cast<std::size_t>(maxCount) > kMaxArrayWords)
        return host::kErrArraySizeOrPointer;
    WordList request;
    request.Add(nDeviceType).Add(nChannel);
    std::vector<uint8_t> reply = ArrayReply(1 + static_cast<std::size_t>(maxCount));
    const int16_t code =
        ReadRecord(kKeywordLatchSetupMultiple, request.Bytes(), reply.data(), static_cast<uint16_t>(reply.size()));
    if (code != 0) return code;
    const int32_t n = ArrayWord(reply, 0);
    // The reported number is stored even when it exceeds maxCount. With n 5 and maxCount 3 the
    // caller sees count 5, three values and the array error.
    if (count) *count = static_cast<int16_t>(n);
    const int32_t taken = std::clamp<int32_t>(n, 0, maxCount);
    // Each setting arrives in a full word and its low 16 bits are kept, which reverses the
    // widening done in SetLatchSetupMultiple.
    for (int32_t i = 0; i < taken; ++i) values[i] = static_cast<int16_t>(ArrayWord(reply, 1 + static_cast<std::size_t>(i)));
    return n < 0 || n > maxCount ? host::kErrArraySizeOrPointer : code;
}

int16_t CICMFrontSequencer::SetLatchSetupMultiple(int16_t nDeviceType, int16_t nChannel, int16_t count,
                                                  const int16_t* values) {
    if (count < 0 || (count > 0 && !values)) return host::kErrArraySizeOrPointer;
    WordList request;
    // With a count of zero the request is just these three header words.
    request.Add(nDeviceType).Add(nChannel).Add(count).AddAll(values, count);
    if (!request.Fits()) return host::kErrArraySizeOrPointer;
    return SendRecord(kKeywordLatchSetupMultiple, request.Bytes());
}

}  // namespace vm::vorn
