#pragma once
// A core with the test driver, shell and UI port, a hand-moved clock and one node at a time, so
// the default handlers can be driven phase by phase as the core step drives them.

#include <gtest/gtest.h>

#include <string>

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/testing/PoolBalance.h"
#include "VELDMARK/core/NcBlock.h"
#include "VELDMARK/core/ScriptedUiPort.h"
#include "VELDMARK/core/TextSource.h"
#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/core/testing/CtlFakes.h"
#include "VELDMARK/handlers/DefaultHandlers.h"
#include "VELDMARK/interpreter/NcInterpreter.h"
#include "platform/sys/Clock.h"

namespace veld::handlertest {

class ExecuteTest : public ::testing::Test {
 protected:
  testing::PoolBalance poolBalance;  // first: checked after everything else is gone
  void SetUp() override {
    ctl_set_shell(&shell);
    SetUiPort(&ui);
    rig.core.interpreter = &interp;
    rig.core.textSource = &source;
    rig.core.axes = std::make_unique<CtlAxis[]>(4);
    for (int a = 0; a < 4; ++a) rig.core.axes[a].letter = static_cast<uint8_t>("XYZA"[a]);
    nc_install_default_handlers();
    for (int t = 0; t < kNcBlockTypeCount; ++t) {
      (*rig.core.handlers)[t] = nc_default_type_handler(t);
    }
  }
  void TearDown() override {
    Release();
    rig.core.interpreter = nullptr;
    rig.core.textSource = nullptr;
    SetUiPort(nullptr);
  }
  // A node for the block (owned by the node from now on).
  CtlMotionNode* Node(NcBlock* block) {
    Release();
    node = ctl_node_new(&rig.core, nullptr);
    node->block = block;
    node->handler = nc_default_type_handler(block->type);
    return node;
  }
  int Call(int phase) { return node->handler(&rig.core, node, phase); }
  void Release() {
    if (node != nullptr) ctl_node_release(&rig.core, node);
    node = nullptr;
  }
  std::string LastMessage() const {
    return shell.messages.empty() ? std::string("<none>") : shell.messages.back();
  }

  vm::sys::ManualClock clock{100000};
  vm::sys::ScopedClock useClock{clock};
  test::FakeDriver driver;
  test::FakeInterpreter link;
  test::SteppingCore rig{driver, link, 8, 8};
  test::FakeShell shell;
  ScriptedUiPort ui;
  NcInterpreter interp{};
  CTextSource source;
  CtlMotionNode* node = nullptr;
  CtlCore& core = rig.core;
};

}  // namespace veld::handlertest
