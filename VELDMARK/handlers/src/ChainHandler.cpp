// Block type 20: chaining to another program file. The name is the line after the chain code,
// or arrives on a serial port when that line names one; the application switches the program
// (message 1242) while the run waits, and the interpreter starts again at line 0.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "HandlerSupport.h"
#include "VELDMARK/core/ComPort.h"
#include "VELDMARK/core/ResStrings.h"
#include "VELDMARK/core/TextSource.h"
#include "VELDMARK/handlers/DefaultHandlers.h"
#include "VELDMARK/interpreter/NcInterpreter.h"
#include "VELDMARK/interpreter/NcSubPrograms.h"

namespace veld {

namespace {

// The slot is built on first use, so a static initialiser in another file can already install a
// requester. Until one is installed it holds an empty function, which the poll phase turns into a
// failed chain.
NcChainRequester& Requester() {
  static NcChainRequester requester;
  return requester;
}

// Value of readState once the name is whole. Reading from a port begins at 0, so -1 cannot be
// confused with that start.
constexpr int kNameComplete = -1;

}  // namespace

void nc_set_chain_requester(NcChainRequester requester) { Requester() = std::move(requester); }

namespace handler_detail {

namespace {

// What a chain keeps from its look-ahead to its release.
struct ChainState {
  std::unique_ptr<CComPort> port;
  // Shared with whoever answers the request, so the flag survives if the node is released first.
  // The poll phase reads 0 as no answer yet, 1 as success and other values as failure.
  std::shared_ptr<std::atomic<int>> answer;
};

// The scratch bytes hold the pointer itself, so the node owns the state from prepare to release.
// No other scratch word may be written over it.
ChainState* StateOf(const CtlMotionNode* node) {
  ChainState* state = nullptr;
  std::memcpy(&state, node->scratch, sizeof state);
  return state;
}

void SetState(CtlMotionNode* node, ChainState* state) {
  std::memcpy(node->scratch, &state, sizeof state);
}

// Returns 1 because the phase is over; the failure travels in the status code.
int Fail(CtlCore* core) {
  ctl_set_status_code_if_none(core, kNcSubStatusChainFailed);
  return 1;
}

}  // namespace

int ChainHandler(void* owner, void* item, int phase) {
  if (phase == kPhaseInterpret) {
    // Set this early so that no line after the chain is read from the old program. Here the owner
    // is the interpreter; in the later phases it is the core.
    SetHold(AtInterpretation(owner).core, true);
    return 1;
  }
  CtlCore* core = CoreOf(owner);
  CtlMotionNode* node = NodeOf(item);
  NcBlock* b = node->block;
  if (b == nullptr) return 1;
  NcChainData& chain = b->chain;
  switch (phase) {
    case kPhasePrepare:
      // Deleting first covers a node that is prepared twice. It relies on scratch being zero or
      // holding a live state.
      delete StateOf(node);
      SetState(node, new ChainState);
      node->flags |= kNodePauseBefore | kNodeDrainAfter;
      return 1;
    case kPhaseStart: {
      ChainState* state = StateOf(node);
      if (state == nullptr || core->textSource == nullptr) return Fail(core);
      char line[kTextSourceLineMax + 1];
      TextSource_GetLine(core->textSource, chain.lineIndex, line);
      // Negative is an error, 0 means the line is itself the file name, and a positive result is
      // the port that will deliver the name.
      const int port = nc_chain_com_port(core, line);
      if (port < 0) return 1;  // status 37 is set
      if (port == 0) {
        std::snprintf(chain.name, sizeof chain.name, "%s", line);
        chain.readState = kNameComplete;
        return 1;
      }
      chain.comPort = port;
      chain.readState = 0;
      state->port = nc_chain_open_port(core, port);
      if (!state->port) return 1;  // status 38 is set
      char text[96];
      std::snprintf(text, sizeof text, "Waiting for Chaining filename from COM Port #%d", port);
      ShowText(core, text);
      return 1;
    }
    case kPhasePoll: {
      ChainState* state = StateOf(node);
      if (state == nullptr) return Fail(core);
      if (chain.readState != kNameComplete) {
        const int got = nc_chain_poll_port(core, &chain, state->port.get());
        if (got < 0) return 1;  // status set
        if (got == 0) return 0;
        chain.readState = kNameComplete;
        state->port.reset();
        ClearText(core);
      }
      // The pointer doubles as the mark that the request was made: the first poll with a whole
      // name asks once, and later polls just read the flag.
      if (!state->answer) {
        const NcChainRequester& request = Requester();
        if (!request) return Fail(core);
        state->answer = request(chain.name);
        if (!state->answer) return Fail(core);
      }
      const int result = state->answer->load();
      if (result == 0) return 0;
      if (result != 1) return Fail(core);
      NcInterpreter* interp = core->interpreter;
      if (interp == nullptr || !nc_sub_reset(interp)) return Fail(core);
      if ((ctl_status(core) & kStSubPrograms) && nc_sub_scan_program(core) != 0) {
        ctl_set_status_code(core, kNcSubStatusChainFailed);
        return 1;
      }
      // Released last, because the produce loop may read lines again from here and needs the
      // subprogram data already reset and scanned.
      SetHold(core, false);
      return 1;
    }
    case kPhaseRelease:
      // Also destroys a port object that is still held when the wait ends before a name has
      // arrived.
      delete StateOf(node);
      SetState(node, nullptr);
      return 1;
    default:
      return 1;
  }
}

}  // namespace handler_detail
}  // namespace veld
