// Whole programs through the parser against reviewed outputs: each folder under golden/parse
// holds program.nc and expected.txt (what "veld-nc parse --cod testctl.cod -f program.nc"
// prints). Set VM_UPDATE_GOLDEN=1 to rewrite the expected files after a reviewed change.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "NcTestSupport.h"
#include "VELDMARK/interpreter/NcParseReport.h"
#include "platform/testing/GoldenCases.h"

namespace veld {
namespace {

namespace fs = std::filesystem;

TEST(NcGoldenTest, ProgramsParseAsReviewed) {
  NcCodeTable* main = nullptr;
  const std::string cod = std::string(VELD_NC_DATA_DIR) + "/testctl.cod";
  ASSERT_EQ(nc_codes_load(cod.c_str(), &main), 0);
  vm::testing::ForEachGoldenCase(fs::path(VELD_NC_GOLDEN_DIR) / "parse", [&](const fs::path& dir) {
    NcModalState* m = nc_modal_new();
    nc_modal_reset(m);
    NcVarTable vars;
    NcParseEnv env;
    m->vars = &vars;
    m->env = &env;
    std::istringstream program(vm::testing::ReadGoldenFile(dir / "program.nc"));
    std::string line;
    std::string actual;
    while (std::getline(program, line)) actual += nc_parse_report(main, nullptr, m, line.c_str());
    nc_modal_free(m);
    vm::testing::ExpectGoldenFile(dir / "expected.txt", actual);
  });
  nc_codes_free(main);
}

}  // namespace
}  // namespace veld
