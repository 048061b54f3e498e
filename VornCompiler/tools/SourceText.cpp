#include "SourceText.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/sys/Files.h"

namespace vm::compiler {

namespace {

constexpr size_t kHugePage = size_t{2} << 20;

size_t RoundUp(size_t n) { return (n + kHugePage - 1) / kHugePage * kHugePage; }

// `bytes` (a multiple of 2 MiB) mapped at an address aligned to 2 MiB, or null.
char* MapAligned(size_t bytes) {
  void* mapped = mmap(nullptr, bytes + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<uintptr_t>(mapped);
  const uintptr_t aligned = (start + kHugePage - 1) & ~(uintptr_t{kHugePage} - 1);
  if (aligned > start) munmap(mapped, aligned - start);
  const uintptr_t tail = aligned + bytes;
  if (tail < start + bytes + kHugePage) munmap(reinterpret_cast<void*>(tail), start + bytes + kHugePage - tail);
  // Advice only: without huge pages the text reads the same.
  madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
  return reinterpret_cast<char*>(aligned);
}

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
  char* const data = MapAligned(bytes);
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
