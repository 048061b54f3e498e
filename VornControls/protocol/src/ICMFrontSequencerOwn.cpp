// Generic operations of the front sequencer that differ a little from their form: a keyword chosen
// by an argument, a one-byte boolean, an argument that is not sent, or a signature of their own.
#include <cmath>
#include <cstring>

#include "VornControls/protocol/ICMFrontSequencer.h"
#include "VornControls/protocol/IcmWords.h"
#include "common/host/HostErrors.h"

namespace vm::vorn {

namespace detail {

// Maps each call onto one of the sequencer's generic parameter, buffer or list operations, after
// settling what the generic form cannot express. A direction flag or a selector picks the keyword,
// flags are reduced to 0 or 1, and an axis the controller has no use for is dropped. An unknown
// selector is answered here with kErrNotAvailableOnPlatform and nothing is sent. Otherwise the
// code of the underlying operation is returned unchanged.
constexpr KeywordId kKeywordBusProcessDataOut = 688;
constexpr KeywordId kKeywordBusProcessDataIn = 718;
constexpr KeywordId kKeywordBusProcessDataParameterOut = 689;
constexpr KeywordId kKeywordBusProcessDataParameterIn = 719;
constexpr KeywordId kKeywordSentinelSource1 = 1019;
constexpr KeywordId kKeywordSentinelSource2 = 1163;
constexpr KeywordId kKeywordSentinelSourceParameter1 = 1020;
constexpr KeywordId kKeywordSentinelSourceParameter2 = 1164;
constexpr KeywordId kKeywordCaptureProgress = 903;
constexpr KeywordId kKeywordCaptureTriggerAbsolute = 898;
constexpr KeywordId kKeywordPositionControlLooptime = 527;
constexpr KeywordId kKeywordProductSerialNumber = 809;
constexpr KeywordId kKeywordStaticInfo = 628;
constexpr KeywordId kKeywordBlend = 742;

// The serial-number reply: a length word and the characters.
constexpr int16_t kProductSerialNumberReplyBytes = 65;

// Selector 1 or 2 picks the first or the second keyword; 0 for any other selector.
constexpr KeywordId SentinelKeyword(int16_t selector, KeywordId first, KeywordId second) {
    // Zero can stand for "no match" because none of the keywords passed in is 0. Each caller must
    // test for it before sending.
    return selector == 1 ? first : selector == 2 ? second : KeywordId{0};
}

}  // namespace detail

int16_t CICMFrontSequencer::GetBusProcessData(int16_t nBus, BOOL bIn, int16_t nChannel, int16_t* value) {
    // Any non-zero bIn selects the input keyword, so the flag need not be exactly TRUE. The setter
    // below has to choose the same way, or a value written would be read back from the other
    // direction.
    const KeywordId keyword = bIn == 0 ? detail::kKeywordBusProcessDataOut : detail::kKeywordBusProcessDataIn;
    return GetParam2D(keyword, nBus, nChannel, CShortParam(value));
}

int16_t CICMFrontSequencer::SetBusProcessData(int16_t nBus, BOOL bIn, int16_t nChannel, int16_t value) {
    const KeywordId keyword = bIn == 0 ? detail::kKeywordBusProcessDataOut : detail::kKeywordBusProcessDataIn;
    return SetParam2D(keyword, nBus, nChannel, value);
}

int16_t CICMFrontSequencer::GetBusProcessDataParameter(int16_t nBus, BOOL bIn, int16_t nChannel, int16_t* value) {
    // The parameter has its own pair of keywords, 689 and 719, each one above the process data
    // keyword for the same direction.
    const KeywordId keyword =
        bIn == 0 ? detail::kKeywordBusProcessDataParameterOut : detail::kKeywordBusProcessDataParameterIn;
    return GetParam2D(keyword, nBus, nChannel, CShortParam(value));
}

int16_t CICMFrontSequencer::SetBusProcessDataParameter(int16_t nBus, BOOL bIn, int16_t nChannel, int16_t value) {
    const KeywordId keyword =
        bIn == 0 ? detail::kKeywordBusProcessDataParameterOut : detail::kKeywordBusProcessDataParameterIn;
    return SetParam2D(keyword, nBus, nChannel, value);
}

int16_t CICMFrontSequencer::GetSentinelSource(int16_t nSentinelChannel, int16_t nSelector, int16_t* value) {
    const KeywordId keyword =
        detail::SentinelKeyword(nSelector, detail::kKeywordSentinelSource1, detail::kKeywordSentinelSource2);
    // For example, selector 2 gives keyword 1163 and goes on, while selector 3 gives 0 and returns
    // here with *value untouched.
    if (keyword == 0) return host::kErrNotAvailableOnPlatform;
    return GetParam(keyword, nSentinelChannel, CShortParam(value));
}

int16_t CICMFrontSequencer::SetSentinelSource(int16_t nSentinelChannel, int16_t nSelector, int16_t value) {
    const KeywordId keyword =
        detail::SentinelKeyword(nSelector, detail::kKeywordSentinelSource1, detail::kKeywordSentinelSource2);
    // The selector is not part of the request; it only decides the keyword. Without this test a
    // bad selector would send keyword 0.
    if (keyword == 0) return host::kErrNotAvailableOnPlatform;
    return SetParam(keyword, nSentinelChannel, value);
}

int16_t CICMFrontSequencer::GetSentinelSourceParameter(int16_t nSentinelChannel, int16_t nSelector, int16_t* value) {
    const KeywordId keyword = detail::SentinelKeyword(nSelector, detail::kKeywordSentinelSourceParameter1,
                                                      detail::kKeywordSentinelSourceParameter2);
    // Source and parameter use different keywords for the same selector: selector 1 means 1019 for
    // the source and 1020 for its parameter.
    if (keyword == 0) return host::kErrNotAvailableOnPlatform;
    return GetParam(keyword, nSentinelChannel, CShortParam(value));
}

int16_t CICMFrontSequencer::SetSentinelSourceParameter(int16_t nSentinelChannel, int16_t nSelector, int16_t value) {
    const KeywordId keyword = detail::SentinelKeyword(nSelector, detail::kKeywordSentinelSourceParameter1,
                                                      detail::kKeywordSentinelSourceParameter2);
    if (keyword == 0) return host::kErrNotAvailableOnPlatform;
    return SetParam(keyword, nSentinelChannel, value);
}

int16_t CICMFrontSequencer::GetCaptureProgress(uint8_t postTrigger, int16_t* value) {
    // The flag goes out as the index of the request, so it is reduced to 0 or 1; a postTrigger of
    // 5 asks for index 1.
    return GetParam(detail::kKeywordCaptureProgress, postTrigger != 0 ? 1 : 0, CShortParam(value));
}

int16_t CICMFrontSequencer::GetCaptureTriggerAbsolute(int16_t nTrigger, uint8_t* value) {
    // The value is read as a full 32-bit word into a local, since the caller offers only one byte.
    int32_t word = 0;
    const int16_t result = GetParam(detail::kKeywordCaptureTriggerAbsolute, nTrigger, CLongParam(&word));
    // Written whatever the result; word starts at 0, so if the call stores nothing the caller sees
    // 0.
    if (value) *value = word != 0 ? 1 : 0;
    return result;
}

int16_t CICMFrontSequencer::SetCaptureTriggerAbsolute(int16_t nTrigger, uint8_t flag) {
    // Sends exactly 0 or 1, matching what the getter returns.
    return SetParam(detail::kKeywordCaptureTriggerAbsolute, nTrigger, flag != 0 ? 1 : 0);
}

// The controller keeps one position-control loop time: the axis is not sent.
int16_t CICMFrontSequencer::GetPositionControlLooptime(int16_t, int16_t* value) {
    return GetParamNoIndex(detail::kKeywordPositionControlLooptime, CShortParam(value));
}

int16_t CICMFrontSequencer::SetPositionControlLooptime(int16_t, int16_t value) {
    // The axis is ignored here as well, so a value set through one axis is the value read through
    // every other.
    return SetParamNoIndex(detail::kKeywordPositionControlLooptime, value);
}

int16_t CICMFrontSequencer::GetProductSerialNumber(char*, void* reply) {
    // The first argument is unused. The reply is delivered as it arrives, with its length word in
    // front, so the caller's buffer needs room for 65 bytes and the caller separates length and
    // text.
    return GetBufferNoIndex(detail::kKeywordProductSerialNumber, reply, detail::kProductSerialNumberReplyBytes);
}

int16_t CICMFrontSequencer::GetStaticInfo(int32_t handle, int16_t bufferBytes, void* buffer) {
    // The handle takes the place of the index. The size comes before the buffer in this signature
    // but after it in GetBuffer.
    return GetBuffer(detail::kKeywordStaticInfo, handle, buffer, bufferBytes);
}

int16_t CICMFrontSequencer::Blend(int16_t nAxis) {
    // The list operation takes an array, so the single axis is sent as a list of length 1.
    const int16_t axes[1] = {nAxis};
    return SetShortList(detail::kKeywordBlend, 1, axes);
}

// Drive data travels as a float through the drive-data operations, which this sequencer lacks.
int16_t CICMFrontSequencer::GetDriveData(int16_t nTransaction, int16_t* value) {
    float data = 0.0f;
    const int16_t result = GetDriveDataValue(nTransaction, 0, &data);
    // The fraction is cut off towards zero: 2.7 becomes 2 and -2.7 becomes -2. On failure the
    // caller's value stays as it was, unlike in GetCaptureTriggerAbsolute.
    if (result == 0 && value) *value = static_cast<int16_t>(std::trunc(data));
    return result;
}

int16_t CICMFrontSequencer::SetDriveData(int16_t nTransaction, int16_t value) {
    // A float represents every int16_t exactly, so nothing is lost on the way out. The constant 0
    // is the last argument here but the middle one in GetDriveDataValue.
    return SetDriveDataValue(nTransaction, static_cast<float>(value), 0);
}

}  // namespace vm::vorn
