/*
 * Checks that position references in expressions are answered from the interpreter's context
 * through NcContextParseEnv, not from the core's current machine position.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "CtxFixture.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/interpreter/NcContextParseEnv.h"
#include "VELDMARK/interpreter/NcVars.h"

namespace veld {
namespace {

TEST(NcContextParseEnv, PositionReferencesReadTheInterpretersPicture) {
  CtlCore core;
  core.axisCount = 3;
  std::memcpy(core.axisLetters, "XYZ", 3);
  core.currentPos[0] = 100;  // the machine lags behind: not used
  ctxtest::Ctx c;
  c.ctx->programPos[0] = 7.5;
  c.ctx->workOffset[0] = 2.5;
  c.ctx->options = kNcOptBlockDelete | kNcOptHomed;
  c.ctx->sub.repetition = 3;
  NcContextParseEnv env(&core, c.ctx);
  c.modal->env = &env;
  double v = 0;
  const char* p = "X";
  // Plain X subtracts the work offset, 7.5 - 2.5 = 5; X! gives the program position without that
  // subtraction.
  ASSERT_TRUE(nc_position_value(c.modal, &v, &p));
  EXPECT_DOUBLE_EQ(v, 5.0);
  p = "X!";
  ASSERT_TRUE(nc_position_value(c.modal, &v, &p));
  EXPECT_DOUBLE_EQ(v, 7.5);
  EXPECT_EQ(env.Options(), 0x4u);
  EXPECT_EQ(env.Repetition(), 3);
  // env is destroyed before c, so the modal state must not keep pointing at it.
  c.modal->env = nullptr;
}

}  // namespace
}  // namespace veld
