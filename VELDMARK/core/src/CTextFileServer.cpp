/*
 * Serves the lines of a file without holding its whole text. Open scans the file once for line
 * starts, and later queries fetch bytes through a few cached windows. The first ReplaceSelection
 * loads the full text into a CTextBufferServer and gives up the windows and the descriptor. From
 * then on edited_ answers, so each public query or edit has to look at edited_ before it touches
 * the file.
 */
#include "VELDMARK/core/CTextFileServer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace veld {

namespace {

// Reads [offset, offset + count) of the file as far as it goes; the bytes read, or -1.
long ReadAt(int fd, char* into, std::size_t count, std::size_t offset) {
  // Short reads are continued until the count is met or the file ends. An error after some bytes
  // still returns those bytes; a caller that reads on from there meets the error itself.
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(fd, into + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return done > 0 ? static_cast<long>(done) : -1;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<long>(done);
}

}  // namespace

// A window holds at least two bytes because LineLengthAt needs a line's last two together, and
// Bytes never returns more than one window. memory_ is sized from windowBytes_, so the class must
// declare windowBytes_ before it.
CTextFileServer::CTextFileServer(vm::sys::UniqueFd fd, std::size_t windowBytes)
    : fd_(std::move(fd)),
      windowBytes_(std::max<std::size_t>(windowBytes, 2)),
      memory_(new char[windowBytes_ * kWindows]) {}

std::unique_ptr<CTextFileServer> CTextFileServer::Open(const std::filesystem::path& path,
                                                       std::string* error, std::size_t windowBytes) {
  vm::sys::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.Valid()) {
    if (error != nullptr) *error = std::strerror(errno);
    return nullptr;
  }
  std::unique_ptr<CTextFileServer> server(new CTextFileServer(std::move(fd), windowBytes));
  // A failed scan destroys the half-built server, and the caller gets null with the reason in
  // error, if it passed one.
  if (!server->Index(error)) return nullptr;
  return server;
}

bool CTextFileServer::Index(std::string* error) {
  struct stat info {};
  // The size from fstat is only a hint for the index. The size that counts is size_, added up from
  // the bytes really read.
  const std::size_t expected =
      ::fstat(fd_.Get(), &info) == 0 && S_ISREG(info.st_mode) ? static_cast<std::size_t>(info.st_size) : 0;
  starts_.Begin(nullptr, std::min(expected, kMostBytes));
  // The scan borrows the front of the window memory as its buffer. This is possible because no
  // window is in use before Open returns.
  char* const chunk = memory_.get();
  for (;;) {
    const long n = ReadAt(fd_.Get(), chunk, windowBytes_, size_);
    if (n < 0) {
      if (error != nullptr) *error = std::strerror(errno);
      return false;
    }
    if (n == 0) break;
    // The limit is tested before the chunk is scanned, so an over-long file is refused without
    // indexing the bytes beyond it.
    if (size_ + static_cast<std::size_t>(n) > kMostBytes) {
      if (error != nullptr) *error = "longer than 2 GiB";
      return false;
    }
    starts_.Scan(chunk, static_cast<std::size_t>(n));
    size_ += static_cast<std::size_t>(n);
  }
  starts_.End();
  return true;
}

const char* CTextFileServer::Bytes(std::size_t from, std::size_t count, std::size_t* got) {
  *got = 0;
  // A request longer than a window is shortened, so callers must check got. The returned pointer
  // holds only until a later call refills that window.
  count = std::min(count, windowBytes_);
  Window* oldest = &windows_[0];
  for (int i = 0; i < kWindows; ++i) {
    Window& w = windows_[i];
    // A hit needs the whole range inside one window. If a window holds bytes 0 to 99, a request
    // for 98 to 101 misses and is read afresh from 98.
    if (w.used != 0 && from >= w.start && from + count <= w.start + w.length) {
      w.used = ++reads_;
      *got = count;
      return memory_.get() + i * windowBytes_ + (from - w.start);
    }
    // used holds the value of a rising counter, and 0 marks an empty window, so empty windows are
    // filled before any other is replaced.
    if (w.used < oldest->used) oldest = &w;
  }
  // The least recently read window is read again from where the bytes start.
  char* const into = memory_.get() + (oldest - windows_) * windowBytes_;
  const long n = ReadAt(fd_.Get(), into, windowBytes_, from);
  if (n <= 0) {
    // The failed read may have overwritten part of the memory, so the window must not match again.
    oldest->used = 0;
    return nullptr;
  }
  oldest->start = from;
  oldest->length = static_cast<std::size_t>(n);
  oldest->used = ++reads_;
  *got = std::min(count, oldest->length);
  return into;
}

