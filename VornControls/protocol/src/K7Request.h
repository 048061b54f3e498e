#pragma once
// Building K7 requests and reading their replies inside the K7 layer.
#include <algorithm>
#include <cstdint>
#include <string>

#include "VornControls/protocol/K7Frame.h"
#include "common/host/ByteOrder.h"

namespace vm::vorn::k7 {

// Command classes of the drive's own function codes.
constexpr uint8_t kClassA = 'A';
constexpr uint8_t kClassB = 'B';
constexpr uint8_t kClassC = 'C';
constexpr uint8_t kClassD = 'D';
constexpr uint8_t kClassE = 'E';

// A request written field by field into a zero-filled frame: the data big-endian from byte 0, then
// the frame's own fields.
class Request {
public:
    explicit Request(uint8_t function) { Byte(function); }
    Request(uint8_t function, uint8_t command) {
        Byte(function);
        Byte(command);
    }

    Request& Byte(uint8_t value) {
        m_frame.bytes[m_pos++] = value;
        return *this;
    }
    Request& Half(uint16_t value) {
        host::PutHalfBE(m_frame.bytes + m_pos, value);
        m_pos += 2;
        return *this;
    }
    Request& Word(uint32_t value) {
        host::PutWordBE(m_frame.bytes + m_pos, value);
        m_pos += 4;
        return *this;
    }
    // A 32-bit value in two registers: the low 16 bits first.
    Request& RegisterLong(uint32_t value) {
        Half(static_cast<uint16_t>(value & 0xFFFF));
        return Half(static_cast<uint16_t>(value >> 16));
    }
    // count bytes of data (the rest of count up to `padTo` zero).
    Request& Bytes(const uint8_t* data, std::size_t count, std::size_t padTo = 0) {
        if (count > 0) std::copy(data, data + count, m_frame.bytes + m_pos);
        m_pos += std::max(count, padTo);
        return *this;
    }
    Request& Reply(uint32_t exact) { return Reply(exact, exact); }
    Request& Reply(uint32_t minimum, uint32_t maximum) {
        m_fields.minReplyLength = minimum;
        m_fields.maxReplyLength = maximum;
        return *this;
    }
    Request& Wait(uint16_t ms) {
        m_fields.extraWaitMs = ms;
        return *this;
    }
    Request& NoReplyOk(bool ok) {
        m_fields.noReplyOk = ok;
        return *this;
    }

    // The finished frame.
    K7Frame& Frame() {
        m_fields.requestLength = static_cast<uint32_t>(m_pos);
        EncodeK7FrameFields(m_fields, m_frame);
        return m_frame;
    }

private:
    K7Frame m_frame;
    K7FrameFields m_fields;
    std::size_t m_pos = 0;
};

inline uint16_t Half(const K7Frame& f, std::size_t at) { return host::GetHalfBE(f.bytes + at); }
inline uint32_t Word(const K7Frame& f, std::size_t at) { return host::GetWordBE(f.bytes + at); }
inline uint32_t RegisterLong(const K7Frame& f, std::size_t at) {
    return static_cast<uint32_t>(Half(f, at)) | (static_cast<uint32_t>(Half(f, at + 2)) << 16);
}

// The reply begins with the request's function code and command number.
inline bool EchoMatches(const K7Frame& f) {
    return f.bytes[K7Frame::kReply] == f.bytes[0] && f.bytes[K7Frame::kReply + 1] == f.bytes[1];
}

// Reply bytes from `at` up to the end of the reply, a NUL or maxChars characters.
inline std::string ReplyText(const K7Frame& f, std::size_t at, std::size_t maxChars) {
    const std::size_t replyEnd =
        K7Frame::kReply + std::min<std::size_t>(host::GetWordLE(f.bytes + K7Frame::kReplyLength), K7Frame::kAreaBytes);
    std::string text;
    for (std::size_t i = at; i < replyEnd && text.size() < maxChars && f.bytes[i] != 0; ++i)
        text.push_back(static_cast<char>(f.bytes[i]));
    return text;
}

}  // namespace vm::vorn::k7
