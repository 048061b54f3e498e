#pragma once
// The DPR words the emulated card's firmware and host side use.
#include <cstdint>

namespace oldercard::words {
inline constexpr uint32_t kHandshakeOut = 0, kHandshakeIn = 1;
inline constexpr uint32_t kFirmwareLevel = 5;
inline constexpr uint32_t kHeartbeat = 13;
inline constexpr uint32_t kTxRead = 336, kTxWrite = 337, kTxRing = 339;
inline constexpr uint32_t kRxRead = 403, kRxWrite = 404, kRxRing = 406;
inline constexpr uint32_t kRing = 64;
inline constexpr uint32_t kDone = 1016;
inline constexpr uint32_t kEventData = 1017;  // and 1018: the data of the PCI card's last event
inline constexpr uint32_t kStartStatus = 1019;
inline constexpr uint32_t kFirstProductCell = 1281;
inline constexpr uint32_t kAck = 0xFFFF;
inline constexpr uint32_t kCommandRequest = 1010;
inline constexpr uint32_t kCommandProductInfo = 14;
inline constexpr uint32_t kBootFailed = 2;
}  // namespace oldercard::words
