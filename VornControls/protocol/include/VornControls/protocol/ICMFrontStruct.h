#pragma once
#include <cstddef>
#include <cstdint>

namespace vm::vorn {

// The 16-bit number (0 to 1172) of a controller keyword; the ICM function code of every request.
using KeywordId = uint16_t;

constexpr KeywordId kKeywordAAABuild = 0;
constexpr KeywordId kKeywordAbort = 1;
constexpr KeywordId kKeywordNode = 353;
constexpr KeywordId kKeyword369 = 369;
constexpr KeywordId kKeywordPos = 373;
constexpr KeywordId kKeywordProcessorReset = 383;
constexpr KeywordId kKeyword488 = 488;
constexpr KeywordId kKeywordCommandBatch = 1003;

// The header of one ICM request, built on the caller's stack for one call. The request and reply
// memory belongs to the caller. In memory the two pointers are native; on the wire the header is
// 16 packed little-endian bytes (see EncodeICMFrontStruct).
struct ICMFrontStruct {
    KeywordId nKeywordId = 0;
    uint8_t bWrite = 0;       // 1 = write (set a value or run a command), 0 = read; bit 0 is the flag
    uint8_t bNoResponse = 0;  // 1 = the controller sends no reply to this request
    uint16_t nRequestBytes = 0;
    const void* pRequest = nullptr;  // not set when nRequestBytes is 0
    uint16_t nReplyBytes = 0;
    void* pReply = nullptr;  // not set when nReplyBytes is 0
};

// Readers take bit 0 of the write byte as the write flag.
inline bool IsWriteRequest(const ICMFrontStruct& header) { return (header.bWrite & 1) != 0; }

constexpr std::size_t kICMFrontStructBytes = 16;

// Writes the header field by field: u16 keyword at 0, u8 write at 2, u8 no-response at 3, u16
// request bytes at 4, u32 request address at 6, u16 reply capacity at 10, u32 reply address at 12.
// The addresses are informative only (the low 32 bits of the caller's pointers, 0 when unset): a
// receiver in another process puts its own buffers in their place.
void EncodeICMFrontStruct(const ICMFrontStruct& header, uint8_t out[kICMFrontStructBytes]);

// Reads the fields of a 16-byte header; the pointers of the result are null.
ICMFrontStruct DecodeICMFrontStruct(const uint8_t in[kICMFrontStructBytes]);

}  // namespace vm::vorn
