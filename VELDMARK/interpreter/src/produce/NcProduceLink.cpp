// The core's interpreter link over the produce loop.

#include "VELDMARK/interpreter/NcProduceLink.h"

#include <cstdio>
#include <new>
#include <vector>

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlServices.h"
#include "VELDMARK/interpreter/NcCodeTable.h"
#include "VELDMARK/interpreter/NcContext.h"
#include "VELDMARK/interpreter/NcContextParseEnv.h"
#include "VELDMARK/interpreter/NcErrors.h"
#include "VELDMARK/interpreter/NcHandlerTables.h"
#include "VELDMARK/interpreter/NcCutterComp.h"
#include "VELDMARK/interpreter/NcInterpreter.h"
#include "VELDMARK/interpreter/NcModalState.h"
#include "VELDMARK/interpreter/NcProduce.h"
#include "VELDMARK/interpreter/NcSubPrograms.h"
#include "VELDMARK/interpreter/NcVarMapStore.h"

namespace veld {

namespace {
// The one interpreter behind every call here. Create and Destroy both work on this object, so only
// one core can be linked at a time, and a second Create would wipe the first link's pointers
// without freeing them.
NcInterpreter g_interpreter{};

// The tool's description from the tool library, for the manual change's prompt.
void ToolDescription(NcInterpHost*, int tool, char* text, int size) {
  if (size <= 0) return;
  text[0] = '\0';
  CtlToolInfo info;
  CtlTooling& tooling = *ctl_services().tooling;
  // An unknown tool or a failed lookup leaves the empty string set above, so the caller gets
  // terminated text in every case where size is positive.
  if (tool < 0 || tool >= tooling.ToolLibrarySize() || !tooling.GetTool(tool, &info)) return;
  std::snprintf(text, static_cast<size_t>(size), "%s", info.description.c_str());
}
}  // namespace

NcInterpreter* nc_interp_get() { return &g_interpreter; }

// Builds the interpreter in dependency order: code table, modal state, context, then the variable
// store and parse environment that lines are read through. On failure it undoes what was built and
// returns false, leaving the interpreter blank.
bool NcProduceLink::Create(CtlCore* core) {
  NcInterpreter* interp = &g_interpreter;
  *interp = NcInterpreter{};
  if (nc_codes_load(core->codeFileName.c_str(), &interp->codes) != 0) {
    interp->codes = nullptr;
    return false;
  }
  interp->modal = nc_modal_new();
  NcContext* ctx = interp->modal != nullptr ? nc_ctx_new(interp->modal, nullptr) : nullptr;
  if (ctx == nullptr) {
    // Freed by hand because host.context is not set yet, and Destroy reaches the modal state only
    // through the context.
    nc_modal_free(interp->modal);
    nc_codes_free(interp->codes);
    *interp = NcInterpreter{};
    return false;
  }
  // The modal state and the host both point at the same context, which owns the modal state from
  // here on.
  interp->modal->context = ctx;
  interp->host.context = ctx;
  interp->host.core = core;
  interp->host.toolDescription = &ToolDescription;
  // Lines read the core's macro variables and the machine through the context.
  interp->runVars = new (std::nothrow) NcVarMapStore(&core->macroVars);
  interp->runEnv = new (std::nothrow) NcContextParseEnv(core, ctx);
  interp->modal->vars = interp->runVars;
  interp->modal->env = interp->runEnv;
  // Set before the checks below, so that a failure there lets Destroy find the core linked to this
  // interpreter and clear both of its pointers.
  core->interpreter = interp;
  // The core borrows this pointer from the code table, so it has to be refreshed when the table's
  // characters change and cleared when the table goes.
  core->commentChars = interp->codes->comments;
  // The two nothrow allocations are checked only here, once all pointers are stored, so a single
  // Destroy call cleans up whichever of them succeeded.
  if (interp->runVars == nullptr || interp->runEnv == nullptr ||
      !nc_interp_lists_create(interp) || !nc_sub_reset(interp)) {
    Destroy(core);
    return false;
  }
  return true;
}

// Also serves a half-built interpreter from Create. A null core still frees everything, and a core
// linked to another interpreter keeps its pointers.
void NcProduceLink::Destroy(CtlCore* core) {
  NcInterpreter* interp = &g_interpreter;
  nc_interp_lists_free(interp);
  if (NcContext* ctx = interp->host.context) {
    // The sub-program and compensation state are reached through the context, so they go before
    // it.
    nc_sub_free(ctx);
    nc_ctx_comp_free(ctx);
    nc_ctx_free(ctx);  // and the modal state
  }
  nc_codes_free(interp->custom);
  nc_codes_free(interp->codes);
  // Deleted after the context and its modal state, which hold pointers to both.
  delete interp->runEnv;
  delete interp->runVars;
  if (core != nullptr && core->interpreter == interp) {
    core->interpreter = nullptr;
    core->commentChars = nullptr;
  }
  *interp = NcInterpreter{};
}

int NcProduceLink::Produce(NcInterpreter* interp) { return nc_interp_produce(interp); }

bool NcProduceLink::Ready(NcInterpreter* interp) { return nc_interp_ready(interp) != 0; }

int NcProduceLink::NextBlock(NcInterpreter* interp, CtlMotionNode* node) {
  return nc_interp_next_block(interp, node);
}

// True while any stage of the produce chain still holds a block; a list that was never created
// counts as empty.
bool NcProduceLink::HasBlocks(NcInterpreter* interp) {
  for (const NcBlockList* l : {interp->produced, interp->pending, interp->compensated,
                               interp->expanded, interp->ready})
    if (l != nullptr && l->count > 0) return true;
  return false;
}

// The flag is cleared by nc_interp_start_move when the approach to the start line is made.
bool NcProduceLink::RunningUpToStartLine(NcInterpreter* interp) {
  return (interp->flags & kNcInterpMidStart) != 0;
}

bool NcProduceLink::Ended(NcInterpreter* interp) {
  return (interp->flags & (kNcInterpInputEnded | kNcInterpCoreSawEnd)) != 0;
}

// Returns null when no record could be allocated. Text too long for the record is cut to fit, and
// null text leaves the record's own text as it was created.
NcErrorRecord* NcProduceLink::MakeErrorRecord(int code, int line, const char* text) {
  NcErrorRecord* record = nc_error_new(code, 0);
  if (record == nullptr) return nullptr;
  record->line = line;
  if (text != nullptr) std::snprintf(record->text, sizeof record->text, "%s", text);
  return record;
}

void NcProduceLink::FreeErrorRecords(NcErrorRecord* record) { nc_error_free(record); }

// Negative types are dropped because -1 ends the list: types 3, -5, 7 are passed on as 3, 7, -1.
// Null types or a zero count pass just the -1, an empty list.
void NcProduceLink::SetStartLineDropTypes(NcInterpreter* interp, const int* types, int count) {
  std::vector<int> list;
  for (int i = 0; types != nullptr && i < count; ++i)
    if (types[i] >= 0) list.push_back(types[i]);
  list.push_back(-1);
  nc_interp_set_skip_types(interp, list.data());
}

void NcProduceLink::SetOptionalFlags(NcInterpreter* interp, uint32_t statusBits) {
  NcContext* ctx = interp != nullptr ? interp->host.context : nullptr;
  if (ctx == nullptr) return;
  // Both options are cleared first and then set from the status bits, so a switch turned off takes
  // effect too, while the other options stay as they are.
  uint32_t options = ctx->options & ~(kNcOptBlockDelete | kNcOptOptionalStop);
  if ((statusBits & kStOptionalSkip) != 0) options |= kNcOptBlockDelete;
  if ((statusBits & kStOptionalStop) != 0) options |= kNcOptOptionalStop;
  ctx->options = options;
}

CtlTypeHandler NcProduceLink::DefaultHandler(int type) { return nc_default_type_handler(type); }

NcExpandHandler NcProduceLink::DefaultExpander(int type) {
  return nc_default_expand_handler(type);
}

void NcProduceLink::SetProgramPosition(NcInterpreter* interp, const double position[4]) {
  if (interp != nullptr && interp->host.context != nullptr)
    nc_ctx_set_program_pos(interp->host.context, position);
}

void NcProduceLink::SetStartPosition(NcInterpreter* interp, const double position[4]) {
  if (interp != nullptr && interp->host.context != nullptr)
    nc_ctx_set_start_pos(interp->host.context, position);
}

bool NcProduceLink::HasCustomCodes(NcInterpreter* interp) {
  return interp != nullptr && interp->custom != nullptr;
}

// Joins a custom code file to the main table, which must be loaded first. Once one is loaded,
// further calls return 0 without looking at the file name; a failed load stores nothing, so it can
// be tried again.
int NcProduceLink::LoadCustomCodes(NcInterpreter* interp, const char* fileName) {
  if (interp == nullptr || interp->codes == nullptr) return kNcErrCantOpenCodes;
  if (interp->custom != nullptr) return 0;
  NcCodeTable* custom = nullptr;
  const int result = nc_codes_load_custom(interp->codes, fileName, &custom);
  if (result != 0) return result;
  interp->custom = custom;
  // The main table's comment characters were replaced by the joined ones.
  CtlCore* core = interp->host.core;
  // Without this the core would keep the pointer it took in Create, from before the join.
  if (core != nullptr && core->interpreter == interp) core->commentChars = interp->codes->comments;
  return 0;
}

}  // namespace veld
