#pragma once
// The dual-table changer on the real controller's double: holders with lock angles, a servo
// spindle with orientation offsets, and the block stream of a sequence in the order it runs, with
// the spindle angle each orient block leaves in the interpreter's context.
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "../AtcStepNames.h"
#include "SequenceFixture.h"
#include "VELDMARK/tooling/AtcQuillon.h"
#include "VELDMARK/tooling/ToolChangeRecord.h"

namespace veld::testing {

// Holder 0 and 2 are entered sideways and lie far apart; holder 1 is entered from above, near
// holder 0.
inline constexpr const char* kQuillonFile =
    "[Settings]\nNumHolders=3\nDZ=1\nZ Ref=-0.5\nZ Insert Delta=0.25\nDelay Drawbar=250\n"
    "[Holder_0]\nX=20\nY=1\nZ=-4\nDX=-1.25\nSpindleLockAngle=15\n"
    "[Holder_1]\nX=22\nY=1\nZ=-3\nDX=0\nSpindleLockAngle=30\n"
    "[Holder_2]\nX=40\nY=1\nZ=-4\nDX=-1.25\nSpindleLockAngle=45\n";

class QuillonTest : public TvxCtlSequenceTest {
 protected:
  void SetUp() override {
    TvxCtlSequenceTest::SetUp();
    FakeSpindle& spindle = *services_.spindle;
    // Offsets 0-3 in revolutions: 36, 72, 108 degrees, and the remove offset 18 + 36.
    const double offsets[4] = {0.1, 0.2, 0.3, 0.05};
    for (int i = 0; i < 4; ++i) spindle.orientOffsets[i] = offsets[i];
    spindle.orientRate = 30;
    Tvx().Config().iOutMap[kAtcOutDrawbar] = 9;
    Tvx().Config().iOutMap[kAtcOutAirBlast] = 4;
    SetInput(kTvxInAirPressure, true);
  }
  std::unique_ptr<CAtcQuillon> Make(const std::string& file = kQuillonFile) {
    std::ofstream(folder_ / "ATC.CFG", std::ios::binary) << file;
    auto changer = std::make_unique<CAtcQuillon>();
    changer->m_pCore = &core_;
    changer->m_bEnabled = 1;
    EXPECT_TRUE(changer->Init());
    core_.atc = changer.get();
    return changer;
  }
  static ToolChangeRecord* Change(int oldStation, int newStation, int kind = kChangeExchange) {
    auto* r = new ToolChangeRecord{};
    const double start[4] = {5, 5, -1, 0};
    for (int i = 0; i < 4; ++i) r->posStart[i] = start[i];
    r->nOldStation = oldStation;
    r->nOldTool = oldStation == kAtcNoStation ? 0 : oldStation + 1;
    r->nNewStation = newStation;
    r->nNewTool = newStation + 1;
    r->nKind = kind;
    r->nSpindleSpeed = 1000;
    return r;
  }
  // Runs the generator to its end: each block as it runs, orient blocks with the context's
  // spindle angle after them.
  std::string Stream(NcGeneratorFn sequence, ToolChangeRecord* r) {
    NcBlock* gen = nc_block_new_object(4, 0, r, sequence);
    std::string out;
    for (int calls = 0; calls < 300 && gen->object.step >= 0; ++calls) {
      gen->object.generator(host_.interp(), gen);
      for (NcBlock* b : host_.queue) out += Line(b);
      host_.Flush();
    }
    EXPECT_LT(gen->object.step, 0);
    host_.FreeRun();
    nc_block_free(gen);
    return out;
  }
  std::string Line(const NcBlock* b) {
    const std::string name = veld::test::DescribeStep(b);
    std::string line = (name.empty() ? "  " + Describe(b) : name) + "\n";
    if (b->type == kNcSpindleOrient) {
      char text[64];
      std::snprintf(text, sizeof text, "      context angle %.1f\n", c_.ctx->spindleAngle);
      line += text;
    }
    return line;
  }
  bool LogHas(const std::string& text) {
    std::lock_guard lock(logMutex_);
    for (const std::string& line : logLines_) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
  std::filesystem::path Golden(const char* name) const {
    return std::filesystem::path(VELD_TOOLING_GOLDEN_DIR) / "quillon" / name;
  }
};

}  // namespace veld::testing
