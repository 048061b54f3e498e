#include "VornCompiler/CompileEx.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// The compiled program's bytes as the writer sends them, straight to a new file beside the one it
// replaces (a large program is megabytes, which nothing needs in memory), through a buffer. Without
// a file they are only counted. The new file takes the old one's place by a rename once whole, so
// a reader sees the old program or the new one; a sink that is not committed removes its file.
class CFileSink : public std::streambuf {
 public:
  // A sink for `objectFile`; empty: the bytes are only counted.
  explicit CFileSink(const std::string& objectFile) {
    if (objectFile.empty()) return;
    const std::filesystem::path path(objectFile);
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    file_ = vm::sys::CreateTempFile("." + path.filename().string() + ".", ".tmp", folder);
    failed_ = !file_;
  }
  ~CFileSink() override { Discard(); }
  CFileSink(const CFileSink&) = delete;
  CFileSink& operator=(const CFileSink&) = delete;

  // Sends the buffered bytes and `appendix` after them, and puts the file in place of `objectFile`
  // with its mode (a new file's 0644). False, with nothing left behind, where any of it fails.
  bool Commit(const std::string& objectFile, std::span<const std::string_view> appendix) {
    bool ok = file_ && !failed_ && Send();
    for (const std::string_view part : appendix) ok = ok && WriteAll(part.data(), part.size());
    mode_t mode = 0644;
    struct stat st {};
    if (::stat(objectFile.c_str(), &st) == 0) mode = st.st_mode & 07777;
    ok = ok && ::fchmod(file_->fd.Get(), mode) == 0 && ::fsync(file_->fd.Get()) == 0;
    ok = ok && ::close(file_->fd.Release()) == 0 && ::rename(file_->path.c_str(), objectFile.c_str()) == 0;
    if (ok) file_.reset();
    Discard();
    return ok;
  }
  // Removes the file.
  void Discard() {
    if (!file_) return;
    file_->fd.Reset();
    ::unlink(file_->path.c_str());
    file_.reset();
  }

 protected:
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    size_ += static_cast<size_t>(count);
    if (!file_ || failed_) return count;
    auto left = static_cast<size_t>(count);
    while (left > 0) {
      if (buffer_.size() == kBufferBytes && !Send()) return count;
      if (buffer_.capacity() < kBufferBytes) buffer_.reserve(kBufferBytes);
      const size_t n = std::min(left, kBufferBytes - buffer_.size());
      buffer_.append(text, n);
      text += n;
      left -= n;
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
  static constexpr size_t kBufferBytes = size_t{256} << 10;

  bool WriteAll(const char* bytes, size_t count) {
    while (count > 0 && !failed_) {
      const ssize_t n = ::write(file_->fd.Get(), bytes, count);
      if (n < 0 && errno == EINTR) continue;
      failed_ = n <= 0;
      if (n > 0) {
        bytes += n;
        count -= static_cast<size_t>(n);
      }
    }
    return !failed_;
  }
  bool Send() {
    const bool sent = WriteAll(buffer_.data(), buffer_.size());
    buffer_.clear();
    return sent;
  }

  std::optional<vm::sys::TempFile> file_;
  bool failed_ = false;
  std::string buffer_;
  size_t size_ = 0;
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
    sink.Discard();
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
      sink.Discard();
      return Failed(compiler, objectFile, "The source could not be packed after '" + objectFile + "'");
    }
    parts.emplace_back(kPacked, 1);
    parts.emplace_back(reinterpret_cast<const char*>(block.data()), block.size());
  } else if ((flags & kAppendSource) != 0) {
    parts.emplace_back(kPlain, 1);
    parts.push_back(source);
  }
  if (sink.Commit(objectFile, parts)) return true;
  return Failed(compiler, objectFile, "The compiled program '" + objectFile + "' could not be written");
}

}  // namespace vm::compiler
