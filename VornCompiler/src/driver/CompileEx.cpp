#include "VornCompiler/CompileEx.h"

#include <filesystem>
#include <ostream>
#include <streambuf>
#include <string>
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

// The compiled program's bytes, appended to a string as the writer sends them: the string grows
// as a string does, with no stream buffer of its own beside it.
class CStringSink : public std::streambuf {
 public:
  explicit CStringSink(std::string& bytes) : bytes_(bytes) {}

 protected:
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    bytes_.append(text, static_cast<size_t>(count));
    return count;
  }
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) bytes_.push_back(traits_type::to_char_type(c));
    return traits_type::not_eof(c);
  }
  // Only the write position is told (the statistics' byte count); the sink does not seek.
  pos_type seekoff(off_type offset, std::ios_base::seekdir way, std::ios_base::openmode which) override {
    if (offset != 0 || way != std::ios_base::cur || (which & std::ios_base::out) == 0) return pos_type(off_type(-1));
    return pos_type(static_cast<off_type>(bytes_.size()));
  }

 private:
  std::string& bytes_;
};

}  // namespace

bool CompileEx(CCompiler& compiler, bool generateCode, std::string_view source, const std::string& objectFile,
               int32_t flags) {
  CCharStream input(source);
  std::string bytes;
  CStringSink sink(bytes);
  std::ostream output(&sink);
  compiler.SetStreams(&input, &output);
  compiler.Compile(generateCode);
  // The streams live only for this call.
  compiler.SetStreams(nullptr, nullptr);
  if (objectFile.empty()) return true;

  if (compiler.Diagnostics().HasError()) {
    RemoveOutput(objectFile);
    return true;
  }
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
