#pragma once
// Host error codes of the in-process library's program transfers and firmware loads that the
// shared list in common/host does not name (their texts are in the shared table).
#include <cstdint>

namespace veld::transfer {

inline constexpr int16_t kErrBootCommandBase = 1000;   // 1000 + n: a boot-loader command failed with n
inline constexpr int16_t kErrShortSectionRead = 1009;  // "COFF download failed"
inline constexpr int16_t kErrUploadTooLong = 1027;     // the uploaded text is longer than the buffer
inline constexpr int16_t kErrFileCannotBeOpened = 1063;  // "The file is bad or doesn't exist"
inline constexpr int16_t kErrLineTooLong = 1078;       // "Line too long"

}  // namespace veld::transfer
