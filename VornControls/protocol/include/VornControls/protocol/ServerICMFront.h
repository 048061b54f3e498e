#pragma once
#include <cstdint>

#include "VornControls/protocol/GetParam.h"
#include "VornControls/protocol/ServerICM.h"

namespace vm::vorn {

// Base of the front sequencer of the classic controllers: the request builders through which
// nearly every operation becomes one ICM request, and the two transactions they use. Each builder
// fills a header on the stack, runs it and returns the transaction's code unchanged. Word arguments
// travel as 32-bit little-endian words; 16-bit arguments are sign-extended.
class CServerICMFront : public CICMSequencer {
public:
    explicit CServerICMFront(std::unique_ptr<CICMRouter> router);

    // One ICM request, directly or into an open command batch.
    virtual int16_t Transact(ICMFrontStruct* header, uint8_t bBroadcast) = 0;
    // Transact repeated while the controller answers 59. Not available in this base.
    virtual int16_t TransactWithRetry(ICMFrontStruct* header, uint8_t bBroadcast);

    int16_t GetAAABuild(int32_t* build) override;
    int16_t DoProcessorReset(int16_t param) override;
    int16_t GetKeyword369(int32_t* value) override;
    int16_t GetKeyword488(int16_t* value) override;
    int16_t GetNode(int16_t* node) override;

    // Reads of one reply word through a store. The store is called whatever the result; on a
    // nonzero result the value it writes is meaningless.
    int16_t GetParamNoIndex(KeywordId keywordId, const CGetParam& store);
    int16_t GetParam(KeywordId keywordId, int32_t index, const CGetParam& store);
    int16_t GetParam2D(KeywordId keywordId, int32_t index1, int32_t index2, const CGetParam& store);
    int16_t GetParam3D(KeywordId keywordId, int32_t index1, int32_t index2, int32_t index3, const CGetParam& store);

    // Writes of one value word after the index words.
    int16_t SetParamNoIndex(KeywordId keywordId, int32_t value);
    int16_t SetParam(KeywordId keywordId, int32_t index, int32_t value);
    int16_t SetParam2D(KeywordId keywordId, int32_t index1, int32_t index2, int32_t value);
    int16_t SetParam3D(KeywordId keywordId, int32_t index1, int32_t index2, int32_t index3, int32_t value);
    int16_t SetParamNoIndexBroadcast(KeywordId keywordId, int32_t value);
    int16_t SetParamWithRetry(KeywordId keywordId, int16_t index, int32_t value);

    // Reads of byteCount reply bytes into the caller's buffer; a negative count answers 1066.
    int16_t GetBufferNoIndex(KeywordId keywordId, void* buffer, int16_t byteCount);
    int16_t GetBuffer(KeywordId keywordId, int32_t index, void* buffer, int16_t byteCount);
    int16_t GetBuffer2D(KeywordId keywordId, int32_t index1, int32_t index2, void* buffer, int16_t byteCount);

    // Text writes: {character count with the NUL, the characters, NUL, zero filler to the next
    // word}, after the index word for SetParamString. A null text is sent as an empty one; a text
    // too long for one request answers 1065.
    int16_t SetString(KeywordId keywordId, const char* text);
    int16_t SetParamString(KeywordId keywordId, int32_t index, const char* text);

    // Commands: no request words, or one value word.
    int16_t SendCommand(KeywordId keywordId, uint8_t noResponse);
    int16_t SendCommandValue(KeywordId keywordId, int32_t value, uint8_t noResponse);

    // Writes {count, each value sign-extended}; at most 12 values: a longer list or a negative
    // count answers 1066 and sends nothing.
    int16_t SetShortList(KeywordId keywordId, int16_t count, const int16_t* values);

    // Reads a list {count, values} of up to maxCount values after sending {index}. On 0 the
    // controller's count goes to *count and at most maxCount values to values.
    int16_t GetList(KeywordId keywordId, int32_t index, int16_t maxCount, int16_t* count, int32_t* values);

    // The most values SetShortList takes.
    static constexpr int kMaxShortList = 12;

protected:
    int16_t ReadWord(KeywordId keywordId, const uint32_t* indexWords, int indexCount, const CGetParam& store);
    int16_t WriteWords(KeywordId keywordId, const uint32_t* words, int count, uint8_t noResponse,
                       uint8_t bBroadcast, bool withRetry);
    int16_t ReadBuffer(KeywordId keywordId, const uint32_t* indexWords, int indexCount, void* buffer,
                       int16_t byteCount);
    int16_t WriteText(KeywordId keywordId, const int32_t* index, const char* text);
};

}  // namespace vm::vorn
