// Built only with -DVM_HOP_TRACE=ON (see HopTrace.h).
#include "platform/com/remote/HopTrace.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/com/remote/Wire.h"

namespace vm::ipc::hoptrace {
namespace {

// Each record: the time (8 bytes), the mark (2), the processor (2), the thread (4), little-endian.
constexpr std::size_t kTraceRecordBytes = 16;
// A benchmark's run of a few tens of thousands of trips with a dozen marks each fits.
constexpr std::size_t kTraceRecords = std::size_t{1} << 20;

struct TraceFile {
  std::mutex lock;
  std::atomic<bool> opened{false};  // by this process: a forked child opens its own
  std::atomic<std::uint8_t*> records{nullptr};
  std::atomic<std::size_t> next{0};
};

TraceFile& TheTraceFile() {
  static TraceFile* const file = [] {
    TraceFile* made = new TraceFile();
    ::pthread_atfork(nullptr, nullptr, [] {
      TheTraceFile().opened = false;
      TheTraceFile().records = nullptr;
    });
    return made;
  }();
  return *file;
}

// The records of this process, mapped (and their pages touched) before its first mark is written;
// null without VM_HOP_TRACE_DIR.
std::uint8_t* TraceRecords(TraceFile& file) {
  if (file.opened.load(std::memory_order_acquire)) return file.records.load(std::memory_order_acquire);
  std::lock_guard<std::mutex> hold(file.lock);
  if (file.opened.load()) return file.records.load();
  file.next = 0;
  const char* folder = std::getenv("VM_HOP_TRACE_DIR");
  if (!folder) {
    file.opened = true;
    return nullptr;
  }
  const std::string path = std::string(folder) + "/" + std::to_string(::getpid()) + ".hops";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    file.opened = true;
    return nullptr;
  }
  void* map = MAP_FAILED;
  if (::ftruncate(fd, static_cast<off_t>(kTraceRecords * kTraceRecordBytes)) == 0)
    map = ::mmap(nullptr, kTraceRecords * kTraceRecordBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, 0);
  ::close(fd);
  if (map != MAP_FAILED) file.records = static_cast<std::uint8_t*>(map);
  file.opened.store(true, std::memory_order_release);
  return file.records.load();
}

}  // namespace

void Reached(Mark mark) {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  TraceFile& file = TheTraceFile();
  std::uint8_t* records = TraceRecords(file);
  if (!records) return;
  const std::size_t index = file.next.fetch_add(1);
  if (index >= kTraceRecords) return;
  static thread_local const long thread = ::syscall(SYS_gettid);
  std::uint8_t* at = records + index * kTraceRecordBytes;
  PutLittleEndian(at, std::uint64_t(now.tv_sec) * 1000000000u + std::uint64_t(now.tv_nsec));
  PutLittleEndian(at + 8, static_cast<std::uint16_t>(mark));
  PutLittleEndian(at + 10, static_cast<std::uint16_t>(::sched_getcpu()));
  PutLittleEndian(at + 12, static_cast<std::uint32_t>(thread));
}

}  // namespace vm::ipc::hoptrace
