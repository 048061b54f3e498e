#pragma once
// The core's link to the interpreter over the produce loop: creates the one interpreter object
// (code table from the core's code file, modal state, context, block lists) and answers the
// core's produce, ready and next-block calls. Install it with ctl_set_interpreter_link.

#include "VELDMARK/core/CtlServices.h"

namespace veld {

// The one interpreter object (zeroed until the link creates it).
NcInterpreter* nc_interp_get();

class NcProduceLink : public CtlInterpreterLink {
 public:
  bool Create(CtlCore* core) override;
  void Destroy(CtlCore* core) override;
  int Produce(NcInterpreter* interp) override;
  bool Ready(NcInterpreter* interp) override;
  int NextBlock(NcInterpreter* interp, CtlMotionNode* node) override;
  bool HasBlocks(NcInterpreter* interp) override;
  bool RunningUpToStartLine(NcInterpreter* interp) override;
  bool Ended(NcInterpreter* interp) override;
  NcErrorRecord* MakeErrorRecord(int code, int line, const char* text) override;
  void FreeErrorRecords(NcErrorRecord* record) override;
  void SetStartLineDropTypes(NcInterpreter* interp, const int* types, int count) override;
  // Optional skip (status 0x8) is the context's block delete, optional stop (0x10) its optional
  // stop.
  void SetOptionalFlags(NcInterpreter* interp, uint32_t statusBits) override;
  CtlTypeHandler DefaultHandler(int type) override;
  NcExpandHandler DefaultExpander(int type) override;
  void SetProgramPosition(NcInterpreter* interp, const double position[4]) override;
  void SetStartPosition(NcInterpreter* interp, const double position[4]) override;
  // The custom code table ("Custom.cod"): loaded once, its comment characters joining the main
  // table's; freed with the interpreter.
  bool HasCustomCodes(NcInterpreter* interp) override;
  int LoadCustomCodes(NcInterpreter* interp, const char* fileName) override;
};

}  // namespace veld
