#pragma once
// The object of the outside vision library ("InsightX.dll"), as the machine-control core calls it.
// The library exports `CreateVisionSystemObject` (no arguments), which makes one object; the core
// uses its operations by their position in the object's table, so the order below is fixed
// (position 0 is not used by the core). Statuses are 32-bit: negative is a failure.
#include <cstdint>

namespace outside {

class VisionSystem {
 public:
  virtual void Reserved() {}  // 0
  // 1: releases the object (the library deletes it).
  virtual void Release() = 0;
  // 2: negative on failure.
  virtual int32_t Initialise() = 0;
  // 3
  virtual void Disconnect() = 0;
  // 4: 0 when the system answers.
  virtual int32_t CheckConnection() = 0;
  // 5: starts a measurement; negative on failure.
  virtual int32_t StartMeasurement() = 0;
  // 6: the result as two values: 0 ready, positive not yet, negative failure (with a text in
  // `text` of `size` bytes). Asked before any measurement, it answers the protocol version.
  virtual int32_t ReadResult(char* text, int32_t size, double* first, double* second) = 0;
  // 7: cancels the measurement running.
  virtual void Cancel() = 0;
  // 8: the result as up to `count` values (protocol version 257 and above); statuses as 6.
  virtual int32_t ReadResults(char* text, int32_t size, double* values, int32_t count) = 0;

 protected:
  ~VisionSystem() = default;  // through Release
};

// Statuses the library uses besides its own: an answer the system could not make sense of.
inline constexpr int32_t kVisionInvalidArgument = static_cast<int32_t>(0x80070057u);

using CreateVisionSystemObjectFn = VisionSystem*();
inline constexpr const char* kCreateVisionSystemObject = "CreateVisionSystemObject";

}  // namespace outside
