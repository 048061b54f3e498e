/*
 * Turns typed gets and sets into ICM requests, each a keyword with a block of 32-bit words, and
 * sends them with transmitICMCommand. Setters meet in writeWords or, for strings, in writeText;
 * getters meet in readBuffer, on top of which readWord passes a four-byte reply to a CGetParam.
 * The header holds pointers and not copies, so each helper keeps its request buffer alive until
 * the send returns. No state is kept here between calls, and an error from the send goes back to
 * the caller unchanged.
 */
#include "v5VXLServer/links/ServerICMFront.h"

#include <cstring>
#include <vector>

#include "VornControls/protocol/GetParam.h"
#include "VornControls/protocol/ICMFrontStruct.h"
#include "VornControls/protocol/IcmWords.h"

namespace vm::vxl {

namespace front_detail {

// Largest request a header can describe (its byte count is read as a signed 16-bit number).
constexpr int kMaxRequestBytes = 32767;

// Lays the words out one after another, four bytes each, so word i starts at byte 4 * i. A count
// of 0 gives an empty vector and does not touch the pointer, which is why callers may pass nullptr
// with it.
std::vector<uint8_t> Pack(const uint32_t* words, int count) {
    std::vector<uint8_t> bytes(static_cast<size_t>(count) * 4);
    for (int i = 0; i < count; ++i) vorn::PutWordLE(bytes.data() + 4 * i, words[i]);
    return bytes;
}

}  // namespace front_detail

// setIndexedValue is the one setter here that asks for a retry, so a link that keeps this body
// refuses indexed writes even if its transmitICMCommand works.
int16_t CServerICMFront::transmitICMCommandWithRetry(ICMFrontStruct*, int32_t) { return kErrNotOnPlatform; }

// The byte count is narrowed to 16 bits without a check, so callers must keep count * 4 within
// kMaxRequestBytes. The fixed setters send at most four words, and setList checks its length
// before it gets here.
int16_t CServerICMFront::writeWords(uint16_t keyword, const uint32_t* words, int count, uint8_t noReply,
                                    int32_t broadcast, bool withRetry) {
    const std::vector<uint8_t> request = front_detail::Pack(words, count);
    ICMFrontStruct header;
    header.nKeywordId = keyword;
    header.bWrite = 1;
    header.bNoResponse = noReply;
    header.nRequestBytes = static_cast<uint16_t>(request.size());
    // data() of an empty vector need not be null, so the empty request is given an explicit null
    // pointer to go with its length of 0.
    header.pRequest = request.empty() ? nullptr : request.data();
    return withRetry ? transmitICMCommandWithRetry(&header, broadcast) : transmitICMCommand(&header, broadcast);
}

int16_t CServerICMFront::readBuffer(uint16_t keyword, const uint32_t* words, int count, void* reply,
                                    int16_t replyBytes) {
    // A negative size must stop here, because the cast to uint16_t below would make a huge length
    // of it: -1 would become 65535. A null reply is accepted when no bytes are wanted.
    if (replyBytes < 0 || (replyBytes > 0 && !reply)) return kErrArraySize;
    const std::vector<uint8_t> request = front_detail::Pack(words, count);
    ICMFrontStruct header;
    header.nKeywordId = keyword;
    header.nRequestBytes = static_cast<uint16_t>(request.size());
    header.pRequest = request.empty() ? nullptr : request.data();
    header.nReplyBytes = static_cast<uint16_t>(replyBytes);
    header.pReply = reply;
    return transmitICMCommand(&header, 0);
}

int16_t CServerICMFront::readWord(uint16_t keyword, const uint32_t* words, int count, const vorn::CGetParam& store) {
    uint8_t reply[4] = {};
    const int16_t code = readBuffer(keyword, words, count, reply, sizeof reply);
    // The store runs even when the read failed, and then takes the zeros set above or whatever
    // part of a reply arrived. Callers that must keep their old value on failure read into a local
    // first, as getFirmwareBuildNumber does.
    store.Store(reply);
    return code;
}

// Sends an optional index word, a word with the text length including its terminator, and then the
// text padded to a multiple of four. For "ABCD" the length word is 5 and the text takes (4 + 1 +
// 3) / 4 * 4 = 8 bytes, so the request is 12 bytes, or 16 with an index. A null text is sent as an
// empty string.
int16_t CServerICMFront::writeText(uint16_t keyword, const int32_t* index, const char* text) {
    const char* value = text ? text : "";
    const size_t length = std::strlen(value);
    const size_t textBytes = (length + 1 + 3) / 4 * 4;
    const size_t total = (index ? 4 : 0) + 4 + textBytes;
    if (total > static_cast<size_t>(front_detail::kMaxRequestBytes)) return kErrStringTooLong;
    // The zero fill supplies both the terminator and the padding, so the copy below moves just the
    // characters.
    std::vector<uint8_t> request(total, 0);
    size_t at = 0;
    if (index) {
        vorn::PutWordLE(request.data(), static_cast<uint32_t>(*index));
        at = 4;
    }
    vorn::PutWordLE(request.data() + at, static_cast<uint32_t>(length + 1));
    std::memcpy(request.data() + at + 4, value, length);
    ICMFrontStruct header;
    header.nKeywordId = keyword;
    header.bWrite = 1;
    header.nRequestBytes = static_cast<uint16_t>(request.size());
    header.pRequest = request.data();
    return transmitICMCommand(&header, 0);
}

int16_t CServerICMFront::sendCommand(uint16_t keyword, uint8_t noReply) {
    return writeWords(keyword, nullptr, 0, noReply, 0, false);
}

int16_t CServerICMFront::setValue(uint16_t keyword, int32_t value) { return setValueNoReply(keyword, value, 0); }

int16_t CServerICMFront::setValueNoReply(uint16_t keyword, int32_t value, uint8_t noReply) {
    const uint32_t word = static_cast<uint32_t>(value);
    return writeWords(keyword, &word, 1, noReply, 0, false);
}

// Differs from setValue in the broadcast argument alone, which reaches transmitICMCommand as 1.
int16_t CServerICMFront::setValueBroadcast(uint16_t keyword, int32_t value) {
    const uint32_t word = static_cast<uint32_t>(value);
    return writeWords(keyword, &word, 1, 0, 1, false);
}

// The index is sign-extended to a full word, so -1 goes out as 0xFFFFFFFF and not as 0x0000FFFF.
int16_t CServerICMFront::setIndexedValue(uint16_t keyword, int16_t index, int32_t value) {
    const uint32_t words[] = {vorn::SignExtend16(index), static_cast<uint32_t>(value)};
    return writeWords(keyword, words, 2, 0, 0, true);
}

int16_t CServerICMFront::setTwoValues(uint16_t keyword, int32_t v0, int32_t v1) {
    const uint32_t words[] = {static_cast<uint32_t>(v0), static_cast<uint32_t>(v1)};
    return writeWords(keyword, words, 2, 0, 0, false);
}

int16_t CServerICMFront::setThreeValues(uint16_t keyword, int32_t v0, int32_t v1, int32_t v2) {
    const uint32_t words[] = {static_cast<uint32_t>(v0), static_cast<uint32_t>(v1), static_cast<uint32_t>(v2)};
    return writeWords(keyword, words, 3, 0, 0, false);
}

int16_t CServerICMFront::setFourValues(uint16_t keyword, int32_t v0, int32_t v1, int32_t v2, int32_t v3) {
    const uint32_t words[] = {static_cast<uint32_t>(v0), static_cast<uint32_t>(v1), static_cast<uint32_t>(v2),
                              static_cast<uint32_t>(v3)};
    return writeWords(keyword, words, 4, 0, 0, false);
}

int16_t CServerICMFront::setList(uint16_t keyword, int16_t count, const int16_t* values) {
    // The extra word is the count sent ahead of the values. The largest count accepted is 8190,
    // which makes 8191 * 4 = 32764 bytes; 8191 would make 32768 and is refused. A count of 0 is
    // valid and sends the count word alone.
    if (count < 0 || (count > 0 && !values) || (count + 1) * 4 > front_detail::kMaxRequestBytes) return kErrArraySize;
    std::vector<uint32_t> words;
    words.reserve(static_cast<size_t>(count) + 1);
    words.push_back(static_cast<uint32_t>(count));
    for (int i = 0; i < count; ++i) words.push_back(vorn::SignExtend16(values[i]));
    return writeWords(keyword, words.data(), static_cast<int>(words.size()), 0, 0, false);
}

int16_t CServerICMFront::setString(uint16_t keyword, const char* text) { return writeText(keyword, nullptr, text); }

int16_t CServerICMFront::setIndexedString(uint16_t keyword, int32_t index, const char* text) {
    return writeText(keyword, &index, text);
}

int16_t CServerICMFront::getBuffer(uint16_t keyword, void* reply, int16_t replyBytes) {
    return readBuffer(keyword, nullptr, 0, reply, replyBytes);
}

int16_t CServerICMFront::getBuffer(uint16_t keyword, int32_t w0, void* reply, int16_t replyBytes) {
    const uint32_t words[] = {static_cast<uint32_t>(w0)};
    return readBuffer(keyword, words, 1, reply, replyBytes);
}

int16_t CServerICMFront::getBuffer(uint16_t keyword, int32_t w0, int32_t w1, void* reply, int16_t replyBytes) {
    const uint32_t words[] = {static_cast<uint32_t>(w0), static_cast<uint32_t>(w1)};
    return readBuffer(keyword, words, 2, reply, replyBytes);
}

int16_t CServerICMFront::getParam(uint16_t keyword, const vorn::CGetParam& store) {
    return readWord(keyword, nullptr, 0, store);
}

int16_t CServerICMFront::getParam(uint16_t keyword, const vorn::CGetParam& store, int32_t i0) {
    const uint32_t words[] = {static_cast<uint32_t>(i0)};
    return readWord(keyword, words, 1, store);
}

int16_t CServerICMFront::getParam(uint16_t keyword, const vorn::CGetParam& store, int32_t i0, int32_t i1) {
    const uint32_t words[] = {static_cast<uint32_t>(i0), static_cast<uint32_t>(i1)};
    return readWord(keyword, words, 2, store);
}

int16_t CServerICMFront::getParam(uint16_t keyword, const vorn::CGetParam& store, int32_t i0, int32_t i1,
                                  int32_t i2) {
    const uint32_t words[] = {static_cast<uint32_t>(i0), static_cast<uint32_t>(i1), static_cast<uint32_t>(i2)};
    return readWord(keyword, words, 3, store);
}

// Reads a count word followed by the values. The size check also keeps the cast of the reply size
// to int16_t from overflowing. When the read fails, neither *count nor values is changed.
int16_t CServerICMFront::getList(uint16_t keyword, int16_t maxCount, int16_t* count, int32_t* values) {
    if (maxCount < 0 || (maxCount + 1) * 4 > front_detail::kMaxRequestBytes || !count || (maxCount > 0 && !values))
        return kErrArraySize;
    std::vector<uint8_t> reply((static_cast<size_t>(maxCount) + 1) * 4, 0);
    const int16_t code = readBuffer(keyword, nullptr, 0, reply.data(), static_cast<int16_t>(reply.size()));
    if (code != 0) return code;
    const int32_t got = static_cast<int32_t>(vorn::GetWordLE(reply.data()));
    *count = static_cast<int16_t>(got);
    // *count reports what the controller said, while the copy is limited to the caller's room.
    // With a count of 10 and maxCount 4, *count is 10 and four values are written, so callers must
    // not read *count entries blindly. A negative count copies nothing.
    const int32_t copy = got < 0 ? 0 : (got < maxCount ? got : maxCount);
    for (int32_t i = 0; i < copy; ++i) values[i] = static_cast<int32_t>(vorn::GetWordLE(reply.data() + 4 * (i + 1)));
    return 0;
}

// Reads into a local so that a failed request leaves the caller's variable alone. A null pointer
// is allowed: the request is still sent and its code returned. The three getters below follow the
// same pattern.
int16_t CServerICMFront::getFirmwareBuildNumber(int32_t* build) {
    int32_t value = 0;
    const int16_t code = getParam(0, vorn::CLongParam(&value));
    if (code == 0 && build) *build = value;
    return code;
}

int16_t CServerICMFront::getICMChannel(int16_t* channel) {
    int16_t value = 0;
    const int16_t code = getParam(488, vorn::CShortParam(&value));
    if (code == 0 && channel) *channel = value;
    return code;
}

int16_t CServerICMFront::getControllerNodeNumber(int16_t* node) {
    int16_t value = 0;
    const int16_t code = getParam(353, vorn::CShortParam(&value));
    if (code == 0 && node) *node = value;
    return code;
}

int16_t CServerICMFront::getPlatform(int32_t* platform) {
    int32_t value = 0;
    const int16_t code = getParam(369, vorn::CLongParam(&value));
    if (code == 0 && platform) *platform = value;
    return code;
}

// Asks for no reply, so a 0 here speaks for the sending and not for a completed reset.
int16_t CServerICMFront::doProcessorReset(int16_t parameter) { return setValueNoReply(383, parameter, 1); }

}  // namespace vm::vxl
