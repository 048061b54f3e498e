// Block types 75 and 76: a sub-program source opened and closed when the block executes, with
// the interpreter held from interpretation time until then.
#include <filesystem>
#include <string>

#include "HandlerSupport.h"
#include "VELDMARK/core/Folders.h"
#include "VELDMARK/core/TextSource.h"
#include "VELDMARK/interpreter/NcInterpreter.h"
#include "VELDMARK/interpreter/NcProduce.h"
#include "VELDMARK/interpreter/NcSubPrograms.h"

namespace veld::handler_detail {

namespace {

constexpr int kSourceErrorCode = 24;
constexpr const char* kDefaultProgramExtension = "nc";

NcSourceFolders FoldersOf(const CtlCore* core) {
  NcSourceFolders folders;
  // With no program loaded, documentFolder stays empty and only the program folder is filled in.
  if (!ProgramPathOf(core).empty()) {
    folders.documentFolder = std::filesystem::path(ProgramPathOf(core)).parent_path().string();
  }
  folders.programFolder = GetProgramFolder();
  folders.defaultExtension = kDefaultProgramExtension;
  return folders;
}

}  // namespace

int SourceOpenHandler(void* owner, void* item, int phase) {
  if (phase == kPhaseInterpret) {
    // Text after this block must come from the new source, so interpretation is held until the
    // start phase has pushed it.
    SetHold(AtInterpretation(owner).core, true);
    return 1;
  }
  if (phase != kPhaseStart) return 1;
  CtlCore* core = CoreOf(owner);
  const NcBlock* b = NodeOf(item)->block;
  NcInterpreter* interp = core->interpreter;
  if (b != nullptr && interp != nullptr) {
    std::string message;
    CTextServer* source = nc_sub_open_source(b->sourceCommand.text, FoldersOf(core), &message);
    if (source == nullptr) {
      // A source that cannot be opened becomes an error block at the end of the produced list,
      // carrying the message. If it cannot be queued, the block is freed and the core gets a
      // status code instead, unless it already has one.
      NcBlock* stop = nc_block_new_error(nullptr, kSourceErrorCode, message.c_str());
      if (stop != nullptr && interp->produced != nullptr) {
        nc_block_list_push_back(interp->produced, stop);
      } else {
        nc_block_free(stop);
        ctl_set_status_code_if_none(core, kCtlUnknownError);
      }
    } else {
      nc_sub_push_source(interp, source);
    }
  }
  // Released after a failure too, as otherwise the interpreter would stay held.
  SetHold(core, false);
  return 1;
}

int SourceCloseHandler(void* owner, void* item, int phase) {
  (void)item;
  if (phase == kPhaseInterpret) {
    SetHold(AtInterpretation(owner).core, true);
    return 1;
  }
  if (phase != kPhaseStart) return 1;
  CtlCore* core = CoreOf(owner);
  // The hold is lifted only when nc_sub_close_source returns true; in the other cases it stays in
  // force.
  if (core->interpreter != nullptr && nc_sub_close_source(core->interpreter)) SetHold(core, false);
  return 1;
}

}  // namespace veld::handler_detail
