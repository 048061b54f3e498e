#pragma once
// The parser's view of the machine through the machine-control core: the named values of driver
// slots 75-77, the core's axis letters, rotary factor and I/O states. Positions are the core's
// current machine positions and its total offset until the interpreter's own picture of the
// machine (its context) supplies them.

#include "VELDMARK/interpreter/NcVarStore.h"

namespace veld {

struct CtlCore;

class NcCoreParseEnv : public NcParseEnv {
 public:
  explicit NcCoreParseEnv(CtlCore* core) : core_(core) {}

  int SpecialValue(const char** cursor, double* value) override;
  int NamedValue(const char** cursor, char* text256) override;
  int SetNamedValue(const char** cursor, const char* valueText) override;
  int AxisIndex(char letter) override;
  double ProgramPosition(int axis) override;
  double WorkOffset(int axis) override;
  double RotaryFactor() override;
  bool InputOn(long n) override;
  bool OutputOn(long n) override;

 protected:
  CtlCore* core_;
};

}  // namespace veld
