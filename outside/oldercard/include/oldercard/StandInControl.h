#pragma once
// The older-driver stand-in's own control codes, on a card's device: tests and demos steer the
// emulated card behind it with them. No program of the system sends them.
#include <cstdint>

namespace oldercard::standin {

// Input: u32 card, u32 event type, u32 data, u32 data2, u32 host-mailbox byte. The card raises the
// event. Output: u32 status.
inline constexpr uint32_t kIoctlRaiseEvent = 0x22E100;
// Input: u32 card. Output: u32 status, u32 event registrations held for the card.
inline constexpr uint32_t kIoctlRegistrations = 0x22E104;
// Input: u32 card. Output: u32 status, u32 requests the card's firmware answered, u32 function
// code of the last one.
inline constexpr uint32_t kIoctlRequests = 0x22E108;

// Input: u32 card. Output: u32 status, then of the data words the card's HEX loader took: u32
// count, u32 sum, u32 the last word.
inline constexpr uint32_t kIoctlLoadedWords = 0x22E10C;
// Input: u32 card, u32 on. The card's HEX loader reports a wrong sum for every data block (on 0:
// the right one again). Output: u32 status.
inline constexpr uint32_t kIoctlBlockSumFault = 0x22E110;

}  // namespace oldercard::standin
