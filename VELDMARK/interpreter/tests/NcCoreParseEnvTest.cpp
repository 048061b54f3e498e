/*
 * A CtlCore filled by hand stands behind the parser, and the tests check what expressions read
 * from it. NcCoreParseEnv answers for names, axis positions and inputs; NcVarMapStore lets lines
 * read and write the core's macro variables.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/interpreter/NcCoreParseEnv.h"
#include "VELDMARK/core/NcVarMap.h"
#include "VELDMARK/interpreter/NcModalState.h"
#include "VELDMARK/interpreter/NcVarMapStore.h"
#include "VELDMARK/interpreter/NcVars.h"

namespace veld {
namespace {

// On a match the cursor must move past the name, or "RPM" would stay in the line; otherwise it
// stays put and an error code is returned.
int SpindleName(CtlCore*, const char** cursor, char* text256) {
  if (std::strncmp(*cursor, "RPM", 3) != 0) return 1027;
  *cursor += 3;
  std::strcpy(text256, "1200");
  return 0;
}

TEST(NcCoreParseEnvTest, NamesAxesAndInputsComeFromTheCore) {
  CtlCore core;
  CtlDriverTable table{};
  core.driver = &table;
  ctl_set_slot<kSlotVarName>(&table, &SpindleName);
  core.axisCount = 4;
  std::memcpy(core.axisLetters, "XYZA", 4);
  // Axis A, index 3, stands at 45 and is read as 45 * 2 = 90.
  core.rotaryFactor = 2.0;
  core.currentPos[3] = 45;
  // Each word holds 32 inputs: 32 + 3 = 35.
  core.inputStates.w[1] = 1u << 3;  // input 35
  NcCoreParseEnv env(&core);

  NcModalState* m = nc_modal_new();
  nc_modal_reset(m);
  m->env = &env;
  std::string out;
  int error = 0;
  ASSERT_EQ(nc_vars_substitute(m, "(", false, "S@RPM M3", &out, &error, nullptr), 0);
  EXPECT_EQ(out, "S1200 M3");
  double v = 0;
  const char* p = "A";
  ASSERT_TRUE(nc_position_value(m, &v, &p));
  EXPECT_DOUBLE_EQ(v, 90);
  p = "IN.35";
  ASSERT_TRUE(nc_position_value(m, &v, &p));
  EXPECT_DOUBLE_EQ(v, 1);
  p = "IN.600";
  ASSERT_TRUE(nc_position_value(m, &v, &p));
  EXPECT_DOUBLE_EQ(v, 0);
  p = "B";
  EXPECT_FALSE(nc_position_value(m, &v, &p));
  nc_modal_free(m);
}

TEST(NcCoreParseEnvTest, LinesUseTheMachinesMacroVariables) {
  CtlCore core;
  NcVarMapStore store(&core.macroVars);
  NcModalState* m = nc_modal_new();
  nc_modal_reset(m);
  m->vars = &store;
  nc_var_set(&core.macroVars, 500, 1.25);  // as the core keeps numbers
  std::string out;
  int error = 0;
  ASSERT_EQ(nc_vars_substitute(m, "(", false, "#100=[#500*2] X#500", &out, &error, nullptr), 0);
  // The assignment leaves the line and only the blank after it remains; #100 becomes 1.25 * 2 =
  // 2.5.
  EXPECT_EQ(out, " X1.250000");
  double v = 0;
  ASSERT_TRUE(nc_var_get(&core.macroVars, 100, &v));
  EXPECT_DOUBLE_EQ(v, 2.5);
  // Assigning nothing removes the variable.
  ASSERT_EQ(nc_vars_substitute(m, "(", false, "#100=", &out, &error, nullptr), 0);
  EXPECT_FALSE(core.macroVars.IsDefined(100));
  nc_modal_free(m);
}

}  // namespace
}  // namespace veld
