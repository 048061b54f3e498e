// Reads of small fixed groups of words: the asynchronous error record, the error log, autotune
// limits, bus, communication-map and connection information, the logic chip versions and indexed
// diagnostic texts; and the controller's dual-port memory through the router.
#include <algorithm>
#include <cstring>
#include <vector>

#include "VornControls/protocol/ICMFrontSequencer.h"
#include "VornControls/protocol/ICMRouter.h"
#include "VornControls/protocol/IcmWords.h"
#include "common/host/HostErrors.h"

namespace vm::vorn {

namespace information_detail {

// Fetches small records from the controller and unpacks them into separate outputs, one 32-bit
// word per field. Most methods send a keyword, with or without an index, receive the reply in a
// local buffer and decode it by word position. Some fill their outputs whatever the result, others
// only on success, so callers must check the code before trusting the values. The dual-port memory
// methods skip this decoding and hand the call to the router.
constexpr KeywordId kKeywordAsyncError = 25;
constexpr KeywordId kKeywordConnectInfo = 99;
constexpr KeywordId kKeywordCommsEchoTest = 487;
constexpr KeywordId kKeywordErrorLogEntry = 512;
constexpr KeywordId kKeywordCPLDInfo = 539;
constexpr KeywordId kKeywordAutotuneParamLimits = 597;
constexpr KeywordId kKeywordBusProcessDataInfoOut = 690;
constexpr KeywordId kKeywordBusProcessDataInfoIn = 720;
constexpr KeywordId kKeywordBusCommandTelegram = 759;
constexpr KeywordId kKeywordCommsMapInfo = 789;
constexpr KeywordId kKeywordDiagnosticIndexedString = 806;
constexpr KeywordId kKeywordBusMessageInfo = 981;

constexpr int kAsyncErrorWords = 26;
constexpr int kConnectInfoWords = 4;
constexpr int kCPLDInfoWords = 7;
constexpr int kEchoWords = 250;
constexpr int16_t kDiagnosticTextBytes = 1024;

// The index counts words, not bytes.
int32_t Word(const uint8_t* reply, int i) { return static_cast<int32_t>(GetWordLE(reply + 4 * i)); }
// A 16-bit field still takes a whole word in the reply; its low half is kept with its sign, so
// 0x0001FFFF gives -1.
int16_t Half(const uint8_t* reply, int i) { return static_cast<int16_t>(GetWordLE(reply + 4 * i)); }
float Real(const uint8_t* reply, int i) { return FloatFromBits(GetWordLE(reply + 4 * i)); }

}  // namespace information_detail

using information_detail::Half;
using information_detail::Real;
using information_detail::Word;

// The record must hold 26 initialized words, because they are read before the request as well as
// written after it.
int16_t CICMFrontSequencer::GetAsyncError(int32_t* record) {
    if (record == nullptr) return host::kErrArraySizeOrPointer;
    // The reply lands in the caller's record, whatever the code: what the transport left is kept.
    uint8_t reply[4 * information_detail::kAsyncErrorWords];
    // Loads the caller's words into the buffer, so any word the transport does not overwrite
    // returns with its old value.
    for (int i = 0; i < information_detail::kAsyncErrorWords; ++i) PutWordLE(reply + 4 * i, static_cast<uint32_t>(record[i]));
    const int16_t code = GetBufferNoIndex(information_detail::kKeywordAsyncError, reply, sizeof reply);
    for (int i = 0; i < information_detail::kAsyncErrorWords; ++i) record[i] = Word(reply, i);
    return code;
}

// Sends all 26 words, so the caller's record must be at least that long.
int16_t CICMFrontSequencer::SetAsyncError(const int32_t* record) {
    if (record == nullptr) return host::kErrArraySizeOrPointer;
    return WriteRequest(information_detail::kKeywordAsyncError,
                        std::vector<uint32_t>(record, record + information_detail::kAsyncErrorWords), false);
}

// Here code is an output taken from the log entry; the outcome of the call itself is the return
// value. Outputs are written even on failure, and are zero where no reply arrived.
int16_t CICMFrontSequencer::GetErrorLogEntry(int16_t index, int16_t* axis, int16_t* type, int32_t* code,
                                             int32_t* seconds, int16_t* ticks) {
    uint8_t reply[20] = {};
    const int16_t result = GetBuffer(information_detail::kKeywordErrorLogEntry, index, reply, sizeof reply);
    if (axis) *axis = Half(reply, 0);
    if (type) *type = Half(reply, 1);
    if (code) *code = Word(reply, 2);
    if (seconds) *seconds = Word(reply, 3);
    if (ticks) *ticks = Half(reply, 4);
    return result;
}

int16_t CICMFrontSequencer::GetAutotuneParamLimits(int16_t nParam, float* pfDefault, float* pfMin, float* pfMax) {
    uint8_t reply[12] = {};
    const int16_t code = GetBuffer(information_detail::kKeywordAutotuneParamLimits, nParam, reply, sizeof reply);
    if (pfDefault) *pfDefault = Real(reply, 0);
    if (pfMin) *pfMin = Real(reply, 1);
    if (pfMax) *pfMax = Real(reply, 2);
    return code;
}

// Unlike GetErrorLogEntry, a failed read leaves the outputs untouched.
int16_t CICMFrontSequencer::GetCommsMapInfo(int16_t* size, int16_t* base, int16_t* channels) {
    uint8_t reply[12] = {};
    const int16_t code = GetBufferNoIndex(information_detail::kKeywordCommsMapInfo, reply, sizeof reply);
    if (code != host::kErrSuccess) return code;
    if (size) *size = Half(reply, 0);
    if (base) *base = Half(reply, 1);
    if (channels) *channels = Half(reply, 2);
    return code;
}

// When given, result must have room for four words. They are written even on failure, as zeros
// where nothing was received.
int16_t CICMFrontSequencer::GetConnectInfo(int16_t bus, int16_t fromNode, int32_t* result) {
    uint8_t reply[4 * information_detail::kConnectInfoWords] = {};
    const int16_t code = GetBuffer2D(information_detail::kKeywordConnectInfo, bus, fromNode, reply, sizeof reply);
    if (result)
        for (int i = 0; i < information_detail::kConnectInfoWords; ++i) result[i] = Word(reply, i);
    return code;
}

// Handles the caller's array as GetAsyncError does: seven initialized words that keep their values
// where the reply brings nothing.
int16_t CICMFrontSequencer::GetCPLDInfo(int16_t board, int32_t* result) {
    if (result == nullptr) return host::kErrArraySizeOrPointer;
    uint8_t reply[4 * information_detail::kCPLDInfoWords];
    for (int i = 0; i < information_detail::kCPLDInfoWords; ++i) PutWordLE(reply + 4 * i, static_cast<uint32_t>(result[i]));
    const int16_t code = GetBuffer(information_detail::kKeywordCPLDInfo, board, reply, sizeof reply);
    for (int i = 0; i < information_detail::kCPLDInfoWords; ++i) result[i] = Word(reply, i);
    return code;
}

// The reply is two groups of three words, rx then tx, each ordered control, data, float. The third
// word of a group is read as float bits, not converted from an integer.
int16_t CICMFrontSequencer::GetBusCommandTelegram(int16_t bus, int32_t* rxControl, int32_t* rxData, float* rxFloat,
                                                  int32_t* txControl, int32_t* txData, float* txFloat) {
    uint8_t reply[24] = {};
    const int16_t code = GetBuffer(information_detail::kKeywordBusCommandTelegram, bus, reply, sizeof reply);
    if (code != host::kErrSuccess) return code;
    if (rxControl) *rxControl = Word(reply, 0);
    if (rxData) *rxData = Word(reply, 1);
    if (rxFloat) *rxFloat = Real(reply, 2);
    if (txControl) *txControl = Word(reply, 3);
    if (txData) *txData = Word(reply, 4);
    if (txFloat) *txFloat = Real(reply, 5);
    return code;
}

int16_t CICMFrontSequencer::GetBusProcessDataInfo(int16_t bus, BOOL input, int16_t* modes, int16_t* channels) {
    // Each direction has its own keyword, while the reply has the same layout for both.
    const KeywordId keyword = input == 0 ? information_detail::kKeywordBusProcessDataInfoOut
                                         : information_detail::kKeywordBusProcessDataInfoIn;
    uint8_t reply[8] = {};
    const int16_t code = GetBuffer(keyword, bus, reply, sizeof reply);
    if (code != host::kErrSuccess) return code;
    if (modes) *modes = Half(reply, 0);
    if (channels) *channels = Half(reply, 1);
    return code;
}

// The reply has three header words and then one whole word for each data byte. Room for 8 bytes
// therefore needs 4 * (8 + 3) = 44 reply bytes.
int16_t CICMFrontSequencer::GetBusMessageInfo(int16_t bus, int32_t* time, int16_t* identifier, int16_t* count,
                                              int16_t maxCount, uint8_t* data) {
    if (maxCount < 0 || (maxCount > 0 && data == nullptr)) return host::kErrArraySizeOrPointer;
    std::vector<uint8_t> reply(4 * (static_cast<std::size_t>(maxCount) + 3), 0);
    // The reply length is passed as a signed 16-bit number, which limits maxCount to 8188.
    if (reply.size() > 0x7FFF) return host::kErrArraySizeOrPointer;
    const int16_t code = GetBuffer(information_detail::kKeywordBusMessageInfo, bus, reply.data(),
                                   static_cast<int16_t>(reply.size()));
    if (code != host::kErrSuccess) return code;
    if (time) *time = Word(reply.data(), 0);
    if (identifier) *identifier = Half(reply.data(), 1);
    // The controller's count is limited to the caller's buffer: a negative count becomes 0 and a
    // larger one is cut. The count output gives the bytes copied, not the number the controller
    // stated.
    const int32_t n = std::clamp<int32_t>(Word(reply.data(), 2), 0, maxCount);
    if (count) *count = static_cast<int16_t>(n);
    // The words are little-endian, so the data byte is the first of its word: reply[12], reply[16]
    // and so on.
    for (int32_t i = 0; i < n; ++i) data[i] = reply[4 * (3 + static_cast<std::size_t>(i))];
    return code;
}

int16_t CICMFrontSequencer::GetDiagnosticIndexedString(int16_t nChannel, int16_t nIndex, std::string& text) {
    std::vector<char> buffer(information_detail::kDiagnosticTextBytes, 0);
    const int16_t code = GetBuffer2D(information_detail::kKeywordDiagnosticIndexedString, nChannel, nIndex,
                                     buffer.data(), information_detail::kDiagnosticTextBytes);
    if (code != host::kErrSuccess) return code;
    // A text that fills all 1024 bytes has no NUL, so the length is bounded by the buffer.
    text.assign(buffer.data(), strnlen(buffer.data(), buffer.size()));
    return code;
}

// Sends 250 words counting down from 250 to 1 and takes a reply of the same 1000 bytes. The return
// value is the code from Transact.
int16_t CICMFrontSequencer::DoCommsEchoTest() {
    using information_detail::kEchoWords;
    std::vector<uint8_t> request(4 * kEchoWords);
    for (int i = 0; i < kEchoWords; ++i) PutWordLE(request.data() + 4 * i, static_cast<uint32_t>(kEchoWords - i));
    std::vector<uint8_t> reply(4 * kEchoWords, 0);
    // The header holds only pointers to the two buffers, so both must live until Transact returns.
    ICMFrontStruct header;
    header.nKeywordId = information_detail::kKeywordCommsEchoTest;
    header.bWrite = 1;
    header.nRequestBytes = static_cast<uint16_t>(request.size());
    header.pRequest = request.data();
    header.nReplyBytes = static_cast<uint16_t>(reply.size());
    header.pReply = reply.data();
    return Transact(&header, 0);
}

// The address goes to the router unchanged. Without a router the call ends with kErrNoLink and
// value is not written.
int16_t CICMFrontSequencer::GetDPRFloat(int16_t nAddress, float* value) {
    if (!m_pRouter) return host::kErrNoLink;
    return m_pRouter->GetDPRFloat(nAddress, value);
}

int16_t CICMFrontSequencer::SetDPRFloat(int16_t nAddress, float value) {
    if (!m_pRouter) return host::kErrNoLink;
    return m_pRouter->SetDPRFloat(nAddress, value);
}

int16_t CICMFrontSequencer::GetDPRLong(int16_t nAddress, int32_t* value) {
    if (!m_pRouter) return host::kErrNoLink;
    return m_pRouter->GetDPRLong(nAddress, value);
}

// Needs a router just as the reads do; without one nothing is written and kErrNoLink is returned.
int16_t CICMFrontSequencer::SetDPRLong(int16_t nAddress, int32_t value) {
    if (!m_pRouter) return host::kErrNoLink;
    return m_pRouter->SetDPRLong(nAddress, value);
}

}  // namespace vm::vorn
