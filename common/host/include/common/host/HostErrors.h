#pragma once
#include <cstdint>
#include <string>

namespace vm::host {

// Host error codes: signed 16-bit numbers, 0 for success, shared by the controller firmware, the
// host communication server and the control module. The codes the host code names directly:
constexpr int16_t kErrSuccess = 0;
constexpr int16_t kErrAxisOutOfRange = 2;
constexpr int16_t kErrDataOutOfRange = 3;
constexpr int16_t kErrChannelOutOfRange = 4;
constexpr int16_t kErrMoveBufferFull = 59;
constexpr int16_t kErrFunctionNotAvailable = 66;
constexpr int16_t kErrInvalidProtocol = 1027;
constexpr int16_t kErrFileReadWrite = 1028;
constexpr int16_t kErrCancelledByUser = 1053;
constexpr int16_t kErrNotAvailableOnPlatform = 1062;
constexpr int16_t kErrDataStringTooLong = 1065;
constexpr int16_t kErrArraySizeOrPointer = 1066;
constexpr int16_t kErrCodeUnrecognised = 1067;
constexpr int16_t kErrNoLink = 1127;               // "Must use a setXXXLink function"
constexpr int16_t kErrNoICMSupport = 1215;
constexpr int16_t kErrCannotBufferCommand = 1221;
constexpr int16_t kErrCommandBufferFull = 1222;
constexpr int16_t kErrNoCommandsBuffered = 1223;
constexpr int16_t kErrInternalCOM = 1224;

// Size of the buffer callers pass to the text lookups; it holds every text with its NUL.
constexpr int kErrorTextBytes = 100;

// Copies the text of a host error code, with its NUL, into out (kErrorTextBytes bytes). Codes
// without a text of their own read "Unrecognised error ( code %d )". Returns 0.
int16_t GetErrorText(char* out, int16_t code);

// The same text as a string.
std::string ErrorText(int16_t code);

// Copies the text of a drive fault code (0 to 37) into out (kErrorTextBytes bytes) and returns 0;
// any other code gets "Unrecognised drive fault ( code %d )" and returns 1067. The second argument
// is not used.
int16_t GetDriveFaultText(char* out, int32_t unused, int16_t code);

}  // namespace vm::host
