/*
 * Gives the flow tests a small interpreter whose program is a vector of strings. A test fills the
 * lines of LinesServer, and Interp links core, text source, modal state and context so that the
 * interpreter's own calls read those lines. The parts point at one another, so they are taken down
 * in a fixed order before the pool balance is checked.
 */
#pragma once
// A core, context and interpreter object reading lines from an in-memory text server through
// the core's text source.

#include <string>
#include <vector>

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CTextServer.h"
#include "VELDMARK/core/CtlTextSource.h"
#include "VELDMARK/core/TextSource.h"
#include "VELDMARK/core/testing/PoolBalance.h"
#include "VELDMARK/interpreter/NcContext.h"
#include "VELDMARK/interpreter/NcInterpreter.h"
#include "VELDMARK/interpreter/NcModalState.h"
#include "VELDMARK/interpreter/NcSubPrograms.h"

namespace veld::flowtest {

class LinesServer : public CTextServer {
 public:
  std::vector<std::string> lines;
  int GetLineCount() override { return static_cast<int>(lines.size()); }
  int LineIndex(int line) override {
    if (line < 0 || line >= GetLineCount()) return -1;
    int pos = 0;
    for (int i = 0; i < line; ++i) pos += static_cast<int>(lines[i].size()) + 1;
    return pos;
  }
  int LineLength(int) override { return 0; }
  int GetLine(int line, char* buffer, int maximum) override {
    if (line < 0 || line >= GetLineCount()) return 0;
    const int n = std::min(maximum, static_cast<int>(lines[line].size()));
    // std::string::copy writes no terminating zero, so the caller has to go by the returned count.
    lines[line].copy(buffer, static_cast<size_t>(n));
    return n;
  }
  void SetSelection(int start, int end, bool) override {
    selStart = start;
    selEnd = end;
  }
  int ReplaceSelection(const char* text) override {
    replaced.push_back(text);
    return 1;
  }
  int selStart = -2, selEnd = -2;
  std::vector<std::string> replaced;
};

struct Interp {
  testing::PoolBalance poolBalance;  // first: checked after everything else is gone
  Interp() {
    modal = nc_modal_new();
    nc_modal_reset(modal);
    ctx = nc_ctx_new(modal, nullptr);
    modal->context = ctx;
    obj.host.context = ctx;
    obj.host.core = &core;
    obj.modal = modal;
    TextSource_Attach(source, &text);
    source->lineCount = -1;  // the tests change the lines after attaching: always ask
    core.textSource = source;
    core.interpreter = &obj;
    nc_sub_reset(&obj);
  }
  ~Interp() {
    // Servers still pushed by a test are unwound while the core can still reach its source. The
    // pointer is then cleared before the source is deleted.
    ctl_unwind_text_sources(&core);
    core.textSource = nullptr;
    TextSource_Delete(source);
    nc_sub_free(ctx);
    nc_ctx_free(ctx);
  }
  int Status() const { return ctl_status_code(&core); }
  CtlCore core;
  NcModalState* modal;
  NcContext* ctx;
  CTextSource* source = new CTextSource;
  LinesServer& text = *new LinesServer;  // owned by source
  NcInterpreter obj{};
};

}  // namespace veld::flowtest
