#pragma once
// A parser's view for lines interpreted without a machine: four axes X, Y, Z and A, with
// positions and offsets taken from the interpreter's context. The test driver and the
// interpreter's tests build lines through it.

#include <cstring>

#include "VELDMARK/interpreter/NcContext.h"
#include "VELDMARK/interpreter/NcVarStore.h"

namespace veld {

class NcXyzaParseEnv : public NcParseEnv {
 public:
  explicit NcXyzaParseEnv(NcContext* ctx) : ctx_(ctx) {}
  int AxisIndex(char letter) override {
    const char* at = std::strchr("XYZA", letter);
    return at != nullptr && letter != '\0' ? static_cast<int>(at - "XYZA") : -1;
  }
  double ProgramPosition(int axis) override { return nc_ctx_program_pos(ctx_)[axis]; }
  double WorkOffset(int axis) override { return nc_ctx_work_offset(ctx_)[axis]; }

 private:
  NcContext* ctx_;
};

}  // namespace veld
