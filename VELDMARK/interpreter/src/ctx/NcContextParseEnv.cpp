// Positions, offsets and run options of the parser from the interpreter context.
#include "VELDMARK/interpreter/NcContextParseEnv.h"

#include "VELDMARK/interpreter/NcContext.h"

namespace veld {

double NcContextParseEnv::ProgramPosition(int axis) {
  return axis >= 0 && axis < 4 ? ctx_->programPos[axis] : 0.0;
}

double NcContextParseEnv::WorkOffset(int axis) {
  return axis >= 0 && axis < 4 ? ctx_->workOffset[axis] : 0.0;
}

int NcContextParseEnv::Repetition() { return ctx_->sub.repetition; }

unsigned NcContextParseEnv::Options() {
  return ctx_->options & (kNcOptBlockDelete | kNcOptOptionalStop);
}

}  // namespace veld
