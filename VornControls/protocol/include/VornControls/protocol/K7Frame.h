#pragma once
#include <cstddef>
#include <cstdint>

namespace vm::vorn {

// One K7 frame exchange: a fixed record of 533 bytes, the same layout on both sides of the server's
// frame call. A new frame is zero-filled.
//   0 ..254   request: the Modbus function code, then its data (big-endian inside)
//   255..509  reply: the function code echoed (high bit set for an exception), then its data
//   510..511  extra reply wait in milliseconds beyond the link's own time-out, 0 = none
//   512..515  request length in bytes from byte 0
//   516..519  reserved, 0
//   520..523  longest reply accepted, in bytes from byte 255
//   524..527  shortest reply accepted
//   528..531  reply length (written by the server)
//   532       nonzero: a missing or empty reply counts as success
// The length and wait fields are little-endian.
struct K7Frame {
    static constexpr std::size_t kBytes = 533;
    static constexpr std::size_t kRequest = 0;
    static constexpr std::size_t kReply = 255;
    static constexpr std::size_t kAreaBytes = 255;  // room for the request, and for the reply
    static constexpr std::size_t kExtraWait = 510;
    static constexpr std::size_t kRequestLength = 512;
    static constexpr std::size_t kReserved = 516;
    static constexpr std::size_t kMaxReplyLength = 520;
    static constexpr std::size_t kMinReplyLength = 524;
    static constexpr std::size_t kReplyLength = 528;
    static constexpr std::size_t kNoReplyOk = 532;
    uint8_t bytes[kBytes] = {};
};

// The frame's own fields around the request and the reply.
struct K7FrameFields {
    uint16_t extraWaitMs = 0;
    uint32_t requestLength = 0;
    uint32_t maxReplyLength = 0;
    uint32_t minReplyLength = 0;
    uint32_t replyLength = 0;
    bool noReplyOk = false;
};

// Writes the fields (the reserved word as 0); the request and reply areas are left as they are.
void EncodeK7FrameFields(const K7FrameFields& fields, K7Frame& frame);
K7FrameFields DecodeK7FrameFields(const K7Frame& frame);

}  // namespace vm::vorn
