// Parse throughput of the line parser (lines per second) with the simulation control's code
// file: plain feed lines and arc lines, as CAM output is mostly made of.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "VELDMARK/interpreter/NcCodeTable.h"
#include "VELDMARK/interpreter/NcModalState.h"
#include "VELDMARK/interpreter/NcParse.h"
#include "VELDMARK/interpreter/NcVarStore.h"

namespace {

using namespace veld;

// Times one parse per iteration, cycling through the lines; count must not exceed the array's
// length, as it is the only bound on the index.
void ParseLines(benchmark::State& state, const char* const* lines, int count) {
  NcCodeTable* table = nullptr;
  const std::string cod = std::string(VELD_NC_DATA_DIR) + "/testctl.cod";
  if (nc_codes_load(cod.c_str(), &table) != 0) {
    state.SkipWithError("cannot load testctl.cod");
    // A failed load leaves the table null and nothing else is allocated yet, so there is nothing
    // to free.
    return;
  }
  NcModalState* m = nc_modal_new();
  nc_modal_reset(m);
  NcVarTable vars;
  // m holds only a pointer to this local, which must outlive the last parse.
  m->vars = &vars;
  char line[128];
  int i = 0;
  for (auto _ : state) {
    // Each pass parses a fresh copy, so the copying is part of the measured time.
    std::snprintf(line, sizeof line, "%s", lines[i]);
    benchmark::DoNotOptimize(nc_parse_line(table, nullptr, m, line, nullptr));
    // With count 4, i runs 0, 1, 2, 3, 0.
    if (++i == count) i = 0;
  }
  // One iteration is one line, so items per second reads as lines per second.
  state.SetItemsProcessed(state.iterations());
  nc_modal_free(m);
  nc_codes_free(table);
}

constexpr const char* kFeedLines[] = {
    "G1 X1.2345 Y2.3456 Z-0.125 F25", "X1.3345 Y2.4456", "X1.4345 Y2.3456 Z-0.25",
    "N100 G1 X-0.5 Y0.75",
};
constexpr const char* kArcLines[] = {
    "G2 X1.5 Y0.5 I0.25 J-0.75 F12", "G3 X0.5 Y1.5 I-1.0 J0.0", "G2 X2.0 Y2.0 R0.75",
    "G17 G3 X0.25 Y0.125 Z-0.1 I0.1 J0.2",
};

void BM_ParseFeedLines(benchmark::State& state) { ParseLines(state, kFeedLines, 4); }
void BM_ParseArcLines(benchmark::State& state) { ParseLines(state, kArcLines, 4); }

BENCHMARK(BM_ParseFeedLines);
BENCHMARK(BM_ParseArcLines);

}  // namespace
