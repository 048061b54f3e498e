#pragma once
#include <cstdint>

#include "v5VXLServer/links/ServerAbstract.h"

namespace vm::vorn {
class CGetParam;
}

namespace vm::vxl {

// ICM front end: the request builders through which the link makes its own requests, each filling
// a request header on the stack and answering the transaction's code, and the five operations that
// are single ICM requests. Request and reply words are 32-bit little-endian.
class CServerICMFront : public CServerICM {
public:
    ~CServerICMFront() override = default;

    int16_t getFirmwareBuildNumber(int32_t* build) override;     // keyword 0
    int16_t getICMChannel(int16_t* channel) override;            // keyword 488
    int16_t getControllerNodeNumber(int16_t* node) override;     // keyword 353
    int16_t getPlatform(int32_t* platform) override;             // keyword 369
    int16_t doProcessorReset(int16_t parameter) override;        // keyword 383, no reply

    // The transaction repeated while the controller answers "Move buffer full"; no link offers it.
    virtual int16_t transmitICMCommandWithRetry(ICMFrontStruct* request, int32_t broadcast);

    // Writes.
    int16_t sendCommand(uint16_t keyword, uint8_t noReply);
    int16_t setValue(uint16_t keyword, int32_t value);
    int16_t setValueNoReply(uint16_t keyword, int32_t value, uint8_t noReply);
    int16_t setValueBroadcast(uint16_t keyword, int32_t value);
    int16_t setIndexedValue(uint16_t keyword, int16_t index, int32_t value);
    int16_t setTwoValues(uint16_t keyword, int32_t v0, int32_t v1);
    int16_t setThreeValues(uint16_t keyword, int32_t v0, int32_t v1, int32_t v2);
    int16_t setFourValues(uint16_t keyword, int32_t v0, int32_t v1, int32_t v2, int32_t v3);
    // {count, each value widened}; a negative count or one too long for a request answers 1066.
    int16_t setList(uint16_t keyword, int16_t count, const int16_t* values);
    // {length + 1, the text with its NUL, zero filler to the next word}; a null text is sent empty,
    // a text too long for a request answers 1065.
    int16_t setString(uint16_t keyword, const char* text);
    int16_t setIndexedString(uint16_t keyword, int32_t index, const char* text);

    // Reads into the caller's buffer of replyBytes bytes (negative: 1066).
    int16_t getBuffer(uint16_t keyword, void* reply, int16_t replyBytes);
    int16_t getBuffer(uint16_t keyword, int32_t w0, void* reply, int16_t replyBytes);
    int16_t getBuffer(uint16_t keyword, int32_t w0, int32_t w1, void* reply, int16_t replyBytes);

    // Reads of one reply word through a converter, after 0 to 3 index words. The converter is
    // called whatever the answer; after a failure the value it stores means nothing.
    int16_t getParam(uint16_t keyword, const vorn::CGetParam& store);
    int16_t getParam(uint16_t keyword, const vorn::CGetParam& store, int32_t i0);
    int16_t getParam(uint16_t keyword, const vorn::CGetParam& store, int32_t i0, int32_t i1);
    int16_t getParam(uint16_t keyword, const vorn::CGetParam& store, int32_t i0, int32_t i1, int32_t i2);

    // Reads {count, values} with room for maxCount values; on 0 the controller's count goes to
    // *count and min(count, maxCount) values to values. A negative maximum answers 1066.
    int16_t getList(uint16_t keyword, int16_t maxCount, int16_t* count, int32_t* values);

protected:
    int16_t writeWords(uint16_t keyword, const uint32_t* words, int count, uint8_t noReply, int32_t broadcast,
                       bool withRetry);
    int16_t readBuffer(uint16_t keyword, const uint32_t* words, int count, void* reply, int16_t replyBytes);
    int16_t readWord(uint16_t keyword, const uint32_t* words, int count, const vorn::CGetParam& store);
    int16_t writeText(uint16_t keyword, const int32_t* index, const char* text);
};

}  // namespace vm::vxl
