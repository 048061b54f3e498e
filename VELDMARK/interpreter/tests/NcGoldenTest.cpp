// Whole programs through the parser against reviewed outputs: each folder under golden/parse
// holds program.nc and expected.txt (what "veld-nc parse --cod testctl.cod -f program.nc"
// prints). Set VELD_NC_UPDATE_GOLDEN=1 to rewrite the expected files after a reviewed change.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "NcTestSupport.h"
#include "VELDMARK/interpreter/NcParseReport.h"

namespace veld {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(NcGoldenTest, ProgramsParseAsReviewed) {
  NcCodeTable* main = nullptr;
  const std::string cod = std::string(VELD_NC_DATA_DIR) + "/testctl.cod";
  ASSERT_EQ(nc_codes_load(cod.c_str(), &main), 0);
  const bool update = std::getenv("VELD_NC_UPDATE_GOLDEN") != nullptr;
  int cases = 0;
  for (const fs::directory_entry& dir : fs::directory_iterator(fs::path(VELD_NC_GOLDEN_DIR) / "parse")) {
    if (!dir.is_directory()) continue;
    ++cases;
    NcModalState* m = nc_modal_new();
    nc_modal_reset(m);
    NcVarTable vars;
    NcParseEnv env;
    m->vars = &vars;
    m->env = &env;
    std::istringstream program(ReadAll(dir.path() / "program.nc"));
    std::string line;
    std::string actual;
    while (std::getline(program, line)) actual += nc_parse_report(main, nullptr, m, line.c_str());
    nc_modal_free(m);
    const fs::path expectedPath = dir.path() / "expected.txt";
    if (update) std::ofstream(expectedPath, std::ios::binary) << actual;
    EXPECT_EQ(actual, ReadAll(expectedPath)) << dir.path().filename();
  }
  EXPECT_GT(cases, 0);
  nc_codes_free(main);
}

}  // namespace
}  // namespace veld