std::size_t CTextFileServer::LineLengthAt(std::size_t line) {
  const std::size_t start = starts_[line];
  const std::size_t rawEnd = starts_.RawEnd(line, size_);
  // Without its line end: "\r\n", "\n" or a lone "\r"; the bytes read hold the line's last two.
  const std::size_t tail = std::min<std::size_t>(rawEnd - start, 2);
  std::size_t got = 0;
  const char* bytes = tail > 0 ? Bytes(rawEnd - tail, tail, &got) : nullptr;
  std::size_t stop = rawEnd;
  if (bytes != nullptr && got == tail) {
    // For "abcd\r\n" at position 10, rawEnd is 16 and the bytes read are 14 and 15. stop goes from
    // 16 to 15 to 14, which leaves a length of 4.
    const auto at = [&](std::size_t position) { return bytes[position - (rawEnd - tail)]; };
    if (stop > start && at(stop - 1) == '\n') --stop;
    if (stop > start && at(stop - 1) == '\r') --stop;
  }
  return stop - start;
}

bool CTextFileServer::CloseAtLastLineFeed() {
  if (edited_ || size_ == 0) return false;
  std::size_t got = 0;
  const char* last = Bytes(size_ - 1, 1, &got);
  if (last == nullptr || got != 1 || *last != '\n') return false;
  // "a\nb\n" has an empty third line starting at 4, which is also its size. Dropping that start
  // leaves two lines; the test keeps a second call from dropping another.
  if (starts_[starts_.Count() - 1] == size_) starts_.DropLast();
  return true;
}

int CTextFileServer::GetLineCount() {
  if (edited_) return edited_->GetLineCount();
  return static_cast<int>(starts_.Count());
}

int CTextFileServer::LineIndex(int line) {
  if (edited_) return edited_->LineIndex(line);
  if (line < 0 || static_cast<std::size_t>(line) >= starts_.Count()) return -1;
  return static_cast<int>(starts_[static_cast<std::size_t>(line)]);
}

int CTextFileServer::LineLength(int position) {
  if (edited_) return edited_->LineLength(position);
  if (position < 0) return 0;
  return static_cast<int>(LineLengthAt(starts_.LineAt(std::min(static_cast<std::size_t>(position), size_))));
}

int CTextFileServer::GetLine(int line, char* buffer, int maximum) {
  if (edited_) return edited_->GetLine(line, buffer, maximum);
  if (maximum <= 0 || line < 0 || static_cast<std::size_t>(line) >= starts_.Count()) return 0;
  const auto l = static_cast<std::size_t>(line);
  const std::size_t start = starts_[l];
  const std::size_t raw = starts_.RawEnd(l, size_) - start;
  const auto most = static_cast<std::size_t>(maximum);
  // A line with at most two characters more than the caller takes is read with its line end, to
  // strip it; of a longer one the caller takes `maximum` characters whatever its line end.
  const std::size_t want = std::min(raw, most + 2);
  std::size_t got = 0;
  if (want <= windowBytes_) {
    // An empty last line has nothing to read; the empty literal keeps it apart from a failed read,
    // which returns -1.
    const char* bytes = want > 0 ? Bytes(start, want, &got) : "";
    if (bytes == nullptr) return -1;
    std::size_t length = got;
    // The line end is stripped only if the whole raw line was read. With maximum 10, a raw length
    // of 12 is read in full and stripped, while one of 100 gives 12 bytes, of which 10 are copied.
    if (got == raw) {
      if (length > 0 && bytes[length - 1] == '\n') --length;
      if (length > 0 && bytes[length - 1] == '\r') --length;
    }
    length = std::min(length, most);
    std::memcpy(buffer, bytes, length);
    return static_cast<int>(length);
  }
  // A caller that takes more than a window: read straight into its buffer, the line end stripped
  // by the length.
  const std::size_t length = std::min(LineLengthAt(l), most);
  const long n = ReadAt(fd_.Get(), buffer, length, start);
  return n < 0 ? -1 : static_cast<int>(n);
}

void CTextFileServer::SetSelection(int start, int end, bool noScroll) {
  if (edited_) {
    edited_->SetSelection(start, end, noScroll);
    return;
  }
  // The positions are kept as given; the in-memory server orders and limits them when the first
  // edit takes over.
  selStart_ = start;
  selEnd_ = end;
}

int CTextFileServer::ReplaceSelection(const char* text) {
  if (!edited_) ServeFromMemory();
  return edited_->ReplaceSelection(text);
}

void CTextFileServer::ServeFromMemory() {
  std::string text(size_, '\0');
  const long n = ReadAt(fd_.Get(), text.data(), size_, 0);
  text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  edited_ = std::make_unique<CTextBufferServer>(std::move(text));
  // The selection is handed over before ReplaceSelection runs, so the first edit lands where the
  // caller had set it.
  edited_->SetSelection(selStart_, selEnd_, true);
  memory_.reset();
  fd_.Reset();
}

}  // namespace veld
