#pragma once
// What the default handlers share: finding the core and the interpreter behind a handler's
// arguments, the operator message area, the interpreter hold and the produced-list edits of
// phase 6.

#include <cstdint>
#include <string>

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/NcBlock.h"

namespace veld {

struct NcInterpreter;
struct NcContext;

namespace handler_detail {

// The core, interpreter and context of a phase-6 call (the owner is the interpreter object).
struct InterpretCall {
  CtlCore* core;
  NcInterpreter* interp;
  NcContext* context;
};
InterpretCall AtInterpretation(void* owner);

inline CtlCore* CoreOf(void* owner) { return static_cast<CtlCore*>(owner); }
inline CtlMotionNode* NodeOf(void* item) { return static_cast<CtlMotionNode*>(item); }

// Node scratch words (three 32-bit words private to the handler).
uint32_t Scratch(const CtlMotionNode* node, int index);
void SetScratch(CtlMotionNode* node, int index, uint32_t value);

void ShowText(CtlCore* core, const char* text, int kind = 0);
void ClearText(CtlCore* core);
// The interpreter hold (status bit 0x8000000): the produce loop reads no further line while it
// is set.
void SetHold(CtlCore* core, bool on);

// Takes the head block off the produced list and frees it.
void DropBlock(const InterpretCall& call, NcBlock* block);
// Puts a stop-with-error block (type 45) in the block's place that holds the block, so the run
// stops exactly before it and the block never runs.
void ReplaceWithStop(const InterpretCall& call, NcBlock* block, int code, const char* text);

// The path of the running program's document (empty: none).
const std::string& ProgramPathOf(const CtlCore* core);

// Registers the handlers' texts with the string table (once).
void RegisterHandlerStrings();

// Handlers of the block types, by source file.
int MotionHandler(void* owner, void* item, int phase);
int DwellHandler(void* owner, void* item, int phase);
int WaitInputHandler(void* owner, void* item, int phase);
int PauseHandler(void* owner, void* item, int phase);
int MessageHandler(void* owner, void* item, int phase);
int SkipMoveHandler(void* owner, void* item, int phase);
int InputJumpHandler(void* owner, void* item, int phase);
int InputValueHandler(void* owner, void* item, int phase);
int OutputHandler(void* owner, void* item, int phase);
int SpindleSpeedHandler(void* owner, void* item, int phase);
int SpindleHandler(void* owner, void* item, int phase);
int EndOfRunHandler(void* owner, void* item, int phase);
int PositionSetHandler(void* owner, void* item, int phase);
int CoordSysHandler(void* owner, void* item, int phase);
int UnitsHandler(void* owner, void* item, int phase);
int ToolOffsetHandler(void* owner, void* item, int phase);
int ToolNumberHandler(void* owner, void* item, int phase);
int FlowHandler(void* owner, void* item, int phase);
int StartMarkerHandler(void* owner, void* item, int phase);
int LineMarkerHandler(void* owner, void* item, int phase);
int CallbackHandler(void* owner, void* item, int phase);
int StatusFlagHandler(void* owner, void* item, int phase);
int SyncPointHandler(void* owner, void* item, int phase);
int LimitOverrideHandler(void* owner, void* item, int phase);
int ArcModeHandler(void* owner, void* item, int phase);
int AlwaysDoneHandler(void* owner, void* item, int phase);
int SetDataHandler(void* owner, void* item, int phase);
int FeedOverrideHandler(void* owner, void* item, int phase);
int NamedFileHandler(void* owner, void* item, int phase);
int SoundHandler(void* owner, void* item, int phase);
int ChainHandler(void* owner, void* item, int phase);
int SourceOpenHandler(void* owner, void* item, int phase);
int SourceCloseHandler(void* owner, void* item, int phase);

}  // namespace handler_detail
}  // namespace veld
