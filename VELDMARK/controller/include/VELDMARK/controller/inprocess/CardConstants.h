#pragma once
// What tells the two kinds of card apart at the level of their dual-port memory (DPR), and the
// DPR words the request protocol, the terminal rings and the card operations use.
#include <cstdint>

namespace veld {

struct CardConstants {
  int32_t resetKind;
  int32_t loadMode;
  int32_t commandMailbox;
  int32_t hostMailbox;
  int32_t windowCells;  // cells of the request window
  int32_t cellStride;   // DPR words per 32-bit cell
  int32_t dprWords;
};

// The ISA card: 1024 words of 16 bits, a cell is two words, low half first.
inline constexpr CardConstants kIsaCard{0, 1, 1022, 1023, 16, 2, 1024};
// The PCI card: 4096 words of 32 bits, a cell is one word.
inline constexpr CardConstants kPciCard{3, 2, 4094, 4095, 32, 1, 4096};

namespace dpr {
inline constexpr int32_t kHandshakeOut = 0;
inline constexpr int32_t kHandshakeIn = 1;
inline constexpr int32_t kFirmwareLevel = 5;
inline constexpr int32_t kBusyBits = 8;
inline constexpr int32_t kHeartbeat = 13;  // a cell
inline constexpr int32_t kWindow = 304;    // cell 0 of the request window
inline constexpr int32_t kTxReadIndex = 336;   // transmit ring: the controller's read index
inline constexpr int32_t kTxWriteIndex = 337;  // the host's write index
inline constexpr int32_t kTxRing = 339;        // 64 characters, host to controller
inline constexpr int32_t kRxReadIndex = 403;   // receive ring: the host's read index
inline constexpr int32_t kRxWriteIndex = 404;  // the controller's write index
inline constexpr int32_t kModeWord = 405;
inline constexpr int32_t kRxRing = 406;        // 64 characters, controller to host
inline constexpr int32_t kRingSize = 64;
inline constexpr int32_t kComms = 468;         // comms element n at kComms + 2n
inline constexpr int32_t kCommsCount = 100;
inline constexpr int32_t kDone = 1016;         // the host sets 0xFFFF, the controller clears it
inline constexpr int32_t kStartStatus = 1019;  // on the PCI card also the product-information flag
inline constexpr int32_t kScratch = 1021;
inline constexpr int32_t kFirstProductInfoCell = 1281;  // PCI card

inline constexpr int32_t kMinFirmwareLevel = 30;
inline constexpr uint16_t kAck = 0xFFFF;
inline constexpr int16_t kCommandRequest = 1010;
inline constexpr int16_t kCommandRestart = 1009;
inline constexpr int16_t kCommandProductInfo = 14;
inline constexpr int16_t kFnStopProgram = 524;
}  // namespace dpr

}  // namespace veld
