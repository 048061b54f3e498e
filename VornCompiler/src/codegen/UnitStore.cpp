#include "VornCompiler/UnitStore.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <string>

namespace vm::compiler {

namespace {

// The file takes its words through a buffer of this many bytes.
constexpr size_t kPendingBytes = size_t{256} << 10;
// Word offsets and counts as byte offsets: a file of 2^61 words is never reached.
constexpr uint64_t kWordBytes = 4;
// Reads of fewer words than this are served from a read-ahead of this many.
constexpr uint64_t kAheadWords = 16384;

void PutWord(uint8_t* bytes, uint32_t word) {
  for (int b = 0; b < 4; ++b) bytes[b] = static_cast<uint8_t>((word >> (8 * b)) & 0xFF);
}

uint32_t GetWord(const uint8_t* bytes) {
  uint32_t word = 0;
  for (int b = 0; b < 4; ++b) word |= static_cast<uint32_t>(bytes[b]) << (8 * b);
  return word;
}

// An unnamed file in `folder`, readable and writable by this process alone; -1 where none can be
// made. A file system without unnamed files takes a named one, removed at once.
int OpenUnnamed(const std::filesystem::path& folder) {
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  std::string name = (folder / "vorn-units-XXXXXX").string();
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(name.c_str());
  return fd;
}

// Moves `count` bytes at `offset` by `call` (a pread or a pwrite), however many calls it takes.
template <class Bytes, class Call>
bool Whole(Bytes* bytes, size_t count, uint64_t offset, Call call) {
  while (count > 0) {
    const ssize_t n = call(bytes, count, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    count -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

bool WriteAt(int fd, const uint8_t* bytes, size_t count, uint64_t offset) {
  return Whole(bytes, count, offset, [fd](const uint8_t* b, size_t n, off_t at) { return ::pwrite(fd, b, n, at); });
}

bool ReadAt(int fd, uint8_t* bytes, size_t count, uint64_t offset) {
  return Whole(bytes, count, offset, [fd](uint8_t* b, size_t n, off_t at) { return ::pread(fd, b, n, at); });
}

}  // namespace

void CUnitStore::Open(const std::filesystem::path& folder) {
  Clear();
  fd_ = OpenUnnamed(folder);
}

bool CUnitStore::Append(std::span<const uint32_t> words) {
  if (failed_) return false;
  if (fd_ < 0) {
    memory_.Append(words);
    size_ += words.size();
    return true;
  }
  while (!words.empty()) {
    if (pending_.capacity() < kPendingBytes) pending_.reserve(kPendingBytes);
    const size_t n = std::min(words.size(), (kPendingBytes - pending_.size()) / kWordBytes);
    const size_t at = pending_.size();
    pending_.resize(at + n * kWordBytes);
    for (size_t i = 0; i < n; ++i) PutWord(&pending_[at + i * kWordBytes], words[i]);
    size_ += n;
    words = words.subspan(n);
    if (pending_.size() == kPendingBytes && !Flush()) return false;
  }
  return true;
}

bool CUnitStore::Flush() {
  if (failed_) return false;
  if (pending_.empty()) return true;
  const uint64_t first = size_ - pending_.size() / kWordBytes;
  failed_ = !WriteAt(fd_, pending_.data(), pending_.size(), first * kWordBytes);
  pending_.clear();
  return !failed_;
}

bool CUnitStore::Read(uint64_t from, std::span<uint32_t> out) {
  if (from > size_ || out.size() > size_ - from) return false;
  if (fd_ < 0) {
    for (size_t i = 0; i < out.size(); ++i) out[i] = memory_[from + i];
    return true;
  }
  if (!Flush()) return false;
  if (out.size() < kAheadWords) {
    if (from < aheadFrom_ || from + out.size() > aheadFrom_ + ahead_.size() / kWordBytes) {
      ahead_.resize(static_cast<size_t>(std::min(kAheadWords, size_ - from) * kWordBytes));
      aheadFrom_ = from;
      if (!ReadAt(fd_, ahead_.data(), ahead_.size(), from * kWordBytes)) {
        ahead_.clear();
        return false;
      }
    }
    const uint8_t* bytes = ahead_.data() + (from - aheadFrom_) * kWordBytes;
    for (size_t i = 0; i < out.size(); ++i) out[i] = GetWord(bytes + i * kWordBytes);
    return true;
  }
  // Read in place: the bytes fill the words' own memory, each word then made from its four.
  auto* bytes = reinterpret_cast<uint8_t*>(out.data());
  if (!ReadAt(fd_, bytes, out.size() * kWordBytes, from * kWordBytes)) return false;
  for (size_t i = 0; i < out.size(); ++i) out[i] = GetWord(bytes + i * kWordBytes);
  return true;
}

bool CUnitStore::Overwrite(uint64_t from, std::span<const uint32_t> words) {
  if (from > size_ || words.size() > size_ - from) return false;
  if (fd_ < 0) {
    for (size_t i = 0; i < words.size(); ++i) memory_[from + i] = words[i];
    return true;
  }
  if (!Flush()) return false;
  ahead_.clear();  // read again after
  // The pending buffer, empty once flushed, carries the words in stretches of its size: a window of
  // settled code goes out in a few calls, not one per few kilobytes.
  if (pending_.capacity() < kPendingBytes) pending_.reserve(kPendingBytes);
  for (size_t done = 0; done < words.size();) {
    const size_t n = std::min(words.size() - done, kPendingBytes / kWordBytes);
    pending_.resize(n * kWordBytes);
    for (size_t i = 0; i < n; ++i) PutWord(&pending_[i * kWordBytes], words[done + i]);
    const bool written = WriteAt(fd_, pending_.data(), pending_.size(), (from + done) * kWordBytes);
    pending_.clear();
    if (!written) {
      failed_ = true;
      return false;
    }
    done += n;
  }
  return true;
}

void CUnitStore::ReleaseBefore(uint64_t index) {
  if (fd_ < 0) memory_.ReleaseBefore(static_cast<size_t>(index));
}

void CUnitStore::Clear() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  failed_ = false;
  size_ = 0;
  std::vector<uint8_t>().swap(pending_);
  std::vector<uint8_t>().swap(ahead_);
  aheadFrom_ = 0;
  memory_.Clear();
}

}  // namespace vm::compiler
