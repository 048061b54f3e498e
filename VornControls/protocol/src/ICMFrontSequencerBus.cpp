// Field-bus and node traffic: node scans, remote objects and strings, process-data objects and
// their maps, mapped devices, the multiplexed cycle, the bus cycle rate, the capture channel's
// parameter object, the MAC address and the motor outputs of remote nodes. Every 16-bit argument
// travels as its sign-extended word.
#include <algorithm>
#include <cstring>
#include <vector>

#include "VornControls/protocol/ICMFrontSequencer.h"
#include "VornControls/protocol/IcmWords.h"
#include "common/host/HostErrors.h"

namespace vm::vorn {

namespace bus_detail {

// These ids go to ReadRecord and SendRecord, except kKeywordBusCycle, which is a single value per
// bus handled through GetParam and SetParam.
constexpr KeywordId kKeywordCaptureInfo = 83;
constexpr KeywordId kKeywordNodeScan = 355;
constexpr KeywordId kKeywordRemoteObject = 402;
constexpr KeywordId kKeywordBiDirectionalMotor = 695;
constexpr KeywordId kKeywordUniDirectionalMotor = 696;
constexpr KeywordId kKeywordMotorPair = 697;
constexpr KeywordId kKeywordRemotePDOIn = 792;
constexpr KeywordId kKeywordRemotePDOOut = 793;
constexpr KeywordId kKeywordRemoteText = 868;
constexpr KeywordId kKeywordMACAddress = 880;
constexpr KeywordId kKeywordPDOMapConfig = 884;
constexpr KeywordId kKeywordPDOMapContent = 886;
constexpr KeywordId kKeywordMappedDevice = 910;
constexpr KeywordId kKeywordBusCycle = 919;
constexpr KeywordId kKeywordMappedRemoteDevice = 987;
constexpr KeywordId kKeywordMuxCycleConfig = 998;
constexpr KeywordId kKeywordNodeTypeExtended = 1000;
constexpr KeywordId kKeywordCaptureParameterObject = 1010;

// Neither MAC method takes a length, so the caller's array must hold at least this many bytes.
constexpr int kMACBytes = 6;
constexpr int32_t kMicrosecondsPerSecond = 1000000;
// The largest rate the int16_t output of GetBusCycleRate can hold.
constexpr int32_t kMaxRate = 32767;

// The most words one request or reply holds.
constexpr std::size_t kMaxBusWords = 0xFFFF / 4;

// Request bytes of the words.
std::vector<uint8_t> BusWords(std::initializer_list<int32_t> words, std::size_t tailWords = 0) {
    // The vector starts zeroed, so tail words that PutTail or a memcpy does not fill go out as
    // zeros. SetRemoteObjectString relies on this for its NUL and filler.
    std::vector<uint8_t> bytes(4 * (words.size() + tailWords));
    std::size_t i = 0;
    for (const int32_t w : words) PutWordLE(bytes.data() + 4 * i++, static_cast<uint32_t>(w));
    return bytes;
}

// Writes into space that must already exist: firstWord has to equal the number of head words given
// to BusWords, and count must not exceed its tailWords. Elements of type int16_t are sign-extended
// to full words.
template <class T>
void PutTail(std::vector<uint8_t>& request, std::size_t firstWord, const T* values, int count) {
    for (int i = 0; i < count; ++i)
        PutWordLE(request.data() + 4 * (firstWord + static_cast<std::size_t>(i)),
                  static_cast<uint32_t>(static_cast<int32_t>(values[i])));
}

// Takes a plain pointer so that it serves the fixed arrays on the stack as well as the vectors.
// The caller guarantees that word i lies inside the reply.
int32_t BusWord(const uint8_t* reply, std::size_t i) { return static_cast<int32_t>(GetWordLE(reply + 4 * i)); }

// The low 16 bits of reply word i into each output given.
void StoreHalves(const uint8_t* reply, std::initializer_list<int16_t*> outputs) {
    std::size_t i = 0;
    // The index advances even past a null output, so leaving one out does not shift the others.
    // The reply needs one word for each entry in the list, null or not.
    for (int16_t* out : outputs) {
        if (out) *out = static_cast<int16_t>(BusWord(reply, i));
        ++i;
    }
}

// The process-data map side: the controller's word is 1 for the send side and 0 for the receive side.
int32_t SideWord(BOOL in) { return in ? 0 : 1; }

// A million divided by a positive count, rounded to the nearest integer, halves up.
int64_t MillionOver(int32_t divisor) {
    // Adding the divisor to the doubled million is what rounds. For 128 the quotient is 7812.5,
    // and 2000128 / 256 gives 7813; for 3 it is 2000003 / 6, giving 333333. The divisor must be
    // positive, which both callers check beforehand.
    return (2 * static_cast<int64_t>(kMicrosecondsPerSecond) + divisor) / (2 * static_cast<int64_t>(divisor));
}

}  // namespace bus_detail

using namespace bus_detail;

int16_t CICMFrontSequencer::DoNodeScan(int16_t nBus, int16_t nNode) {
    // Node 0 stands for the whole bus; any other value is sent as given in a single request,
    // without a range check here.
    if (nNode != 0) return SendRecord(kKeywordNodeScan, BusWords({nBus, nNode}));
    // Every node of the bus: 2 to 126 on bus 1, 1 to 63 on the others; the first failure ends it.
    const int first = nBus == 1 ? 2 : 1;
    const int last = nBus == 1 ? 126 : 63;
    for (int node = first; node <= last; ++node) {
        // Each node is a transaction of its own, so a full scan takes 125 requests on bus 1 and 63
        // elsewhere. When one fails, the nodes before it have already been sent.
        const int16_t code = SendRecord(kKeywordNodeScan, BusWords({nBus, node}));
        if (code != 0) return code;
    }
    return 0;
}

int16_t CICMFrontSequencer::GetNodeTypeExtended(int16_t nBus, int16_t nNode, int32_t count, int32_t* types) {
    // Here count is 32 bits wide, so the upper limit also protects the cast below: 4 * 16383 is
    // 65532, which still fits in uint16_t.
    if (count < 0 || (count > 0 && !types) || static_cast<std::size_t>(count) > kMaxBusWords)
        return host::kErrArraySizeOrPointer;
    // The reply goes directly into the caller's array, with no intermediate buffer and no look at
    // the code before types is touched.
    return ReadRecord(kKeywordNodeTypeExtended, BusWords({nBus, nNode}), types, static_cast<uint16_t>(4 * count));
}

int16_t CICMFrontSequencer::SetNodeTypeExtended(int16_t nBus, int16_t nNode, int16_t count, const int32_t* types) {
    // The header of bus, node and count takes three words, leaving room for 16380 types. A
    // negative count is caught first because the unsigned sum would wrap.
    if (count < 0 || (count > 0 && !types) || 3 + static_cast<std::size_t>(count) > kMaxBusWords)
        return host::kErrArraySizeOrPointer;
    std::vector<uint8_t> request = BusWords({nBus, nNode, count}, static_cast<std::size_t>(count));
    // The first type goes to word 3, right behind the count.
    PutTail(request, 3, types, count);
    return SendRecord(kKeywordNodeTypeExtended, request);
}

int16_t CICMFrontSequencer::GetRemoteObject(int16_t nBus, int16_t nNode, int16_t nIndex, int16_t nSubIndex,
                                            int16_t nVarType, int32_t* value) {
    // Starting from zero matters because the word is handed out even after a failure: if the read
    // stored nothing, the caller gets 0 rather than stack contents.
    uint8_t reply[4] = {};
    const int16_t code =
        ReadRecord(kKeywordRemoteObject, BusWords({nBus, nNode, nIndex, nSubIndex, nVarType}), reply, sizeof reply);
    // The value is written whatever the code.
    if (value) *value = BusWord(reply, 0);
    return code;
}

int16_t CICMFrontSequencer::SetRemoteObject(int16_t nBus, int16_t nNode, int16_t nIndex, int16_t nSubIndex,
                                            int16_t nVarType, int32_t value) {
    return SendRecord(kKeywordRemoteObject, BusWords({nBus, nNode, nIndex, nSubIndex, nVarType, value}));
}

int16_t CICMFrontSequencer::GetRemoteObjectString(int16_t nBus, int16_t nNode, int16_t nIndex, int16_t nSubIndex,
                                                  char* buffer, int16_t bufferBytes) {
    if (bufferBytes < 0 || (bufferBytes > 0 && !buffer)) return host::kErrArraySizeOrPointer;
    // An int16_t that is not negative fits in uint16_t, so the length cast loses nothing. The text
    // is read straight into the caller's buffer.
    return ReadRecord(kKeywordRemoteText, BusWords({nBus, nNode, nIndex, nSubIndex}), buffer,
                      static_cast<uint16_t>(bufferBytes));
}

int16_t CICMFrontSequencer::SetRemoteObjectString(int16_t nBus, int16_t nNode, int16_t nIndex, int16_t nSubIndex,
                                                  const char* text) {
    // A null text is treated as an empty string: the length word is then 1 and a single NUL
    // follows.
    const std::size_t length = text ? std::strlen(text) : 0;
    // The four indices, the length with its NUL, the characters and NUL, filler to a word.
    const std::size_t words = length / 4 + 6;
    // This test comes before the length is cast to int32_t, so the cast cannot lose bits. The
    // longest text that passes has 65511 characters.
    if (words > kMaxBusWords) return host::kErrDataStringTooLong;
    std::vector<uint8_t> request = BusWords({nBus, nNode, nIndex, nSubIndex, static_cast<int32_t>(length + 1)},
                                         words - 5);
    // The text starts at byte 20, behind five header words. For 5 characters there are 7 words, or
    // 28 bytes: the text fills bytes 20 to 24, the NUL is byte 25 and two filler bytes follow.
    // With 3 characters the text and its NUL fill one word exactly.
    if (length > 0) std::memcpy(request.data() + 20, text, length);
    return SendRecord(kKeywordRemoteText, request);
}

int16_t CICMFrontSequencer::GetRemotePDOIn(int16_t nBus, int32_t cobId, int16_t nBank, int32_t* value) {
    uint8_t reply[4] = {};
    const int16_t code = ReadRecord(kKeywordRemotePDOIn, BusWords({nBus, cobId, nBank}), reply, sizeof reply);
    // The output is left alone when the read fails, in contrast to GetRemoteObject.
    if (code == 0 && value) *value = BusWord(reply, 0);
    return code;
}

int16_t CICMFrontSequencer::DoRemotePDOOut(int16_t nBus, int32_t cobId, int16_t nLength, int32_t bank0,
                                           int32_t bank1) {
    // Both bank words are sent whatever nLength says, and nLength itself is passed on unchecked.
    return SendRecord(kKeywordRemotePDOOut, BusWords({nBus, cobId, nLength, bank0, bank1}));
}

int16_t CICMFrontSequencer::GetMappedDevice(int16_t type, int16_t localChannel, int16_t* bus, int16_t* node,
                                            int16_t* remoteChannel) {
    uint8_t reply[12] = {};
    const int16_t code = ReadRecord(kKeywordMappedDevice, BusWords({type, localChannel}), reply, sizeof reply);
    // The three outputs match the 12 reply bytes, one word each. Adding an output means enlarging
    // the reply too, as StoreHalves does not check its size.
    if (code == 0) StoreHalves(reply, {bus, node, remoteChannel});
    return code;
}

int16_t CICMFrontSequencer::SetMappedDevice(int16_t type, int16_t localChannel, int16_t bus, int16_t node,
                                            int16_t remoteChannel) {
    // The first two words select the mapping as in GetMappedDevice, and the other three follow in
    // the order that method reads them back.
    return SendRecord(kKeywordMappedDevice, BusWords({type, localChannel, bus, node, remoteChannel}));
}

int16_t CICMFrontSequencer::GetMappedRemoteDevice(int16_t nType, int16_t nLocalChannel, int16_t* pnBus,
                                                  int16_t* pnNode, int16_t* pnRemoteNode, int16_t* pnRemoteChannel) {
    uint8_t reply[16] = {};
    const int16_t code = ReadRecord(kKeywordMappedRemoteDevice, BusWords({nType, nLocalChannel}), reply, sizeof reply);
    // This mapping has four reply words: the remote node sits between the node and the remote
    // channel, so the order differs from GetMappedDevice from the third word on.
    if (code == 0) StoreHalves(reply, {pnBus, pnNode, pnRemoteNode, pnRemoteChannel});
    return code;
}

int16_t CICMFrontSequencer::SetMappedRemoteDevice(int16_t nType, int16_t nLocalChannel, int16_t nBus, int16_t nNode,
                                                  int16_t nRemoteNode, int16_t nRemoteChannel) {
    return SendRecord(kKeywordMappedRemoteDevice,
                      BusWords({nType, nLocalChannel, nBus, nNode, nRemoteNode, nRemoteChannel}));
}

int16_t CICMFrontSequencer::GetBusPDOMapConfig(int16_t bus, int16_t node, BOOL in, int16_t peerNode,
                                               int16_t* startSlot, int16_t* endSlot) {
    uint8_t reply[8] = {};
    const int16_t code =
        ReadRecord(kKeywordPDOMapConfig, BusWords({bus, node, SideWord(in), peerNode}), reply, sizeof reply);
    if (code == 0) StoreHalves(reply, {startSlot, endSlot});
    return code;
}

int16_t CICMFrontSequencer::SetBusPDOMapConfig(int16_t bus, int16_t node, BOOL in, int16_t peerNode,
                                               int16_t startSlot, int16_t endSlot) {
    return SendRecord(kKeywordPDOMapConfig, BusWords({bus, node, SideWord(in), peerNode, startSlot, endSlot}));
}

int16_t CICMFrontSequencer::GetBusPDOMapContent(int16_t bus, int16_t node, BOOL in, int16_t peerNode, int16_t slot,
                                                int16_t* count, int16_t maxCount, int32_t* values) {
    // One word goes to the count, so maxCount may be at most 16382.
    if (maxCount < 0 || (maxCount > 0 && !values) || 1 + static_cast<std::size_t>(maxCount) > kMaxBusWords)
        return host::kErrArraySizeOrPointer;
    std::vector<uint8_t> reply(4 * (1 + static_cast<std::size_t>(maxCount)));
    const int16_t code = ReadRecord(kKeywordPDOMapContent, BusWords({bus, node, SideWord(in), peerNode, slot}),
                                    reply.data(), static_cast<uint16_t>(reply.size()));
    if (code != 0) return code;
    const int32_t n = BusWord(reply.data(), 0);
    // The claim is checked before anything is stored, so on this error both count and values keep
    // their old contents. Passing the check also means the cast of n to int16_t is exact and the
    // loop stays within the reply.
    if (n < 0 || n > maxCount) return host::kErrArraySizeOrPointer;
    if (count) *count = static_cast<int16_t>(n);
    for (int32_t i = 0; i < n; ++i) values[i] = BusWord(reply.data(), 1 + static_cast<std::size_t>(i));
    return code;
}

int16_t CICMFrontSequencer::SetBusPDOMapContent(int16_t bus, int16_t node, BOOL in, int16_t peerNode, int16_t slot,
                                                int16_t count, const int32_t* values) {
    // Six header words come before the values, which leaves room for 16377 of them.
    if (count < 0 || (count > 0 && !values) || 6 + static_cast<std::size_t>(count) > kMaxBusWords)
        return host::kErrArraySizeOrPointer;
    std::vector<uint8_t> request =
        BusWords({bus, node, SideWord(in), peerNode, slot, count}, static_cast<std::size_t>(count));
    // The start word must stay equal to the number of words in the braces above; a mismatch would
    // overwrite the header or run past the end.
    PutTail(request, 6, values, count);
    return SendRecord(kKeywordPDOMapContent, request);
}

int16_t CICMFrontSequencer::GetBusMuxCycleConfig(int16_t bus, int16_t node, int16_t* ratio, int16_t* count,
                                                 int16_t maxCount, int16_t* nodes) {
    // The ratio and the count take the first two words, so up to 16381 nodes can be asked for.
    if (maxCount < 0 || (maxCount > 0 && !nodes) || 2 + static_cast<std::size_t>(maxCount) > kMaxBusWords)
        return host::kErrArraySizeOrPointer;
    std::vector<uint8_t> reply(4 * (2 + static_cast<std::size_t>(maxCount)));
    const int16_t code =
        ReadRecord(kKeywordMuxCycleConfig, BusWords({bus, node}), reply.data(), static_cast<uint16_t>(reply.size()));
    if (code != 0) return code;
    // The ratio is written before the count is checked.
    if (ratio) *ratio = static_cast<int16_t>(BusWord(reply.data(), 0));
    const int32_t n = BusWord(reply.data(), 1);
    if (n < 0 || n > maxCount) return host::kErrArraySizeOrPointer;
    for (int32_t i = 0; i < n; ++i) nodes[i] = static_cast<int16_t>(BusWord(reply.data(), 2 + static_cast<std::size_t>(i)));
    // The count is stored last, so it changes when the whole list has been accepted and copied.
    if (count) *count = static_cast<int16_t>(n);
    return code;
}

int16_t CICMFrontSequencer::SetBusMuxCycleConfig(int16_t bus, int16_t node, int16_t ratio, int16_t count,
                                                 const int16_t* nodes) {
    if (count < 0 || (count > 0 && !nodes) || 4 + static_cast<std::size_t>(count) > kMaxBusWords)
        return host::kErrArraySizeOrPointer;
    std::vector<uint8_t> request = BusWords({bus, node, ratio, count}, static_cast<std::size_t>(count));
    // The nodes are 16-bit numbers on the caller's side but travel as one word each, starting at
    // word 4.
    PutTail(request, 4, nodes, count);
    return SendRecord(kKeywordMuxCycleConfig, request);
}

// The controller holds the cycle period in microseconds; callers see cycles per second. A period or
// rate that has no rate or period in 1 to 32767 is refused rather than sent or truncated.
int16_t CICMFrontSequencer::GetBusCycleRate(int16_t nBus, int16_t* rate) {
    int32_t period = 0;
    const int16_t code = GetParam(kKeywordBusCycle, nBus, CLongParam(&period));
    if (code != 0) return code;
    // This keeps zero away from the division in MillionOver.
    if (period <= 0) return host::kErrDataOutOfRange;
    const int64_t cycles = MillionOver(period);
    // Very short periods give a rate that int16_t cannot hold: 30 microseconds would be 33333
    // cycles per second and is refused, while 31 gives 32258 and passes.
    if (cycles > kMaxRate) return host::kErrDataOutOfRange;
    if (rate) *rate = static_cast<int16_t>(cycles);
    return code;
}

int16_t CICMFrontSequencer::SetBusCycleRate(int16_t nBus, int16_t rate) {
    if (rate <= 0) return host::kErrDataOutOfRange;
    // Periods are whole microseconds, so a rate may read back slightly changed: 3000 is sent as
    // 333, which GetBusCycleRate turns into 3003. The results range from 31 for a rate of 32767 to
    // 1000000 for a rate of 1, so the cast is exact.
    return SetParam(kKeywordBusCycle, nBus, static_cast<int32_t>(MillionOver(rate)));
}

int16_t CICMFrontSequencer::GetCaptureModeParameterObject(int16_t nChannel, int16_t* pnBus, int16_t* pnNode,
                                                          int16_t* pnIndex, int16_t* pnSubIndex, int16_t* pnType) {
    uint8_t reply[20] = {};
    const int16_t code = ReadRecord(kKeywordCaptureParameterObject, BusWords({nChannel}), reply, sizeof reply);
    // The channel is part of the request and is not repeated in the reply, so the first of the
    // five words is already the bus.
    if (code == 0) StoreHalves(reply, {pnBus, pnNode, pnIndex, pnSubIndex, pnType});
    return code;
}

int16_t CICMFrontSequencer::SetCaptureModeParameterObject(int16_t nChannel, int16_t nBus, int16_t nNode,
                                                          int16_t nIndex, int16_t nSubIndex, int16_t nType) {
    // The five words after the channel keep the order in which the get method stores them.
    return SendRecord(kKeywordCaptureParameterObject, BusWords({nChannel, nBus, nNode, nIndex, nSubIndex, nType}));
}

int16_t CICMFrontSequencer::GetMACAddress(uint8_t* address) {
    uint8_t reply[4 * kMACBytes] = {};
    const int16_t code = ReadRecord(kKeywordMACAddress, {}, reply, sizeof reply);
    // Each address byte travels in a word of its own, so the six bytes are taken from reply
    // offsets 0, 4, 8, 12, 16 and 20.
    if (code == 0 && address)
        for (int i = 0; i < kMACBytes; ++i) address[i] = reply[4 * i];
    return code;
}

int16_t CICMFrontSequencer::SetMACAddress(const uint8_t* address) {
    if (!address) return host::kErrArraySizeOrPointer;
    // The three bytes after each address byte stay zero, matching the spacing GetMACAddress reads.
    std::vector<uint8_t> request(4 * kMACBytes, 0);
    for (int i = 0; i < kMACBytes; ++i) request[4 * static_cast<std::size_t>(i)] = address[i];
    return SendRecord(kKeywordMACAddress, request);
}

int16_t CICMFrontSequencer::mmSetBiDirectionalMotor(int16_t nNode, int16_t nMotor, int16_t nDirection,
                                                    int32_t lOnTime, BOOL bEnable) {
    // The on-time is a full 32-bit word, and bEnable is sent as the caller gave it rather than
    // reduced to 0 or 1.
    return SendRecord(kKeywordBiDirectionalMotor, BusWords({nNode, nMotor, nDirection, lOnTime, bEnable}));
}

int16_t CICMFrontSequencer::mmSetUniDirectionalMotor(int16_t nNode, int16_t nMotor, int16_t nDirection,
                                                     int32_t lOnTime, BOOL bEnable) {
    // The words are the same as for the bidirectional motor; the keyword alone tells the two
    // commands apart.
    return SendRecord(kKeywordUniDirectionalMotor, BusWords({nNode, nMotor, nDirection, lOnTime, bEnable}));
}

int16_t CICMFrontSequencer::mmSetMotorPair(int16_t nNode, int16_t nMotor, int16_t nDirection, int32_t lMotor1OnTime,
                                           int32_t lMotor2OnTime, BOOL bEnable) {
    // The second on-time comes before the enable word, so the enable is the sixth word here and
    // the fifth in the two single-motor commands.
    return SendRecord(kKeywordMotorPair, BusWords({nNode, nMotor, nDirection, lMotor1OnTime, lMotor2OnTime, bEnable}));
}

int16_t CICMFrontSequencer::GetCaptureInfo(int16_t* numberOfPoints, int16_t* firstElement) {
    // The zeroed reply gives both outputs a defined value of 0 when a failed read stores nothing.
    uint8_t reply[8] = {};
    const int16_t code = ReadRecord(kKeywordCaptureInfo, {}, reply, sizeof reply);
    // Both are written whatever the code.
    StoreHalves(reply, {numberOfPoints, firstElement});
    return code;
}

}  // namespace vm::vorn
