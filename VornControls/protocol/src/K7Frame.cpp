/*
 * Moves the transport fields of a K7 frame between a plain structure and their fixed little-endian
 * places in the frame's bytes. Encoding and decoding mirror each other, so a change to one field's
 * place or width must be made in both. Encoding leaves the other bytes of the frame alone.
 */
#include "VornControls/protocol/K7Frame.h"

#include "common/host/ByteOrder.h"

namespace vm::vorn {

void EncodeK7FrameFields(const K7FrameFields& fields, K7Frame& frame) {
    uint8_t* f = frame.bytes;
    host::PutHalfLE(f + K7Frame::kExtraWait, fields.extraWaitMs);
    host::PutWordLE(f + K7Frame::kRequestLength, fields.requestLength);
    // Cleared on each encoding, so a reused frame carries nothing old here.
    host::PutWordLE(f + K7Frame::kReserved, 0);
    host::PutWordLE(f + K7Frame::kMaxReplyLength, fields.maxReplyLength);
    host::PutWordLE(f + K7Frame::kMinReplyLength, fields.minReplyLength);
    host::PutWordLE(f + K7Frame::kReplyLength, fields.replyLength);
    f[K7Frame::kNoReplyOk] = fields.noReplyOk ? 1 : 0;
}

K7FrameFields DecodeK7FrameFields(const K7Frame& frame) {
    const uint8_t* f = frame.bytes;
    K7FrameFields fields;
    fields.extraWaitMs = host::GetHalfLE(f + K7Frame::kExtraWait);
    fields.requestLength = host::GetWordLE(f + K7Frame::kRequestLength);
    fields.maxReplyLength = host::GetWordLE(f + K7Frame::kMaxReplyLength);
    fields.minReplyLength = host::GetWordLE(f + K7Frame::kMinReplyLength);
    fields.replyLength = host::GetWordLE(f + K7Frame::kReplyLength);
    fields.noReplyOk = f[K7Frame::kNoReplyOk] != 0;
    return fields;
}

}  // namespace vm::vorn
