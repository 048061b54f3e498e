#include "VornCompiler/CompileEx.h"

#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>
#include <span>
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

// The compiled program's bytes as the writer sends them, on their way to the file through a buffer
// of 64 KiB: a large program is megabytes, which held whole in memory would all be new pages
// beside the code they are written from. The file is replaced only once the compilation has
// succeeded; the temporary file that takes the bytes is made when the first of them come (after
// the checks, as the code is written), and goes unless it is committed. Without a file the bytes
// are only counted.
class CFileSink : public std::streambuf {
 public:
  explicit CFileSink(const std::string& objectFile) : objectFile_(objectFile) {
    buffer_.resize(objectFile.empty() ? 256 : size_t{64} << 10);
    setp(buffer_.data(), buffer_.data() + buffer_.size());
  }

  // Appends the source after the program's bytes, then puts the file in place.
  bool Commit(std::span<const std::string_view> parts) {
    Drain();
    for (const std::string_view part : parts) Send(part);
    if (!file_) file_.emplace(objectFile_);  // a program of no bytes still has its file
    return ok_ && file_->Commit();
  }

 protected:
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    const auto n = static_cast<size_t>(count);
    if (n <= static_cast<size_t>(epptr() - pptr())) {
      std::memcpy(pptr(), text, n);
      pbump(static_cast<int>(n));
      return count;
    }
    Drain();
    if (n < buffer_.size()) {
      std::memcpy(pptr(), text, n);
      pbump(static_cast<int>(n));
    } else {
      Send(std::string_view(text, n));
    }
    return count;
  }
  int_type overflow(int_type c) override {
    Drain();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
  }
  int sync() override {
    Drain();
    return 0;
  }
  // Only the write position is told (the statistics' byte count); the sink does not seek.
  pos_type seekoff(off_type offset, std::ios_base::seekdir way, std::ios_base::openmode which) override {
    if (offset != 0 || way != std::ios_base::cur || (which & std::ios_base::out) == 0) return pos_type(off_type(-1));
    return pos_type(static_cast<off_type>(sent_ + static_cast<size_t>(pptr() - pbase())));
  }

 private:
  void Drain() {
    Send(std::string_view(pbase(), static_cast<size_t>(pptr() - pbase())));
    setp(buffer_.data(), buffer_.data() + buffer_.size());
  }
  void Send(std::string_view bytes) {
    if (bytes.empty()) return;
    sent_ += bytes.size();
    if (objectFile_.empty()) return;
    if (!file_) file_.emplace(objectFile_);
    ok_ = ok_ && file_->Write(bytes);
  }

  const std::string& objectFile_;
  std::vector<char> buffer_;
  std::optional<vm::sys::FileReplacement> file_;
  size_t sent_ = 0;
  bool ok_ = true;
};

}  // namespace

bool CompileEx(CCompiler& compiler, bool generateCode, std::string_view source, const std::string& objectFile,
               int32_t flags) {
  CCharStream input(source);
  CFileSink sink(objectFile);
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
  if (sink.Commit(parts)) return true;
  return Failed(compiler, objectFile, "The compiled program '" + objectFile + "' could not be written");
}

}  // namespace vm::compiler
