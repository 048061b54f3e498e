#pragma once

namespace vm::host {

// Texts of the host error codes, one array per range, indexed by code minus the range's first code:
// controller errors 0-234, asynchronous errors 500-502, USB errors 800-839, host errors 1001-1226.
extern const char* const kControllerErrorTexts[];
extern const char* const kAsyncErrorTexts[];
extern const char* const kUsbErrorTexts[];
extern const char* const kHostErrorTexts[];

// Texts of the drive fault codes 0 to 37.
extern const char* const kDriveFaultTexts[];
constexpr int kDriveFaultTextCount = 38;

}  // namespace vm::host
