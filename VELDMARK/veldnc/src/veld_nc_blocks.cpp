// "veld-nc blocks": runs a program through the interpreter's produce loop and prints every block
// that reaches the ready list, as "type: payload", under the line it came from. A faulty line
// ends the program with its stop-with-error block, as in a run. A program that does not end
// within the step limit (--max-steps) is refused. With --count the blocks are counted instead of
// printed, and only their number is printed at the end: the block stream without the cost of
// formatting it. With --tool-change an M6 runs the control's manual tool change, as a run does.
// With --changer MACHINE_FOLDER the program runs on that machine's tool changer and tool-life
// monitor instead (veld_nc_changer_machine.h), with the machine's own code file.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include "VELDMARK/core/CTextBufferServer.h"
#include "VELDMARK/core/CTextFileServer.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlMotionNode.h"
#include "VELDMARK/core/NcBlock.h"
#include "VELDMARK/core/StringServices.h"
#include "VELDMARK/core/TextSource.h"
#include "VELDMARK/interpreter/NcBlockText.h"
#include "VELDMARK/interpreter/NcCodeTable.h"
#include "VELDMARK/interpreter/NcContext.h"
#include "VELDMARK/interpreter/NcErrors.h"
#include "VELDMARK/interpreter/NcInterpreter.h"
#include "VELDMARK/interpreter/NcModalState.h"
#include "VELDMARK/interpreter/NcParse.h"
#include "VELDMARK/interpreter/NcProduce.h"
#include "VELDMARK/interpreter/NcProduceLink.h"
#include "VELDMARK/interpreter/NcVarStore.h"
#include "VELDMARK/interpreter/NcXyzaParseEnv.h"
#include "platform/sys/BulkMemory.h"
#include "veld_nc_blocks.h"
#include "veld_nc_changer_machine.h"

int VeldNcUsage();  // veld_nc.cpp

namespace veld_nc_blocks {

using namespace veld;

int Usage() { return VeldNcUsage(); }

void AppendLine(std::string& text, long& count, std::string_view line) {
  if (count++ > 0) text += "\r\n";
  text += line;
}

int Run(int argc, char** argv) {
  const char* codFile = nullptr;
  const char* customFile = nullptr;
  const char* programFile = nullptr;
  const char* machine = nullptr;
  // The program's text, its lines joined as a run reads them.
  std::string text;
  long lineCount = 0;
  long maxStepsGiven = 0;
  bool countOnly = false;
  bool toolChange = false;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--cod" && hasValue) {
      codFile = argv[++i];
    } else if (arg == "--custom" && hasValue) {
      customFile = argv[++i];
    } else if (arg == "-f" && hasValue) {
      programFile = argv[++i];
    } else if (arg == "--changer" && hasValue) {
      machine = argv[++i];
    } else if (arg == "--count") {
      countOnly = true;
    } else if (arg == "--tool-change") {
      toolChange = true;
    } else if (arg == "--max-steps" && hasValue) {
      char* end = nullptr;
      maxStepsGiven = std::strtol(argv[++i], &end, 10);
      if (end == argv[i] || *end != '\0' || maxStepsGiven <= 0) return Usage();
    } else if (arg.size() > 1 && arg[0] == '-' && arg[1] == '-') {
      return Usage();
    } else {
      AppendLine(text, lineCount, arg);
    }
  }
  if ((codFile == nullptr) == (machine == nullptr) || (machine != nullptr && customFile != nullptr)) return Usage();
  // The code file is checked first, so that its error is reported as such.
  NcCodeTable* main = nullptr;
  const int result = codFile != nullptr ? nc_codes_load(codFile, &main) : 0;
  nc_codes_free(main);
  if (result != 0) {
    std::fprintf(stderr, "%s: error %d \"%s\"\n", codFile, result, nc_error_text(result));
    return 2;
  }
  // A program given as a file alone is read where it lies, a window at a time; one that follows
  // lines given on the command line is read into their text. Either way its line ends stay as
  // they are (the text source reads a bare LF as a line end too), and only its last line end is
  // dropped, as a line end closes a line rather than starting another.
  std::unique_ptr<CTextFileServer> served;
  if (programFile != nullptr && lineCount == 0) {
    std::string error;
    served = CTextFileServer::Open(programFile, &error);
    if (served == nullptr) {
      std::fprintf(stderr, "%s: cannot open\n", programFile);
      return 2;
    }
    const bool closed = served->CloseAtLastLineFeed();
    if (served->Size() > 0) lineCount = static_cast<long>(served->LineFeeds()) + (closed ? 0 : 1);
  } else if (programFile != nullptr) {
    std::ifstream file(programFile, std::ios::binary | std::ios::ate);
    if (!file) {
      std::fprintf(stderr, "%s: cannot open\n", programFile);
      return 2;
    }
    const auto size = static_cast<std::size_t>(std::max<std::streamoff>(file.tellg(), 0));
    file.seekg(0);
    if (lineCount > 0 && size > 0) text += "\r\n";
    const std::size_t at = text.size();
    vm::sys::ReserveBulk(text, at + size);
    text.resize(at + size);
    file.read(text.data() + at, static_cast<std::streamsize>(size));
    text.resize(at + static_cast<std::size_t>(file.gcount()));
    if (text.size() > at) {
      const auto from = text.begin() + static_cast<std::ptrdiff_t>(at);
      lineCount += static_cast<long>(std::count(from, text.end(), '\n'));
      if (text.back() == '\n') {
        text.pop_back();
        if (text.size() > at && text.back() == '\r') text.pop_back();
      } else {
        ++lineCount;
      }
    }
  }

  // The program runs through the interpreter's own produce loop, read from a text source as a
  // run reads it; the blocks are printed as they reach the ready list, each line's blocks after
  // its source-line marker.
  CTextSource* source = TextSource_New();
  if (source == nullptr) return 2;
  if (served != nullptr) {
    TextSource_Attach(source, served.release());
  } else {
    TextSource_Attach(source, new CTextBufferServer(std::move(text)));
  }
  if (lineCount == 0) TextSource_Attach(source, nullptr);
  if (machine != nullptr) {
    ChangerMachine changer;
    std::string error;
    if (!changer.Start(machine, &error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      TextSource_Delete(source);
      return 2;
    }
    return changer.Run(source, BlocksStepLimit(maxStepsGiven, lineCount), countOnly, stdout, stderr);
  }
  return RunBlocks(BlocksRun{codFile, customFile, maxStepsGiven, countOnly, toolChange}, source, lineCount, stdout,
                   stderr);
}

}  // namespace veld_nc_blocks

int RunBlocksCommand(int argc, char** argv) { return veld_nc_blocks::Run(argc, argv); }
