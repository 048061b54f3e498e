#pragma once
// The parser's view of the machine during a run: the core's named values, axis letters and I/O
// states, with positions, offsets, the repetition counter and run options taken from the
// interpreter's context, which runs ahead of the machine.

#include "VELDMARK/interpreter/NcCoreParseEnv.h"

namespace veld {

struct NcContext;

class NcContextParseEnv : public NcCoreParseEnv {
 public:
  NcContextParseEnv(CtlCore* core, NcContext* context) : NcCoreParseEnv(core), ctx_(context) {}

  double ProgramPosition(int axis) override;
  double WorkOffset(int axis) override;
  int Repetition() override;
  unsigned Options() override;

 private:
  NcContext* ctx_;
};

}  // namespace veld
