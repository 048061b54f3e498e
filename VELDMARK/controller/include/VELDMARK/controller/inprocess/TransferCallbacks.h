#pragma once
// What the program transfers and firmware loads report while they run, and how a caller abandons
// them. Every callback is optional (an empty one is not called).
#include <cstdint>
#include <functional>

namespace veld {

// A window that follows a transfer: the kind of progress first, the number second; a nonzero
// answer abandons the transfer.
class TransferProgress {
 public:
  static constexpr int32_t kDownloadLine = 7;  // a line sent (counting from 0)
  static constexpr int32_t kUploadLine = 8;    // a line received (counting from 1)
  static constexpr int32_t kProcessing = 14;   // the controller's own progress value
  virtual ~TransferProgress() = default;
  virtual int32_t Report(int32_t kind, int32_t value) = 0;
};

// Told the number of each line sent or received.
using LineCallback = std::function<void(int32_t line)>;
// Asked after each step; nonzero abandons (the firmware load abandons on 1 only).
using TransferAbort = std::function<int32_t()>;
// Told the controller's progress value while it processes a file.
using ProcessProgress = std::function<void(int32_t value)>;
// Told each stage of a firmware load (5 before the reset, 4 before the file is loaded, 6 before
// the firmware is started) with the value -1.
using FirmwareProgress = std::function<void(int32_t stage, float value)>;

}  // namespace veld
