#pragma once
// A write that fails part-way, as on a full disk: while the limit is held, no file of this
// process may grow past `bytes` (writes beyond it fail with EFBIG instead of raising SIGXFSZ).
// The previous limit and signal disposition come back when it goes out of scope.
#include <sys/resource.h>

#include <csignal>
#include <cstddef>

namespace vm::testing {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(std::size_t bytes) {
    held_ = ::getrlimit(RLIMIT_FSIZE, &old_) == 0;
    if (!held_) return;
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old_;
    small.rlim_cur = static_cast<rlim_t>(bytes);
    held_ = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, previous_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  // Whether the limit is in force.
  bool Held() const { return held_; }

 private:
  rlimit old_{};
  void (*previous_)(int) = SIG_DFL;
  bool held_ = false;
};

}  // namespace vm::testing
