#include "VornCompiler/CompileEx.h"

#include <filesystem>
#include <sstream>
#include <vector>

#include "common/host/PackedBlock.h"
#include "platform/sys/Files.h"

namespace vm::compiler {

namespace {

void RemoveOutput(const std::string& objectFile) {
  std::error_code ignored;
  std::filesystem::remove(objectFile, ignored);
}

// A program that cannot be written completely is an error of the compilation, and nothing short
// or stale stays at its name.
bool Failed(CCompiler& compiler, const std::string& objectFile, const std::string& text) {
  RemoveOutput(objectFile);
  compiler.Diagnostics().Add(std::make_unique<CGeneral>(kDiagInternal, text), true);
  compiler.Diagnostics().Sort();
  return false;
}

}  // namespace

bool CompileEx(CCompiler& compiler, bool generateCode, std::string_view source, const std::string& objectFile,
               int32_t flags) {
  CCharStream input(source);
  std::ostringstream output(std::ios::binary);
  compiler.SetStreams(&input, &output);
  compiler.Compile(generateCode);
  // The streams live only for this call.
  compiler.SetStreams(nullptr, nullptr);
  if (objectFile.empty()) return true;

  if (compiler.Diagnostics().HasError()) {
    RemoveOutput(objectFile);
    return true;
  }
  std::string bytes = std::move(output).str();
  if ((flags & kAppendSource) != 0 && (flags & kAppendPacked) != 0) {
    std::vector<uint8_t> block;
    if (vm::host::PackedBlockCompress(reinterpret_cast<const uint8_t*>(source.data()),
                                      static_cast<uint32_t>(source.size()), &block) != 0) {
      return Failed(compiler, objectFile, "The source could not be packed after '" + objectFile + "'");
    }
    bytes.push_back('\x01');
    bytes.append(block.begin(), block.end());
  } else if ((flags & kAppendSource) != 0) {
    bytes.push_back('\x00');
    bytes.append(source);
  }
  if (vm::sys::ReplaceFileContent(objectFile, bytes)) return true;
  return Failed(compiler, objectFile, "The compiled program '" + objectFile + "' could not be written");
}

}  // namespace vm::compiler
