// The block stream of a program: the interpreter's produce loop, every block that reaches the
// ready list printed (or counted) under the line it came from, as "veld-nc blocks" prints them.

#include <cstdio>
#include <string>

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlMotionNode.h"
#include "VELDMARK/core/NcBlock.h"
#include "VELDMARK/core/StringServices.h"
#include "VELDMARK/core/TextSource.h"
#include "VELDMARK/interpreter/NcBlockText.h"
#include "VELDMARK/interpreter/NcContext.h"
#include "VELDMARK/interpreter/NcInterpreter.h"
#include "VELDMARK/interpreter/NcModalState.h"
#include "VELDMARK/interpreter/NcProduce.h"
#include "VELDMARK/interpreter/NcProduceLink.h"
#include "VELDMARK/interpreter/NcToolChange.h"
#include "VELDMARK/interpreter/NcVarStore.h"
#include "VELDMARK/interpreter/NcXyzaParseEnv.h"
#include "veld_nc_blocks.h"

namespace {

// Far more produce steps than any program the tool is given needs (this many, and this many more
// for each line): a program that loops without end (a WHILE whose condition stays true) is
// refused here rather than printed for ever.
constexpr long kMaxSteps = 10000000;
constexpr long kMaxStepsPerLine = 100;
// The printed stream is formatted into one buffer and written out in chunks of this size.
constexpr std::size_t kOutputChunk = 1 << 16;
// Where the control puts its tool change (M6) among the custom codes.
constexpr int kToolChangeGroup = 1;
constexpr int kToolChangeCode = 9;

}  // namespace

long BlocksStepLimit(long given, long lineCount) {
  return given > 0 ? given : kMaxSteps + kMaxStepsPerLine * lineCount;
}

int ProduceBlocks(veld::NcProduceLink& link, veld::NcInterpreter* interp, long maxSteps, bool countOnly,
                  std::FILE* out, std::FILE* err, const std::function<void(veld::NcBlock*)>& reached) {
  using namespace veld;
  bool failed = false;
  bool ended = false;  // an end-of-program or stop block ends the run there
  int rc = 0;
  long steps = 0;
  long blocks = 0;
  std::string text;
  text.reserve(kOutputChunk + 4096);
  auto writeOut = [&] {
    std::fwrite(text.data(), 1, text.size(), out);
    text.clear();
  };
  for (; !ended && !(link.Ended(interp) && !link.HasBlocks(interp)); ++steps) {
    if (steps == maxSteps) {
      writeOut();
      std::fflush(out);
      std::fprintf(err, "blocks: the program did not end within %ld steps\n", maxSteps);
      failed = true;
      break;
    }
    rc = link.Produce(interp);
    if (rc != 0) break;
    while (!ended && link.Ready(interp)) {
      CtlMotionNode node{};
      if (link.NextBlock(interp, &node) != 0) break;
      NcBlock* b = node.block;
      if (countOnly) {
        ++blocks;
      } else {
        nc_block_append_stream_line(text, b);
        if (text.size() >= kOutputChunk) writeOut();
      }
      if (b->type != kNcLineMarker) {
        const bool stop = b->type == kNcError || b->type == kNcErrorList;
        failed = failed || stop;
        ended = stop || b->type == kNcEndOfProgram;
      }
      if (reached) reached(b);
      if (b->type == kNcErrorList) link.FreeErrorRecords(b->errorList.record);
      nc_block_free(b);
    }
  }
  writeOut();
  if (rc != 0) {
    std::fflush(out);
    std::fprintf(err, "produce: error %d \"%s\"\n", rc, nc_error_text(rc));
    failed = true;
  }
  if (countOnly) std::fprintf(out, "blocks: %ld\n", blocks);
  return failed ? 1 : 0;
}

int RunBlocks(const BlocksRun& run, veld::CTextSource* source, long lineCount, std::FILE* out,
              std::FILE* err) {
  using namespace veld;
  const char* codFile = run.codFile;
  const char* customFile = run.customFile;
  const long maxStepsGiven = run.maxSteps;
  const bool countOnly = run.countOnly;
  CtlCore core;
  core.codeFileName = codFile;
  core.textSource = source;
  if (run.toolChange) ctl_add_custom_code(&core, kToolChangeGroup, kToolChangeCode, &nc_toolchange_record);
  NcProduceLink link;
  if (!link.Create(&core)) {
    std::fprintf(err, "%s: the interpreter could not be created\n", codFile);
    TextSource_Delete(source);
    return 2;
  }
  NcInterpreter* interp = core.interpreter;
  if (customFile != nullptr) {
    const int loaded = link.LoadCustomCodes(interp, customFile);
    if (loaded != 0) {
      std::fprintf(err, "%s: error %d \"%s\"\n", customFile, loaded, nc_error_text(loaded));
      link.Destroy(&core);
      TextSource_Delete(source);
      return 2;
    }
  }
  NcContext* ctx = interp->host.context;
  NcModalState* m = interp->modal;
  nc_ctx_set_axis_count(ctx, 4);
  ctx->toolAxisMask = 4;
  ctx->positionTol = 0.0001;
  ctx->arcRadiusTol = 0.002;
  ctx->options |= kNcOptHomed;
  if (run.toolChange) {
    nc_ctx_set_custom_codes(ctx, core.customCodes.data(), static_cast<int>(core.customCodes.size()));
    ctx->toolInsert = nc_toolchange_generator;
  }
  NcVarTable vars;
  NcXyzaParseEnv env(ctx);
  m->vars = &vars;
  m->env = &env;
  nc_interp_reset(interp);
  const bool failed = ProduceBlocks(link, interp, BlocksStepLimit(maxStepsGiven, lineCount), countOnly, out, err) != 0;
  link.Destroy(&core);  // frees the code tables too
  core.textSource = nullptr;
  TextSource_Delete(source);
  return failed ? 1 : 0;
}
