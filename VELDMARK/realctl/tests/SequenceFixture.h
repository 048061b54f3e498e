#pragma once
// The fixture of the sequence tests: a started real controller with the default handlers behind
// the layer's own, tooling services with a serial changer double, and an interpreter host that
// collects what a generator emits, in the order the blocks run.

#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "CtxFixture.h"
#include "FakeAtcXT.h"
#include "TvxCtlFixture.h"
#include "VELDMARK/core/CtlMotionNode.h"
#include "VELDMARK/core/NcBlock.h"
#include "VELDMARK/handlers/DefaultHandlers.h"
#include "VELDMARK/interpreter/NcBlockText.h"
#include "VELDMARK/interpreter/NcToolChange.h"
#include "VELDMARK/realctl/TvxCtlHandlers.h"
#include "VELDMARK/realctl/TvxCtlSequences.h"

namespace veld::testing {

// A block as the tests read it: callbacks by what they do.
inline std::string Describe(const NcBlock* b) {
  if (b->type == kNcCallback && b->callback.fn == &nc_cb_soft_limits) {
    return b->callback.arg != 0 ? "soft limits on" : "soft limits off";
  }
  if (b->type == kNcCallback && b->callback.fn == &tvx_ctl_atc_command) {
    return "changer command " + std::to_string(b->callback.arg & 0xF) + " value " + std::to_string(b->callback.arg >> 4);
  }
  if (b->type == kNcCallback && b->callback.fn == &tvx_ctl_homing_move) {
    return "homing move axis " + std::to_string(b->callback.arg);
  }
  if (b->type == kNcCallback && b->callback.fn == &tvx_ctl_tool_height_probe) return "tool height probe";
  if (b->type == kNcCallback && b->callback.fn == &tvx_ctl_tool_height_orient) return "servo spindle state";
  if (b->type == kNcCallback && b->callback.fn == &tvx_ctl_dwell) return "dwell " + std::to_string(b->callback.arg) + " ms";
  if (b->type == kNcCallback && b->callback.fn == &tvx_ctl_reference_result) {
    return b->callback.arg != 0 ? "reference set" : "reference checked";
  }
  return nc_block_describe(b);
}

class TvxCtlSequenceTest : public TvxCtlTest {
 protected:
  void SetUp() override {
    services_.spindleUsesAxis = 1;
    ctl_set_interpreter_link(&link_);  // the default handlers behind the layer's own
    ASSERT_EQ(Install(), 1);
    core_.handlers = std::make_unique<CtlHandlerTable>();
    tvx_ctl_install_handlers(&core_);
    tvx_ctl_install_sequences(&core_);
    ctl_set_tooling(&tooling_);
    host_.host.core = &core_;
    host_.host.toolDescription = &Description;
    c_.ctx->core = &core_;
  }
  void TearDown() override {
    for (NcBlock* b : blocks_) nc_block_free(b);
    core_.atc = nullptr;
    ctl_set_interpreter_link(nullptr);
  }

  static void Description(NcInterpHost*, int tool, char* text, int size) {
    std::snprintf(text, static_cast<std::size_t>(size), "%s", tool == 2 ? "Half-inch end mill" : "");
  }
  // Runs a generator to its end; the blocks it emitted, in the order they run.
  std::vector<std::string> RunGenerator(NcBlock* gen) {
    for (int calls = 0; calls < 100 && gen->object.step >= 0; ++calls) {
      gen->object.generator(host_.interp(), gen);
      host_.Flush();
    }
    std::vector<std::string> out;
    for (NcBlock* b : host_.run) out.push_back(Describe(b));
    host_.FreeRun();
    nc_block_free(gen);
    return out;
  }
  // A node carrying the block (kept until the test ends), as the core hands it to the handler of
  // the block's type; its motion record is record_.
  CtlMotionNode& Node(NcBlock* b) {
    blocks_.push_back(b);
    nodes_.emplace_back();
    CtlMotionNode& node = nodes_.back();
    std::memset(&node, 0, sizeof node);
    node.block = b;
    node.driverData = &record_;
    node.handler = ctl_get_type_handler(&core_, b->type);
    return node;
  }
  int Phase(CtlMotionNode& node, int phase) { return node.handler(&core_, &node, phase); }

  NcDefaultHandlersLink link_;
  FakeXTTooling tooling_;
  ctxtest::Ctx c_;
  ctxtest::Host host_{c_.ctx};
  std::vector<NcBlock*> blocks_;
  std::deque<CtlMotionNode> nodes_;
  MoveProfileRecord record_;
};

}  // namespace veld::testing
