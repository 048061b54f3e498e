#include "platform/sys/NamedMutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/sys/Clock.h"
#include "platform/sys/Files.h"
#include "platform/sys/Folders.h"

namespace vm::sys {

// One per name in a process; every NamedMutex object of that name shares it. `owner` is the
// thread that holds the name in this process (or is taking it from other processes); the lock
// file's exclusive lock is held while `depth` > 0. The shared lock on the ".open" file marks
// that this process has the name open, which is what Exists() looks for.
struct NamedMutex::Shared {
  std::mutex mutex;
  std::condition_variable released;
  std::thread::id owner;
  int depth = 0;
  UniqueFd lockFd;
  UniqueFd openFd;
  // A POSIX read lock on the ".peer" file marks that this process has the name open. Such locks
  // belong to the process, so a query of the file never sees this process's own mark; the file
  // is opened only here, because closing any descriptor of it would drop the mark.
  UniqueFd peerFd;
};

namespace named_mutex_detail {

struct Table {
  std::mutex mutex;
  std::map<std::string, std::weak_ptr<NamedMutex::Shared>, std::less<>> names;
};

Table& TheTable() {
  static Table table;
  return table;
}

uint64_t Fnv1a(std::string_view text) {
  uint64_t hash = 1469598103934665603ull;
  for (unsigned char c : text) {
    hash = (hash ^ c) * 1099511628211ull;
  }
  return hash;
}

bool Retry(int result) { return result != 0 && errno == EINTR; }

// The named mutexes the current thread holds. A thread that ends while holding one lets it go
// with its mark left in the lock file, so the next taker (in this process or another) is told it
// was abandoned instead of waiting for ever.
struct HeldByThread {
  std::vector<std::weak_ptr<NamedMutex::Shared>> held;
  ~HeldByThread();
};

HeldByThread& ThisThreadHolds() {
  thread_local HeldByThread holds;
  return holds;
}

HeldByThread::~HeldByThread() {
  const auto self = std::this_thread::get_id();
  for (auto& weak : held) {
    if (auto shared = weak.lock()) {
      std::lock_guard lock(shared->mutex);
      if (shared->owner == self && shared->depth > 0) {
        shared->depth = 0;
        ::flock(shared->lockFd.Get(), LOCK_UN);
        shared->owner = std::thread::id();
        shared->released.notify_one();
      }
    }
  }
}

}  // namespace named_mutex_detail

std::string EncodeObjectName(std::string_view name) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (unsigned char c : name) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_') {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 15];
    }
  }
  if (encoded.empty()) {
    encoded = "%";
  }
  constexpr size_t kMaxLength = 180;
  if (encoded.size() > kMaxLength) {
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx",
                  static_cast<unsigned long long>(named_mutex_detail::Fnv1a(name)));
    encoded = encoded.substr(0, 120) + "~" + hash;
  }
  return encoded;
}

std::unique_ptr<NamedMutex> NamedMutex::Open(std::string_view name, std::string* error) {
  auto& table = named_mutex_detail::TheTable();
  std::lock_guard lock(table.mutex);
  if (auto it = table.names.find(name); it != table.names.end()) {
    if (auto shared = it->second.lock()) {
      return std::unique_ptr<NamedMutex>(new NamedMutex(std::string(name), std::move(shared)));
    }
  }
  const auto folder = RuntimeSubFolder("mutex", error);
  if (folder.empty()) {
    return nullptr;
  }
  const std::string base = EncodeObjectName(name);
  auto shared = std::make_shared<Shared>();
  constexpr int kFlags = O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW;
  shared->lockFd.Reset(::open((folder / (base + ".lock")).c_str(), kFlags, 0600));
  shared->openFd.Reset(::open((folder / (base + ".open")).c_str(), kFlags, 0600));
  if (!shared->lockFd.Valid() || !shared->openFd.Valid()) {
    if (error) *error = "cannot open the lock files of " + std::string(name) + ": " + std::strerror(errno);
    return nullptr;
  }
  while (named_mutex_detail::Retry(::flock(shared->openFd.Get(), LOCK_SH))) {
  }
  shared->peerFd.Reset(::open((folder / (base + ".peer")).c_str(), kFlags, 0600));
  if (shared->peerFd.Valid()) {
    struct flock mark = {};
    mark.l_type = F_RDLCK;
    mark.l_whence = SEEK_SET;
    while (named_mutex_detail::Retry(::fcntl(shared->peerFd.Get(), F_SETLKW, &mark))) {
    }
  }
  std::erase_if(table.names, [](const auto& entry) { return entry.second.expired(); });
  table.names[std::string(name)] = shared;
  return std::unique_ptr<NamedMutex>(new NamedMutex(std::string(name), std::move(shared)));
}

