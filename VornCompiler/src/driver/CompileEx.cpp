#include "VornCompiler/CompileEx.h"

#include <filesystem>
#include <sstream>
#include <vector>

#include "common/host/PackedBlock.h"
#include "platform/sys/Files.h"

namespace vm::compiler {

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
    std::error_code ignored;
    std::filesystem::remove(objectFile, ignored);
    return true;
  }
  std::string bytes = std::move(output).str();
  if ((flags & kAppendSource) != 0 && (flags & kAppendPacked) != 0) {
    std::vector<uint8_t> block;
    if (vm::host::PackedBlockCompress(reinterpret_cast<const uint8_t*>(source.data()),
                                      static_cast<uint32_t>(source.size()), &block) != 0) {
      return false;
    }
    bytes.push_back('\x01');
    bytes.append(block.begin(), block.end());
  } else if ((flags & kAppendSource) != 0) {
    bytes.push_back('\x00');
    bytes.append(source);
  }
  return vm::sys::ReplaceFileContent(objectFile, bytes);
}

}  // namespace vm::compiler
