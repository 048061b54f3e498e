#include "SourceText.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <utility>

#include "VornCompiler/HugePages.h"
#include "platform/sys/Files.h"

namespace vm::compiler {

namespace {

size_t RoundUp(size_t n) { return (n + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes; }

}  // namespace

CSourceText::CSourceText(CSourceText&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, 0)) {}

CSourceText& CSourceText::operator=(CSourceText&& other) noexcept {
  if (this != &other) {
    if (data_ != nullptr) munmap(data_, mapped_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapped_ = std::exchange(other.mapped_, 0);
  }
  return *this;
}

CSourceText::~CSourceText() {
  if (data_ != nullptr) munmap(data_, mapped_);
}

bool CSourceText::Reserve(size_t capacity) {
  if (capacity <= mapped_) return true;
  const size_t bytes = RoundUp(capacity);
  // A short program in small pages: a huge page would bring in 2 MiB for a few.
  char* const data = static_cast<char*>(MapHugePages(bytes, capacity >= kHugePageBytes));
  if (data == nullptr) return false;
  if (size_ > 0) std::memcpy(data, data_, size_);
  if (data_ != nullptr) munmap(data_, mapped_);
  data_ = data;
  mapped_ = bytes;
  return true;
}

std::optional<CSourceText> CSourceText::Read(const std::filesystem::path& path) {
  const vm::sys::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.Valid()) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return std::nullopt;
  }
  CSourceText source;
  // The length is only a hint: the file may grow or shrink while it is read. One byte more than
  // it tells, so that the end is found by a read that gives nothing, not by a growth.
  size_t want = static_cast<size_t>(st.st_size) + 1;
  for (;;) {
    if (source.size_ == source.mapped_ && !source.Reserve(want)) {
      errno = ENOMEM;
      return std::nullopt;
    }
    const ssize_t n = ::read(fd.Get(), source.data_ + source.size_, source.mapped_ - source.size_);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    source.size_ += static_cast<size_t>(n);
    want = source.mapped_ * 2;
  }
  return source;
}

}  // namespace vm::compiler
