// "veld-nc blocks": parses and builds a program line by line and prints every block the lines
// make, as "type: payload". Lines whose build fails print the error as a stop-with-error block.

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "VELDMARK/core/NcBlock.h"
#include "VELDMARK/core/StringServices.h"
#include "VELDMARK/interpreter/NcBlockText.h"
#include "VELDMARK/interpreter/NcBuild.h"
#include "VELDMARK/interpreter/NcCodeTable.h"
#include "VELDMARK/interpreter/NcContext.h"
#include "VELDMARK/interpreter/NcModalState.h"
#include "VELDMARK/interpreter/NcParse.h"
#include "VELDMARK/interpreter/NcVarStore.h"

namespace veld_nc_blocks {

using namespace veld;

// Four axes X, Y, Z, A; positions and offsets from the context the lines are built in.
class BlocksEnv : public NcParseEnv {
 public:
  explicit BlocksEnv(NcContext* ctx) : ctx_(ctx) {}
  // The index is the letter's offset in "XYZA", so 'Z' gives 2, and a letter outside it, lower
  // case included, gives -1. strchr also finds the terminating null, so without the '\0' test a
  // null letter would come back as axis 4.
  int AxisIndex(char letter) override {
    const char* at = std::strchr("XYZA", letter);
    return at != nullptr && letter != '\0' ? static_cast<int>(at - "XYZA") : -1;
  }
  double ProgramPosition(int axis) override { return nc_ctx_program_pos(ctx_)[axis]; }
  double WorkOffset(int axis) override { return nc_ctx_work_offset(ctx_)[axis]; }

 private:
  NcContext* ctx_;
};

int Usage() {
  std::fprintf(stderr, "usage: veld-nc blocks --cod FILE [--custom FILE] [-f PROGRAM | LINE...]\n");
  return 2;
}

// Returns 2 when the arguments or files are unusable, 1 when at least one line failed, otherwise
// 0. Scanning starts at argv[0], so the caller passes only the arguments after the command's name.
int Run(int argc, char** argv) {
  const char* codFile = nullptr;
  const char* customFile = nullptr;
  const char* programFile = nullptr;
  std::vector<std::string> lines;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    // A trailing "--cod" or "--custom" without its value falls through to the "--" branch and ends
    // in the usage text.
    const bool hasValue = i + 1 < argc;
    if (arg == "--cod" && hasValue) {
      codFile = argv[++i];
    } else if (arg == "--custom" && hasValue) {
      customFile = argv[++i];
    } else if (arg == "-f" && hasValue) {
      programFile = argv[++i];
    } else if (arg.size() > 1 && arg[0] == '-' && arg[1] == '-') {
      return Usage();
    } else {
      lines.push_back(arg);
    }
  }
  if (codFile == nullptr) return Usage();
  NcCodeTable* main = nullptr;
  int result = nc_codes_load(codFile, &main);
  if (result != 0) {
    std::fprintf(stderr, "%s: error %d \"%s\"\n", codFile, result, nc_error_text(result));
    return 2;
  }
  NcCodeTable* custom = nullptr;
  if (customFile != nullptr) {
    result = nc_codes_load_custom(main, customFile, &custom);
    if (result != 0) {
      std::fprintf(stderr, "%s: error %d \"%s\"\n", customFile, result, nc_error_text(result));
      nc_codes_free(main);
      return 2;
    }
  }
  if (programFile != nullptr) {
    std::ifstream file(programFile, std::ios::binary);
    if (!file) {
      std::fprintf(stderr, "%s: cannot open\n", programFile);
      nc_codes_free(custom);
      nc_codes_free(main);
      return 2;
    }
    std::string line;
    while (std::getline(file, line)) {
      // Binary mode can leave the '\r' of a CRLF ending on the line, as getline removes only the
      // '\n'.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // Program lines go behind those given as arguments, and both are run.
      lines.push_back(line);
    }
  }

  NcModalState* m = nc_modal_new();
  nc_modal_reset(m);
  NcContext* ctx = nc_ctx_new(m, nullptr);
  nc_ctx_set_axis_count(ctx, 4);
  ctx->toolAxisMask = 4;
  ctx->positionTol = 0.0001;
  ctx->arcRadiusTol = 0.002;
  ctx->options |= kNcOptHomed;
  m->context = ctx;
  // The modal state keeps plain pointers to vars and env, so both live in this scope until after
  // it is freed.
  NcVarTable vars;
  BlocksEnv env(ctx);
  m->vars = &vars;
  m->env = &env;
  bool failed = false;
  int index = 0;
  // The context and modal state are shared by all lines, so each line builds on what the earlier
  // ones set, and a failed line does not end the loop.
  for (const std::string& text : lines) {
    char line[128];
    // The parser gets a copy of at most 127 characters, while the echo prints the full text.
    std::snprintf(line, sizeof line, "%s", text.c_str());
    std::printf("%d %s\n", ++index, text.c_str());
    int err = nc_parse_line(main, custom, m, line, nullptr);
    NcBlockList out{};
    if (err == 0) {
      nc_ctx_set_line_text(ctx, line);
      err = nc_build_line(ctx, &out);
    }
    // Catches parse and build errors alike; the error block goes behind whatever blocks the build
    // had already added.
    if (err != 0) {
      NcBlock* e = nc_block_new_error(nullptr, err, nc_error_text(err));
      if (e != nullptr) nc_block_list_push_back(&out, e);
      failed = true;
    }
    for (NcBlock* b = out.head; b != nullptr; b = b->next)
      std::printf("  %s\n", nc_block_describe(b).c_str());
    nc_block_list_free_all(&out);
  }
  // Takes the context, so it has to come before the context is freed.
  nc_ctx_comp_free(ctx);
  nc_ctx_free(ctx);  // frees the modal state too
  nc_codes_free(custom);
  nc_codes_free(main);
  return failed ? 1 : 0;
}

}  // namespace veld_nc_blocks

int RunBlocksCommand(int argc, char** argv) { return veld_nc_blocks::Run(argc, argv); }
