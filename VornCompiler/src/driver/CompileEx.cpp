#include "VornCompiler/CompileEx.h"

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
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

// The compiled program's bytes as the writer sends them, in pieces of at most a mebibyte that never
// move once written: a large program is megabytes, and a string grown to hold it whole would copy
// it at every doubling and hold the old and the new copy at once.
class CPieceSink : public std::streambuf {
 public:
  // The pieces in order, for the file.
  void AddTo(std::vector<std::string_view>& parts) const {
    for (const std::string& piece : pieces_) parts.emplace_back(piece);
  }

 protected:
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    auto left = static_cast<size_t>(count);
    while (left > 0) {
      if (pieces_.empty() || pieces_.back().size() == pieces_.back().capacity()) {
        // Small programs take small pieces: each is as large as all before it, 64 KiB to 1 MiB.
        pieces_.emplace_back().reserve(std::clamp<size_t>(size_, size_t{64} << 10, size_t{1} << 20));
      }
      std::string& piece = pieces_.back();
      const size_t n = std::min(left, piece.capacity() - piece.size());
      piece.append(text, n);
      text += n;
      left -= n;
      size_ += n;
    }
    return count;
  }
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char byte = traits_type::to_char_type(c);
    xsputn(&byte, 1);
    return c;
  }
  // Only the write position is told (the statistics' byte count); the sink does not seek.
  pos_type seekoff(off_type offset, std::ios_base::seekdir way, std::ios_base::openmode which) override {
    if (offset != 0 || way != std::ios_base::cur || (which & std::ios_base::out) == 0) return pos_type(off_type(-1));
    return pos_type(static_cast<off_type>(size_));
  }

 private:
  std::vector<std::string> pieces_;
  size_t size_ = 0;
};

}  // namespace

bool CompileEx(CCompiler& compiler, bool generateCode, std::string_view source, const std::string& objectFile,
               int32_t flags) {
  CCharStream input(source);
  CPieceSink sink;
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
  // The appendix after the program: a marker byte, then the source plain or packed.
  static constexpr char kPlain[] = {'\x00'};
  static constexpr char kPacked[] = {'\x01'};
  std::vector<std::string_view> parts;
  sink.AddTo(parts);
  std::vector<uint8_t> block;
  if ((flags & kAppendSource) != 0 && (flags & kAppendPacked) != 0) {
    if (vm::host::PackedBlockCompress(reinterpret_cast<const uint8_t*>(source.data()),
                                      static_cast<uint32_t>(source.size()), &block) != 0) {
      return Failed(compiler, objectFile, "The source could not be packed after '" + objectFile + "'");
    }
    parts.emplace_back(kPacked, 1);
    parts.emplace_back(reinterpret_cast<const char*>(block.data()), block.size());
  } else if ((flags & kAppendSource) != 0) {
    parts.emplace_back(kPlain, 1);
    parts.push_back(source);
  }
  if (vm::sys::ReplaceFileContent(objectFile, parts)) return true;
  return Failed(compiler, objectFile, "The compiled program '" + objectFile + "' could not be written");
}

}  // namespace vm::compiler
