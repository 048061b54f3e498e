// The execution handler of a chain block: reads the next program's name (from the line after the
// chain code, or from a serial line that line names), hands it to the UI thread and, once the
// run document has been switched, restarts the interpreter at the first line of the new program.

#include <cstdio>
#include <map>
#include <memory>

#include "VELDMARK/core/ComPort.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlMotionNode.h"
#include "VELDMARK/core/CtlServices.h"
#include "VELDMARK/interpreter/NcChain.h"
#include "VELDMARK/interpreter/NcInterpreter.h"
#include "VELDMARK/interpreter/NcSubPrograms.h"

namespace veld {

namespace nc_chain_handler_detail {

constexpr const char* kWaitingText = "Waiting for Chaining filename from COM Port #%d";

// What a chain node holds between its phases (the run thread only).
struct ChainRun {
  std::unique_ptr<CComPort> port;
  std::shared_ptr<std::atomic<int>> answer;
  bool nameComplete = false;
  bool failed = false;  // the start failed with its status set
};

std::map<const CtlMotionNode*, ChainRun>& Runs() {
  static std::map<const CtlMotionNode*, ChainRun> runs;
  return runs;
}

int Fail(CtlCore* core, int code) {
  ctl_set_status_code_if_none(core, code);
  return 1;
}

int Start(CtlCore* core, CtlMotionNode* node) {
  NcChainData& chain = node->block->chain;
  ChainRun& run = Runs()[node];
  chain.name[0] = '\0';
  chain.readState = 0;
  chain.comPort = 0;
  if (core->interpreter != nullptr) {
    nc_interp_read_line(core->interpreter, chain.lineIndex, chain.name, kNcChainNameSize);
  }
  const int port = nc_chain_com_port(core, chain.name);
  run.failed = port < 0;  // status 37
  if (port == 0) {
    run.nameComplete = chain.name[0] != '\0';
    if (!run.nameComplete) run.failed = Fail(core, kNcSubStatusChainFailed) != 0;
  }
  if (port <= 0) return 1;
  chain.name[0] = '\0';
  run.port = nc_chain_open_port(core, port);
  run.failed = !run.port;  // status 38
  if (run.failed) return 1;
  chain.comPort = port;
  char text[80];
  std::snprintf(text, sizeof text, kWaitingText, port);
  ctl_services().shell->ShowStatusMessage(core, text, 0);
  return 1;
}

// 1 when the node is done (switched, or failed with a status), 0 to poll again.
int Poll(CtlCore* core, CtlMotionNode* node) {
  NcChainData& chain = node->block->chain;
  ChainRun& run = Runs()[node];
  if (run.failed) return 1;
  if (!run.nameComplete) {
    const int taken = nc_chain_poll_port(core, &chain, run.port.get());
    if (taken < 0) return 1;
    if (taken == 0) return 0;
    run.nameComplete = true;
    ctl_services().shell->ShowStatusMessage(core, nullptr, 0);
  }
  if (!run.answer) {
    run.answer = nc_chain_request(core, chain.name);
    if (!run.answer) return 1;  // status 12
  }
  const int answer = run.answer->load();
  if (answer == kNcChainPending) return 0;
  if (answer != kNcChainSwitched) return Fail(core, kNcSubStatusChainFailed);
  NcInterpreter* interp = core->interpreter;
  if (interp == nullptr || !nc_sub_reset(interp)) return Fail(core, kNcSubStatusChainFailed);
  if ((core->statusWord.load() & kStSubPrograms) != 0 && nc_sub_scan_program(core) != 0) {
    ctl_set_status_code(core, kNcSubStatusChainFailed);
  }
  return 1;
}

}  // namespace nc_chain_handler_detail

int nc_chain_handler(void* owner, void* item, int phase) {
  using namespace nc_chain_handler_detail;
  if (phase == kPhaseInterpret || phase == kPhaseFreed || owner == nullptr || item == nullptr)
    return 1;
  auto* core = static_cast<CtlCore*>(owner);
  auto* node = static_cast<CtlMotionNode*>(item);
  if (node->block == nullptr) return 1;
  switch (phase) {
    case kPhasePrepare:
      // The chain starts once everything before it has run.
      node->flags |= kNodePauseBefore;
      Runs()[node] = ChainRun{};
      return 1;
    case kPhaseStart:
      return Start(core, node);
    case kPhasePoll:
      return Poll(core, node);
    case kPhaseRelease:
      Runs().erase(node);  // closes the port
      return 1;
    default:
      return 1;
  }
}

}  // namespace veld
