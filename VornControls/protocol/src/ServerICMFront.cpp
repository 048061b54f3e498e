#include "VornControls/protocol/ServerICMFront.h"

#include <algorithm>
#include <cstring>

#include "VornControls/protocol/ICMRouter.h"
#include "VornControls/protocol/IcmWords.h"
#include "common/host/DynamicScopeBuffer.h"
#include "common/host/HostErrors.h"

namespace vm::vorn {

namespace detail {
// Index words and a value: at most four words on the stack.
constexpr int kMaxStackWords = 4;
}  // namespace detail

CServerICMFront::CServerICMFront(std::unique_ptr<CICMRouter> router) : CICMSequencer(std::move(router)) {}

int16_t CServerICMFront::TransactWithRetry(ICMFrontStruct*, uint8_t) { return host::kErrNotAvailableOnPlatform; }

int16_t CServerICMFront::ReadWord(KeywordId keywordId, const uint32_t* indexWords, int indexCount,
                                  const CGetParam& store) {
    uint8_t request[detail::kMaxStackWords * 4];
    for (int i = 0; i < indexCount; ++i) PutWordLE(request + 4 * i, indexWords[i]);
    uint8_t reply[4] = {};

    ICMFrontStruct header;
    header.nKeywordId = keywordId;
    header.nRequestBytes = static_cast<uint16_t>(4 * indexCount);
    if (indexCount > 0) header.pRequest = request;
    header.nReplyBytes = 4;
    header.pReply = reply;
    const int16_t result = Transact(&header, 0);
    store.Store(reply);
    return result;
}

int16_t CServerICMFront::WriteWords(KeywordId keywordId, const uint32_t* words, int count, uint8_t noResponse,
                                    uint8_t bBroadcast, bool withRetry) {
    uint8_t request[detail::kMaxStackWords * 4];
    for (int i = 0; i < count; ++i) PutWordLE(request + 4 * i, words[i]);

    ICMFrontStruct header;
    header.nKeywordId = keywordId;
    header.bWrite = 1;
    header.bNoResponse = noResponse;
    header.nRequestBytes = static_cast<uint16_t>(4 * count);
    if (count > 0) header.pRequest = request;
    return withRetry ? TransactWithRetry(&header, bBroadcast) : Transact(&header, bBroadcast);
}

int16_t CServerICMFront::ReadBuffer(KeywordId keywordId, const uint32_t* indexWords, int indexCount, void* buffer,
                                    int16_t byteCount) {
    if (byteCount < 0 || (byteCount > 0 && !buffer)) return host::kErrArraySizeOrPointer;
    uint8_t request[detail::kMaxStackWords * 4];
    for (int i = 0; i < indexCount; ++i) PutWordLE(request + 4 * i, indexWords[i]);

    ICMFrontStruct header;
    header.nKeywordId = keywordId;
    header.nRequestBytes = static_cast<uint16_t>(4 * indexCount);
    if (indexCount > 0) header.pRequest = request;
    header.nReplyBytes = static_cast<uint16_t>(byteCount);
    if (byteCount > 0) header.pReply = buffer;
    return Transact(&header, 0);
}

int16_t CServerICMFront::WriteText(KeywordId keywordId, const int32_t* index, const char* text) {
    if (!text) text = "";
    const std::size_t n = std::strlen(text);
    const std::size_t indexWords = index ? 1 : 0;
    // Index word, count word, then the characters with their NUL padded to a word boundary.
    const std::size_t words = indexWords + 1 + n / 4 + 1;
    if (words * 4 > 0xFFFF) return host::kErrDataStringTooLong;

    host::DynamicScopeBuffer<uint8_t> request(static_cast<uint32_t>(words * 4));
    std::memset(request.GetData(), 0, request.GetCount());
    uint8_t* p = request.GetData();
    if (index) {
        PutWordLE(p, static_cast<uint32_t>(*index));
        p += 4;
    }
    PutWordLE(p, static_cast<uint32_t>(n + 1));
    std::memcpy(p + 4, text, n);

    ICMFrontStruct header;
    header.nKeywordId = keywordId;
    header.bWrite = 1;
    header.nRequestBytes = static_cast<uint16_t>(request.GetCount());
    header.pRequest = request.GetData();
    return Transact(&header, 0);
}

int16_t CServerICMFront::GetParamNoIndex(KeywordId keywordId, const CGetParam& store) {
    return ReadWord(keywordId, nullptr, 0, store);
}

int16_t CServerICMFront::GetParam(KeywordId keywordId, int32_t index, const CGetParam& store) {
    const uint32_t words[] = {static_cast<uint32_t>(index)};
    return ReadWord(keywordId, words, 1, store);
}

int16_t CServerICMFront::GetParam2D(KeywordId keywordId, int32_t index1, int32_t index2, const CGetParam& store) {
    const uint32_t words[] = {static_cast<uint32_t>(index1), static_cast<uint32_t>(index2)};
    return ReadWord(keywordId, words, 2, store);
}

int16_t CServerICMFront::GetParam3D(KeywordId keywordId, int32_t index1, int32_t index2, int32_t index3,
                                    const CGetParam& store) {
    const uint32_t words[] = {static_cast<uint32_t>(index1), static_cast<uint32_t>(index2),
                              static_cast<uint32_t>(index3)};
    return ReadWord(keywordId, words, 3, store);
}

int16_t CServerICMFront::SetParamNoIndex(KeywordId keywordId, int32_t value) {
    const uint32_t words[] = {static_cast<uint32_t>(value)};
    return WriteWords(keywordId, words, 1, 0, 0, false);
}

int16_t CServerICMFront::SetParam(KeywordId keywordId, int32_t index, int32_t value) {
    const uint32_t words[] = {static_cast<uint32_t>(index), static_cast<uint32_t>(value)};
    return WriteWords(keywordId, words, 2, 0, 0, false);
}

int16_t CServerICMFront::SetParam2D(KeywordId keywordId, int32_t index1, int32_t index2, int32_t value) {
    const uint32_t words[] = {static_cast<uint32_t>(index1), static_cast<uint32_t>(index2),
                              static_cast<uint32_t>(value)};
    return WriteWords(keywordId, words, 3, 0, 0, false);
}

int16_t CServerICMFront::SetParam3D(KeywordId keywordId, int32_t index1, int32_t index2, int32_t index3,
                                    int32_t value) {
    const uint32_t words[] = {static_cast<uint32_t>(index1), static_cast<uint32_t>(index2),
                              static_cast<uint32_t>(index3), static_cast<uint32_t>(value)};
    return WriteWords(keywordId, words, 4, 0, 0, false);
}

int16_t CServerICMFront::SetParamNoIndexBroadcast(KeywordId keywordId, int32_t value) {
    const uint32_t words[] = {static_cast<uint32_t>(value)};
    return WriteWords(keywordId, words, 1, 0, 1, false);
}

int16_t CServerICMFront::SetParamWithRetry(KeywordId keywordId, int16_t index, int32_t value) {
    const uint32_t words[] = {SignExtend16(index), static_cast<uint32_t>(value)};
    return WriteWords(keywordId, words, 2, 0, 0, true);
}

int16_t CServerICMFront::GetBufferNoIndex(KeywordId keywordId, void* buffer, int16_t byteCount) {
    return ReadBuffer(keywordId, nullptr, 0, buffer, byteCount);
}

int16_t CServerICMFront::GetBuffer(KeywordId keywordId, int32_t index, void* buffer, int16_t byteCount) {
    const uint32_t words[] = {static_cast<uint32_t>(index)};
    return ReadBuffer(keywordId, words, 1, buffer, byteCount);
}

int16_t CServerICMFront::GetBuffer2D(KeywordId keywordId, int32_t index1, int32_t index2, void* buffer,
                                     int16_t byteCount) {
    const uint32_t words[] = {static_cast<uint32_t>(index1), static_cast<uint32_t>(index2)};
    return ReadBuffer(keywordId, words, 2, buffer, byteCount);
}

int16_t CServerICMFront::SetString(KeywordId keywordId, const char* text) {
    return WriteText(keywordId, nullptr, text);
}

int16_t CServerICMFront::SetParamString(KeywordId keywordId, int32_t index, const char* text) {
    return WriteText(keywordId, &index, text);
}

int16_t CServerICMFront::SendCommand(KeywordId keywordId, uint8_t noResponse) {
    return WriteWords(keywordId, nullptr, 0, noResponse, 0, false);
}

int16_t CServerICMFront::SendCommandValue(KeywordId keywordId, int32_t value, uint8_t noResponse) {
    const uint32_t words[] = {static_cast<uint32_t>(value)};
    return WriteWords(keywordId, words, 1, noResponse, 0, false);
}

int16_t CServerICMFront::SetShortList(KeywordId keywordId, int16_t count, const int16_t* values) {
    if (count < 0 || count > kMaxShortList || (count > 0 && !values)) return host::kErrArraySizeOrPointer;
    uint8_t request[(kMaxShortList + 1) * 4];
    PutWordLE(request, static_cast<uint32_t>(count));
    for (int i = 0; i < count; ++i) PutWordLE(request + 4 * (i + 1), SignExtend16(values[i]));

    ICMFrontStruct header;
    header.nKeywordId = keywordId;
    header.bWrite = 1;
    header.nRequestBytes = static_cast<uint16_t>(4 * count + 4);
    header.pRequest = request;
    return Transact(&header, 0);
}

int16_t CServerICMFront::GetList(KeywordId keywordId, int32_t index, int16_t maxCount, int16_t* count,
                                 int32_t* values) {
    // The reply capacity must fit the header's 16-bit byte count.
    constexpr int kMaxListCount = 0xFFFF / 4 - 1;
    if (maxCount < 0 || maxCount > kMaxListCount || !count || (maxCount > 0 && !values)) {
        return host::kErrArraySizeOrPointer;
    }
    const uint32_t replyWords = static_cast<uint32_t>(maxCount) + 1;
    host::DynamicScopeBuffer<uint8_t> reply(replyWords * 4);
    std::memset(reply.GetData(), 0, reply.GetCount());
    uint8_t request[4];
    PutWordLE(request, static_cast<uint32_t>(index));

    ICMFrontStruct header;
    header.nKeywordId = keywordId;
    header.nRequestBytes = 4;
    header.pRequest = request;
    header.nReplyBytes = static_cast<uint16_t>(reply.GetCount());
    header.pReply = reply.GetData();
    const int16_t result = Transact(&header, 0);
    if (result == 0) {
        const int32_t reported = static_cast<int32_t>(GetWordLE(reply.GetData()));
        *count = static_cast<int16_t>(reported);
        const int32_t copy = std::clamp<int32_t>(reported, 0, maxCount);
        for (int32_t i = 0; i < copy; ++i) values[i] = static_cast<int32_t>(GetWordLE(reply.GetData() + 4 * (i + 1)));
    }
    return result;
}

int16_t CServerICMFront::GetAAABuild(int32_t* build) { return GetParamNoIndex(kKeywordAAABuild, CLongParam(build)); }

int16_t CServerICMFront::DoProcessorReset(int16_t param) {
    return SendCommandValue(kKeywordProcessorReset, static_cast<int32_t>(param), 1);
}

int16_t CServerICMFront::GetKeyword369(int32_t* value) { return GetParamNoIndex(kKeyword369, CLongParam(value)); }

int16_t CServerICMFront::GetKeyword488(int16_t* value) { return GetParamNoIndex(kKeyword488, CShortParam(value)); }

int16_t CServerICMFront::GetNode(int16_t* node) { return GetParamNoIndex(kKeywordNode, CShortParam(node)); }

}  // namespace vm::vorn
