#pragma once
// The default execution handlers of the block types: what each type does in each phase when no
// driver layer replaced it. The core copies this table at initialisation through its interpreter
// link (CtlInterpreterLink::DefaultHandler); the simulation control and the real controller then
// replace entries of their copy and call back into these through ctl_call_type_handler.
//
// Phase 6 (interpretation time) runs inside the produce loop, which hands the handlers the
// interpreter object and the block at the head of the produced list.

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/interpreter/NcHandlerTables.h"
#include "VELDMARK/interpreter/NcProduceLink.h"

namespace veld {

struct NcBlock;
struct NcContext;
struct NcBlockList;

// Registers every default handler in the interpreter's default table
// (nc_set_default_type_handler), before the core starts and copies it. Registering again changes
// nothing.
void nc_install_default_handlers();

// What a callback block's function (type 42) may answer in the look-ahead phase (4): the
// controller is drained before the block is sent and after it (a block that needs the machine at
// rest, or that waits for the operator).
inline constexpr int kNcCallbackPauseAndDrain = 2;

// The interpreter link over the produce loop with the default handlers registered. Install it
// with ctl_set_interpreter_link before ctl_init so that the core's handler table is filled.
// Creating the interpreter also registers the fourth-axis word with the core.
class NcDefaultHandlersLink : public NcProduceLink {
 public:
  NcDefaultHandlersLink() { nc_install_default_handlers(); }
  bool Create(CtlCore* core) override;
};

// Chaining to another program file: asks the application to make the named file the running
// program (message 1242) and answers the word it sets: 0 while pending, 1 switched, 2 failed.
// Installed by the application before runs start; without one a chain fails (status 12).
using NcChainRequester =
    std::function<std::shared_ptr<std::atomic<int>>(const std::string& fileName)>;
void nc_set_chain_requester(NcChainRequester requester);

// ---- Core bit helpers the handlers use -----------------------------------------------------
// Bit n of an array of 32-bit words.
bool ctl_bitset_test(const uint32_t* words, int n);
// Input n (0-511) is configured on this machine.
bool ctl_input_configured(const CtlCore* core, int n);
// Input n is on.
bool ctl_input_test(const CtlCore* core, int n);
// Each axis of the mask (bit i = axis i) is marked as having a new position to publish.
void ctl_flag_axis_updates(CtlCore* core, int mask);
// Shows a text in the operator message area (null clears it); kind as the message area uses it.
void ctl_handler_message(CtlCore* core, const char* text, int kind);

// Non-zero when the move leaves the soft-limit box of the first three axes.
int nc_block_exceeds_soft_limits(CtlCore* core, const NcBlock* block);

// The custom code of the fourth-axis word (group 1, code 0), registered by the driver installs.
int nc_axis4_word(int flag, NcContext* context, NcBlockList* list);

// Block-type 12 pass bookkeeping: counts a pass of the program and records its time. Also what a
// run start calls (with counting false) so that the pass clock starts with the run.
void ctl_record_pass(CtlCore* core, bool counting);

}  // namespace veld
