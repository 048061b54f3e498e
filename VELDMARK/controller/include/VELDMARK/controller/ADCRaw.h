#pragma once
// The base of the analogue evaluators held by the configuration block. The evaluator classes
// (binary, threshold and the others) derive from it; the block owns them and copies them by
// cloning.

namespace veld {

class ADCRaw {
 public:
  virtual ~ADCRaw() = default;
  // A new evaluator with the same settings, owned by the caller.
  virtual ADCRaw* Clone() const = 0;
};

}  // namespace veld
