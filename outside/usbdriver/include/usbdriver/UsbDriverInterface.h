#pragma once
// What the controllers' USB driver offers its host programs, published once for the link and the
// stand-in: the device interface class, the names inside a device (its pipes), the control codes
// and their buffer sizes, and the layout of the event record.
//
// A device is opened as its interface path (lower case, "\\?\usb#vid_vvvv&pid_pppp#instance#{class}");
// each pipe as that path followed by the pipe's suffix.
#include <cstdint>

namespace usbdriver {

inline constexpr const char* kInterfaceClass = "{00873FDF-61A8-11D1-AA5E-00C04FB1728B}";
inline constexpr const char* kServiceName = "ZktUsb";

// Pipes (host view).
inline constexpr const char* kPipeIcmOut = "\\PIPE04";   // USB packets carrying ICM requests
inline constexpr const char* kPipeIcmIn = "\\PIPE03";    // USB packets carrying ICM replies
inline constexpr const char* kPipeTermOut = "\\PIPE01";  // terminal characters, boot-loader commands, image data
inline constexpr const char* kPipeTermIn = "\\PIPE00";   // terminal characters, boot-loader answers

// Control codes on the device itself (no input buffer).
inline constexpr uint32_t kIoctlResetPipe = 0x220008;     // no output
inline constexpr uint32_t kIoctlResetDevice = 0x220004;   // no output
inline constexpr uint32_t kIoctlGetEvent = 0x222004;      // 64-byte event record, completes when an event comes
inline constexpr uint32_t kIoctlDriverVersion = 0x222014;  // 64 bytes: NUL-terminated text
inline constexpr uint32_t kEventRecordBytes = 64;
inline constexpr uint32_t kVersionBytes = 64;

// The largest transfer on the ICM pipes: a packet is a 4-byte header and at most 1020 data bytes.
inline constexpr uint32_t kMaxPacketBytes = 1024;
inline constexpr uint32_t kPacketHeaderBytes = 4;

// Event record, little-endian: bytes 6-7 event code, 8-11 data word 0, 12-15 data word 1;
// a record longer than 16 bytes carries up to eight extended words from byte 20, and their number
// at bytes 36-39 (so with five or more words, the fifth slot is the count itself).
inline constexpr uint32_t kEventCodeOffset = 6;
inline constexpr uint32_t kEventData0Offset = 8;
inline constexpr uint32_t kEventData1Offset = 12;
inline constexpr uint32_t kEventExtendedOffset = 20;
inline constexpr uint32_t kEventExtendedCountOffset = 36;
inline constexpr uint32_t kEventMaxExtendedWords = 8;
inline constexpr uint32_t kEventShortRecordBytes = 16;

}  // namespace usbdriver
