#pragma once
// The request record every request of the in-process controller library travels in: the card
// firmware's function code, the request words, where the reply goes and up to three float
// segments that follow the request words. Buffers are spans, never addresses, so a record can
// be checked against what its counts claim before anything is sent.
#include <array>
#include <cstdint>
#include <span>

namespace veld {

// The card firmware's own number of one request (0 to 633; a read and the matching write of a
// parameter have different numbers). Not the control module's keyword identifiers.
enum class CardFnCode : uint16_t {};

constexpr CardFnCode MakeCardFnCode(uint16_t code) { return static_cast<CardFnCode>(code); }
constexpr uint16_t ToUnderlying(CardFnCode code) { return static_cast<uint16_t>(code); }

struct TVXRequest {
  static constexpr int kMaxSegments = 3;

  CardFnCode function{};
  // Bytes of request words (a multiple of 4); `request` holds at least that many.
  uint16_t requestBytes = 0;
  std::span<const uint32_t> request;
  // The exact size of the expected reply in bytes (a multiple of 4); `reply` has room for it.
  uint16_t replyBytes = 0;
  std::span<uint32_t> reply;
  // 0 to 3 float segments; segment i holds segmentLengths[i] floats.
  uint16_t segmentCount = 0;
  std::array<std::span<const float>, kMaxSegments> segments{};
  std::array<int16_t, kMaxSegments> segmentLengths{};
};

// True when every count is backed by its buffer: request and reply spans as large as their byte
// counts, at most three segments, none of negative length or longer than its span.
bool IsWellFormed(const TVXRequest& request);

}  // namespace veld
