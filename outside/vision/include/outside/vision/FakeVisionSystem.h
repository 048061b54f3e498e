#pragma once
// A stand-in for the outside vision system: it answers the eight operations from a script. The
// library "InsightX.dll" built from it reads its script from the file that the environment
// variable INSIGHTX_SCRIPT names (lines "key=value"; without the variable, the defaults).
#include <cstdint>
#include <string>
#include <vector>

#include "outside/vision/VisionSystem.h"

namespace outside {

struct VisionScript {
  int32_t version = 256;           // what position 6 answers before any measurement
  int32_t initStatus = 0;          // answer of Initialise
  int connectFailures = 0;         // CheckConnection fails this many times first
  int32_t startStatus = 0;         // answer of StartMeasurement
  int pollsBeforeReady = 1;        // reads that answer "not yet" after each start
  int invalidResponses = 0;        // measurements that end with kVisionInvalidArgument first
  int32_t resultStatus = 0;        // the final answer of a measurement (negative: failure)
  std::string errorText = "No part found";  // text of a failed read or start
  std::vector<double> values = {0.01, -0.02};  // up to four

  // Reads "key=value" lines (keys as the fields, `values` comma-separated); unknown keys and
  // malformed numbers are ignored.
  static VisionScript Parse(const std::string& text);
};

// What a test can see of the stand-in's calls.
struct VisionCalls {
  int initialise = 0, disconnect = 0, connection = 0, start = 0, reads = 0, cancel = 0, release = 0;
};

class FakeVisionSystem final : public VisionSystem {
 public:
  // `calls` (optional) outlives the object and counts its calls.
  explicit FakeVisionSystem(VisionScript script, VisionCalls* calls = nullptr);

  void Release() override;
  int32_t Initialise() override;
  void Disconnect() override;
  int32_t CheckConnection() override;
  int32_t StartMeasurement() override;
  int32_t ReadResult(char* text, int32_t size, double* first, double* second) override;
  void Cancel() override;
  int32_t ReadResults(char* text, int32_t size, double* values, int32_t count) override;

 private:
  ~FakeVisionSystem() = default;
  int32_t Read(char* text, int32_t size, double* values, int32_t count);

  VisionScript script_;
  VisionCalls own_;
  VisionCalls* calls_;
  bool started_ = false;
  int polls_ = 0;
  int invalidLeft_ = 0;
};

}  // namespace outside
