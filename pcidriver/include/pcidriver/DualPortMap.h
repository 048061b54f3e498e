#pragma once
// The word map of the card's dual-port memory (4,096 words of 32 bits) and the command numbers
// of its mailbox, shared by the driver and the simulated card.
#include <cstdint>

namespace tavrixpci::dpr {

inline constexpr uint32_t kResult = 0;          // result of an accepted command; boot self test
inline constexpr uint32_t kLoadWord1 = 1;       // bus register / chunk checksum / FPGA word count
inline constexpr uint32_t kFpgaFlag = 2;        // FPGA chunk: host 1 ready, card 0 taken
inline constexpr uint32_t kFpgaData = 3;        // FPGA chunk data, up to word 4080
inline constexpr uint32_t kFpgaDataEnd = 4080;  // last word of an FPGA chunk
inline constexpr uint32_t kFpgaChunkWords = kFpgaDataEnd - kFpgaData + 1;  // 4078
inline constexpr uint32_t kFirmwareBuild = 5;
inline constexpr uint32_t kTextBusy = 8;        // bits 0 and 2 while a downloaded text is taken in
inline constexpr uint32_t kClock = 13;          // advances while the firmware runs
inline constexpr uint32_t kIcmStatus = 304;
inline constexpr uint32_t kIcmSize = 305;
inline constexpr uint32_t kIcmOldTotal = 306;
inline constexpr uint32_t kIcmOldCapacity = 307;
inline constexpr uint32_t kIcmOldZero = 308;
inline constexpr uint32_t kIcmOldData = 306;       // later request chunks and every reply chunk
inline constexpr uint32_t kIcmOldFirstData = 309;  // the first request chunk
inline constexpr uint32_t kIcmOldFirstChunk = 27;
inline constexpr uint32_t kIcmOldChunk = 30;
inline constexpr uint32_t kIcmOldMaxWords = 255;
inline constexpr uint32_t kChunkTaken = 0xFFFF;
// Character buffers.
inline constexpr uint32_t kHostToCardRead = 336;
inline constexpr uint32_t kHostToCardWrite = 337;
inline constexpr uint32_t kHostToCardSlots = 339;
inline constexpr uint32_t kCardToHostRead = 403;
inline constexpr uint32_t kCardToHostWrite = 404;
inline constexpr uint32_t kBufferMode = 405;
inline constexpr uint32_t kCardToHostSlots = 406;
inline constexpr uint32_t kFifoSlots = 64;
inline constexpr uint32_t kIcmReplyFlag = 1016;
inline constexpr uint32_t kEventData0 = 1017;   // data words of the latest controller event
inline constexpr uint32_t kEventData1 = 1018;
inline constexpr uint32_t kIcmReplyPending = 777;
inline constexpr uint32_t kRunStatus = 1019;
inline constexpr uint32_t kIcmOldDiagnostic = 1024;
inline constexpr uint32_t kIcmV5Area = 1280;
inline constexpr uint32_t kIcmV5MaxWords = 255;  // words 1280 to 1534
inline constexpr uint32_t kFpgaChecksum = 4082;
inline constexpr uint32_t kImageEnd = 4093;      // last word an application image may use
inline constexpr uint32_t kCommand = 4094;
inline constexpr uint32_t kEvent = 4095;

// Commands written into word 4094.
inline constexpr uint32_t kCmdLoadChunk = 5;
inline constexpr uint32_t kCmdRun = 6;
inline constexpr uint32_t kCmdContinueBoot = 11;
inline constexpr uint32_t kCmdImageComplete = 12;
inline constexpr uint32_t kCmdLoadFpga = 17;
inline constexpr uint32_t kCmdIcmOld = 1010;
inline constexpr uint32_t kCmdIcmV5 = 1011;
inline constexpr uint32_t kCmdBreak = 1029;

// Bridge registers (byte offsets in the 128-byte range).
inline constexpr uint32_t kBridgeInterruptControl = 0x4C;
inline constexpr uint32_t kInterruptEnableBit = 0x01;
inline constexpr uint32_t kInterruptActiveBit = 0x04;
inline constexpr uint32_t kResetRunBit = 0x04;      // 0 holds the controller in reset
inline constexpr uint32_t kBootSource3Bit = 0x20;   // 1 boot source 3, 0 boot source 4

}  // namespace tavrixpci::dpr
