/*
 * Packs a raw request header into a fixed little-endian byte layout and unpacks it again.
 * Addresses go out as 32-bit words but are not read back, so whoever decodes a header must set
 * pRequest and pReply before using it.
 */
#include "VornControls/protocol/ICMFrontStruct.h"

#include "VornControls/protocol/IcmWords.h"

namespace vm::vorn {

namespace detail {
uint32_t AddressBits(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }
}  // namespace detail

void EncodeICMFrontStruct(const ICMFrontStruct& header, uint8_t out[kICMFrontStructBytes]) {
    PutHalfLE(out + 0, header.nKeywordId);
    out[2] = header.bWrite;
    out[3] = header.bNoResponse;
    PutHalfLE(out + 4, header.nRequestBytes);
    // A zero count sends address 0, whatever the pointer holds.
    PutWordLE(out + 6, header.nRequestBytes ? detail::AddressBits(header.pRequest) : 0);
    PutHalfLE(out + 10, header.nReplyBytes);
    PutWordLE(out + 12, header.nReplyBytes ? detail::AddressBits(header.pReply) : 0);
}

ICMFrontStruct DecodeICMFrontStruct(const uint8_t in[kICMFrontStructBytes]) {
    ICMFrontStruct header;
    header.nKeywordId = GetHalfLE(in + 0);
    header.bWrite = in[2];
    header.bNoResponse = in[3];
    header.nRequestBytes = GetHalfLE(in + 4);
    header.nReplyBytes = GetHalfLE(in + 10);
    return header;
}

}  // namespace vm::vorn