bool NamedMutex::Exists(std::string_view name) {
  const auto folder = RuntimeSubFolder("mutex");
  if (folder.empty()) {
    return false;
  }
  UniqueFd fd(::open((folder / (EncodeObjectName(name) + ".open")).c_str(),
                     O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.Valid()) {
    return false;
  }
  int result;
  while (named_mutex_detail::Retry(result = ::flock(fd.Get(), LOCK_EX | LOCK_NB))) {
  }
  if (result == 0) {
    ::flock(fd.Get(), LOCK_UN);
    return false;
  }
  return errno == EWOULDBLOCK;
}

bool NamedMutex::OpenElsewhere(std::string_view name) {
  auto& table = named_mutex_detail::TheTable();
  std::lock_guard lock(table.mutex);
  std::shared_ptr<Shared> own;
  if (auto it = table.names.find(name); it != table.names.end()) own = it->second.lock();
  UniqueFd opened;
  int fd = -1;
  if (own) {
    fd = own->peerFd.Get();  // never a second descriptor: closing it would drop this process's mark
  } else {
    const auto folder = RuntimeSubFolder("mutex");
    if (folder.empty()) return false;
    opened.Reset(::open((folder / (EncodeObjectName(name) + ".peer")).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    fd = opened.Get();
  }
  if (fd < 0) return false;
  struct flock probe = {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  if (::fcntl(fd, F_GETLK, &probe) != 0) return false;
  return probe.l_type != F_UNLCK;
}

NamedMutex::NamedMutex(std::string name, std::shared_ptr<Shared> shared)
    : name_(std::move(name)), shared_(std::move(shared)) {}

// Closing the last object of a name while a thread still holds it drops the file lock with the
// holder's mark left in the file, so the next taker is told the mutex was abandoned.
NamedMutex::~NamedMutex() = default;

LockResult NamedMutex::Take(bool wait) {
  Shared& s = *shared_;
  const auto self = std::this_thread::get_id();
  {
    std::unique_lock lock(s.mutex);
    if (s.owner == self) {
      ++s.depth;
      return LockResult::Acquired;
    }
    if (wait) {
      s.released.wait(lock, [&] { return s.owner == std::thread::id(); });
    } else if (s.owner != std::thread::id()) {
      return LockResult::TimedOut;
    }
    s.owner = self;  // claimed within the process; now take it from the other processes
  }
  int result;
  while (named_mutex_detail::Retry(result = ::flock(s.lockFd.Get(), wait ? LOCK_EX : LOCK_EX | LOCK_NB))) {
  }
  if (result != 0) {
    const bool busy = errno == EWOULDBLOCK;
    std::lock_guard lock(s.mutex);
    s.owner = std::thread::id();
    s.released.notify_one();
    return busy ? LockResult::TimedOut : LockResult::Failed;
  }
  // A holder writes its process id into the file and clears it when it lets go; a mark found
  // here means the holder ended without letting go.
  char mark[32];
  const ssize_t found = ::pread(s.lockFd.Get(), mark, sizeof mark, 0);
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(s.lockFd.Get(), 0) != 0 ||
      ::pwrite(s.lockFd.Get(), pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
    ::flock(s.lockFd.Get(), LOCK_UN);
    std::lock_guard lock(s.mutex);
    s.owner = std::thread::id();
    s.released.notify_one();
    return LockResult::Failed;
  }
  named_mutex_detail::ThisThreadHolds().held.push_back(shared_);
  std::lock_guard lock(s.mutex);
  s.depth = 1;
  return found > 0 ? LockResult::Abandoned : LockResult::Acquired;
}

LockResult NamedMutex::Lock() { return Take(true); }

LockResult NamedMutex::TryLock() { return Take(false); }

LockResult NamedMutex::LockFor(uint32_t timeoutMs) {
  if (timeoutMs == kInfinite) {
    return Lock();
  }
  Clock& clock = GetClock();
  const uint64_t deadline = clock.NowMs() + timeoutMs;
  for (;;) {
    const LockResult result = TryLock();
    if (result != LockResult::TimedOut) {
      return result;
    }
    const uint64_t now = clock.NowMs();
    if (now >= deadline) {
      return LockResult::TimedOut;
    }
    clock.SleepMs(static_cast<uint32_t>(std::min<uint64_t>(deadline - now, 5)));
  }
}

bool NamedMutex::Unlock() {
  Shared& s = *shared_;
  std::lock_guard lock(s.mutex);
  if (s.owner != std::this_thread::get_id() || s.depth == 0) {
    return false;
  }
  if (--s.depth == 0) {
    auto& held = named_mutex_detail::ThisThreadHolds().held;
    std::erase_if(held, [&](const std::weak_ptr<Shared>& weak) {
      auto locked = weak.lock();
      return !locked || locked.get() == &s;
    });
    if (::ftruncate(s.lockFd.Get(), 0) != 0) {
      // The mark stays; the next taker is told "abandoned", which is safe.
    }
    ::flock(s.lockFd.Get(), LOCK_UN);
    s.owner = std::thread::id();
    s.released.notify_one();
  }
  return true;
}

bool NamedMutex::HeldByCurrentThread() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->owner == std::this_thread::get_id() && shared_->depth > 0;
}

}  // namespace vm::sys
