#pragma once
// The stand-in driver's own control codes, on the device itself: tests and demos steer the
// simulated controller behind a device with them. No program of the system sends them.
#include <cstdint>

namespace usbdriver::standin {

// Input: u32 count, count x u32 step. The steps apply to the next ICM requests, one each, in
// order; a request with no step left is answered. A count of 0 drops the steps still queued.
inline constexpr uint32_t kIoctlScript = 0x22E000;
// Input: u16 code, u32 data word 0, u32 data word 1, u32 n, n x u32 extended word (n <= 8).
inline constexpr uint32_t kIoctlRaiseEvent = 0x22E004;
// Input: the bytes; they wait on "\PIPE00" and event code 272 (characters waiting) is raised.
inline constexpr uint32_t kIoctlTerminalInput = 0x22E008;
// No input: the device is removed as if unplugged.
inline constexpr uint32_t kIoctlRemove = 0x22E00C;
// Output (32 bytes): u32 ICM requests received, u32 pipe resets, u32 device resets, u32 image
// bytes received, u32 terminal bytes received outside the boot loader, u32 last sequence number
// received, u32 boot-loader commands seen, u32 0.
inline constexpr uint32_t kIoctlCounters = 0x22E010;
// Input: u16 keyword, u16 status, u32 n, n x u32 word: what a read of the keyword answers.
inline constexpr uint32_t kIoctlAnswer = 0x22E014;
// Input: u8 handshake answer ('S' accepts), u8 identity kind ('P', 'Q' or another letter: no
// identity), 4 x u16 identity groups, u8 ready character ('P' goes on, 0 never sent), u32 complaint block
// (0: none), u8 complaint character.
inline constexpr uint32_t kIoctlBootLoader = 0x22E018;
// Output: the last ICM request packet received (header included).
inline constexpr uint32_t kIoctlLastRequest = 0x22E01C;

enum class Step : uint32_t {
    Answer = 0,      // one reply echoing the sequence number
    StaleFirst = 1,  // a reply with another sequence number, then the right one
    StaleOnly = 2,   // sixty replies with other sequence numbers, none right
    Silent = 3,      // no reply
    Short = 4,       // a reply whose length field announces 8 bytes more than follow
    Oversized = 5,   // a reply of 1100 bytes: a 1024-byte read gets its first 1024
    SequenceZero = 6,  // a reply with sequence number 0
    Remove = 7,      // the device is removed instead of answering
};

}  // namespace usbdriver::standin
