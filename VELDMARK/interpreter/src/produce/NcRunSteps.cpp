// The interpreter's side of a run.
#include "VELDMARK/interpreter/NcRunSteps.h"

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlRun.h"
#include "VELDMARK/interpreter/NcContext.h"
#include "VELDMARK/interpreter/NcErrors.h"
#include "VELDMARK/interpreter/NcInterpreter.h"
#include "VELDMARK/interpreter/NcProduce.h"
#include "VELDMARK/interpreter/NcSubPrograms.h"

namespace veld {

namespace {

NcInterpreter* Interp(CtlCore* core) { return core != nullptr ? core->interpreter : nullptr; }

int PrepareForRun(CtlCore* core) {
  NcInterpreter* interp = Interp(core);
  return interp != nullptr ? nc_interp_run_reset(interp) : 0;
}

// The status code of a failed scan (the scan sets it), else 0.
int ScanSubPrograms(CtlCore* core) {
  if (nc_sub_scan_program(core) == 0) return 0;
  const int code = ctl_status_code(core);
  return code != 0 ? code : kCtlSubParseError;
}

// The last line of the program read, counted from 1 (0 before the first): after a jump the next
// line to read lies elsewhere, so it is the line read that says where the program is. While the
// lines come from a source a line opened (M160), the program is at that line.
int CurrentLine(CtlCore* core) {
  NcInterpreter* interp = Interp(core);
  if (interp == nullptr) return 0;
  const NcSubState* sub = nc_ctx_sub_state(interp->host.context);
  if (sub->depth == 0 && sub->currentLine == 0 && sub->nextLine == 0) return 0;
  return nc_sub_program_line(interp) + 1;
}

void ErrorRecordInfo(const NcErrorRecord* record, int* line, int* column, std::string* text) {
  if (record == nullptr) return;
  *line = record->line;
  *column = record->column + 1;  // the record's offset counts from 0, the core's stop column from 1
  *text = record->text;
}

}  // namespace

void nc_install_run_steps() {
  CtlRunSteps& steps = ctl_run_steps();
  steps.prepareForRun = &PrepareForRun;
  steps.scanSubPrograms = &ScanSubPrograms;
  steps.currentLine = &CurrentLine;
  steps.errorRecordInfo = &ErrorRecordInfo;
  steps.dropBlock = &nc_expand_drop;
}

}  // namespace veld
